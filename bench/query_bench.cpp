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
#include "core/ModADOconnect.h"
#include "platform/app.h"
#include "platform/msgbox.h"
#include "query/Frmfind.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

namespace {
struct Case {
    const char* title;
    QDate from, to;
    QString department, sex;
    double target;
};

QStringList textParams(const QVariantList& params) {
    QStringList l;
    for (const QVariant& v : params) l << v.toString();
    return l;
}
}

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOptions({{"reports", "Reports to make.", "n", "1000000"},
                  {"runs", "Timed runs of each measurement.", "n", "9"},
                  {"keep", "Keep the filled database in this folder (reused when present).", "dir"}});
    p.process(app);
    const int reports = p.value("reports").toInt();
    const int runs = std::max(3, p.value("runs").toInt());

    QTemporaryDir tmp;
    const QString folder = p.isSet("keep") ? p.value("keep") : tmp.path();
    QDir().mkpath(folder + "/img");
    const QString delivered = QCoreApplication::applicationDirPath();
    const QString dbPath = folder + "/data.mdb";
    if (!QFile::exists(dbPath) && !ReportFill::Make(delivered + "/data.mdb", dbPath, reports)) return 1;
    QFile::remove(folder + "/options.ini");
    QFile::copy(delivered + "/options.ini", folder + "/options.ini");
    QFile::setPermissions(folder + "/options.ini", QFile::ReadOwner | QFile::WriteOwner);

    App::SetPath(folder);
    ModADOconnect::SetDatabasePath(dbPath);
    ModADOconnect::OpenConnection();
    MsgBoxTest::Install();
    Mmain::LoadTheme();
    for (auto& r : Mmain::UserRights) r = true;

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
        std::vector<double> form, bare;
        int bareRows = 0;
        const Frmfind::Condition cond = f.BuildCondition();
        const QString sql = Frmfind::ResultSelect() + cond.Where;
        for (int i = 0; i < runs + 1; ++i) {
            QElapsedTimer t;
            t.start();
            f.buttonYes()->click();
            g->viewport()->repaint();
            const double ms = t.nsecsElapsed() / 1e6;
            const double b = ReportFill::Bare(dbPath, sql, textParams(cond.Params), &bareRows);
            if (i > 0) form.push_back(ms), bare.push_back(b);  // the first run warms the caches
        }
        const double fm = ReportFill::Median(form), bm = ReportFill::Median(bare);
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
