/*
 * Runs the browse, insert, update and delete cycle over one table, calling virtual members for
 * whatever differs by table. Form_Load reads the list into the grid, a selection change copies a
 * row into the locked boxes, New or Update unlocks them, and Save or Delete runs one statement and
 * then patches the grid without reading it again. EditMode tells Save which statement to run, and
 * OriginalKey holds the key of the row shown. m_quiet keeps the frame's own grid changes from
 * being taken for the user's, so code that moves the selection here must set it and put it back.
 */
#include "dictionaries/DictForm.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "dictionaries/DictChecks.h"
#include "platform/formstyler.h"
#include "platform/icons.h"
#include "platform/msgbox.h"

using ModADOconnect::OpenQuery;

namespace {
int px(int twips) { return Twips::ToPx(twips); }
}

DictForm::DictForm(const QString& name) : Form(name) { StartUpPosition = 1; }

QFont DictForm::BoxFont() { return Forms::DesignFont(10.5); }

QLabel* DictForm::MakeLabel(PictureBox* panel, const char* name, const QRect& twips, const QString& caption) {
    auto* l = new QLabel(caption, panel);
    l->setObjectName(QString::fromUtf8(name));
    l->setFont(BoxFont());
    l->setGeometry(Twips::ToPx(twips));
    return l;
}

ThemedTextBox* DictForm::MakeTextBox(PictureBox* panel, const char* name, const QRect& twips) {
    auto* t = new ThemedTextBox(panel);
    t->setObjectName(QString::fromUtf8(name));
    t->setFont(BoxFont());
    t->setGeometry(Twips::ToPx(twips));
    // Boxes start locked, as in browsing; LockBoxes(false) in New and Update opens them.
    t->setEnabled(false);
    return t;
}

void DictForm::CreateControls(FormWindow* w) {
    w->setWindowTitle(FormCaption());
    const QSize client = ClientTwips();
    w->SetFixedDialog(px(client.width()), px(client.height()));

    m_Pictool = new PictureBox(w);
    m_Pictool->setObjectName("Pictool");
    m_Pictool->setGeometry(0, 0, px(client.width()), px(1020));

    using Row = ToolButtonRow<DictForm>;
    const Row quit{&m_ButtnQuit, "ButtnQuit", QuitButtonLeft(), "退 出", "退出(Q)", Qt::Key_Q, "application-exit",
                   &DictForm::ButtnQuit_Click};
    // Slots lie 885 twips apart from 120. Without New and Delete, Update and Save move up to the
    // first two, and the two absent buttons stay null, which ApplyTheme and SetButtons allow for.
    MakeToolButtons<DictForm>(
        this, m_Pictool,
        HasNewAndDelete()
            ? QList<Row>{{&m_ButtnNew, "ButtnNew", 120, "新 建", "新建(N)", Qt::Key_N, "document-new",
                          &DictForm::ButtnNew_Click},
                         {&m_ButtnUpdate, "ButtnUpdate", 1005, "修 改", "修改(F)", Qt::Key_F, "document-properties",
                          &DictForm::ButtnUpdate_Click},
                         {&m_ButtnDel, "ButtnDel", 1890, "删 除", "删除(D)", Qt::Key_D, "edit-delete",
                          &DictForm::ButtnDel_Click},
                         {&m_ButtnSave, "ButtnSave", 2775, "保 存", "保存(S)", Qt::Key_S, "document-save",
                          &DictForm::ButtnSave_Click},
                         quit}
            : QList<Row>{{&m_ButtnUpdate, "ButtnUpdate", 120, "修 改", "修改(F)", Qt::Key_F, "document-properties",
                          &DictForm::ButtnUpdate_Click},
                         {&m_ButtnSave, "ButtnSave", 1005, "保 存", "保存(S)", Qt::Key_S, "document-save",
                          &DictForm::ButtnSave_Click},
                         quit},
        32);

    m_MSHFlexGrid1 = new FlexGrid(w);
    m_MSHFlexGrid1->setObjectName("MSHFlexGrid1");
    m_MSHFlexGrid1->setFont(BoxFont());
    m_MSHFlexGrid1->SetFixedCols(0);
    m_MSHFlexGrid1->SelectionMode = FlexGrid::flexSelectionByRow;
    m_MSHFlexGrid1->FocusRect = FlexGrid::flexFocusNone;
    m_MSHFlexGrid1->ForeColorSel = 0x000000;
    m_MSHFlexGrid1->GridColor = 0xD0D0D0;
    m_MSHFlexGrid1->GridColorFixed = 0x808080;
    m_MSHFlexGrid1->BackColorBkg = 0xFFFFFF;
    m_MSHFlexGrid1->setGeometry(Twips::ToPx({60, 1080, 3975, 4060}));
    // Without the test, filling the list or selecting a row from code would run the display step,
    // which locks the boxes and ends the edit.
    connect(m_MSHFlexGrid1, &FlexGrid::SelChange, this, [this] {
        if (!m_quiet) MSHFlexGrid1_SelChange();
    });
    connect(m_MSHFlexGrid1, &FlexGrid::MouseUp, this,
            [this](int b, int s, double x, double y) { MSHFlexGrid1_MouseUp(b, s, x, y); });

    m_Picdata = new PictureBox(w);
    m_Picdata->setObjectName("Picdata");
    // Leaves 60 twips free at the right: at the default width of 8115 the panel is 3975 wide and
    // ends at 8055.
    m_Picdata->setGeometry(Twips::ToPx({4080, 1080, client.width() - 4140, 4060}));
    CreateBoxes(m_Picdata);
}

