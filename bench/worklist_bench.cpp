// Worklist benchmark: how long the real main window takes to open one day's
// report list and the study list on a large database, against fetching the
// same rows with a bare sqlite3 query.
//
// It fills a copy of the delivered data.mdb with 1,000,000 reports over ten
// years as the query benchmarks do and 100,000 received studies (1 % of them
// not yet reported), kept under the build folder for later runs, shows
// the main window (offscreen unless a display is given) and times, for one
// day in the middle of the period:
//   - the report list: the date change's fill of the grid, painted;
//   - the study list: the same for the received studies;
//   - each list's SELECT stepped through with the sqlite3 library directly,
//     every column of every row read as text, on one connection kept for
//     the run;
// the program's and the bare runs taken in turn, round after round. It
// prints the medians and the ratios.
//
//   worklist_bench [--reports N] [--studies N] [--runs N] [--keep DIR]
#include "bench/report_fill.h"
#include "bench/support.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/msgbox.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// A patient's name of the received studies: a surname and one or two given
// characters, drawn as the report fill draws them.
QString name(QRandomGenerator& r) {
    static const std::vector<std::string> given = ReportFill::characters(ReportFill::GivenChars);
    QString n = QString::fromUtf8(ReportFill::Surnames[r.bounded(30)]);
    n += QString::fromStdString(given[size_t(r.bounded(int(given.size())))]);
    if (r.bounded(2)) n += QString::fromStdString(given[size_t(r.bounded(int(given.size())))]);
    return n;
}

// The received studies of the catalogue, in a database whose reports are in.
bool fillStudies(const QString& path, int studies, const QDate& first, int days) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-fill");
    db.setDatabaseName(path);
    if (!db.open()) return false;
    QSqlQuery q(db);
    q.exec("PRAGMA journal_mode=WAL");
    q.exec("PRAGMA synchronous=OFF");
    QRandomGenerator r(20261212);
    db.transaction();
    QSqlQuery pat(db), study(db);
    pat.prepare("insert into Patient (PatientUID, PatientID, PatientsSex, PatientsName) values (?,?,?,?)");
    study.prepare("insert into Study (PatientID, StudyInstanceUID, PatientsAge, Modality, AccessDate, AccessTime, "
                  "Status, PatientUID) values (?,?,?,?,?,?,?,?)");
    for (int i = 1; i <= studies; ++i) {
        const QString day = first.addDays(qint64(i - 1) * days / studies).toString(Qt::ISODate);
        const QString pid = QStringLiteral("P%1").arg(i, 7, 10, QLatin1Char('0'));
        pat.addBindValue(i);
        pat.addBindValue(pid);
        pat.addBindValue(r.bounded(2) ? "M" : "F");
        pat.addBindValue(name(r));
        study.addBindValue(pid);
        study.addBindValue(QStringLiteral("1.2.826.0.1.%1").arg(i));
        study.addBindValue(QStringLiteral("%1Y").arg(1 + r.bounded(90), 3, 10, QLatin1Char('0')));
        study.addBindValue(r.bounded(3) ? "DX" : "CR");
        study.addBindValue(day);
        study.addBindValue(QStringLiteral("%1:%2:00").arg(8 + r.bounded(10), 2, 10, QLatin1Char('0')).arg(r.bounded(60), 2, 10, QLatin1Char('0')));
        // One study in a hundred is still waiting for its report.
        study.addBindValue(i % 100 == 0 ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QString::number(i * 10)));
        study.addBindValue(i);
        if (!pat.exec() || !study.exec()) {
            std::fprintf(stderr, "study insert: %s %s\n", qPrintable(pat.lastError().text()),
                         qPrintable(study.lastError().text()));
            return false;
        }
    }
    db.commit();
    q.exec("ANALYZE");
    q.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    q.finish();
    pat.finish();
    study.finish();
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("bench-fill");
    return true;
}

}

