#include "platform/translation.h"
#include "receiver/ReceiverApp.h"
#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    // Before any thread exists: Debian's DCMTK leaves Nagle's algorithm on
    // unless this is set, which delays every C-STORE response.
    setenv("TCP_NODELAY", "1", 1);
    QApplication app(argc, argv);
    Translation::InstallQtChinese();
    QApplication::setApplicationName(ReceiverApp::Title);
    // The window hides in the tray; only its own end ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    ReceiverApp theApp;
    theApp.InitInstance();
    // A receiving thread that did not end in time must not meet the
    // library's static objects being destroyed.
    if (theApp.ThreadsLeft()) std::quick_exit(0);
    return 0;
}
