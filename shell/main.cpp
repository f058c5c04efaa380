// The program's entry: start-up, then the message loop until the quit message.
#include "shell/call.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR startprog, int showmodus) {
    if (!InitProg(hInstance, hPrevInstance, startprog, showmodus)) return 0;
    return MessageLoop();
}
