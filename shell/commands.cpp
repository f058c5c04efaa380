// The commands of the menu and of the main window's two buttons.
#include "shell/call.h"

void RunCommand(WPARAM) {}
