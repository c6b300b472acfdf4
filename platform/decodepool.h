#pragma once
#include <QList>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

struct DicomFrame;

// The threads that decode frames ahead for the viewers, and the memory their
// decodes may hold at once.
//
// The pool is a fixed set of threads, as many as the machine has cores,
// started once (DecodePool::Start(), at start-up) and kept for the life of
// the program: a page turned or a viewer opened never makes a thread, and
// the threads at rest wait without holding anything. Each thread is one
// place: a decode takes a place from its start to its real end. A decode
// nobody wants any more (its page turned, its viewer closed) stops at its
// next step, but a decoder that cannot be stopped half-way (OpenJPEG) runs
// on to its end; until then it keeps its place and its booking of the
// budget, and the decodes asked for since wait for a place and for room
// rather than starting beside it.
//
// The one who asks (a viewer, on the window thread) never waits for a
// decode nor for a thread to be made: asking, looking at what is pending
// and taking what is done take the pool's lock only for a few list
// operations, and no thread is made or joined under it.

// A decode as the one who asked for it and the budget see it.
struct DecodeTicket {
    // Set when nobody wants the result any more: the decode stops at its
    // next step (between bands, before the decoder is called), and a wait
    // for room in the budget ends. What it booked stays booked until it
    // ends.
    std::atomic<bool> abandoned{false};
    // False for a decode on the viewer's own thread, which never waits for
    // the budget: it is booked beside the others' and only holds up theirs.
    bool mayWait = true;
    quint64 booked = 0;  // under the budget's lock
};

// The memory that the frames being decoded hold at once, across all
// threads, is kept under DecodeBudget::Bytes: a decode first books what its
// decoder will hold, waiting its turn while the others' bookings leave too
// little; one that needs more than the whole budget waits until it runs
// alone. Bookings are granted in the order asked for, so a large frame is
// not passed over for ever by smaller ones.
namespace DecodeBudget {
// With what the program holds besides (some 25 MB) and what the decoding
// threads' heaps keep between decodes, a page of tiles stays within
// 150 MB.
constexpr quint64 Bytes = 112ull << 20;

// Books bytes for ticket (beside what it holds already), waiting for its
// turn and for room when it may; false, with nothing more booked, when the
// ticket is abandoned first.
bool Book(DecodeTicket& ticket, quint64 bytes);
// Gives back all that ticket booked: its decode has ended, or holds none
// of it any more.
void Release(DecodeTicket& ticket);
// The decode's result is not wanted: a wait for room ends. What it booked
// stays booked, since its decoder still holds it until it ends.
void Abandon(DecodeTicket& ticket);
// What is booked now, by every decode (a diagnostic).
quint64 Booked();
}

// What a decode has booked, given back when it ends.
class DecodeBooking {
public:
    explicit DecodeBooking(DecodeTicket& ticket) : m_ticket(ticket) {}
    ~DecodeBooking() { DecodeBudget::Release(m_ticket); }
    DecodeBooking(const DecodeBooking&) = delete;
    DecodeBooking& operator=(const DecodeBooking&) = delete;
    // Books bytes in place of what was booked before (once the decoder that
    // held that has ended).
    bool book(quint64 bytes) {
        DecodeBudget::Release(m_ticket);
        return DecodeBudget::Book(m_ticket, bytes);
    }

private:
    DecodeTicket& m_ticket;
};

class DecodePool {
public:
    using Result = std::shared_ptr<const DicomFrame>;
    // A decode: it looks at its ticket between steps and books its memory
    // with it.
    using Decode = std::function<Result(DecodeTicket&)>;

    // Starts the threads, once; later calls do nothing. Call at start-up,
    // before any window: asking for a decode starts nothing.
    static void Start();
    // False once the threads have ended, at the program's end: an asker
    // that goes after them has nothing left to give up.
    static bool Running();

    // What the pool is doing (a diagnostic).
    struct Activity {
        int threads = 0;      // the pool's threads, running or at rest
        int running = 0;      // decodes running, those given up included
        int givenUp = 0;      // of them, those nobody wants any more
        int mostRunning = 0;  // the most that ran at once since the start
    };
    static Activity Now();

    // One asker's decodes (a frame stack's), each under a key of its own.
    // The askers' keys are taken in turn, one at a time, each asker's in the
    // order it asked for them.
    class Queue {
    public:
        // ready is called on a pool thread, under the pool's lock, each time
        // a decode asked for is done and may be taken.
        explicit Queue(std::function<void()> ready);
        // Gives up all that is still waiting or running, at once.
        ~Queue();
        Queue(const Queue&) = delete;
        Queue& operator=(const Queue&) = delete;

        // The decodes wanted now, in order: those not running nor done wait
        // for a place in place of those that waited before; the running
        // decodes of keys not named are given up, and the results of those
        // done are freed (a whole frame each, for a viewer of one tile).
        void want(const QList<std::pair<qint64, Decode>>& decodes);
        // Gives up everything asked for, and forgets what is done.
        void forget();
        // Whether key is waiting for a place or running.
        bool pending(qint64 key) const;
        // The result of key when it was decoded (waiting for it while it
        // runs; no longer waiting for it while it waits for a place, which it
        // gives up); nullopt when it was not asked for.
        std::optional<Result> take(qint64 key);
        // The result of key when it is done, at once: nullopt while it waits
        // or runs (it goes on) and when it was not asked for.
        std::optional<Result> takeIfDone(qint64 key);

        struct State;

    private:
        const std::shared_ptr<State> m_state;
    };
};