int main(int argc, char** argv) {
    Bench::OffscreenUnlessDisplay();
    QApplication app(argc, argv);
    QCommandLineParser p;
    p.addHelpOption();
    p.addOptions({{"reports", "Reports to make.", "n", "1000000"},
                  {"studies", "Studies to make.", "n", "100000"},
                  {"runs", "Timed runs of each measurement.", "n", "15"},
                  {"keep", "Keep the filled database in this folder (reused when present).", "dir"}});
    p.process(app);
    const int reports = p.value("reports").toInt(), studies = p.value("studies").toInt();
    const int runs = std::max(3, p.value("runs").toInt());

    const QString folder = p.isSet("keep") ? p.value("keep")
                                           : QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                             QStringLiteral("/../bench-data/worklist-%1-%2-v%3")
                                                                 .arg(reports)
                                                                 .arg(studies)
                                                                 .arg(ReportFill::FillVersion));
    QDir().mkpath(folder + "/img");
    const QString dbPath = folder + "/data.mdb";
    const QDate first(2016, 1, 1);
    const int days = int(first.daysTo(QDate(2025, 12, 31))) + 1;
    if (!QFile::exists(dbPath)) {
        if (!Bench::CopyDelivered("data.mdb", folder)) {
            std::fprintf(stderr, "no delivered data.mdb beside the program\n");
            return 1;
        }
        QElapsedTimer t;
        t.start();
        std::printf("filling %d reports and %d studies over %d days ...\n", reports, studies, days);
        std::fflush(stdout);
        // The reports as the query benchmarks have them, then the studies.
        if (!ReportFill::Make(QCoreApplication::applicationDirPath() + "/data.mdb", dbPath, reports) ||
            !fillStudies(dbPath, studies, first, days))
            return 1;
        std::printf("filled in %.1f s\n", t.elapsed() / 1000.0);
    }
    Bench::CopyDelivered("options.ini", folder);
    Bench::OpenProgramFolder(folder);
    Startup::AddMissingIndexes();
    MsgBoxTest::Install();
    Mmain::LoadTheme();
    Mmain::CurrentUserName = QStringLiteral("王医生");
    for (auto& r : Mmain::UserRights) r = true;
    Mmain::MainListMode = 1;
    qputenv("KELVORA_WINMSG_SCOPE", "worklist-bench");

    const QDate day = first.addDays(days / 2);
    // Half of the day's reports carry their four images, as reports made
    // with the viewer do.
    int imaged = 0;
    {
        const QString d = ModADOconnect::SqlQuote(day.toString(Qt::ISODate));
        QueryResult c = ModADOconnect::OpenQuery("select count(*) from reports where picjpg1 is not null and rpdate=" + d);
        if (c.ErrorNumber() == 0 && c.Data()->Text(0).toInt() == 0)
            ModADOconnect::ExecuteSql("update reports set picjpg1=randomblob(40000), picjpg2=randomblob(40000), "
                                      "picjpg3=randomblob(40000), picjpg4=randomblob(40000) where ctid % 2 = 0 and rpdate=" + d);
        c = ModADOconnect::OpenQuery("select count(*) from reports where picjpg1 is not null and rpdate=" + d);
        if (c.ErrorNumber() == 0) imaged = c.Data()->Text(0).toInt();
    }
    frmMain& m = frmMain::Get();
    m.Show();
    QCoreApplication::processEvents();
    m.DTPicker1()->SetValue(day);
    FlexGrid* g = m.MSHFlexGrid1();

    // The program's fill (without and with its repaint) and the bare query
    // taken in turn, round after round, so that both meet the same state of
    // the machine; the first round warms the caches and is not counted. The
    // bare side keeps one connection for the run, as the program does.
    const Bench::BareDb bare(dbPath);
    struct Times {
        double fill, shown, bare;
    };
    auto timeRounds = [&](int mode, const QString& bareSql, int* bareRows) {
        std::vector<double> fill, shown, bareMs;
        for (int i = 0; i < runs + 1; ++i) {
            for (bool paint : {false, true}) {
                QElapsedTimer t;
                t.start();
                if (mode == 1)
                    m.FillReportList(m.ReportSelect());
                else
                    m.FillStudyList(m.StudySelect());
                if (paint) g->repaint();
                if (i > 0) (paint ? shown : fill).push_back(t.nsecsElapsed() / 1e6);
            }
            const double b = bare.Query(bareSql, {}, bareRows);
            if (i > 0) bareMs.push_back(b);
        }
        return Times{Bench::Median(fill), Bench::Median(shown), Bench::Median(bareMs)};
    };
    auto timeBare = [&](const QString& sql, int* rows) {
        std::vector<double> v;
        for (int i = 0; i < runs + 1; ++i) {
            const double ms = bare.Query(sql, {}, rows);
            if (i > 0) v.push_back(ms);
        }
        return Bench::Median(v);
    };

    std::printf("database: %d reports (%d of the day with four 40 KB images), %d studies; day %s\n", reports,
                imaged, studies, qPrintable(day.toString(Qt::ISODate)));
    std::printf("median of %d runs, warm cache\n\n", runs);

    Mmain::MainListMode = 1;
    int rowsList = 0, rowsWhole = 0;
    const Times report = timeRounds(1, m.ReportSelect(), &rowsList);
    const double reportFill = report.fill, reportShown = report.shown, bareList = report.bare;
    const int reportRows = g->HighLight() ? g->Rows() - 1 : 0;
    const QString whole = "select * from reports where rpdate='" + day.toString(Qt::ISODate) + "'";
    const double bareWhole = timeBare(whole, &rowsWhole);

    Mmain::MainListMode = 2;
    int rowsStudy = 0;
    const Times study = timeRounds(2, m.StudySelect(), &rowsStudy);
    const double studyFill = study.fill, studyShown = study.shown, bareStudy = study.bare;
    const int studyRows = g->HighLight() ? g->Rows() - 1 : 0;

    std::printf("report list (%d rows)\n", reportRows);
    std::printf("  main window: query + grid         %8.2f ms\n", reportFill);
    std::printf("  main window: query + grid + paint %8.2f ms\n", reportShown);
    std::printf("  bare sqlite3, the list's columns  %8.2f ms (%d rows)  ratio %.2f / %.2f\n", bareList, rowsList,
                reportFill / bareList, reportShown / bareList);
    std::printf("  bare sqlite3, whole rows (select *) %6.2f ms (%d rows)  ratio %.2f / %.2f\n", bareWhole,
                rowsWhole, reportFill / bareWhole, reportShown / bareWhole);
    std::printf("study list (%d rows)\n", studyRows);
    std::printf("  main window: query + grid         %8.2f ms\n", studyFill);
    std::printf("  main window: query + grid + paint %8.2f ms\n", studyShown);
    std::printf("  bare sqlite3                      %8.2f ms (%d rows)  ratio %.2f / %.2f\n", bareStudy, rowsStudy,
                studyFill / bareStudy, studyShown / bareStudy);
    m.Unload();
    return 0;
}
