#include "platform/worklock.h"
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Another program holds a lock only for the instant it looks at the file and
// removes it; this is room enough on a machine under heavy load.
constexpr auto OwnerWait = std::chrono::seconds(10);

QByteArray local(const QString& path) { return QFile::encodeName(path); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the name leads to the open file.
bool named(int fd, const QString& path) {
    struct stat held, there;
    return ::fstat(fd, &held) == 0 && ::lstat(local(path).constData(), &there) == 0 && sameFile(held, there);
}

int openFolder(const QString& path) {
    return ::open(local(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
}
}

// Not passed on to the programs this one starts (the receiver among them),
// which would otherwise hold the lock after this one ended; no wait on a
// pipe that bears a work file's name.
int WorkFileLock::OpenForLock(const QString& path) {
    const QByteArray name = local(path);
    constexpr int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(name.constData(), O_RDWR | flags);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = ::open(name.constData(), O_RDONLY | flags);
    return fd;
}

const QString WorkFileLock::FolderLockName = QStringLiteral(".lock");

bool WorkFileLock::NoLocks(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS; }

WorkFileLock::Outcome WorkFileLock::LockDescriptor(int fd, bool wait) {
    const auto until = std::chrono::steady_clock::now() + OwnerWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR) continue;
        if (NoLocks(err)) return Outcome::NoLocks;
        if (err != EWOULDBLOCK) return Outcome::Failed;
        if (!wait || std::chrono::steady_clock::now() >= until) return Outcome::HeldElsewhere;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Outcome::Taken;
}

bool WorkFileLock::Create(const QString& path) {
    Release();
    return create(path);
}

bool WorkFileLock::create(const QString& path) {
    const int fd =
        ::open(local(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (fd < 0) return false;
    const Outcome o = LockDescriptor(fd, true);
    if (o == Outcome::Taken || o == Outcome::NoLocks) {
        m_fd = fd;
        m_locked = o == Outcome::Taken;
        m_lockPath = path;
        if (m_path.isEmpty()) m_path = path;
        if (Names()) return true;
        // Taken away as abandoned before the lock: no longer this owner's.
        Release();
        errno = ENOENT;
        return false;
    }
    const int err = o == Outcome::HeldElsewhere ? EWOULDBLOCK : errno;
    // Still this owner's unless taken away meanwhile: it goes.
    if (named(fd, path)) ::unlink(local(path).constData());
    ::close(fd);
    errno = err;
    return false;
}

bool WorkFileLock::Take(const QString& path) {
    Release();
    return take(path, true, true);
}

bool WorkFileLock::TryTake(const QString& path) {
    Release();
    return take(path, false, false);
}

bool WorkFileLock::TakeFolder(const QString& path) {
    Release();
    const int folder = openFolder(path);
    if (folder < 0) return false;
    // The folder's own lock as well, which is what earlier versions look
    // for; a network share grants none on a folder, which then goes without.
    if (LockDescriptor(folder, true) == Outcome::HeldElsewhere) {
        ::close(folder);
        errno = EWOULDBLOCK;
        return false;
    }
    m_folderFd = folder;
    m_path = path;
    m_isFolder = true;
    // Its lock file, made inside: should another program have taken the
    // folder away as abandoned meanwhile, it cannot be made, or no longer
    // lies in the folder of that name.
    if (create(path + QLatin1Char('/') + FolderLockName)) return true;
    const int err = errno;
    Release();
    errno = err;
    return false;
}

bool WorkFileLock::TryTakeFolder(const QString& path) {
    Release();
    const int folder = openFolder(path);
    if (folder < 0) return false;
    const Outcome own = LockDescriptor(folder, false);
    const int ownError = errno;
    if (own == Outcome::HeldElsewhere) {
        ::close(folder);
        errno = EWOULDBLOCK;
        return false;
    }
    const QString lockFile = path + QLatin1Char('/') + FolderLockName;
    struct stat st;
    if (::lstat(local(lockFile).constData(), &st) != 0 && errno == ENOENT) {
        // No lock file: the folder's own lock decides, where it was given.
        if (own != Outcome::Taken) {
            ::close(folder);
            errno = own == Outcome::NoLocks ? ENOLCK : ownError;
            return false;
        }
        m_fd = folder;
        m_locked = true;
        m_path = m_lockPath = path;
        m_isFolder = true;
        if (Names()) return true;
        Release();
        errno = ENOENT;
        return false;
    }
    m_folderFd = folder;
    m_path = path;
    m_isFolder = true;
    if (take(lockFile, false, false)) return true;
    const int err = errno;
    Release();
    errno = err;
    return false;
}

bool WorkFileLock::take(const QString& path, bool wait, bool owner) {
    const int fd = OpenForLock(path);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    const Outcome o = LockDescriptor(fd, wait);
    const int err = errno;
    // The owner goes on without a lock where the file system gives none;
    // anyone else cannot tell the file abandoned then.
    if (o != Outcome::Taken && !(o == Outcome::NoLocks && owner)) {
        ::close(fd);
        errno = o == Outcome::HeldElsewhere ? EWOULDBLOCK : o == Outcome::NoLocks ? ENOLCK : err;
        return false;
    }
    m_fd = fd;
    m_locked = o == Outcome::Taken;
    m_lockPath = path;
    if (m_path.isEmpty()) m_path = path;
    // Removed (or replaced) between the opening and the lock: the lock
    // holds a file that nobody will find by that name.
    if (!Names()) {
        Release();
        errno = ENOENT;
        return false;
    }
    return true;
}

bool WorkFileLock::Names() const {
    if (m_fd < 0 || !named(m_fd, m_lockPath)) return false;
    return m_folderFd < 0 || named(m_folderFd, m_path);
}

bool WorkFileLock::RemoveHeld(const QStringList& suffixes) {
    if (!Names()) return false;
    if (m_isFolder) return QDir(m_path).removeRecursively();
    for (const QString& suffix : suffixes) ::unlink(local(m_path + suffix).constData());
    return ::unlink(local(m_path).constData()) == 0;
}

void WorkFileLock::Release() {
    // Closing the last descriptor of the file ends the lock.
    if (m_fd >= 0) ::close(m_fd);
    if (m_folderFd >= 0) ::close(m_folderFd);
    m_fd = m_folderFd = -1;
    m_locked = m_isFolder = false;
    m_path.clear();
    m_lockPath.clear();
}
