#include "platform/storageaside.h"
#include "platform/killpoint.h"
#include "platform/storagepaths.h"
#include "platform/worklock.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <sqlite3.h>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ReceivedFiles {
namespace {
const QString AsideMark = QStringLiteral(".deleting-");
constexpr int TagLength = 32;  // a UUID's hex digits
// The records of the deletes under way, in the receive folder.
const QString RecordFolderName = QStringLiteral(".deleting");
// A record being written; it is renamed to the tag alone once it is whole.
const QString NewRecordSuffix = QStringLiteral(".new");

QByteArray local(const QString& path) { return QFile::encodeName(path); }

QString recordFolder(const QString& root) { return Join(root, RecordFolderName); }

bool isTag(const QString& name) {
    if (name.size() != TagLength) return false;
    for (const QChar c : name)
        if (!(c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f')))) return false;
    return true;
}

// Whether nothing is at the path (as against a path that cannot be looked at).
bool missing(const QString& path) {
    struct stat st {};
    return ::lstat(local(path).constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Makes what was renamed, removed or written in a folder last through a
// power cut.
void syncFolder(const QString& folder) {
    const int fd = ::open(local(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool removeFile(const QString& path) { return ::unlink(local(path).constData()) == 0 || errno == ENOENT; }

// The record's lock, taken without waiting (WorkFileLock: on a descriptor
// open for writing, as a network share wants).
using Lock = WorkFileLock::Outcome;
Lock lockFile(int fd) { return WorkFileLock::LockDescriptor(fd, false); }

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

QByteArray readAll(int fd) {
    QByteArray bytes;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buf, n);
    }
    return bytes;
}

// A record: a line a file, its key and the SOPInstanceUIDs of its rows,
// each percent-encoded (values from devices may hold blanks, control
// characters or anything else), separated by blanks.
QByteArray recordText(const QList<AsideEntry>& entries) {
    QByteArray text;
    for (const AsideEntry& e : entries) {
        text += e.key.toUtf8().toPercentEncoding("/");
        for (const QString& uid : e.sopInstanceUids) text += ' ' + uid.toUtf8().toPercentEncoding();
        text += '\n';
    }
    return text;
}

// A key of the layout, four names below the receive folder: a record never
// leads a start anywhere else.
bool layoutKey(const QString& key) {
    const QStringList parts = key.split(QLatin1Char('/'));
    if (parts.size() != 4) return false;
    for (const QString& p : parts)
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String("..") || p.contains(QChar(0))) return false;
    return true;
}

// The entries of a record; false when it does not read as one.
bool parseRecord(const QByteArray& text, QList<AsideEntry>* entries) {
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty()) continue;
        const QList<QByteArray> fields = line.split(' ');
        AsideEntry e;
        e.key = QString::fromUtf8(QByteArray::fromPercentEncoding(fields[0]));
        if (!layoutKey(e.key)) return false;
        for (qsizetype i = 1; i < fields.size(); ++i)
            e.sopInstanceUids << QString::fromUtf8(QByteArray::fromPercentEncoding(fields[i]));
        *entries << e;
    }
    return true;
}

// The record file, written whole and made durable under its tag, open and
// locked; -1 when it cannot be.
int writeRecord(const QString& root, const QString& tag, const QByteArray& text) {
    const QString folder = recordFolder(root);
    const QString fresh = folder + QLatin1Char('/') + tag + NewRecordSuffix;
    int fd = -1;
    // Another program may remove the folder the moment it is found empty:
    // it is made again.
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
        if (::mkdir(local(folder).constData(), 0777) != 0 && errno != EEXIST) return -1;
        fd = ::open(local(fresh).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != ENOENT) return -1;
    }
    if (fd < 0) return -1;
    // Locked before it bears its name: a start never finds it free while
    // its delete lives. A file system without locks leaves the database's
    // write lock alone to keep a start of this database from the delete.
    const bool written = lockFile(fd) != Lock::HeldElsewhere && writeAll(fd, text) && ::fsync(fd) == 0 &&
                         ::rename(local(fresh).constData(), local(folder + QLatin1Char('/') + tag).constData()) == 0;
    if (!written) {
        ::unlink(local(fresh).constData());
        ::close(fd);
        return -1;
    }
    syncFolder(folder);
    syncFolder(root);
    return fd;
}

// Removes the record of a delete whose work is done: what it renamed and
// removed made durable first, so that a power cut never leaves files aside
// without their record. Closing the record lets go of its lock.
void removeRecord(const QString& root, const QString& tag, int fd, const QStringList& folders, const char* step) {
    for (const QString& f : folders) syncFolder(f);
    KillPoint::Reached(step);
    const QString folder = recordFolder(root);
    ::unlink(local(folder + QLatin1Char('/') + tag).constData());
    syncFolder(folder);
    ::close(fd);
    // The folder goes with its last record.
    ::rmdir(local(folder).constData());
}

// The canonical form of a path, for telling whether one lies inside
// another; empty when it does not exist.
QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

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
                               "select i.Modality,s.PatientID,i.SeriesNumber,i.SOPInstanceUID from dcmImage i "
                               "join Study s on s.StudyInstanceUID=i.StudyInstanceUID where i.SOPInstanceUID=?",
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

    // Whether a dcmImage row, with its study's PatientID, names the place of
    // the key, as the one key function makes it from the row. The rows are
    // looked for by the SOPInstanceUIDs that the delete's rows held, and by
    // the file's own name, which is the UID of an image received again
    // since (the receiver takes no UID that the layout has to clean).
    bool Names(const AsideEntry& e) {
        QStringList uids = e.sopInstanceUids;
        uids << e.key.section(QLatin1Char('/'), -1);
        uids.removeDuplicates();
        auto text = [this](int i) {
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(m_named, i)),
                                     sqlite3_column_bytes(m_named, i));
        };
        for (const QString& uid : std::as_const(uids)) {
            const QByteArray sop = uid.toUtf8();
            sqlite3_reset(m_named);
            sqlite3_bind_text(m_named, 1, sop.constData(), int(sop.size()), SQLITE_TRANSIENT);
            int rc = SQLITE_DONE;
            bool named = false;
            while (!named && (rc = sqlite3_step(m_named)) == SQLITE_ROW)
                named = ImageKey(text(0), text(1), text(2), text(3)) == e.key;
            sqlite3_reset(m_named);
            if (named) return true;
            // A row that cannot be read may name it: the file is kept aside.
            if (rc != SQLITE_DONE) {
                m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
                return false;
            }
        }
        return false;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_named = nullptr;
    bool m_locked = false;
    QString m_error;
};

