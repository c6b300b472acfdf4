#include "platform/killpoint.h"
#include <QByteArray>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace KillPoint {
void Reached(const char* step) {
    static const QByteArray at = qgetenv("KELVORA_KILL_AT");
    if (at.isEmpty()) return;
    static std::atomic<int> reached{0};
    const qsizetype colon = at.lastIndexOf(':');
    if (colon < 0 || at.left(colon) != step) return;
    if (++reached == at.mid(colon + 1).toInt()) ::kill(::getpid(), SIGKILL);
}
}
