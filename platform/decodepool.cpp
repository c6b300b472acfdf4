#include "platform/decodepool.h"

#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// ---- the budget

namespace {

std::mutex budgetMutex;
std::condition_variable budgetFreed;
quint64 budgetBooked = 0;
// The decodes waiting for room, in the order they asked: only the first
// may book, so that one asking for much is not passed over by those that
// keep asking for little.
std::deque<const DecodeTicket*> budgetTurns;

}  // namespace

namespace DecodeBudget {

bool Book(DecodeTicket& ticket, quint64 bytes) {
    std::unique_lock<std::mutex> lock(budgetMutex);
    if (ticket.mayWait) {
        budgetTurns.push_back(&ticket);
        budgetFreed.wait(lock, [&] {
            return ticket.abandoned ||
                   (budgetTurns.front() == &ticket && (budgetBooked == 0 || budgetBooked + bytes <= Bytes));
        });
        budgetTurns.erase(std::find(budgetTurns.begin(), budgetTurns.end(), &ticket));
        // The next in turn may find room too.
        budgetFreed.notify_all();
    }
    if (ticket.abandoned) return false;
    budgetBooked += bytes;
    ticket.booked += bytes;
    return true;
}

void Release(DecodeTicket& ticket) {
    {
        std::lock_guard<std::mutex> lock(budgetMutex);
        if (ticket.booked == 0) return;
        budgetBooked -= ticket.booked;
        ticket.booked = 0;
    }
    budgetFreed.notify_all();
}

void Abandon(DecodeTicket& ticket) {
    {
        std::lock_guard<std::mutex> lock(budgetMutex);
        ticket.abandoned = true;
    }
    budgetFreed.notify_all();
}

quint64 Booked() {
    std::lock_guard<std::mutex> lock(budgetMutex);
    return budgetBooked;
}

}  // namespace DecodeBudget

// ---- the threads

struct DecodePool::Queue::State {
    std::function<void()> ready;
    bool closed = false;  // the asker has gone
    bool listed = false;  // among the askers whose turn comes
    std::deque<std::pair<qint64, Decode>> waiting;               // in the order asked for
    std::map<qint64, std::shared_ptr<DecodeTicket>> running;     // those still wanted
    std::map<qint64, Result> done;                               // decoded, waiting to be taken
};

namespace {

using State = DecodePool::Queue::State;

class Threads {
public:
    static Threads& get() {
        static Threads threads;
        return threads;
    }
    static inline std::atomic<bool> s_running{false};

    std::mutex mutex;
    std::condition_variable work;   // an asker has keys waiting, or the end
    std::condition_variable ended;  // a decode has ended

    // With mutex held: state's turn comes when it has keys waiting.
    void list(const std::shared_ptr<State>& state) {
        if (!state->listed && !state->closed && !state->waiting.empty()) {
            m_turns.push_back(state);
            state->listed = true;
            work.notify_one();
        }
    }

    DecodePool::Activity activity() {
        std::lock_guard<std::mutex> lock(mutex);
        DecodePool::Activity a;
        a.threads = int(m_threads.size());
        a.running = int(m_running.size());
        for (const auto& ticket : m_running) a.givenUp += ticket->abandoned ? 1 : 0;
        a.mostRunning = m_mostRunning;
        return a;
    }

private:
    Threads() {
        // The cores this process may run on (a container's share of the
        // machine), not all the machine has.
        const int cores = std::max(1, QThread::idealThreadCount());
        s_running = true;
        // Made here, once, with no lock held: an asker never waits while a
        // thread is made.
        for (int i = 0; i < cores; ++i) m_threads.emplace_back([this] { run(); });
    }
    ~Threads() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            m_stop = true;
            for (const auto& ticket : m_running) DecodeBudget::Abandon(*ticket);
        }
        work.notify_all();
        for (std::thread& t : m_threads) t.join();
        s_running = false;
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return m_stop || !m_turns.empty(); });
            if (m_stop) return;
            const std::shared_ptr<State> state = m_turns.front();
            m_turns.pop_front();
            state->listed = false;
            if (state->closed || state->waiting.empty()) continue;
            const qint64 key = state->waiting.front().first;
            DecodePool::Decode decode = std::move(state->waiting.front().second);
            state->waiting.pop_front();
            const auto ticket = std::make_shared<DecodeTicket>();
            state->running[key] = ticket;
            m_running.insert(ticket);
            m_mostRunning = std::max(m_mostRunning, int(m_running.size()));
            // The askers take turns, a key at a time.
            list(state);
            lock.unlock();
            DecodePool::Result result = decode(*ticket);
            decode = nullptr;  // what it holds of the asker's goes outside the lock
            lock.lock();
            m_running.erase(ticket);
            const auto it = state->running.find(key);
            const bool wanted = it != state->running.end() && it->second == ticket;
            if (wanted) state->running.erase(it);
            if (wanted && !ticket->abandoned && !state->closed) {
                // A page of results at most waits to be taken (those asked
                // for whole, a few at a time, and a page of tiles reduced).
                if (state->done.size() >= 64) state->done.erase(state->done.begin());
                state->done[key] = std::move(result);
                // Under the lock: the asker cannot go while it is told.
                if (state->ready && !m_stop) state->ready();
            }
            ended.notify_all();
            if (result) {
                // A result nobody took is freed outside the lock.
                lock.unlock();
                result.reset();
                lock.lock();
            }
        }
    }

    std::vector<std::thread> m_threads;
    bool m_stop = false;
    std::deque<std::shared_ptr<State>> m_turns;  // askers with keys waiting
    std::set<std::shared_ptr<DecodeTicket>> m_running;
    int m_mostRunning = 0;
};

}  // namespace

