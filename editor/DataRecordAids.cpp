// The writing aids of the report editor: the vocabulary suggestions that
// follow the typing in the three findings boxes, the symbol buttons and the
// common descriptions that insert at the caret, the three assist tabs, the
// template buttons, and the patient fields' aids (the look-up of earlier
// reports by name, the department's doctors, the body-part multi-pick).
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "dictionaries/FrmMBmanager.h"
#include "editor/DataRecord.h"
#include "editor/Frmcfsj.h"
#include "platform/msgbox.h"
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>

using namespace Mmain;
using ModADOconnect::ExecuteSql;
using ModADOconnect::OpenQuery;

namespace {
void setGroups(ThemedButton* b, int32_t first, int32_t second) {
    for (uint32_t id : {ThemedButton::DispBackColor2, ThemedButton::DispDownBackColor1, ThemedButton::DispDownBackColor2})
        b->SetDispProperty(id, first);
    for (uint32_t id : {ThemedButton::DispBackColor1, ThemedButton::DispHoverBackColor1, ThemedButton::DispHoverBackColor2})
        b->SetDispProperty(id, second);
}

// Shows the panel of tab `tab` and hides the other two; the shown tab's
// button is drawn nearest to the theme's gradient colour.
void switchTab(int tab, PictureBox* const panels[3], ThemedButton* const buttons[3]) {
    for (int i = 0; i < 3; ++i) panels[i]->setVisible(i == tab);
    for (int i = 0; i < 3; ++i) {
        if (i == tab)
            setGroups(buttons[i], ColorAdd(ThemePalette[GradientColor1], 30), ColorAdd(ThemePalette[GradientColor1], 10));
        else
            setGroups(buttons[i], ColorAdd(ThemePalette[GradientColor1], 80), ColorAdd(ThemePalette[GradientColor1], 40));
    }
}

// A findings box, one line (Text14) or several (Text15, Text16), as the aids
// read and write it: text, caret and selection in characters.
class FindingsBox {
public:
    explicit FindingsBox(QWidget* w)
        : m_line(qobject_cast<ThemedTextBox*>(w)), m_area(m_line ? nullptr : qobject_cast<ThemedTextArea*>(w)) {}
    explicit operator bool() const { return m_line || m_area; }
    QWidget* widget() const { return m_line ? static_cast<QWidget*>(m_line) : m_area; }
    QString text() const { return m_line ? m_line->Text() : m_area->Text(); }
    int selStart() const { return m_line ? m_line->SelStart() : m_area->SelStart(); }
    int selLength() const { return m_line ? m_line->SelLength() : m_area->SelLength(); }
    // A write of the program: the box's change handler runs with the caret
    // at 0, so it does not call up suggestions.
    void setText(const QString& t) const { m_line ? m_line->SetText(t) : m_area->SetText(t); }
    void setCaret(int pos) const {
        if (m_line) {
            m_line->SetSelStart(pos);
        } else {
            m_area->SetSelStart(pos);
            m_area->ensureCursorVisible();
        }
    }

private:
    ThemedTextBox* m_line;
    ThemedTextArea* m_area;
};

// The pattern that finds a text anywhere in a column with LIKE ... ESCAPE
// '\': the wildcards % and _ of the text stand for themselves.
QString containsPattern(const QString& text) {
    QString escaped;
    escaped.reserve(text.size() + 4);
    for (QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) escaped += QLatin1Char('\\');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// The character just before position `caret`; a character outside the
// basic plane is its two halves together.
QString characterBefore(const QString& text, int caret) {
    if (caret <= 0 || caret > text.size()) return {};
    if (caret >= 2 && text.at(caret - 1).isLowSurrogate() && text.at(caret - 2).isHighSurrogate())
        return text.mid(caret - 2, 2);
    return text.mid(caret - 1, 1);
}

// The findings box of that name, or null for a name of none of the three.
QWidget* findingsBoxNamed(DataRecord& f, const QString& name) {
    if (name == QLatin1String("Text14")) return f.Text14();
    if (name == QLatin1String("Text15")) return f.Text15();
    if (name == QLatin1String("Text16")) return f.Text16();
    return nullptr;
}

// The vocabulary's terms as texts, by their stored UTF-8: a common
// character lists a thousand terms, the same ones keystroke after keystroke,
// and decoding each again costs as much as reading it. A table that grows
// past its bound starts afresh.
class TermTexts {
public:
    QString Text(QByteArrayView utf8) {
        const std::string_view key(utf8.data(), size_t(utf8.size()));
        if (auto it = m_texts.find(key); it != m_texts.end()) return it->second;
        if (m_texts.size() >= Kept) m_texts.clear();
        QString text = QString::fromUtf8(utf8);
        m_texts.emplace(std::string(key), text);
        return text;
    }

private:
    static constexpr size_t Kept = 50000;
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, QString, Hash, std::equal_to<>> m_texts;
};

constexpr int ScrollStep = 250;
constexpr int TwipsPerPixel = Twips::PerPixel;
}

// ------------------------------------------------------------ assist tabs

void DataRecord::btnCK_Click() {
    EndDescriptionEdit();
    PictureBox* const panels[3] = {Piczymc(), Picts(), Picms()};
    ThemedButton* const buttons[3] = {btnCK(), btnFH(), btnMS()};
    switchTab(0, panels, buttons);
    AssistTab = 0;
}

void DataRecord::btnFH_Click() {
    EndDescriptionEdit();
    PictureBox* const panels[3] = {Piczymc(), Picts(), Picms()};
    ThemedButton* const buttons[3] = {btnCK(), btnFH(), btnMS()};
    switchTab(1, panels, buttons);
    AssistTab = 1;
}

void DataRecord::btnMS_Click() {
    // An edit of a description cell in progress stays open.
    PictureBox* const panels[3] = {Piczymc(), Picts(), Picms()};
    ThemedButton* const buttons[3] = {btnCK(), btnFH(), btnMS()};
    switchTab(2, panels, buttons);
    AssistTab = 2;
}

// ------------------------------------------------- the findings boxes' focus

void DataRecord::Text14_GotFocus() { LastFindingsBox = QStringLiteral("Text14"); }
void DataRecord::Text15_GotFocus() { LastFindingsBox = QStringLiteral("Text15"); }
void DataRecord::Text16_GotFocus() { LastFindingsBox = QStringLiteral("Text16"); }

// ------------------------------------------------------ vocabulary suggestions

void DataRecord::Text14_Change() { RefreshSuggestions(Text14()); }
void DataRecord::Text15_Change() { RefreshSuggestions(Text15()); }
void DataRecord::Text16_Change() { RefreshSuggestions(Text16()); }

void DataRecord::RefreshSuggestions(QWidget* widget) {
    const FindingsBox box(widget);
    if (!box) return;
    PictureBox* panel = Piczymc();
    auto collapse = [panel] { panel->resize(panel->width(), 0); };
    const QString text = box.text();
    if (text.isEmpty()) {
        collapse();
        return;
    }
    if (!widget->isEnabled()) return;
    // A write of the program leaves the caret at 0: only typing refreshes.
    const int caret = box.selStart();
    if (caret == 0) return;
    SuggestionInserted = false;
    // Only the names are read, as they come, up to the limit: a common
    // character in a large vocabulary must not cost a label per row.
    static TermTexts terms;
    QStringList names;
    names.reserve(SuggestionLimit);
    QueryResult r;
    auto collect = [&names](const RowReader& row) { names << terms.Text(row.Utf8(0)); };
    if (widget == m_Text14 && text == QLatin1String(" ")) {
        // A lone blank in the examination name lists the advice terms.
        r = ModADOconnect::ForEachRow(
            QStringLiteral("select name from zymc where name like '%建议%' or fl like '%建议%' limit ?"),
            {SuggestionLimit}, collect);
    } else {
        const QString ch = characterBefore(text, caret);
        // The character is escaped in the pattern: like looks for it as it
        // is, as instr does, unless it is a letter with a case.
        if (ModADOconnect::LikeIsExact(ch)) {
            r = ModADOconnect::ForEachRow(QStringLiteral("select name from zymc where instr(name, ?1) > 0 "
                                                         "or instr(fl, ?1) > 0 order by id limit ?2"),
                                          {ch, SuggestionLimit}, collect);
        } else {
            const QString pattern = containsPattern(ch);
            r = ModADOconnect::ForEachRow(QStringLiteral("select name from zymc where name like ? escape '\\' "
                                                         "or fl like ? escape '\\' order by id limit ?"),
                                          {pattern, pattern, SuggestionLimit}, collect);
        }
    }
    const int n = r.ErrorNumber() == 0 ? int(names.size()) : 0;

    // Labels beyond the suggestions keep their places with empty captions.
    std::vector<LabelControl*> labels = Labelzych.Elements(SuggestionLabelCount);
    for (int i = n; i < SuggestionLabelCount; ++i)
        if (LabelControl* l = labels[i]; l && !l->Caption().isEmpty()) l->SetCaption(QString());
    if (n == 0) {
        collapse();
        return;
    }
    // Labels come in blocks of 50 and stay while the form is open.
    const int need = (n + 49) / 50 * 50;
    for (int i = SuggestionLabelCount; i < need; ++i)
        if (LabelControl* l = Labelzych.Load(i)) l->SetCaption(QString());
    if (need > SuggestionLabelCount) {
        SuggestionLabelCount = need;
        labels = Labelzych.Elements(SuggestionLabelCount);
    }
    for (int i = 0; i < n; ++i)
        if (LabelControl* l = labels[i]) l->SetCaption(names.at(i));

    // The flow, in twips: labels in reading order, 120 apart, on lines 30
    // apart; a label goes to the next line when it would not fit with its
    // trailing 120, and one wider than the panel stands alone on its line.
    const int W = Twips::FromPx(panel->width());
    const int hashHeight = panel->TextHeight(QStringLiteral("#")) * TwipsPerPixel;
    int height = hashHeight + 30;
    int x = 0, y = 30;
    auto widthOf = [&labels](int i) { return labels[i] ? Twips::FromPx(labels[i]->width()) : 0; };
    int w = widthOf(0);
    for (int i = 0; i < n; ++i) {
        LabelControl* l = labels[i];
        const int next = i + 1 < n ? widthOf(i + 1) : 0;
        if (const QPoint at(Twips::ToPx(x), Twips::ToPx(y)); l && l->pos() != at) l->move(at);
        bool newLine = false;
        if (x + w + 120 > W) {
            newLine = true;
        } else {
            x += w + 120;
            newLine = x + next + 120 > W;
        }
        if (newLine) {
            y += (l ? Twips::FromPx(l->height()) : hashHeight) + 30;
            height = y + hashHeight;
            x = 0;
        }
        w = next;
    }
    panel->resize(panel->width(), Twips::ToPx(height));
    const bool scrolls = panel->height() > Picmc()->height();
    butnCKup()->setVisible(scrolls);
    butnCKdown()->setVisible(scrolls);
    SuggestionPanelTop = 0;
    panel->move(panel->x(), 0);
    showSuggestionsInView();
}

void DataRecord::Labelzych_Click(int index) {
    LabelControl* label = Labelzych(index);
    const FindingsBox box(findingsBoxNamed(*this, LastFindingsBox));
    if (box && label) {
        // A box that was made read-only since (by a save, say) takes nothing.
        if (!box.widget()->isEnabled()) return;
        box.widget()->setFocus();
        const int c = box.selStart(), s = box.selLength();
        const QString T = box.text(), t = label->Caption();
        const int m = int(t.size());
        if (c == 0) {
            // In front of the whole text; a selection is not replaced.
            box.setText(t + T);
            box.setCaret(m);
        } else if (SuggestionInserted) {
            box.setText(T.left(c) + t + T.mid(c + s));
            box.setCaret(c + m);
        } else {
            // The character that called up the suggestions gives way to the
            // word, with the selection.
            const int k = int(characterBefore(T, c).size());
            box.setText(T.left(c - k) + t + T.mid(c + s));
            box.setCaret(c - k + m);
        }
    }
    SuggestionInserted = true;
}

void DataRecord::showSuggestionsInView() {
    // Only the labels that the viewport shows are shown widgets: a label
    // out of sight changes its caption and place for next to nothing, one
    // in a shown panel makes Qt weigh it against each of its siblings, and
    // a thousand of them would cost more than the query.
    PictureBox* panel = Piczymc();
    const int top = -panel->y(), bottom = top + Picmc()->height();
    for (LabelControl* l : Labelzych.Elements(SuggestionLabelCount)) {
        if (!l) continue;
        const bool seen = !l->Caption().isEmpty() && l->y() < bottom && l->y() + l->height() > top;
        if (l->isHidden() == seen) l->setVisible(seen);
    }
}

void DataRecord::butnCKdown_Click() {
    PictureBox* panel = Piczymc();
    if (-SuggestionPanelTop < Twips::FromPx(panel->height())) {
        SuggestionPanelTop -= ScrollStep;
        panel->move(panel->x(), Twips::ToPx(SuggestionPanelTop));
        showSuggestionsInView();
    }
}

void DataRecord::butnCKup_Click() {
    if (-SuggestionPanelTop >= ScrollStep) {
        SuggestionPanelTop += ScrollStep;
        Piczymc()->move(Piczymc()->x(), Twips::ToPx(SuggestionPanelTop));
        showSuggestionsInView();
    }
}

// ----------------------------------------------------- insertion at the caret

void DataRecord::insertAtCaret(const QString& text) {
    if (!Text14()->isEnabled()) return;
    const FindingsBox box(findingsBoxNamed(*this, LastFindingsBox));
    if (!box) return;
    box.widget()->setFocus();
    const int p = box.selStart(), n = box.selLength(), L = int(text.size());
    const QString old = box.text();
    if (p > 0) {
        box.setText(old.left(p) + text + old.mid(p + n));
        box.setCaret(p + L);
    } else {
        // At the start the old text stays whole behind the insertion.
        box.setText(text + old);
        box.setCaret(L);
    }
}

void DataRecord::btnTS_Click(int index) {
    if (ThemedButton* b = btnTS(index)) insertAtCaret(b->Caption());
}

void DataRecord::Gridms_DblClick() {
    EndDescriptionEdit();
    insertAtCaret(Gridms()->Text());
}

// ------------------------------------------------------- common descriptions

void DataRecord::SetupDescriptionGrid() {
    FlexGrid* grid = Gridms();
    const QSize screen = ScreenPixels();
    const double sw = screen.width(), sh = screen.height();
    const double room = double(Twips::FromPx(Picdata()->width())) + Twips::FromPx(RptPictureBox()->width()) + 290 +
                        Twips::FromPx(grid->x());
    double W = 0, H = 0, C = 1600, R = 270;
    if (LayoutFollowsWindow == 0 || LayoutFollowsWindow == 1) {
        W = (LayoutFollowsWindow == 0 ? 1024.0 : sw) * TwipsPerPixel - room;
        H = std::nearbyint((sh - 768) / 2 * TwipsPerPixel) + 1905;
        if (LayoutFollowsWindow == 1) {
            C = 1600 * (1 + (sw / 1024 - 1) * 2 / 5);
            R = std::nearbyint(270 * (1 + (sh / 768 - 1) / 2));
        }
    }
    // Panels wider than the planned screen leave no room: no columns.
    const long long Wi = std::max(0LL, (long long)std::nearbyint(W));
    const long long Ci = std::max(1LL, (long long)std::nearbyint(C));
    const long long Ri = std::max(1LL, (long long)R);
    const long long Hi = std::max(0LL, (long long)H);
    const int N = int(Wi / Ci), M = int(Hi / Ri);
    const double RC = double(Wi - N * Ci), RR = double(Hi - M * Ri);
    grid->SetCols(N);
    for (int c = 0; c < N; ++c)
        grid->SetColWidth(c, int(c >= N - 2 ? std::nearbyint(double(Ci) + RC / 2 - 5) : double(Ci)));
    grid->SetRows(M);
    for (int r = 0; r < M; ++r) grid->SetRowHeight(r, int(std::nearbyint(double(Ri) + RR / M)));
}

void DataRecord::LoadDescriptions(QString& sql) {
    const QueryResult r = OpenQuery(sql);
    if (r.ErrorNumber() != 0 && r.ErrorNumber() != ModADOconnect::NoRows) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
        return;
    }
    FlexGrid* grid = Gridms();
    // The cells show this category only: a cell without a row of its own is
    // empty, not the text of the category shown before.
    for (int row = 0; row < grid->Rows(); ++row)
        for (int col = 0; col < grid->Cols(); ++col)
            if (!grid->TextMatrix(row, col).isEmpty()) grid->SetTextMatrix(row, col, QString());
    if (!r.HasData()) return;
    const Recordset& rs = *r.Data();
    for (int i = 0; i < rs.RecordCount(); ++i) {
        bool rowOk = false, colOk = false;
        const int row = rs.At(i, 1).toInt(&rowOk), col = rs.At(i, 2).toInt(&colOk);
        if (!rowOk || !colOk || row < 0 || col < 0 || row >= grid->Rows() || col >= grid->Cols()) continue;
        const QVariant text = rs.At(i, 3);
        grid->SetTextMatrix(row, col, text.isNull() ? QString() : text.toString());
    }
}

