#include "core/Startup.h"
#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The application name stays the executable's: the single-copy lock
    // recognises a live holder by it.
    return Startup::Main();
}
