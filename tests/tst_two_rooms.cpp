// Two reading rooms on one database: this workstation and a second
// connection to the same data.mdb standing for the other workstation (or the
// receiver). No message box is shown while this one holds the database, a
// database held elsewhere is told in Chinese, and a report changed or a
// study reported on elsewhere is never overwritten without a word.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "editor/DataRecord.h"
#include "editor/ReportLoader.h"
#include "mainwindow/frmMain.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QtTest>
#include <sqlite3.h>

using namespace Mmain;
using namespace ReportTest;
using ModADOconnect::ExecuteSql;

namespace {
const QString Today = QDate::currentDate().toString(Qt::ISODate);

// The other room: a connection of its own to the same file that never waits
// for a lock, so that a database held here makes its write fail at once.
class OtherRoom {
public:
    OtherRoom() {
        sqlite3_open_v2(ModADOconnect::DatabasePath().toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 0);
    }
    ~OtherRoom() { sqlite3_close(m_db); }
    int exec(const QString& sql) { return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr); }

private:
    sqlite3* m_db = nullptr;
};

// What the other room met while a box of this one was open.
struct BoxSeen {
    QString prompt;
    bool inTransaction = false;
    int otherWrite = -1;
};
}

class TestTwoRooms : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;

    qint64 addReport(const QString& findings = "两肺纹理清晰。") {
        return AddReport({{"obligate5", "X1"},      {"brname", "张三"},   {"sex", "男"},
                          {"age", 45},              {"ageunit", "岁"},    {"pgdate", Today},
                          {"rpdate", Today},        {"rpdr", "王医生"},   {"obligate1", 1},
                          {"part", "胸部"},         {"checksymptom", findings},
                          {"checkconclusion", "胸部未见异常。"}, {"obligate8", "N"}});
    }
    DataRecord& modify(qint64 key) {
        bool loaded = LoadReportIntoEditor(QString::number(key), ReportHandOff::MainModify);
        if (!loaded) qWarning() << "report not loaded";
        return DataRecord::Get();
    }

    // The report opened for a change from its row of the main window's
    // report list, which the editor's save and delete then patch.
    DataRecord& modifyFromTheList(qint64 key) {
        frmMain& m = ShowMainList(1);
        SelectGridRow(m.MSHFlexGrid1(), m.ReportRowOf(QString::number(key)));
        DataRecord& f = modify(key);
        f.UpdateTable = true;
        return f;
    }

