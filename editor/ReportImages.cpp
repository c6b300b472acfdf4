#include "editor/ReportImages.h"
#include "core/Mmain.h"
#include "core/Modini.h"
#include "platform/app.h"
#include "platform/storagepaths.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ReportImages {

QString ImageFolder() { return App::File(QStringLiteral("img")); }

QString ImageSlotFile(int n) { return App::File(QStringLiteral("img/image%1.jpg").arg(n)); }

bool ResetImageFolder(bool clearFlags) {
    bool whole = QDir().mkpath(ImageFolder());
    for (int n = 1; n <= 4; ++n) {
        const QString file = ImageSlotFile(n);
        if (!QFileInfo::exists(file)) continue;
        QFile::remove(file);
        if (QFileInfo::exists(file)) {
            whole = false;
            continue;
        }
        if (clearFlags) Mmain::ImageSlotFlags[size_t(n - 1)] = false;
    }
    return whole;
}

QString ReceiveFolderSetting() {
    const QString dir = Modini::ReadIni("input", "dir", "", Modini::IniPath());
    return dir.isEmpty() ? QString() : ReceivedFiles::ReceiveFolderPath(dir);
}

QString SourceOfFile(const QString& file, const QString& receiveFolder) {
    const QString path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    if (receiveFolder.isEmpty()) return path;
    QString folder = QDir::cleanPath(receiveFolder);
    if (!folder.endsWith('/')) folder += '/';
    // "/data/dicom2/x.dcm" is not inside "/data/dicom".
    if (path.size() > folder.size() && path.startsWith(folder)) return path.mid(folder.size());
    return path;
}

QString FileOfSource(const QString& source, const QString& receiveFolder) {
    if (source.isEmpty()) return QString();
    if (QDir::isAbsolutePath(source)) return source;
    if (receiveFolder.isEmpty()) return QString();
    return ReceivedFiles::Join(receiveFolder, source);
}

bool SplitSourceRef(const QString& ref, QString* source, QString* frame) {
    const QStringList parts = ref.split(QLatin1Char('|'));
    if (parts.size() != 2) return false;
    *source = parts.at(0);
    *frame = parts.at(1);
    return true;
}

QString JoinSourceRef(const QString& source, const QString& frame) {
    if (source.isEmpty() && frame.isEmpty()) return QString();
    return source + QLatin1Char('|') + frame;
}

int FrameNumber(const QString& text) {
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    if (!ok || n < 1) return 1;
    return n > 0x7fffffff ? 0x7fffffff : int(n);
}
}
