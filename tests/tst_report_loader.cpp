// The report loader and the prior-reports dialog: a stored report into the
// editor in each hand-off's mode, field by field, with its image references;
// a report that cannot be read changes nothing; the dialog's list, its view
// and copy, and the X-ray number's look-up that opens it.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "editor/DataRecord.h"
#include "editor/Frmcfsj.h"
#include "editor/ReportImages.h"
#include "editor/ReportLoader.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QtTest>
#include <memory>

using namespace Mmain;
using namespace ReportTest;
using ModADOconnect::ExecuteSql;

Q_DECLARE_METATYPE(ReportHandOff)

namespace {
const QString Today = QDate::currentDate().toString(Qt::ISODate);

QVariantMap fullReport() {
    return {{"obligate5", "X'77"},   {"brname", "O'Neil 李"},     {"sex", "女"},          {"age", 45},
            {"ageunit", "岁"},       {"bedid", "13800000000"},     {"sectionoffice", "内科"}, {"utpatientid", "李医生"},
            {"inpatientid", "Z1"},   {"pgdate", "2024-03-05"},     {"rpdate", "2024-03-06"}, {"obligate1", 2},
            {"pgdr", "赵医生"},      {"rpdr", "钱医生"},           {"times", 12.5},        {"part", "胸部,腹部"},
            {"checktechnique", "平扫"}, {"checkname", "胸腹联合"}, {"checksymptom", "所见。"},
            {"checkconclusion", "结论。"}, {"obligate2", "3床"},   {"obligate3", "M9"},    {"obligate4", "阴性"},
            {"facility", "一号机"},  {"obligate6", 0}};
}

QString slotFile(int n) { return ReportImages::ImageSlotFile(n); }

QList<bool> flags() { return {ImageSlotFlags[0], ImageSlotFlags[1], ImageSlotFlags[2], ImageSlotFlags[3]}; }

// The 22 fields in the loader's order.
QStringList fieldTexts(DataRecord& f) {
    return {f.Text1()->Text(),  f.Text2()->Text(),     f.Text3()->Text(),     f.Text4()->Text(),
            f.ComboAge()->Text(), f.Text5()->Text(),   f.Text6()->Text(),     f.Text7()->Text(),
            f.Text8()->Text(),  f.Text9()->Text(),     f.Text10()->Text(),    f.Text11()->Text(),
            f.Text12()->Text(), f.Text13()->Text(),    f.Combopart()->Text(), f.Combojs()->Text(),
            f.Text14()->Text(), f.Text15()->Text(),    f.Text16()->Text(),    f.Text17()->Text(),
            f.Text18()->Text(), f.Text19()->Text()};
}
}

class TestReportLoader : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;

    // The editor open on a new report, as when the dialog is opened from it.
    DataRecord& editorOnANewReport() {
        DataRecord& f = DataRecord::Get();
        f.ButtnNew_Click();
        f.UpdateTable = true;
        return f;
    }

