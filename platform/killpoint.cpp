/*
 * Compares each step the program reports with two settings read once from the environment, and
 * signals its own process when the wanted visit comes.
 */
#include "platform/killpoint.h"
#include <QByteArray>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace KillPoint {
namespace {
// Whether `at` ("step:N") names this step, reached for the Nth time.
bool due(const QByteArray& at, const char* step, std::atomic<int>& reached) {
    if (at.isEmpty()) return false;
    const qsizetype colon = at.lastIndexOf(':');
    if (colon < 0 || at.left(colon) != step) return false;
    // Counts only visits to the named step; an N that is no number reads as 0, below the first
    // count of 1.
    return ++reached == at.mid(colon + 1).toInt();
}
}

void Reached(const char* step) {
    static const QByteArray killAt = qgetenv("KELVORA_KILL_AT");
    static const QByteArray stopAt = qgetenv("KELVORA_STOP_AT");
    static std::atomic<int> killReached{0}, stopReached{0};
    if (due(killAt, step, killReached)) ::kill(::getpid(), SIGKILL);
    if (due(stopAt, step, stopReached)) ::kill(::getpid(), SIGSTOP);
}
}
