#include "editor/ReportImages.h"
#include "core/Mmain.h"
#include "core/Modini.h"
#include "platform/app.h"
#include "platform/storagepaths.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ReportImages {

namespace {
// The folder prepared last, for the program folder it lies in.
QString& preparedFolder() {
    static QString folder;
    return folder;
}

// Empties this workstation's folder (a process of the same number may have
// left it) and removes those of this host's workstations that have ended.
void prepare(const QString& own) {
    const QString prefix = App::HostName() + QLatin1Char('-');
    const QFileInfoList folders = QDir(QFileInfo(own).path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : folders) {
        bool isNumber = false;
        const qint64 pid = fi.fileName().startsWith(prefix) ? fi.fileName().mid(prefix.size()).toLongLong(&isNumber) : 0;
        if (isNumber && (fi.absoluteFilePath() == own || !App::ProcessRunning(pid)))
            QDir(fi.absoluteFilePath()).removeRecursively();
    }
    QDir().mkpath(own);
}
}

QString ImageFolder() {
    const QString own = QFileInfo(App::File(QStringLiteral("img/") + App::HostName() + QLatin1Char('-') +
                                            QString::number(QCoreApplication::applicationPid())))
                            .absoluteFilePath();
    if (preparedFolder() != own) {
        static const bool hooked = [] {
            qAddPostRoutine(ReleaseImageFolder);
            return true;
        }();
        Q_UNUSED(hooked);
        // The program folder changed (a test's own): the old one's goes.
        ReleaseImageFolder();
        prepare(own);
        preparedFolder() = own;
    }
    return own;
}

QString ImageSlotFile(int n) { return ImageFolder() + QStringLiteral("/image%1.jpg").arg(n); }

void ReleaseImageFolder() {
    if (preparedFolder().isEmpty()) return;
    QDir(preparedFolder()).removeRecursively();
    preparedFolder().clear();
}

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
