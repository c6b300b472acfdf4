// Saving a report benchmark: a new report with four JPEG images of about
// 200 KB each, made from a received study and saved by the real editor while
// the main window shows its study list (the checks, the row with its four
// pictures, the study link, the study's row marked done), against the bare SQLite insert of the same row and
// the same four pictures through the sqlite3 library on the same database
// file, in one run. It then times opening that report in the editor for
// viewing, as the report list's view action does it (the editor's load
// included), and the loader alone on an editor already open.
//
//   report_save_bench [--runs N]
#include "bench/support.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "editor/DataRecord.h"
#include "editor/ReportImages.h"
#include "editor/ReportLoader.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/msgbox.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

using namespace Mmain;

namespace {
// A radiograph-like picture with grain, saved as a JPEG of about 200 KB.
QByteArray picture(int seed) {
    QImage img(800, 800, QImage::Format_RGB32);
    QRandomGenerator noise(quint32(seed + 1));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const int v = std::clamp((x * 200 / 799 + y * 40 / 799 + seed * 30) % 220 + int(noise.bounded(48)), 0, 255);
            img.setPixel(x, y, qRgb(v, v, v));
        }
    QPainter p(&img);
    p.setBrush(QColor(235, 235, 235));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(200 + seed * 80, 360), 110, 110);
    p.end();
    return Bench::JpegBytes(img, 85);
}

const char* Findings = "两肺纹理增多、增粗，以双下肺为著，右下肺野见斑片状模糊影，边缘不清。心影大小形态未见异常，"
                       "主动脉结不宽。双侧膈面光整，肋膈角锐利。";
const char* Conclusion = "右下肺炎症，建议抗炎治疗后复查。";

void fill(DataRecord& f) {
    f.SetEditFieldsEnabled(true);
    f.Text1()->SetText("X-88120");
    f.Text2()->SetText("陈明");
    f.Text3()->SetText("男");
    f.Text4()->SetText("58");
    f.ComboAge()->SetText("岁");
    f.Text6()->SetText("呼吸科");
    f.Text7()->SetText("李医生");
    f.Text8()->SetText("ZY-20931");
    f.Text9()->SetText(QDate::currentDate().toString(Qt::ISODate));
    f.Text10()->SetText("1");
    f.Text11()->SetText("赵主任");
    f.Text12()->SetText("王医生");
    f.Text13()->SetText("120");
    f.Combopart()->SetText("胸部");
    f.Text14()->SetText("胸部正侧位");
    f.Text15()->SetText(QString::fromUtf8(Findings));
    f.Text16()->SetText(QString::fromUtf8(Conclusion));
}

// The same row, bound value by value, and its four pictures in one insert.
bool bareInsert(sqlite3* db, const QList<QByteArray>& jpegs, double* ms) {
    static const char* sql =
        "insert into reports (brname,sex,age,ageunit,bedid,sectionoffice,utpatientid,inpatientid,pgdate,pgdr,rpdr,"
        "facility,times,part,checktechnique,checkname,checksymptom,checkconclusion,obligate1,obligate2,obligate3,"
        "obligate4,obligate5,picref1,picref2,picref3,picref4,picjpg1,picjpg2,picjpg3,picjpg4,rpdate,obligate6) "
        "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    const QByteArray today = QDate::currentDate().toString(Qt::ISODate).toUtf8();
    const QByteArray texts[] = {"陈明", "男", "", "岁", "", "呼吸科", "李医生", "ZY-20931", today, "赵主任", "王医生",
                                "一号机", "", "胸部", "", "胸部正侧位", Findings, Conclusion};
    QElapsedTimer clock;
    clock.start();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) return false;
    int i = 1;
    for (const QByteArray& t : texts) {
        if (i == 3) sqlite3_bind_int(st, i, 58);
        else if (i == 5 || i == 15) sqlite3_bind_null(st, i);
        else if (i == 13) sqlite3_bind_int(st, i, 120);
        else sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        ++i;
    }
    sqlite3_bind_int(st, 19, 1);
    for (int k = 20; k <= 22; ++k) sqlite3_bind_null(st, k);
    sqlite3_bind_text(st, 23, "X-88120", -1, SQLITE_TRANSIENT);
    for (int k = 0; k < 4; ++k) {
        sqlite3_bind_text(st, 24 + k, "DX/X-88120/1/1.2.3.dcm|1", -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, 28 + k, jpegs[k].constData(), int(jpegs[k].size()), SQLITE_TRANSIENT);
    }
    sqlite3_bind_text(st, 32, today.constData(), int(today.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 33, 0);
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_finalize(st);
    *ms = clock.nsecsElapsed() / 1e6;
    return ok;
}
}

