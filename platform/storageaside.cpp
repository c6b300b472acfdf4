#include "platform/storageaside.h"
#include "platform/storagepaths.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <sqlite3.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ReceivedFiles {
namespace {
const QString AsideMark = QStringLiteral(".deleting-");
constexpr int TagLength = 32;  // a UUID's hex digits

QByteArray local(const QString& path) { return QFile::encodeName(path); }

// The layout puts a file four levels down (Modality/PatientID/Series/file):
// deeper folders are not the receiver's, and a walk that stops there stays
// short even on a receive folder set to a disk's root.
constexpr int LayoutDepth = 4;

void walk(const QByteArray& folder, int depth, AsideScan& found) {
    DIR* d = ::opendir(folder.constData());
    if (!d) return;
    bool empty = true;
    while (const dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        empty = false;
        const QByteArray path = folder + '/' + name;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::lstat(path.constData(), &st) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (depth + 1 < LayoutDepth) walk(path, depth + 1, found);
        } else if (type == DT_REG && name[0] == '.' && std::strstr(name, ".deleting-")) {
            const QString p = QFile::decodeName(path);
            if (!AsideOriginal(p).isEmpty()) found.aside << p;
        }
    }
    ::closedir(d);
    if (empty && depth > 0) found.emptyFolders << QFile::decodeName(folder);
}

// The canonical form of a folder, for telling whether two paths name one
// place; empty when it does not exist.
QString canonicalFolder(const QString& path) { return QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath(); }

// The database under its write lock, for as long as the object lives.
class WriteLock {
public:
    explicit WriteLock(const QString& databasePath) {
        // Never creates a database that is not there.
        if (sqlite3_open_v2(local(databasePath).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            m_error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
            return;
        }
        // As long as the programs wait for one another.
        sqlite3_busy_timeout(m_db, 5000);
        if (sqlite3_exec(m_db, "begin immediate", nullptr, nullptr, nullptr) != SQLITE_OK) {
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return;
        }
        m_locked = true;
        if (sqlite3_prepare_v2(m_db,
                               "select i.Modality,s.PatientID,i.SeriesNumber from dcmImage i join Study s "
                               "on s.StudyInstanceUID=i.StudyInstanceUID where i.SOPInstanceUID=?",
                               -1, &m_named, nullptr) != SQLITE_OK)
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
    }
    ~WriteLock() {
        sqlite3_finalize(m_named);
        // Nothing was written: the end of the transaction only lets go.
        if (m_locked) sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
    }
    const QString& Error() const { return m_error; }

    // Whether a dcmImage row, with its study's PatientID, names the place.
    // A row is found by its SOPInstanceUID, the file's name.
    bool Names(const QString& receiveFolder, const QString& file) {
        const QFileInfo fi(file);
        const QByteArray sop = fi.completeBaseName().toUtf8();
        const QString folder = canonicalFolder(file);
        sqlite3_reset(m_named);
        sqlite3_bind_text(m_named, 1, sop.constData(), int(sop.size()), SQLITE_TRANSIENT);
        auto text = [this](int i) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_named, i)),
                                     sqlite3_column_bytes(m_named, i));
        };
        bool named = false;
        int rc = SQLITE_DONE;
        while (!named && (rc = sqlite3_step(m_named)) == SQLITE_ROW) {
            const QString place = ImagePath(receiveFolder, text(0), text(1), text(2), QString::fromUtf8(sop));
            named = QFileInfo(place).fileName() == fi.fileName() && canonicalFolder(place) == folder;
        }
        if (!named && rc != SQLITE_DONE) {
            // A row that cannot be read may name it: the file is kept aside.
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        }
        sqlite3_reset(m_named);
        return named;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_named = nullptr;
    bool m_locked = false;
    QString m_error;
};
}

QString NewAsideTag() { return QUuid::createUuid().toString(QUuid::Id128); }

QString AsidePath(const QString& file, const QString& tag) {
    const QFileInfo fi(file);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + AsideMark + tag;
}

QString AsideOriginal(const QString& asidePath) {
    const QFileInfo fi(asidePath);
    const QString name = fi.fileName();
    const qsizetype mark = name.size() - TagLength - AsideMark.size();
    if (mark < 2 || !name.startsWith(QLatin1Char('.')) || name.mid(mark, AsideMark.size()) != AsideMark) return {};
    for (const QChar c : name.right(TagLength))
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f')))) return {};
    return fi.absolutePath() + QLatin1Char('/') + name.mid(1, mark - 1);
}

bool PutBack(const QString& asidePath, const QString& file) {
    const QByteArray from = local(asidePath), to = local(file);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    int error = errno;
    // A file system that cannot rename without replacing: a link.
    if (error == EINVAL || error == ENOSYS) {
        if (::link(from.constData(), to.constData()) == 0) return ::unlink(from.constData()) == 0 || errno == ENOENT;
        error = errno;
    }
    if (error == EEXIST) return ::unlink(from.constData()) == 0 || errno == ENOENT;
    // Put back (or removed) by someone else meanwhile.
    return error == ENOENT && !QFileInfo::exists(asidePath);
}

void RemoveEmptyFolders(const QString& root, const QString& folder) {
    const QString top = QDir::cleanPath(root);
    for (QString f = QDir::cleanPath(folder); f.startsWith(top + QLatin1Char('/')); f = QFileInfo(f).absolutePath()) {
        if (!QFileInfo(f).isDir()) continue;
        // Only an empty folder goes (rmdir refuses any other).
        if (::rmdir(local(f).constData()) != 0) return;
    }
}

AsideScan ScanSetAside(const QString& receiveFolder) {
    AsideScan found;
    if (!receiveFolder.isEmpty()) walk(local(QDir::cleanPath(receiveFolder)), 0, found);
    return found;
}

Settled SettleSetAside(const QString& databasePath, const QString& receiveFolder) {
    Settled out;
    if (receiveFolder.isEmpty()) return out;
    const QString root = QDir::cleanPath(receiveFolder);
    const AsideScan scan = ScanSetAside(root);
    if (scan.aside.isEmpty() && scan.emptyFolders.isEmpty()) return out;

    WriteLock lock(databasePath);
    if (!lock.Error().isEmpty()) {
        out.error = lock.Error();
        out.left = int(scan.aside.size());
        return out;
    }
    QSet<QString> folders(scan.emptyFolders.begin(), scan.emptyFolders.end());
    for (const QString& aside : scan.aside) {
        // Settled by another program's start meanwhile.
        if (!QFileInfo::exists(aside)) continue;
        const QString file = AsideOriginal(aside);
        const bool named = lock.Names(root, file);
        if (!lock.Error().isEmpty()) {
            ++out.left;
            continue;
        }
        if (named) {
            PutBack(aside, file) ? ++out.putBack : ++out.left;
        } else if (::unlink(local(aside).constData()) == 0 || errno == ENOENT) {
            ++out.removed;
            folders.insert(QFileInfo(aside).absolutePath());
        } else {
            ++out.left;
        }
    }
    for (const QString& folder : std::as_const(folders)) RemoveEmptyFolders(root, folder);
    return out;
}
}
