// Worklist benchmark: how long the real main window takes to open one day's
// report list and the study list on a large database, against fetching the
// same rows with a bare sqlite3 query.
//
// It fills a copy of the delivered data.mdb with 1,000,000 reports over ten
// years and 100,000 received studies (1 % of them not yet reported), shows
// the main window (offscreen unless a display is given) and times, for one
// day in the middle of the period:
//   - the report list: the date change's fill of the grid, painted;
//   - the study list: the same for the received studies;
//   - each list's SELECT stepped through with the sqlite3 library directly,
//     every column of every row read as text.
// It prints the medians and the ratios.
//
//   worklist_bench [--reports N] [--studies N] [--runs N] [--keep DIR]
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
const char* Surnames[] = {"张", "王", "李", "赵", "刘", "陈", "杨", "黄", "周", "吴", "徐", "孙", "马", "朱", "胡"};
const char* Given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "涛", "明", "超"};
const char* Departments[] = {"内科", "外科", "骨科", "儿科", "急诊科", "呼吸科", "神经内科", "妇产科"};
const char* Doctors[] = {"王医生", "李医生", "赵医生", "刘医生", "陈医生", "杨医生"};
const char* Parts[] = {"胸部", "腰椎", "颈椎", "膝关节", "头颅", "腹部", "骨盆", "手腕"};
const char* Conclusions[] = {"两肺未见明显异常。", "右下肺炎症，建议治疗后复查。", "腰椎退行性变。",
                             "左膝关节骨质增生。", "心影增大，请结合临床。", "未见骨折征象。"};
const char* Findings =
    "胸廓对称，气管居中，两肺纹理清晰，未见明显实质性病变，两肺门不大，心影大小形态正常，"
    "两膈面光整，肋膈角锐利。所见骨质结构未见明显异常。";

QString name(QRandomGenerator& r) {
    return QString::fromUtf8(Surnames[r.bounded(15)]) + QString::fromUtf8(Given[r.bounded(16)]) +
           (r.bounded(2) ? QString::fromUtf8(Given[r.bounded(16)]) : QString());
}

bool fill(const QString& path, int reports, int studies, const QDate& first, int days) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-fill");
    db.setDatabaseName(path);
    if (!db.open()) return false;
    QSqlQuery q(db);
    q.exec("PRAGMA journal_mode=WAL");
    q.exec("PRAGMA synchronous=OFF");
    QRandomGenerator r(20261212);
    db.transaction();
    q.prepare("insert into reports (brname, sex, age, ageunit, bedid, sectionoffice, utpatientid, inpatientid, "
              "pgdate, rpdate, pgdr, rpdr, facility, times, part, checktechnique, checkname, checksymptom, "
              "checkconclusion, obligate1, obligate5, obligate6, obligate8) "
              "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < reports; ++i) {
        // Reports spread evenly over the days, in key order as written.
        const QString day = first.addDays(qint64(i) * days / reports).toString(Qt::ISODate);
        q.addBindValue(name(r));
        q.addBindValue(r.bounded(2) ? QStringLiteral("男") : QStringLiteral("女"));
        q.addBindValue(1 + r.bounded(90));
        q.addBindValue(QStringLiteral("岁"));
        q.addBindValue(QString::number(r.bounded(60)));
        q.addBindValue(QString::fromUtf8(Departments[r.bounded(8)]));
        q.addBindValue(QString::fromUtf8(Doctors[r.bounded(6)]));
        q.addBindValue(QStringLiteral("ZY%1").arg(100000 + i));
        q.addBindValue(day);
        q.addBindValue(day);
        q.addBindValue(QString::fromUtf8(Doctors[r.bounded(6)]));
        q.addBindValue(QString::fromUtf8(Doctors[r.bounded(6)]));
        q.addBindValue(QStringLiteral("DR"));
        q.addBindValue(1);
        q.addBindValue(QString::fromUtf8(Parts[r.bounded(8)]));
        q.addBindValue(QStringLiteral("DR"));
        q.addBindValue(QString::fromUtf8(Parts[r.bounded(8)]) + QStringLiteral("正位片"));
        q.addBindValue(QString::fromUtf8(Findings));
        q.addBindValue(QString::fromUtf8(Conclusions[r.bounded(6)]));
        q.addBindValue(50);
        q.addBindValue(QStringLiteral("X%1").arg(i + 1, 7, 10, QLatin1Char('0')));
        q.addBindValue(QVariant(QMetaType(QMetaType::Int)));
        q.addBindValue(r.bounded(10) ? QStringLiteral("Y") : QStringLiteral("N"));
        if (!q.exec()) {
            std::fprintf(stderr, "report insert: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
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

    QTemporaryDir tmp;
    const QString folder = p.isSet("keep") ? p.value("keep") : tmp.path();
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
        if (!fill(dbPath, reports, studies, first, days)) return 1;
        std::printf("filled in %.1f s\n", t.elapsed() / 1000.0);
    }
    Bench::CopyDelivered("options.ini", folder);
    Bench::OpenProgramFolder(folder);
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

    auto timeList = [&](int mode, bool paint) {
        std::vector<double> v;
        for (int i = 0; i < runs + 1; ++i) {
            QElapsedTimer t;
            t.start();
            if (mode == 1)
                m.FillReportList(m.ReportSelect());
            else
                m.FillStudyList(m.StudySelect());
            if (paint) g->repaint();
            if (i > 0) v.push_back(t.nsecsElapsed() / 1e6);  // the first run warms the caches
        }
        return Bench::Median(v);
    };
    auto timeBare = [&](const QString& sql, int* rows) {
        std::vector<double> v;
        for (int i = 0; i < runs + 1; ++i) {
            const double ms = Bench::BareQuery(dbPath, sql, {}, rows);
            if (i > 0) v.push_back(ms);
        }
        return Bench::Median(v);
    };

    std::printf("database: %d reports (%d of the day with four 40 KB images), %d studies; day %s\n", reports,
                imaged, studies, qPrintable(day.toString(Qt::ISODate)));
    std::printf("median of %d runs, warm cache\n\n", runs);

    Mmain::MainListMode = 1;
    const double reportFill = timeList(1, false), reportShown = timeList(1, true);
    const int reportRows = g->HighLight() ? g->Rows() - 1 : 0;
    int rowsList = 0, rowsWhole = 0;
    const double bareList = timeBare(m.ReportSelect(), &rowsList);
    const QString whole = "select * from reports where rpdate='" + day.toString(Qt::ISODate) + "'";
    const double bareWhole = timeBare(whole, &rowsWhole);

    Mmain::MainListMode = 2;
    const double studyFill = timeList(2, false), studyShown = timeList(2, true);
    const int studyRows = g->HighLight() ? g->Rows() - 1 : 0;
    int rowsStudy = 0;
    const double bareStudy = timeBare(m.StudySelect(), &rowsStudy);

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
