/*
 * Exercises window messaging by caption: registering a window, looking it up, sending it a message
 * and reading the handler's answer. Some tests register on the test's own thread; the others start
 * a helper thread that registers a window, then either serves its event loop or blocks. The
 * semaphores set the order: a test starts the thread, waits until registration has been tried,
 * then looks up and sends, and at the end stops the thread and waits for it. The tests reuse one
 * caption, so each window must be gone before the next test registers.
 */
#include "platform/winmsg.h"
#include "support/fixture.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>
#include <QtTest>
#include <atomic>

// A window owned by another thread: it either runs its event loop (a live
// window) or blocks without one (a hung window).
class WindowThread : public QThread {
public:
    WindowThread(const QString& caption, bool hung) : m_caption(caption), m_hung(hung) {}
    // The window's thread releases ready once registration has been tried; the test releases the
    // other semaphore to let a hung window end.
    QSemaphore ready, release;
    std::atomic<int> calls{0};
    std::atomic<bool> registered{false};

protected:
    void run() override {
        // Being local to run(), the registration is created and destroyed on this thread, and its
        // caption is given up when run() returns.
        WinMsg::WindowRegistration reg(m_caption, [this](uint32_t msg, int64_t w, int64_t l) -> int64_t {
            ++calls;
            // The answer mixes all three arguments, so a lost or altered one shows up in the sum:
            // 2, 3, 4 gives 2007.
            return int64_t(msg) * 1000 + w + l;
        });
        // Must be stored before ready is released, because the test reads it as soon as its
        // acquire() returns.
        registered = reg.IsRegistered();
        ready.release();
        if (m_hung)
            release.acquire();
        else
            exec();
    }

private:
    QString m_caption;
    bool m_hung;
};

