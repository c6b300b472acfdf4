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
#include <QWindow>

#include <algorithm>
#include <cstdio>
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
}

int main(int argc, char** argv) {
    DicomFrameStack::RegisterDecoders();  // first, as the workstation does
    QApplication app(argc, argv);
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