void DecodePool::Start() { Threads::get(); }

bool DecodePool::Running() { return Threads::s_running; }

DecodePool::Activity DecodePool::Now() { return Threads::get().activity(); }

DecodePool::Queue::Queue(std::function<void()> ready) : m_state(std::make_shared<State>()) {
    Start();
    m_state->ready = std::move(ready);
}

DecodePool::Queue::~Queue() {
    if (!Running()) return;
    Threads& threads = Threads::get();
    std::deque<std::pair<qint64, Decode>> waiting;
    std::map<qint64, Result> done;
    {
        std::lock_guard<std::mutex> lock(threads.mutex);
        State& s = *m_state;
        s.closed = true;
        for (auto& entry : s.running) DecodeBudget::Abandon(*entry.second);
        s.running.clear();
        waiting.swap(s.waiting);
        done.swap(s.done);
        s.ready = nullptr;
    }
    // What they hold is freed outside the lock.
}

void DecodePool::Queue::want(const QList<std::pair<qint64, Decode>>& decodes) {
    Threads& threads = Threads::get();
    std::deque<std::pair<qint64, Decode>> dropped;
    std::vector<Result> unwanted;
    {
        std::lock_guard<std::mutex> lock(threads.mutex);
        State& s = *m_state;
        dropped.swap(s.waiting);
        auto named = [&](qint64 key) {
            return std::any_of(decodes.begin(), decodes.end(), [&](const auto& d) { return d.first == key; });
        };
        for (auto it = s.running.begin(); it != s.running.end();) {
            if (named(it->first)) {
                ++it;
            } else {
                DecodeBudget::Abandon(*it->second);
                it = s.running.erase(it);
            }
        }
        for (auto it = s.done.begin(); it != s.done.end();) {
            if (named(it->first)) {
                ++it;
            } else {
                unwanted.push_back(std::move(it->second));
                it = s.done.erase(it);
            }
        }
        for (const auto& d : decodes)
            if (!s.running.count(d.first) && !s.done.count(d.first)) s.waiting.push_back(d);
        threads.list(m_state);
    }
    // What they hold is freed outside the lock.
}

void DecodePool::Queue::forget() {
    Threads& threads = Threads::get();
    std::deque<std::pair<qint64, Decode>> waiting;
    std::map<qint64, Result> done;
    {
        std::lock_guard<std::mutex> lock(threads.mutex);
        State& s = *m_state;
        for (auto& entry : s.running) DecodeBudget::Abandon(*entry.second);
        s.running.clear();
        waiting.swap(s.waiting);
        done.swap(s.done);
    }
    threads.ended.notify_all();
}

bool DecodePool::Queue::pending(qint64 key) const {
    Threads& threads = Threads::get();
    std::lock_guard<std::mutex> lock(threads.mutex);
    const State& s = *m_state;
    return s.running.count(key) ||
           std::any_of(s.waiting.begin(), s.waiting.end(), [&](const auto& d) { return d.first == key; });
}

std::optional<DecodePool::Result> DecodePool::Queue::take(qint64 key) {
    Threads& threads = Threads::get();
    std::unique_lock<std::mutex> lock(threads.mutex);
    State& s = *m_state;
    for (auto it = s.waiting.begin(); it != s.waiting.end();) it = it->first == key ? s.waiting.erase(it) : it + 1;
    threads.ended.wait(lock, [&] { return !s.running.count(key); });
    const auto it = s.done.find(key);
    if (it == s.done.end()) return std::nullopt;
    Result result = std::move(it->second);
    s.done.erase(it);
    return result;
}

std::optional<DecodePool::Result> DecodePool::Queue::takeIfDone(qint64 key) {
    Threads& threads = Threads::get();
    Result result;
    {
        std::lock_guard<std::mutex> lock(threads.mutex);
        State& s = *m_state;
        const auto it = s.done.find(key);
        if (it == s.done.end()) return std::nullopt;
        result = std::move(it->second);
        s.done.erase(it);
    }
    return result;
}
