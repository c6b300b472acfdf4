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
#include <QElapsedTimer>
#include <QFile>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {
double elapsedMs(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }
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