void DataRecord::TreeMS_NodeClick(TreeNode* node) {
    if (!node) return;
    EndDescriptionEdit();
    DescriptionCategory = node->Index();
    QString sql = QStringLiteral("select * from cyms where flid=") + QString::number(DescriptionCategory);
    LoadDescriptions(sql);
}

void DataRecord::TreeMS_AfterLabelEdit(int& cancel, QString& newString) {
    TreeNode* node = TreeMS()->SelectedItem();
    if (!node) return;
    const QString file = Modini::IniPath();
    if (!Modini::WriteIni("system", QStringLiteral("ms") + QString::number(node->Index()), newString, file)) {
        // The node keeps the name that the file still holds.
        cancel = 1;
        MsgBox(QStringLiteral("分类名称未能保存，无法写入设置文件：") + "\r\n" + file, vb::vbCritical,
               QStringLiteral("错误"));
    }
}

void DataRecord::Gridms_KeyPress(int& keyAscii) {
    if (keyAscii != 13) return;
    EndDescriptionEdit();
    FlexGrid* grid = Gridms();
    const int row = grid->Row(), col = grid->Col();
    if (row < 0 || col < 0 || row >= grid->Rows() || col >= grid->Cols()) return;
    // A cell is stored under the category shown; with none there is nowhere
    // to store it.
    if (DescriptionCategory < 1 || DescriptionCategory > 8) return;
    // Pixels, summed as the grid lays its cells out.
    int x = 0, y = 0;
    for (int c = grid->LeftCol(); c < col; ++c) x += Twips::ToPx(grid->ColWidth(c));
    for (int r = grid->TopRow(); r < row; ++r) y += Twips::ToPx(grid->RowHeight(r));
    ThemedTextBox* edit = Textedit();
    const QPoint origin = grid->pos() + grid->viewport()->pos();
    const int left = origin.x() + x;
    edit->resize(std::max(0, Twips::ToPx(grid->ColWidth(col) - 10)), std::max(0, Twips::ToPx(grid->RowHeight(row) - 10)));
    const int gridHeight = grid->viewport()->height();
    // A cell below the visible part: the editor is only resized.
    if (gridHeight < y) return;
    if (gridHeight < y + edit->height() + 1) {
        grid->SetTopRow(grid->TopRow() + 1);
        y = y - edit->height() - 1;
    }
    edit->move(left, origin.y() + y);
    edit->show();
    edit->raise();
    edit->SetText(grid->TextMatrix(row, col));
    DescriptionEditRow = row;
    DescriptionEditCol = col;
    edit->setFocus();
    edit->SetSelStart(0);
    edit->SetSelLength(int(edit->Text().size()));
}

