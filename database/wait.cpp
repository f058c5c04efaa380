// The wait for another instance. While another program holds the folder, an operation waits
// for it up to ten seconds on the program's one thread. Meanwhile the windows keep painting, as
// the 16-bit program's did with a message loop of its own while it waited, and the hourglass
// says that the program is busy. Only WM_PAINT is taken from the queue: a click or a key stays
// queued and reaches its form once the wait is over, as it did then.
#include "database/dbx.h"

#include "dbxfile/folderlock.h"

static HCURSOR hAlterCursor;  // the cursor before the wait, given back after it

static void BeginneWarten(void) { hAlterCursor = SetCursor(LoadCursor(NULL, IDC_WAIT)); }

// Every window with an invalid area paints it; BeginPaint validates it, so the loop ends.
static void ZeichneWeiter(void) {
    MSG msg;
    while (PeekMessage(&msg, NULL, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessage(&msg);
}

static void BeendeWarten(void) { SetCursor(hAlterCursor); }

void InitWarten(void) { dbxfile::watchWaits({BeginneWarten, ZeichneWeiter, BeendeWarten}); }
