// The list-and-edit frame that the users, departments, body parts,
// categories, requesting doctors and vocabulary forms share: its states and buttons,
// the empty list, the selection display, inserts, updates and deletes, and
// what a value with a quote does. Every case runs over the six forms.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "dictionaries/FrmJCbgdc.h"
#include "dictionaries/FrmJCdoctor.h"
#include "dictionaries/FrmJCsection.h"
#include "dictionaries/FrmMBassort.h"
#include "dictionaries/FrmMBpart.h"
#include "dictionaries/Frmbgxm.h"
#include "dictionaries/Frmck.h"
#include "mainwindow/frmMain.h"
#include "platform/combobox.h"
#include "platform/formstyler.h"
#include "platform/shell.h"
#include "support/dictforms.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include <QtTest>

using namespace Mmain;
using DictTest::FormNamed;
using ModADOconnect::ExecuteSql;
using ModADOconnect::OpenQuery;

namespace {
// The order matters: quoteInEveryText finds the name column and the key column of a form by its
// position in this list, so a form added or moved here needs the same change in both lists there.
// The other lookups go by the form's name.
const QStringList AllForms{"FrmJCdoctor", "FrmJCsection", "FrmMBpart", "FrmMBassort", "FrmJCbgdc", "Frmck"};

// Whether Text1 holds the name (column 1) rather than a typed code.
bool nameInText1(const QString& form) { return form.startsWith("FrmMB") || form == "Frmck"; }

// A form missing from the map gives an empty string, and the statements joined from it then lack a
// table name and fail. The result is spliced into SQL as it stands, because a table name cannot be
// bound as a parameter.
QString tableOf(const QString& form) {
    static const QHash<QString, QString> t{{"FrmJCdoctor", "user"},
                                           {"FrmJCsection", "section"},
                                           {"FrmMBpart", "bodypart"},
                                           {"FrmMBassort", "assortpart"},
                                           {"FrmJCbgdc", "doctor"},
                                           {"Frmck", "zymc"}};
    return t.value(form);
}

// Row i of a form's table, as an insert that names the columns it sets.
void insertRow(const QString& form, int i, const QString& name) {
    // The keys are chosen so that a row typed later by fillValid does not meet them: users get u1,
    // u2, doctors d1, d2 and sections 41, 42, while fillValid types codes that begin with c or 9.
    // The other three tables are given no key, so the database assigns it.
    const QString n = QString::number(i);
    QueryResult r;
    if (form == "FrmJCdoctor")
        r = ExecuteSql("insert into user values(?,?,Null,1,1,0,1,0,1,1,0)", {"u" + n, name});
    else if (form == "FrmJCsection")
        r = ExecuteSql("insert into section values(?,?)", {QString::number(40 + i), name});
    else if (form == "FrmMBpart")
        r = ExecuteSql("insert into bodypart(partname) values(?)", {name});
    else if (form == "FrmMBassort")
        r = ExecuteSql("insert into assortpart(assortname,partid) values(?,1)", {name});
    else if (form == "Frmck")
        r = ExecuteSql("insert into zymc(name,fl) values(?,'关键')", {name});
    else
        r = ExecuteSql("insert into doctor values(?,?,'1')", {"d" + n, name});
    // QVERIFY2 in a helper returns from the helper alone. The test is marked as failed, but
    // setRows goes on with its loop and the test body goes on after it, so later failures may only
    // follow from this one.
    QVERIFY2(r.ErrorNumber() == 0, qPrintable(r.ErrorDescription()));
}

// The form's table holds exactly n rows of its own.
void setRows(const QString& form, int n) {
    // The delete and the inserts are committed together. With n = 0 the loop does not run and the
    // table is left empty; with n = 3 the rows are named 名1, 名2 and 名3.
    ModADOconnect::Transaction t;
    QCOMPARE(ExecuteSql("delete from " + tableOf(form)).ErrorNumber(), 0);
    for (int i = 1; i <= n; ++i) insertRow(form, i, "名" + QString::number(i));
    QCOMPARE(t.Commit().ErrorNumber(), 0);
}

// The lookup needs both the object name and the class to match, and gives null otherwise. The
// callers use the result unchecked, so the type has to fit the form: Text2 is asked for as a
// ComboBox in FrmMBassort and as a ThemedTextBox elsewhere.
template <class T>
T* control(DictForm& f, const char* name) {
    return f.window()->findChild<T*>(QString::fromLatin1(name));
}
ThemedTextBox* box(DictForm& f, const char* name) { return control<ThemedTextBox>(f, name); }

// The boxes and further input controls of the data panel.
QList<QWidget*> inputs(DictForm& f) {
    // Looks at direct children of the panel only, so a control nested deeper is not covered by the
    // enabled checks. Picqx is neither of the two box classes and is therefore picked by its
    // object name; the cast relies on that name belonging to a widget.
    QList<QWidget*> l;
    for (QObject* o : f.Picdata()->children())
        if (qobject_cast<ThemedTextBox*>(o) || qobject_cast<ComboBox*>(o) || o->objectName() == "Picqx")
            l << static_cast<QWidget*>(o);
    return l;
}

// Valid input for a new or changed row, with a mark that makes it distinct.
void fillValid(const QString& form, DictForm& f, const QString& mark) {
    // The section code is made of digits alone: a 9, the length of the mark and up to three digits
    // of its hash. The mark 新 has length 1, so its code starts with 91. Marks of equal length
    // differ in the hash part alone, so a new mark must be checked against the others used in the
    // same test.
    if (form == "FrmJCsection") {
        box(f, "Text1")->SetText("9" + QString::number(mark.size()) + QString::number(qHash(mark) % 1000));
        box(f, "Text2")->SetText("科" + mark);
        return;
    }
    // No code is typed in these forms, since the key comes from the database. FrmMBassort also
    // needs a part: entry 0 exists because setRows clears assortpart for that form and leaves
    // bodypart as it was.
    if (nameInText1(form)) {
        box(f, "Text1")->SetText("部" + mark);
        if (form == "FrmMBassort") control<ComboBox>(f, "Text2")->SetListIndex(0);
        return;
    }
    box(f, "Text1")->SetText("c" + mark);
    box(f, "Text2")->SetText("名" + mark);
    if (form == "FrmJCbgdc") control<ComboBox>(f, "Comboks")->SetListIndex(0);
}

// The states pass through the data table as int, because the columns are declared so, and are cast
// back in stateMachine. Empty is the state of a form with no row shown, not of the table: a click
// on the blank row leads to Browsing in most forms although the table still has no rows.
enum State { Empty, Browsing, Inserting, Updating };
}

