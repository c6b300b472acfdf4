// Report query benchmark: how long the real query form takes from its query
// button to the filled, painted grid on a database of a million reports over
// ten years, filled as a department fills it (see report_fill.h), against the
// bare SQLite query of the same rows (the user's conditions as the plain
// statement, every column of every row read as text through the sqlite3
// library on one connection kept for the run) in alternating rounds:
//   (a) three conditions (a period of about seven months, a department and the
//       sex) finding about 5,000 reports; target at most 2 times the bare
//       query;
//   (b) one year of reports, about 100,000; target at most 3 times;
//   (c) a name over all years; target at most 100 ms warm, 0.5 s cold;
//   (d) a conclusion word over all years; target at most 2 times what the
//       form takes to show as many reports found by a period;
// each warm (median of the runs) and cold (the database file evicted from
// the system's cache and the connections opened afresh, one run). It also
// prints the longest time the window did not handle its events during a
// query, the process's memory with the rows of (b) and of 166,000 reports
// shown (target at most 250 MB), and how the window answers once the rows
// are shown: a repaint, a scroll to the middle, a column shown by its
// chooser box, a key press.
//
//   query_bench [--reports N] [--runs N] [--keep DIR]
#include "bench/report_fill.h"
#include "core/Mmain.h"
#include "query/Frmfind.h"
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {
struct Case {
    const char* title;
    QDate from, to;
    QString department, sex, name, conclusion;
};

// A line of /proc/self/status in megabytes (VmRSS, VmHWM, RssAnon).
double statusMb(const char* key) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// The database file (and its log) dropped from the system's cache.
bool evict(const QString& path) {
    bool ok = true;
    for (const QString& p : {path, path + "-wal"}) {
        const int fd = ::open(p.toUtf8().constData(), O_RDONLY);
        if (fd < 0) continue;
        ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 && ok;
        ::close(fd);
    }
    return ok;
}
}

