// The decoding threads and their memory budget, with decodes of the test's
// own that wait at gates the test opens: how many decode at once however
// fast decodes are asked for and given up, what a given-up decode keeps
// until it ends, the order bookings are granted in, and the threads at rest.
#include "platform/decodepool.h"
#include "platform/dicomframes.h"

#include <QDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/resource.h>

namespace {

// A gate decodes wait at until the test opens it.
class Gate {
public:
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    // Waits until the gate is open (a decoder that cannot be stopped
    // half-way); a minute at most, should a test fail.
    void pass() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_opened.wait_for(lock, std::chrono::seconds(60), [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// What the decodes of a test did.
struct Tally {
    std::atomic<int> started{0}, running{0}, mostRunning{0}, ended{0}, toldGivenUp{0};
    void start() {
        ++started;
        const int now = ++running;
        int most = mostRunning;
        while (now > most && !mostRunning.compare_exchange_weak(most, now)) {
        }
    }
    void end(const DecodeTicket& ticket) {
        if (ticket.abandoned) ++toldGivenUp;
        --running;
        ++ended;
    }
};

// A decode that books bytes (none for 0), then waits at gate; one given up
// before it could book ends there.
DecodePool::Decode gated(Tally& tally, Gate& gate, quint64 bytes = 0, std::atomic<int>* booked = nullptr) {
    return [&tally, &gate, bytes, booked](DecodeTicket& ticket) -> DecodePool::Result {
        tally.start();
        DecodeBooking booking(ticket);
        if (bytes) {
            if (!booking.book(bytes)) {
                tally.end(ticket);
                return nullptr;
            }
            if (booked) ++*booked;
        }
        gate.pass();
        tally.end(ticket);
        return nullptr;
    };
}

int processThreads() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// Whether state comes about within ms (a bound that only keeps a test that
// fails from hanging).
bool comes(const std::function<bool()>& state, int ms = 30000) { return QTest::qWaitFor(state, ms); }

// Whether state stays false for ms: time enough for what should not happen
// to happen, were it to.
bool staysFalse(const std::function<bool()>& state, int ms = 300) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (state()) return false;
        QThread::msleep(5);
    }
    return !state();
}

}  // namespace

class TestDecodePool : public QObject {
    Q_OBJECT
    int m_cores = 1;
    int m_threadsAfterStart = 0;

private Q_SLOTS:
    void initTestCase();
    void neverMoreDecodesThanCores();
    void givenUpDecodeKeepsItsThread();
    void bookingHeldUntilTheDecodeEnds();
    void bookingsGrantedInTurn();
    void resultsTakenWithoutWaiting();
    void threadsAtRest();
};

void TestDecodePool::initTestCase() {
    m_cores = std::max(1, QThread::idealThreadCount());
    const int before = processThreads();
    DecodePool::Start();
    m_threadsAfterStart = processThreads();
    QCOMPARE(DecodePool::Now().threads, m_cores);
    QCOMPARE(m_threadsAfterStart, before + m_cores);
    // Started once.
    DecodePool::Start();
    QCOMPARE(processThreads(), m_threadsAfterStart);
}

// Three askers turn pages as fast as they can, each page giving up the
// decodes of the one before, while every decode waits: no more decode at
// once than the machine has cores, and no thread is made for them.
void TestDecodePool::neverMoreDecodesThanCores() {
    Tally tally;
    Gate gate;
    {
        std::vector<std::unique_ptr<DecodePool::Queue>> askers;
        for (int a = 0; a < 3; ++a) askers.push_back(std::make_unique<DecodePool::Queue>(nullptr));
        for (int page = 0; page < 100; ++page) {
            for (size_t a = 0; a < askers.size(); ++a) {
                QList<std::pair<qint64, DecodePool::Decode>> decodes;
                for (int t = 0; t < 9; ++t) decodes.append({page * 100 + t, gated(tally, gate)});
                askers[a]->want(decodes);
            }
            QVERIFY(tally.running <= m_cores);
        }
        QVERIFY(comes([&] { return tally.running == m_cores; }));
        QVERIFY(staysFalse([&] { return tally.running > m_cores; }));
        QCOMPARE(DecodePool::Now().running, m_cores);
        QCOMPARE(processThreads(), m_threadsAfterStart);
        // The askers go; what they asked for ends unseen.
    }
    gate.open();
    QVERIFY(comes([&] { return DecodePool::Now().running == 0; }));
    QVERIFY2(tally.mostRunning <= m_cores, qPrintable(QString("%1 at once").arg(tally.mostRunning.load())));
    QVERIFY(DecodePool::Now().mostRunning <= m_cores);
    QCOMPARE(processThreads(), m_threadsAfterStart);
}

// Every thread busy with a decode that cannot be stopped half-way; all of
// them given up for other decodes: those are told, keep their threads until
// they end, and the new decodes wait for a thread rather than starting
// beside them. Each thread that a given-up decode leaves goes to a new one.
void TestDecodePool::givenUpDecodeKeepsItsThread() {
    Tally old, fresh;
    std::vector<std::unique_ptr<Gate>> oldGates;
    Gate freshGate;
    std::atomic<int> readies{0};
    DecodePool::Queue asker([&] { ++readies; });
    QList<std::pair<qint64, DecodePool::Decode>> first;
    for (int k = 0; k < m_cores; ++k) {
        oldGates.push_back(std::make_unique<Gate>());
        first.append({k, gated(old, *oldGates.back())});
    }
    asker.want(first);
    QVERIFY(comes([&] { return old.running == m_cores; }));
    for (int k = 0; k < m_cores; ++k) QVERIFY(asker.pending(k));

    QList<std::pair<qint64, DecodePool::Decode>> second;
    for (int k = 0; k < m_cores; ++k) second.append({1000 + k, gated(fresh, freshGate)});
    asker.want(second);
    for (int k = 0; k < m_cores; ++k) {
        QVERIFY(!asker.pending(k));
        QVERIFY(asker.pending(1000 + k));
    }
    QVERIFY2(staysFalse([&] { return fresh.started > 0; }), "a new decode started beside the given-up ones");
    const DecodePool::Activity busy = DecodePool::Now();
    QCOMPARE(busy.running, m_cores);
    QCOMPARE(busy.givenUp, m_cores);

    // One given-up decode ends: one new decode takes its thread.
    oldGates[0]->open();
    QVERIFY(comes([&] { return fresh.started == 1; }));
    QVERIFY(staysFalse([&] { return fresh.started > 1; }));
    QCOMPARE(old.toldGivenUp.load(), 1);
    // The rest end: every new decode runs, and each is done for the asker.
    for (auto& gate : oldGates) gate->open();
    freshGate.open();
    QVERIFY(comes([&] { return fresh.ended == m_cores && DecodePool::Now().running == 0; }));
    QCOMPARE(old.toldGivenUp.load(), m_cores);
    QCOMPARE(readies.load(), m_cores);  // only the decodes still wanted are told
    for (int k = 0; k < m_cores; ++k) {
        QVERIFY(!asker.pending(1000 + k));
        QVERIFY(asker.take(1000 + k).has_value());
        QVERIFY(!asker.take(k).has_value());
    }
}

// A decode given up while its decoder holds what it booked: the booking
// stays until the decode ends, and a decode that needs that room waits for
// it.
void TestDecodePool::bookingHeldUntilTheDecodeEnds() {
    const quint64 most = DecodeBudget::Bytes * 3 / 4;
    QCOMPARE(DecodeBudget::Booked(), quint64(0));
    Tally first, second;
    Gate firstGate, secondGate;
    std::atomic<int> firstBooked{0}, secondBooked{0};
    DecodePool::Queue a(nullptr), b(nullptr);
    a.want({{1, gated(first, firstGate, most, &firstBooked)}});
    QVERIFY(comes([&] { return firstBooked == 1; }));
    QCOMPARE(DecodeBudget::Booked(), most);
    // Given up: what its decoder still holds stays booked.
    a.want({});
    QVERIFY(comes([&] { return DecodePool::Now().givenUp == 1; }));
    QCOMPARE(DecodeBudget::Booked(), most);

    b.want({{2, gated(second, secondGate, most, &secondBooked)}});
    QVERIFY(comes([&] { return second.started == 1; }));
    QVERIFY2(staysFalse([&] { return secondBooked > 0; }), "booked beside a given-up decode's booking");
    QCOMPARE(DecodeBudget::Booked(), most);

    // Its decode ends: its room goes to the one waiting.
    firstGate.open();
    QVERIFY(comes([&] { return secondBooked == 1; }));
    QCOMPARE(DecodeBudget::Booked(), most);
    secondGate.open();
    QVERIFY(comes([&] { return DecodePool::Now().running == 0; }));
    QCOMPARE(DecodeBudget::Booked(), quint64(0));
}

// Bookings are granted in the order asked for: a frame larger than the
// whole budget waits until it decodes alone, and the smaller ones asked for
// after it wait behind it rather than passing it for ever. A decode given
// up while it waits for room books nothing.
void TestDecodePool::bookingsGrantedInTurn() {
    if (m_cores < 4) QSKIP("four decodes at once");
    const quint64 small = DecodeBudget::Bytes / 8, large = DecodeBudget::Bytes * 2;
    Tally tally;
    Gate firstGate, largeGate, lateGate, givenUpGate;
    std::atomic<int> firstBooked{0}, largeBooked{0}, lateBooked{0}, givenUpBooked{0};
    DecodePool::Queue a(nullptr), b(nullptr), c(nullptr), d(nullptr);
    a.want({{1, gated(tally, firstGate, small, &firstBooked)}});
    QVERIFY(comes([&] { return firstBooked == 1; }));
    b.want({{2, gated(tally, largeGate, large, &largeBooked)}});
    QVERIFY(comes([&] { return tally.started == 2; }));
    d.want({{4, gated(tally, givenUpGate, small, &givenUpBooked)}});
    QVERIFY(comes([&] { return tally.started == 3; }));
    c.want({{3, gated(tally, lateGate, small, &lateBooked)}});
    QVERIFY(comes([&] { return tally.started == 4; }));
    // Room for the small ones, but the large one's turn comes first.
    QVERIFY(staysFalse([&] { return largeBooked > 0 || lateBooked > 0 || givenUpBooked > 0; }));
    d.want({});
    QVERIFY(comes([&] { return tally.ended == 1; }));
    QCOMPARE(givenUpBooked.load(), 0);

    firstGate.open();
    QVERIFY(comes([&] { return largeBooked == 1; }));
    QCOMPARE(DecodeBudget::Booked(), large);
    QVERIFY(staysFalse([&] { return lateBooked > 0; }));
    largeGate.open();
    QVERIFY(comes([&] { return lateBooked == 1; }));
    QCOMPARE(DecodeBudget::Booked(), small);
    lateGate.open();
    givenUpGate.open();
    QVERIFY(comes([&] { return DecodePool::Now().running == 0; }));
    QCOMPARE(DecodeBudget::Booked(), quint64(0));
}

// What the window thread does with its decodes: it takes a result only when
// it is done, never waiting for one that runs or giving it up; and a result
// done but no longer named among the decodes wanted (a frame turned past)
// is freed then, not kept until the asker goes.
void TestDecodePool::resultsTakenWithoutWaiting() {
    if (m_cores < 2) QSKIP("two decodes at once");
    Tally tally;
    Gate gate;
    std::atomic<int> freed{0};
    auto frame = [&](DecodeTicket& ticket) -> DecodePool::Result {
        tally.start();
        gate.pass();
        tally.end(ticket);
        return DecodePool::Result(new DicomFrame, [&freed](const DicomFrame* f) {
            delete f;
            ++freed;
        });
    };
    DecodePool::Queue asker(nullptr);
    asker.want({{1, frame}, {2, frame}});
    QVERIFY(comes([&] { return tally.running == 2; }));
    // Running: nothing to take, and it goes on.
    QVERIFY(!asker.takeIfDone(1).has_value());
    QVERIFY(asker.pending(1));
    QVERIFY(!asker.takeIfDone(3).has_value());
    gate.open();
    QVERIFY(comes([&] { return !asker.pending(1) && !asker.pending(2); }));
    QCOMPARE(tally.toldGivenUp.load(), 0);
    std::optional<DecodePool::Result> first = asker.takeIfDone(1);
    QVERIFY(first.has_value() && *first);
    QVERIFY(!asker.takeIfDone(1).has_value());  // taken once
    QCOMPARE(freed.load(), 0);
    // Another frame wanted: the one done and never taken is freed, the one
    // taken is its taker's.
    asker.want({{3, frame}});
    QCOMPARE(freed.load(), 1);
    QVERIFY(!asker.takeIfDone(2).has_value());
    first.reset();
    QCOMPARE(freed.load(), 2);
    QVERIFY(comes([&] { return !asker.pending(3); }));
    QVERIFY(asker.takeIfDone(3).has_value());
    QCOMPARE(freed.load(), 3);
}

// After all that, the threads are at rest: none decoding, as many as when
// they started, and waiting without using the processor.
void TestDecodePool::threadsAtRest() {
    QVERIFY(comes([] { return DecodePool::Now().running == 0; }));
    QCOMPARE(DecodePool::Now().threads, m_cores);
    QCOMPARE(processThreads(), m_threadsAfterStart);
    auto cpuMs = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    };
    const double before = cpuMs();
    QThread::msleep(1000);
    const double used = cpuMs() - before;
    // A thread that polled would use a good part of the second.
    QVERIFY2(used < 200, qPrintable(QString("%1 ms of processor time at rest").arg(used)));
}

QTEST_GUILESS_MAIN(TestDecodePool)
#include "tst_decodepool.moc"
