// The commands of the menu and of the main window's two buttons.
#include <cstdio>

#include "resources/resource.h"
#include "shell/call.h"
#include "viewers/viewers.h"

// A fresh list form, filled from the directory as it now is.
static void NeueListe(void) {
    DestroyWindow(lDlg);
    InitListDlg(hWndMain);
    leseList();
    ZurueckZurSuche();
}

// Delete: ask, then remove every station with the search text as its callsign.
static void Loeschen(void) {
    char del_string[39] = "";
    std::snprintf(del_string, sizeof del_string, "Call %.11s really delete ?", suchtext);
    del_yesno = static_cast<int16_t>(
        MessageBox(hWndMain, del_string, "WARNING", MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL));
    if (del_yesno != IDYES) return;
    deleteDbx();
    NeueListe();
}

// Update: merge the update file, and say so when it worked.
static void Aktualisieren(void) {
    int upd = updateDbx();
    if (upd != 1) return;  // the merge has said what stopped it
    ZeigeMeldung(0, "Update successful !", "--- INFO ---", MB_OK | MB_ICONEXCLAMATION);
    NeueListe();
}

void RunCommand(WPARAM id) {
    switch (id) {
        case IDC_ADDTOLIST: InitEditDlg(hWndMain); break;  // the edit form, prefilled
        case IDC_PICTURE: ZeigeBild(); break;
        case IDM_DELETE: Loeschen(); break;
        case IDM_INFO: InitInfoDlg(hWndMain); break;
        case IDM_EXIT:  // as closing the window
            DestroyWindow(lDlg);
            DestroyWindow(hWndMain);
            break;
        case IDM_UPDATE: Aktualisieren(); break;
        case IDM_HELP: ZeigeHilfe(); break;
        default: break;
    }
}
