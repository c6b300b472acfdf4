// A network share's locks, for the tests: preloaded (LD_PRELOAD) into a
// program, it gives the files below chosen folders the locks that a network
// file system gives, in place of the local disk's:
//   nfs   as an NFS client: flock is carried to the server as a byte-range
//         lock on the whole file, held by the open file (here the kernel's
//         open-file-description lock, F_OFD_SETLK): an exclusive one needs a
//         descriptor open for writing (EBADF otherwise, a folder's
//         descriptor among them), and it meets every other byte-range lock
//         on the file, SQLite's of the same process among them. Byte-range
//         locks are as the disk gives them.
//   none  a share without a lock service: every lock, flock or byte-range,
//         fails with ENOLCK.
// The folders are given by KELVORA_SHARE_LOCKS ("nfs:/path;none:/other")
// when the program starts, or at any time by calling kelvora_share_locks
// with the same text (an empty text gives every file the disk's locks back).
// A program without either runs as without this library.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
enum Kind { Disk = 0, Nfs = 1, NoLocks = 2 };

struct Share {
    Kind kind;
    char path[PATH_MAX];
    size_t length;
};
constexpr int MaxShares = 8;
Share g_shares[MaxShares];
int g_count = 0;
std::atomic<int> g_any{0};
pthread_rwlock_t g_guard = PTHREAD_RWLOCK_INITIALIZER;

using FcntlFn = int (*)(int, int, ...);
using FlockFn = int (*)(int, int);

FcntlFn realFcntl() {
    static const FcntlFn f = [] {
        void* p = dlsym(RTLD_NEXT, "fcntl64");
        return reinterpret_cast<FcntlFn>(p ? p : dlsym(RTLD_NEXT, "fcntl"));
    }();
    return f;
}
FlockFn realFlock() {
    static const FlockFn f = reinterpret_cast<FlockFn>(dlsym(RTLD_NEXT, "flock"));
    return f;
}

// The kind of share the open file lies on.
Kind kindOf(int fd) {
    if (g_any.load(std::memory_order_acquire) == 0) return Disk;
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return Disk;
    target[n] = '\0';
    Kind kind = Disk;
    pthread_rwlock_rdlock(&g_guard);
    for (int i = 0; i < g_count && kind == Disk; ++i) {
        const Share& s = g_shares[i];
        if (std::strncmp(target, s.path, s.length) == 0 && (target[s.length] == '\0' || target[s.length] == '/'))
            kind = s.kind;
    }
    pthread_rwlock_unlock(&g_guard);
    return kind;
}

bool isLockCommand(int cmd) {
    switch (cmd) {
    case F_GETLK:
    case F_SETLK:
    case F_SETLKW:
    case F_OFD_GETLK:
    case F_OFD_SETLK:
    case F_OFD_SETLKW: return true;
    default: return false;
    }
}

int lockCall(int fd, int cmd, void* arg) {
    if (isLockCommand(cmd) && kindOf(fd) == NoLocks) {
        errno = ENOLCK;
        return -1;
    }
    return realFcntl()(fd, cmd, arg);
}

void configure(const char* setting) {
    pthread_rwlock_wrlock(&g_guard);
    g_count = 0;
    const char* at = setting ? setting : "";
    while (*at && g_count < MaxShares) {
        const char* end = std::strchr(at, ';');
        const size_t length = end ? size_t(end - at) : std::strlen(at);
        const char* colon = static_cast<const char*>(std::memchr(at, ':', length));
        if (colon) {
            const size_t kindLength = size_t(colon - at);
            const Kind kind = kindLength == 3 && std::strncmp(at, "nfs", 3) == 0    ? Nfs
                              : kindLength == 4 && std::strncmp(at, "none", 4) == 0 ? NoLocks
                                                                                     : Disk;
            char given[PATH_MAX];
            const size_t pathLength = length - kindLength - 1;
            if (kind != Disk && pathLength > 0 && pathLength < sizeof given) {
                std::memcpy(given, colon + 1, pathLength);
                given[pathLength] = '\0';
                Share& s = g_shares[g_count];
                // As the descriptors' links name it; a folder not made yet
                // as given.
                if (!::realpath(given, s.path)) std::strcpy(s.path, given);
                s.length = std::strlen(s.path);
                while (s.length > 1 && s.path[s.length - 1] == '/') s.path[--s.length] = '\0';
                s.kind = kind;
                ++g_count;
            }
        }
        at += length;
        if (*at == ';') ++at;
    }
    g_any.store(g_count, std::memory_order_release);
    pthread_rwlock_unlock(&g_guard);
}

__attribute__((constructor)) void fromEnvironment() { configure(std::getenv("KELVORA_SHARE_LOCKS")); }
}

extern "C" {
__attribute__((visibility("default"))) void kelvora_share_locks(const char* setting) { configure(setting); }

__attribute__((visibility("default"))) int flock(int fd, int operation) {
    switch (kindOf(fd)) {
    case NoLocks: errno = ENOLCK; return -1;
    case Nfs: {
        struct flock whole {};
        whole.l_whence = SEEK_SET;
        const int base = operation & ~LOCK_NB;
        whole.l_type = base == LOCK_EX ? F_WRLCK : base == LOCK_SH ? F_RDLCK : F_UNLCK;
        const int cmd = (operation & LOCK_NB) || base == LOCK_UN ? F_OFD_SETLK : F_OFD_SETLKW;
        const int r = realFcntl()(fd, cmd, &whole);
        if (r != 0 && errno == EAGAIN) errno = EWOULDBLOCK;
        return r;
    }
    default: return realFlock()(fd, operation);
    }
}

__attribute__((visibility("default"))) int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return lockCall(fd, cmd, arg);
}

__attribute__((visibility("default"))) int fcntl64(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    return lockCall(fd, cmd, arg);
}
}
