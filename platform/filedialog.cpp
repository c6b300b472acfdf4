#include "platform/filedialog.h"
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace FileDialog {
namespace {
std::function<QString(const Request&)>& handler() {
    static std::function<QString(const Request&)> h;
    return h;
}
}

void SetHandler(std::function<QString(const Request&)> h) { handler() = std::move(h); }

QStringList NameFilters(const QString& filter) {
    const QStringList parts = filter.split('|');
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns) p = p.trimmed();
        const QString list = patterns.join(' ');
        // The dialog reads the patterns from the last brackets of the
        // description; a description that already ends with them is kept.
        if (!description.endsWith('(' + list + ')')) description += " (" + list + ')';
        out << description;
    }
    return out;
}

QString Show(const Request& request, QWidget* parent) {
    if (handler()) return handler()(request);
    // Our own dialog, the same on every desktop: the native ones differ in
    // how they match patterns and whether a typed name may be new.
    QFileDialog dialog(parent, request.Title, request.InitDir);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.Save || !(request.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::AnyFile
                                                                             : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(request.Flags & OFN_OVERWRITEPROMPT));
    // Patterns match in any letter case.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    const QStringList filters = NameFilters(request.Filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!request.FileName.isEmpty()) dialog.selectFile(request.FileName);
    if (dialog.exec() != QDialog::Accepted) return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : QFileInfo(chosen.first()).absoluteFilePath();
}
}
