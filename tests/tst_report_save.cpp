// The editor's save and its own record actions: the checks of the fields,
// the row with its image slots and study link written together or not at
// all, the main window's list following by key, and the states that new,
// edit, copy, empty and delete leave.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "editor/DataRecord.h"
#include "editor/ReportImages.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "printing/Frmreport.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QtTest>
#include <memory>

using namespace Mmain;
using namespace ReportTest;
using ModADOconnect::ExecuteSql;
using ModADOconnect::OpenQuery;

namespace {
const QString Today = QDate::currentDate().toString(Qt::ISODate);

QString slotFile(int n) { return ReportImages::ImageSlotFile(n); }

}

class TestReportSave : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;

    DataRecord& newReport() {
        DataRecord& f = DataRecord::Get();
        FillValidReport(f);
        f.Savebj = "insert";
        f.UpdateId.clear();
        f.UpdateTable = true;
        return f;
    }

private Q_SLOTS:
    void init() {
        QVERIFY(StartEditorTest(folder, boxes));
        Modini::WriteIni("system", "machine", "放射科一号机", Modini::IniPath());
    }
    void cleanup() { EndEditorTest(folder, boxes); }

    // Each check in its order, with its message, the box that gets the
    // focus and whether its text is selected; nothing is written.
    void checks_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("selected");
        QTest::newRow("X-ray number of blanks") << "Text1" << "   " << "检查号不能为空" << false;
        QTest::newRow("name of blanks") << "Text2" << " " << "病人姓名不能为空" << false;
        QTest::newRow("no sex") << "Text3" << "" << "病人姓别不能为空" << false;
        QTest::newRow("no age") << "Text4" << "" << "年龄不能为空" << false;
        QTest::newRow("age not a number") << "Text4" << "45岁" << "年龄应该为数字" << true;
        QTest::newRow("age with exponent") << "Text4" << "4e1" << "年龄应该为数字" << true;
        QTest::newRow("no unit") << "ComboAge" << "" << "年龄单位不能为空" << false;
        QTest::newRow("unit 年") << "ComboAge" << "年" << "年龄单位不正确，请重新填写" << true;
        QTest::newRow("no date") << "Text9" << "" << "报告日期不能为空" << false;
        QTest::newRow("no such day") << "Text9" << "2024-02-30" << "报告日期格式不正确，请按照“yyyy-mm-dd”填写" << true;
        QTest::newRow("date in words") << "Text9" << "今天" << "报告日期格式不正确，请按照“yyyy-mm-dd”填写" << true;
        QTest::newRow("no count") << "Text10" << "" << "检查次数不能为空" << false;
        QTest::newRow("count not a number") << "Text10" << "一" << "检查次数应该为数字" << true;
        QTest::newRow("no doctor") << "Text12" << "" << "报告医师不能为空" << false;
        QTest::newRow("fee abc") << "Text13" << "abc" << "收费金额应该为数字" << true;
        QTest::newRow("fee 1,000") << "Text13" << "1,000" << "收费金额应该为数字" << true;
        QTest::newRow("no part") << "Combopart" << "" << "检查部位不能为空" << false;
        QTest::newRow("no findings") << "Text15" << "" << "X线征象不能为空" << false;
        QTest::newRow("no conclusion") << "Text16" << "" << "诊断意见不能为空" << false;
    }
    void checks() {
        QFETCH(QString, box);
        QFETCH(QString, value);
        QFETCH(QString, message);
        QFETCH(bool, selected);
        DataRecord& f = newReport();
        f.Show();
        // The findings page is hidden: its checks bring it forward.
        f.Buttnpic_Click();
        QWidget* w = f.window()->findChild<QWidget*>(box);
        QVERIFY(w);
        if (auto* t = qobject_cast<ThemedTextBox*>(w)) t->SetText(value);
        else if (auto* a = qobject_cast<ThemedTextArea*>(w)) a->SetText(value);
        else if (auto* c = qobject_cast<ComboBox*>(w)) c->SetText(value);
        f.ButtnSave_Click();
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().Prompt, message);
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        // The reporting doctor is never typed: its disabled box takes no focus.
        if (w->isEnabled()) QCOMPARE(f.window()->focusWidget(), w);
        if (auto* t = qobject_cast<ThemedTextBox*>(w)) QCOMPARE(t->SelLength(), selected ? int(value.size()) : 0);
        const bool findings = box == "Combopart" || box == "Text15" || box == "Text16";
        QCOMPARE(f.EditorPage, findings ? 0 : 1);
        QCOMPARE(RowCount("reports"), 0);
        QVERIFY(f.Text1()->isEnabled());
        QVERIFY(f.UpdateId.isEmpty());
    }

    // Every column as the rules store it, whatever the text holds: an
    // apostrophe, Chinese text, blanks, an empty box.
    void insertStoresEveryColumn() {
        DataRecord& f = newReport();
        f.Text1()->SetText("X'01");
        f.Text2()->SetText("O'Brien 张");
        f.Text4()->SetText("045");
        f.Text5()->SetText("");
        f.Text6()->SetText("内科");
        f.Text7()->SetText("李医生");
        f.Text8()->SetText("Z100");
        f.Text9()->SetText("2024-3-5");
        f.Text10()->SetText("2");
        f.Text11()->SetText("赵医生");
        f.Text13()->SetText("12.5");
        f.Combojs()->SetText("平扫");
        f.Text14()->SetText("胸部正位");
        f.Text15()->SetText("两肺纹理'清晰'。\n心影不大。");
        f.Text17()->SetText("  ");
        f.Text18()->SetText("M200");
        f.Text19()->SetText("阴性");
        f.ButtnSave_Click();
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(RowCount("reports"), 1);
        const qint64 key = f.UpdateId.toLongLong();
        QVERIFY(key > 0);
        const QueryResult r = OpenQuery("select * from reports where ctid=?", {key});
        const Recordset& row = *r.Data();
        const QStringList expected = {
            QString::number(key), "O'Brien 张", "男", "45", "岁", "", "内科", "李医生", "Z100", "2024-03-05", Today,
            "赵医生", "王医生", "放射科一号机", "12.5", "胸部", "平扫", "胸部正位", "两肺纹理'清晰'。\n心影不大。",
            "胸部未见异常。", "2", "  ", "M200", "阴性", "X'01"};
        for (int i = 0; i < expected.size(); ++i) QCOMPARE(row.Text(i), expected[i]);
        QVERIFY(row.IsNull(5));
        for (int i = 25; i <= 34; ++i)
            if (i != 33) QVERIFY2(row.IsNull(i), qPrintable(QString::number(i)));
        QCOMPARE(row.Text(33), QString("0"));
        QCOMPARE(row.Text(35), QString("N"));
    }

    void emptyFeeAndEmptyMachine() {
        Modini::WriteIni("system", "machine", "", Modini::IniPath());
        DataRecord& f = newReport();
        f.LoadFacilityName();
        f.ButtnSave_Click();
        const qint64 key = f.UpdateId.toLongLong();
        QCOMPARE(Column(key, "times").toString(), QString("0"));
        QCOMPARE(Column(key, "facility is null").toInt(), 0);
        QCOMPARE(Column(key, "facility").toString(), QString(""));
    }

    // After a save the report is on view; a second save does nothing, and
    // after Enable the same row is updated: its report date, study link and
    // printed mark stay, the workstation becomes the one that saved last.
    void saveViewEditSave() {
        DataRecord& f = newReport();
        f.ButtnSave_Click();
        const qint64 key = f.UpdateId.toLongLong();
        QVERIFY(!f.Text1()->isEnabled());
        QCOMPARE(ButtonWord(f), QString("1110100010"));
        f.ButtnSave_Click();
        QCOMPARE(RowCount("reports"), 1);
        ExecuteSql("update reports set rpdate='2020-01-01', obligate8='Y', obligate6=7, facility='旧机器' where ctid=?",
                   {key});
        f.ButtnEnable_Click();
        QCOMPARE(f.Savebj, QString("update"));
        QCOMPARE(ButtonWord(f), QString("0001011101"));
        f.Text16()->SetText("修改后的诊断。");
        f.ButtnSave_Click();
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(RowCount("reports"), 1);
        QCOMPARE(f.UpdateId, QString::number(key));
        QCOMPARE(Column(key, "checkconclusion").toString(), QString("修改后的诊断。"));
        QCOMPARE(Column(key, "rpdate").toString(), QString("2020-01-01"));
        QCOMPARE(Column(key, "obligate8").toString(), QString("Y"));
        QCOMPARE(Column(key, "obligate6").toInt(), 7);
        QCOMPARE(Column(key, "facility").toString(), QString("放射科一号机"));
    }

    // A refused statement leaves the database as it was and the editor in
    // its edit state, so that the user can save again.
    void refusedInsertChangesNothing() {
        ExecuteSql("create trigger refuse before insert on reports begin select raise(abort, '磁盘已满'); end");
        DataRecord& f = newReport();
        f.ButtnSave_Click();
        QCOMPARE(boxes->prompts(), QStringList{"磁盘已满"});
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(RowCount("reports"), 0);
        QVERIFY(f.Text1()->isEnabled());
        QVERIFY(f.ButtnSave()->isEnabled());
        QVERIFY(f.UpdateId.isEmpty());
        ExecuteSql("drop trigger refuse");
        f.ButtnSave_Click();
        QCOMPARE(RowCount("reports"), 1);
    }

    void updateOfAVanishedReport() {
        DataRecord& f = newReport();
        f.Savebj = "update";
        f.UpdateId = "999";
        // Not kept as a new report: the editor stays as it was.
        boxes->queue({vb::vbNo});
        f.ButtnSave_Click();
        QCOMPARE(boxes->count(), 1);
        QVERIFY(boxes->last().Prompt.startsWith("该报告已被其他工作站删除。"));
        QVERIFY(f.Text1()->isEnabled());
        QCOMPARE(RowCount("reports"), 0);
    }

    // The image slots: a slot with a picture stores its file and its source
    // "path|frame" ("|" without a source), the others Null; a slot whose
    // file has gone while its picture is shown refuses the save.
    void imageSlots() {
        DataRecord& f = newReport();
        const QByteArray one = Jpeg(1), three = Jpeg(3, 64, 48);
        QVERIFY(WriteFile(slotFile(1), one));
        QVERIFY(WriteFile(slotFile(3), three));
        // A file left from before counts for nothing without its picture.
        QVERIFY(WriteFile(slotFile(2), Jpeg(2)));
        QVERIFY(f.LoadImageSlot(0, slotFile(1)));
        QVERIFY(f.LoadImageSlot(2, slotFile(3)));
        f.Txtdicompic(0)->SetText("CR/ID-1/1/1.2.3.dcm");
        f.Txtdicomxh(0)->SetText("2");
        QCOMPARE(QList<bool>(ImageSlotFlags.begin(), ImageSlotFlags.begin() + 4), (QList<bool>{true, false, true, false}));
        f.ButtnSave_Click();
        QCOMPARE(boxes->count(), 0);
        const qint64 key = f.UpdateId.toLongLong();
        QCOMPARE(Column(key, "picref1").toString(), QString("CR/ID-1/1/1.2.3.dcm|2"));
        QCOMPARE(Column(key, "picjpg1").toByteArray(), one);
        // A picture from no DICOM file still sets both its columns.
        QCOMPARE(Column(key, "picref3").toString(), QString("|"));
        QCOMPARE(Column(key, "picjpg3").toByteArray(), three);
        for (const char* c : {"picref2", "picjpg2", "picref4", "picjpg4"}) QVERIFY(Column(key, c).isNull());

        // Slot 3's file is gone while its picture is shown.
        f.ButtnEnable_Click();
        QVERIFY(QFile::remove(slotFile(3)));
        f.Text16()->SetText("改");
        f.ButtnSave_Click();
        QCOMPARE(boxes->prompts(), QStringList{"第3幅报告图像的文件已丢失，请删除该图像后再保存报告"});
        QVERIFY(f.Text1()->isEnabled());
        QCOMPARE(Column(key, "checkconclusion").toString(), QString("胸部未见异常。"));
        QCOMPARE(Column(key, "picjpg3").toByteArray(), three);
        // The slot deleted, the save goes through and stores it as Null.
        f.Picload_MouseDown(2, 1, 0, 5, 5);
        f.ButtnPicDel_Click();
        QVERIFY(!ImageSlotFlags[2]);
        f.ButtnSave_Click();
        QVERIFY(Column(key, "picjpg3").isNull());
        QVERIFY(Column(key, "picref3").isNull());
        QCOMPARE(Column(key, "picjpg1").toByteArray(), one);
        QCOMPARE(Column(key, "checkconclusion").toString(), QString("改"));
    }

    // A report made from a received study, saved in the study list: the
    // study's status takes the new key in the same transaction, and the
    // study's row, found by its PatientUID, shows it as done.
    void studyLink() {
        const qint64 a = AddStudy("甲", "M", Today, Null());
        const qint64 b = AddStudy("乙", "F", Today, Null());
        frmMain& m = ShowMainList(2);
        FlexGrid* g = m.MSHFlexGrid1();
        QCOMPARE(g->Rows(), 3);
        // The feed moved the selection to the other study meanwhile.
        g->SetRow(2);
        g->SetRowSel(2);
        DataRecord& f = newReport();
        f.TreeView1()->Add(QString(), TreeView::tvwLast, "top" + QString::number(a), "图象信息");
        f.ButtnSave_Click();
        QCOMPARE(boxes->count(), 0);
        const QString key = f.UpdateId;
        QCOMPARE(Column(key.toLongLong(), "obligate6").toLongLong(), a);
        const QueryResult s = OpenQuery("select Status from Study where PatientUID=?", {a});
        QCOMPARE(s.Data()->Text(0), key);
        QCOMPARE(g->TextMatrix(1, 8), QString("完成"));
        QCOMPARE(g->TextMatrix(1, 9), key);
        QCOMPARE(g->TextMatrix(2, 8), QString("新"));
        QCOMPARE(g->TextMatrix(2, 9), QString());
        // In the study list a saved report offers no new one.
        QVERIFY(!f.ButtnNew()->isEnabled());
        Q_UNUSED(b);
    }

    void refusedStudyLinkKeepsNoReport() {
        const qint64 a = AddStudy("甲", "M", Today, Null());
        frmMain& m = ShowMainList(2);
        ExecuteSql("create trigger refuse before update on Study begin select raise(abort, '数据库被锁定'); end");
        DataRecord& f = newReport();
        f.TreeView1()->Add(QString(), TreeView::tvwLast, "top" + QString::number(a), "图象信息");
        f.ButtnSave_Click();
        QCOMPARE(boxes->prompts(), QStringList{"数据库被锁定"});
        QCOMPARE(RowCount("reports"), 0);
        QVERIFY(f.UpdateId.isEmpty());
        QVERIFY(f.Text1()->isEnabled());
        QCOMPARE(m.MSHFlexGrid1()->TextMatrix(1, 8), QString("新"));
    }

    // A report written from scratch in the study list links no study.
    void noTreeNoLink() {
        AddStudy("甲", "M", Today, Null());
        ShowMainList(2);
        DataRecord& f = newReport();
        f.ButtnSave_Click();
        QCOMPARE(Column(f.UpdateId.toLongLong(), "obligate6").toInt(), 0);
        QCOMPARE(OpenQuery("select count(*) from Study where Status is not null").Data()->Fields(0).toInt(), 0);
    }

    // The report list follows a save: an insert takes the empty list's blank
    // row or is appended and selected; an update rewrites the report's own
    // row, wherever the selection is; a list without the report is left.
    void reportListPatches() {
        frmMain& m = ShowMainList(1);
        FlexGrid* g = m.MSHFlexGrid1();
        QVERIFY(!m.ListHasRows());
        DataRecord& f = newReport();
        f.Text6()->SetText("内科");
        f.Text7()->SetText("李医生");
        f.Text4()->SetText("045");
        f.ButtnSave_Click();
        const QString first = f.UpdateId;
        QCOMPARE(g->Rows(), 2);
        QVERIFY(m.ListHasRows());
        QCOMPARE(GridRow(g, 1), (QStringList{"X2024001", "张三", "男", "45岁", "内科", Today, "王医生", "胸部未见异常。",
                                           "李医生", "", first, "-"}));
        CloseEditor();

        DataRecord& f2 = newReport();
        f2.Text2()->SetText("李四");
        f2.ButtnSave_Click();
        const QString second = f2.UpdateId;
        QCOMPARE(g->Rows(), 3);
        QCOMPARE(g->TextMatrix(2, 10), second);
        QCOMPARE(g->RowSel(), 2);
        QCOMPARE(g->Row(), 2);

        // Edit the first report while the second row is selected.
        f2.UpdateId = first;
        f2.ButtnEnable_Click();
        f2.Text2()->SetText("张三丰");
        f2.ButtnSave_Click();
        QCOMPARE(g->TextMatrix(1, 1), QString("张三丰"));
        QCOMPARE(g->TextMatrix(2, 1), QString("李四"));

        // Not listed: nothing changes.
        const QStringList before = GridRow(g, 1) + GridRow(g, 2);
        const qint64 other = AddReport({{"brname", "别人"}, {"rpdr", "王医生"}});
        f2.UpdateId = QString::number(other);
        f2.ButtnEnable_Click();
        f2.ButtnSave_Click();
        QCOMPARE(GridRow(g, 1) + GridRow(g, 2), before);

        // Opened from where the list is not to follow.
        f2.Savebj = "insert";
        f2.UpdateTable = false;
        f2.ButtnEnable_Click();
        f2.Savebj = "insert";
        f2.ButtnSave_Click();
        QCOMPARE(g->Rows(), 3);
    }

    // ---- the record actions

    // The states the actions leave, from a saved report on view: fields,
    // buttons (New Enable Copy Save Del mbzr Swmb Clear Print Addpic) and the
    // mode members.
    void actionStates_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("listMode");
        QTest::addColumn<bool>("fields");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<QString>("savebj");
        QTest::addColumn<bool>("keyKept");
        QTest::newRow("new") << "new" << 1 << true << "0001011101" << "insert" << false;
        QTest::newRow("copy") << "copy" << 1 << true << "0001011101" << "insert" << false;
        QTest::newRow("edit") << "edit" << 1 << true << "0001011101" << "update" << true;
        QTest::newRow("delete, report list") << "delete" << 1 << false << "1000000000" << "update" << false;
        QTest::newRow("delete, study list") << "delete" << 2 << false << "0000000000" << "update" << false;
    }
    void actionStates() {
        QFETCH(QString, action);
        QFETCH(int, listMode);
        QFETCH(bool, fields);
        QFETCH(QString, buttons);
        QFETCH(QString, savebj);
        QFETCH(bool, keyKept);
        MainListMode = listMode;
        DataRecord& f = newReport();
        f.ButtnSave_Click();
        const QString key = f.UpdateId;
        f.Savebj = "update";
        if (action == "new") f.ButtnNew_Click();
        if (action == "copy") f.ButtnCopy_Click();
        if (action == "edit") f.ButtnEnable_Click();
        if (action == "delete") f.ButtnDel_Click();
        for (QWidget* w : f.EditFields()) QCOMPARE(w->isEnabled(), fields);
        QCOMPARE(ButtonWord(f), buttons);
        QCOMPARE(f.Savebj, savebj);
        QCOMPARE(f.UpdateId, keyKept ? key : QString());
    }

    // New and delete empty the fields to their defaults and the image area;
    // copy keeps the content but takes today's date and the signed-in user.
    void newCopyAndEmptyFields() {
        DataRecord& f = newReport();
        f.Text9()->SetText("2020-01-02");
        f.Text12()->SetText("李医生");
        f.Txtdicompic(1)->SetText("/a.dcm");
        ImageSlotFlags[1] = true;
        f.TreeView1()->Add(QString(), TreeView::tvwLast, "top5", "图象信息");
        f.ButtnCopy_Click();
        QCOMPARE(f.Text9()->Text(), Today);
        QCOMPARE(f.Text12()->Text(), QString("王医生"));
        QCOMPARE(f.Text2()->Text(), QString("张三"));
        QVERIFY(ImageSlotFlags[1]);
        QCOMPARE(f.TreeView1()->Count(), 1);

        f.ButtnNew_Click();
        const QStringList defaults = {f.Text1()->Text(), f.Text2()->Text(), f.Text3()->Text(), f.Text4()->Text(),
                                      f.ComboAge()->Text(), f.Text9()->Text(), f.Text10()->Text(),
                                      f.Text12()->Text(), f.Text15()->Text(), f.Combopart()->Text()};
        QCOMPARE(defaults, (QStringList{"", "", "男", "", "岁", Today, "1", "王医生", "", ""}));
        QVERIFY(!ImageSlotFlags[1]);
        QCOMPARE(f.Txtdicompic(1)->Text(), QString());
        QCOMPARE(f.TreeView1()->Count(), 0);
        QVERIFY(!f.Text12()->isEnabled());

        // Emptying works only while the fields can be typed in.
        f.Text2()->SetText("王五");
        f.SetEditFieldsEnabled(false);
        f.ButtnClear_Click();
        QCOMPARE(f.Text2()->Text(), QString("王五"));
        f.SetEditFieldsEnabled(true);
        f.ButtnClear_Click();
        QCOMPARE(f.Text2()->Text(), QString());
    }

    // Edit and delete of another doctor's report need the right to edit
    // others' reports; the comparison is exact.
    void ownership_data() {
        QTest::addColumn<QString>("doctor");
        QTest::addColumn<bool>("othersRight");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("own") << "王医生" << false << true;
        QTest::newRow("other") << "李医生" << false << false;
        QTest::newRow("trailing blank") << "王医生 " << false << false;
        QTest::newRow("other, with the right") << "李医生" << true << true;
    }
    void ownership() {
        QFETCH(QString, doctor);
        QFETCH(bool, othersRight);
        QFETCH(bool, allowed);
        const qint64 key = AddReport({{"brname", "张三"}, {"rpdr", doctor}});
        UserRights[2] = othersRight;
        DataRecord& f = DataRecord::Get();
        f.Text12()->SetText(doctor);
        f.UpdateId = QString::number(key);
        f.Savebj = "update";
        f.ButtnEnable_Click();
        QCOMPARE(f.Text1()->isEnabled(), allowed);
        if (!allowed) QCOMPARE(boxes->last().Prompt, QString("你没有修改其他人所建报告的权限，操作取消"));
        boxes->clear();
        f.ButtnDel_Click();
        QCOMPARE(RowCount("reports"), allowed ? 0 : 1);
        if (!allowed) QCOMPARE(boxes->prompts(), QStringList{"你没有删除其他人所建报告的权限，操作取消"});
    }

    void deleteRefusalsAndCancel() {
        DataRecord& f = newReport();
        f.ButtnDel_Click();
        QCOMPARE(boxes->prompts(), QStringList{"新建状态下不能删除报告记录"});
        QCOMPARE(boxes->last().Title, QString("系统错误"));
        f.ButtnSave_Click();
        boxes->clear();
        boxes->queue({vb::vbCancel});
        f.ButtnDel_Click();
        QCOMPARE(boxes->prompts(), QStringList{"你将删除本报告,删除后将不能恢复,请确认是否删除?"});
        QCOMPARE(boxes->last().Buttons, int(vb::vbOKCancel));
        QCOMPARE(RowCount("reports"), 1);
        QVERIFY(!f.UpdateId.isEmpty());
    }

    // A delete in the report list removes the report's own row, wherever
    // the selection is; its only row leaves the empty list.
    void deleteInTheReportList() {
        const qint64 a = AddReport({{"brname", "甲"}, {"rpdr", "王医生"}, {"rpdate", Today}});
        const qint64 b = AddReport({{"brname", "乙"}, {"rpdr", "王医生"}, {"rpdate", Today}});
        frmMain& m = ShowMainList(1);
        FlexGrid* g = m.MSHFlexGrid1();
        QCOMPARE(g->Rows(), 3);
        g->SetRow(2);
        g->SetRowSel(2);
        DataRecord& f = DataRecord::Get();
        f.UpdateTable = true;
        f.Text12()->SetText("王医生");
        f.UpdateId = QString::number(a);
        f.ButtnDel_Click();
        QCOMPARE(g->Rows(), 2);
        QCOMPARE(g->TextMatrix(1, 10), QString::number(b));
        f.UpdateId = QString::number(b);
        f.ButtnDel_Click();
        QCOMPARE(g->Rows(), 2);
        QVERIFY(!m.ListHasRows());
        QCOMPARE(g->BackColorSel(), 0xFFFFFF);
        QCOMPARE(GridRow(g, 1), QStringList(12, QString()));
        QCOMPARE(RowCount("reports"), 0);
    }

    // A delete frees the study made into the report, in the database and in
    // the study list (found by PatientUID); a refused study update keeps the
    // report too.
    void deleteFreesTheStudy() {
        const qint64 key = AddReport({{"brname", "甲"}, {"rpdr", "王医生"}});
        const qint64 other = AddStudy("乙", "F", Today, Null());
        const qint64 uid = AddStudy("甲", "M", Today, QString::number(key));
        frmMain& m = ShowMainList(2);
        FlexGrid* g = m.MSHFlexGrid1();
        QCOMPARE(g->TextMatrix(2, 8), QString("完成"));
        g->SetRow(1);
        g->SetRowSel(1);
        DataRecord& f = DataRecord::Get();
        f.UpdateTable = true;
        f.Text12()->SetText("王医生");
        f.UpdateId = QString::number(key);

        ExecuteSql("create trigger refuse before update on Study begin select raise(abort, '数据库被锁定'); end");
        f.ButtnDel_Click();
        QCOMPARE(boxes->prompts().last(), QString("数据库被锁定"));
        QCOMPARE(boxes->last().Title, QString("系统错误"));
        QCOMPARE(RowCount("reports"), 1);
        QCOMPARE(f.UpdateId, QString::number(key));
        QCOMPARE(g->TextMatrix(2, 8), QString("完成"));

        ExecuteSql("drop trigger refuse");
        f.ButtnDel_Click();
        QCOMPARE(RowCount("reports"), 0);
        QVERIFY(OpenQuery("select Status from Study where PatientUID=?", {uid}).Data()->IsNull(0));
        QCOMPARE(g->TextMatrix(2, 8), QString("新"));
        QCOMPARE(g->TextMatrix(2, 9), QString());
        QCOMPARE(g->TextMatrix(1, 0), QString::number(other));
        QVERIFY(!f.ButtnNew()->isEnabled());
    }

    // Print from the editor: only a saved report that is not being edited.
    void printButton() {
        DataRecord& f = newReport();
        ModalScript modal;
        f.ButtnPrint_Click();
        QCOMPARE(boxes->prompts(), QStringList{"新建状态或修改状态下不能进行此操作，请保存报告后打印"});
        f.ButtnSave_Click();
        f.ButtnPrint_Click();
        QCOMPARE(modal.shown, QStringList{"Frmreport"});
        QCOMPARE(Frmreport::Get().OpenStatus, QString("datarecord"));
        QCOMPARE(Frmreport::Get().EditorKey, f.UpdateId);
    }
};

QTEST_MAIN(TestReportSave)
#include "tst_report_save.moc"