private Q_SLOTS:
    void init() { QVERIFY(StartEditorTest(folder, boxes)); }
    void cleanup() { EndEditorTest(folder, boxes); }

    // Every field of the row, in the loader's order; a copy takes today's
    // date and the signed-in user instead of the stored ones.
    void fieldMap_data() {
        QTest::addColumn<ReportHandOff>("mode");
        QTest::newRow("view") << ReportHandOff::MainView;
        QTest::newRow("copy") << ReportHandOff::MainCopy;
    }
    void fieldMap() {
        QFETCH(ReportHandOff, mode);
        const qint64 key = AddReport(fullReport());
        QVERIFY(LoadReportIntoEditor(QString::number(key), mode));
        const bool copy = mode == ReportHandOff::MainCopy;
        QCOMPARE(fieldTexts(DataRecord::Get()),
                 (QStringList{"X'77", "O'Neil 李", "女", "45", "岁", "13800000000", "内科", "李医生", "Z1",
                              copy ? Today : "2024-03-05", "2", "赵医生", copy ? "王医生" : "钱医生", "12.50",
                              "胸部,腹部", "平扫", "胸腹联合", "所见。", "结论。", "3床", "M9", "阴性"}));
        QCOMPARE(boxes->count(), 0);
    }

    void storedForms_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("shown");
        QTest::newRow("fee 0") << "times" << QVariant(0) << "Text13" << "0.00";
        QTest::newRow("fee Null") << "times" << Null() << "Text13" << "";
        QTest::newRow("whole fee") << "times" << QVariant(30) << "Text13" << "30.00";
        QTest::newRow("date and time") << "pgdate" << QVariant("2024-03-05 08:30:00") << "Text9" << "2024-03-05";
        QTest::newRow("Null contact") << "bedid" << Null() << "Text5" << "";
        QTest::newRow("blanks kept") << "obligate2" << QVariant("  ") << "Text17" << "  ";
        QTest::newRow("real age") << "age" << QVariant(1.5) << "Text4" << "1.5";
    }
    void storedForms() {
        QFETCH(QString, column);
        QFETCH(QVariant, stored);
        QFETCH(QString, box);
        QFETCH(QString, shown);
        QVariantMap row = fullReport();
        row[column] = stored;
        QVERIFY(LoadReportIntoEditor(QString::number(AddReport(row)), ReportHandOff::MainView));
        auto* w = DataRecord::Get().window()->findChild<ThemedTextBox*>(box);
        QVERIFY(w);
        QCOMPARE(w->Text(), shown);
    }

    // Each hand-off's buttons, fields and members.
    void modes_data() {
        QTest::addColumn<ReportHandOff>("mode");
        QTest::addColumn<bool>("editRight");
        QTest::addColumn<bool>("fromNewReport");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<bool>("fields");
        QTest::addColumn<QString>("savebj");
        QTest::addColumn<bool>("keyKept");
        QTest::addColumn<bool>("updateTable");
        QTest::addColumn<int>("page");
        using M = ReportHandOff;
        QTest::newRow("main view") << M::MainView << true << false << "1110100010" << false << "update" << true << true << 0;
        QTest::newRow("main view, no edit right")
            << M::MainView << false << false << "0000000010" << false << "update" << true << true << 0;
        QTest::newRow("main copy") << M::MainCopy << true << false << "0001011101" << true << "insert" << false << true << 0;
        QTest::newRow("main modify") << M::MainModify << true << false << "0001011101" << true << "update" << true << true << 0;
        QTest::newRow("report of a study") << M::StudyReport << false << false << "0100100010" << false << "update" << true << true << 1;
        QTest::newRow("query view") << M::QueryView << true << false << "1110100010" << false << "update" << true << false << 0;
        QTest::newRow("prior view") << M::PriorView << true << true << "1110100010" << false << "update" << true << false << 0;
        QTest::newRow("prior view, no edit right")
            << M::PriorView << false << true << "0000000010" << false << "update" << true << false << 0;
        QTest::newRow("prior copy") << M::PriorCopy << false << true << "0001011101" << true << "insert" << false << true << 0;
    }
    void modes() {
        QFETCH(ReportHandOff, mode);
        QFETCH(bool, editRight);
        QFETCH(bool, fromNewReport);
        QFETCH(QString, buttons);
        QFETCH(bool, fields);
        QFETCH(QString, savebj);
        QFETCH(bool, keyKept);
        QFETCH(bool, updateTable);
        QFETCH(int, page);
        const qint64 key = AddReport(fullReport());
        if (fromNewReport) editorOnANewReport();
        UserRights[1] = editRight;
        DataRecord& f = DataRecord::Get();
        f.EditorPage = 1 - page;
        f.UpdateTable = !updateTable;
        QVERIFY(LoadReportIntoEditor(QString::number(key), mode));
        QCOMPARE(ButtonWord(f), buttons);
        for (QWidget* w : f.EditFields()) QVERIFY2(w->isEnabled() == fields, qPrintable(w->objectName()));
        QCOMPARE(f.Savebj, savebj);
        QCOMPARE(f.UpdateId, keyKept ? QString::number(key) : QString());
        QCOMPARE(f.UpdateTable, updateTable);
        QCOMPARE(f.EditorPage, page);
    }

    // A reference splits at its one "|" into the slot's path and frame; any
    // other count is reported once for that slot and leaves its boxes empty.
    void references_data() {
        QTest::addColumn<QVariant>("ref");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("reported");
        QTest::newRow("path and frame") << QVariant("/CR/ID/1/1.2.dcm|3") << "/CR/ID/1/1.2.dcm" << "3" << false;
        QTest::newRow("no bar") << QVariant("/CR/ID/1/1.2.dcm") << "" << "" << true;
        QTest::newRow("two bars") << QVariant("a|b|3") << "" << "" << true;
        QTest::newRow("empty") << QVariant("") << "" << "" << false;
        QTest::newRow("Null") << Null() << "" << "" << false;
    }
    void references() {
        QFETCH(QVariant, ref);
        QFETCH(QString, path);
        QFETCH(QString, frame);
        QFETCH(bool, reported);
        QVariantMap row = fullReport();
        row["picref2"] = ref;
        row["picref4"] = "/MR/x.dcm|0";
        QVERIFY(LoadReportIntoEditor(QString::number(AddReport(row)), ReportHandOff::MainView));
        DataRecord& f = DataRecord::Get();
        QCOMPARE(f.Txtdicompic(1)->Text(), path);
        QCOMPARE(f.Txtdicomxh(1)->Text(), frame);
        QCOMPARE(f.Txtdicompic(3)->Text(), QString("/MR/x.dcm"));
        QCOMPARE(f.Txtdicomxh(3)->Text(), QString("0"));
        QCOMPARE(boxes->prompts(), reported ? QStringList{"图像数据调入出错，一副图象未能打开"} : QStringList());
        if (reported) QCOMPARE(boxes->last().Title, QString("提示"));
    }

    // A report that cannot be read: its message and nothing else; a main
    // window's hand-off does not even load the editor.
    void reportThatCannotBeRead_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("vanished") << "999";
        QTest::newRow("blank row") << "";
    }
    void reportThatCannotBeRead() {
        QFETCH(QString, key);
        QVERIFY(!LoadReportIntoEditor(key, ReportHandOff::MainView));
        QCOMPARE(boxes->prompts(), QStringList{"没有符合条件的数据返回"});
        QCOMPARE(boxes->last().Title, QString("系统错误"));
        QVERIFY(!DataRecord::Get().IsLoaded());
    }

    // The pictures: each stored JPEG becomes its slot's file, byte for byte,
    // and picture; the files of the report shown before go; a flag is set
    // exactly for a slot with a picture. Saved unchanged, the same bytes are
    // stored again.
    void pictures() {
        const QByteArray two = Jpeg(2, 80, 60), four = Jpeg(4, 20, 10);
        QVariantMap row = fullReport();
        row["picjpg2"] = two;
        row["picref2"] = "CR/ID/1/1.2.dcm|3";
        row["picref3"] = "CR/ID/1/1.3.dcm|1";
        row["picjpg4"] = four;
        row["rpdr"] = "王医生";
        const qint64 key = AddReport(row);
        QVERIFY(WriteFile(slotFile(1), Jpeg(9)));
        QVERIFY(WriteFile(slotFile(3), Jpeg(9)));
        ImageSlotFlags[0] = ImageSlotFlags[2] = true;
        QVERIFY(LoadReportIntoEditor(QString::number(key), ReportHandOff::MainModify));
        DataRecord& f = DataRecord::Get();
        QCOMPARE(flags(), (QList<bool>{false, true, false, true}));
        QVERIFY(!QFile::exists(slotFile(1)));
        QVERIFY(!QFile::exists(slotFile(3)));
        QCOMPARE(ReadFile(slotFile(2)), two);
        QCOMPARE(ReadFile(slotFile(4)), four);
        QCOMPARE(f.Picload(1)->Tag, slotFile(2));
        QVERIFY(f.Picload(2)->Tag.isEmpty());
        // A reference without its picture keeps its source; a picture
        // without a reference has none.
        QCOMPARE(f.Txtdicompic(2)->Text(), QString("CR/ID/1/1.3.dcm"));
        QCOMPARE(f.Txtdicompic(3)->Text(), QString());
        f.ButtnSave_Click();
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(Column(key, "picjpg2").toByteArray(), two);
        QCOMPARE(Column(key, "picjpg4").toByteArray(), four);
        QCOMPARE(Column(key, "picref2").toString(), QString("CR/ID/1/1.2.dcm|3"));
        QVERIFY(Column(key, "picjpg3").isNull());
    }

    void pictureThatIsNoPicture() {
        QVariantMap row = fullReport();
        row["picjpg1"] = QByteArray("not a jpeg");
        row["picjpg2"] = Jpeg(2);
        QVERIFY(LoadReportIntoEditor(QString::number(AddReport(row)), ReportHandOff::MainView));
        QCOMPARE(boxes->prompts(), QStringList{"图像数据调入出错，一副图象未能打开"});
        QCOMPARE(flags(), (QList<bool>{false, true, false, false}));
        QVERIFY(DataRecord::Get().Picload(0)->Tag.isEmpty());
    }

    // The study's tree is built from the report's study; a report of no
    // study has none, and its copy links to none.
    void studyTree() {
        const qint64 uid = AddStudy("甲", "M", Today, Null());
        ExecuteSql("insert into Series (SeriesInstanceUID,SeriesNumber,ReferencedStudyComponent,Modality) "
                   "values ('1.9.1','1',?,'CR')",
                   {"1.2." + QString::number(uid)});
        QVariantMap row = fullReport();
        row["obligate6"] = uid;
        QVERIFY(LoadReportIntoEditor(QString::number(AddReport(row)), ReportHandOff::MainCopy));
        DataRecord& f = DataRecord::Get();
        QCOMPARE(f.TreeView1()->Count(), 2);
        QCOMPARE(f.TreeView1()->Node(1)->Key(), "top" + QString::number(uid));
        f.ButtnSave_Click();
        QCOMPARE(Column(f.UpdateId.toLongLong(), "obligate6").toLongLong(), uid);

        QVERIFY(LoadReportIntoEditor(QString::number(AddReport(fullReport())), ReportHandOff::MainCopy));
        QCOMPARE(f.TreeView1()->Count(), 0);
        f.ButtnSave_Click();
        QCOMPARE(Column(f.UpdateId.toLongLong(), "obligate6").toInt(), 0);
    }

    // The prior-reports dialog's view and copy and the query form's view open
    // every series of the report's study; the main window's hand-offs leave
    // them closed.
    void seriesOpenByHandOff_data() {
        QTest::addColumn<ReportHandOff>("mode");
        QTest::addColumn<bool>("open");
        using M = ReportHandOff;
        QTest::newRow("main view") << M::MainView << false;
        QTest::newRow("main copy") << M::MainCopy << false;
        QTest::newRow("main modify") << M::MainModify << false;
        QTest::newRow("report of a study") << M::StudyReport << false;
        QTest::newRow("query view") << M::QueryView << true;
        QTest::newRow("prior view") << M::PriorView << true;
        QTest::newRow("prior copy") << M::PriorCopy << true;
    }
    void seriesOpenByHandOff() {
        QFETCH(ReportHandOff, mode);
        QFETCH(bool, open);
        const qint64 uid = AddStudy("甲", "M", Today, Null());
        const QString study = "1.2." + QString::number(uid);
        for (const QString n : {"1", "2"}) {
            ExecuteSql("insert into Series (SeriesInstanceUID,SeriesNumber,ReferencedStudyComponent,Modality) "
                       "values (?,?,?,'CR')",
                       {"1.9." + n, n, study});
            ExecuteSql("insert into dcmImage (SOPInstanceUID,SeriesInstanceUID,StudyInstanceUID,Modality,"
                       "InstanceNumber,SeriesNumber) values (?,?,?,'CR','1',?)",
                       {"1.9." + n + ".1", "1.9." + n, study, n});
        }
        QVariantMap row = fullReport();
        row["obligate6"] = uid;
        const qint64 key = AddReport(row);
        if (mode == ReportHandOff::PriorView || mode == ReportHandOff::PriorCopy) editorOnANewReport();
        QVERIFY(LoadReportIntoEditor(QString::number(key), mode));
        TreeView* tree = DataRecord::Get().TreeView1();
        QCOMPARE(tree->Count(), 5);
        QVERIFY(tree->Node(1)->Expanded());
        QCOMPARE(tree->Node("root1.9.1")->Expanded(), open);
        QCOMPARE(tree->Node("root1.9.2")->Expanded(), open);
    }

    // A report on view shows every locked field one way, whether it holds a
    // value or not, text box or list: the same ground, the same frame.
    void lockedFieldsLookAlike_data() {
        QTest::addColumn<ReportHandOff>("mode");
        QTest::newRow("main view") << ReportHandOff::MainView;
        QTest::newRow("query view") << ReportHandOff::QueryView;
        QTest::newRow("report of a study") << ReportHandOff::StudyReport;
    }
    void lockedFieldsLookAlike() {
        QFETCH(ReportHandOff, mode);
        QVariantMap row = fullReport();
        // Contact, bed number, out-patient number and allergy test left empty.
        for (const char* column : {"bedid", "obligate2", "obligate3", "obligate4"}) row[column] = Null();
        QVERIFY(LoadReportIntoEditor(QString::number(AddReport(row)), mode));
        DataRecord& f = DataRecord::Get();
        f.EditorPage = 0;
        f.Show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window()));
        const QImage shown = GrabImage(f.window());
        auto at = [&](QWidget* c, int x, int y) { return QColor(shown.pixel(c->mapTo(f.window(), QPoint(x, y)))).name(); };
        const QList<QWidget*> fields = f.EditFields() << f.Text12();
        QStringList grounds, frames;
        for (QWidget* c : fields) {
            QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
            // The ground just inside the top of the frame, clear of the
            // value and of a list's arrow; the frame at the left edge of the
            // one-line fields (the findings boxes have a frame of their own
            // kind, locked or not).
            grounds << c->objectName() + " " + at(c, c->width() / 2, 3);
            if (c != f.Text15() && c != f.Text16()) frames << c->objectName() + " " + at(c, 0, c->height() / 2);
        }
        for (const QStringList& looks : {grounds, frames})
            for (const QString& look : looks)
                QVERIFY2(look.section(' ', 1) == looks.first().section(' ', 1), qPrintable(looks.join("; ")));
        CloseEditor(f);
    }

    // ---- the prior-reports dialog

    // Its list: the reports of the query in its order, the first selected;
    // the age joined with its unit, the date as yyyy-mm-dd.
    void dialogList() {
        const qint64 a = AddReport({{"obligate5", "X1"}, {"brname", "甲"}, {"sex", "男"}, {"age", 45}, {"ageunit", "岁"},
                                    {"part", "胸部"}, {"pgdate", "2024-03-05 08:00:00"}, {"rpdr", "王医生"}});
        const qint64 b = AddReport({{"obligate5", "X1"}, {"brname", "甲"}, {"age", 45}, {"pgdate", "2024-04-01"}});
        const qint64 c = AddReport({{"obligate5", "X1"}, {"ageunit", "月"}, {"pgdate", "2024-05-01"}});
        AddReport({{"obligate5", "X2"}, {"pgdate", "2024-05-01"}});
        Frmcfsj& d = Frmcfsj::Get();
        d.Sql = "select * from reports where obligate5='X1' order by ctid";
        FlexGrid* g = d.MSHFlexGrid1();
        QCOMPARE(d.Caption(), QString("相关报告记录"));
        QCOMPARE(g->Rows(), 4);
        QVERIFY(d.HasRows());
        QStringList headers, row1, row2, row3;
        for (int col = 0; col < 8; ++col) {
            headers << g->TextMatrix(0, col);
            row1 << g->TextMatrix(1, col);
            row2 << g->TextMatrix(2, col);
            row3 << g->TextMatrix(3, col);
        }
        QCOMPARE(headers, (QStringList{"X线号", "病人姓名", "性别", "年龄", "检查部位", "检查日期", "报告医师", "序号"}));
        QCOMPARE(row1, (QStringList{"X1", "甲", "男", "45岁", "胸部", "2024-03-05", "王医生", QString::number(a)}));
        QCOMPARE(row2, (QStringList{"X1", "甲", "", "45", "", "2024-04-01", "", QString::number(b)}));
        QCOMPARE(row3, (QStringList{"X1", "", "", "月", "", "2024-05-01", "", QString::number(c)}));
        QCOMPARE(g->ColWidth(7), 0);
        QCOMPARE(g->RowSel(), 1);
    }

    // No report, or a query that fails: the blank row, nothing to view.
    void dialogWithoutReports_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("none") << "select * from reports where obligate5='none'" << QStringList();
        QTest::newRow("failing") << "select * from reprots" << QStringList{"no such table: reprots"};
    }
    void dialogWithoutReports() {
        QFETCH(QString, sql);
        QFETCH(QStringList, messages);
        DataRecord& f = editorOnANewReport();
        f.Text2()->SetText("正在写的报告");
        QVERIFY(WriteFile(slotFile(1), Jpeg(1)));
        QVERIFY(f.LoadImageSlot(0, slotFile(1)));
        f.Txtdicompic(0)->SetText("CR/a.dcm");
        f.TreeView1()->Add(QString(), TreeView::tvwLast, "top5", "图象信息");
        Frmcfsj& d = Frmcfsj::Get();
        d.Sql = sql;
        QCOMPARE(d.MSHFlexGrid1()->Rows(), 2);
        QVERIFY(!d.HasRows());
        QCOMPARE(boxes->prompts().size(), messages.size());
        if (!messages.isEmpty()) QVERIFY(boxes->last().Prompt.contains("reprots"));
        boxes->clear();
        d.ButtnViewer_Click();
        d.ButtnCopy_Click();
        QCOMPARE(boxes->prompts(),
                 (QStringList{"当前数据记录为空，不能进行查看操作", "当前数据记录为空，不能进行查看操作"}));
        // The report being written is untouched, its image included.
        QVERIFY(d.IsLoaded());
        QCOMPARE(f.Text2()->Text(), QString("正在写的报告"));
        QCOMPARE(flags(), (QList<bool>{true, false, false, false}));
        QCOMPARE(f.Picload(0)->Tag, slotFile(1));
        QVERIFY(QFile::exists(slotFile(1)));
        QCOMPARE(f.Txtdicompic(0)->Text(), QString("CR/a.dcm"));
        QCOMPARE(f.TreeView1()->Count(), 1);
        QCOMPARE(f.Savebj, QString("insert"));
    }

    // View and copy write into the open editor and close the dialog; a
    // report deleted meanwhile leaves the dialog open and the editor as it
    // was.
    void dialogViewAndCopy() {
        const qint64 first = AddReport(fullReport());
        QVariantMap later = fullReport();
        later["brname"] = "后来的";
        const qint64 second = AddReport(later);
        DataRecord& f = editorOnANewReport();
        f.Text2()->SetText("正在写的报告");
        Frmcfsj& d = Frmcfsj::Get();
        d.Sql = "select * from reports where obligate5='X''77'";
        QCOMPARE(d.MSHFlexGrid1()->Rows(), 3);
        // View without a click opens the first.
        d.ButtnViewer_Click();
        QVERIFY(!d.IsLoaded());
        QCOMPARE(f.Text2()->Text(), QString("O'Neil 李"));
        QCOMPARE(f.UpdateId, QString::number(first));
        QVERIFY(!f.UpdateTable);

        f.ButtnNew_Click();
        d.MSHFlexGrid1()->SetRow(2);
        d.MSHFlexGrid1()->SetRowSel(2);
        ExecuteSql("delete from reports where ctid=?", {second});
        f.Text2()->SetText("正在写的报告");
        QVERIFY(WriteFile(slotFile(3), Jpeg(3)));
        QVERIFY(f.LoadImageSlot(2, slotFile(3)));
        d.ButtnCopy_Click();
        QVERIFY(d.IsLoaded());
        QCOMPARE(boxes->prompts(), QStringList{"没有符合条件的数据返回"});
        QCOMPARE(f.Text2()->Text(), QString("正在写的报告"));
        QCOMPARE(flags(), (QList<bool>{false, false, true, false}));
        QCOMPARE(f.Picload(2)->Tag, slotFile(3));
        QCOMPARE(f.Savebj, QString("insert"));

        d.MSHFlexGrid1()->SetRow(1);
        d.MSHFlexGrid1()->SetRowSel(1);
        d.ButtnCopy_Click();
        QVERIFY(!d.IsLoaded());
        QCOMPARE(f.Text2()->Text(), QString("O'Neil 李"));
        QCOMPARE(f.Text9()->Text(), Today);
        QCOMPARE(f.Text12()->Text(), QString("王医生"));
        QVERIFY(f.UpdateId.isEmpty());
        QCOMPARE(flags(), (QList<bool>{false, false, false, false}));
        QVERIFY(f.Picload(2)->Tag.isEmpty());

        // Close leaves the editor alone.
        f.Text2()->SetText("不变");
        d.ButtnClose_Click();
        QVERIFY(!d.IsLoaded());
        QCOMPARE(f.Text2()->Text(), QString("不变"));
    }

    // Enter in the X-ray number: earlier reports of that number open the
    // dialog with them (the typed number quoted, whatever it holds); none
    // move the focus on.
    void xrayNumberLookUp() {
        AddReport({{"obligate5", "X'9 号"}, {"brname", "甲"}});
        DataRecord& f = editorOnANewReport();
        f.Show();
        ModalScript modal([](Form* shown) {
            auto* d = dynamic_cast<Frmcfsj*>(shown);
            QVERIFY(d);
            QCOMPARE(d->MSHFlexGrid1()->Rows(), 2);
            QCOMPARE(d->MSHFlexGrid1()->TextMatrix(1, 1), QString("甲"));
        });
        f.Text1()->setFocus();
        f.Text1()->SetText("X'9 号");
        QTest::keyClick(f.Text1(), Qt::Key_Return);
        QCOMPARE(modal.shown, QStringList{"Frmcfsj"});
        QCOMPARE(Frmcfsj::Get().Sql, QString("select * from reports where obligate5='X''9 号'"));
        QCOMPARE(boxes->count(), 0);

        f.Text1()->SetText("X10");
        f.Text1()->setFocus();
        QTest::keyClick(f.Text1(), Qt::Key_Return);
        QCOMPARE(modal.shown.size(), 1);
        QCOMPARE(f.window()->focusWidget(), static_cast<QWidget*>(f.Text2()));
    }
};

QTEST_MAIN(TestReportLoader)
#include "tst_report_loader.moc"
