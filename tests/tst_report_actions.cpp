// The main window's actions on the report list (view, copy, modify, delete,
// print) and on the study list (the picture-and-text report of a new or
// done study, the study delete with its files).
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "editor/DataRecord.h"
#include "editor/ReportImages.h"
#include "mainwindow/frmMain.h"
#include "platform/storagepaths.h"
#include "printing/Frmreport.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QtTest>
#include <memory>
#include <sqlite3.h>

using namespace Mmain;
using namespace ReportTest;
using ModADOconnect::ExecuteSql;
using ModADOconnect::OpenQuery;

namespace {
// Kept in ISO form because the tests write it into rpdate and the study date as text and compare
// date fields with that same text.
const QString Today = QDate::currentDate().toString(Qt::ISODate);
}

// A test adds its rows first, then shows the list with ShowMainList (1 for reports, 2 for
// studies), selects a grid row and triggers an action. Message boxes are caught by boxes, and
// modal forms by a ModalScript that must exist before the trigger, since trigger() returns only
// once the form has closed. What a form shows is read inside the script's callback; what is left
// in DataRecord is read afterwards.
class TestReportActions : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    // Answers are taken from queue(). A question with no queued answer is answered so that the
    // delete goes ahead, so the tests queue only a refusal, or a Yes they want to make plain.
    std::unique_ptr<MsgBoxCatcher> boxes;

    // Worked out from folder rather than from the ini file, so it still names the same path after
    // a test has emptied the "dir" setting.
    QString receiveFolder() { return folder->file("dicom"); }

