// The template manager: its tree of parts and categories, the templates of
// the node clicked, the template shown, New, Update, Save and Delete, the
// captions it takes from the report items, and its two roles for the report
// editor (the picker's Load button and the saver's insert mode).
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "dictionaries/FrmMBmanager.h"
#include "dictionaries/Frmbgxm.h"
#include "editor/DataRecord.h"
#include "mainwindow/frmMain.h"
#include "platform/formstyler.h"
#include "platform/shell.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QtTest>

using namespace Mmain;
using ModADOconnect::ExecuteSql;
using ModADOconnect::OpenQuery;

namespace {
// The tree as "key text" lines, each part followed by its categories
// indented by two blanks, in the order the nodes were added.
QStringList treeLines(FrmMBmanager& f) {
    // Nodes are numbered from 1. The inner loop goes through the whole tree for each part, so a
    // category appears under its parent wherever it stands in the numbering. Two levels are
    // covered: a node below a category would not be listed.
    QStringList l;
    TreeView* t = f.TreeView1();
    for (int i = 1; i <= t->Count(); ++i) {
        TreeNode* p = t->Node(i);
        if (p->Parent()) continue;
        l << p->Key() + " " + p->Text();
        for (int k = 1; k <= t->Count(); ++k)
            if (t->Node(k)->Parent() == p) l << "  " + t->Node(k)->Key() + " " + t->Node(k)->Text();
    }
    return l;
}

// Which of New, Update, Delete, Save and Load are on, as "NUDSL" with "-"
// for a button that is off.
QString buttons(FrmMBmanager& f) {
    QString s;
    // The letters stand in the same order as the buttons in the loop below, and the index moves on
    // in both branches, so a button that is off does not shift the letters after it. With Save
    // alone off the result is NUD-L.
    const char* names = "NUDSL";
    int i = 0;
    for (ThemedButton* b : {f.ButtnNew(), f.ButtnUpdate(), f.ButtnDel(), f.ButtnSave(), f.ButtnLoad()})
        s += b->isEnabled() ? QChar(names[i++]) : (++i, QChar('-'));
    return s;
}

bool fieldsLocked(FrmMBmanager& f) {
    // Both the locked and the unlocked state are worked out in full, so a mix can be noticed. A
    // mix returns false like the unlocked state and leaves a warning in the log, which is the
    // place to look when an editing check passes unexpectedly.
    const bool all = f.Combopart()->Locked() && f.Comboassort()->Locked() && f.Text1()->Locked() &&
                     f.Text2()->Locked() && f.Text3()->Locked();
    const bool none = !f.Combopart()->Locked() && !f.Comboassort()->Locked() && !f.Text1()->Locked() &&
                      !f.Text2()->Locked() && !f.Text3()->Locked();
    if (!all && !none) qWarning() << "fields partly locked";
    return all;
}

// Tells locked from editable fields by their text colour: dark grey while a template is merely
// shown, black once New has been clicked.
QColor textColor(QWidget* w) { return w->palette().color(QPalette::Text); }
}

// The manager is one shared form reached through Get, and its opener decides its role by setting
// OpenStatus and the buttons before Show. Each test therefore plays the opener first, then clicks
// nodes and buttons, and checks grid, fields, buttons and table together.
class TestDictTemplates : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;

    // The manager as the main window's menu item opens it.
    FrmMBmanager& openAsManager() {
        // The buttons are set before Show, as the form keeps the states its opener gave it until a
        // node or button is clicked. New is switched off only without right 5, and the cleared
        // OpenStatus keeps the form out of the picker mode.
        FrmMBmanager& f = FrmMBmanager::Get();
        for (ThemedButton* b : {f.ButtnDel(), f.ButtnUpdate(), f.ButtnSave(), f.ButtnLoad()})
            b->SetDispProperty(ThemedButton::DispEnabled, 0);
        if (!UserRights[5]) f.ButtnNew()->SetDispProperty(ThemedButton::DispEnabled, 0);
        f.OpenStatus.clear();
        f.Show();
        return f;
    }