void DataRecord::Textedit_KeyPress(int& keyAscii) {
    if (keyAscii == 13) SaveDescriptionCell();
}

void DataRecord::SaveDescriptionCell() {
    ThemedTextBox* edit = Textedit();
    if (edit->isHidden()) return;
    FlexGrid* grid = Gridms();
    const QString typed = edit->Text();
    if (grid->TextMatrix(DescriptionEditRow, DescriptionEditCol) != typed) {
        // The cell's row is written, or made when the cell has none yet; the
        // grid shows the new text only once the database holds it.
        const QueryResult r = ExecuteSql(
            QStringLiteral("insert into cyms (flid, row, col, txtms) values (?, ?, ?, ?) "
                           "on conflict (flid, row, col) do update set txtms = excluded.txtms"),
            {DescriptionCategory, DescriptionEditRow, DescriptionEditCol, typed.trimmed()});
        if (r.ErrorNumber() != 0) {
            MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
            return;
        }
        grid->SetTextMatrix(DescriptionEditRow, DescriptionEditCol, typed);
    }
    edit->hide();
}

void DataRecord::EndDescriptionEdit() {
    if (!Textedit()->isHidden()) Textedit()->hide();
}

void DataRecord::Gridms_Click() { EndDescriptionEdit(); }

// ------------------------------------------------------------- patient fields