private Q_SLOTS:
    void initTestCase() { OwnWindowScope(); }
    void init() {
        // QVERIFY leaves init() on failure, so the lines below can rely on folder being set.
        QVERIFY(StartFormTest(folder, boxes));
        // Has to follow StartFormTest, because receiveFolder() dereferences the folder created
        // there.
        Modini::WriteIni("input", "dir", receiveFolder(), Modini::IniPath());
        SignIn(QStringLiteral("王医生"));
        // The slot flags are global to the program and some tests set them, so they are put back
        // to false before the next test starts.
        ImageSlotFlags.fill(false);
    }
    void cleanup() {
        // The editor is a single shared form that tests still read after it has closed. It is
        // dropped while the program folder and the box catcher still exist, before EndFormTest
        // takes them.
        CloseEditor();
        EndFormTest(folder, boxes);
    }

    // ---- the report list

    void emptyReportList_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("view") << "查看报告" << "当前数据记录为空，不能进行查看操作";
        // Copy has the same wording as modify: the expected text speaks of 修改 in both rows.
        QTest::newRow("copy") << "复制报告" << "当前数据记录为空，不能进行修改操作";
        QTest::newRow("modify") << "修改报告" << "当前数据记录为空，不能进行修改操作";
        QTest::newRow("delete") << "删除报告" << "当前数据记录为空，不能进行删除操作";
        QTest::newRow("print") << "打印报告" << "当前记录集为空，没有需要打印的报告";
    }
    void emptyReportList() {
        QFETCH(QString, action);
        QFETCH(QString, message);
        frmMain& m = ShowMainList(1);
        ModalScript modal;
        // The data rows hold object names, without the m that ends the accessors such as 查看报告m().
        // A name that matches no action gives a null pointer here and the test would crash rather
        // than fail.
        m.window()->findChild<QAction*>(action)->trigger();
        QCOMPARE(boxes->prompts(), QStringList{message});
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        // With no callback the script only records which forms were shown, so an empty list proves
        // that the action stopped at the message.
        QVERIFY(modal.shown.isEmpty());
    }

    // View, copy and modify open the selected row's report, each in its mode.
    void openFromTheList_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("savebj");
        QTest::addColumn<bool>("fields");
        // The last column tells whether the X-ray number field can be edited while the form is
        // open. View and modify both work on the existing report with "update", so this column is
        // what separates them.
        QTest::newRow("view") << "查看报告" << "update" << false;
        QTest::newRow("copy") << "复制报告" << "insert" << true;
        QTest::newRow("modify") << "修改报告" << "update" << true;
    }
    void openFromTheList() {
        QFETCH(QString, action);
        QFETCH(QString, savebj);
        QFETCH(bool, fields);
        // Both reports have the old pgdate 2024-01-02, so a date of today in the editor can only
        // come from the copy.
        AddReport({{"brname", "甲"}, {"rpdr", "王医生"}, {"rpdate", Today}, {"pgdate", "2024-01-02"}});
        const qint64 b = AddReport({{"brname", "乙"}, {"rpdr", "王医生"}, {"rpdate", Today}, {"pgdate", "2024-01-02"}});
        frmMain& m = ShowMainList(1);
        // Row 0 of the grid is the heading, so row 2 is the second report, 乙. Choosing it shows
        // that the selected row counts and not simply the first one.
        SelectGridRow(m.MSHFlexGrid1(), 2);
        QString name, date;
        bool enabled = false;
        ModalScript modal([&](Form*) {
            DataRecord& f = DataRecord::Get();
            name = f.Text2()->Text();
            date = f.Text9()->Text();
            enabled = f.Text1()->isEnabled();
        });
        m.window()->findChild<QAction*>(action)->trigger();
        QCOMPARE(modal.shown, QStringList{"DataRecord"});
        QCOMPARE(name, QString("乙"));
        QCOMPARE(date, savebj == "insert" ? Today : QString("2024-01-02"));
        QCOMPARE(enabled, fields);
        QCOMPARE(DataRecord::Get().Savebj, savebj);
        // A copy holds no id of the report it was made from, while view and modify hold the id of
        // 乙.
        QCOMPARE(DataRecord::Get().UpdateId, savebj == "insert" ? QString() : QString::number(b));
        QVERIFY(DataRecord::Get().UpdateTable);
    }

    void modifyAndDeleteOthersReports() {
        AddReport({{"brname", "甲"}, {"rpdr", "李医生"}, {"rpdate", Today}});
        // init() signed in 王医生 and the report belongs to 李医生, so with this right off modify and
        // delete are both refused.
        UserRights[2] = false;
        frmMain& m = ShowMainList(1);
        SelectGridRow(m.MSHFlexGrid1(), 1);
        ModalScript modal;
        m.修改报告m()->trigger();
        m.删除报告m()->trigger();
        // One box for each action: the delete is refused before it asks for confirmation, and no
        // editor opens for the modify.
        QCOMPARE(boxes->prompts(), (QStringList{"你没有修改其他人所建报告的权限，操作取消",
                                                "你没有删除其他人所建报告的权限，操作取消"}));
        QCOMPARE(boxes->last().Title, QString("提示"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbInformation));
        QVERIFY(modal.shown.isEmpty());
        // View and copy are not bound to the owner.
        m.查看报告m()->trigger();
        m.复制报告m()->trigger();
        QCOMPARE(modal.shown, (QStringList{"DataRecord", "DataRecord"}));
    }

    // Delete asks with the X-ray number; the report goes with its study's
    // link, and the last row leaves the empty list.
    void deleteFromTheList() {
        const qint64 a = AddReport({{"obligate5", "X-1"}, {"brname", "甲"}, {"rpdr", "王医生"}, {"rpdate", Today}});
        const qint64 b = AddReport({{"obligate5", "X-2"}, {"brname", "乙"}, {"rpdr", "王医生"}, {"rpdate", Today}});
        // A study is tied to its report through Status, which holds the report's key as text; null
        // stands for a study with no report.
        const qint64 uid = AddStudy("乙", "F", Today, QString::number(b));
        frmMain& m = ShowMainList(1);
        FlexGrid* g = m.MSHFlexGrid1();
        SelectGridRow(g, 2);
        boxes->queue({vb::vbCancel});
        m.删除报告m()->trigger();
        QCOMPARE(boxes->prompts(), QStringList{"你将删除X线号为 X-2 的报告,删除后将不能恢复,请确认是否删除?"});
        QCOMPARE(boxes->last().Buttons, int(vb::vbOKCancel));
        QCOMPARE(RowCount("reports"), 2);

        // Set beforehand so that the check after the delete can show that deleting a report also
        // clears the slot flags.
        ImageSlotFlags[1] = true;
        m.删除报告m()->trigger();
        QCOMPARE(RowCount("reports"), 1);
        QVERIFY(OpenQuery("select Status from Study where PatientUID=?", {uid}).Data()->IsNull(0));
        // Column 10 of the report list holds the report's key.
        QCOMPARE(GridColumn(g, 10), QStringList{QString::number(a)});
        QVERIFY(!ImageSlotFlags[1]);

        // The report of 甲 is the only one left and is now in row 1.
        SelectGridRow(g, 1);
        m.删除报告m()->trigger();
        QCOMPARE(RowCount("reports"), 0);
        // The empty grid keeps a blank row under its heading, so Rows() is 2 with no report as
        // well as with one. ListHasRows() is what tells the two apart.
        QCOMPARE(g->Rows(), 2);
        QVERIFY(!m.ListHasRows());
        boxes->clear();
        m.删除报告m()->trigger();
        QCOMPARE(boxes->prompts(), QStringList{"当前数据记录为空，不能进行删除操作"});
    }

    void printFromTheList() {
        const qint64 a = AddReport({{"brname", "甲"}, {"rpdr", "王医生"}, {"rpdate", Today}});
        frmMain& m = ShowMainList(1);
        SelectGridRow(m.MSHFlexGrid1(), 1);
        QString key;
        // Read while the print form is open, to show that the selected row still leads to this
        // report's key at that moment.
        ModalScript modal([&](Form*) { key = m.MSHFlexGrid1()->TextMatrix(m.MSHFlexGrid1()->RowSel(), 10); });
        m.打印报告m()->trigger();
        QCOMPARE(modal.shown, QStringList{"Frmreport"});
        QCOMPARE(Frmreport::Get().OpenStatus, QString("frmmain"));
        QCOMPARE(key, QString::number(a));
        QCOMPARE(boxes->count(), 0);
    }

    // ---- the study list

    void studyGuard_data() {
        QTest::addColumn<bool>("rows");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::newRow("report, empty") << false << "图文报告" << "当前图像接收列表为空，操作取消";
        QTest::newRow("delete, empty") << false << "删除图像" << "当前图像接收列表为空，操作取消";
        // These two rows have a study in the list but none selected, so they get past the first
        // guard and stop at the second.
        QTest::newRow("report, no row") << true << "图文报告" << "请选择相关图像记录再进行此操作";
        QTest::newRow("delete, no row") << true << "删除图像" << "请选择相关图像记录再进行此操作";
    }
    void studyGuard() {
        QFETCH(bool, rows);
        QFETCH(QString, action);
        QFETCH(QString, message);
        if (rows) AddStudy("甲", "M", Today, Null());
        frmMain& m = ShowMainList(2);
        ModalScript modal;
        m.window()->findChild<QAction*>(action)->trigger();
        QCOMPARE(boxes->prompts(), QStringList{message});
        QCOMPARE(boxes->last().Title, QString("提示"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QVERIFY(modal.shown.isEmpty());
        QCOMPARE(RowCount("Study"), rows ? 1 : 0);
    }

    // A new study: the editor opens on its picture page with the patient's
    // number, name, sex and age taken from the study, ready for a new report.
    void reportOfANewStudy_data() {
        QTest::addColumn<QVariant>("sex");
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("shownSex");
        QTest::addColumn<QString>("shownAge");
        QTest::addColumn<QString>("unit");
        // The last letter of the age gives the unit and the digits before it are read as a number,
        // which drops the leading zeros: "045Y" becomes 45 and 岁.
        QTest::newRow("045Y M") << QVariant("M") << "045Y" << "男" << "45" << "岁";
        // The stored sex may carry a trailing space: "F " still shows as 女.
        QTest::newRow("003M F") << QVariant("F ") << "003M" << "女" << "3" << "月";
        QTest::newRow("010D O") << QVariant("O") << "010D" << "" << "10" << "天";
        // W has no unit of its own here, so twelve weeks is shown as 12 with the default unit 岁.
        QTest::newRow("012W, no sex") << Null() << "012W" << "" << "12" << "岁";
        // With no number in front of the letter the text is shown as it was stored, "Y" or "ABCY",
        // with the unit 岁.
        QTest::newRow("unit only") << QVariant("M") << "Y" << "男" << "Y" << "岁";
        QTest::newRow("no digits") << QVariant("M") << "ABCY" << "男" << "ABCY" << "岁";
        QTest::newRow("no age") << QVariant("M") << "" << "男" << "" << "岁";
    }
    void reportOfANewStudy() {
        QFETCH(QVariant, sex);
        QFETCH(QString, age);
        QFETCH(QString, shownSex);
        QFETCH(QString, shownAge);
        QFETCH(QString, unit);
        // Received on another day: the list shows it while it is not reported.
        const qint64 uid = AddStudy("O'Hara 王", sex, "2024-06-01", Null(), age);
        frmMain& m = ShowMainList(2);
        SelectGridRow(m.MSHFlexGrid1(), 1);
        QStringList shown;
        ModalScript modal([&](Form*) {
            DataRecord& f = DataRecord::Get();
            shown = {f.Text1()->Text(), f.Text2()->Text(),    f.Text3()->Text(), f.Text4()->Text(),
                     f.ComboAge()->Text(), f.Text9()->Text(), f.TreeView1()->Node(1)->Key()};
        });
        // Slot files and a flag left from an earlier report count for nothing.
        QFile(ReportImages::ImageSlotFile(3)).open(QIODevice::WriteOnly);
        // Slot 3 has a leftover file and flag, slot 2 a flag alone, so both kinds of leftover are
        // covered.
        ImageSlotFlags[2] = ImageSlotFlags[3] = true;
        m.图文报告()->trigger();
        QCOMPARE(modal.shown, QStringList{"DataRecord"});
        // The apostrophe in the name and number comes through whole, which it would not if they
        // were pasted unescaped into the text of a statement. The tree's first node carries the
        // PatientUID behind "top".
        QCOMPARE(shown, (QStringList{"ID-O'Hara 王", "O'Hara 王", shownSex, shownAge, unit, "2024-06-01",
                                     "top" + QString::number(uid)}));
        QVERIFY(!QFile::exists(ReportImages::ImageSlotFile(3)));
        QVERIFY(!ImageSlotFlags[3]);
        DataRecord& f = DataRecord::Get();
        QCOMPARE(f.EditorPage, 1);
        QCOMPARE(f.Savebj, QString("insert"));
        QVERIFY(f.UpdateId.isEmpty());
        QVERIFY(f.UpdateTable);
        QVERIFY(!ImageSlotFlags[2]);
        QCOMPARE(boxes->count(), 0);
    }

    // A done study opens its report, on the picture page, read only; a
    // status of anything else does nothing.
    void reportOfADoneStudy() {
        // The report's number X1 differs from the study's patient number, so finding X1 in the
        // editor shows that the fields came from the report and not from the study.
        const qint64 key = AddReport({{"brname", "甲"}, {"rpdr", "王医生"}, {"obligate5", "X1"}});
        AddStudy("甲", "M", Today, QString::number(key));
        frmMain& m = ShowMainList(2);
        SelectGridRow(m.MSHFlexGrid1(), 1);
        QString xray;
        bool locked = false;
        ModalScript modal([&](Form*) {
            xray = DataRecord::Get().Text1()->Text();
            locked = !DataRecord::Get().Text1()->isEnabled() && !DataRecord::Get().ButtnSave()->isEnabled();
        });
        m.buttnPicreport_Click();
        QCOMPARE(modal.shown, QStringList{"DataRecord"});
        DataRecord& f = DataRecord::Get();
        QCOMPARE(f.UpdateId, QString::number(key));
        QCOMPARE(f.EditorPage, 1);
        QCOMPARE(xray, QString("X1"));
        QVERIFY(locked);

        // The action goes by the text in column 8. With neither 新 nor 完成 there, no second form
        // opens and the script's list stays at the one from the first call.
        m.MSHFlexGrid1()->SetTextMatrix(1, 8, "其他");
        m.buttnPicreport_Click();
        QCOMPARE(modal.shown.size(), 1);
        QCOMPARE(boxes->count(), 0);
    }

    // A study delete: the study's rows and report go in one transaction
    // (its report known from the database, not the list), then its files
    // and the folders they leave empty, nothing else.
    void deleteAStudy() {
        const qint64 key = AddReport({{"brname", "甲"}, {"rpdr", "王医生"}});
        const qint64 other = AddStudy("乙", "F", Today, Null());
        const qint64 uid = AddStudy("甲", "M", Today, Null());
        ExecuteSql("update Study set Status=? where PatientUID=?", {QString::number(key), uid});
        const QString recv = receiveFolder();
        // The files lie under modality, patient number and series number: a1 in CR/ID-甲/1 and a2
        // in CR/ID-甲/2. The foreign file put beside a1 below keeps folder 1 alive, while folder 2
        // becomes empty and must go.
        const QString a1 = AddImage(recv, uid, "CR", "1", "1.2.3.1");
        const QString a2 = AddImage(recv, uid, "CR", "2", "1.2.3.2");
        const QString b1 = AddImage(recv, other, "CR", "1", "1.2.4.1");
        // Another study of the same patient, received earlier, shares a folder.
        QVERIFY(Touch(QFileInfo(a1).absolutePath() + "/1.2.9.9.dcm"));
        frmMain& m = ShowMainList(2);
        FlexGrid* g = m.MSHFlexGrid1();
        QCOMPARE(GridColumn(g, 8), (QStringList{"新", "完成"}));
        // The list shows the study as new: the database knows better.
        g->SetTextMatrix(2, 8, "新");
        // Column 9 is where the study list keeps the report's key. With it and the status text
        // blanked, a question that names the report can only have come from the database.
        g->SetTextMatrix(2, 9, "");
        SelectGridRow(g, 2);

        boxes->queue({vb::vbNo});
        m.删除图像m()->trigger();
        QCOMPARE(boxes->prompts(),
                 QStringList{"你将删除编号为" + QString::number(uid) + "的DICOM图像及其报告,请确认是否删除?"});
        QCOMPARE(boxes->last().Buttons, int(vb::vbYesNo + vb::vbInformation));
        QCOMPARE(RowCount("Study"), 2);

        // Emptied so that the count after the second attempt covers that attempt alone: the
        // question, and no message after the delete.
        boxes->clear();
        m.删除图像m()->trigger();
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(RowCount("Study"), 1);
        QCOMPARE(RowCount("Patient"), 1);
        QCOMPARE(RowCount("reports"), 0);
        // The study's Series and dcmImage rows go with it, the other's stay.
        const QString otherStudy = OpenQuery("select StudyInstanceUID from Study").Data()->Text(0);
        QCOMPARE(RowCount("dcmImage"), 1);
        QCOMPARE(RowCount("Series"), 1);
        QCOMPARE(OpenQuery("select StudyInstanceUID from dcmImage").Data()->Text(0), otherStudy);
        QCOMPARE(OpenQuery("select ReferencedStudyComponent from Series").Data()->Text(0), otherStudy);
        QCOMPARE(GridColumn(g, 0), QStringList{QString::number(other)});
        QVERIFY(!QFile::exists(a1));
        QVERIFY(!QFile::exists(a2));
        QVERIFY(!QDir(QFileInfo(a2).absolutePath()).exists());
        QVERIFY(QFile::exists(QFileInfo(a1).absolutePath() + "/1.2.9.9.dcm"));
        QVERIFY(QFile::exists(b1));
        QVERIFY(QDir(recv).exists());

        // The only row left: the list is then empty.
        SelectGridRow(g, 1);
        m.删除图像m()->trigger();
        QVERIFY(!m.ListHasRows());
        QVERIFY(!QFile::exists(b1));
        // The folders that held b1 are empty now and gone, and the one file left belongs to no row
        // that was deleted.
        QCOMPARE(FilesUnder(recv), QStringList{QFileInfo(a1).absolutePath() + "/1.2.9.9.dcm"});
    }

    // A study deleted while the receiver records an image of it again: the
    // delete removes the files of the rows it removed, never a file that
    // rows committed after it name. The receiver (another connection here)
    // records the image and puts its file in place the moment the delete
    // has committed, before the delete has dealt with its files.
    void studyDeleteKeepsAFileRecordedAfterIt() {
        const qint64 uid = AddStudy("甲", "M", Today, Null());
        const QString recv = receiveFolder();
        // The receiver records a1 again but not a2, so one delete must keep the first file and
        // remove the second.
        const QString a1 = AddImage(recv, uid, "CR", "1", "1.2.3.1");
        const QString a2 = AddImage(recv, uid, "CR", "2", "1.2.3.2");
        const QString study = OpenQuery("select StudyInstanceUID from Study").Data()->Text(0);
        frmMain& m = ShowMainList(2);
        SelectGridRow(m.MSHFlexGrid1(), 1);

        // Handed to the hook as a bare pointer, so it must outlive the hook, which is taken off
        // again before this function returns.
        struct Receiver {
            QString database, study, file;
            bool armed = true, recorded = false;
        } receiver{ModADOconnect::DatabasePath(), study, a1};
        // Called after each commit of the workstation's connection, once
        // its write lock has gone.
        auto afterCommit = [](void* self, sqlite3*, const char*, int) -> int {
            auto* r = static_cast<Receiver*>(self);
            if (!r->armed) return SQLITE_OK;
            // Disarmed before anything else, so later commits on the workstation's connection do
            // not record the image a second time.
            r->armed = false;
            sqlite3* db = nullptr;
            if (sqlite3_open_v2(r->database.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
                return SQLITE_OK;
            // "begin immediate" asks for the write lock at once, so it fails if the delete still
            // holds it. last_insert_rowid() passes the key of the new Patient row on to Study as
            // its PatientUID. The single arg() call fills in each %1, so the series UID is the
            // study UID followed by ".1".
            const QByteArray sql = QStringLiteral(
                "begin immediate;"
                "insert into Patient (PatientID) values ('ID-甲');"
                "insert into Study (PatientID,StudyInstanceUID,PatientUID) values ('ID-甲','%1',last_insert_rowid());"
                "insert into Series (Modality,SeriesInstanceUID,SeriesNumber,ReferencedStudyComponent) "
                "values ('CR','%1.1','1','%1');"
                "insert into dcmImage (SOPInstanceUID,SeriesInstanceUID,StudyInstanceUID,Modality,SeriesNumber) "
                "values ('1.2.3.1','%1.1','%1','CR','1');")
                                       .arg(r->study)
                                       .toUtf8();
            // The file is written inside the transaction, before the commit, so it is in place by
            // the time the rows can be seen. Any step that fails leaves recorded false.
            if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                WriteFile(r->file, "fresh") && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK)
                r->recorded = true;
            // If the commit was not reached, closing the connection rolls the open transaction
            // back.
            sqlite3_close(db);
            return SQLITE_OK;
        };
        sqlite3* workstation = nullptr;
        // Qt has no call for this hook, so the raw SQLite handle is looked up among the open
        // connections. Passing false keeps database() from opening one, and the type name is
        // checked before the cast because the handle's type depends on the driver.
        for (const QString& name : QSqlDatabase::connectionNames()) {
            const QSqlDatabase db = QSqlDatabase::database(name, false);
            const QVariant handle = db.isOpen() ? db.driver()->handle() : QVariant();
            if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
                workstation = *static_cast<sqlite3* const*>(handle.data());
        }
        QVERIFY(workstation);
        // SQLite calls this hook only in write-ahead log mode, and a connection has room for just
        // one. Setting it displaces the automatic checkpoint, which is itself such a hook.
        sqlite3_wal_hook(workstation, afterCommit, &receiver);
        boxes->queue({vb::vbYes});
        m.删除图像m()->trigger();
        // Brings back the automatic checkpoint at SQLite's default of 1000 pages. That also
        // removes afterCommit, so no pointer to the local receiver stays behind in the connection.
        sqlite3_wal_autocheckpoint(workstation, 1000);
        // Proves that the receiver really got in between the commit and the removal of the files;
        // without that the checks below would say nothing about the race.
        QVERIFY(receiver.recorded);

        // The rows the receiver committed after the delete, and its file.
        QCOMPARE(RowCount("Study"), 1);
        QCOMPARE(RowCount("dcmImage"), 1);
        QCOMPARE(ReadFile(a1), QByteArray("fresh"));
        QVERIFY(!QFile::exists(a2));
        QCOMPARE(FilesUnder(recv), QStringList{a1});
        QCOMPARE(boxes->count(), 1);
    }

    // The question names the report when the study has one to take along;
    // answered No, nothing goes.
    void studyDeleteQuestion_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("namesReport");
        QTest::newRow("new study") << "" << false;
        QTest::newRow("study with its report") << "report" << true;
        // Status is filled but no report has that key, so there is none to take along and the
        // question leaves it out.
        QTest::newRow("status of a report gone") << "gone" << false;
    }
    void studyDeleteQuestion() {
        QFETCH(QString, status);
        QFETCH(bool, namesReport);
        const qint64 key = AddReport({{"brname", "甲"}, {"rpdr", "王医生"}});
        QVariant link = Null();
        if (status == "report") link = QString::number(key);
        // Only one report exists, so its key plus 100 matches nothing.
        if (status == "gone") link = QString::number(key + 100);
        const qint64 uid = AddStudy("甲", "M", Today, link);
        frmMain& m = ShowMainList(2);
        SelectGridRow(m.MSHFlexGrid1(), 1);
        boxes->queue({vb::vbNo});
        m.删除图像m()->trigger();
        QCOMPARE(boxes->prompts(), QStringList{"你将删除编号为" + QString::number(uid) +
                                               (namesReport ? "的DICOM图像及其报告" : "的DICOM图像") +
                                               ",请确认是否删除?"});
        QCOMPARE(boxes->last().Title, QString("提示"));
        QCOMPARE(RowCount("Study"), 1);
        QCOMPARE(RowCount("reports"), 1);
    }

    // With no receive folder set the study's files cannot be found: its rows
    // and report go, its files stay, and the user is told so. A study that
    // lists no image has nothing left behind.
    void studyDeleteWithoutReceiveFolder() {
        const qint64 key = AddReport({{"brname", "甲"}, {"rpdr", "王医生"}});
        const qint64 uid = AddStudy("甲", "M", Today, QString::number(key));
        const qint64 bare = AddStudy("乙", "F", Today, Null());
        const QString a1 = AddImage(receiveFolder(), uid, "CR", "1", "1.2.3.1");
        // Emptied only after the image is in place and before the list is shown, so the file
        // exists but the program has no folder in which to look for it.
        Modini::WriteIni("input", "dir", "", Modini::IniPath());
        frmMain& m = ShowMainList(2);
        FlexGrid* g = m.MSHFlexGrid1();
        SelectGridRow(g, 1);
        m.删除图像m()->trigger();
        // The question comes first and the notice second, when the rows have already gone.
        QCOMPARE(boxes->prompts(),
                 (QStringList{"你将删除编号为" + QString::number(uid) + "的DICOM图像及其报告,请确认是否删除?",
                              "没有设置图像接收文件夹，该检查已从数据库中删除，其图像文件未删除"}));
        QCOMPARE(boxes->last().Title, QString("提示"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbInformation));
        QCOMPARE(RowCount("Study"), 1);
        QCOMPARE(RowCount("Patient"), 1);
        QCOMPARE(RowCount("reports"), 0);
        QCOMPARE(GridColumn(g, 0), QStringList{QString::number(bare)});
        QVERIFY(QFile::exists(a1));

        boxes->clear();
        SelectGridRow(g, 1);
        m.删除图像m()->trigger();
        // The second study lists no image, so the question is the only box and the notice does not
        // appear.
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(RowCount("Study"), 0);
        QVERIFY(!m.ListHasRows());
    }

    // Nothing is deleted when a link would take one of the study's files
    // outside the receive folder.
    void studyDeleteRefusals() {
        const qint64 uid = AddStudy("甲", "M", Today, Null());
        AddImage(receiveFolder(), uid, "CR", "1", "1.2.3.1");
        frmMain& m = ShowMainList(2);
        SelectGridRow(m.MSHFlexGrid1(), 1);

        QTemporaryDir outside;
        const QString linkFolder = receiveFolder() + "/CR/ID-甲";
        // The real folder has to go first, since a link cannot be made under a name that is taken.
        QVERIFY(QDir(linkFolder).removeRecursively());
        // From here on CR/ID-甲/1/1.2.3.1.dcm still looks like a path in the receive folder but
        // leads to the file of that name in the outside folder.
        QVERIFY(QFile::link(outside.path(), linkFolder));
        QVERIFY(Touch(outside.path() + "/1/1.2.3.1.dcm"));
        m.删除图像m()->trigger();
        QCOMPARE(boxes->prompts().last(), QString("图像文件不在图像接收文件夹内，操作取消"));
        // The study is still there, so the paths are checked before any row is deleted for good.
        QCOMPARE(RowCount("Study"), 1);
        QVERIFY(QFile::exists(outside.path() + "/1/1.2.3.1.dcm"));
    }

    // A refused statement keeps every row of the study.
    void refusedStudyDelete() {
        const qint64 key = AddReport({{"brname", "甲"}, {"rpdr", "王医生"}});
        const qint64 uid = AddStudy("甲", "M", Today, QString::number(key));
        const QString a1 = AddImage(receiveFolder(), uid, "CR", "1", "1.2.3.1");
        // The trigger makes SQLite refuse to delete the report, with this text as the error.
        // Whatever the same transaction had removed by then must come back, which the row counts
        // below check.
        ExecuteSql("create trigger refuse before delete on reports begin select raise(abort, '数据库被锁定'); end");
        frmMain& m = ShowMainList(2);
        SelectGridRow(m.MSHFlexGrid1(), 1);
        m.删除图像m()->trigger();
        // The database's own error text reaches the user unchanged, after the question.
        QCOMPARE(boxes->prompts().last(), QString("数据库被锁定"));
        QCOMPARE(boxes->last().Title, QString("系统错误"));
        QCOMPARE(RowCount("Study"), 1);
        QCOMPARE(RowCount("Patient"), 1);
        QCOMPARE(RowCount("reports"), 1);
        // Files are dealt with only after the rows are committed, so a failed delete leaves the
        // image on disk.
        QVERIFY(QFile::exists(a1));
        // The heading and the study's row: the list still shows what the database kept.
        QCOMPARE(m.MSHFlexGrid1()->Rows(), 2);
        QVERIFY(m.ListHasRows());
    }
};

// Supplies main(). The test class with its Q_OBJECT is declared in this .cpp, so the moc output
// has to be included after it, or the program would not link.
QTEST_MAIN(TestReportActions)
#include "tst_report_actions.moc"