private Q_SLOTS:
    void initTestCase() { OwnWindowScope(); }
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        LoadThemePalette(1);
        // Tests that take away right 5 do so after this point and need not restore it, since the
        // next case starts with all rights again.
        UserRights.fill(true);
        FormStyler::Create();
    }
    void cleanup() {
        // The editor asks before it closes while it could save.
        ReportTest::CloseEditor();
        EndFormTest(folder, boxes);
        // mergeIntoEditor leaves OpenStatus at load, because the Load button does not clear it. As
        // the form object is shared, the value would otherwise carry over into the next case.
        FrmMBmanager::Get().OpenStatus.clear();
    }

    // ---------------------------------------------------------------- tree

    void treeOfPartsAndCategories() {
        // A category whose part is gone is left out; parts come by partid
        // and each part's categories by assortid, whatever the insert order.
        DbExec("insert into bodypart(partid,partname) values(40,'乳腺')");
        // Category 60 is added before 50 on purpose, so that an unsorted list would show the wrong
        // order. Category 55 points to part 99, which does not exist.
        DbExec("insert into assortpart(assortid,assortname,partid) values(60,'乳腺侧位',40)");
        DbExec("insert into assortpart(assortid,assortname,partid) values(50,'乳腺轴位',40)");
        DbExec("insert into assortpart(assortid,assortname,partid) values(55,'孤立',99)");
        // Leaves the parts 1 and 40. The categories of the deleted parts lose their parent as
        // well, so they must disappear from the tree together with 55.
        DbExec("delete from bodypart where partid>1 and partid<40");
        FrmMBmanager& f = openAsManager();
        // A key is a prefix and the row's id: ro for a part and xu for a category. The prefix
        // keeps the two apart where the ids are equal, as with ro1 and xu1.
        QCOMPARE(treeLines(f), (QStringList{"ro1 胸部", "  xu1 胸部正位", "  xu2 胸部正侧位", "ro40 乳腺",
                                            "  xu50 乳腺轴位", "  xu60 乳腺侧位"}));
        // Nothing is expanded or selected by the form; parts and categories
        // have their own pictures.
        TreeView* t = f.TreeView1();
        QVERIFY(!t->Node("ro1")->Expanded());
        QVERIFY(!t->SelectedItem());
        QCOMPARE(t->Node("ro1")->Image(), 1);
        QCOMPARE(t->Node("xu1")->Image(), 2);
        QCOMPARE(t->ImageList().size(), 2);
    }

    // The window made ahead of the next opening takes the theme of its
    // making; a theme chosen while the manager is closed shows at its next
    // opening.
    void themeChosenWhileClosed() {
        FrmMBmanager& f = openAsManager();
        QCOMPARE(f.Pictool()->BackColor(), ThemePalette[ToolbarBackColor]);
        // A copy of the palette's values, which the later inequality check needs: if both themes
        // had the same colours, the comparisons of the panels would prove nothing.
        const auto first = ThemePalette;
        f.Unload();
        // The pending events must run before the second palette is loaded, so that the window for
        // the next opening is already made with the first one. Otherwise the test would not reach
        // the case it is about.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        LoadThemePalette(2);
        QVERIFY(ThemePalette != first);
        openAsManager();
        // Compared with the palette as it is now, so the window made in advance has to be coloured
        // again when it opens. The last part does the same in the other direction.
        QCOMPARE(f.Pictool()->BackColor(), ThemePalette[ToolbarBackColor]);
        QCOMPARE(f.Picdata()->BackColor(), ThemePalette[PanelBackColor]);
        f.Unload();
        QCoreApplication::processEvents();
        // And back, as the window made meanwhile has the second theme.
        LoadThemePalette(1);
        openAsManager();
        QCOMPARE(f.Pictool()->BackColor(), ThemePalette[ToolbarBackColor]);
        QCOMPARE(f.Picdata()->BackColor(), ThemePalette[PanelBackColor]);
    }

    // A list that cannot be read is reported once; the nodes read before it
    // stay, and without the parts no category is read.
    void treeListThatFails_data() {
        QTest::addColumn<QString>("drop");
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<int>("messages");  // the part list of the form reports its own
        QTest::newRow("categories") << "assortpart" << QStringList{"ro1 胸部", "ro2 腹部"} << 1;
        QTest::newRow("parts") << "bodypart" << QStringList{} << 2;
    }
    void treeListThatFails() {
        QFETCH(QString, drop);
        QFETCH(QStringList, tree);
        QFETCH(int, messages);
        // Cuts the parts down to 1 and 2 and gives part 2 a fixed name, so the expected tree can
        // be written out whole.
        DbExec("delete from bodypart where partid>2");
        DbExec("update bodypart set partname='腹部' where partid=2");
        DbExec("drop table " + drop);
        FrmMBmanager& f = FrmMBmanager::Get();
        // Asking for the tree is enough to load the form, so the failing lists are read and
        // reported without the form being shown.
        f.TreeView1();
        QStringList parts;
        for (int i = 1; i <= f.TreeView1()->Count(); ++i)
            if (!f.TreeView1()->Node(i)->Parent()) parts << f.TreeView1()->Node(i)->Key() + " " + f.TreeView1()->Node(i)->Text();
        QCOMPARE(parts, tree);
        // The loop above collects parts alone; the total count shows that no category was added.
        // In the parts case this matters most, as assortpart is still intact there and could have
        // been read.
        QVERIFY(f.TreeView1()->Count() == tree.size());
        QCOMPARE(boxes->count(), messages);
        QVERIFY(boxes->prompts().first().contains(drop));
    }

    void nodeClick_data() {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("a part lists all its categories' templates") << "ro1" << QStringList{"1", "2", "7"};
        QTest::newRow("a category lists its own") << "xu2" << QStringList{"7"};
        QTest::newRow("another part") << "ro9" << QStringList{"6"};
    }
    void nodeClick() {
        QFETCH(QString, node);
        QFETCH(QStringList, ids);
        // Category 2 belongs to part 1 and had no template, so this row is the only one under xu2
        // and the third under ro1, after 1 and 2.
        DbExec("insert into templet(mbid,assortid,checksymptom,checkconclusion) values(7,2,'所见','结论七')");
        FrmMBmanager& f = openAsManager();
        f.ClickNode(node);
        FlexGrid* g = f.MSHFlexGrid1();
        QCOMPARE(GridColumn(g, 0), ids);
        QCOMPARE(g->HighLight(), 1);
        QCOMPARE(g->Row(), 1);
        QCOMPARE(g->ColSel(), 1);
        // The key is kept as a number here, with 0 for no template, whereas the grid holds it as
        // text. That is why the id is converted before the comparison.
        QCOMPARE(f.OriginalKey, ids.first().toLongLong());
        // The first template is shown, locked.
        QCOMPARE(f.Text3()->Text(), DbValue("select checkconclusion from templet where mbid=?", {ids.first()}));
        QCOMPARE(g->TextMatrix(1, 1), f.Text3()->Text());
        // The category's name is fetched through the template's own assortid, so the test compares
        // with the database and not with a text written here.
        QCOMPARE(f.Comboassort()->Text(), DbValue("select assortname from assortpart a, templet t where a.assortid="
                                                "t.assortid and mbid=?",
                                                {ids.first()}));
        QVERIFY(fieldsLocked(f));
        QCOMPARE(textColor(f.Text2()), QColor(0x40, 0x40, 0x40));
        // Load comes on with a template in this role too, although the button is not visible when
        // the form is opened from the menu. Only Save is off, as no edit is open.
        QCOMPARE(buttons(f), QString("NUD-L"));
        QCOMPARE(boxes->count(), 0);
    }

    // The user's click on a node lists it.
    void mouseClickOnNode() {
        FrmMBmanager& f = openAsManager();
        QVERIFY(QTest::qWaitForWindowExposed(f.window()));
        TreeView* t = f.TreeView1();
        // The item's rectangle is valid only after the tree has been laid out, hence the wait for
        // exposure. topLevelItem is Qt's own call and counts from 0, while Node counts from 1.
        const QRect r = t->visualItemRect(t->topLevelItem(0));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
        QCOMPARE(t->SelectedItem()->Key(), QString("ro1"));
        QCOMPARE(GridColumn(f.MSHFlexGrid1(), 0), (QStringList{"1", "2"}));
    }

    void nodeWithoutTemplates_data() {
        QTest::addColumn<bool>("right");
        QTest::addColumn<QString>("after");
        QTest::newRow("with the templates right") << true << "N----";
        QTest::newRow("without it New keeps its state") << false << "-----";
    }
    void nodeWithoutTemplates() {
        QFETCH(bool, right);
        QFETCH(QString, after);
        // Must be set before openAsManager, which reads the right to decide whether New is
        // switched off.
        UserRights[5] = right;
        FrmMBmanager& f = openAsManager();
        f.ClickNode("ro1");
        // Without the right a template switches on Load alone. Clicking the empty category next
        // then switches Load off again, which gives five dashes, while with the right New remains
        // on.
        QCOMPARE(buttons(f), right ? QString("NUD-L") : QString("----L"));
        f.ClickNode("xu2");
        QCOMPARE(f.MSHFlexGrid1()->Rows(), 2);
        QCOMPARE(f.MSHFlexGrid1()->HighLight(), 0);
        QCOMPARE(f.OriginalKey, 0);
        QCOMPARE(f.Text3()->Text(), QString());
        QCOMPARE(f.Combopart()->Text(), QString());
        QVERIFY(fieldsLocked(f));
        QCOMPARE(buttons(f), after);
    }

    // No node chosen yet: a click on the tree only empties the grid.
    void clickWithoutNode() {
        FrmMBmanager& f = openAsManager();
        f.ClickNode("ro1");
        // Takes the selection away behind the form's back and calls the click handler directly, as
        // a click on the tree with no node chosen would do. The fields still show template 1 and
        // the buttons keep their state; just the grid is emptied.
        f.TreeView1()->SelectedItem()->SetSelected(false);
        f.TreeView1_Click();
        QCOMPARE(f.MSHFlexGrid1()->Rows(), 2);
        QCOMPARE(f.Text3()->Text(), QString("胸部未见明显异常。"));
        QCOMPARE(buttons(f), QString("NUD-L"));
    }

    // The grid's blank row has no template: selecting it shows nothing new.
    void blankRowSelected() {
        FrmMBmanager& f = openAsManager();
        f.ClickNode("xu2");
        // Changes the selection from code while the blank row is current. The row has no key to
        // look up, so neither a message nor a new key may result.
        f.MSHFlexGrid1()->SetColSel(1);
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(f.OriginalKey, 0);
    }

    // Parts and categories of the same name: the template shows its own.
    void ownPartAndCategoryPicked() {
        // Part 12 has the name of part 1, and the categories 30 and 31 share a name within it. A
        // search by name could stop at part 1 or category 30, whereas the template belongs to 31.
        DbExec("insert into bodypart(partid,partname) values(12,'胸部')");
        DbExec("insert into assortpart(assortid,assortname,partid) values(30,'胸部正位',12)");
        DbExec("insert into assortpart(assortid,assortname,partid) values(31,'胸部正位',12)");
        DbExec("insert into templet(mbid,assortid,checksymptom,checkconclusion) values(20,31,'所见','结论')");
        FrmMBmanager& f = openAsManager();
        f.ClickNode("xu31");
        QCOMPARE(f.Combopart()->Tag, QString("12"));
        QCOMPARE(f.Comboassort()->Tag, QString("31"));
        // Saving without a change must write back the same category. If the boxes were resolved by
        // their text, the template could move to category 30 without a word.
        Click(f.ButtnUpdate());
        Click(f.ButtnSave());
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(DbValue("select assortid from templet where mbid=20"), QString("31"));
    }

    // -------------------------------------------------------------- saving

    void saveChecks_data() {
        QTest::addColumn<QString>("findings");
        QTest::addColumn<QString>("conclusion");
        QTest::addColumn<int>("part");      // entry to pick, -1 none, -2 typed
        QTest::addColumn<int>("category");  // the same
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // Where several things are missing, the first check decides: the row without a part has no
        // category either, yet it expects the message about the part. The order is findings,
        // conclusion, part, category.
        QTest::newRow("no findings") << "" << "结论" << 0 << 0 << "X线征象不能为空,请输入" << "Text2";
        QTest::newRow("no conclusion") << "所见" << "" << 0 << 0 << "诊断意见不能为空,请输入" << "Text3";
        QTest::newRow("no part") << "所见" << "结论" << -1 << -1 << "请在部位列表中选择所属检查部位" << "Combopart";
        QTest::newRow("part typed") << "所见" << "结论" << -2 << -1 << "请在部位列表中选择所属检查部位" << "Combopart";
        QTest::newRow("no category") << "所见" << "结论" << 0 << -1 << "请在二级分类列表中选择所属分类" << "Comboassort";
        QTest::newRow("category typed") << "所见" << "结论" << 0 << -2 << "请在二级分类列表中选择所属分类" << "Comboassort";
        // One blank counts as content, since the texts are compared with empty as they are and not
        // trimmed first.
        QTest::newRow("blanks pass") << " " << " " << 0 << 0 << "" << "";
    }
    void saveChecks() {
        QFETCH(QString, findings);
        QFETCH(QString, conclusion);
        QFETCH(int, part);
        QFETCH(int, category);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        FrmMBmanager& f = openAsManager();
        // The focus is checked further down, and a widget receives it reliably only in an active
        // window.
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        const int before = RowCount("templet");
        Click(f.ButtnNew());
        QCOMPARE(buttons(f), QString("---S-"));
        QVERIFY(!fieldsLocked(f));
        QCOMPARE(textColor(f.Text2()), QColor(0, 0, 0));
        f.Text2()->SetText(findings);
        f.Text3()->SetText(conclusion);
        if (part >= 0) f.Combopart()->SetListIndex(part);
        // Sets the text without picking an entry. Although a part of that name exists, the save
        // must refuse it, because no id stands behind typed text.
        if (part == -2) f.Combopart()->SetText("胸部");
        // The category comes after the part, since picking a part fills the category list anew and
        // would drop an earlier choice.
        if (category >= 0) f.Comboassort()->SetListIndex(category);
        if (category == -2) f.Comboassort()->SetText("胸部正位");
        Click(f.ButtnSave());
        if (message.isEmpty()) {
            QCOMPARE(boxes->count(), 0);
            QCOMPARE(RowCount("templet"), before + 1);
            // The name was never filled in, and an empty name is stored as Null, which DbValue
            // returns as the text <null>. OriginalKey already holds the key of the new row.
            QCOMPARE(DbValue("select checkname from templet where mbid=?", {f.OriginalKey}), QString("<null>"));
            return;
        }
        QCOMPARE(boxes->prompts(), QStringList{message});
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QWidget* fw = f.window()->focusWidget();
        // The focus may be in an inner widget of a combo box, such as its edit line, so the name
        // of the parent is accepted as well.
        QVERIFY(fw && (fw->objectName() == focus || fw->parentWidget()->objectName() == focus));
        QCOMPARE(f.EditMode, QString("insert"));
        QCOMPARE(buttons(f), QString("---S-"));
        QCOMPARE(RowCount("templet"), before);
    }

    // A part without categories empties the category box.
    void partWithoutCategories() {
        DbExec("insert into bodypart(partid,partname) values(12,'空部位')");
        FrmMBmanager& f = openAsManager();
        Click(f.ButtnNew());
        // The first part is picked beforehand so that the list holds two categories; otherwise the
        // empty list afterwards would show nothing. Index 11 is the twelfth entry, and the Tag
        // confirms that it is the part just added.
        f.Combopart()->SetListIndex(0);
        QCOMPARE(f.Comboassort()->ListCount(), 2);
        f.Combopart()->SetListIndex(11);
        QCOMPARE(f.Combopart()->Tag, QString("12"));
        QCOMPARE(f.Comboassort()->ListCount(), 0);
        QCOMPARE(f.Comboassort()->Text(), QString());
    }

    // New templates join the list shown, the first into row 1; the key is
    // the insert's own; an update patches the row; texts are stored as typed.
    void insertAndUpdate() {
        DbExec("delete from templet");
        FrmMBmanager& f = openAsManager();
        FlexGrid* g = f.MSHFlexGrid1();
        // The list shown is that of category 1, while the templates below go into category 6. They
        // must join the grid all the same, because a save adds the row to the list shown without
        // checking its node.
        f.ClickNode("xu1");
        QCOMPARE(g->HighLight(), 0);
        for (int i = 1; i <= 2; ++i) {
            Click(f.ButtnNew());
            // Index 2 is the third part and index 1 its second category, which is assortid 6, as
            // the query at the end of the loop confirms.
            f.Combopart()->SetListIndex(2);
            f.Comboassort()->SetListIndex(1);
            // The second template has no name. It is stored as Null, and joining Null with ||
            // makes the whole expression Null, so the query below returns <null> for it.
            f.Text1()->SetText(i == 1 ? "头颅' 片" : "");
            f.Text2()->SetText("所见'" + QString::number(i) + "\n第二段");
            f.Text3()->SetText("结论" + QString::number(i));
            Click(f.ButtnSave());
            QCOMPARE(boxes->count(), 0);
            // The table was emptied and nobody else inserts, so the highest id is that of the row
            // just saved. The grid and OriginalKey must both carry it.
            const QString id = DbValue("select max(mbid) from templet");
            QCOMPARE(g->Rows(), i + 1);
            QCOMPARE(g->HighLight(), 1);
            QCOMPARE(g->RowSel(), i);
            QCOMPARE(g->TextMatrix(i, 0), id);
            QCOMPARE(g->TextMatrix(i, 1), "结论" + QString::number(i));
            QCOMPARE(f.OriginalKey, id.toLongLong());
            QCOMPARE(buttons(f), QString("NUD-L"));
            QVERIFY(fieldsLocked(f));
            QCOMPARE(DbValue("select assortid||'|'||checkname||'|'||checksymptom from templet where mbid=?", {id}),
                     i == 1 ? QString("6|头颅' 片|所见'1\n第二段") : QString("<null>"));
        }
        // The template saved last is still the one shown, so Update works on row 2 without a new
        // selection. The table must still hold two rows afterwards.
        Click(f.ButtnUpdate());
        QCOMPARE(buttons(f), QString("---S-"));
        f.Text3()->SetText("新结论");
        Click(f.ButtnSave());
        QCOMPARE(g->TextMatrix(2, 1), QString("新结论"));
        QCOMPARE(DbValue("select checkconclusion from templet where mbid=?", {f.OriginalKey}), QString("新结论"));
        QCOMPARE(RowCount("templet"), 2);
    }

    void saveGuardAndFailure() {
        FrmMBmanager& f = openAsManager();
        // Save is off while no edit is open, so the handler is called directly to reach its guard.
        f.ButtnSave_Click();
        QCOMPARE(boxes->prompts(), QStringList{"数据已经保存"});
        // SQLite aborts the insert with this text, and the form must pass it on unchanged. The
        // edit stays open with its fields unlocked, so the user can try again without typing
        // everything anew.
        DbExec("create trigger noinsert before insert on templet begin select raise(abort, '不许保存'); end");
        Click(f.ButtnNew());
        f.Combopart()->SetListIndex(0);
        f.Comboassort()->SetListIndex(0);
        f.Text2()->SetText("所见");
        f.Text3()->SetText("结论");
        Click(f.ButtnSave());
        QCOMPARE(boxes->last().Prompt, QString("不许保存"));
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(f.EditMode, QString("insert"));
        QVERIFY(!fieldsLocked(f));
        QCOMPARE(buttons(f), QString("---S-"));
    }

    // Another workstation deleted the template while it was being changed
    // here: nothing is stored, the dialog says so and stays editable.
    void updateOfADeletedTemplate() {
        FrmMBmanager& f = openAsManager();
        f.ClickNode("ro1");
        FlexGrid* g = f.MSHFlexGrid1();
        const QString shown = g->TextMatrix(1, 1);
        // Remembered before the edit, so that the delete names the template that was opened for
        // change.
        const qint64 id = f.OriginalKey;
        Click(f.ButtnUpdate());
        f.Text3()->SetText("改过的结论");
        DbExec("delete from templet where mbid=?", {id});
        Click(f.ButtnSave());
        QCOMPARE(boxes->prompts(), QStringList{"没有符合条件的数据返回"});
        QCOMPARE(boxes->last().Title, QString("系统错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QCOMPARE(f.EditMode, QString("update"));
        QVERIFY(!fieldsLocked(f));
        QCOMPARE(buttons(f), QString("---S-"));
        QCOMPARE(f.Text3()->Text(), QString("改过的结论"));
        QCOMPARE(g->TextMatrix(1, 1), shown);
        // An update that matches no row must not turn into an insert: the new conclusion may not
        // be found anywhere in the table, and the grid keeps the old text.
        QCOMPARE(DbValue("select count(*) from templet where checkconclusion='改过的结论'"), QString("0"));
    }

    void updateWithoutTemplate() {
        FrmMBmanager& f = openAsManager();
        // Both handlers are called right after opening, when OriginalKey has no template to name.
        // Each has its own message and stops there.
        f.ButtnUpdate_Click();
        QCOMPARE(boxes->prompts(), QStringList{"没有符合条件的数据记录"});
        f.ButtnDel_Click();
        QCOMPARE(boxes->last().Prompt, QString("请选择你要删除的模板"));
        QCOMPARE(boxes->last().Title, QString("系统错误"));
    }

    // ------------------------------------------------------------- delete

    void deleteFromList() {
        DbExec("insert into templet(mbid,assortid,checksymptom,checkconclusion) values(7,2,'所见','结论七')");
        FrmMBmanager& f = openAsManager();
        FlexGrid* g = f.MSHFlexGrid1();
        f.ClickNode("ro1");
        // Part 1 lists the templates 1, 2 and 7, so row 2 is template 2.
        g->SetRow(2);
        QCOMPARE(f.OriginalKey, 2);
        // The queued answer serves the next box alone. The second click on Delete gets the default
        // answer again and really deletes.
        boxes->queue({vb::vbCancel});
        Click(f.ButtnDel());
        // Six templates come with the test data and one was added above, so 7 means that the
        // cancelled delete removed nothing.
        QCOMPARE(RowCount("templet"), 7);
        Click(f.ButtnDel());
        QCOMPARE(boxes->last().Prompt, QString("你将删除自动编号为 2 的模板,删除后将不能恢复.请确认是否删除?"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbOKCancel));
        QCOMPARE(GridColumn(g, 0), (QStringList{"1", "7"}));
        // Template 7 moves up into the place of 2 and is shown. Deleting it as the last row then
        // falls back to 1, and deleting 1 leaves the blank row with New alone switched on.
        QCOMPARE(f.OriginalKey, 7);
        QCOMPARE(f.Text3()->Text(), QString("结论七"));
        // The last row, then the only one.
        Click(f.ButtnDel());
        QCOMPARE(GridColumn(g, 0), QStringList{"1"});
        QCOMPARE(f.OriginalKey, 1);
        Click(f.ButtnDel());
        QCOMPARE(g->Rows(), 2);
        QCOMPARE(g->HighLight(), 0);
        QCOMPARE(f.OriginalKey, 0);
        QCOMPARE(f.Text3()->Text(), QString());
        QCOMPARE(buttons(f), QString("N----"));
        QCOMPARE(DbValue("select count(*) from templet where assortid in (1,2)"), QString("0"));
    }

    // ----------------------------------------------------------- captions

    void itemCaptions_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("labels");  // Label1, Label4, Label5, Label3
        QTest::addColumn<QString>("message");
        // The captions the form has by itself, which stay when the report items cannot be used.
        // They differ from the items' captions in the first label alone, so this label shows which
        // source was taken.
        const QStringList own{"部    位", "X线征象", "诊断意见", "检查名称"};
        QTest::newRow("22 items") << "" << QStringList{"检查部位", "X线征象", "诊断意见", "检查名称"} << "";
        // The captions are taken only from exactly 22 items. With 21 or 23 the form keeps its own
        // and reports it; with none at all it keeps them silently. A Null caption is accepted and
        // gives an empty label.
        QTest::newRow("21 items") << "delete from bgxm where xmid='22'" << own << "打印项目设置错误";
        QTest::newRow("23 items") << "insert into bgxm values('23','多余','文本')" << own << "打印项目设置错误";
        QTest::newRow("no items") << "delete from bgxm" << own << "";
        QTest::newRow("a Null caption") << "update bgxm set xmmc=Null where xmid='19'"
                                        << QStringList{"检查部位", "X线征象", "", "检查名称"} << "";
    }
    void itemCaptions() {
        QFETCH(QString, change);
        QFETCH(QStringList, labels);
        QFETCH(QString, message);
        if (!change.isEmpty()) DbExec(change);
        FrmMBmanager& f = openAsManager();
        // The labels are listed in the order part, findings, conclusion, name, which is not the
        // order of their numbers and must match the lists in the data function.
        QCOMPARE((QStringList{f.Label1()->text(), f.Label4()->text(), f.Label5()->text(), f.Label3()->text()}), labels);
        QCOMPARE(boxes->prompts(), message.isEmpty() ? QStringList{} : QStringList{message});
    }

    // A caption changed in the report items form names the field at the
    // manager's next opening.
    void captionChangeReadBack() {
        Frmbgxm& items = Frmbgxm::Get();
        items.Show();
        // Row 18 holds the item whose caption Label4 takes over, as the check at the end shows.
        // The items form is closed before the manager opens, since the captions are read at
        // opening.
        items.MSHFlexGrid1()->SetRow(18);
        Click(items.ButtnUpdate());
        items.Text2()->SetText("影像表现");
        Click(items.ButtnSave());
        items.Unload();
        FrmMBmanager& f = openAsManager();
        QCOMPARE(f.Label4()->text(), QString("影像表现"));
    }

    // ----------------------------------------------------- opening, roles

    void openedFromMenu_data() {
        QTest::addColumn<bool>("right");
        QTest::newRow("with the templates right") << true;
        QTest::newRow("without it") << false;
    }
    void openedFromMenu() {
        QFETCH(bool, right);
        UserRights.fill(true);
        UserRights[5] = right;
        CurrentUserName = "管理员";
        MainListMode = 1;
        Shell::SetHandler([](const Shell::Request&) { return true; });
        // Left over from a picker on purpose: the menu has to clear it, or the Load button would
        // be visible in the manager.
        FrmMBmanager::Get().OpenStatus = "load";
        QString seen;
        // Starts as true so that the check below fails if the callback never ran. The states are
        // read inside the callback because the form is modal and already closed when the menu
        // handler returns.
        bool loadShown = true;
        ModalScript script([&](Form*) {
            FrmMBmanager& f = FrmMBmanager::Get();
            seen = buttons(f);
            loadShown = f.ButtnLoad()->isVisible();
        });
        frmMain& m = frmMain::Get();
        m.Show();
        // Without the right the menu item is off; the form is shown alike.
        m.模板管理_Click();
        QCOMPARE(script.shown, QStringList{"FrmMBmanager"});
        QCOMPARE(seen, right ? QString("N----") : QString("-----"));
        QVERIFY(!loadShown);
        QCOMPARE(FrmMBmanager::Get().OpenStatus, QString());
        Shell::SetHandler({});
    }

    // The picker: Load is shown at activation and on once a template is.
    void pickerLoadButton() {
        FrmMBmanager& f = FrmMBmanager::Get();
        for (ThemedButton* b : {f.ButtnDel(), f.ButtnUpdate(), f.ButtnSave(), f.ButtnLoad()})
            b->SetDispProperty(ThemedButton::DispEnabled, 0);
        // This is what turns the form into the picker. Load becomes visible by it but stays off,
        // as there is no template to load yet.
        f.OpenStatus = "load";
        f.Show();
        QVERIFY(f.ButtnLoad()->isVisible());
        QVERIFY(!f.ButtnLoad()->isEnabled());
        f.ClickNode("ro1");
        QVERIFY(f.ButtnLoad()->isEnabled());
        // While a new template is being typed there is nothing stored to load, so Load goes off.
        // The click on the empty category ends the insert and leaves it off, since no template is
        // shown.
        Click(f.ButtnNew());
        QVERIFY(!f.ButtnLoad()->isEnabled());
        f.ClickNode("xu2");
        QVERIFY(!f.ButtnLoad()->isEnabled());
        // Quit forgets the picker mode.
        Click(f.ButtnQuit());
        QVERIFY(!f.IsLoaded());
        QCOMPARE(f.OpenStatus, QString());
        QVERIFY(!FormStyler::Instance()->IsAttached(f));
    }

    // The saver: the editor's texts in unlocked fields, insert mode, only
    // Save on; the saved template fills row 1 and stays shown, and the
    // buttons come on whatever the user's rights.
    void saverFromEditor() {
        UserRights[5] = false;
        FrmMBmanager& f = FrmMBmanager::Get();
        // The texts are handed over before Show, so loading the form must not clear them. The
        // report editor prepares the fields, locks and buttons in the same way from outside.
        f.Text1()->SetText("胸部正位片");
        f.Text2()->SetText("两肺纹理清晰。");
        f.Text3()->SetText("");
        f.Text1()->SetLocked(false);
        f.Text2()->SetLocked(false);
        f.Text3()->SetLocked(false);
        f.Combopart()->SetLocked(false);
        f.Comboassort()->SetLocked(false);
        for (ThemedButton* b : {f.ButtnNew(), f.ButtnDel(), f.ButtnUpdate(), f.ButtnLoad()})
            b->SetDispProperty(ThemedButton::DispEnabled, 0);
        // Here -1 means on and 0 off. Save is the one button left on, because the form opens in
        // the middle of an insert.
        f.ButtnSave()->SetDispProperty(ThemedButton::DispEnabled, -1);
        f.SetSavebj("insert");
        f.OpenStatus.clear();
        f.Show();
        QCOMPARE(buttons(f), QString("---S-"));
        QVERIFY(!f.ButtnLoad()->isVisible());
        // An empty conclusion from the editor stops the save.
        Click(f.ButtnSave());
        QCOMPARE(boxes->prompts(), QStringList{"诊断意见不能为空,请输入"});
        f.Text3()->SetText("未见异常。");
        f.Combopart()->SetListIndex(0);
        f.Comboassort()->SetListIndex(1);
        Click(f.ButtnSave());
        // The one box is still the earlier message about the conclusion, so this save passed
        // without another.
        QCOMPARE(boxes->count(), 1);
        FlexGrid* g = f.MSHFlexGrid1();
        QCOMPARE(g->Rows(), 2);
        QCOMPARE(g->TextMatrix(1, 1), QString("未见异常。"));
        QCOMPARE(g->RowSel(), 1);
        QCOMPARE(buttons(f), QString("NUD-L"));
        QVERIFY(fieldsLocked(f));
        // The first part with its second category is assortid 2. The name is the one handed over
        // before opening, so it survived both the opening and the refused save.
        QCOMPARE(DbValue("select assortid||'|'||checkname from templet where mbid=?", {f.OriginalKey}),
                 QString("2|胸部正位片"));
    }

    // The merge into the report: each text after the report's own and a
    // separator, or alone when the report's is empty.
    void merge_data() {
        QTest::addColumn<QStringList>("report");
        QTest::addColumn<QStringList>("templ");
        QTest::addColumn<QStringList>("merged");
        QTest::newRow("into empty fields") << QStringList{"", "", "", ""} << QStringList{"胸部", "正位片", "所见", "结论"}
                                           << QStringList{"胸部", "正位片", "所见", "结论"};
        // Each field has its own separator: a comma for the part, two blanks for the name, an
        // empty line for the findings and a single line break for the conclusion. Whether it is
        // added depends on the report's text alone, so an empty template name still leaves two
        // trailing blanks.
        QTest::newRow("into filled fields")
            << QStringList{"腹部", "立位", "旧所见", "旧结论"} << QStringList{"胸部", "正位片", "所见", "结论"}
            << QStringList{"腹部,胸部", "立位  正位片", "旧所见\r\n\r\n所见", "旧结论\r\n结论"};
        QTest::newRow("an empty template name still brings its separator")
            << QStringList{"", "立位", "", ""} << QStringList{"胸部", "", "所见", "结论"}
            << QStringList{"胸部", "立位  ", "所见", "结论"};
        // Parts are joined without looking for repeats, so loading two templates of one part names
        // it twice.
        QTest::newRow("the same part twice") << QStringList{"胸部", "", "", ""} << QStringList{"胸部", "", "", ""}
                                             << QStringList{"胸部,胸部", "", "", ""};
    }
    void merge() {
        QFETCH(QStringList, report);
        QFETCH(QStringList, templ);
        QFETCH(QStringList, merged);
        const auto m = FrmMBmanager::MergeTemplate({report[0], report[1], report[2], report[3]},
                                                   {templ[0], templ[1], templ[2], templ[3]});
        QCOMPARE((QStringList{m.part, m.name, m.findings, m.conclusion}), merged);
    }

    // The picker merges the template shown into the report in the editor.
    void mergeIntoEditor_data() {
        QTest::addColumn<QStringList>("before");  // part, name, findings, conclusion
        QTest::addColumn<QStringList>("after");
        // %F stands for the template's findings.
        const QString findings = "%F";
        // The findings are looked up in the test body, because Qt Test calls the data function
        // before init has set up the database. The expected texts have plain line feeds although
        // the merge inserts carriage returns too, since the text boxes give back line feeds alone.
        QTest::newRow("empty report") << QStringList{"", "", "", ""}
                                      << QStringList{"胸部", "胸部正位片", findings, "胸部未见明显异常。"};
        QTest::newRow("filled report")
            << QStringList{"腹部", "腹部平片", "旧所见", "旧结论"}
            << QStringList{"腹部,胸部", "腹部平片  胸部正位片", "旧所见\n\n" + findings, "旧结论\n胸部未见明显异常。"};
    }
    void mergeIntoEditor() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        after.replaceInStrings("%F", DbValue("select checksymptom from templet where mbid=1"));
        // Gives the editor a fixed screen size, so the case does not depend on the machine. The
        // empty size at the end takes the setting back.
        Forms::SetScreenSize({1024, 768});
        DataRecord& d = DataRecord::Get();
        d.Combopart()->SetText(before[0]);
        d.Text14()->SetText(before[1]);
        d.Text15()->SetText(before[2]);
        d.Text16()->SetText(before[3]);
        FrmMBmanager& f = FrmMBmanager::Get();
        for (ThemedButton* b : {f.ButtnDel(), f.ButtnUpdate(), f.ButtnSave(), f.ButtnLoad()})
            b->SetDispProperty(ThemedButton::DispEnabled, 0);
        f.OpenStatus = "load";
        f.Show();
        f.ClickNode("xu1");
        Click(f.ButtnLoad());
        QVERIFY(!f.IsLoaded());
        // The next opener sets the mode again.
        QCOMPARE(f.OpenStatus, QString("load"));
        QCOMPARE((QStringList{d.Combopart()->Text(), d.Text14()->Text(), d.Text15()->Text(), d.Text16()->Text()}),
                 after);
        Forms::SetScreenSize({});
    }

    // Quit in the picker leaves the report as it was.
    void pickerQuitChangesNothing() {
        DataRecord& d = DataRecord::Get();
        d.Text15()->SetText("原有所见");
        FrmMBmanager& f = FrmMBmanager::Get();
        f.OpenStatus = "load";
        f.Show();
        f.ClickNode("ro1");
        // A template is shown at this point and could be loaded, so the test proves that viewing
        // it alone does not touch the report.
        Click(f.ButtnQuit());
        QCOMPARE(d.Text15()->Text(), QString("原有所见"));
        QCOMPARE(d.Combopart()->Text(), QString());
    }

    // Keys beyond 16 bits are listed, shown, updated and deleted.
    void largeKeys() {
        // A signed 16-bit number ends at 32767 and an unsigned one at 65535, so 40000 and 50000
        // break the first and 70000 breaks both. A key cut to 16 bits would turn 70000 into 4464
        // and miss the template.
        DbExec("insert into bodypart(partid,partname) values(40000,'大部位')");
        DbExec("insert into assortpart(assortid,assortname,partid) values(50000,'大分类',40000)");
        DbExec("insert into templet(mbid,assortid,checksymptom,checkconclusion) values(70000,50000,'所见','大结论')");
        FrmMBmanager& f = openAsManager();
        f.ClickNode("ro40000");
        QCOMPARE(f.OriginalKey, 70000);
        QCOMPARE(f.Comboassort()->Tag, QString("50000"));
        // The update and the delete find the row by the key kept in the form, so the full number
        // has to survive from the tree through the grid to the statement.
        Click(f.ButtnUpdate());
        f.Text1()->SetText("改");
        Click(f.ButtnSave());
        QCOMPARE(DbValue("select checkname from templet where mbid=70000"), QString("改"));
        Click(f.ButtnDel());
        QCOMPARE(DbValue("select count(*) from templet where mbid=70000"), QString("0"));
    }
};

QTEST_MAIN(TestDictTemplates)
#include "tst_dicttemplates.moc"