void DataRecord::Text2_KeyPress(int& keyAscii) {
    if (keyAscii != 13) return;
    // The name exactly as typed, blanks and apostrophes included.
    const QString name = Text2()->Text();
    const QueryResult r = OpenQuery(QStringLiteral("select count(*) from reports where brname=?"), {name});
    if (r.ErrorNumber() != 0 || !r.HasData()) return;
    if (r.Data()->At(0, 0).toLongLong() > 0) {
        // The earlier reports of this name, in the prior-reports dialog; the
        // focus stays in the name.
        Frmcfsj::Get().Sql = QStringLiteral("select * from reports where brname=") + ModADOconnect::SqlQuote(name);
        Frmcfsj::Get().Show(true);
        return;
    }
    Forms::SendTab(Text2());
}

namespace {
// Fills the requesting doctors' list from a query; a failure is reported
// and leaves the list as it was.
void fillDoctors(ComboBox* list, const QueryResult& r) {
    if (r.ErrorNumber() != 0 && r.ErrorNumber() != ModADOconnect::NoRows) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    list->Clear();
    if (!r.HasData()) return;
    const Recordset& rs = *r.Data();
    for (int i = 0; i < rs.RecordCount(); ++i) {
        const QVariant name = rs.At(i, 1);
        list->AddItem(name.isNull() ? QString() : name.toString());
    }
}
}