void DictForm::Form_Load() {
    // A form keeps its members between openings, but every opening shows
    // the list afresh: nothing is being edited and no row is shown yet.
    EditMode.clear();
    // LoadList sets the key only when it finds rows. With an empty or failed list, a key left from
    // the last opening would pass HasKey and let Update or Delete act on a row that is not shown.
    OriginalKey = KeyIsNumber() ? QStringLiteral("0") : QString();
    ApplyTheme();
    // Must come before LoadList, which already fills the boxes from row 1 and may need the choices
    // they offer.
    BeforeList();
    LoadList();
    if (FormStyler* s = FormStyler::Instance()) s->AttachForm(*this);
}

void DictForm::Form_Unload(int&) {
    // Input not yet saved is dropped without a question.
    if (FormStyler* s = FormStyler::Instance()) s->DetachForm(*this);
}

void DictForm::ApplyTheme() {
    QList<ThemedButton*> order;
    for (ThemedButton* b : {m_ButtnNew.data(), m_ButtnUpdate.data(), m_ButtnSave.data(), m_ButtnDel.data(),
                            m_ButtnQuit.data()})
        if (b) order << b;
    FormChrome::ApplyListFormTheme(window(), Pictool(), Picdata(), order);
}

// ------------------------------------------------------------------ helpers

bool DictForm::ListHasRows() { return MSHFlexGrid1()->HighLight() != 0; }

qint64 DictForm::KeyNumber() const { return OriginalKey.trimmed().toLongLong(); }

bool DictForm::HasKey() const { return KeyIsNumber() ? KeyNumber() != 0 : !OriginalKey.isEmpty(); }

// Typed codes pass unchanged, since leading zeros and blanks are part of the key. Number keys are
// normalised: " 007 " becomes "7" and an empty cell "0", which HasKey reads as no row.
QString DictForm::KeyFromCell(const QString& cell) const {
    if (!KeyIsNumber()) return cell;
    return QString::number(cell.trimmed().toLongLong());
}

void DictForm::SetButtons(bool newOn, bool updateOn, bool deleteOn, bool saveOn) {
    auto set = [](ThemedButton* b, bool on) {
        if (b) b->SetDispProperty(ThemedButton::DispEnabled, on ? -1 : 0);
    };
    set(m_ButtnNew, newOn);
    set(m_ButtnUpdate, updateOn);
    set(m_ButtnDel, deleteOn);
    set(m_ButtnSave, saveOn);
}

void DictForm::SelectWholeRow(int row) {
    FlexGrid* g = MSHFlexGrid1();
    // The former value is restored rather than false, because LoadList and ButtnDel_Click call
    // this inside a quiet stretch of their own that must last beyond it.
    const bool quiet = m_quiet;
    m_quiet = true;
    g->SetRow(row);
    g->SetCol(0);
    g->SetRowSel(row);
    g->SetColSel(g->Cols() - 1);
    m_quiet = quiet;
}

DictForm::Message DictForm::UpdateNoKeyMessage() const {
    return {QStringLiteral("没有符合条件的数据记录"), vb::vbCritical, QStringLiteral("错误")};
}

DictForm::Message DictForm::SavedMessage() const {
    return {QStringLiteral("数据已经保存"), vb::vbCritical, QStringLiteral("错误")};
}

void DictForm::WriteListRow(int row, const Recordset& rs, int i) {
    FlexGrid* g = MSHFlexGrid1();
    // Fields beyond the last column are not shown, so a query may carry extra ones for the form's
    // own use: the doctor list reads four fields into three columns.
    const int n = std::min(g->Cols(), rs.FieldCount());
    for (int c = 0; c < n; ++c) {
        const QVariant v = rs.At(i, c);
        g->SetTextMatrix(row, c, v.isNull() ? QString() : v.toString());
    }
}

