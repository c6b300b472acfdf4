// The viewer control alone, as viewer_bench runs it (offscreen unless a
// display is given):
//
//   viewer_show FILE                 opens FILE, shows it once and exits
//   viewer_show --series LIST        LIST names one file per line: opens
//                                    them as a series and shows every frame
//                                    in turn; prints "loop_ms T"
//   viewer_show --window FILE N      shows FILE, then N steps of its window;
//                                    prints "first_ms T" and "step_ms T" (median)
//   viewer_show --tiles LIST R C     opens the files of LIST as a series in
//                                    R x C tiles; prints "first_ms T" (the
//                                    first page painted whole, its tiles
//                                    drawn as they come) and "page_ms T"
//                                    (the next page)
//   viewer_show --close LIST R C     the same, then closes the viewer as soon
//                                    as its first page is asked for; prints
//                                    "close_ms T" (what the closing takes)
//   viewer_show --last-page LIST R C the same, then moves at once to the last
//                                    page; prints "switch_ms T" (the paint
//                                    of the new page) and "drawn_ms T" (until
//                                    it is drawn whole)
//
//   viewer_show --paging LIST R C N MS
//                                    shows the files of LIST as a series in
//                                    R x C tiles in a viewer of 600 x 600,
//                                    waits for the first page to be drawn
//                                    and its decodes to end, then turns N
//                                    pages, one every MS ms, round the
//                                    series, then rests 4 s; prints
//                                    "page_mb" (the process's memory with
//                                    one page shown), "peak_mb", "rest_mb"
//                                    and "rest_threads" (4 s after the last
//                                    turn), "most_threads" (at a turn) and
//                                    "longest_turn_ms" (the window thread's
//                                    longest page turn: the new page asked
//                                    for and painted)
//   viewer_show --keys LIST N MS     shows the files of LIST as a series in
//                                    one tile of a viewer of 600 x 600,
//                                    waits for the first frame to be drawn
//                                    and the decode ahead to end, then
//                                    holds PageDown: N key presses, one
//                                    every MS ms, posted from a thread of
//                                    their own as the window system repeats
//                                    a key held down, whatever the window
//                                    thread is doing; each shows the next
//                                    frame (after the last the first), as
//                                    the image browser's next button does.
//                                    Then rests 4 s. Prints "frame_mb",
//                                    "peak_mb", "rest_mb", "rest_threads",
//                                    "most_threads" (sampled at each key),
//                                    "longest_turn_ms" (the longest the
//                                    window thread spent on one event while
//                                    paging: a key's page turn or a paint),
//                                    "longest_key_wait_ms" (a key posted to
//                                    it handled), "backlog_keys" (keys not
//                                    yet handled when the last was posted:
//                                    the key released), "settle_ms" (from
//                                    the release until the page of the last
//                                    key is drawn), "pages_after_release"
//                                    (pages drawn after the release, that
//                                    one included) and "pages_while_held"
//   viewer_show --viewers LIST R C N opens N viewers of 600 x 600 one after
//                                    the other on the first page of LIST in
//                                    R x C tiles, each closed as soon as it
//                                    has painted it, then rests 4 s; prints
//                                    "rest_mb" and "rest_threads"
//
// With --grab OUT before the other arguments it writes the last picture
// shown to OUT (to look at it).
//
// Once the picture is shown the program ends at once (_exit): Qt's own
// teardown would read the whole fontconfig configuration only to destroy it
// (Qt 6.4's font database does so when no text was drawn), which belongs to
// no part of showing an image.
#include "platform/dicomframes.h"
#include "platform/dicomviewer.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
double elapsedMs(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// A figure of /proc/self/status in MB ("VmRSS", "VmHWM").
double statusMb(const char* key) {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(QByteArray(key) + ':')) return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ')[0].toDouble() / 1024;
    return -1;
}

int threadCount() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