class TestWinMsg : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        OwnWindowScope();
    }

    void foundOnlyByExactCaption_data() {
        QTest::addColumn<QString>("registered");
        QTest::addColumn<QString>("looked");
        QTest::addColumn<bool>("found");
        QTest::newRow("same") << "Kelvora" << "Kelvora" << true;
        QTest::newRow("trailing blank") << "Kelvora" << "Kelvora " << false;
        QTest::newRow("case") << "Kelvora" << "kelvora" << false;
        QTest::newRow("prefix") << "Kelvora" << "Kelv" << false;
        QTest::newRow("chinese") << "图像接收" << "图像接收" << true;
        QTest::newRow("empty lookup") << "Kelvora" << "" << false;
    }
    void foundOnlyByExactCaption() {
        QFETCH(QString, registered);
        QFETCH(QString, looked);
        QFETCH(bool, found);
        WinMsg::WindowRegistration reg(registered, [](uint32_t, int64_t, int64_t) -> int64_t { return 0; });
        QVERIFY(reg.IsRegistered());
        QCOMPARE(bool(WinMsg::FindWindow(looked)), found);
    }

    void directCallOnOwnThread() {
        QList<std::tuple<uint32_t, int64_t, int64_t>> seen;
        WinMsg::WindowRegistration reg("Kelvora", [&](uint32_t m, int64_t w, int64_t l) -> int64_t {
            seen.append({m, w, l});
            return 77;
        });
        const auto win = WinMsg::FindWindow("Kelvora");
        QVERIFY(win);
        int64_t r = 0;
        // No event loop is run here, so the handler must have been called by the time SendMessage
        // returns.
        QVERIFY(WinMsg::SendMessage(win, 0x466, 12345, 0, &r));
        QCOMPARE(r, int64_t(77));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(std::get<0>(seen[0]), uint32_t(0x466));
        QCOMPARE(std::get<1>(seen[0]), int64_t(12345));
    }

    // Through the socket: the window lives on another thread's event loop.
    void answerArrivesFromOtherThread_data() {
        QTest::addColumn<uint>("msg");
        QTest::addColumn<qint64>("w");
        QTest::addColumn<qint64>("l");
        QTest::newRow("new study") << 0x466u << qint64(42) << qint64(0);
        // Too large for a signed 32-bit integer, so a narrowed w would miss the expected 1126 *
        // 1000 + 3000000000 = 3001126000.
        QTest::newRow("large id") << 0x466u << qint64(3000000000LL) << qint64(0);
        // Checks that signs survive the trip: 1000 - 5 - 7 = 988.
        QTest::newRow("negative") << 1u << qint64(-5) << qint64(-7);
    }
    void answerArrivesFromOtherThread() {
        QFETCH(uint, msg);
        QFETCH(qint64, w);
        QFETCH(qint64, l);
        WindowThread t("Kelvora", false);
        t.start();
        t.ready.acquire();
        QVERIFY(t.registered);
        const auto win = WinMsg::FindWindow("Kelvora");
        QVERIFY(win);
        int64_t r = 0;
        QVERIFY(WinMsg::SendMessage(win, msg, w, l, &r));
        QCOMPARE(r, int64_t(msg) * 1000 + w + l);
        // A second send to the same handle shows that one lookup serves several messages.
        QVERIFY(WinMsg::SendMessage(win, msg, w, l, &r));
        QCOMPARE(t.calls.load(), 2);
        t.quit();
        t.wait();
    }

    void hungWindowTimesOut() {
        WindowThread t("Kelvora", true);
        t.start();
        t.ready.acquire();
        QVERIFY(t.registered);
        const auto win = WinMsg::FindWindow("Kelvora");
        QVERIFY2(win, "a hung window is still found by its caption");
        QElapsedTimer clock;
        clock.start();
        // Starts non-zero so that the later check proves a failed send sets the result to 0.
        int64_t r = 99;
        QVERIFY(!WinMsg::SendMessage(win, 0x466, 1, 0, &r, 400));
        QCOMPARE(r, int64_t(0));
        // The lower bound sits a little under the 400 ms time-out to allow for timer slack; the
        // upper one is wide, for slow machines.
        QVERIFY(clock.elapsed() >= 350);
        QVERIFY(clock.elapsed() < 15000);
        // Read while the thread is still blocked, before release lets run() return.
        QCOMPARE(t.calls.load(), 0);
        t.release.release();
        t.wait();
    }

    void defaultTimeoutIsAFewSeconds() {
        QVERIFY(WinMsg::DefaultTimeoutMs >= 2000 && WinMsg::DefaultTimeoutMs <= 10000);
    }

    void nothingSentWithoutWindow() {
        // Declared outside the block because the handler holds a reference to it and the count is
        // checked after the window is gone.
        int calls = 0;
        {
            WinMsg::WindowRegistration reg("Other", [&](uint32_t, int64_t, int64_t) -> int64_t { return ++calls; });
            const auto none = WinMsg::FindWindow("Kelvora");
            QVERIFY(!none);
            int64_t r = 5;
            QVERIFY(!WinMsg::SendMessage(none, 0x466, 1, 0, &r));
            QCOMPARE(r, int64_t(0));
        }
        QCOMPARE(calls, 0);
        // Once unregistered, the caption is gone and may be taken again.
        QVERIFY(!WinMsg::FindWindow("Other"));
        WinMsg::WindowRegistration again("Other", [](uint32_t, int64_t, int64_t) -> int64_t { return 1; });
        QVERIFY(again.IsRegistered());
    }

    void windowGoneAfterLookup() {
        // Outlives the thread, so the send below uses a handle that was valid when looked up.
        WinMsg::Window win;
        {
            WindowThread t("Kelvora", false);
            t.start();
            t.ready.acquire();
            win = WinMsg::FindWindow("Kelvora");
            QVERIFY(win);
            t.quit();
            t.wait();
        }
        QElapsedTimer clock;
        clock.start();
        // Given a long time-out, a window that is gone still fails at once.
        QVERIFY(!WinMsg::SendMessage(win, 0x466, 1, 0, nullptr, 60000));
        // Far below the 60000 ms allowed, so passing means the send did not wait out its time-out.
        QVERIFY(clock.elapsed() < 20000);
    }

    void secondRegistrationOfLiveCaptionFails() {
        WindowThread t("Kelvora", false);
        t.start();
        t.ready.acquire();
        WinMsg::WindowRegistration second("Kelvora", [](uint32_t, int64_t, int64_t) -> int64_t { return 0; });
        QVERIFY(!second.IsRegistered());
        int64_t r = 0;
        // 2 * 1000 + 3 + 4 = 2007 can only come from the first window's handler; the rejected one
        // would answer 0.
        QVERIFY(WinMsg::SendMessage(WinMsg::FindWindow("Kelvora"), 2, 3, 4, &r));
        QCOMPARE(r, int64_t(2007));
        t.quit();
        t.wait();
    }

    void scopesKeepWindowsApart() {
        const QString a = WinMsg::ServerName("Kelvora");
        const QByteArray old = qgetenv("KELVORA_WINMSG_SCOPE");
        qputenv("KELVORA_WINMSG_SCOPE", old + "-other");
        const QString b = WinMsg::ServerName("Kelvora");
        qputenv("KELVORA_WINMSG_SCOPE", old);
        QVERIFY(a != b);
        // With the old scope restored the name matches again, so ServerName follows the variable's
        // current value rather than a cached one.
        QCOMPARE(WinMsg::ServerName("Kelvora"), a);
    }
};

QTEST_GUILESS_MAIN(TestWinMsg)
#include "tst_winmsg.moc"