bool DictForm::ShowSelectedRow(int row) {
    OriginalKey = KeyFromCell(MSHFlexGrid1()->TextMatrix(row, 0));
    ShowGridRow(row);
    return true;
}

// --------------------------------------------------------------------- list

void DictForm::LoadList() {
    // The grid and buttons are first put into the empty state, and only a query that returns rows
    // lifts it. An early return therefore leaves a header, the blank row 1 and New as the one edit
    // button that is on.
    FlexGrid* g = MSHFlexGrid1();
    m_quiet = true;
    const QList<GridColumn> cols = Columns();
    g->Clear();
    g->SetRows(2);
    g->SetCols(int(cols.size()));
    g->SetFixedRows(1);
    g->SetFixedCols(0);
    for (int c = 0; c < cols.size(); ++c) {
        g->SetTextMatrix(0, c, cols[c].header);
        g->SetColWidth(c, cols[c].width);
        g->SetColAlignment(c, cols[c].align);
        g->SetColAlignmentFixed(c, FlexGrid::flexAlignCenterCenter);
    }
    // The palette holds pixels, while the grid takes row heights in twips.
    g->SetRowHeight(0, Twips::FromPx(Mmain::ThemePalette[Mmain::TitleBarHeight]));
    g->SetHighLight(FlexGrid::flexHighlightNever);
    g->SetBackColorSel(EmptySelColor);
    g->SetRowSel(g->Rows() - 1);
    SetButtons(true, false, false, false);

    const QueryResult rs = OpenQuery(ListQuery());
    if (rs.ErrorNumber() != 0) {
        g->SetCol(0);
        g->SetColSel(0);
        // Also needed on this way out, or the grid would stop answering to selections.
        m_quiet = false;
        // An empty table arrives as an error number too, but it is an ordinary state and gets no
        // message.
        if (rs.ErrorNumber() != ModADOconnect::NoRows)
            MsgBox(rs.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
        return;
    }
    g->SetHighLight(FlexGrid::flexHighlightAlways);
    g->SetBackColorSel(FilledSelColor);
    SetButtons(true, true, true, false);
    const Recordset& r = *rs.Data();
    const int n = r.RecordCount();
    g->SetRedraw(false);
    // Row 0 is the header, so 3 records need 4 rows and record 0 goes into row 1.
    g->SetRows(n + 1);
    for (int i = 0; i < n; ++i) WriteListRow(i + 1, r, i);
    g->SetRedraw(true);
    SelectWholeRow(1);
    m_quiet = false;
    // The selection above was made quietly, so the key and the boxes have to be set here. The key
    // comes first, ready for a ShowFirstRow that uses it.
    OriginalKey = KeyFromCell(g->TextMatrix(1, 0));
    ShowFirstRow(r);
}

// ---------------------------------------------------------------- selection

void DictForm::MSHFlexGrid1_SelChange() {
    // Picking another row during an insert or update abandons the input: the boxes are refilled
    // and locked, and the mode is cleared. When the form returns false, the buttons and the mode
    // stay as they are.
    if (!ShowSelectedRow(MSHFlexGrid1()->RowSel())) return;
    LockBoxes(true);
    SetButtons(true, true, true, false);
    EditMode.clear();
}

void DictForm::MSHFlexGrid1_MouseUp(int, int, double, double) {
    // A drag over several rows leaves the row where it ended selected alone.
    FlexGrid* g = MSHFlexGrid1();
    g->SelectDragEndRow(g->Cols() - 1);
}

// ---------------------------------------------------------------- tool bar

void DictForm::ButtnNew_Click() {
    if (!HasNewAndDelete()) return;
    EmptyBoxes();
    // Has to follow EmptyBoxes, which would wipe the preset values.
    PresetNew();
    LockBoxes(false);
    if (QWidget* first = FirstBox()) first->setFocus();
    SetButtons(false, false, false, true);
    // OriginalKey still holds the row shown before New, so code that runs during an insert must go
    // by EditMode, as the doctor form's check for a taken code does.
    EditMode = QStringLiteral("insert");
}

void DictForm::ButtnUpdate_Click() {
    if (!HasKey()) {
        const Message m = UpdateNoKeyMessage();
        MsgBox(m.text, m.icon, m.title);
        return;
    }
    if (RefuseUpdate()) return;
    const int row = MSHFlexGrid1()->RowSel();
    LockBoxes(false);
    RefillForUpdate(row);
    if (QWidget* first = FirstBox()) {
        first->setFocus();
        if (auto* t = qobject_cast<ThemedTextBox*>(first)) t->selectAll();
    }
    SetButtons(false, false, false, true);
    // Taken from the grid, not from the box: the user may now retype the code, and the update must
    // still find the row under its stored one.
    OriginalKey = KeyFromCell(MSHFlexGrid1()->TextMatrix(row, 0));
    EditMode = QStringLiteral("update");
}

void DictForm::ButtnSave_Click() {
    // With no edit open, Save runs no statement and only shows the form's message.
    if (EditMode.isEmpty()) {
        const Message m = SavedMessage();
        MsgBox(m.text, m.icon, m.title);
        return;
    }
    if (!CheckInput()) return;
    const bool inserting = EditMode == QLatin1String("insert");
    const QueryResult r = inserting ? RunInsert() : RunUpdate();
    if (r.ErrorNumber() != 0) {
        // The input stays for correction and another Save.
        MsgBox(DictChecks::SaveFailedText(r), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    if (!inserting && r.RowsAffected() == 0) {
        // The row was deleted meanwhile (another workstation): nothing was
        // stored, so the form stays as it is rather than show the edit as saved.
        MsgBox(ModADOconnect::NoRowsText, vb::vbCritical, QStringLiteral("系统错误"));
        return;
    }
    FlexGrid* g = MSHFlexGrid1();
    if (inserting) {
        const QStringList cells = InsertedCells(r);
        m_quiet = true;
        // In an empty list the blank row 1 is filled in place; adding a row would leave the blank
        // one above it. The highlight must then be switched on, since ListHasRows reads it.
        if (ListHasRows()) {
            g->AddItem(cells.join('\t'));
        } else {
            for (int c = 0; c < cells.size() && c < g->Cols(); ++c) g->SetTextMatrix(1, c, cells[c]);
            g->SetHighLight(FlexGrid::flexHighlightAlways);
            g->SetBackColorSel(FilledSelColor);
        }
        m_quiet = false;
        // The last row is the new one in both cases: row 1 of 2 after filling the blank row, row 4
        // of 5 after adding to three records.
        SelectWholeRow(g->Rows() - 1);
    } else {
        // Must run while OriginalKey is still the old key. When doctor 01 becomes 02, the form
        // drops its department entry for 01 here, and only afterwards is the key read back from
        // the cell as 02.
        WriteUpdatedCells(g->RowSel());
    }
    LockBoxes(true);
    SetButtons(true, true, true, false);
    OriginalKey = KeyFromCell(g->TextMatrix(g->RowSel(), 0));
    EditMode.clear();
}

void DictForm::ButtnDel_Click() {
    if (!HasNewAndDelete()) return;
    if (!HasKey()) {
        MsgBox(DeleteNoKeyText(), vb::vbCritical, QStringLiteral("系统错误"));
        return;
    }
    if (RefuseDelete()) return;
    if (MsgBox(DeletePrompt(), vb::vbOKCancel, QStringLiteral("提示")) != vb::vbOK) return;
    const QueryResult r = RunDelete();
    if (r.ErrorNumber() != 0) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
        return;
    }
    // Kept because OriginalKey is reset below before AfterRowDeleted needs the deleted key.
    const QString deleted = OriginalKey;
    FlexGrid* g = MSHFlexGrid1();
    // Two rows mean the header and the last record. That row is blanked instead of removed, since
    // the empty state keeps a blank row 1 for the next insert to fill.
    if (g->Rows() == 2) {
        m_quiet = true;
        for (int c = 0; c < g->Cols(); ++c) g->SetTextMatrix(1, c, QString());
        g->SetHighLight(FlexGrid::flexHighlightNever);
        g->SetBackColorSel(EmptySelColor);
        m_quiet = false;
        EmptyBoxes();
        LockBoxes(true);
        SetButtons(true, false, false, false);
        OriginalKey = KeyIsNumber() ? QStringLiteral("0") : QString();
        AfterRowDeleted(deleted);
    } else {
        m_quiet = true;
        g->RemoveItem(g->RowSel());
        // Selects whichever row the grid's selection is on after the removal.
        SelectWholeRow(g->RowSel());
        m_quiet = false;
        AfterRowDeleted(deleted);
        // Called by hand because the moves above were quiet; it fills the boxes and sets
        // OriginalKey to the row now selected. AfterRowDeleted goes first, so the form has dealt
        // with the deleted key before another row is shown.
        MSHFlexGrid1_SelChange();
    }
    EditMode.clear();
}

void DictForm::ButtnQuit_Click() { Unload(); }
