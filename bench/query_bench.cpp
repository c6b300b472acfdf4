// Report query benchmark: how long the real query form takes from its query
// button to the filled, painted grid on a database of a million reports over
// ten years, against the bare SQLite query of the same rows (the same
// statement and values, every column of every row read as text through the
// sqlite3 library) in the same run:
//   (a) three conditions (a period of about seven months, a department and the
//       sex) finding about 5,000 reports; target at most 2 times the bare
//       query;
//   (b) one year of reports, about 100,000; target at most 3 times;
// and, for (b), how long the window takes to answer once the rows are shown:
// a repaint, a scroll to the middle, a column shown by its chooser box.
//
//   query_bench [--reports N] [--runs N] [--keep DIR]
#include "bench/report_fill.h"
#include "core/Mmain.h"
#include "query/Frmfind.h"
#include <QApplication>
#include <cstdio>

namespace {
struct Case {
    const char* title;
    QDate from, to;
    QString department, sex;
    double target;
};
}

int main(int argc, char** argv) {
    Bench::OffscreenUnlessDisplay();
    QApplication app(argc, argv);
    const ReportFill::Run run(app);
    if (!run.ok) return 1;
    const int reports = run.reports, runs = run.runs;
    const QString dbPath = run.dbPath;

    Frmfind& f = Frmfind::Get();
    f.Show();
    QCoreApplication::processEvents();
    FlexGrid* g = f.MGrid();

    const Case cases[] = {
        {"(a) period, department and sex", QDate(2020, 3, 1), QDate(2020, 3, 1).addDays(218), "内科", "男", 2.0},
        {"(b) one year", QDate(2021, 1, 1), QDate(2021, 12, 31), "", "", 3.0},
    };
    std::printf("database: %d reports, %s to %s; median of %d runs, warm cache\n\n", reports,
                qPrintable(ReportFill::First.toString(Qt::ISODate)), qPrintable(ReportFill::Last.toString(Qt::ISODate)),
                runs);
    for (const Case& c : cases) {
        f.DT1()->SetValue(c.from);
        f.DT2()->SetValue(c.to);
        f.Text3()->setEditText(c.department);
        f.Text11()->setEditText(c.sex);
        int bareRows = 0;
        const Frmfind::Condition cond = f.BuildCondition();
        const QString sql = Frmfind::ResultSelect() + cond.Where;
        const ReportFill::Timing t = ReportFill::FormAgainstBare(
            runs,
            [&] {
                f.buttonYes()->click();
                g->viewport()->repaint();
            },
            [&] { return ReportFill::Bare(dbPath, sql, ReportFill::TextParams(cond.Params), &bareRows); });
        const double fm = t.form, bm = t.bare;
        std::printf("%s: %d rows in the grid, %d rows bare\n", c.title, g->Rows() - 1, bareRows);
        std::printf("  query form, button to painted grid %9.1f ms\n", fm);
        std::printf("  bare sqlite3, same statement       %9.1f ms\n", bm);
        std::printf("  ratio %.2f (target <= %.0f)\n", fm / bm, c.target);
        std::printf("  condition:%s\n\n", qPrintable(f.Sql()));
    }

    // How the window answers with the large result shown.
    auto timed = [&](const char* what, const std::function<void()>& step) {
        std::vector<double> v;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer t;
            t.start();
            step();
            g->viewport()->repaint();
            v.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("  %-40s %7.2f ms\n", what, ReportFill::Median(v));
    };
    std::printf("with %d rows shown:\n", g->Rows() - 1);
    timed("repaint", [] {});
    int top = 1;
    timed("scroll a page further down the middle", [&] { g->SetTopRow(top = (top + 50007) % (g->Rows() - 1)); });
    timed("show or hide a column (its chooser box)", [&] { f.xm(19)->click(); });
    timed("a key press to the next row", [&] {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(g, &e);
    });
    f.Unload();
    return 0;
}
