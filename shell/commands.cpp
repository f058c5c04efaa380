// The commands of the menu and of the main window's two buttons.
#include "forms/forms.h"
#include "shell/call.h"

void RunCommand(WPARAM id) {
    switch (id) {
        case 20: InitEditDlg(hWndMain); break;  // "Add to list": the edit form, prefilled
        default: break;
    }
}
