#include "sample.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int nCmdShow) {
    if (!SampleInit(hInstance, nCmdShow)) return 1;
    return SampleLoop();
}
