// What each of the users, departments, body parts, categories, requesting
// doctors, vocabulary and report item caption forms adds to the
// list-and-edit frame: its input checks
// and messages, its protected row, its keys and the boxes filled from other
// tables.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "dictionaries/FrmJCbgdc.h"
#include "dictionaries/FrmJCdoctor.h"
#include "dictionaries/FrmJCsection.h"
#include "dictionaries/FrmMBassort.h"
#include "dictionaries/FrmMBpart.h"
#include "dictionaries/Frmbgxm.h"
#include "dictionaries/Frmck.h"
#include "platform/combobox.h"
#include "platform/formstyler.h"
#include "support/dictforms.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include <QtTest>

using namespace Mmain;
using DictTest::FormNamed;
using ModADOconnect::ExecuteSql;
using ModADOconnect::OpenQuery;

namespace {
// The grid row whose column 0 holds the text.
int rowOf(FlexGrid* g, const QString& key) {
    // Starts at 1 because row 0 holds the column headings. Keys are compared as text, so 1 does
    // not match 01, and the first match wins.
    for (int r = 1; r < g->Rows(); ++r)
        if (g->TextMatrix(r, 0) == key) return r;
    // The callers hand the result straight to SetRow, so a key they look up has to be in the
    // database before the form is opened and lists it.
    return -1;
}
}

// QtTest runs init and cleanup around each test function and around each data row, so a test may
// delete, rename or add tables freely. The usual course is to prepare rows with DbExec, open the
// form, press its buttons through Click, then compare three things: the caught boxes, the
// database, and the grid with the form's own state. Rows meant to appear in a list go in before
// the form opens.
class TestDictForms : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    // Records the message boxes in place of a user answering them. The record grows through a
    // test: after one refusal, a count that is still 1 following the next Save shows that this
    // Save raised no box.
    std::unique_ptr<MsgBoxCatcher> boxes;

    // Shows the form and hands back the same reference with its own type, so a test can open and
    // bind it in one line and still reach members such as Checkqx or PartIds.
    template <class F>
    F& open(F& f) {
        f.Show();
        return f;
    }