void DataRecord::Text6_Change() { fillDoctors(Text7(), OpenQuery(QStringLiteral("select * from doctor"))); }

void DataRecord::Text6_Click() {
    ComboBox* departments = Text6();
    const int index = departments->ListIndex();
    if (index < 0 || index >= departments->ListCount()) return;
    // The department's code as stored, compared as text: the doctors' form
    // stores it so, and a code with leading zeros (070) stays itself.
    const QString code = departments->itemData(index, DepartmentCodeRole).toString();
    fillDoctors(Text7(), OpenQuery(QStringLiteral("select * from doctor where ksid=?"), {code}));
}

void DataRecord::Combopart_Click() {
    ComboBox* parts = Combopart();
    const int index = parts->ListIndex();
    if (index < 0 || index >= parts->ListCount()) return;
    const QString picked = parts->List(index);
    // Each pick adds to what the box held before it, after a comma.
    parts->SetText(parts->Tag.isEmpty() ? picked : parts->Tag + QLatin1Char(',') + picked);
    parts->Tag = parts->Text();
}

void DataRecord::Combopart_Change() { Combopart()->Tag = Combopart()->Text(); }

// ------------------------------------------------------------------ templates

void DataRecord::Buttnmbzr_Click() {
    if (!Text1()->isEnabled()) {
        MsgBox(QStringLiteral("请在可编辑状态载入模板"), vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    Buttninfo_Click();
    // The template manager as picker: its Load merges the template shown
    // into this report; it keeps no editing of templates but a new one for
    // a user with the right to edit templates.
    FrmMBmanager& m = FrmMBmanager::Get();
    if (!UserRights[5]) m.ButtnNew()->SetDispProperty(ThemedButton::DispEnabled, 0);
    for (ThemedButton* b : {m.ButtnDel(), m.ButtnUpdate(), m.ButtnSave(), m.ButtnLoad()})
        b->SetDispProperty(ThemedButton::DispEnabled, 0);
    m.OpenStatus = QStringLiteral("load");
    m.Show(true);
}

void DataRecord::ButtnSwmb_Click() {
    Buttninfo_Click();
    // The template manager as saver: the report's three texts arrive ready
    // to be edited and filed under a body part and category.
    FrmMBmanager& m = FrmMBmanager::Get();
    m.Text1()->SetText(Text14()->Text());
    m.Text2()->SetText(Text15()->Text());
    m.Text3()->SetText(Text16()->Text());
    m.LockFields(false);
    for (ThemedButton* b : {m.ButtnNew(), m.ButtnDel(), m.ButtnUpdate(), m.ButtnLoad()})
        b->SetDispProperty(ThemedButton::DispEnabled, 0);
    m.ButtnSave()->SetDispProperty(ThemedButton::DispEnabled, -1);
    m.SetSavebj(QStringLiteral("insert"));
    m.OpenStatus.clear();
    m.Show(true);
}