// The names in the record folder: the records' tags, and the records being
// written when their delete ended.
struct RecordNames {
    QStringList tags, unfinished;
};
RecordNames listRecords(const QString& folder) {
    RecordNames names;
    DIR* d = ::opendir(local(folder).constData());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const QString name = QFile::decodeName(e->d_name);
        if (isTag(name))
            names.tags << name;
        else if (name.endsWith(NewRecordSuffix) && isTag(name.chopped(NewRecordSuffix.size())))
            names.unfinished << name;
    }
    ::closedir(d);
    return names;
}

// The record of that tag opened and locked, -1 while its delete holds it
// (or it is gone). Where the file system gives no lock (or none on this
// record), it is opened all the same and `locked` is false: nothing tells
// whether its delete still runs, in another program on another database.
int lockRecord(const QString& folder, const QString& tag, bool* locked) {
    const int fd = WorkFileLock::OpenForLock(folder + QLatin1Char('/') + tag);
    if (fd < 0) return -1;
    struct stat st {};
    const Lock lock = lockFile(fd);
    // Removed by its delete between the listing and the lock.
    if (lock == Lock::HeldElsewhere || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        ::close(fd);
        return -1;
    }
    *locked = lock == Lock::Taken;
    return fd;
}

// Settles one record's files under the write lock; true when nothing of it
// is left aside. A record that could not be locked may be a running
// delete's, of another database on this receive folder: its files go back
// where this database's rows name them, and no other goes.
bool settleRecord(WriteLock& db, const QString& root, const QString& rootCanonical, const QString& tag, int fd,
                  bool locked, Settled& out) {
    QList<AsideEntry> entries;
    if (!parseRecord(readAll(fd), &entries)) {
        ++out.left;
        return false;
    }
    bool whole = true;
    QStringList touched, emptied;
    for (const AsideEntry& e : std::as_const(entries)) {
        const QString file = Join(root, e.key + QStringLiteral(".dcm"));
        const QString folder = QFileInfo(file).absolutePath();
        // Nothing of it is there any more (its folder went with it).
        if (missing(folder)) continue;
        // A folder that cannot be looked into, or that a link has since
        // taken outside the receive folder.
        const QString folderCanonical = canonical(folder);
        if (folderCanonical.isEmpty() || !folderCanonical.startsWith(rootCanonical + QLatin1Char('/'))) {
            ++out.left;
            whole = false;
            continue;
        }
        const QString aside = AsidePath(file, tag);
        const bool named = db.Names(e);
        if (!db.Error().isEmpty()) {
            ++out.left;
            whole = false;
            continue;
        }
        if (named) {
            if (!missing(aside)) {
                if (PutBack(aside, file)) {
                    ++out.putBack;
                    touched << folder;
                } else {
                    ++out.left;
                    whole = false;
                }
            }
        } else if (!locked) {
            ++out.left;
            whole = false;
        } else {
            // The delete committed. Its file goes, set aside or, where a
            // power cut undid its rename, still at its place: no row names it.
            for (const QString& path : {aside, file}) {
                if (missing(path)) continue;
                if (removeFile(path)) {
                    ++out.removed;
                } else {
                    ++out.left;
                    whole = false;
                }
            }
            touched << folder;
            emptied << folder;
        }
        KillPoint::Reached("aside-settle-entry");
    }
    touched.removeDuplicates();
    emptied.removeDuplicates();
    for (const QString& f : std::as_const(emptied)) RemoveEmptyFolders(root, f);
    if (whole) removeRecord(root, tag, fd, touched, "aside-settle-finishing");
    return whole;
}
}