// Qt Test runs init and cleanup around each data row, so a case has its own program folder,
// message catcher and styler and can drop tables or add triggers freely. The usual course is
// setRows, open, some clicks, and then checks of the grid, the form's state and the table.
class TestDictFrame : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    // Records the message boxes and answers them. Without a queued answer a delete goes through,
    // so the default answer counts as consent; a test that wants to cancel has to queue vbCancel
    // before the click.
    std::unique_ptr<MsgBoxCatcher> boxes;

    // Sends a real mouse click, so the grid's own mouse handling is tested as well, which SetRow
    // would bypass. The window must be exposed first, because the cell's rectangle is used as a
    // position in the viewport.
    void clickRow(DictForm& f, int row) {
        QVERIFY(QTest::qWaitForWindowExposed(f.window()));
        FlexGrid* g = f.MSHFlexGrid1();
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(row, 1).center());
    }
    // The table has to be prepared before this call, since the tests expect the list, the
    // selection and the first record to be in place as soon as it returns.
    DictForm& open(const QString& name) {
        DictForm& f = FormNamed(name);
        f.Show();
        return f;
    }

    // The enabled state follows from two facts, whether an edit is open and whether a row is
    // shown. In Updating, for example, New, Update and Delete are off, Save and the inputs are on,
    // and EditMode is update. Quit has to stay on in all four states, so a user can leave an open
    // edit.
    void verifyState(DictForm& f, State s) {
        const bool edit = s == Inserting || s == Updating;
        QCOMPARE(f.ButtnNew()->isEnabled(), !edit);
        QCOMPARE(f.ButtnUpdate()->isEnabled(), s == Browsing);
        QCOMPARE(f.ButtnDel()->isEnabled(), s == Browsing);
        QCOMPARE(f.ButtnSave()->isEnabled(), edit);
        QVERIFY(f.ButtnQuit()->isEnabled());
        for (QWidget* w : inputs(f)) QVERIFY2(w->isEnabled() == edit, qPrintable(w->objectName()));
        QCOMPARE(f.EditMode, QString(s == Inserting ? "insert" : s == Updating ? "update" : ""));
        if (s == Empty) {
            QCOMPARE(f.MSHFlexGrid1()->HighLight(), 0);
            QCOMPARE(f.MSHFlexGrid1()->BackColorSel(), int32_t(0xFFFFFF));
        }
    }

