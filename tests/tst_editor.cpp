// The report editor form: its design, loading (lists, captions, symbol
// buttons, settings), the order of entry, hot keys, pages, theme and the
// question on closing.
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "editor/DataRecord.h"
#include "platform/app.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QtTest>
#include <memory>

using namespace Mmain;
using ReportTest::CloseEditor;
using ReportTest::EditorAtStart;
using ModADOconnect::ExecuteSql;

namespace {
// The editor with its save, new, template and capture actions counted.
class Probe : public DataRecord {
public:
    // Names of the actions run, in call order. The overrides below only append here and do not
    // call the base handlers, so a test can press a key or close the form and no report is saved,
    // created or captured. Comparing the whole list also catches an action that ran twice.
    QStringList actions;
    void ButtnNew_Click() override { actions << "new"; }
    void ButtnSave_Click() override { actions << "save"; }
    void Buttnmbzr_Click() override { actions << "template"; }
    void Addpic_Click() override { actions << "capture"; }
};

// Reads from the ini file again at each call, so a test sees what the form has written on closing
// rather than what the form holds in memory.
QString ini(const QString& key) { return Modini::ReadIni("system", key, "", Modini::IniPath()); }
// Must run before the form loads to have an effect on it. An empty value stands for a missing
// setting in the tests below.
void setIni(const QString& key, const QString& value) { Modini::WriteIni("system", key, value, Modini::IniPath()); }

// The captions the labels carry by design, in the order in which captions() collects them. The two
// lists must be changed together: entry 0 belongs to Label1, entry 7 to Label32 and the last to
// Label16.
const QStringList DesignCaptions{"X 线 号", "病人姓名", "性　　别", "年　　龄", "联系方式", "科　　室", "申请医师",
                                 "床　　号", "住 院 号", "门 诊 号", "检查日期", "检查次数", "报告医师", "复核医师",
                                 "收费金额", "过敏试验", "检查部位", "X线征象",  "诊断意见", "检查名称"};
}

class TestEditor : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    // Stands in for the user at message boxes: it records the prompt, title and buttons of a box
    // and gives the answers queued beforehand. An empty record list is how the tests prove that
    // loading stayed quiet.
    std::unique_ptr<MsgBoxCatcher> boxes;

    // Get() by itself does not load the form; the first access to a control does, or an explicit
    // Load(). Tests therefore change tables, ini values and rights first, and settingsAtLoad can
    // still set plain members after this call.
    DataRecord& editor() { return DataRecord::Get(); }
    // The label order here is the row order of table bgxm, not the order of the label numbers: row
    // 8 captions Label32, row 10 Label33, and Label12 comes before Label11. A changed order would
    // make the caption tests compare the wrong pairs.
    QStringList captions(DataRecord& f) {
        QStringList l;
        for (QLabel* label : {f.Label1(), f.Label2(), f.Label3(), f.Label4(), f.Label5(), f.Label6(), f.Label7(),
                              f.Label32(), f.Label8(), f.Label33(), f.Label9(), f.Label10(), f.Label12(), f.Label11(),
                              f.Label13(), f.Label34(), f.Label18(), f.Label15(), f.Label17(), f.Label16()})
            l << label->text();
        return l;
    }