QString NewAsideTag() { return QUuid::createUuid().toString(QUuid::Id128); }

QString AsidePath(const QString& file, const QString& tag) {
    const QFileInfo fi(file);
    return fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + AsideMark + tag;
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

SetAside::SetAside() : m_tag(NewAsideTag()) {}

SetAside::~SetAside() {
    if (m_record >= 0) ::close(m_record);
}

bool SetAside::Record(const QString& receiveFolder, const QList<AsideEntry>& entries) {
    m_root = QDir::cleanPath(receiveFolder);
    m_files.clear();
    // One entry a file, with the UIDs of every row that names it; only the
    // files that are there are recorded, and so only their folders are ever
    // removed.
    QList<AsideEntry> there;
    QHash<QString, qsizetype> index;
    for (const AsideEntry& e : entries) {
        if (const auto i = index.constFind(e.key); i != index.constEnd()) {
            there[*i].sopInstanceUids << e.sopInstanceUids;
            there[*i].sopInstanceUids.removeDuplicates();
            continue;
        }
        const QString file = Join(m_root, e.key + QStringLiteral(".dcm"));
        if (missing(file)) continue;
        index.insert(e.key, there.size());
        there << e;
        m_files << file;
    }
    if (there.isEmpty()) return true;
    m_record = writeRecord(m_root, m_tag, recordText(there));
    if (m_record < 0) {
        m_kept = int(m_files.size());
        m_files.clear();
        return false;
    }
    KillPoint::Reached("study-delete-recorded");
    return true;
}

void SetAside::MoveAll() {
    for (const QString& file : std::as_const(m_files)) {
        const QString aside = AsidePath(file, m_tag);
        if (::rename(local(file).constData(), local(aside).constData()) == 0) {
            m_moved.push_back({file, aside});
            KillPoint::Reached("study-delete-set-aside");
        } else if (errno != ENOENT) {
            ++m_kept;
        }
    }
}

void SetAside::PutBack() {
    bool whole = true;
    QStringList folders;
    for (const auto& [file, aside] : std::as_const(m_moved)) {
        whole = ReceivedFiles::PutBack(aside, file) && whole;
        folders << QFileInfo(file).absolutePath();
    }
    m_moved.clear();
    m_kept = 0;
    finish(whole, folders);
}

int SetAside::Remove() {
    QStringList folders;
    for (const auto& [file, aside] : std::as_const(m_moved)) {
        if (!removeFile(aside)) ++m_kept;
        folders << QFileInfo(file).absolutePath();
        KillPoint::Reached("study-delete-removed");
    }
    m_moved.clear();
    folders.removeDuplicates();
    for (const QString& folder : std::as_const(folders)) RemoveEmptyFolders(m_root, folder);
    // A file that could not be moved or removed keeps the record, for a
    // later start to try again.
    finish(m_kept == 0, folders);
    return m_kept;
}

void SetAside::finish(bool whole, const QStringList& folders) {
    if (m_record < 0) return;
    if (whole) {
        QStringList unique = folders;
        unique.removeDuplicates();
        removeRecord(m_root, m_tag, m_record, unique, "study-delete-finishing");
    } else {
        // What is left is the next start's: its lock goes now.
        ::close(m_record);
    }
    m_record = -1;
}

Settled SettleSetAside(const QString& databasePath, const QString& receiveFolder) {
    Settled out;
    if (receiveFolder.isEmpty()) return out;
    const QString root = QDir::cleanPath(receiveFolder);
    const QString folder = recordFolder(root);
    // The usual start: no record, nothing more is read.
    RecordNames names = listRecords(folder);
    if (names.tags.isEmpty() && names.unfinished.isEmpty()) return out;
    // Only records of deletes still running elsewhere: theirs to finish.
    if (names.unfinished.isEmpty()) {
        bool free = false;
        for (const QString& tag : std::as_const(names.tags)) {
            bool locked = false;
            const int fd = lockRecord(folder, tag, &locked);
            if (fd >= 0) {
                free = true;
                ::close(fd);
                break;
            }
        }
        if (!free) return out;
    }

    WriteLock lock(databasePath);
    if (!lock.Error().isEmpty()) {
        out.error = lock.Error();
        return out;
    }
    // Read again under the lock: a delete that was recording then has
    // committed or rolled back by now.
    names = listRecords(folder);
    // A record being written when its delete ended: the delete had moved
    // nothing yet, as it moves only once its record is whole.
    for (const QString& name : std::as_const(names.unfinished)) {
        const QString path = folder + QLatin1Char('/') + name;
        const int fd = WorkFileLock::OpenForLock(path);
        if (fd < 0) continue;
        // Only where nobody holds it: unlocked, it may be another
        // database's delete recording now.
        if (lockFile(fd) == Lock::Taken) removeFile(path);
        ::close(fd);
    }
    const QString rootCanonical = canonical(root);
    if (rootCanonical.isEmpty()) return out;
    for (const QString& tag : std::as_const(names.tags)) {
        bool locked = false;
        const int fd = lockRecord(folder, tag, &locked);
        if (fd < 0) continue;
        if (!settleRecord(lock, root, rootCanonical, tag, fd, locked, out)) ::close(fd);
    }
    ::rmdir(local(folder).constData());
    return out;
}
}
