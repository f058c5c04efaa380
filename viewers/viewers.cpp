// Both programs are started and left to themselves: nothing waits for them or looks at what
// became of them.
#include "viewers/viewers.h"

#include <cstdio>

#include "database/dbx.h"

void ZeigeBild(void) {
    char bef[26] = {};
    std::snprintf(bef, sizeof bef, "i_view32 %.12s /bf", bildname);
    WinExec(bef, SW_SHOW);
}

void ZeigeHilfe(void) { WinExec("Start quintr_e.htm", SW_SHOWNORMAL); }
