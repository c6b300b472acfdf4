// Workload statistics benchmark: how long the real statistics form takes
// from its statistics button to the filled, painted table for each of its six
// kinds over one year of a database of a million reports (about 100,000
// reports in the year), against the bare SQLite query of the same figures
// (the same statement and values, every field of every row read as text
// through the sqlite3 library on one connection kept for the run) in the same
// run. Target: at most 2 times.
//
//   stats_bench [--reports N] [--runs N] [--keep DIR]
#include "bench/report_fill.h"
#include "core/Mmain.h"
#include "query/FrmTJ.h"
#include <QApplication>
#include <cstdio>

int main(int argc, char** argv) {
    Bench::OffscreenUnlessDisplay();
    QApplication app(argc, argv);
    const ReportFill::Run run(app);
    if (!run.ok) return 1;
    const int reports = run.reports, runs = run.runs;
    const QString dbPath = run.dbPath;

    const Bench::BareDb bare(dbPath);
    FrmTJ& f = FrmTJ::Get();
    f.Show();
    QCoreApplication::processEvents();
    FlexGrid* g = f.MGrid();
    const QDate first(2021, 1, 1), last(2021, 12, 31);
    f.DTPicker1()->SetValue(first);
    f.DTPicker2()->SetValue(last);

    std::printf("database: %d reports, %s to %s; period %s to %s; median of %d runs, warm cache\n\n", reports,
                qPrintable(ReportFill::First.toString(Qt::ISODate)), qPrintable(ReportFill::Last.toString(Qt::ISODate)),
                qPrintable(first.toString(Qt::ISODate)), qPrintable(last.toString(Qt::ISODate)), runs);
    std::printf("%-20s %8s %12s %12s %7s\n", "kind", "rows", "form ms", "bare ms", "ratio");
    double worst = 0;
    for (int kind = 0; kind < FrmTJ::KindCount; ++kind) {
        f.BtnList(kind)->click();
        const FrmTJ::Statement st = FrmTJ::StatementFor(kind, first, last);
        const QStringList params = ReportFill::TextParams(st.Params);
        int bareRows = 0;
        const ReportFill::Timing t = ReportFill::FormAgainstBare(
            runs,
            [&] {
                f.CmdTJ()->click();
                g->viewport()->repaint();
            },
            [&] { return bare.Query(st.Sql, params, &bareRows); });
        const double fm = t.form, bm = t.bare;
        worst = std::max(worst, fm / bm);
        std::printf("%-20s %8d %12.1f %12.1f %7.2f\n", qPrintable(FrmTJ::Title(kind)), bareRows, fm, bm, fm / bm);
        std::printf("  %s\n", qPrintable(g->TextMatrix(g->Rows() - 1, 0)));
    }
    std::printf("\nworst ratio %.2f (target <= 2)\n", worst);
    f.Unload();
    return 0;
}