private Q_SLOTS:
    void initTestCase() { OwnWindowScope(); }
    void init() { QVERIFY(StartEditorTest(folder, boxes)); }
    void cleanup() { EndEditorTest(folder, boxes); }

    // Every refusal inside a transaction is shown after it has ended: while
    // the box stays open the other room writes at once.
    void noBoxHoldsTheDatabase_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("refused save") << "save" << "不许保存";
        QTest::newRow("save of a report deleted elsewhere") << "save deleted" << "该报告已被其他工作站删除。";
        QTest::newRow("save of a report changed elsewhere") << "save changed" << "该报告已被其他工作站修改";
        QTest::newRow("refused report delete") << "delete" << "不许删除";
        QTest::newRow("refused study delete") << "study delete" << "不许删除";
        QTest::newRow("refused clearing") << "clear" << "不许删除";
    }
    void noBoxHoldsTheDatabase() {
        QFETCH(QString, action);
        QFETCH(QString, refusal);
        const qint64 key = addReport();
        const qint64 study = AddStudy("甲", "M", Today, QString::number(key));
        OtherRoom other;
        QList<BoxSeen> seen;
        MsgBoxTest::Install([&](const MsgBoxRecord& r) {
            BoxSeen s{r.Prompt, ModADOconnect::TransactionOpen()};
            s.otherWrite = other.exec("insert into zymc(name,fl) values('另一工作站','词')");
            seen << s;
            return MsgBoxTest::DefaultAnswer(r.Buttons);
        });
        if (action.startsWith("save")) {
            DataRecord& f = modify(key);
            f.Text16()->SetText("改过的结论");
            if (action == "save")
                ExecuteSql("create trigger refuse before update on reports begin select raise(abort, '不许保存'); end");
            else if (action == "save deleted")
                QCOMPARE(other.exec(QString("delete from reports where ctid=%1").arg(key)), SQLITE_OK);
            else
                QCOMPARE(other.exec(QString("update reports set checksymptom='另一工作站' where ctid=%1").arg(key)),
                         SQLITE_OK);
            f.ButtnSave_Click();
            // (Saved as a new report at the default answer.)
            if (action != "save deleted") QVERIFY(f.Text1()->isEnabled());
        } else {
            const QString table = action == "study delete" ? "Patient" : "reports";
            ExecuteSql("create trigger refuse before delete on " + table +
                       " begin select raise(abort, '不许删除'); end");
            if (action == "delete") {
                modify(key).ButtnDel_Click();
            } else if (action == "study delete") {
                Modini::WriteIni("input", "dir", folder->file("dicom"), Modini::IniPath());
                frmMain& m = ShowMainList(2);
                SelectGridRow(m.MSHFlexGrid1(), m.StudyRowOf(QString::number(study)));
                m.删除图像_Click();
            } else {
                ShowMainList(1).清空数据_Click();
            }
        }
        bool refused = false;
        // The other room never waits (its wait is 0), so a write that went
        // through found the database free.
        for (const BoxSeen& s : seen) {
            QVERIFY2(!s.inTransaction, qPrintable(s.prompt));
            QCOMPARE(s.otherWrite, SQLITE_OK);
            refused = refused || s.prompt.startsWith(refusal);
        }
        QVERIFY2(refused, qPrintable(seen.isEmpty() ? QString("no box") : seen.last().prompt));
        // Nothing of the refused change is stored.
        QVERIFY(!ModADOconnect::TransactionOpen());
        QCOMPARE(RowCount("zymc") > 0, true);
        if (action != "save deleted") QCOMPARE(RowCount("reports"), 1);
        if (action == "save") QCOMPARE(Column(key, "checkconclusion").toString(), QString("胸部未见异常。"));
        if (action == "study delete" || action == "clear")
            QCOMPARE(DbValue("select Status from Study where PatientUID=?", {study}), QString::number(key));
    }

    // The other room holds the database past the wait: the user reads in
    // Chinese that nothing was changed, keeps the report, and saves again
    // once it is free.
    void heldDatabase_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("new report") << "insert";
        QTest::newRow("changed report") << "update";
        QTest::newRow("report delete") << "delete";
    }
    void heldDatabase() {
        QFETCH(QString, action);
        const qint64 key = addReport();
        QCOMPARE(ExecuteSql("PRAGMA busy_timeout=150").ErrorNumber(), 0);
        DataRecord& f = action == "insert" ? DataRecord::Get() : modify(key);
        if (action == "insert") {
            FillValidReport(f);
            f.Savebj = "insert";
            f.UpdateId.clear();
        }
        f.Text16()->SetText("新的结论");
        OtherRoom other;
        QCOMPARE(other.exec("begin immediate"), SQLITE_OK);
        auto act = [&] {
            if (action == "delete")
                f.ButtnDel_Click();
            else
                f.ButtnSave_Click();
        };
        act();
        QCOMPARE(boxes->last().Prompt, ModADOconnect::BusyText);
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QCOMPARE(RowCount("reports"), 1);
        QCOMPARE(Column(key, "checkconclusion").toString(), QString("胸部未见异常。"));
        if (action != "delete") {
            QVERIFY(f.Text1()->isEnabled());
            QVERIFY(f.ButtnSave()->isEnabled());
        }
        QCOMPARE(other.exec("rollback"), SQLITE_OK);
        boxes->clear();
        act();
        if (action == "delete") {
            QCOMPARE(RowCount("reports"), 0);
        } else {
            QCOMPARE(boxes->count(), 0);
            QCOMPARE(Column(f.UpdateId.toLongLong(), "checkconclusion").toString(), QString("新的结论"));
        }
    }

    // The database's own English reaches a user only behind a Chinese line.
    void englishBehindAChineseLine() {
        const qint64 key = addReport();
        const QueryResult r = ExecuteSql("insert into reports(ctid) values(?)", {key});
        QVERIFY(r.ErrorNumber() != 0);
        QVERIFY2(r.ErrorDescription().startsWith(ModADOconnect::FailedLine + "\r\n"), qPrintable(r.ErrorDescription()));
        QVERIFY(r.ErrorDescription().contains("UNIQUE constraint failed"));
        const QueryResult q = ModADOconnect::OpenQuery("select nosuch from reports");
        QVERIFY(q.ErrorDescription().startsWith(ModADOconnect::FailedLine + "\r\n"));
        // A message of the database's that is already Chinese stays as it is.
        ExecuteSql("create trigger refuse before delete on reports begin select raise(abort, '不许删除'); end");
        QCOMPARE(ExecuteSql("delete from reports").ErrorDescription(), QString("不许删除"));
    }

    // Both rooms open report 1; the other saves first. This one's save asks
    // before it overwrites, and each answer keeps every edit accounted for.
    void reportChangedElsewhere_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("findings");     // stored afterwards
        QTest::addColumn<QString>("conclusion");   // stored afterwards
        QTest::addColumn<QString>("shownFindings");
        QTest::addColumn<bool>("editable");
        QTest::newRow("cancel: back to editing") << int(vb::vbCancel) << "另一工作站的所见" << "胸部未见异常。"
                                                 << "两肺纹理清晰。" << true;
        QTest::newRow("yes: overwrite knowingly") << int(vb::vbYes) << "两肺纹理清晰。" << "本工作站的结论"
                                                  << "两肺纹理清晰。" << false;
        QTest::newRow("no: reload the stored report") << int(vb::vbNo) << "另一工作站的所见" << "胸部未见异常。"
                                                      << "另一工作站的所见" << true;
    }
    void reportChangedElsewhere() {
        QFETCH(int, answer);
        QFETCH(QString, findings);
        QFETCH(QString, conclusion);
        QFETCH(QString, shownFindings);
        QFETCH(bool, editable);
        const qint64 key = addReport();
        DataRecord& f = modify(key);
        f.Text16()->SetText("本工作站的结论");
        OtherRoom other;
        QCOMPARE(other.exec(QString("update reports set checksymptom='另一工作站的所见' where ctid=%1").arg(key)),
                 SQLITE_OK);
        boxes->queue({answer});
        f.ButtnSave_Click();
        QVERIFY(boxes->count() >= 1);
        QVERIFY(boxes->records().first().Prompt.startsWith("该报告已被其他工作站修改"));
        QCOMPARE(boxes->records().first().Buttons & 7, int(vb::vbYesNoCancel));
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(Column(key, "checksymptom").toString(), findings);
        QCOMPARE(Column(key, "checkconclusion").toString(), conclusion);
        QCOMPARE(f.Text15()->Text(), shownFindings);
        QCOMPARE(f.Text1()->isEnabled(), editable);
        QCOMPARE(f.ButtnSave()->isEnabled(), editable);
        QCOMPARE(f.UpdateId, QString::number(key));
        if (answer == vb::vbCancel) return;
        // Once this room has what is stored, its next save asks nothing.
        if (!editable) f.ButtnEnable_Click();
        boxes->clear();
        f.Text16()->SetText("第二次保存");
        f.ButtnSave_Click();
        QCOMPARE(boxes->prompts(), QStringList());
        QCOMPARE(Column(key, "checkconclusion").toString(), QString("第二次保存"));
    }

    // The other room deleted the report this one edits: the save says so
    // and offers to keep the edit as a new report; No leaves the editor as
    // it was, with the edit, for the user to decide.
    void reportDeletedElsewhere_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes: saved as a new report") << int(vb::vbYes);
        QTest::newRow("no: back to editing") << int(vb::vbNo);
    }
    void reportDeletedElsewhere() {
        QFETCH(int, answer);
        const qint64 key = addReport();
        DataRecord& f = modifyFromTheList(key);
        frmMain& m = frmMain::Get();
        f.Text16()->SetText("本工作站的结论");
        OtherRoom other;
        QCOMPARE(other.exec(QString("delete from reports where ctid=%1").arg(key)), SQLITE_OK);
        boxes->queue({answer});
        f.ButtnSave_Click();
        QCOMPARE(boxes->count(), 1);
        QVERIFY2(boxes->last().Prompt.startsWith("该报告已被其他工作站删除。"), qPrintable(boxes->last().Prompt));
        QVERIFY(!boxes->last().Prompt.contains("没有符合条件的数据返回"));
        QCOMPARE(boxes->last().Buttons & 7, int(vb::vbYesNo));
        if (answer == vb::vbNo) {
            QCOMPARE(RowCount("reports"), 0);
            QVERIFY(f.Text1()->isEnabled());
            QVERIFY(f.ButtnSave()->isEnabled());
            QCOMPARE(f.Text16()->Text(), QString("本工作站的结论"));
            QCOMPARE(f.UpdateId, QString::number(key));
            return;
        }
        QCOMPARE(RowCount("reports"), 1);
        const qint64 made = DbValue("select ctid from reports").toLongLong();
        QVERIFY(made != key);
        QCOMPARE(f.UpdateId, QString::number(made));
        QCOMPARE(Column(made, "checkconclusion").toString(), QString("本工作站的结论"));
        QCOMPARE(Column(made, "checksymptom").toString(), QString("两肺纹理清晰。"));
        QCOMPARE(Column(made, "obligate5").toString(), QString("X1"));
        QVERIFY(!f.Text1()->isEnabled());
        // The list shows the new report where the deleted one was.
        QCOMPARE(m.ReportRowOf(QString::number(key)), -1);
        const int row = m.ReportRowOf(QString::number(made));
        QVERIFY(row > 0);
        QCOMPARE(m.MSHFlexGrid1()->Rows(), 2);
        QCOMPARE(m.MSHFlexGrid1()->TextMatrix(row, 7), QString("本工作站的结论"));
        // Saving it again changes that new report.
        boxes->clear();
        f.ButtnEnable_Click();
        f.Text16()->SetText("第二次保存");
        f.ButtnSave_Click();
        QCOMPARE(boxes->prompts(), QStringList());
        QCOMPARE(RowCount("reports"), 1);
        QCOMPARE(Column(made, "checkconclusion").toString(), QString("第二次保存"));
    }

    // A delete, from the editor or from the main window's list, of a report
    // the other room saved since this one showed it: the question says so
    // before the change goes. A save between the question and the delete is
    // asked about again.
    void deleteAfterAChangeElsewhere_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("other");   // the other room's statement before the delete
        QTest::addColumn<bool>("named");      // the first question names the change
        QTest::addColumn<bool>("meanwhile");  // the other room saves again while the question is open
        for (const char* from : {"editor", "list"}) {
            const QString f = QString::fromLatin1(from);
            QTest::addRow("%s, unchanged", from) << f << "" << false << false;
            QTest::addRow("%s, findings changed", from)
                << f << "update reports set checkconclusion='另一工作站的结论' where ctid=%1" << true << false;
            QTest::addRow("%s, printed only", from) << f << "update reports set obligate8='Y' where ctid=%1" << false
                                                    << false;
            QTest::addRow("%s, changed while asked", from) << f << "" << false << true;
        }
    }
    void deleteAfterAChangeElsewhere() {
        QFETCH(QString, from);
        QFETCH(QString, other);
        QFETCH(bool, named);
        QFETCH(bool, meanwhile);
        const qint64 key = addReport();
        DataRecord& f = modifyFromTheList(key);
        frmMain& m = frmMain::Get();
        OtherRoom room;
        if (!other.isEmpty()) QCOMPARE(room.exec(other.arg(key)), SQLITE_OK);
        QStringList prompts;
        MsgBoxTest::Install([&](const MsgBoxRecord& r) {
            prompts << r.Prompt;
            if (meanwhile && prompts.size() == 1)
                room.exec(QString("update reports set checkconclusion='问后改的结论' where ctid=%1").arg(key));
            return int(vb::vbOK);
        });
        if (from == "editor")
            f.ButtnDel_Click();
        else
            m.删除报告_Click();
        const QString line = "该报告已被其他工作站修改，仍要删除吗？";
        QCOMPARE(prompts.size(), meanwhile ? 2 : 1);
        QCOMPARE(prompts.first().startsWith(line), named);
        const QString question = from == "editor" ? "你将删除本报告,删除后将不能恢复,请确认是否删除?"
                                                  : "你将删除X线号为 X1 的报告,删除后将不能恢复,请确认是否删除?";
        QVERIFY2(prompts.first().endsWith(question), qPrintable(prompts.first()));
        if (meanwhile) QCOMPARE(prompts.last(), line + "\r\n" + question);
        QCOMPARE(RowCount("reports"), 0);
        QCOMPARE(m.ReportRowOf(QString::number(key)), -1);
    }

    // What the other room does to a report without touching what this
    // editor writes (its printed mark) is no reason to ask.
    void printedElsewhereIsNoChange() {
        const qint64 key = addReport();
        DataRecord& f = modify(key);
        f.Text16()->SetText("本工作站的结论");
        OtherRoom other;
        QCOMPARE(other.exec(QString("update reports set obligate8='Y' where ctid=%1").arg(key)), SQLITE_OK);
        f.ButtnSave_Click();
        QCOMPARE(boxes->prompts(), QStringList());
        QCOMPARE(Column(key, "checkconclusion").toString(), QString("本工作站的结论"));
        QCOMPARE(Column(key, "obligate8").toString(), QString("Y"));
    }

    // A "新" study reported on (or deleted) by the other room since this one
    // listed it: the new report is kept, the study keeps the other link, and
    // the user is told.
    void studyReportedElsewhere_data() {
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");  // the study's afterwards
        QTest::newRow("reported") << "update Study set Status='77' where PatientUID=%1"
                                  << "该检查已由其他工作站写了报告，本报告已保存，但没有与该检查关联。" << "77";
        QTest::newRow("deleted") << "delete from Study where PatientUID=%1"
                                 << "该检查已被其他工作站删除，本报告已保存，但没有与该检查关联。" << "<none>";
        QTest::newRow("still new") << "" << "" << "";
    }
    void studyReportedElsewhere() {
        QFETCH(QString, other);
        QFETCH(QString, message);
        QFETCH(QString, status);
        const qint64 study = AddStudy("甲", "M", Today, Null());
        frmMain& m = ShowMainList(2);
        DataRecord& f = DataRecord::Get();
        FillValidReport(f);
        f.Savebj = "insert";
        f.UpdateId.clear();
        f.UpdateTable = true;
        f.TreeView1()->Add(QString(), TreeView::tvwLast, "top" + QString::number(study), "图象信息");
        OtherRoom room;
        if (!other.isEmpty()) QCOMPARE(room.exec(other.arg(study)), SQLITE_OK);
        f.ButtnSave_Click();
        QCOMPARE(boxes->prompts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty()) QCOMPARE(boxes->last().Title, QString("提示"));
        QCOMPARE(RowCount("reports"), 1);
        QVERIFY(!f.UpdateId.isEmpty());
        QVERIFY(!f.Text1()->isEnabled());
        QCOMPARE(DbValue("select Status from Study where PatientUID=?", {study}),
                 status.isEmpty() ? f.UpdateId : status);
        const int row = m.StudyRowOf(QString::number(study));
        QCOMPARE(m.MSHFlexGrid1()->TextMatrix(row, frmMain::StdStatus),
                 QString(other.startsWith("delete") ? "新" : "完成"));
        if (!other.startsWith("delete"))
            QCOMPARE(m.MSHFlexGrid1()->TextMatrix(row, frmMain::StdReportKey), status.isEmpty() ? f.UpdateId : status);
    }
};

QTEST_MAIN(TestTwoRooms)
#include "tst_two_rooms.moc"