// Lets the event loop run for ms.
void rest(QApplication& app, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) app.processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// The application, which times each event that the window thread handles
// (those it handles within one counted in it), and says when one was
// handled.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool timing = false;
    double longestMs = 0;
    // Called after each event the window thread handled, with its type and
    // receiver.
    std::function<void(QObject*, QEvent::Type)> handled;

    bool notify(QObject* receiver, QEvent* e) override {
        if (QThread::currentThread() != thread()) return QApplication::notify(receiver, e);
        const QEvent::Type type = e->type();
        QElapsedTimer t;
        t.start();
        ++m_depth;
        const bool result = QApplication::notify(receiver, e);
        --m_depth;
        if (timing && m_depth == 0) longestMs = std::max(longestMs, elapsedMs(t));
        if (handled) handled(receiver, type);
        return result;
    }

private:
    int m_depth = 0;
};

// The time now on a clock shared by every thread, in ms.
double nowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 1e6;
}
}

int main(int argc, char** argv) {
    DicomFrameStack::RegisterDecoders();  // first, as the workstation does
    nowMs();
    TimedApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString grab;
    if (args.value(0) == "--grab") {
        grab = args.value(1);
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: viewer_show [--grab OUT] FILE | --series LIST | --window FILE N\n");
        return 2;
    }

    DicomViewer viewer;
    viewer.resize(545, 545);  // the viewer of the image browser
    auto showWindow = [&] {
        viewer.show();
        // Painting starts once the window is exposed.
        while (!viewer.windowHandle() || !viewer.windowHandle()->isExposed())
            app.processEvents(QEventLoop::WaitForMoreEvents);
    };
    int status = 0;

    auto readList = [](const QString& name) {
        QFile list(name);
        QStringList files;
        if (list.open(QIODevice::ReadOnly))
            for (const QByteArray& line : list.readAll().split('\n'))
                if (!line.trimmed().isEmpty()) files << QString::fromUtf8(line.trimmed());
        return files;
    };
    if (args[0] == "--close" || args[0] == "--last-page") {
        const QStringList files = readList(args.value(1));
        const int rows = args.value(2).toInt(), columns = args.value(3).toInt();
        if (files.isEmpty() || rows < 1 || columns < 1) return 2;
        auto* shown = new DicomViewer;
        shown->resize(545, 545);
        shown->show();
        while (!shown->windowHandle() || !shown->windowHandle()->isExposed())
            app.processEvents(QEventLoop::WaitForMoreEvents);
        shown->setTileLayout(rows, columns);
        shown->setFile(files.value(0), files);
        shown->repaint();  // the first page asked for
        QElapsedTimer t;
        t.start();
        if (args[0] == "--close") {
            delete shown;
            std::printf("close_ms %.1f\n", elapsedMs(t));
        } else {
            const int tiles = rows * columns;
            shown->setFrameIndex((int(files.size()) - 1) / tiles * tiles + 1);
            shown->repaint();
            std::printf("switch_ms %.1f\n", elapsedMs(t));
            while (shown->tilesWaiting() > 0) app.processEvents(QEventLoop::WaitForMoreEvents);
            std::printf("drawn_ms %.1f\n", elapsedMs(t));
        }
        std::fflush(stdout);
        _exit(0);
    }
    if (args[0] == "--paging" || args[0] == "--viewers") {
        const QStringList files = readList(args.value(1));
        const int rows = args.value(2).toInt(), columns = args.value(3).toInt(), count = args.value(4).toInt();
        const int tiles = rows * columns;
        if (files.size() < tiles || rows < 1 || columns < 1 || count < 1) return 2;
        if (args[0] == "--viewers") {
            for (int i = 0; i < count; ++i) {
                auto* shown = new DicomViewer;
                shown->resize(600, 600);
                shown->setTileLayout(rows, columns);
                shown->setFile(files.value(0), files);
                shown->show();
                while (!shown->windowHandle() || !shown->windowHandle()->isExposed())
                    app.processEvents(QEventLoop::WaitForMoreEvents);
                shown->repaint();  // the page asked for
                delete shown;
                app.processEvents();
            }
            rest(app, 4000);
            std::printf("rest_mb %.1f\nrest_threads %d\n", statusMb("VmRSS"), threadCount());
            std::fflush(stdout);
            _exit(0);
        }
        viewer.resize(600, 600);
        viewer.setTileLayout(rows, columns);
        viewer.show();
        while (!viewer.windowHandle() || !viewer.windowHandle()->isExposed())
            app.processEvents(QEventLoop::WaitForMoreEvents);
        viewer.setFile(files.value(0), files);
        viewer.repaint();
        while (viewer.tilesWaiting() > 0) app.processEvents(QEventLoop::WaitForMoreEvents);
        // The decodes ahead of the next page end too.
        rest(app, 2000);
        const double page = statusMb("VmRSS");
        const int pages = int(files.size()) / tiles;
        int turned = 0, mostThreads = 0;
        double longest = 0;
        QTimer timer;
        timer.setInterval(args.value(5).toInt());
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QElapsedTimer t;
            t.start();
            ++turned;
            viewer.setFrameIndex((turned % pages) * tiles + 1);
            viewer.repaint();
            longest = std::max(longest, elapsedMs(t));
            mostThreads = std::max(mostThreads, threadCount());
            if (turned == count) timer.stop();
        });
        timer.start();
        while (turned < count) app.processEvents(QEventLoop::WaitForMoreEvents);
        rest(app, 4000);
        std::printf("page_mb %.1f\npeak_mb %.1f\nrest_mb %.1f\nrest_threads %d\nmost_threads %d\nlongest_turn_ms %.1f\n",
                    page, statusMb("VmHWM"), statusMb("VmRSS"), threadCount(), mostThreads, longest);
        std::fflush(stdout);
        _exit(0);
    }
    if (args[0] == "--keys") {
        const QStringList files = readList(args.value(1));
        const int count = args.value(2).toInt(), interval = args.value(3).toInt();
        if (files.size() < 2 || count < 1 || interval < 1) return 2;
        viewer.resize(600, 600);
        showWindow();
        viewer.setFile(files.value(0), files);
        viewer.repaint();
        while (viewer.tilesWaiting() > 0) app.processEvents(QEventLoop::WaitForMoreEvents);
        // The decode ahead of the next frame ends too.
        rest(app, 2000);
        const double frame = statusMb("VmRSS");

        std::vector<std::atomic<double>> posted(static_cast<size_t>(count));
        std::atomic<int> handledKeys{0}, mostThreads{threadCount()}, backlog{-1};
        std::atomic<double> released{0};
        double longestWait = 0, settled = -1;
        int pagesHeld = 0, pagesAfter = 0, lastPageDrawn = viewer.frameIndex();
        // The host: PageDown shows the next frame.
        struct Host : QObject {
            std::function<void()> pageDown;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_PageDown) return false;
                pageDown();
                return true;
            }
        } host;
        host.pageDown = [&] {
            const int k = handledKeys;
            longestWait = std::max(longestWait, nowMs() - posted[size_t(k)]);
            const int n = viewer.frameCount(), at = viewer.frameIndex();
            viewer.setFrameIndex(at < n ? at + 1 : 1);
            ++handledKeys;
        };
        viewer.installEventFilter(&host);
        // Each paint that drew the whole frame of its page: a page shown.
        app.handled = [&](QObject* receiver, QEvent::Type type) {
            if (receiver != &viewer || type != QEvent::Paint || viewer.tilesWaiting() > 0) return;
            if (viewer.frameIndex() != lastPageDrawn) {
                lastPageDrawn = viewer.frameIndex();
                if (released > 0)
                    ++pagesAfter;
                else
                    ++pagesHeld;
            }
            if (settled < 0 && released > 0 && handledKeys == count) settled = nowMs() - released;
        };
        // The first key event made makes the keyboard device, a child of the
        // application: made here, on its thread.
        QKeyEvent(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        app.timing = true;
        std::thread keyboard([&] {
            const double start = nowMs();
            for (int i = 0; i < count; ++i) {
                const double at = start + double(i) * interval;
                while (nowMs() < at) ::usleep(200);
                posted[size_t(i)] = nowMs();
                QCoreApplication::postEvent(&viewer, new QKeyEvent(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier));
                mostThreads = std::max(mostThreads.load(), threadCount());
            }
            backlog = count - handledKeys;
            released = nowMs();
        });
        QElapsedTimer bound;
        bound.start();
        while ((released == 0 || settled < 0) && bound.elapsed() < 120000)
            app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        keyboard.join();
        app.timing = false;
        const double longest = app.longestMs;
        rest(app, 4000);
        std::printf("frame_mb %.1f\npeak_mb %.1f\nrest_mb %.1f\nrest_threads %d\nmost_threads %d\nlongest_turn_ms %.1f\n"
                    "longest_key_wait_ms %.1f\nbacklog_keys %d\nsettle_ms %.1f\npages_after_release %d\n"
                    "pages_while_held %d\n",
                    frame, statusMb("VmHWM"), statusMb("VmRSS"), threadCount(), mostThreads.load(), longest, longestWait,
                    backlog.load(), settled, pagesAfter, pagesHeld);
        std::fflush(stdout);
        _exit(settled >= 0 ? 0 : 1);
    }
    if (args[0] == "--tiles") {
        const QStringList files = readList(args.value(1));
        const int rows = args.value(2).toInt(), columns = args.value(3).toInt();
        if (files.isEmpty() || rows < 1 || columns < 1) return 2;
        showWindow();
        viewer.setTileLayout(rows, columns);
        // The tiles are drawn as their frames come: a page is shown once
        // a paint has drawn all of them.
        auto paintPage = [&] {
            viewer.repaint();
            while (viewer.tilesWaiting() > 0) app.processEvents(QEventLoop::WaitForMoreEvents);
        };
        QElapsedTimer t;
        t.start();
        viewer.setFile(files.value(0), files);
        paintPage();
        const double first = elapsedMs(t);
        t.restart();
        viewer.setFrameIndex(1 + rows * columns);
        paintPage();
        std::printf("first_ms %.1f\npage_ms %.1f\n", first, elapsedMs(t));
        status = viewer.frameCount() == files.size() ? 0 : 1;
    } else if (args[0] == "--series") {
        const QStringList files = readList(args.value(1));
        if (files.isEmpty()) return 2;
        showWindow();
        QElapsedTimer t;
        t.start();
        viewer.setFile(files.value(0), files);
        for (int k = 1; k <= viewer.frameCount(); ++k) {
            viewer.setFrameIndex(k);
            viewer.repaint();
        }
        std::printf("loop_ms %.1f\n", elapsedMs(t));
        status = viewer.frameCount() == files.size() ? 0 : 1;
    } else if (args[0] == "--window") {
        const int steps = std::max(1, args.value(2).toInt());
        showWindow();
        QElapsedTimer t;
        t.start();
        viewer.setFile(args.value(1));
        viewer.repaint();
        const double first = elapsedMs(t);
        const double center = viewer.windowCenter(), width = viewer.windowWidth();
        std::vector<double> times;
        for (int i = 1; i <= steps; ++i) {
            t.restart();
            // As a drag does: a little wider and a little higher each time.
            viewer.setWindow(center + i * 3, width + i * 5);
            viewer.repaint();
            times.push_back(elapsedMs(t));
        }
        std::sort(times.begin(), times.end());
        std::printf("first_ms %.2f\nstep_ms %.3f\n", first, times[times.size() / 2]);
        status = viewer.frameCount() == 1 ? 0 : 1;
    } else {
        showWindow();
        viewer.setFile(args[0]);
        viewer.repaint();
        status = viewer.frameCount() > 0 ? 0 : 1;
    }
    if (!grab.isEmpty()) viewer.grab().save(grab);
    std::fflush(stdout);
    _exit(status);
}