private Q_SLOTS:
    // The program folder and the message box catcher have to exist before the editor is put into
    // its starting state. A failed QVERIFY returns at once, so EditorAtStart() does not run on a
    // half-built setup.
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        EditorAtStart();
    }
    // The form is closed while the folder and the box catcher still exist, since closing writes
    // settings to the ini file. The screen size goes back to its default because symbolButtons()
    // replaces it and later tests place controls by it.
    void cleanup() {
        CloseEditor(editor());
        EndFormTest(folder, boxes);
        Forms::SetScreenSize({});
    }

    void design() {
        DataRecord& f = editor();
        QCOMPARE(f.Caption(), QString("报告信息"));
        // The fields open read-only, the reporting doctor included.
        for (QWidget* w : f.EditFields()) QVERIFY2(!w->isEnabled(), qPrintable(w->objectName()));
        // The reporting doctor's box is checked by itself, apart from the loop over EditFields().
        QVERIFY(!f.Text12()->isEnabled());
        QCOMPARE(f.EditFields().size(), 21);
        QVERIFY(!f.Addpic()->isEnabled());
        QVERIFY(!f.ButtnPicDel()->isEnabled());
        QVERIFY(!f.ButtnPicDcm()->isEnabled());
        QCOMPARE(f.ButtnPicDcm()->toolTip(), QString("查看相关DCM文件"));
        QCOMPARE(f.Buttninfo()->Caption(), QString("报告信息"));
        QCOMPARE(f.Buttnpic()->Caption(), QString("图像信息"));
        QCOMPARE(f.btnCK()->Caption(), QString("智能词库"));
        QCOMPARE(f.btnFH()->Caption(), QString("特殊符号"));
        QCOMPARE(f.btnMS()->Caption(), QString("常用描述"));
        QCOMPARE(f.Addpic()->Caption(), QString("截图(F9)"));
        QCOMPARE(f.Label14()->text(), QString("扫描方式"));
        QCOMPARE(f.dcmCombo1()->Text(), QString("黑白"));
        QCOMPARE(f.dcmCombo4()->Text(), QString("1x1"));
        QCOMPARE(f.dicomViewer1()->parentWidget(), f.Picpic());
        for (int i = 0; i < 4; ++i) {
            QVERIFY(f.Picload(i) && f.ShapeSelR(i) && f.Txtdicompic(i) && f.Txtdicomxh(i));
            // The four picture slots stand in one column with a gap of 4 pixels: 132 high plus 4
            // gives the step of 136, so the tops are 48, 184, 320 and 456.
            QCOMPARE(f.Picload(i)->geometry(), QRect(13, 48 + 136 * i, 132, 132));
            // isHidden() tells the control's own state. isVisible() would be false here in any
            // case, as the form has not been shown.
            QVERIFY(f.ShapeSelR(i)->isHidden());
        }
    }

    // The first column is the object name by which the test finds the button. The tip repeats the
    // caption and adds the key in brackets; the copy button has no key, so its two texts are the
    // same.
    void toolButtons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tip");
        QTest::newRow("new") << "ButtnNew" << "新建报告" << "新建报告(F2)";
        QTest::newRow("edit") << "ButtnEnable" << "修改报告" << "修改报告(E)";
        QTest::newRow("delete") << "ButtnDel" << "删除报告" << "删除报告(D)";
        QTest::newRow("print") << "ButtnPrint" << "打印报告" << "打印报告(P)";
        QTest::newRow("save") << "ButtnSave" << "保存报告" << "保存报告(F5)";
        QTest::newRow("back") << "ButtnBack" << "退 出" << "退 出(Q)";
        QTest::newRow("template") << "Buttnmbzr" << "载入模板" << "载入模板(F8)";
        QTest::newRow("as template") << "ButtnSwmb" << "设为模板" << "设为模板(L)";
        QTest::newRow("clear") << "ButtnClear" << "清空数据" << "清空数据(R)";
        QTest::newRow("copy") << "ButtnCopy" << "复制报告" << "复制报告";
    }
    void toolButtons() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, tip);
        // The search starts at the tool bar, so a button of the right name placed elsewhere on the
        // form is not found. The result is null when name or type do not match, hence the check
        // before it is used.
        auto* b = editor().Pictool()->findChild<ThemedButton*>(name);
        QVERIFY(b);
        QCOMPARE(b->Caption(), caption);
        QCOMPARE(b->toolTip(), tip);
        // This holds for ButtnSwmb only while the user has the template right at the start of a
        // test; templateRight() covers the other case.
        QVERIFY(b->isEnabled());
        QVERIFY(!b->Picture().isNull());
    }

    // The lists come from the delivered tables, the defaults after them.
    void listsAndDefaults() {
        DataRecord& f = editor();
        QCOMPARE(ListItems(f.Text3()), (QStringList{"男", "女"}));
        QCOMPARE(f.Text3()->Text(), QString("男"));
        QCOMPARE(ListItems(f.ComboAge()), (QStringList{"岁", "月", "天"}));
        QCOMPARE(f.ComboAge()->Text(), QString("岁"));
        QCOMPARE(ListItems(f.Text6()),
                 (QStringList{"内科", "外科", "骨科", "儿科", "妇产科", "急诊科", "五官科", "体检中心"}));
        // The item data is the department code as a number, not the list index: index 0 carries 1
        // and index 7 carries 8.
        for (int i = 0; i < 8; ++i) QCOMPARE(f.Text6()->ItemData(i), qint64(i + 1));
        QCOMPARE(ListItems(f.Text7()), (QStringList{"王建国", "李秀英", "张伟", "刘洋", "陈志强", "杨丽", "赵敏",
                                                  "黄磊", "周静", "吴芳"}));
        QCOMPARE(ListItems(f.Text11()), QStringList{"系统管理员"});
        QCOMPARE(ListItems(f.Text12()), QStringList{"系统管理员"});
        QCOMPARE(ListItems(f.Combojs()).size(), 10);
        QCOMPARE(ListItems(f.Combojs()).first(), QString("平片"));
        QCOMPARE(ListItems(f.Combopart()), (QStringList{"胸部", "腹部", "头颅", "颈椎", "胸椎", "腰椎", "骨盆", "上肢",
                                                      "下肢", "消化道", "泌尿系"}));
        QCOMPARE(f.Text12()->Text(), QString("系统管理员"));
        QCOMPARE(f.Text9()->Text(), QDate::currentDate().toString("yyyy-MM-dd"));
        // Text10 gets its default after the lists and the symbol buttons. The error tests below
        // use it as a marker: "1" means that loading reached the defaults, an empty text that it
        // stopped earlier.
        QCOMPARE(f.Text10()->Text(), QString("1"));
        QCOMPARE(ListItems(f.dcmCombo2()), (QStringList{"合适", "50%", "100%", "200%", "300%", "400%"}));
        QCOMPARE(ListItems(f.dcmCombo4()).size(), 9);
        // The suggestion labels, empty.
        QCOMPARE(f.SuggestionLabelCount, 50);
        QCOMPARE(f.Labelzych.Count(), 50);
        // The array counts from 0, so 50 labels end at index 49.
        QCOMPARE(f.Labelzych.UBound(), 49);
        for (int i = 0; i < 50; ++i) QVERIFY(f.Labelzych(i)->Caption().isEmpty());
        // Settings.
        QCOMPARE(f.ReceiveFolder, App::Path() + "/dicom");
        QCOMPARE(f.FacilityName, QString("X线工作站"));
        QCOMPARE(f.CommonDialog1.InitDir, App::Path());
        QCOMPARE(f.CommonDialog1.Flags, 0x80004);
        QCOMPARE(f.TreeMS()->Count(), 8);
        // Nodes are reached by key or by position, and positions count from 1: Node(8) is the node
        // with key "ms8". The node texts come from the ini keys of the same names.
        QCOMPARE(f.TreeMS()->Node("ms3")->Text(), QString("脊柱"));
        QCOMPARE(f.TreeMS()->Node(8)->Key(), QString("ms8"));
        QCOMPARE(f.DescriptionCategory, 1);
        QVERIFY(boxes->records().isEmpty());
    }

    // Saving the findings as a template needs the right to edit templates.
    void templateRight_data() {
        QTest::addColumn<bool>("right");
        QTest::newRow("with the right") << true;
        QTest::newRow("without") << false;
    }
    void templateRight() {
        QFETCH(bool, right);
        // Set before the first control access, because the button takes its state from the right
        // when the form loads. Loading a template is open to both kinds of user, so Buttnmbzr
        // stays on in both rows.
        UserRights[5] = right;
        DataRecord& f = editor();
        QCOMPARE(f.ButtnSwmb()->isEnabled(), right);
        QVERIFY(f.Buttnmbzr()->isEnabled());
    }

    // The inserts are checked for errors too; a refused row would otherwise leave the last entry
    // an ordinary one and make the failure hard to read.
    void nullNameListsAsEmptyEntry() {
        QCOMPARE(ExecuteSql("insert into bodypart (partname) values (null)").ErrorNumber(), 0);
        QCOMPARE(ExecuteSql("insert into section (ksid, ksname) values ('x9', null)").ErrorNumber(), 0);
        DataRecord& f = editor();
        // The new row is the last entry, so the Null name has kept its place in the list instead
        // of being left out. QString() compares equal to any empty string.
        QCOMPARE(f.Combopart()->List(f.Combopart()->ListCount() - 1), QString());
        // A department code that is not a number carries no key.
        QCOMPARE(f.Text6()->ItemData(f.Text6()->ListCount() - 1), qint64(-1));
    }

    // An empty table is not an error. Text7 stays without entries, while Combojs, which is filled
    // after it, and the default in Text10 show that loading ran to its end.
    void emptyListGoesOn() {
        QCOMPARE(ExecuteSql("delete from doctor").ErrorNumber(), 0);
        DataRecord& f = editor();
        QCOMPARE(f.Text7()->ListCount(), 0);
        QCOMPARE(f.Combojs()->ListCount(), 10);
        QCOMPARE(f.Text10()->Text(), QString("1"));
        QVERIFY(boxes->records().isEmpty());
    }

    // A list that cannot be read is reported and ends the loading: the
    // later lists, the defaults and the settings are not applied.
    void listErrorEndsTheLoading() {
        QCOMPARE(ExecuteSql("drop table doctor").ErrorNumber(), 0);
        DataRecord& f = editor();
        // Loading is started here explicitly so that the one message box belongs to this call. The
        // control accesses below must not start it again, or the count of 1 would not hold.
        f.Load();
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QVERIFY(boxes->last().Prompt.contains("doctor"));
        // Text11 is filled before the doctor list and keeps its entry; Combojs comes after it and
        // stays empty. Lists read before the error are not taken back.
        QCOMPARE(f.Text11()->ListCount(), 1);
        QCOMPARE(f.Combojs()->ListCount(), 0);
        QCOMPARE(f.Text10()->Text(), QString());
        QVERIFY(f.Text12()->Text().isEmpty());
    }

    // Unlike a list that cannot be read, a failing symbol query shows no message. Combopart
    // already has its 11 entries by then, but the defaults that follow are not set, so Text10
    // stays empty.
    void symbolQueryErrorEndsTheLoadingSilently() {
        QCOMPARE(ExecuteSql("drop table zymc").ErrorNumber(), 0);
        DataRecord& f = editor();
        f.Load();
        QVERIFY(boxes->records().isEmpty());
        QCOMPARE(f.Combopart()->ListCount(), 11);
        QCOMPARE(f.Text10()->Text(), QString());
    }

    // The captions are taken from the table only when it has exactly 22 rows. With 21 or 23 rows
    // the form reports a wrong setup and keeps the design captions; with none it keeps them
    // without a word. The message column holds a part of the expected prompt, and an empty one
    // means that no box may appear.
    void captions_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("first");
        QTest::newRow("delivered") << "" << "" << "X 线 号";
        QTest::newRow("renamed item 1") << "update bgxm set xmmc='影像号' where xmid='01'" << "" << "影像号";
        QTest::newRow("21 rows") << "delete from bgxm where xmid='22'" << "打印项目设置错误" << "X 线 号";
        QTest::newRow("23 rows") << "insert into bgxm (xmid, xmmc) values ('23', '备注')" << "打印项目设置错误"
                                 << "X 线 号";
        QTest::newRow("no rows") << "delete from bgxm" << "" << "X 线 号";
        // A missing table reports the database's own error text, but in contrast to a missing
        // doctor table it does not end the loading.
        QTest::newRow("table missing") << "drop table bgxm" << "no such table" << "X 线 号";
    }
    void captions() {
        QFETCH(QString, change);
        QFETCH(QString, message);
        QFETCH(QString, first);
        if (!change.isEmpty()) QCOMPARE(ExecuteSql(change).ErrorNumber(), 0);
        // The second update gives the other rows a name made from their id, so '02' becomes 名称02.
        // The ids are compared as text, which works because they all have two digits, and row '01'
        // keeps the name set by the first update.
        if (change.startsWith("update")) {
            // The other labels take rows 2 to 20; rows 21 and 22 caption nothing.
            QCOMPARE(ExecuteSql("update bgxm set xmmc='名称' || xmid where xmid>'01'").ErrorNumber(), 0);
        }
        DataRecord& f = editor();
        const QStringList got = captions(f);
        QCOMPARE(got.first(), first);
        if (change.startsWith("update")) {
            // Index 1 is row '02' and the last of the 20 labels is row '20'. Checking both ends
            // shows that the rows are not shifted against the labels.
            QCOMPARE(got.at(1), QString("名称02"));
            QCOMPARE(got.last(), QString("名称20"));
        } else {
            QCOMPARE(got, DesignCaptions);
        }
        // Label14 is not among the labels captioned from the table, so its design text has to
        // survive a successful renaming as well.
        QCOMPARE(f.Label14()->text(), QString("扫描方式"));
        if (message.isEmpty()) {
            QVERIFY(boxes->records().isEmpty());
        } else {
            QCOMPARE(boxes->count(), 1);
            QVERIFY2(boxes->last().Prompt.contains(message), qPrintable(boxes->last().Prompt));
            QCOMPARE(boxes->last().Title, QString("错误"));
            QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        }
        // The loading went on after the captions.
        QCOMPARE(f.Text10()->Text(), QString("1"));
    }

    // The order of entry, and Enter moving on along it.
    void enterMovesOn_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // Pairs of the box where Enter is pressed and the box that should have the focus
        // afterwards. The same name twice means that the focus stays. Combojs closes the circle by
        // going back to Text1.
        const char* order[][2] = {
            {"Text1", "Text2"},      {"Text2", "Text3"},        {"Text3", "Text4"},    {"Text4", "ComboAge"},
            {"ComboAge", "Text5"},   {"Text5", "Text6"},        {"Text6", "Text7"},    {"Text7", "Text17"},
            {"Text17", "Text8"},     {"Text8", "Text18"},       {"Text18", "Text9"},   {"Text9", "Text10"},
            // The reporting doctor is never typed: its box is passed over.
            {"Text10", "Text11"},    {"Text11", "Text13"},      {"Text13", "Text19"},  {"Text19", "Combopart"},
            {"Combopart", "Text14"}, {"Combojs", "Text1"},
            // No handler in the findings boxes; the multi-line ones take a new line.
            {"Text14", "Text14"},    {"Text15", "Text15"},      {"Text16", "Text16"},
        };
        for (auto& row : order) QTest::newRow(row[0]) << row[0] << row[1];
    }
    void enterMovesOn() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        DataRecord& f = editor();
        // The fields open disabled, and a disabled widget cannot take the focus, so without this
        // line setFocus() would have no effect.
        f.SetEditFieldsEnabled(true);
        f.Show();
        auto* w = f.window()->findChild<QWidget*>(from);
        QVERIFY(w);
        w->setFocus();
        // Asks the window for its focus widget, which does not need the window to be the active
        // one on the desktop. The macro repeats the check for a while, since the focus may settle
        // only after pending events have run.
        QTRY_COMPARE(f.window()->focusWidget(), w);
        QTest::keyClick(w, Qt::Key_Return);
        QCOMPARE(f.window()->focusWidget()->objectName(), to);
        // The box was empty, so a single line break proves that Enter went into the text instead
        // of being swallowed.
        if (from == "Text15") QCOMPARE(f.Text15()->Text(), QString("\n"));
    }

    void tabOrderIsTheOrderOfEntry() {
        DataRecord& f = editor();
        QStringList chain;
        QWidget* w = f.Text1();
        // Walks Qt's focus chain from Text1 and collects 22 stops. The inner loop passes over
        // widgets that hand their focus to another one or do not accept Tab, such as labels and
        // the inner parts of combined controls. It does not look at the enabled state, so the
        // disabled fields are counted.
        for (int i = 0; i < 22; ++i, w = w->nextInFocusChain()) {
            while (w->focusProxy() || !(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
            chain << w->objectName();
        }
        // Text12 stands between Text10 and Text11 here, although Enter jumps from Text10 straight
        // to Text11.
        QCOMPARE(chain, (QStringList{"Text1",  "Text2",  "Text3",  "Text4",     "ComboAge", "Text5",  "Text6",  "Text7",
                                     "Text17", "Text8",  "Text18", "Text9",     "Text10",   "Text12", "Text11", "Text13",
                                     "Text19", "Combopart", "Text14", "Text15", "Text16",   "Combojs"}));
    }

    // F9 on the picture page, F5, F8 and F2 while their button is enabled;
    // the key goes on to the control in every case.
    void hotKeys_data() {
        // The disable column names a button to switch off before the key is pressed, and action is
        // the entry expected in Probe::actions. Either may be empty: no button is switched off, or
        // no action may run.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("disable");
        QTest::addColumn<QString>("action");
        QTest::newRow("F9 on the picture page") << int(Qt::Key_F9) << 0 << 1 << "" << "capture";
        // F9 depends on the page alone: with Addpic switched off the capture still runs. F5, F8
        // and F2 in the rows below do nothing once their button is off.
        QTest::newRow("F9, capture button off") << int(Qt::Key_F9) << 0 << 1 << "Addpic" << "capture";
        QTest::newRow("F9 on the findings page") << int(Qt::Key_F9) << 0 << 0 << "" << "";
        QTest::newRow("F5") << int(Qt::Key_F5) << 0 << 0 << "" << "save";
        // A modifier does not change the key's meaning: Shift with F5 saves like F5.
        QTest::newRow("shift F5") << int(Qt::Key_F5) << int(Qt::ShiftModifier) << 0 << "" << "save";
        QTest::newRow("F5, save off") << int(Qt::Key_F5) << 0 << 0 << "ButtnSave" << "";
        QTest::newRow("F8") << int(Qt::Key_F8) << 0 << 0 << "" << "template";
        QTest::newRow("F8, template off") << int(Qt::Key_F8) << 0 << 0 << "Buttnmbzr" << "";
        QTest::newRow("F2") << int(Qt::Key_F2) << 0 << 1 << "" << "new";
        QTest::newRow("F2, new off") << int(Qt::Key_F2) << 0 << 0 << "ButtnNew" << "";
        QTest::newRow("F3") << int(Qt::Key_F3) << 0 << 0 << "" << "";
    }
    void hotKeys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, page);
        QFETCH(QString, disable);
        QFETCH(QString, action);
        // A form of its own instead of the shared one, so that the overridden actions are called.
        // cleanup() closes only the shared editor, which is why this test closes its form itself.
        Probe f;
        f.SetEditFieldsEnabled(true);
        // The page goes in as text and has to be set before Show(), because the form picks its
        // page when it is activated.
        f.SetViewSytle(QString::number(page));
        f.Show();
        if (!disable.isEmpty()) f.window()->findChild<ThemedButton*>(disable)->setEnabled(false);
        KeyWatch watch;
        f.Text1()->installEventFilter(&watch);
        f.Text1()->setFocus();
        QTest::keyClick(f.Text1(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.actions, action.isEmpty() ? QStringList{} : QStringList{action});
        // The form acts on the key without consuming it: Text1 must receive it exactly once,
        // whether an action ran or not.
        QCOMPARE(watch.keys.count(key), 1);
        CloseEditor(f);
    }

    // Closing with the save button on asks first: Yes keeps the form open
    // and saves, No closes, and a box closed without an answer keeps it
    // open. The assist tab and description category are written in every
    // case.
    void closing_data() {
        // An answer of 0 queues nothing and belongs to the row in which no question may come.
        // byCloseBox chooses between closing the window itself and clicking the back button, since
        // both ways must ask the same question.
        QTest::addColumn<bool>("saveOn");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("byCloseBox");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("stays");
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("yes") << true << int(vb::vbYes) << false << true << true << QStringList{"save"};
        QTest::newRow("no") << true << int(vb::vbNo) << false << true << false << QStringList{};
        // vbCancel is no button of this Yes/No box; it stands for a box that was closed without a
        // choice.
        QTest::newRow("no answer") << true << int(vb::vbCancel) << false << true << true << QStringList{};
        QTest::newRow("close box, yes") << true << int(vb::vbYes) << true << true << true << QStringList{"save"};
        QTest::newRow("close box, no") << true << int(vb::vbNo) << true << true << false << QStringList{};
        QTest::newRow("viewing") << false << 0 << false << false << false << QStringList{};
    }
    void closing() {
        QFETCH(bool, saveOn);
        QFETCH(int, answer);
        QFETCH(bool, byCloseBox);
        QFETCH(bool, asked);
        QFETCH(bool, stays);
        QFETCH(QStringList, actions);
        Probe f;
        f.Show();
        // The state of the save button decides whether the form counts as unsaved. It is set after
        // Show() and just before closing, so that opening the form cannot change it again.
        f.ButtnSave()->setEnabled(saveOn);
        // Selects assist tab 1, and the next line category 5. Both differ from what was loaded
        // (the delivered category is 1), so the ini values checked at the end must have been
        // written by this closing.
        f.btnFH_Click();
        f.DescriptionCategory = 5;
        // The answer has to be waiting before the form is closed, because the question is asked
        // inside the close call.
        if (answer) boxes->queue({answer});
        if (byCloseBox)
            f.window()->close();
        else
            f.ButtnBack()->click();
        QCOMPARE(boxes->count(), asked ? 1 : 0);
        if (asked) {
            QCOMPARE(boxes->last().Prompt, QString("报告未保存，是否保存？"));
            QCOMPARE(boxes->last().Title, QString("提示"));
            QCOMPARE(boxes->last().Buttons, vb::vbYesNo | vb::vbInformation);
        }
        // After Yes the form is still loaded although the save action was called: saving does not
        // carry on into closing.
        QCOMPARE(f.IsLoaded(), stays);
        QCOMPARE(f.actions, actions);
        // Checked in the rows where the form stays open too, so the settings are written before
        // the answer takes effect.
        QCOMPARE(ini("fzindex"), QString("1"));
        QCOMPARE(ini("mrms"), QString("5"));
        CloseEditor(f);
    }

    // Settings read at load; a missing or non-numeric one leaves the member
    // as the last opening left it.
    void settingsAtLoad_data() {
        // before is put into the member ahead of Load(), after is what it must hold then. An empty
        // panel name means that the panels are not checked in that row.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("panel");
        QTest::newRow("fzindex 1") << "fzindex" << "1" << 0 << 1 << "Picts";
        QTest::newRow("fzindex 2") << "fzindex" << "2" << 0 << 2 << "Picms";
        // The number is taken over without a range check: 7 lands in AssistTab although it names
        // none of the three panels.
        QTest::newRow("fzindex 7") << "fzindex" << "7" << 0 << 7 << "";
        QTest::newRow("fzindex missing") << "fzindex" << "" << 0 << 0 << "Piczymc";
        // Together with the row above this shows that a missing value is not read as 0: the member
        // keeps 0 in one case and 2 in the other.
        QTest::newRow("fzindex missing, kept") << "fzindex" << "" << 2 << 2 << "Picms";
        QTest::newRow("fzindex not a number") << "fzindex" << "abc" << 1 << 1 << "Picts";
        QTest::newRow("kz 1") << "kz" << "1" << 0 << 1 << "";
        QTest::newRow("kz missing") << "kz" << "" << 1 << 1 << "";
        QTest::newRow("mrms 4") << "mrms" << "4" << 0 << 4 << "";
        QTest::newRow("mrms missing") << "mrms" << "" << 0 << 0 << "";
    }
    void settingsAtLoad() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(QString, panel);
        setIni(key, value);
        DataRecord& f = editor();
        // Picks the member that belongs to the ini key; a key other than fzindex and kz means
        // mrms. No control is touched up to Load(), as that would load the form before the
        // starting value is in place.
        int* member = key == "fzindex" ? &f.AssistTab : key == "kz" ? &f.LayoutFollowsWindow : &f.DescriptionCategory;
        *member = before;
        f.Load();
        QCOMPARE(*member, after);
        if (!panel.isEmpty())
            for (PictureBox* p : {f.Piczymc(), f.Picts(), f.Picms()})
                QCOMPARE(!p->isHidden(), p->objectName() == panel);
    }

    // An empty name does not remove the node, so the positions of the others stay as they were and
    // Node(3) is still ms3. An empty receive folder is also taken as it is, without falling back
    // to the folder under the program path.
    void missingCategoryNameGivesAnEmptyNode() {
        setIni("ms3", "");
        Modini::WriteIni("input", "dir", "", Modini::IniPath());
        DataRecord& f = editor();
        QCOMPARE(f.TreeMS()->Node(3)->Text(), QString());
        QCOMPARE(f.TreeMS()->Node(2)->Text(), QString("四肢关节"));
        QCOMPARE(f.ReceiveFolder, QString());
    }

    // One symbol button per 'V' row in id order, in rows of as many as the
    // planned width takes, at least one.
    void symbolButtons_data() {
        // Buttons lie 32 pixels apart across and 27 down, starting at (2, 2). With five per row,
        // button 4 is at 2 + 4 * 32 = 130, button 5 opens the second row at 29, and button 11 is
        // the second of the third row, at (34, 56).
        QTest::addColumn<int>("kz");
        QTest::addColumn<int>("screenWidth");
        QTest::addColumn<QList<QPoint>>("places");  // of buttons 0, 4, 5, 10 and 11, in pixels
        QTest::newRow("five per row") << 1 << 530
                                      << QList<QPoint>{{2, 2}, {130, 2}, {2, 29}, {2, 56}, {34, 56}};
        // With kz 0 the width is planned for a 1024-pixel screen whatever the real one is. All
        // twelve buttons fit in one row there: button 11 is at 2 + 11 * 32 = 354.
        QTest::newRow("a 1024-pixel screen") << 0 << 1600
                                             << QList<QPoint>{{2, 2}, {130, 2}, {162, 2}, {322, 2}, {354, 2}};
        // With kz 1 the real screen width counts. At 300 not even one button fits, and the minimum
        // of one per row applies: button 11 is at 2 + 11 * 27 = 299.
        QTest::newRow("narrower than a button") << 1 << 300
                                                << QList<QPoint>{{2, 2}, {2, 110}, {2, 137}, {2, 272}, {2, 299}};
        // A kz other than 0 or 1 plans no width at all, so even a screen of 1600 pixels gives one
        // button per row.
        QTest::newRow("other layout value") << 5 << 1600
                                            << QList<QPoint>{{2, 2}, {2, 110}, {2, 137}, {2, 272}, {2, 299}};
    }
    void symbolButtons() {
        QFETCH(int, kz);
        QFETCH(int, screenWidth);
        QFETCH(QList<QPoint>, places);
        // The delivered symbols are replaced by twelve rows S1 to S12, the third with a Null name,
        // so that positions and captions do not depend on the delivered data.
        QCOMPARE(ExecuteSql("delete from zymc where fl='V'").ErrorNumber(), 0);
        for (int i = 1; i <= 12; ++i)
            QCOMPARE(ExecuteSql("insert into zymc (name, fl) values (?, 'V')", {i == 3 ? QVariant() : QVariant(QString("S%1").arg(i))})
                         .ErrorNumber(),
                     0);
        setIni("kz", QString::number(kz));
        // The buttons are placed during loading, so both the layout setting and the screen size
        // must be in place before the form is touched.
        Forms::SetScreenSize({screenWidth, 1000});
        DataRecord& f = editor();
        f.Load();
        QCOMPARE(f.btnTS.Count(), 12);
        QCOMPARE(f.btnTS(0)->Caption(), QString("S1"));
        QCOMPARE(f.btnTS(2)->Caption(), QString());  // a Null name
        QCOMPARE(f.btnTS(11)->Caption(), QString("S12"));
        // Chosen around the row breaks of the five-per-row case: the last button of row one, the
        // first of row two, the first of row three and its neighbour.
        const int which[] = {0, 4, 5, 10, 11};
        for (int i = 0; i < 5; ++i) QCOMPARE(f.btnTS(which[i])->pos(), places[i]);
        for (int i = 0; i < 12; ++i) QVERIFY(!f.btnTS(i)->isHidden());
    }

    // Button 0 belongs to the design and the others are added to it. Without rows it stays alone
    // with an empty caption, and unlike after a failed query the loading goes on to the defaults.
    void noSymbolRowsLeavesTheDesignButton() {
        QCOMPARE(ExecuteSql("delete from zymc where fl='V'").ErrorNumber(), 0);
        DataRecord& f = editor();
        f.Load();
        QCOMPARE(f.btnTS.Count(), 1);
        QCOMPARE(f.btnTS(0)->Caption(), QString());
        QCOMPARE(f.Text10()->Text(), QString("1"));
    }

    // A second opening builds the lists and buttons afresh.
    void secondOpeningStartsFresh() {
        DataRecord& f = editor();
        f.Load();
        f.Text2()->SetText("张三");
        CloseEditor(f);
        // Lets the events left over from closing run, so that the control access in the next line
        // opens the form anew.
        ProcessPending();
        QCOMPARE(f.Text2()->Text(), QString());
        // The counts are those of a single loading: 8 departments, 18 symbol buttons and 50
        // labels. Lists that were not emptied would show 16 departments here.
        QCOMPARE(f.Text6()->ListCount(), 8);
        QCOMPARE(f.btnTS.Count(), 18);
        QCOMPARE(f.Labelzych.Count(), 50);
    }

    // The theme on a few controls of each kind, in the three skins.
    void theme_data() {
        QTest::addColumn<int>("skin");
        QTest::newRow("金属") << 1;
        QTest::newRow("海洋") << 2;
        QTest::newRow("秋实") << 3;
    }
    void theme() {
        QFETCH(int, skin);
        // Skin and palette are set before the form is touched, since the controls take over their
        // colours from the palette when the form opens.
        CurrentSkinId = skin;
        LoadThemePalette(skin);
        DataRecord& f = editor();
        f.Show();
        QCOMPARE(f.window()->BackColor(), ThemePalette[FormBackColor]);
        QCOMPARE(f.Pictool()->BackColor(), ThemePalette[ToolbarBackColor]);
        QCOMPARE(f.Picdata()->BackColor(), ThemePalette[PanelBackColor]);
        QCOMPARE(f.Picdata2()->BackColor(), ThemePalette[PanelBackColor]);
        QCOMPARE(f.Pictitle()->BackColor(), ThemePalette[FormBackColor]);
        QCOMPARE(f.Picload(2)->BackColor(), ThemePalette[PanelBackColor]);
        QCOMPARE(f.Shapebar()->FillColor(), ThemePalette[FormBackColor]);
        QCOMPARE(f.Linetool1()->BorderColor(), ThemePalette[ThemeLineColor]);
        QCOMPARE(f.RptPictureBoxLine()->BorderColor(), ThemePalette[ThemeLineColor]);
        // Tool-bar style, dialog style, tab style, the viewer's frame buttons.
        QCOMPARE(f.ButtnSave()->BorderColor, ThemePalette[ThemeLineColor]);
        QCOMPARE(f.ButtnSave()->ForeColor, ThemePalette[ButtonColor6]);
        QCOMPARE(f.ButtnCopy()->BackColor1, ThemePalette[ButtonColor1]);
        QCOMPARE(f.Addpic()->BackColor1, ThemePalette[ButtonColor3]);
        QCOMPARE(f.ButtnPicDcm()->BackColor2, ThemePalette[ButtonColor4]);
        QCOMPARE(f.btnMS()->ForeColor, ThemePalette[ButtonColor5]);
        QCOMPARE(f.btnMS()->DownForeColor, ThemePalette[ButtonColor5]);
        QCOMPARE(f.Buttnpic()->BorderColor, ThemePalette[ThemeLineColor]);
        QCOMPARE(f.dcmbutn2()->BackColor2, ThemePalette[FormBackColor]);
        QCOMPARE(f.dcmbutn2()->DownBackColor1, ThemePalette[FormBackColor]);
        // Painted: the tool line, the patient panel's title band, the strip's
        // title and its grey and white lines, the bottom panel's rows.
        const QImage tool = f.Pictool()->Image();
        // Reads single pixels from the painted image: the line is the bottom row of the tool bar,
        // and the pixel at height 10 must still have the plain background.
        QCOMPARE(StoredColor(tool, 400, tool.height() - 1), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(tool, 400, 10), ThemePalette[ToolbarBackColor]);
        const QImage data = f.Picdata()->Image();
        // The title band has a line at row 0, the gradient in rows 1 to 20 and a second line at
        // row 21. The gradient reaches GradientColor1 at row 20; its colour at row 1 is worked out
        // with the same function the form's drawing helpers offer.
        QCOMPARE(StoredColor(data, 5, 0), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(data, 5, 20), ThemePalette[GradientColor1]);
        QCOMPARE(StoredColor(data, 5, 1), FormChrome::VerticalGradient(ThemePalette[GradientColor1],
                                                                      ThemePalette[GradientColor2], 1, 20));
        QCOMPARE(StoredColor(data, 5, 21), ThemePalette[ThemeLineColor]);
        // Column 0 is the panel's left border; column 90 at the same height is plain panel.
        QCOMPARE(StoredColor(data, 0, 300), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(data, 90, 300), ThemePalette[PanelBackColor]);
        const QImage strip = f.RptPictureBox()->Image();
        QCOMPARE(StoredColor(strip, 5, 43), 0xC0C0C0);
        QCOMPARE(StoredColor(strip, 5, 44), 0xFFFFFF);
        QCOMPARE(StoredColor(strip, 5, 20), ThemePalette[GradientColor1]);
        const QImage bottom = f.Picbottom()->Image();
        QCOMPARE(StoredColor(bottom, 10, 2), ThemePalette[FormBackColor]);
        QCOMPARE(StoredColor(bottom, 10, 4), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(bottom, 10, 5), ThemePalette[BarGradientColor2]);
        // The assist tab of the saved setting drawn nearest to the gradient colour.
        QCOMPARE(f.btnCK()->BackColor2, ColorAdd(ThemePalette[GradientColor1], 30));
        QCOMPARE(f.btnFH()->BackColor2, ColorAdd(ThemePalette[GradientColor1], 80));
    }

    // The page shown at activation, its button's colours and the strip.
    void pages_data() {
        QTest::addColumn<QString>("viewSytle");
        QTest::addColumn<int>("kz");
        QTest::addColumn<QString>("shown");
        QTest::newRow("findings") << "0" << 0 << "Picdata2";
        QTest::newRow("pictures") << "1" << 0 << "Picpic";
        QTest::newRow("pictures, following the window") << "1" << 1 << "Picpic";
    }
    void pages() {
        QFETCH(QString, viewSytle);
        QFETCH(int, kz);
        QFETCH(QString, shown);
        setIni("kz", QString::number(kz));
        DataRecord& f = editor();
        f.SetViewSytle(viewSytle);
        f.Show();
        PictureBox* page = shown == "Picpic" ? f.Picpic() : f.Picdata2();
        PictureBox* other = shown == "Picpic" ? f.Picdata2() : f.Picpic();
        QVERIFY(page->isVisible());
        QVERIFY(!other->isVisible());
        ThemedButton* on = shown == "Picpic" ? f.Buttnpic() : f.Buttninfo();
        ThemedButton* off = shown == "Picpic" ? f.Buttninfo() : f.Buttnpic();
        // The button of the open page leans on the panel colour so that the two look joined, while
        // the other button is a lightened form of the gradient colour.
        QCOMPARE(on->BackColor2, ColorAdd(ThemePalette[PanelBackColor], 10));
        QCOMPARE(on->HoverBackColor1, ColorAdd(ThemePalette[GradientColor1], -20));
        QCOMPARE(off->DownBackColor2, ColorAdd(ThemePalette[GradientColor1], 60));
        QCOMPARE(off->BackColor1, ColorAdd(ThemePalette[GradientColor1], 5));
        const QPoint strip = f.RptPictureBox()->pos();
        // In the fixed layout the strip stands 4 pixels to the right of the open page. Both pages
        // have to keep that distance, so the strip moves when the page changes.
        if (kz == 0) QCOMPARE(strip.x(), page->x() + page->width() + 4);
        // Switching back and forth moves the strip only in the fixed layout.
        f.Buttninfo_Click();
        QVERIFY(f.Picdata2()->isVisible());
        QCOMPARE(f.EditorPage, 0);
        if (kz == 0) QCOMPARE(f.RptPictureBox()->x(), f.Picdata2()->x() + f.Picdata2()->width() + 4);
        else QCOMPARE(f.RptPictureBox()->pos(), strip);
        f.Buttnpic_Click();
        QVERIFY(f.Picpic()->isVisible());
        QCOMPARE(f.EditorPage, 1);
    }

    void otherPageNumberChangesNothing() {
        DataRecord& f = editor();
        f.Show();
        const int32_t before = f.Buttninfo()->BackColor2;
        // Sets the field directly, past the two click handlers. Page 2 matches neither page, so
        // ShowEditorPage() must leave visibility and button colours as they were.
        f.EditorPage = 2;
        f.ShowEditorPage();
        QVERIFY(f.Picdata2()->isVisible());
        QVERIFY(!f.Picpic()->isVisible());
        QCOMPARE(f.Buttninfo()->BackColor2, before);
    }

    void pageColoursHoldAtTheTop() {
        DataRecord& f = editor();
        f.Show();
        // The lowest byte is red, here 0xE6 = 230. Adding 5 gives 235, which still fits; the
        // larger step of BackColor2 goes past 255 and must stop there, as an overflow would carry
        // into green. Buttnpic is the button of the closed page here, so it takes its colours from
        // the gradient.
        ThemePalette[GradientColor1] = 0xA0A0E6;  // red 230
        f.ShowEditorPage();
        QCOMPARE(f.Buttnpic()->BackColor2 & 0xFF, 255);
        QCOMPARE(f.Buttnpic()->BackColor1 & 0xFF, 235);
    }

    // Opening must feel instant on the delivered database.
    void loadIsQuick() {
        DataRecord& f = editor();
        f.Load();
        // The form measures its own loading time in milliseconds. The measured value is printed on
        // failure, so that a slow machine can be told from a real slowdown.
        QVERIFY2(f.LastLoadMs < 500, qPrintable(QString::number(f.LastLoadMs)));
    }
};

// Supplies main() with the application object that widgets need. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestEditor)
#include "tst_editor.moc"