private Q_SLOTS:
    void init() {
        // Sets up both members for the test. If this check fails QtTest skips the test function,
        // so no test runs with a null folder or catcher.
        QVERIFY(StartFormTest(folder, boxes));
        LoadThemePalette(1);
        FormStyler::Create();
    }
    // Also runs after a failed test, whose QCOMPARE returned from the middle of the function.
    // Tests therefore do no tidying of their own.
    void cleanup() { EndFormTest(folder, boxes); }

    // ------------------------------------------------------------- checks

    // New, the boxes as given, Save: the first check that fails, its box
    // and title; nothing is written.
    void inputChecks_data() {
        QTest::addColumn<QString>("form");
        // On a form with a combo the last value belongs to it: "#0" picks list index 0, other text
        // is typed, and an empty text leaves it blank. FrmMBpart rows carry a single value because
        // that form has only a name to fill.
        QTest::addColumn<QStringList>("values");  // Text1, Text2, combo pick (index) or typed text
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("focus");
        // Held as int because the icon column was added as int, and QtTest wants each cell to have
        // exactly the type of its column.
        const int E = vb::vbCritical, I = vb::vbInformation;
        QTest::newRow("user: no code") << "FrmJCdoctor" << QStringList{"", "张三"} << "用户代号不能为空,请输入" << E << "错误" << "Text1";
        QTest::newRow("user: no name") << "FrmJCdoctor" << QStringList{"zs", ""} << "用户名称不能为空,请输入" << E << "错误" << "Text2";
        // With both boxes empty only the code is complained about: the checks stop at the first
        // failure, and the code comes before the name.
        QTest::newRow("user: neither, the code first") << "FrmJCdoctor" << QStringList{"", ""} << "用户代号不能为空,请输入" << E << "错误" << "Text1";
        QTest::newRow("department: no code") << "FrmJCsection" << QStringList{"", "放射科"} << "科室编号不能为空,请输入" << I << "提示" << "Text1";
        QTest::newRow("department: code A12") << "FrmJCsection" << QStringList{"A12", "放射科"} << "科室编号必须为数字,请重新输入" << I << "提示" << "Text1";
        // Blanks count as input, so the check for an empty code lets them through and the number
        // check refuses them. The message differs from that of the empty row above.
        QTest::newRow("department: code of blanks") << "FrmJCsection" << QStringList{"  ", "放射科"} << "科室编号必须为数字,请重新输入" << I << "提示" << "Text1";
        QTest::newRow("department: no name") << "FrmJCsection" << QStringList{"12", ""} << "科室名称名称不能为空,请输入" << I << "提示" << "Text2";
        QTest::newRow("part: no name") << "FrmMBpart" << QStringList{""} << "检查部位名称不能为空,请输入" << E << "错误" << "Text1";
        QTest::newRow("category: no name") << "FrmMBassort" << QStringList{"", "#0"} << "分类名称不能为空,请输入" << E << "错误" << "Text1";
        QTest::newRow("category: no part") << "FrmMBassort" << QStringList{"侧位", ""} << "请在部位列表中选择所属检查部位" << E << "错误" << "Text2";
        // 胸部 is the name of a part that exists, so the refusal is about how it was entered, not
        // about an unknown name.
        QTest::newRow("category: part typed, not picked") << "FrmMBassort" << QStringList{"侧位", "胸部"} << "请在部位列表中选择所属检查部位" << E << "错误" << "Text2";
        QTest::newRow("doctor: no code") << "FrmJCbgdc" << QStringList{"", "钱医生", "#0"} << "医师代号不能为空,请输入" << E << "错误" << "Text1";
        QTest::newRow("doctor: no name") << "FrmJCbgdc" << QStringList{"901", "", "#0"} << "医师姓名不能为空,请输入" << E << "错误" << "Text2";
        QTest::newRow("doctor: no department") << "FrmJCbgdc" << QStringList{"901", "钱医生", ""} << "所属科室不能为空,请输入" << E << "错误" << "Comboks";
        // 内科 is an existing department. Typing its name gets the same answer as the unlisted 放射科
        // in the last row, since only a choice from the list gives a department code.
        QTest::newRow("doctor: department typed, not picked") << "FrmJCbgdc" << QStringList{"901", "钱医生", "内科"} << "所属科室输入不正确" << E << "错误" << "Comboks";
        QTest::newRow("term: none") << "Frmck" << QStringList{"", "胸部"} << "专业名词不能为空,请输入" << E << "错误" << "Text1";
        QTest::newRow("doctor: department not in the list") << "FrmJCbgdc" << QStringList{"901", "钱医生", "放射科"} << "所属科室输入不正确" << E << "错误" << "Comboks";
    }
    void inputChecks() {
        QFETCH(QString, form);
        QFETCH(QStringList, values);
        QFETCH(QString, message);
        QFETCH(int, icon);
        QFETCH(QString, title);
        QFETCH(QString, focus);
        DictForm& f = open(FormNamed(form));
        // QApplication::focusWidget() is null while no window of the program is active, and the
        // focus check below dereferences it.
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        const QString table = form == "FrmJCdoctor" ? "user" : form == "FrmJCsection" ? "section" : form == "FrmMBpart" ? "bodypart" : form == "FrmMBassort" ? "assortpart" : form == "Frmck" ? "zymc" : "doctor";
        // Taken before New, so the comparison at the end shows that the refused Save left no row
        // behind.
        const int before = RowCount(table);
        Click(f.ButtnNew());
        f.window()->findChild<ThemedTextBox*>("Text1")->SetText(values.value(0));
        auto* combo = f.window()->findChild<ComboBox*>();
        // On FrmMBassort the control named Text2 is the combo itself, so no text box of that name
        // can be found there. Its value is set in the combo branch below. The size check leaves
        // out FrmMBpart.
        if (values.size() > 1 && !(combo && form == "FrmMBassort"))
            f.window()->findChild<ThemedTextBox*>("Text2")->SetText(values.value(1));
        if (combo) {
            // The last value is the combo's on both forms that have one: position 1 for
            // FrmMBassort, position 2 for FrmJCbgdc. For "#0", mid(1) gives "0" and so list index
            // 0.
            const QString c = values.value(values.size() - 1);
            if (c.startsWith('#')) combo->SetListIndex(c.mid(1).toInt());
            else combo->SetText(c);
        }
        Click(f.ButtnSave());
        QCOMPARE(boxes->prompts(), QStringList{message});
        QCOMPARE(boxes->last().Buttons, icon);
        QCOMPARE(boxes->last().Title, title);
        // The focus can lie on the named control or on a widget inside it, so the parent's name is
        // accepted as well.
        QCOMPARE(QApplication::focusWidget()->objectName() == focus ||
                     QApplication::focusWidget()->parentWidget()->objectName() == focus,
                 true);
        // The refusal must leave the form in the middle of the insert with Save enabled, so that
        // the user can correct the one box and save again.
        QCOMPARE(f.EditMode, QString("insert"));
        QVERIFY(f.ButtnSave()->isEnabled());
        QCOMPARE(RowCount(table), before);
        // A typed part is removed; a typed department stays for correction.
        if (form == "FrmMBassort" && values.value(1) == "胸部") QCOMPARE(combo->Text(), QString());
        // The refused code is selected as a whole, so the next typing replaces it.
        if (form == "FrmJCsection" && values.value(0) == "A12")
            QCOMPARE(f.window()->findChild<ThemedTextBox*>("Text1")->selectedText(), QString("A12"));
    }

    // A code that another row already has is refused before the statement,
    // in Chinese, with the focus on the code box; the input stays, and a
    // corrected Save goes through. An update that keeps its own code is no
    // duplicate.
    void existingCodeRefused_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("mode");  // "insert" or "update" (of the row keyed "77")
        QTest::addColumn<QString>("message");
        // Gives six rows, each form once per mode. The codes admin, 1 and 101 belong to rows the
        // test database starts with.
        for (const char* mode : {"insert", "update"}) {
            QTest::addRow("user, %s", mode) << "FrmJCdoctor" << "admin" << mode << "用户代号已存在";
            QTest::addRow("department, %s", mode) << "FrmJCsection" << "1" << mode << "科室编号已存在";
            QTest::addRow("doctor, %s", mode) << "FrmJCbgdc" << "101" << mode << "医师代号已存在";
        }
    }
    void existingCodeRefused() {
        QFETCH(QString, form);
        QFETCH(QString, existing);
        QFETCH(QString, mode);
        QFETCH(QString, message);
        const QString table = form == "FrmJCdoctor" ? "user" : form == "FrmJCsection" ? "section" : "doctor";
        // An update needs a row of its own whose code can be changed into the taken one. It is
        // inserted before the form opens so that the grid lists it.
        if (mode == "update") {
            DbExec(form == "FrmJCdoctor"    ? "insert into user values('77','某人',Null,1,1,0,1,0,1,1,0)"
                   : form == "FrmJCsection" ? "insert into section values('77','某科')"
                                            : "insert into doctor values('77','某医生','1')");
        }
        DictForm& f = open(FormNamed(form));
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        // Includes the heading row and, for an update, the added row 77. It is the base for both
        // later grid comparisons: unchanged after the refusal, one more after a successful insert.
        const int rows = f.MSHFlexGrid1()->Rows();
        auto* t1 = f.window()->findChild<ThemedTextBox*>("Text1");
        if (mode == "update") {
            f.MSHFlexGrid1()->SetRow(rowOf(f.MSHFlexGrid1(), "77"));
            // The duplicate check has to leave out the row being edited. If it only asked whether
            // code 77 exists, this unchanged Save would be refused.
            Click(f.ButtnUpdate());
            // Its own code, unchanged, saves.
            Click(f.ButtnSave());
            QCOMPARE(boxes->count(), 0);
            // The Save above completed the first edit, so the edit that runs into the taken code
            // has to be started anew.
            Click(f.ButtnUpdate());
        } else {
            Click(f.ButtnNew());
            f.window()->findChild<ThemedTextBox*>("Text2")->SetText("重复");
            // Only the doctor form has a combo. Its department must be picked, or the corrected
            // Save further down would be refused for that reason.
            if (auto* c = f.window()->findChild<ComboBox*>()) c->SetListIndex(1);
        }
        t1->SetText(existing);
        const int before = RowCount(table);
        Click(f.ButtnSave());
        QCOMPARE(boxes->prompts(), QStringList{message});
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QCOMPARE(FocusedControl(f), static_cast<QWidget*>(t1));
        QCOMPARE(t1->selectedText(), existing);
        QCOMPARE(f.EditMode, mode);
        QCOMPARE(RowCount(table), before);
        QCOMPARE(f.MSHFlexGrid1()->Rows(), rows);
        t1->SetText("78");
        Click(f.ButtnSave());
        // Still the one box from the refusal, so the Save with 78 went through silently. An insert
        // adds a grid row, while an update rewrites the row it started from.
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(f.MSHFlexGrid1()->Rows(), mode == "insert" ? rows + 1 : rows);
        QCOMPARE(f.OriginalKey, QString("78"));
    }

    // A save the database refuses for a reason no check foresaw: a Chinese
    // line, then the database's own text; the input stays.
    void unforeseenRefusal_data() {
        QTest::addColumn<QString>("form");
        for (const char* form : {"FrmJCdoctor", "FrmJCsection", "FrmJCbgdc", "FrmMBpart"}) QTest::newRow(form) << form;
    }
    void unforeseenRefusal() {
        QFETCH(QString, form);
        const QString table = form == "FrmJCdoctor" ? "user" : form == "FrmJCsection" ? "section" : form == "FrmMBpart" ? "bodypart" : "doctor";
        // The trigger makes SQLite abort each insert into this table with the text "disk full".
        // The form's own checks cannot see it coming, so the error comes out of the statement
        // itself and its text must reach the box after the line break.
        DbExec("create trigger refuse before insert on " + table + " begin select raise(abort, 'disk full'); end");
        DictForm& f = open(FormNamed(form));
        Click(f.ButtnNew());
        // One text serves all four forms: it is an unused code, it is numeric as the department
        // check demands, and for a body part it is simply a name.
        f.window()->findChild<ThemedTextBox*>("Text1")->SetText("79");
        // FrmMBpart has no Text2 and only the doctor form has a combo, hence the null checks.
        if (auto* t2 = f.window()->findChild<ThemedTextBox*>("Text2")) t2->SetText("某某");
        if (auto* c = f.window()->findChild<ComboBox*>()) c->SetListIndex(1);
        Click(f.ButtnSave());
        QCOMPARE(boxes->prompts(), QStringList{"数据保存失败\r\ndisk full"});
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(f.EditMode, QString("insert"));
    }

    // An update that changes a typed code finds the row by the old one; the
    // grid row and the key then hold the new code, which a Delete names.
    void updateChangesTypedKey_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("oldKey");
        QTest::newRow("user") << "FrmJCdoctor" << "doc1";
        QTest::newRow("department") << "FrmJCsection" << "2";
        QTest::newRow("doctor") << "FrmJCbgdc" << "201";
    }
    void updateChangesTypedKey() {
        QFETCH(QString, form);
        QFETCH(QString, oldKey);
        // Needed by the user row alone. The password pw is there to show later that changing the
        // code does not lose it.
        DbExec("insert into user values('doc1','王医生','pw',1,1,0,0,0,0,0,0)");
        const QString table = form == "FrmJCdoctor" ? "user" : form == "FrmJCsection" ? "section" : "doctor";
        const QString keyColumn = form == "FrmJCdoctor" ? "userid" : form == "FrmJCsection" ? "ksid" : "dcid";
        DictForm& f = open(FormNamed(form));
        FlexGrid* g = f.MSHFlexGrid1();
        // Kept as a row number because the key in column 0 is about to change, and rowOf could no
        // longer find the row by the old one.
        const int row = rowOf(g, oldKey);
        g->SetRow(row);
        Click(f.ButtnUpdate());
        auto* t1 = f.window()->findChild<ThemedTextBox*>("Text1");
        QCOMPARE(t1->selectedText(), oldKey);
        // 15 is numeric, so it also passes the department form's check, and it is free in all
        // three tables.
        t1->SetText("15");
        Click(f.ButtnSave());
        QCOMPARE(boxes->count(), 0);
        // Two counts are needed: 0 for the old code and 1 for the new one show that the row was
        // changed in place. A copy under the new code would leave the old row standing.
        QCOMPARE(DbValue("select count(*) from " + table + " where " + keyColumn + "=?", {oldKey}), QString("0"));
        QCOMPARE(DbValue("select count(*) from " + table + " where " + keyColumn + "='15'"), QString("1"));
        QCOMPARE(g->TextMatrix(row, 0), QString("15"));
        QCOMPARE(f.OriginalKey, QString("15"));
        if (form == "FrmJCdoctor") QCOMPARE(DbValue("select userpassword from user where userid='15'"), QString("pw"));
        // Doctors of a renamed department keep the old code.
        if (form == "FrmJCsection") QCOMPARE(DbValue("select count(*) from doctor where ksid='2'"), QString("2"));
        Click(f.ButtnDel());
        // The blanks on both sides make sure the prompt names the code 15 itself and not a longer
        // one that contains it. The prompt is built from the key as it stands after the update,
        // not as it was loaded.
        QVERIFY(boxes->last().Prompt.contains(" 15 "));
        QCOMPARE(DbValue("select count(*) from " + table + " where " + keyColumn + "='15'"), QString("0"));
    }

    // -------------------------------------------------------------- users

    void userRightsPanel() {
        FrmJCdoctor& f = open(FrmJCdoctor::Get());
        // The groups top to bottom, with their tool tips.
        QStringList order, tips;
        // The numbers of the boxes do not follow their places on the form. Sorting by y gives the
        // order the user sees, 1, 2, 6, 4, 7, 5, 3, 8, which is what the lists below are written
        // in.
        QList<QCheckBox*> all;
        for (int k = 1; k <= 8; ++k) all << f.Checkqx(k);
        std::sort(all.begin(), all.end(), [](QCheckBox* a, QCheckBox* b) { return a->y() < b->y(); });
        for (QCheckBox* c : all) order << c->objectName() + " " + c->text(), tips << c->toolTip();
        QCOMPARE(order, (QStringList{"Checkqx1 浏览报告权限", "Checkqx2 编辑报告权限", "Checkqx6 编辑模板词库权限",
                                     "Checkqx4 图像接收管理权限", "Checkqx7 查询统计权限", "Checkqx5 基础数据维护",
                                     "Checkqx3 编辑他人报告", "Checkqx8 数据备份还原"}));
        QCOMPARE(tips, (QStringList{"可以查看、打印已经有的报告", "可以新建、修改、删除自己的报告",
                                    "可以新建、修改、删除模板和词库", "", "",
                                    "可以编辑包括用户、科室、医师、部位分类、二级分类等的基本设置",
                                    "可以修改、删除他人写的报告", ""}));
        // Label3 stands above the first box and Label4 between Checkqx7 and Checkqx5. That puts 1,
        // 2, 6, 4 and 7 under the general heading and 5, 3 and 8 under the administrator heading.
        QVERIFY(f.Label3()->y() < f.Checkqx1()->y() && f.Checkqx7()->y() < f.Label4()->y() &&
                f.Label4()->y() < f.Checkqx5()->y());
        QCOMPARE(f.Label3()->text(), QString("一般权限："));
        QCOMPARE(f.Label4()->text(), QString("管理员权限："));
    }

    // New ticks a preset: 11010110 means boxes 1, 2, 4, 6 and 7 are on, while 3, 5 and 8, the ones
    // under the administrator heading, are off. Ticking 8 by hand must then be stored as 11010111.
    // The panel Picqx is enabled during the edit and disabled again after Save.
    void newUserPresetsAndNullPassword() {
        FrmJCdoctor& f = open(FrmJCdoctor::Get());
        Click(f.ButtnNew());
        QString ticks;
        for (int k = 1; k <= 8; ++k) ticks += f.Checkqx(k)->isChecked() ? '1' : '0';
        QCOMPARE(ticks, QString("11010110"));
        QVERIFY(f.Picqx()->isEnabled());
        f.Checkqx8()->setChecked(true);
        f.Text1()->SetText("new1");
        f.Text2()->SetText("新用户");
        Click(f.ButtnSave());
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(DbValue("select userpassword from user where userid='new1'"), QString("<null>"));
        QCOMPARE(DbValue("select qx1||qx2||qx3||qx4||qx5||qx6||qx7||qx8 from user where userid='new1'"),
                 QString("11010111"));
        QVERIFY(!f.Picqx()->isEnabled());
    }

    // Selecting a user shows the rights stored for it; an update writes the
    // rights ticked and leaves the password alone.
    void userRightsRoundTrip() {
        // The values are code, name, password, then qx1 to qx8. The alternating 1 and 0 would
        // expose a right that is shown in a neighbour's box.
        DbExec("insert into user values('doc1','王医生','pw',1,0,1,0,1,0,1,0)");
        FrmJCdoctor& f = open(FrmJCdoctor::Get());
        f.MSHFlexGrid1()->SetRow(rowOf(f.MSHFlexGrid1(), "doc1"));
        QString ticks;
        for (int k = 1; k <= 8; ++k) ticks += f.Checkqx(k)->isChecked() ? '1' : '0';
        QCOMPARE(ticks, QString("10101010"));
        Click(f.ButtnUpdate());
        // Box 1 goes off and box 2 on, so 10101010 becomes 01101010. The password is appended in
        // the query below, so a single comparison covers the rights and the untouched password.
        f.Checkqx1()->setChecked(false);
        f.Checkqx2()->setChecked(true);
        Click(f.ButtnSave());
        QCOMPARE(DbValue("select qx1||qx2||qx3||qx4||qx5||qx6||qx7||qx8||userpassword from user where userid='doc1'"),
                 QString("01101010pw"));
    }

    void adminIsProtected_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        QTest::newRow("Update") << "ButtnUpdate" << "不能修改管理员用户信息";
        QTest::newRow("Delete") << "ButtnDel" << "不能删除管理员用户信息";
    }
    void adminIsProtected() {
        QFETCH(QString, button);
        QFETCH(QString, message);
        DbExec("insert into user values('doc1','王医生',Null,1,1,0,0,0,0,0,0)");
        FrmJCdoctor& f = open(FrmJCdoctor::Get());
        FlexGrid* g = f.MSHFlexGrid1();
        // Going to another user first makes the admin row a real change of row, so the protection
        // is tested on a row the user has just selected.
        g->SetRow(rowOf(g, "doc1"));
        g->SetRow(rowOf(g, "admin"));
        Click(f.window()->findChild<ThemedButton*>(button));
        QCOMPARE(boxes->prompts(), QStringList{message});
        QCOMPARE(boxes->last().Buttons, int(vb::vbInformation));
        QCOMPARE(boxes->last().Title, QString("提示"));
        // The refusal comes before the form enters an edit: no mode is set and the code box stays
        // disabled.
        QCOMPARE(f.EditMode, QString());
        QVERIFY(!f.Text1()->isEnabled());
        QCOMPARE(DbValue("select username from user where userid='admin'"), QString("系统管理员"));
        // The heading, admin and doc1: nothing was removed from the grid.
        QCOMPARE(g->Rows(), 3);
    }

    // A user deleted elsewhere: selecting its row changes nothing.
    void selectingVanishedUserChangesNothing() {
        DbExec("insert into user values('doc1','王医生',Null,1,1,0,0,0,0,0,0)");
        FrmJCdoctor& f = open(FrmJCdoctor::Get());
        Click(f.ButtnNew());
        f.Text1()->SetText("typed");
        // Deleted after the form was opened, so the grid still lists the user in row 2 while the
        // query for its rights finds nothing. The selection must then leave the half-typed new
        // user and the insert mode as they are.
        DbExec("delete from user where userid='doc1'");
        f.MSHFlexGrid1()->SetRow(2);
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(f.Text1()->Text(), QString("typed"));
        QCOMPARE(f.EditMode, QString("insert"));
        QVERIFY(f.ButtnSave()->isEnabled());
    }

    void deletingOnlyUserClearsRights() {
        // Removes admin too, so doc1 is the only row and is shown as soon as the form opens.
        DbExec("delete from user");
        DbExec("insert into user values('doc1','王医生',Null,1,1,1,1,1,1,1,1)");
        FrmJCdoctor& f = open(FrmJCdoctor::Get());
        // Makes sure the rights were ticked at the start. Otherwise the unticked boxes after the
        // delete would prove nothing.
        QVERIFY(f.Checkqx8()->isChecked());
        Click(f.ButtnDel());
        QCOMPARE(boxes->last().Prompt, QString("你将删除用户代号为 doc1 的用户,删除后将不能恢复,请确认是否删除?"));
        for (int k = 1; k <= 8; ++k) QVERIFY(!f.Checkqx(k)->isChecked());
        QVERIFY(!f.Picqx()->isEnabled());
    }

    // -------------------------------------------------------- departments

    void departmentCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("saved");
        // Signs, decimals, exponents and blanks around the number are accepted. A blank inside, as
        // in "1 2", a second point, a lone sign or a letter such as the A of A12 is not.
        for (const char* ok : {"12", "012", "-3", "1.5", " 12 ", "1e3", "+7"}) QTest::newRow(ok) << ok << true;
        for (const char* bad : {"A12", "12A", "1.2.3", "-", "1 2"}) QTest::newRow(bad) << bad << false;
    }
    void departmentCodes() {
        QFETCH(QString, code);
        QFETCH(bool, saved);
        FrmJCsection& f = open(FrmJCsection::Get());
        Click(f.ButtnNew());
        f.Text1()->SetText(code);
        f.Text2()->SetText("放射科");
        Click(f.ButtnSave());
        QCOMPARE(boxes->count(), saved ? 0 : 1);
        // Stored as typed: 012 and 12 are two codes.
        QCOMPARE(DbValue("select ksname from section where ksid=?", {code}), saved ? QString("放射科") : QString("<none>"));
    }

    void departmentPrompts() {
        FrmJCsection& f = open(FrmJCsection::Get());
        // Row 3 holds department 3, and the prompt has to name the code of the selected row. The
        // delete then goes on without further input because the catcher answers the box.
        f.MSHFlexGrid1()->SetRow(3);
        Click(f.ButtnDel());
        QCOMPARE(boxes->last().Prompt, QString("你将删除科室编号为 3 的科室,删除后将不能恢复,请确认是否删除?"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbOKCancel));
        // Doctors of the deleted department keep their code.
        QCOMPARE(DbValue("select count(*) from doctor where ksid='3'"), QString("1"));
    }

    // --------------------------------------------------------- body parts

    // A part named like an older one: the new grid row carries the new key,
    // so its update and delete act on the new row alone.
    void repeatedPartName() {
        FrmMBpart& f = open(FrmMBpart::Get());
        FlexGrid* g = f.MSHFlexGrid1();
        Click(f.ButtnNew());
        f.Text1()->SetText("胸部");
        Click(f.ButtnSave());
        // The key is read from the database as the highest one, since the name 胸部 now fits two
        // rows. There are 11 parts to begin with, so the new one gets 12.
        const QString key = DbValue("select max(partid) from bodypart");
        QCOMPARE(key, QString("12"));
        QCOMPARE(g->TextMatrix(g->Rows() - 1, 0), key);
        QCOMPARE(f.OriginalKey, key);
        Click(f.ButtnUpdate());
        f.Text1()->SetText("胸部（新）");
        Click(f.ButtnSave());
        // An update that went by the name would have changed part 1 as well.
        QCOMPARE(DbValue("select partname from bodypart where partid=1"), QString("胸部"));
        QCOMPARE(DbValue("select partname from bodypart where partid=12"), QString("胸部（新）"));
        QCOMPARE(g->TextMatrix(g->Rows() - 1, 0), key);
        Click(f.ButtnDel());
        QCOMPARE(boxes->last().Prompt, QString("你将删除自动编号为 12 的检查部位,删除后将不能恢复.\r\n"
                                               "并且这个检查部位所对应的模板将成为不可使用的模板,请确认是否删除?"));
        // The pattern fits both 胸部 and 胸部（新）, so a count of 1 means that only the renamed part 12
        // is gone.
        QCOMPARE(DbValue("select count(*) from bodypart where partname like '胸部%'"), QString("1"));
    }

    // A part whose key is beyond 16 bits is listed, updated and deleted.
    void largeKeys() {
        // A signed 16-bit number ends at 32767 and an unsigned one at 65535. Cut to 16 bits, 70000
        // would become 4464 and the form would look for another part.
        DbExec("insert into bodypart(partid,partname) values(70000,'大编号')");
        FrmMBpart& f = open(FrmMBpart::Get());
        FlexGrid* g = f.MSHFlexGrid1();
        g->SetRow(rowOf(g, "70000"));
        QCOMPARE(f.OriginalKey, QString("70000"));
        Click(f.ButtnUpdate());
        f.Text1()->SetText("改名");
        Click(f.ButtnSave());
        QCOMPARE(DbValue("select partname from bodypart where partid=70000"), QString("改名"));
        Click(f.ButtnNew());
        f.Text1()->SetText("其后");
        Click(f.ButtnSave());
        // The database gives the next part the highest key plus one, 70001, and the grid has to
        // take over that number in full as well.
        QCOMPARE(g->TextMatrix(g->Rows() - 1, 0), QString("70001"));
    }

    void noPartChosenForDelete() {
        DbExec("delete from bodypart");
        FrmMBpart& f = open(FrmMBpart::Get());
        // The handlers are called directly instead of through Click, so their own check for a
        // missing selection is reached whatever the state of the buttons. Delete and Update answer
        // with different messages and titles.
        f.ButtnDel_Click();
        QCOMPARE(boxes->prompts(), QStringList{"请选择你要删除的检查部位"});
        QCOMPARE(boxes->last().Title, QString("系统错误"));
        f.ButtnUpdate_Click();
        QCOMPARE(boxes->last().Prompt, QString("没有符合条件的数据记录"));
        QCOMPARE(boxes->last().Title, QString("错误"));
    }

    // --------------------------------------------------------- categories

    // Two parts of the same name: a category of the second shows that part,
    // and an update that leaves the combo alone keeps it.
    void categoryKeepsItsOwnPart() {
        // The 11 existing parts fill list positions 0 to 10, so this second 胸部 stands at position
        // 11, while the first one is at 0. A search by name would stop at 0 and move category 30
        // to part 1 on the next Save.
        DbExec("insert into bodypart(partid,partname) values(12,'胸部')");
        DbExec("insert into assortpart(assortid,assortname,partid) values(30,'胸部侧位',12)");
        FrmMBassort& f = open(FrmMBassort::Get());
        FlexGrid* g = f.MSHFlexGrid1();
        g->SetRow(rowOf(g, "30"));
        QCOMPARE(f.Text2()->Text(), QString("胸部"));
        QCOMPARE(f.Text2()->Tag, QString("12"));
        QCOMPARE(f.Text2()->ListIndex(), 11);
        // Starting the edit must not reset the picked part. The Tag holds the part's key, and that
        // key is what the Save writes.
        Click(f.ButtnUpdate());
        QCOMPARE(f.Text2()->Tag, QString("12"));
        f.Text1()->SetText("胸部侧位片");
        Click(f.ButtnSave());
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(DbValue("select partid from assortpart where assortid=30"), QString("12"));
        // The first part's category still shows the first part.
        g->SetRow(rowOf(g, "1"));
        QCOMPARE(f.Text2()->Tag, QString("1"));
    }

    void categoryPickedPart() {
        FrmMBassort& f = open(FrmMBassort::Get());
        FlexGrid* g = f.MSHFlexGrid1();
        // Row 1's part is picked as the form opens.
        QCOMPARE(f.Text2()->ListIndex(), 0);
        QCOMPARE(f.Text2()->Tag, QString("1"));
        Click(f.ButtnNew());
        // The Tag keeps the part last shown, but only a pick counts.
        QCOMPARE(f.Text2()->Tag, QString("1"));
        f.Text1()->SetText("新分类");
        // 腹部 is the exact name of the part at list position 1, but it is typed here. The Tag still
        // says 1 at this moment, so a Save that trusted the Tag alone would file the category
        // under the wrong part.
        f.Text2()->SetText("腹部");
        Click(f.ButtnSave());
        QCOMPARE(boxes->prompts(), QStringList{"请在部位列表中选择所属检查部位"});
        // A real pick moves the Tag from 1 to 2. The Save that follows adds no box, and both the
        // grid and the stored partid show the second part.
        f.Text2()->SetListIndex(1);
        QCOMPARE(f.Text2()->Tag, QString("2"));
        Click(f.ButtnSave());
        QCOMPARE(boxes->count(), 1);
        const QString key = DbValue("select max(assortid) from assortpart");
        QCOMPARE(g->TextMatrix(g->Rows() - 1, 0), key);
        QCOMPARE(g->TextMatrix(g->Rows() - 1, 2), QString("腹部"));
        QCOMPARE(DbValue("select partid from assortpart where assortid=?", {key}), QString("2"));
    }

    // Typing a part's exact name, even with Enter, is no pick; the arrow
    // keys pick.
    void typedPartNameIsNotAPick() {
        // A Latin name, because QTest::keyClicks sends plain key presses and cannot enter Chinese
        // characters.
        DbExec("insert into bodypart(partname) values('Chest')");
        FrmMBassort& f = open(FrmMBassort::Get());
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        Click(f.ButtnNew());
        f.Text1()->SetText("侧位");
        f.Text2()->setFocus();
        QTest::keyClicks(f.Text2()->lineEdit(), "Chest");
        // Enter in an editable combo could take over the matching list entry, so it is pressed on
        // purpose. The text stays and the list index remains -1.
        QTest::keyClick(f.Text2()->lineEdit(), Qt::Key_Return);
        QCOMPARE(f.Text2()->Text(), QString("Chest"));
        QCOMPARE(f.Text2()->ListIndex(), -1);
        Click(f.ButtnSave());
        QCOMPARE(boxes->prompts(), QStringList{"请在部位列表中选择所属检查部位"});
        QCOMPARE(f.Text2()->Text(), QString());
        f.Text2()->setFocus();
        // The refused Save emptied the box, so Down starts from no selection. Which entry it lands
        // on is left open: the test takes the index it gets and compares the Tag with the key at
        // the same position of PartIds, which runs parallel to the list.
        QTest::keyClick(f.Text2(), Qt::Key_Down);
        const int picked = f.Text2()->ListIndex();
        QVERIFY(picked >= 0);
        QCOMPARE(f.Text2()->Tag, QString::number(f.PartIds[picked]));
        Click(f.ButtnSave());
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(DbValue("select partid from assortpart where assortname='侧位'"), f.Text2()->Tag);
    }

    void categoryWithoutParts() {
        DbExec("delete from bodypart");
        FrmMBassort& f = open(FrmMBassort::Get());
        QCOMPARE(f.Text2()->ListCount(), 0);
        // Categories of deleted parts are not listed, though they stay.
        QCOMPARE(f.MSHFlexGrid1()->HighLight(), 0);
        // The 23 categories are still in the table, so the empty list comes from their missing
        // parts and nothing was deleted along with them.
        QCOMPARE(RowCount("assortpart"), 23);
        Click(f.ButtnNew());
        f.Text1()->SetText("侧位");
        f.Text2()->SetText("胸部");
        Click(f.ButtnSave());
        QCOMPARE(boxes->prompts(), QStringList{"请在部位列表中选择所属检查部位"});
    }

    void partListFails() {
        // A missing table is an error, where an emptied one would only give an empty list. Both
        // the part box and the category list need this table, so opening the form reports two
        // failures under two titles, and the form still opens.
        DbExec("alter table bodypart rename to bodypart_gone");
        FrmMBassort& f = open(FrmMBassort::Get());
        QCOMPARE(boxes->count(), 2);
        QCOMPARE(boxes->records()[0].Title, QString("错误"));
        QCOMPARE(boxes->records()[1].Title, QString("系统错误"));
        QCOMPARE(f.Text2()->ListCount(), 0);
    }

    // --------------------------------------------------------- vocabulary

    // A term that is already there: the new row carries its own key, so the
    // update and delete that follow act on it alone. Empty keywords are Null.
    void repeatedTerm() {
        Frmck& f = open(Frmck::Get());
        FlexGrid* g = f.MSHFlexGrid1();
        // Must be read before the new term is saved, as afterwards the name fits two rows.
        const QString older = DbValue("select id from zymc where name='两肺纹理清晰'");
        Click(f.ButtnNew());
        f.Text1()->SetText("两肺纹理清晰");
        Click(f.ButtnSave());
        QCOMPARE(boxes->count(), 0);
        const QString key = DbValue("select max(id) from zymc");
        QVERIFY(key != older);
        QCOMPARE(g->TextMatrix(g->Rows() - 1, 0), key);
        // The grid shows an empty text where the database holds Null, so the two are checked
        // separately.
        QCOMPARE(g->TextMatrix(g->Rows() - 1, 2), QString());
        QCOMPARE(f.OriginalKey, key);
        QCOMPARE(DbValue("select fl from zymc where id=?", {key}), QString("<null>"));
        Click(f.ButtnUpdate());
        f.Text1()->SetText("两肺纹理清晰，走行自然");
        f.Text2()->SetText("V");
        Click(f.ButtnSave());
        QCOMPARE(DbValue("select name||'/'||fl from zymc where id=?", {key}), QString("两肺纹理清晰，走行自然/V"));
        // The older term of the same name keeps its name and its keywords, which shows that the
        // update went by the id.
        QCOMPARE(DbValue("select name||'/'||fl from zymc where id=?", {older}), QString("两肺纹理清晰/胸部 肺"));
        QCOMPARE(g->TextMatrix(g->Rows() - 1, 0), key);
        // An update that empties the keywords stores Null.
        Click(f.ButtnUpdate());
        f.Text2()->SetText("");
        Click(f.ButtnSave());
        QCOMPARE(DbValue("select fl from zymc where id=?", {key}), QString("<null>"));
        Click(f.ButtnDel());
        QCOMPARE(boxes->last().Prompt, "你将删除编号为 " + key + " 的专业词汇,删除后将不能恢复,请确认是否删除?");
        QCOMPARE(DbValue("select count(*) from zymc where id=?", {key}), QString("0"));
        QCOMPARE(DbValue("select count(*) from zymc where id=?", {older}), QString("1"));
    }

    // ------------------------------------------------------ item captions

    void captionForm() {
        Frmbgxm& f = open(Frmbgxm::Get());
        FlexGrid* g = f.MSHFlexGrid1();
        QCOMPARE(f.Caption(), QString("报告项目名称设置"));
        QStringList buttons;
        for (ThemedButton* b : f.window()->findChildren<ThemedButton*>()) buttons << b->objectName() + " " + b->Caption();
        // findChildren returns the buttons in the order of the widget tree, so they are sorted to
        // compare them as a set. The exact list also shows that this form has no button for New or
        // Delete: the captions are a fixed set.
        buttons.sort();
        QCOMPARE(buttons, (QStringList{"ButtnQuit 退 出", "ButtnSave 保 存", "ButtnUpdate 修 改"}));
        // The 22 captions and the heading row.
        QCOMPARE(g->Rows(), 23);
        QCOMPARE((QStringList{g->TextMatrix(0, 0), g->TextMatrix(0, 1), g->TextMatrix(0, 2)}),
                 (QStringList{"项目代号", "项目名称", "数据类型"}));
        QCOMPARE((QStringList{g->TextMatrix(18, 0), g->TextMatrix(18, 1), g->TextMatrix(18, 2)}),
                 (QStringList{"18", "X线征象", "长文本"}));
        QCOMPARE(f.Text1()->Text(), QString("01"));
        QCOMPARE(f.Comboks()->Text(), QString("文本"));
        g->SetRow(18);
        Click(f.ButtnUpdate());
        // Only the caption can be edited.
        QVERIFY(f.Text2()->isEnabled() && !f.Text1()->isEnabled() && !f.Comboks()->isEnabled());
        // Asks the window for its own focus widget, which it knows even when it is not the active
        // window. This test therefore needs no wait for activation.
        QCOMPARE(f.window()->focusWidget(), f.Text2());
        QCOMPARE(f.Text2()->selectedText(), QString("X线征象"));
        QVERIFY(!f.ButtnUpdate()->isEnabled() && f.ButtnSave()->isEnabled());
        f.Text2()->SetText("");
        Click(f.ButtnSave());
        QCOMPARE(boxes->prompts(), QStringList{"请输入项目名称"});
        QCOMPARE(boxes->last().Buttons, int(vb::vbInformation));
        QCOMPARE(boxes->last().Title, QString("提示"));
        // Typed without pressing Update again, since the refused Save left the edit open. The
        // apostrophe would end a quoted SQL text early if the caption were pasted into the
        // statement, and it has to arrive unchanged in the table and the grid.
        f.Text2()->SetText("影像所见'");
        Click(f.ButtnSave());
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(DbValue("select xmmc||'/'||sjlx from bgxm where xmid='18'"), QString("影像所见'/长文本"));
        QCOMPARE(g->TextMatrix(18, 1), QString("影像所见'"));
        QCOMPARE(RowCount("bgxm"), 22);
        QVERIFY(!f.Text2()->isEnabled() && f.ButtnUpdate()->isEnabled() && !f.ButtnSave()->isEnabled());
        // Another row selected during an update drops it.
        Click(f.ButtnUpdate());
        f.Text2()->SetText("不存");
        g->SetRow(2);
        QCOMPARE(f.Text2()->Text(), QString("病人姓名"));
        QVERIFY(!f.Text2()->isEnabled());
        QCOMPARE(f.EditMode, QString());
    }

    // A Null caption shows as the empty text; a table of more or fewer than
    // 22 rows is listed whole.
    void captionRowsAsStored() {
        // Caption 05 is in grid row 5, so the Null is met twice: when the list is filled, and when
        // the row is selected and its caption goes into the text box.
        DbExec("update bgxm set xmmc=Null where xmid='05'");
        DbExec("insert into bgxm values('23','附加','文本')");
        Frmbgxm& f = open(Frmbgxm::Get());
        FlexGrid* g = f.MSHFlexGrid1();
        QCOMPARE(g->Rows(), 24);
        QCOMPARE(g->TextMatrix(5, 1), QString());
        g->SetRow(5);
        QCOMPARE(f.Text2()->Text(), QString());
        QCOMPARE(boxes->count(), 0);
    }

    void captionsEmptyTable() {
        DbExec("delete from bgxm");
        Frmbgxm& f = open(Frmbgxm::Get());
        QVERIFY(!f.ButtnUpdate()->isEnabled() && !f.ButtnSave()->isEnabled());
        // The click below needs the position of a cell on the screen, so the window has to be laid
        // out and shown first.
        QVERIFY(QTest::qWaitForWindowExposed(f.window()));
        FlexGrid* g = f.MSHFlexGrid1();
        // Even without records the grid has a blank row 1 that can be clicked. The click enables
        // Update, so the handler itself must notice that there is nothing to edit and must not
        // enter an edit.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(1, 1).center());
        QVERIFY(f.ButtnUpdate()->isEnabled());
        Click(f.ButtnUpdate());
        QCOMPARE(boxes->prompts(), QStringList{"没有符合条件的数据记录"});
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(f.EditMode, QString());
    }

    // ------------------------------------------------------------ doctors

    // The department box is ready before the list: the first doctor can be
    // edited and saved right after opening.
    void editFirstDoctorAtOnce() {
        FrmJCbgdc& f = open(FrmJCbgdc::Get());
        // Checked before any click: the first doctor's department is already picked at index 0.
        // Were the list filled first, there would be nothing to pick from and the Save below would
        // be refused for lack of a department.
        QCOMPARE(f.Comboks()->Text(), QString("内科"));
        QCOMPARE(f.Comboks()->ListIndex(), 0);
        Click(f.ButtnUpdate());
        f.Text2()->SetText("王建国主任");
        Click(f.ButtnSave());
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(DbValue("select dcname||'/'||ksid from doctor where dcid='101'"), QString("王建国主任/1"));
    }

    // Two departments of one name: each doctor keeps his own department
    // through an update.
    void doctorKeepsOwnDepartment() {
        DbExec("insert into section values('9','内科')");
        DbExec("insert into doctor values('901','钱医生','9')");
        FrmJCbgdc& f = open(FrmJCbgdc::Get());
        FlexGrid* g = f.MSHFlexGrid1();
        // The order goes from one 内科 to the other and back. A lookup by name would give doctor 901
        // the code 1, and a box that did not move between equal texts would give doctor 102 the
        // code 9. DepartmentCode turns the list index into the code, so the two are told apart
        // although they read the same.
        for (const auto& [doctor, code] : {std::pair{"101", "1"}, std::pair{"901", "9"}, std::pair{"102", "1"}}) {
            g->SetRow(rowOf(g, doctor));
            QCOMPARE(f.DepartmentCode(f.Comboks()->ListIndex()), QString(code));
            Click(f.ButtnUpdate());
            Click(f.ButtnSave());
            QCOMPARE(boxes->count(), 0);
            QCOMPARE(DbValue("select ksid from doctor where dcid=?", {doctor}), QString(code));
        }
    }

    void doctorOfMissingDepartment() {
        // No department has the code 44. The doctor is listed all the same with an empty
        // department column, unlike a category, which drops out of its list when its part is gone.
        DbExec("insert into doctor values('999','孤医生','44')");
        FrmJCbgdc& f = open(FrmJCbgdc::Get());
        FlexGrid* g = f.MSHFlexGrid1();
        const int row = rowOf(g, "999");
        QCOMPARE(g->TextMatrix(row, 2), QString());
        // Puts 外科 in the box first, so it is known what is left there when the doctor without a
        // department is selected.
        g->SetRow(rowOf(g, "201"));
        g->SetRow(row);
        // The box keeps what it showed.
        QCOMPARE(f.Comboks()->Text(), QString("外科"));
        // Update clears the leftover text. Without that, Save could file the doctor under 外科, the
        // department of the row selected before. Now the user has to choose one.
        Click(f.ButtnUpdate());
        QCOMPARE(f.Comboks()->Text(), QString());
        Click(f.ButtnSave());
        QCOMPARE(boxes->prompts(), QStringList{"所属科室不能为空,请输入"});
    }

    // A department code is kept as its text: a doctor of the department
    // coded 070 is stored with 070, listed with it and picked again.
    void departmentCodeWithLeadingZeros() {
        DbExec("insert into section values('070','放射科')");
        // As numbers 070 and 70 are the same, so this second department would be mixed up with the
        // first wherever the code was converted.
        DbExec("insert into section values('70','七十科')");
        FrmJCbgdc& f = open(FrmJCbgdc::Get());
        Click(f.ButtnNew());
        f.Text1()->SetText("990");
        f.Text2()->SetText("孙医生");
        f.Comboks()->SetListIndex(f.Comboks()->findText("放射科"));
        Click(f.ButtnSave());
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(DbValue("select ksid from doctor where dcid='990'"), QString("070"));
        // Closes the form so that the second half is read from the database again and not from
        // what the first form still remembers. The reference f is not used after this.
        UnloadAllForms();
        FrmJCbgdc& again = open(FrmJCbgdc::Get());
        FlexGrid* g = again.MSHFlexGrid1();
        const int row = rowOf(g, "990");
        QCOMPARE(g->TextMatrix(row, 2), QString("放射科"));
        g->SetRow(row);
        QCOMPARE(again.Comboks()->Text(), QString("放射科"));
        QCOMPARE(again.DepartmentCode(again.Comboks()->ListIndex()), QString("070"));
        // Saved again without choosing anew.
        Click(again.ButtnUpdate());
        Click(again.ButtnSave());
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(DbValue("select ksid from doctor where dcid='990'"), QString("070"));
    }

    // A department code that is no whole number is chosen like any other.
    void departmentCodeNotWhole() {
        DbExec("insert into section values('1.5','半科')");
        FrmJCbgdc& f = open(FrmJCbgdc::Get());
        // The 8 departments of the test database and the new one: a code such as 1.5 is not left
        // out when the box is filled.
        QCOMPARE(f.Comboks()->ListCount(), 9);
        Click(f.ButtnNew());
        f.Text1()->SetText("991");
        f.Text2()->SetText("半医生");
        f.Comboks()->SetListIndex(f.Comboks()->findText("半科"));
        Click(f.ButtnSave());
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(DbValue("select ksid from doctor where dcid='991'"), QString("1.5"));
    }
};

// Creates the QApplication that the widgets need and runs the test slots. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDictForms)
#include "tst_dictforms.moc"