int main(int argc, char** argv) {
    Bench::OffscreenUnlessDisplay();
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({"runs", "runs", "n", "15"});
    cli.process(app);
    const int runs = std::max(3, cli.value("runs").toInt());

    QTemporaryDir dir;
    if (!Bench::MakeProgramFolder(dir.path())) return 1;
    Bench::PrintMessages();
    Modini::WriteIni("system", "machine", "一号机", Modini::IniPath());
    LoadThemePalette(1);
    CurrentUserName = QStringLiteral("王医生");
    UserRights.fill(true);

    QList<QByteArray> jpegs;
    qint64 total = 0;
    for (int k = 0; k < 4; ++k) {
        jpegs << picture(k);
        total += jpegs.last().size();
    }

    sqlite3* bare = nullptr;
    if (sqlite3_open_v2(qPrintable(dir.filePath("data.mdb")), &bare, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open the database for the bare insert\n");
        return 1;
    }
    sqlite3_busy_timeout(bare, 5000);
    sqlite3_exec(bare, "pragma journal_mode=wal", nullptr, nullptr, nullptr);

    // The main window on its study list with one received study, the editor
    // on a new report from it with its four pictures.
    const QueryResult patient = ModADOconnect::ExecuteSql(
        "insert into Patient (PatientID, PatientsSex, PatientsName) values ('X-88120', 'M', '陈明')");
    const qint64 uid = patient.LastInsertId();
    ModADOconnect::ExecuteSql("insert into Study (PatientID, StudyInstanceUID, PatientsAge, Modality, AccessDate, "
                              "AccessTime, PatientUID) values ('X-88120', '1.2.3', '058Y', 'DX', ?, '08:00:00', ?)",
                              {QDate::currentDate().toString(Qt::ISODate), uid});
    MainListMode = 0;
    frmMain& m = frmMain::Get();
    m.Show();
    m.BtnList2_Click();
    DataRecord& f = DataRecord::Get();
    fill(f);
    f.BuildImageTree(uid);
    f.FacilityName = "一号机";
    for (int k = 0; k < 4; ++k) {
        const QString file = ReportImages::ImageSlotFile(k + 1);
        QFile out(file);
        out.open(QIODevice::WriteOnly);
        out.write(jpegs[k]);
        out.close();
        f.LoadImageSlot(k, file);
        f.Txtdicompic(k)->SetText("DX/X-88120/1/1.2.3.dcm");
        f.Txtdicomxh(k)->SetText("1");
    }
    f.UpdateTable = true;

    std::vector<double> save, insert;
    QString key;
    for (int run = 0; run < runs; ++run) {
        // Alternating, so that both meet the same state of the file.
        double ms = 0;
        if (!bareInsert(bare, jpegs, &ms)) {
            std::fprintf(stderr, "bare insert failed: %s\n", sqlite3_errmsg(bare));
            return 1;
        }
        insert.push_back(ms);

        f.SetEditFieldsEnabled(true);
        f.Savebj = "insert";
        f.UpdateId.clear();
        QElapsedTimer clock;
        clock.start();
        f.ButtnSave_Click();
        save.push_back(clock.nsecsElapsed() / 1e6);
        if (f.UpdateId.isEmpty()) {
            std::fprintf(stderr, "the save stored nothing\n");
            return 1;
        }
        key = f.UpdateId;
    }
    sqlite3_close(bare);

    // Opening the last saved report for viewing from the report list: the
    // editor loaded afresh, the row read, the fields, the pictures.
    if (m.MSHFlexGrid1()->TextMatrix(1, frmMain::StdReportKey) != key) {
        std::fprintf(stderr, "the study's row does not show the report\n");
        return 1;
    }
    f.ButtnSave()->setEnabled(false);
    f.Unload();
    m.BtnList1_Click();
    FlexGrid* g = m.MSHFlexGrid1();
    const int row = m.ReportRowOf(key);
    g->SetRow(row);
    g->SetRowSel(row);
    std::vector<double> open, load;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        Form::SetModalHandler([&](Form*) { open.push_back(clock.nsecsElapsed() / 1e6); });
        m.查看报告_Click();
        Form::SetModalHandler({});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        LoadReportIntoEditor(key, ReportHandOff::MainView);
        load.push_back(clock.nsecsElapsed() / 1e6);
    }

    const double s = Bench::Median(save), b = Bench::Median(insert);
    std::printf("a report with 4 pictures of %.0f KB in all, %d runs (medians)\n", total / 1024.0, runs);
    std::printf("  save in the editor (checks, row, pictures, study): %8.2f ms\n", s);
    std::printf("  bare sqlite3 insert of the same row and pictures:  %8.2f ms\n", b);
    std::printf("  save / bare insert:                                %8.2f  (target <= 2)\n", b > 0 ? s / b : 0.0);
    std::printf("  view from the report list (editor loaded afresh):  %8.2f ms\n", Bench::Median(open));
    std::printf("  the loader alone on the open editor:               %8.2f ms\n", Bench::Median(load));
    return 0;
}
