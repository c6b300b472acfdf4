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

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
}

bool WorkFileLock::Take(const QString& path) { return take(path, true, false); }
bool WorkFileLock::TryTake(const QString& path) { return take(path, false, false); }
bool WorkFileLock::TryTakeFolder(const QString& path) { return take(path, false, true); }

bool WorkFileLock::take(const QString& path, bool wait, bool folder) {
    Release();
    // Not passed on to the programs this one starts (the receiver among
    // them), which would otherwise hold the lock after this one ended; no
    // link followed, and no wait on a pipe that bears a work file's name.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + OwnerWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err == EINTR) continue;
        if (err != EWOULDBLOCK || !wait || std::chrono::steady_clock::now() >= until) {
            ::close(fd);
            errno = err;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_fd = fd;
    m_path = path;
    // Removed (or replaced) between the opening and the lock: the lock
    // holds a file that nobody will find by that name.
    if (!Names(path)) {
        Release();
        errno = ENOENT;
        return false;
    }
    return true;
}

bool WorkFileLock::Names(const QString& path) const {
    if (m_fd < 0) return false;
    struct stat held, named;
    return ::fstat(m_fd, &held) == 0 && ::lstat(QFile::encodeName(path).constData(), &named) == 0 &&
           sameFile(held, named);
}

bool WorkFileLock::RemoveHeld(const QStringList& suffixes) {
    if (!Names(m_path)) return false;
    struct stat st;
    if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) return QDir(m_path).removeRecursively();
    for (const QString& suffix : suffixes) ::unlink(QFile::encodeName(m_path + suffix).constData());
    return ::unlink(QFile::encodeName(m_path).constData()) == 0;
}

void WorkFileLock::Release() {
    // Closing the last descriptor of the file ends the lock.
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}
