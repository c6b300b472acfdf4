#include "core/Startup.h"
#include "platform/dicomframes.h"
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char** argv) {
    DicomFrameStack::RegisterDecoders();  // the viewer's decoders; the DICOM dictionary is read meanwhile
    QApplication app(argc, argv);
    // Qt's own dialogs (the file dialog) speak the program's language.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), "qt", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);
    // The application name stays the executable's: the single-copy lock
    // recognises a live holder by it.
    return Startup::Main();
}
