#include "core/Startup.h"
#include "platform/dicomframes.h"
#include "platform/translation.h"
#include <QApplication>

int main(int argc, char** argv) {
    DicomFrameStack::RegisterDecoders();  // the viewer's decoders; the DICOM dictionary is read meanwhile
    QApplication app(argc, argv);
    // Qt's own dialogs (the file dialog) speak the program's language.
    Translation::InstallQtChinese();
    // The application name stays the executable's: the single-copy lock
    // recognises a live holder by it.
    return Startup::Main();
}