int main(int argc, char** argv) {
    Bench::OffscreenUnlessDisplay();
    QApplication app(argc, argv);
    const ReportFill::Run run(app);
    if (!run.ok) return 1;
    const int reports = run.reports, runs = run.runs;
    const QString dbPath = run.dbPath;
    const double startMb = statusMb("VmRSS:");

    Frmfind& f = Frmfind::Get();
    f.Show();
    QCoreApplication::processEvents();
    // The grid of the form as loaded now (the cold runs load it again).
    auto grid = [&f] { return f.MGrid(); };

    auto setInputs = [&f](const Case& c) {
        f.DT1()->SetValue(c.from);
        f.DT2()->SetValue(c.to);
        f.Text3()->setEditText(c.department);
        f.Text11()->setEditText(c.sex);
        f.Text6()->SetText(c.name);
        f.Text5()->SetText(c.conclusion);
    };
    // The longest time the window's thread did not handle its events during
    // the step, from a timer that ticks every 5 ms.
    auto longestFreeze = [](const std::function<void()>& step) {
        QElapsedTimer since;
        double longest = 0;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, since.nsecsElapsed() / 1e6);
            since.restart();
        });
        since.start();
        tick.start();
        step();
        longest = std::max(longest, since.nsecsElapsed() / 1e6);
        return longest;
    };
    auto query = [&] {
        f.buttonYes()->click();
        grid()->viewport()->repaint();
    };
    Bench::BareDb bare(dbPath);

    const Case cases[] = {
        {"(a) period, department and sex", QDate(2020, 3, 1), QDate(2020, 3, 1).addDays(218), "内科", "男", "", ""},
        {"(b) one year", QDate(2021, 1, 1), QDate(2021, 12, 31), "", "", "", ""},
        {"(c) name over all years", ReportFill::First, ReportFill::Last, "", "", "张伟", ""},
        {"(d) conclusion word over all years", ReportFill::First, ReportFill::Last, "", "", "", "肋骨骨折"},
    };
    std::printf("database: %d reports, %s to %s, %.2f GB; median of %d runs, program and bare in turn\n", reports,
                qPrintable(ReportFill::First.toString(Qt::ISODate)), qPrintable(ReportFill::Last.toString(Qt::ISODate)),
                QFileInfo(dbPath).size() / 1e9, runs);
    std::printf("memory before the first query: %.0f MB\n\n", startMb);
    // The memory of a long list, the run's first: about 166,000 reports of
    // a period.
    {
        const int days = int(166000LL * ReportFill::Days() / reports);
        setInputs({"", QDate(2019, 1, 1), QDate(2019, 1, 1).addDays(days - 1), "", "", "", ""});
        query();
        std::printf("%d rows x %d columns shown: memory %.0f MB (target <= 250 MB), peak %.0f MB, private %.0f MB\n\n",
                    grid()->Rows() - 1, grid()->Cols(), statusMb("VmRSS:"), statusMb("VmHWM:"), statusMb("RssAnon:"));
    }

    for (const Case& c : cases) {
        setInputs(c);
        int bareRows = 0;
        const Frmfind::Condition cond = f.BuildCondition();
        const QString sql = Frmfind::ResultSelect() + cond.Where;
        const QStringList params = ReportFill::TextParams(cond.Params);
        const ReportFill::Timing t =
            ReportFill::FormAgainstBare(runs, query, [&] { return bare.Query(sql, params, &bareRows); });
        const int shown = grid()->Rows() - 1;
        const double freeze = longestFreeze(query);
        std::printf("%s: %d rows in the grid, %d rows bare\n", c.title, shown, bareRows);
        std::printf("  query form, button to painted grid %9.1f ms\n", t.form);
        std::printf("  bare sqlite3, same conditions      %9.1f ms\n", t.bare);
        std::printf("  ratio %.2f", t.form / t.bare);
        if (&c == &cases[0]) std::printf(" (target <= 2)");
        if (&c == &cases[1]) std::printf(" (target <= 3)");
        std::printf("\n");
        if (&c == &cases[2]) std::printf("  warm %.1f ms (target <= 100 ms)\n", t.form);
        if (&c == &cases[3]) {
            // As many reports found by a period from the first day on.
            const int days = int(qint64(shown) * ReportFill::Days() / reports) + 1;
            setInputs({"", ReportFill::First, ReportFill::First.addDays(days - 1), "", "", "", ""});
            std::vector<double> v;
            for (int i = 0; i < runs + 1; ++i) {
                const double ms = Bench::TimeMs(query);
                if (i > 0) v.push_back(ms);
            }
            const double byPeriod = ReportFill::Median(v);
            std::printf("  the form showing %d reports of a period %9.1f ms\n", grid()->Rows() - 1, byPeriod);
            std::printf("  against the period %.2f (target <= 2)\n", t.form / byPeriod);
            setInputs(c);
        }
        std::printf("  longest the window did not answer  %9.1f ms\n", freeze);
        std::printf("  condition:%s\n", qPrintable(f.Sql()));
        if (&c == &cases[1])
            std::printf("  memory with the rows shown: %.0f MB (peak %.0f MB, private %.0f MB)\n", statusMb("VmRSS:"),
                        statusMb("VmHWM:"), statusMb("RssAnon:"));
        // Cold: the file out of the system's cache, every connection anew.
        f.Unload();
        const bool evicted = evict(dbPath);
        bare.Reopen();
        f.Show();
        QCoreApplication::processEvents();
        setInputs(c);
        const double coldForm = Bench::TimeMs(query);
        evict(dbPath);
        bare.Reopen();
        const double coldBare = bare.Query(sql, params, &bareRows);
        std::printf("  cold%s: query form %.1f ms, bare %.1f ms, ratio %.2f%s\n\n", evicted ? "" : " (NOT evicted)",
                    coldForm, coldBare, coldForm / coldBare, &c == &cases[2] ? " (target <= 500 ms)" : "");
    }

    // How the window answers with the large result shown.
    setInputs({"", QDate(2019, 1, 1), QDate(2019, 1, 1).addDays(int(166000LL * ReportFill::Days() / reports) - 1),
               "", "", "", ""});
    query();
    auto timed = [&](const char* what, const std::function<void()>& step) {
        std::vector<double> v;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            step();
            grid()->viewport()->repaint();
            v.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("  %-40s %7.2f ms\n", what, ReportFill::Median(v));
    };
    std::printf("with %d rows shown:\n", grid()->Rows() - 1);
    timed("repaint", [] {});
    int top = 1;
    timed("scroll a page further down the middle", [&] { grid()->SetTopRow(top = (top + 50007) % (grid()->Rows() - 1)); });
    timed("show or hide a column (its chooser box)", [&] { f.xm(19)->click(); });
    timed("a key press to the next row", [&] {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(grid(), &e);
    });
    std::printf("\nmachine load at the end: ");
    std::fflush(stdout);
    std::system("uptime");
    f.Unload();
    return 0;
}
