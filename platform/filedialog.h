#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QWidget;

// The common file dialog: an open or a save dialog with a title, a filter in
// the form "description|pattern|description|pattern" (patterns separated by
// ";"), a start folder and the dialog's flags. Patterns match without regard
// to letter case, so "*.BAK" offers "x.bak" as well.
namespace FileDialog {

// The flags that change what the dialog does; the others (the Explorer style,
// hiding the read-only box) describe how the dialog looks and are accepted
// as they are.
constexpr int OFN_OVERWRITEPROMPT = 0x2;
constexpr int OFN_HIDEREADONLY = 0x4;
constexpr int OFN_FILEMUSTEXIST = 0x1000;
constexpr int OFN_EXPLORER = 0x80000;

struct Request {
    bool Save = false;
    QString Title;
    QString Filter;
    QString InitDir;
    QString FileName;  // the name the dialog starts with
    int Flags = 0;
};

// Shows the dialog modally over parent and returns the chosen file's absolute
// path, or the empty text when the user cancelled. Without
// OFN_OVERWRITEPROMPT a save dialog replaces an existing file without asking;
// without OFN_FILEMUSTEXIST an open dialog takes a typed name that does not
// exist, and the caller reports it.
QString Show(const Request& request, QWidget* parent = nullptr);

// Sets the dialog up for the request, as Show does before showing it: our
// own dialog (not the desktop's), the mode, the filters, the start name, and
// the file list in Chinese (sizes, types and dates) whatever the system's
// locale.
void Setup(QFileDialog& dialog, const Request& request);

// Our own dialog (not the desktop's) with its file list in Chinese (sizes,
// types and dates) whatever the system's locale; Setup does this too, and a
// folder browser calls it alone.
void ListInChinese(QFileDialog& dialog);

// The dialog's name filters for a filter of the form above.
QStringList NameFilters(const QString& filter);

// Tests answer every dialog here instead of showing it: the handler's result
// is Show's. An empty handler shows the dialog again.
void SetHandler(std::function<QString(const Request&)> handler);
}
