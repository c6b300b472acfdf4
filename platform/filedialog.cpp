#include "platform/filedialog.h"
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeView>
#include <QHash>
#include <QIdentityProxyModel>
#include <QLocale>
#include <algorithm>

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

namespace {
// The file list as the dialog shows it, in Chinese. Qt's file model writes
// sizes and dates in the system's locale (English under C.UTF-8, the usual
// locale of a server install) and names a folder "Folder", which its Chinese
// translation lacks; the rest (names, file types from the MIME database)
// follows the program's language already.
class ChineseFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        const QVariant shown = QIdentityProxyModel::data(index, role);
        auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid()) return shown;
        const QModelIndex source = mapToSource(index);
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        switch (index.column()) {
        case 1:
            return files->isDir(source) ? shown : QVariant(chinese.formattedDataSize(files->size(source)));
        case 2: {
            static const QHash<QString, QString> kinds{{QStringLiteral("Folder"), QStringLiteral("文件夹")},
                                                       {QStringLiteral("Drive"), QStringLiteral("驱动器")},
                                                       {QStringLiteral("Shortcut"), QStringLiteral("快捷方式")},
                                                       {QStringLiteral("Unknown"), QStringLiteral("未知")}};
            return kinds.value(shown.toString(), shown.toString());
        }
        case 3: {
            const QDateTime modified = files->lastModified(source);
            return modified.isValid() ? QVariant(chinese.toString(modified, QLocale::ShortFormat)) : shown;
        }
        default: return shown;
        }
    }
};
}

namespace {
// Qt sizes the size and date columns for English samples ("128.88 GB",
// "10/29/81 02:02PM"), and brings back the sizes of the last dialog when it
// shows; the Chinese texts are wider and were cut ("492…KiB"). At each
// showing the two columns get the width of the widest text they can hold.
class ColumnsFitChinese : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show)
            if (auto* view = watched->findChild<QTreeView*>(QStringLiteral("treeView"))) fit(view);
        return false;
    }

private:
    static void fit(QTreeView* view) {
        const QLocale chinese(QLocale::Chinese, QLocale::China);
        const QFontMetrics fm(view->font());
        auto widest = [&fm](const QStringList& texts) {
            int w = 0;
            for (const QString& t : texts) w = std::max(w, fm.horizontalAdvance(t));
            return w;
        };
        QStringList sizes;
        // Just below each unit's end: the longest figures of every unit.
        for (qint64 unit = 1; unit <= (qint64(1) << 50); unit <<= 10)
            sizes << chinese.formattedDataSize(unit * 1024 - 1 - (unit > 1 ? unit / 200 : 0));
        const QStringList dates{chinese.toString(QDateTime(QDate(2026, 12, 31), QTime(23, 59)), QLocale::ShortFormat),
                                chinese.toString(QDateTime(QDate(2026, 10, 28), QTime(20, 58)), QLocale::ShortFormat)};
        // The item's text margins, and room for the header's sort mark.
        const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 8;
        QHeaderView* header = view->header();
        const std::pair<int, int> columns[] = {{1, widest(sizes)}, {3, widest(dates)}};
        for (const auto& [column, text] : columns)
            header->resizeSection(column, std::max(text + margin, header->sectionSizeHint(column)));
        // The name column gives up what the others need to be seen whole,
        // down to a width that still shows a name.
        int others = 0;
        for (int c = 1; c < header->count(); ++c)
            if (!header->isSectionHidden(c)) others += header->sectionSize(c);
        const int room = view->viewport()->width() - others;
        const int least = fm.horizontalAdvance(QStringLiteral("wwwwwwwwwwww"));
        if (header->sectionSize(0) > room) header->resizeSection(0, std::max(room, least));
    }
};
}

void ListInChinese(QFileDialog& dialog) {
    // Our own dialog, the same on every desktop: the native ones differ in
    // how they match patterns and whether a typed name may be new.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ChineseFileList(&dialog));
    dialog.installEventFilter(new ColumnsFitChinese(&dialog));
}

void Setup(QFileDialog& dialog, const Request& request) {
    dialog.setWindowTitle(request.Title);
    if (!request.InitDir.isEmpty()) dialog.setDirectory(request.InitDir);
    ListInChinese(dialog);
    dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.Save || !(request.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::AnyFile
                                                                             : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(request.Flags & OFN_OVERWRITEPROMPT));
    // Patterns match in any letter case.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    const QStringList filters = NameFilters(request.Filter);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!request.FileName.isEmpty()) dialog.selectFile(request.FileName);
}

QString Show(const Request& request, QWidget* parent) {
    if (handler()) return handler()(request);
    QFileDialog dialog(parent, request.Title, request.InitDir);
    Setup(dialog, request);
    if (dialog.exec() != QDialog::Accepted) return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : QFileInfo(chosen.first()).absoluteFilePath();
}
}
