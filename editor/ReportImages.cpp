#include "editor/ReportImages.h"
#include "core/Mmain.h"
#include "core/Modini.h"
#include "platform/app.h"
#include "platform/storagepaths.h"
#include "platform/worklock.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>

namespace ReportImages {

namespace {
// The folder prepared last, the img folder it lies in, and the lock this
// workstation holds on it for as long as it uses it.
struct Prepared {
    QString img;
    QString folder;
    WorkFileLock lock;
};
Prepared& prepared() {
    static Prepared p;
    return p;
}

// Whether a folder's name is one of this host's slot folders: the host, a
// process number and a random part (earlier versions: a count after a dot
// when a folder of that name was another's). Host names may hold "-" and
// digits: the folder "xray-2-4321-Ab3dE9" of host "xray-2" is not one of
// host "xray".
bool ofThisHost(const QString& name) {
    static const QRegularExpression tail(QStringLiteral("^-\\d+(?:-[A-Za-z0-9]{6}|(?:\\.\\d+)?)$"));
    const QString prefix = App::HostName();
    return name.startsWith(prefix) && tail.match(QStringView(name).mid(prefix.size())).hasMatch();
}

// Makes a folder of this workstation's own in img, under a name that no
// other workstation has (the process number alone would not do: another in
// a container sharing the program folder and the host name may run under
// this one's number), and holds it; then removes those of this host's
// workstations that have ended. A folder is told in use by the lock its
// workstation holds on it. Where the file system gives no lock, the folder
// is used without one, and the others stay: nothing tells them abandoned.
void prepare(const QString& img) {
    Prepared& p = prepared();
    const QString base = img + QLatin1Char('/') + App::HostName() + QLatin1Char('-') +
                         QString::number(QCoreApplication::applicationPid());
    p.img = img;
    p.folder = base;
    QDir().mkpath(img);
    for (int attempt = 0; attempt < 3; ++attempt) {
        QTemporaryDir made(base + QStringLiteral("-XXXXXX"));
        if (!made.isValid()) break;
        made.setAutoRemove(false);
        p.folder = made.path();
        if (p.lock.TakeFolder(p.folder)) break;
        // Taken away as abandoned by another workstation's start before it
        // was held: another is made. Any other failure leaves this one in
        // use without a lock.
        if (errno != ENOENT) break;
    }
    for (const QFileInfo& fi : QDir(img).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (fi.absoluteFilePath() == p.folder || !ofThisHost(fi.fileName())) continue;
        WorkFileLock other;
        if (other.TryTakeFolder(fi.absoluteFilePath())) other.RemoveHeld();
    }
}
}

QString ImageFolder() {
    const QString img = QFileInfo(App::File(QStringLiteral("img"))).absoluteFilePath();
    if (prepared().img != img || prepared().folder.isEmpty()) {
        static const bool hooked = [] {
            qAddPostRoutine(ReleaseImageFolder);
            return true;
        }();
        Q_UNUSED(hooked);
        // The program folder changed (a test's own): the old one's goes.
        ReleaseImageFolder();
        prepare(img);
    }
    return prepared().folder;
}

QString ImageSlotFile(int n) { return ImageFolder() + QStringLiteral("/image%1.jpg").arg(n); }

void ReleaseImageFolder() {
    Prepared& p = prepared();
    if (p.folder.isEmpty()) return;
    if (!p.lock.Held() || !p.lock.RemoveHeld()) QDir(p.folder).removeRecursively();
    p.lock.Release();
    p.folder.clear();
    p.img.clear();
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
