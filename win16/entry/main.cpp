// The process entry: makes the Qt application, then runs the program's WinMain with its
// instance, no earlier instance, the command line and SW_SHOWNORMAL.
#include <QApplication>

#include <windows.h>

#include <csignal>
#include <string>

#include "core/internal.h"

int main(int argc, char** argv) {
    // Windows has no SIGXFSZ: a write past a file size limit fails there as any other write does.
    // Ignored, it fails here too, with EFBIG, and the program reports it instead of vanishing.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication application(argc, argv);
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return WinMain(win16::processInstance(), nullptr, commandLine.data(), SW_SHOWNORMAL);
}