private Q_SLOTS:
    void initTestCase() { OwnWindowScope(); }
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        // toolBar compares a border colour with the palette, so a known palette is loaded before a
        // form opens. The styler is created anew because styledAtLoadReleasedAtUnload compares its
        // whole list of calls, and entries from an earlier case would break that.
        LoadThemePalette(1);
        FormStyler::Create();
    }
    void cleanup() { EndFormTest(folder, boxes); }

    // (state, button) -> state, with the buttons that are on and whether the
    // boxes are locked, for every form.
    void stateMachine_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("message");
        struct T {
            const char* tag;
            int rows;
            State from;
            const char* action;
            State to;
            const char* message;
        };
        // Fifteen transitions over six forms give 90 cases. An empty message means that no box may
        // appear, except for the deletes, which ask first; a star means exactly one box with text
        // that is not compared, as it differs between forms; other text must match exactly.
        const T table[] = {
            {"empty: New", 0, Empty, "new", Inserting, ""},
            {"empty: Save's guard", 0, Empty, "save-guard", Empty, "数据已经保存"},
            {"empty: blank row clicked", 0, Empty, "row1", Browsing, ""},
            {"browsing: New", 2, Browsing, "new", Inserting, ""},
            {"browsing: Update", 2, Browsing, "update", Updating, ""},
            {"browsing: Save's guard", 2, Browsing, "save-guard", Browsing, "数据已经保存"},
            {"browsing: Delete of one of two", 2, Browsing, "delete", Browsing, ""},
            {"browsing: Delete of the only row", 1, Browsing, "delete", Empty, ""},
            {"browsing: Delete cancelled", 2, Browsing, "delete-cancel", Browsing, ""},
            {"inserting: Save", 2, Inserting, "save-valid", Browsing, ""},
            {"inserting into the empty list: Save", 0, Inserting, "save-valid", Browsing, ""},
            {"inserting: Save with nothing typed", 2, Inserting, "save", Inserting, "*"},
            {"inserting: another row clicked", 2, Inserting, "row1", Browsing, ""},
            {"updating: Save", 2, Updating, "save-valid", Browsing, ""},
            {"updating: another row clicked", 2, Updating, "row1", Browsing, ""},
        };
        for (const QString& form : AllForms)
            for (const T& t : table) {
                // The users form reads the clicked row's user again: the
                // blank row has none, so nothing changes.
                const State to = form == "FrmJCdoctor" && t.rows == 0 && QString(t.action) == "row1" ? Empty : t.to;
                QTest::newRow(qPrintable(form + ", " + t.tag))
                    << form << t.rows << int(t.from) << QString(t.action) << int(to) << QString(t.message);
            }
    }
    void stateMachine() {
        QFETCH(QString, form);
        QFETCH(int, rows);
        QFETCH(int, from);
        QFETCH(QString, action);
        QFETCH(int, to);
        QFETCH(QString, message);
        setRows(form, rows);
        DictForm& f = open(form);
        // The grid counts its heading as row 0 and keeps one blank row when the table is empty.
        // The last row is thus row 2 for two records, which makes the later click on row 1 a real
        // change of selection, and row 1 for an empty table.
        FlexGrid* g = f.MSHFlexGrid1();
        // Reach the state: browsing shows the last row.
        if (from != Empty) g->SetRow(g->Rows() - 1);
        if (from == Inserting) Click(f.ButtnNew());
        if (from == Updating) Click(f.ButtnUpdate());
        verifyState(f, State(from));
        // Counted after the starting state is reached and before the action, so the difference
        // belongs to the action alone. The boxes are cleared for the same reason.
        const int rowsBefore = RowCount(tableOf(form));
        boxes->clear();
        // The comma joins filling or queueing with the click into one statement, which keeps the
        // else-if chain intact. A name not listed here would do nothing, and the case would then
        // just check that the state is unchanged, so new actions must be added to this chain.
        if (action == "new") Click(f.ButtnNew());
        else if (action == "update") Click(f.ButtnUpdate());
        else if (action == "save") Click(f.ButtnSave());
        // The button is off outside an edit; its handler still guards.
        else if (action == "save-guard") f.ButtnSave_Click();
        else if (action == "save-valid") fillValid(form, f, "新"), Click(f.ButtnSave());
        else if (action == "delete") Click(f.ButtnDel());
        else if (action == "delete-cancel") boxes->queue({vb::vbCancel}), Click(f.ButtnDel());
        else if (action == "row1") clickRow(f, 1);
        verifyState(f, State(to));
        if (message == "*") QCOMPARE(boxes->count(), 1);
        else if (!message.isEmpty()) QCOMPARE(boxes->prompts(), QStringList{message});
        else if (!action.startsWith("delete")) QCOMPARE(boxes->count(), 0);
        if (action == "delete") QCOMPARE(RowCount(tableOf(form)), rowsBefore - 1);
        // The prefix save-g picks the guard and leaves out save-valid, which may add a row. A save
        // with nothing typed must store nothing, and a click on another row must drop the open
        // edit without storing it.
        if (action == "delete-cancel" || action.startsWith("save-g") || action == "save" || action.startsWith("row"))
            QCOMPARE(RowCount(tableOf(form)), rowsBefore);
    }

    void emptyListLoad_data() {
        // Several other data functions call this one to get one case per form, so a column added
        // here would reach their tests as well.
        QTest::addColumn<QString>("form");
        for (const QString& f : AllForms) QTest::newRow(qPrintable(f)) << f;
    }
    // An empty table: one blank row, no highlight, nothing asked; the first
    // row saved fills row 1 and the second is appended, each selected whole.
    void emptyListLoad() {
        QFETCH(QString, form);
        setRows(form, 0);
        DictForm& f = open(form);
        FlexGrid* g = f.MSHFlexGrid1();
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(g->Rows(), 2);
        QCOMPARE(g->HighLight(), 0);
        QCOMPARE(GridRow(g, 1).join(""), QString());
        for (QWidget* w : inputs(f)) QVERIFY(!w->isEnabled());
        QVERIFY(!f.HasKey());
        // On the first pass the blank row is filled and the grid keeps 2 rows; on the second a row
        // is appended and it has 3. That is i + 1 both times, with the selection on row i.
        for (int i = 1; i <= 2; ++i) {
            Click(f.ButtnNew());
            fillValid(form, f, QString::number(i));
            Click(f.ButtnSave());
            QCOMPARE(boxes->count(), 0);
            QCOMPARE(g->Rows(), i + 1);
            QCOMPARE(g->HighLight(), 1);
            // The literal does not fit a signed 32-bit integer, so it is cast to the negative
            // value that the signed colour property holds. The empty list is told apart by
            // 0xFFFFFF, as verifyState checks.
            QCOMPARE(g->BackColorSel(), int32_t(0x80000010));
            QCOMPARE(g->Row(), i);
            QCOMPARE(g->RowSel(), i);
            QCOMPARE(g->Col(), 0);
            QCOMPARE(g->ColSel(), g->Cols() - 1);
            QCOMPARE(f.OriginalKey, g->TextMatrix(i, 0));
            QVERIFY(f.HasKey());
        }
        QCOMPARE(RowCount(tableOf(form)), 2);
    }

    void listQueryFails_data() { emptyListLoad_data(); }
    void listQueryFails() {
        QFETCH(QString, form);
        // The table is dropped before the form opens, so the first read of the list already fails.
        // The form must still come up, in the same state as with an empty list.
        QCOMPARE(ExecuteSql("drop table " + tableOf(form)).ErrorNumber(), 0);
        DictForm& f = open(form);
        // The number of boxes is left open and the last one is examined, which must name the table
        // that could not be read.
        QVERIFY(boxes->count() >= 1);
        QCOMPARE(boxes->records().last().Title, QString("系统错误"));
        QCOMPARE(boxes->records().last().Buttons, int(vb::vbCritical));
        QVERIFY(boxes->records().last().Prompt.contains(tableOf(form)));
        verifyState(f, Empty);
    }

    void firstRowShownAtLoad_data() { emptyListLoad_data(); }
    void firstRowShownAtLoad() {
        QFETCH(QString, form);
        setRows(form, 3);
        DictForm& f = open(form);
        FlexGrid* g = f.MSHFlexGrid1();
        QCOMPARE(g->Rows(), 4);
        QCOMPARE(g->Row(), 1);
        QCOMPARE(g->ColSel(), g->Cols() - 1);
        QCOMPARE(f.OriginalKey, g->TextMatrix(1, 0));
        QCOMPARE(box(f, "Text1")->Text(), g->TextMatrix(1, nameInText1(form) ? 1 : 0));
        verifyState(f, Browsing);
        QCOMPARE(g->RowHeight(0), 21 * 15);
    }

    void selectionFollowsProgrammaticChange_data() { emptyListLoad_data(); }
    void selectionFollowsProgrammaticChange() {
        QFETCH(QString, form);
        setRows(form, 3);
        DictForm& f = open(form);
        FlexGrid* g = f.MSHFlexGrid1();
        // An insert is open when the row changes from code. The form must give it up and show row
        // 3, just as it does after a mouse click.
        Click(f.ButtnNew());
        g->SetRow(3);
        QCOMPARE(f.OriginalKey, g->TextMatrix(3, 0));
        QCOMPARE(box(f, "Text1")->Text(), g->TextMatrix(3, nameInText1(form) ? 1 : 0));
        verifyState(f, Browsing);
    }

    void dragCollapsesToEndRow() {
        setRows("FrmMBpart", 4);
        DictForm& f = open("FrmMBpart");
        QVERIFY(QTest::qWaitForWindowExposed(f.window()));
        FlexGrid* g = f.MSHFlexGrid1();
        const QPoint from = g->CellRect(2, 1).center(), to = g->CellRect(4, 1).center();
        QTest::mousePress(g->viewport(), Qt::LeftButton, {}, from);
        // A drag arrives with the left button in the mask of held buttons and no button as the
        // cause of the event, so the move is built by hand in that form.
        QMouseEvent move(QEvent::MouseMove, to, g->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(g->viewport(), &move);
        QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, to);
        // The drag runs from row 2 to row 4 and must not leave a range: both ends of the selection
        // are on row 4, and that record is shown. The column stays the one under the mouse, unlike
        // at load, where the whole row is selected.
        QCOMPARE(g->Row(), 4);
        QCOMPARE(g->RowSel(), 4);
        QCOMPARE(g->ColSel(), 1);
        QCOMPARE(box(f, "Text1")->Text(), g->TextMatrix(4, 1));
        QCOMPARE(f.OriginalKey, g->TextMatrix(4, 0));
    }

    void deleteMiddleRowShowsNext_data() { emptyListLoad_data(); }
    void deleteMiddleRowShowsNext() {
        QFETCH(QString, form);
        setRows(form, 3);
        DictForm& f = open(form);
        FlexGrid* g = f.MSHFlexGrid1();
        g->SetRow(2);
        // Both keys are read before the delete, because row 3 moves up to row 2 afterwards and the
        // old texts are gone from their places.
        const QString gone = g->TextMatrix(2, 0), next = g->TextMatrix(3, 0);
        Click(f.ButtnDel());
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().Title, QString("提示"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbOKCancel));
        // The blanks around the key belong to the check: without them the key 2 would also be
        // found inside 12.
        QVERIFY(boxes->last().Prompt.contains(" " + gone + " "));
        QCOMPARE(g->Rows(), 3);
        QCOMPARE(g->TextMatrix(g->RowSel(), 0), next);
        QCOMPARE(f.OriginalKey, next);
        verifyState(f, Browsing);
        QCOMPARE(RowCount(tableOf(form)), 2);
    }

    void deleteLastRow_data() { emptyListLoad_data(); }
    // Deleting the last row keeps the one before it selected and shown.
    void deleteLastRow() {
        QFETCH(QString, form);
        setRows(form, 3);
        DictForm& f = open(form);
        FlexGrid* g = f.MSHFlexGrid1();
        // There is no row after row 3 to move up, so the selection has to fall back to row 2.
        g->SetRow(3);
        const QString before = g->TextMatrix(2, 0);
        Click(f.ButtnDel());
        QCOMPARE(g->Rows(), 3);
        QCOMPARE(g->RowSel(), 2);
        QCOMPARE(f.OriginalKey, before);
        verifyState(f, Browsing);
    }

    void deleteOnlyRowEmptiesTheList_data() { emptyListLoad_data(); }
    void deleteOnlyRowEmptiesTheList() {
        QFETCH(QString, form);
        setRows(form, 1);
        DictForm& f = open(form);
        Click(f.ButtnDel());
        FlexGrid* g = f.MSHFlexGrid1();
        QCOMPARE(g->Rows(), 2);
        QCOMPARE(GridRow(g, 1).join(""), QString());
        QCOMPARE(g->HighLight(), 0);
        verifyState(f, Empty);
        QVERIFY(!f.HasKey());
        for (QWidget* w : inputs(f)) {
            if (auto* t = qobject_cast<ThemedTextBox*>(w)) QCOMPARE(t->Text(), QString());
            if (auto* c = qobject_cast<ComboBox*>(w)) QCOMPARE(c->Text(), QString());
        }
        // No key any more: both actions refuse, also after the blank row was
        // clicked (which turns them on, except in the users form, whose
        // selection finds no user for the blank row).
        clickRow(f, 1);
        QCOMPARE(f.ButtnUpdate()->isEnabled(), form != "FrmJCdoctor");
        boxes->clear();
        // The handlers are called directly, because in the users form the buttons are off here and
        // a click would not reach the guards. The boxes were cleared before, so record 0 comes
        // from Update and record 1 from Delete.
        f.ButtnUpdate_Click();
        f.ButtnDel_Click();
        QCOMPARE(boxes->count(), 2);
        QCOMPARE(boxes->records()[0].Prompt, QString("没有符合条件的数据记录"));
        QCOMPARE(boxes->records()[1].Title, QString("系统错误"));
        QCOMPARE(RowCount(tableOf(form)), 0);
    }

    // An update of a row that another workstation deleted meanwhile stores
    // nothing and says so; the typed values and Save stay for another try.
    void updateOfADeletedRow_data() { emptyListLoad_data(); }
    void updateOfADeletedRow() {
        QFETCH(QString, form);
        static const QHash<QString, QString> keyColumn{{"FrmJCdoctor", "userid"}, {"FrmJCsection", "ksid"},
                                                       {"FrmMBpart", "partid"},   {"FrmMBassort", "assortid"},
                                                       {"FrmJCbgdc", "dcid"},     {"Frmck", "id"}};
        setRows(form, 2);
        DictForm& f = open(form);
        FlexGrid* g = f.MSHFlexGrid1();
        g->SetRow(2);
        const QStringList shown = GridRow(g, 2);
        Click(f.ButtnUpdate());
        fillValid(form, f, "改");
        const QString typed = box(f, "Text1")->Text();
        // The row is found by OriginalKey and not by the typed code, since fillValid has just
        // replaced the text in Text1, for example with c改 in the users form.
        QCOMPARE(ExecuteSql("delete from " + tableOf(form) + " where " + keyColumn.value(form) + "=?", {f.OriginalKey})
                     .ErrorNumber(),
                 0);
        Click(f.ButtnSave());
        QCOMPARE(boxes->prompts(), QStringList{"没有符合条件的数据返回"});
        QCOMPARE(boxes->last().Title, QString("系统错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        verifyState(f, Updating);
        QCOMPARE(box(f, "Text1")->Text(), typed);
        QCOMPARE(GridRow(g, 2), shown);
        QCOMPARE(RowCount(tableOf(form)), 1);
    }

    void deleteFailureKeepsRow_data() { emptyListLoad_data(); }
    void deleteFailureKeepsRow() {
        QFETCH(QString, form);
        setRows(form, 2);
        // The trigger comes after setRows, which itself deletes from the table and would fail
        // otherwise. It makes SQLite abort the form's delete with the given text, so two boxes
        // follow: the question and the error.
        QCOMPARE(ExecuteSql("create trigger nodelete before delete on " + tableOf(form) +
                            " begin select raise(abort, '不许删除'); end")
                     .ErrorNumber(),
                 0);
        DictForm& f = open(form);
        FlexGrid* g = f.MSHFlexGrid1();
        g->SetRow(2);
        const QStringList shown = GridRow(g, 2);
        Click(f.ButtnDel());
        QCOMPARE(boxes->count(), 2);
        QVERIFY(boxes->last().Prompt.contains("不许删除"));
        QCOMPARE(boxes->last().Title, QString("系统错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QCOMPARE(g->Rows(), 3);
        QCOMPARE(GridRow(g, 2), shown);
        verifyState(f, Browsing);
    }

    // A value with a quote is stored as typed, and the statements touch only
    // the row they name.
    void quoteInEveryText_data() { emptyListLoad_data(); }
    void quoteInEveryText() {
        QFETCH(QString, form);
        setRows(form, 2);
        DictForm& f = open(form);
        FlexGrid* g = f.MSHFlexGrid1();
        // Spliced into a statement between quotes, this text would end the literal early and
        // continue as a further assignment or condition. Bound as a parameter, it is stored
        // unchanged.
        const QString name = "O'Brien', x='1";
        Click(f.ButtnNew());
        fillValid(form, f, "q");
        QWidget* nameBox = nameInText1(form) ? box(f, "Text1") : box(f, "Text2");
        static_cast<ThemedTextBox*>(nameBox)->SetText(name);
        // Users and doctors have a typed code, which gets a quote too. The section keeps the
        // digits from fillValid, and in the remaining forms Text1 already holds the quoted name.
        if (form != "FrmJCsection" && !nameInText1(form)) box(f, "Text1")->SetText("k'1");
        if (form == "Frmck") box(f, "Text2")->SetText("a'b");
        Click(f.ButtnSave());
        QCOMPARE(boxes->count(), 0);
        const int row = g->Rows() - 1;
        const QString key = g->TextMatrix(row, 0);
        // Both lists follow the order of AllForms. The names of columns and tables are joined into
        // the text, while the key is bound, so the check itself does not depend on quoting.
        const QString nameColumn = QStringList{"username", "ksname", "partname", "assortname", "dcname", "name"}[AllForms.indexOf(form)];
        const QString keyColumn = QStringList{"userid", "ksid", "partid", "assortid", "dcid", "id"}[AllForms.indexOf(form)];
        QueryResult r = OpenQuery("select " + nameColumn + " from " + tableOf(form) + " where " + keyColumn + "=?", {key});
        QCOMPARE(r.ErrorNumber(), 0);
        QCOMPARE(r.Data()->Text(0), name);
        // An update of the new row with another quoted name changes it alone.
        Click(f.ButtnUpdate());
        static_cast<ThemedTextBox*>(nameBox)->SetText("it's");
        Click(f.ButtnSave());
        QCOMPARE(boxes->count(), 0);
        // The doubled quote is SQL's way to write one quote inside a literal, so this looks for
        // it's. A count of 1 shows that the update did not touch the two rows from setRows.
        r = OpenQuery("select count(*) from " + tableOf(form) + " where " + nameColumn + "='it''s'");
        QCOMPARE(r.Data()->Fields(0).toInt(), 1);
        QCOMPARE(RowCount(tableOf(form)), 3);
        // And the delete removes it alone.
        Click(f.ButtnDel());
        QCOMPARE(RowCount(tableOf(form)), 2);
    }

    void styledAtLoadReleasedAtUnload_data() { emptyListLoad_data(); }
    void styledAtLoadReleasedAtUnload() {
        QFETCH(QString, form);
        DictForm& f = open(form);
        QVERIFY(FormStyler::Instance()->IsAttached(f));
        // Reading the members loads nothing again; closing detaches.
        Click(f.ButtnQuit());
        // The reference stays usable after Quit, so the form object outlives its window and can be
        // asked whether it is loaded. One attach and one detach must be the whole record, even
        // after the members were read again.
        QVERIFY(!f.IsLoaded());
        QVERIFY(!FormStyler::Instance()->IsAttached(f));
        QCOMPARE(FormStyler::Instance()->Calls,
                 (QStringList{"AttachForm(" + form + ")", "DetachForm(" + form + ")"}));
    }

    void toolBar_data() { emptyListLoad_data(); }
    void toolBar() {
        QFETCH(QString, form);
        DictForm& f = open(form);
        const QList<ThemedButton*> b{f.ButtnNew(), f.ButtnUpdate(), f.ButtnDel(), f.ButtnSave(), f.ButtnQuit()};
        QStringList captions, tips, keys;
        // The portable text form keeps the key names the same on each platform and in each
        // language, so they can be compared with fixed strings.
        for (ThemedButton* x : b)
            captions << x->Caption(), tips << x->toolTip(), keys << x->shortcut().toString(QKeySequence::PortableText);
        QCOMPARE(captions, (QStringList{"新 建", "修 改", "删 除", "保 存", "退 出"}));
        QCOMPARE(tips, (QStringList{"新建(N)", "修改(F)", "删除(D)", "保存(S)", "退出(Q)"}));
        QCOMPARE(keys, (QStringList{"Alt+N", "Alt+F", "Alt+D", "Alt+S", "Alt+Q"}));
        // The theme's tool-bar style, and the access key works.
        QCOMPARE(f.ButtnNew()->BorderColor, ThemePalette[ThemeLineColor]);
        // Shortcuts go to the active window, so the key press has to wait for activation. The mode
        // is then polled, because the key may be handled a little later in the event loop.
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        QTest::keyClick(f.window(), Qt::Key_N, Qt::AltModifier);
        QTRY_COMPARE(f.EditMode, QString("insert"));
    }

    void menuOpensForm_data() {
        // The item is the object name by which the action is found in the main window, and it can
        // differ from the caption of the form: 开单医师设置 opens a form titled 申请医师设置.
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("caption");
        QTest::newRow("用户设置") << "用户设置" << "FrmJCdoctor" << "用户管理";
        QTest::newRow("科室设置") << "科室设置" << "FrmJCsection" << "科室设置";
        QTest::newRow("开单医师设置") << "开单医师设置" << "FrmJCbgdc" << "申请医师设置";
        QTest::newRow("检查部位设置") << "检查部位设置" << "FrmMBpart" << "检查部位设置";
        QTest::newRow("部位分类设置") << "部位分类设置" << "FrmMBassort" << "检查部位分类设置";
        QTest::newRow("词库维护") << "词库维护" << "Frmck" << "词库维护";
        QTest::newRow("报告项目设置") << "报告项目设置" << "Frmbgxm" << "报告项目名称设置";
    }
    void menuOpensForm() {
        QFETCH(QString, item);
        QFETCH(QString, form);
        QFETCH(QString, caption);
        // User, rights and list mode are globals that the main window works with, so they are set
        // before it is shown. The shell handler answers each request with true in place of the
        // system.
        CurrentUserName = "管理员";
        UserRights.fill(true);
        MainListMode = 1;
        Shell::SetHandler([](const Shell::Request&) { return true; });
        QString seen;
        // The form opens modally, so trigger returns only after it has closed. The script must
        // therefore exist before the trigger, and the caption is read in its callback while the
        // form is open.
        ModalScript script([&](Form* f) { seen = f->Caption(); });
        frmMain& m = frmMain::Get();
        m.Show();
        m.window()->findChild<QAction*>(item)->trigger();
        QCOMPARE(script.shown, QStringList{form});
        QCOMPARE(seen, caption);
        Shell::SetHandler({});
    }
};

// The test class is declared in this source file, so its moc output has to be included after it;
// without that the program would not link.
QTEST_MAIN(TestDictFrame)
#include "tst_dictframe.moc"
