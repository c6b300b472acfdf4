/*
 * Browses, edits and deletes report templates, and merges one into the report being edited. A
 * click in the tree lists the templates of a part or category in the grid, and the row selected
 * there is read whole into the fields. OriginalKey holds the number of the template shown, 0 for
 * none, and EditMode tells whether saving inserts, updates or is refused. PartIds and AssortIds
 * run beside the entries of the two combos, and a pick puts the key into the combo's Tag, which
 * saving reads. While m_quiet is set, the grid's own changes do not start a new read.
 */
#include "dictionaries/FrmMBmanager.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "editor/DataRecord.h"
#include "platform/formstyler.h"
#include "platform/icons.h"
#include "platform/msgbox.h"
#include <QHash>
#include <QScopeGuard>
#include <charconv>
#include <vector>

using namespace Mmain;
using ModADOconnect::ExecuteSql;
using ModADOconnect::ForEachRow;
using ModADOconnect::OpenQuery;

namespace {
int px(int twips) { return Twips::ToPx(twips); }
QRect pxRect(int l, int t, int w, int h) { return {px(l), px(t), px(w), px(h)}; }

QFont fieldFont() {
    QFont f = Forms::DesignFont();
    // The size is fractional, so the setter for real numbers is needed; the integer one cannot
    // hold 10.5.
    f.setPointSizeF(10.5);
    return f;
}

const QString ErrorTitle = QStringLiteral("错误");
// Parts and categories are numbered separately, so the letters keep part 12 ("ro12") and category
// 12 ("xu12") apart in one tree. Both are two letters long, and TreeView1_Click relies on that
// when it cuts the id out.
constexpr QLatin1StringView PartRoot("ro");
constexpr QLatin1StringView CategoryNode("xu");
// The tree's pictures: 1 a body part, 2 a category.
constexpr int PartPicture = 1, CategoryPicture = 2;

// A node's key: its two letters and the row's id, made in one go (the
// tree takes hundreds of them at each opening).
QString nodeKey(QLatin1StringView letters, qint64 id) {
    // A 64-bit number takes at most 20 characters with its sign. to_chars writes no end mark, so
    // the returned end gives the length: 57 makes two digits and the key "ro57" four characters.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, id).ptr;
    // The text starts uninitialized, so the two loops must fill exactly as many places as the size
    // counts: the letters, then the digits.
    QString key(letters.size() + (end - digits), Qt::Uninitialized);
    QChar* out = key.data();
    for (const char c : letters) *out++ = QLatin1Char(c);
    for (const char* c = digits; c != end; ++c) *out++ = QLatin1Char(*c);
    return key;
}

void setForeColor(QWidget* w, int32_t color) {
    const QColor c = FlexGrid::ColorOf(color);
    // Every template shown locks the fields again: a colour they already
    // have is not handed down their children once more.
    if (w->palette().color(QPalette::Text) == c) return;
    QPalette pal = w->palette();
    pal.setColor(QPalette::Text, c);
    w->setPalette(pal);
    // An editable combo shows its text through a line edit, which is given the palette directly as
    // well.
    if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit()) c->lineEdit()->setPalette(pal);
}
}

// The one instance is made at the first call. It is held by a static pointer, so no destructor
// runs for it at program exit.
FrmMBmanager& FrmMBmanager::Get() {
    static FrmMBmanager* f = new FrmMBmanager;
    return *f;
}

FrmMBmanager::FrmMBmanager() : Form("FrmMBmanager") {
    StartUpPosition = 1;
    // Its window is built from constants alone, and it opens at every
    // template picked or saved from the editor.
    BuildWindowAhead = true;
}

// ------------------------------------------------------------------ building

void FrmMBmanager::CreateControls(FormWindow* w) {
    w->setWindowTitle(QStringLiteral("模板管理"));
    w->SetFixedDialog(px(11850), px(8550));
    // The theme's back colour is the window's before its controls exist:
    // they take it in as they are made, and the theme, which sets it again
    // at load, finds it there instead of handing it down to each of them.
    w->SetBackColor(ThemePalette[FormBackColor]);

    m_Pictool = new PictureBox(w);
    m_Pictool->setObjectName("Pictool");
    m_Pictool->setGeometry(0, 0, px(11850), px(1020));
    MakeToolButtons<FrmMBmanager>(
        this, m_Pictool,
        {{&m_ButtnNew, "ButtnNew", 120, "新建模板", "新建模板(N)", Qt::Key_N, "document-new", &FrmMBmanager::ButtnNew_Click},
         {&m_ButtnUpdate, "ButtnUpdate", 1005, "修改模板", "修改模板(F)", Qt::Key_F, "document-properties",
          &FrmMBmanager::ButtnUpdate_Click},
         {&m_ButtnDel, "ButtnDel", 1890, "删除模板", "删除模板(D)", Qt::Key_D, "edit-delete", &FrmMBmanager::ButtnDel_Click},
         {&m_ButtnSave, "ButtnSave", 2775, "保存模板", "保存模板(S)", Qt::Key_S, "document-save",
          &FrmMBmanager::ButtnSave_Click},
         {&m_ButtnLoad, "ButtnLoad", 4080, "载入模板", "载入模板(L)", Qt::Key_L, "document-open",
          &FrmMBmanager::ButtnLoad_Click},
         {&m_ButtnQuit, "ButtnQuit", 10800, "退 出", "退 出(Q)", Qt::Key_Q, "application-exit",
          &FrmMBmanager::ButtnQuit_Click}},
        32);
    // Hidden until Form_Activate finds the form opened for loading.
    m_ButtnLoad->hide();
    m_Linetool1 = new LineControl(m_Pictool);
    m_Linetool1->setObjectName("Linetool1");
    m_Linetool1->SetPoints(px(3840), px(120), px(3840), px(930));

    m_PicTree = new PictureBox(w);
    m_PicTree->setObjectName("PicTree");
    m_PicTree->setFont(fieldFont());
    m_PicTree->setGeometry(pxRect(60, 1080, 2775, 7400));
    m_TreeView1 = new TreeView(m_PicTree);
    m_TreeView1->setObjectName("TreeView1");
    m_TreeView1->setFrameShape(QFrame::NoFrame);
    m_TreeView1->setUniformRowHeights(true);
    m_TreeView1->SetLabelEdit(TreeView::tvwManual);
    m_TreeView1->SetImageList({Icons::Get(QStringLiteral("folder")), Icons::Get(QStringLiteral("text-x-generic"))});
    // The node passed in is not used: TreeView1_Click asks the tree for its selected item, so that
    // ClickNode can take the same path from code.
    m_TreeView1->NodeClick = [this](TreeNode*) { TreeView1_Click(); };

    m_MSHFlexGrid1 = new FlexGrid(w);
    m_MSHFlexGrid1->setObjectName("MSHFlexGrid1");
    m_MSHFlexGrid1->setFont(fieldFont());
    m_MSHFlexGrid1->SetFixedCols(0);
    m_MSHFlexGrid1->SelectionMode = FlexGrid::flexSelectionByRow;
    m_MSHFlexGrid1->FocusRect = FlexGrid::flexFocusNone;
    m_MSHFlexGrid1->ForeColorSel = 0x000000;
    m_MSHFlexGrid1->GridColor = 0xD0D0D0;
    m_MSHFlexGrid1->GridColorFixed = 0x808080;
    m_MSHFlexGrid1->BackColorBkg = 0xFFFFFF;
    m_MSHFlexGrid1->setGeometry(pxRect(2895, 1080, 8880, 2925));
    // Code that changes the grid step by step sets m_quiet; without it each step that moves the
    // selection would query the database and refill the fields.
    connect(m_MSHFlexGrid1, &FlexGrid::SelChange, this, [this] {
        if (!m_quiet) MSHFlexGrid1_SelChange();
    });
    connect(m_MSHFlexGrid1, &FlexGrid::MouseUp, this,
            [this](int b, int s, double x, double y) { MSHFlexGrid1_MouseUp(b, s, x, y); });

    m_Picdata = new PictureBox(w);
    m_Picdata->setObjectName("Picdata");
    m_Picdata->setGeometry(pxRect(2890, 3990, 8880, 4480));
    // The labels and fields take the panel's font.
    m_Picdata->setFont(fieldFont());
    // The widgets belong to the panel and go with it; the QPointer passed in then turns null by
    // itself.
    auto label = [this](QPointer<QLabel>& m, const char* name, const QRect& r, const char* caption) {
        m = new QLabel(QString::fromUtf8(caption), m_Picdata);
        m->setObjectName(QString::fromUtf8(name));
        m->setGeometry(r);
    };
    auto combo = [this](QPointer<ComboBox>& m, const char* name, const QRect& r) {
        m = new ComboBox(m_Picdata);
        m->setObjectName(QString::fromUtf8(name));
        m->setGeometry(r);
    };
    label(m_Label1, "Label1", pxRect(180, 225, 900, 255), "部    位");
    combo(m_Combopart, "Combopart", pxRect(1140, 165, 2900, 330));
    label(m_Label2, "Label2", pxRect(4400, 225, 900, 255), "二级分类");
    combo(m_Comboassort, "Comboassort", pxRect(5360, 165, 3300, 330));
    label(m_Label3, "Label3", pxRect(180, 705, 900, 255), "检查名称");
    m_Text1 = new ThemedTextBox(m_Picdata);
    m_Text1->setObjectName("Text1");
    m_Text1->setGeometry(pxRect(1140, 645, 7520, 330));
    label(m_Label4, "Label4", pxRect(180, 1155, 900, 255), "X线征象");
    m_Text2 = new ThemedTextArea(m_Picdata);
    m_Text2->setObjectName("Text2");
    m_Text2->setGeometry(pxRect(1140, 1110, 7520, 1560));
    m_Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    label(m_Label5, "Label5", pxRect(180, 2835, 900, 255), "诊断意见");
    m_Text3 = new ThemedTextArea(m_Picdata);
    m_Text3->setObjectName("Text3");
    m_Text3->setGeometry(pxRect(1140, 2790, 7520, 1560));
    m_Text3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A pick in the part combo replaces the category entries; a pick in either combo records its
    // key in that combo's Tag.
    m_Combopart->OnClick = [this] { Combopart_Click(); };
    m_Comboassort->OnClick = [this] { Comboassort_Click(); };
    QWidget::setTabOrder(m_Combopart, m_Comboassort);
    QWidget::setTabOrder(m_Comboassort, m_Text1);
    QWidget::setTabOrder(m_Text1, m_Text2);
    QWidget::setTabOrder(m_Text2, m_Text3);
    // The fields start locked and empty.
    LockFields(true);
    // The theme as it is now; the loading draws it again if it changes
    // before then.
    applyTheme(w);
}

// ------------------------------------------------------------------ loading

void FrmMBmanager::Form_Load() {
    // Each opening starts with no template shown and nothing being edited;
    // an opener that saves from the editor sets the mode after the load.
    EditMode.clear();
    // 0 stands for no template: ButtnUpdate_Click and ButtnDel_Click refuse on it.
    OriginalKey = 0;
    // CreateControls has already drawn the theme for its window, and applyTheme noted both. It is
    // drawn again when the window is another one or the palette has changed since.
    if (m_themedWindow.data() != window() || m_themeApplied != ThemePalette) ApplyTheme();
    LoadItemCaptions();
    BuildTemplateTree();
    ResetTemplateGrid();
    if (FormStyler* s = FormStyler::Instance()) s->AttachForm(*this);
    // Entry i of a combo has its key at place i of its list, so the ids must start empty and grow
    // in step with the names.
    PartIds.clear();
    AssortIds.clear();
    QStringList names;
    const QueryResult r =
        ForEachRow(QStringLiteral("select partid,partname from bodypart"), {}, [this, &names](const RowReader& row) {
            names << row.Text(1);
            PartIds << qint64(row.Number(0));
        });
    // The entries read before an error stay, as they would one by one.
    Combopart()->AddItems(names);
    // An empty bodypart table is no error here; the part combo just has no entries.
    if (r.ErrorNumber() != 0 && r.ErrorNumber() != ModADOconnect::NoRows)
        MsgBox(r.ErrorDescription(), vb::vbCritical, ErrorTitle);
}

// Loading into the report makes sense when the form was opened for that, which OpenStatus tells;
// otherwise the button stays as it is.
void FrmMBmanager::Form_Activate() {
    if (OpenStatus == QLatin1String("load")) ButtnLoad()->show();
}

void FrmMBmanager::Form_Unload(int&) {
    if (FormStyler* s = FormStyler::Instance()) s->DetachForm(*this);
}

void FrmMBmanager::ApplyTheme() { applyTheme(window()); }

// Takes the window as an argument, so that CreateControls can pass the one it is still building.
void FrmMBmanager::applyTheme(FormWindow* w) {
    Pictool()->SetBackColor(ThemePalette[ToolbarBackColor]);
    w->SetBackColor(ThemePalette[FormBackColor]);
    Picdata()->SetBackColor(ThemePalette[PanelBackColor]);
    FormChrome::DrawToolLine(Pictool());
    FormChrome::DrawFrame(Picdata());
    FormChrome::DrawGradientTitle(PicTree(), QStringLiteral("模板分类"));
    // The tree fills the panel below its title, inside the frame.
    const int T = ThemePalette[TitleBarHeight];
    // One pixel is left on each side for the frame. With a panel of 200 by 400 pixels and a title
    // of 24, the tree starts at 1, 25 and measures 198 by 374, so it ends one pixel above the
    // bottom edge. A panel lower than its title gives height 0, not a negative one.
    TreeView1()->setGeometry(1, T + 1, PicTree()->width() - 2, std::max(0, PicTree()->height() - T - 2));
    Linetool1()->SetBorderColor(ThemePalette[ThemeLineColor]);
    for (ThemedButton* b : {ButtnNew(), ButtnUpdate(), ButtnSave(), ButtnDel(), ButtnLoad(), ButtnQuit()})
        FormChrome::ToolbarButtonStyle(b);
    // Noted last, for Form_Load to compare with at the next opening.
    m_themedWindow = w;
    m_themeApplied = ThemePalette;
}

// The captions of report items 17 to 20 name the part, findings,
// conclusion and examination name fields; with other than 22 items the
// fields keep their own captions.
void FrmMBmanager::LoadItemCaptions() {
    QStringList captions;
    const QueryResult r = ForEachRow(QStringLiteral("select * from bgxm order by xmid"), {},
                                     [&captions](const RowReader& row) { captions << row.Text(1); });
    // Without report items the fields keep their captions, and no message appears.
    if (r.ErrorNumber() == ModADOconnect::NoRows) return;
    if (r.ErrorNumber() != 0) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, ErrorTitle);
        return;
    }
    // The captions are picked by position, so the count is tested before indexing: a list of
    // another length could be too short or name the wrong fields.
    if (captions.size() != 22) {
        MsgBox(QStringLiteral("打印项目设置错误"), vb::vbCritical, ErrorTitle);
        return;
    }
    // Positions count from 0, so item 17 is captions[16]. The examination name comes last of the
    // four, at 19, though its field stands above findings and conclusion.
    Label1()->setText(captions[16]);
    Label4()->setText(captions[17]);
    Label5()->setText(captions[18]);
    Label3()->setText(captions[19]);
}

void FrmMBmanager::BuildTemplateTree() {
    TreeView* tree = TreeView1();
    tree->Clear();
    // Both lists are read first: the tree then makes room for all their
    // nodes at once (its key index would otherwise grow and be rebuilt
    // several times) and takes them in one step.
    struct NodeRow {
        // The partid is the parent of a category; for a part it is unused and set to 0.
        qint64 id, partid;
        QString name;
    };
    std::vector<NodeRow> parts, categories;
    const QueryResult r = ForEachRow(QStringLiteral("select partid,partname from bodypart order by partid"), {},
                                     [&parts](const RowReader& row) {
                                         parts.push_back({qint64(row.Number(0)), 0, row.Text(1)});
                                     });
    const auto failed = [](const QueryResult& q) {
        return q.ErrorNumber() != 0 && q.ErrorNumber() != ModADOconnect::NoRows;
    };
    // Stays unfilled when reading the parts failed. It is not looked at then, since the method
    // returns before its test.
    QueryResult c;
    if (!failed(r))
        c = ForEachRow(QStringLiteral("select a.assortid,a.assortname,b.partid from assortpart a, bodypart b "
                                      "where a.partid=b.partid order by a.assortid"),
                       {}, [&categories](const RowReader& row) {
                           categories.push_back({qint64(row.Number(0)), qint64(row.Number(2)), row.Text(1)});
                       });
    tree->BeginAdding();
    // The guard ends the adding on every way out, the early return after a failed first query
    // included.
    const auto added = qScopeGuard([tree] { tree->EndAdding(); });
    tree->Reserve(int(parts.size() + categories.size()));
    // Each part's node, for its categories to hang on.
    QHash<qint64, TreeNode*> partNodes;
    partNodes.reserve(qsizetype(parts.size()));
    // The names are moved out of the rows, which are not read again. A part for which the tree
    // gives no node is left out of the index, and its categories with it.
    for (NodeRow& p : parts)
        if (TreeNode* n = tree->Add(nullptr, TreeView::tvwChild, nodeKey(PartRoot, p.id), std::move(p.name), PartPicture))
            partNodes.insert(p.id, n);
    // Tested after the parts are added, so those read before the error still show.
    if (failed(r)) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, ErrorTitle);
        return;
    }
    // A category whose part has no node is not added.
    for (NodeRow& a : categories)
        if (TreeNode* part = partNodes.value(a.partid))
            tree->Add(part, TreeView::tvwChild, nodeKey(CategoryNode, a.id), std::move(a.name), CategoryPicture);
    if (failed(c)) MsgBox(c.ErrorDescription(), vb::vbCritical, ErrorTitle);
}

// Brings the grid to its empty state: the heading and one blank row, with highlighting off.
// ButtnSave_Click recognises this state by the highlighting and then fills the blank row instead
// of adding one.
void FrmMBmanager::ResetTemplateGrid() {
    FlexGrid* g = MSHFlexGrid1();
    // Clearing and resizing move the selection, which must not be taken for a user's pick.
    m_quiet = true;
    g->Clear();
    g->SetRows(2);
    g->SetCols(2);
    g->SetFixedRows(1);
    g->SetFixedCols(0);
    g->SetTextMatrix(0, 0, QStringLiteral("模板编号"));
    g->SetTextMatrix(0, 1, QStringLiteral("模板的诊断意见"));
    g->SetColWidth(0, 1500);
    g->SetColWidth(1, 7050);
    g->SetColAlignment(0, FlexGrid::flexAlignCenterCenter);
    g->SetColAlignment(1, FlexGrid::flexAlignLeftCenter);
    g->SetColAlignmentFixed(0, FlexGrid::flexAlignCenterCenter);
    g->SetColAlignmentFixed(1, FlexGrid::flexAlignCenterCenter);
    // The palette gives the title height in pixels, while the grid's row height is set in twips.
    g->SetRowHeight(0, Twips::FromPx(ThemePalette[TitleBarHeight]));
    g->SetHighLight(FlexGrid::flexHighlightNever);
    g->SetBackColorSel(0xFFFFFF);
    g->SetRow(1);
    g->SetCol(0);
    m_quiet = false;
}

// ------------------------------------------------------------------ helpers

void FrmMBmanager::ClickNode(const QString& key) {
    // An unknown key changes nothing. The node has to be selected before the click is handled,
    // because the handler looks at the selection and not at an argument.
    TreeNode* node = TreeView1()->Node(key);
    if (!node) return;
    node->SetSelected(true);
    TreeView1_Click();
}

void FrmMBmanager::LockFields(bool locked) {
    // Locked texts take LockedTextColor, open ones black (0).
    const int32_t color = locked ? LockedTextColor : 0;
    for (ComboBox* c : {m_Combopart.data(), m_Comboassort.data()}) {
        c->SetLocked(locked);
        setForeColor(c, color);
    }
    m_Text1->SetLocked(locked);
    m_Text2->SetLocked(locked);
    m_Text3->SetLocked(locked);
    for (QWidget* t : {static_cast<QWidget*>(m_Text1.data()), static_cast<QWidget*>(m_Text2.data()),
                       static_cast<QWidget*>(m_Text3.data())})
        setForeColor(t, color);
}

// Empties the texts alone: the entries and their ids stay, so that a new template can choose from
// them.
void FrmMBmanager::clearFields() {
    Combopart()->SetText(QString());
    Comboassort()->SetText(QString());
    Text1()->SetText(QString());
    Text2()->SetText(QString());
    Text3()->SetText(QString());
}

// Switches each button named and leaves the others alone. The property takes -1 for on and 0 for
// off.
void FrmMBmanager::setButtons(std::initializer_list<std::pair<ThemedButton*, bool>> states) {
    for (const auto& [b, on] : states) b->SetDispProperty(ThemedButton::DispEnabled, on ? -1 : 0);
}

// Without the right the buttons are left as they are, not switched off; a caller that needs them
// off has to use setButtons.
void FrmMBmanager::enableWithRight(std::initializer_list<ThemedButton*> buttons) {
    if (!UserRights[5]) return;
    for (ThemedButton* b : buttons) b->SetDispProperty(ThemedButton::DispEnabled, -1);
}

// Takes the first entry with exactly the combo's text, so among equal names it may not be the one
// meant. The callers therefore try the key first.
void FrmMBmanager::SelectComboItemByText(ComboBox* combo) {
    const QString t = combo->Text();
    for (int i = 0; i < combo->ListCount(); ++i)
        if (combo->List(i) == t) {
            combo->SetListIndex(i);
            return;
        }
}

// Saving stores the Tag, not the text, so a text alone is not enough: an entry must be selected
// and its key recorded.
bool FrmMBmanager::comboPicked(ComboBox* c) const { return !c->Text().isEmpty() && c->ListIndex() >= 0 && !c->Tag.isEmpty(); }

// --------------------------------------------------------------- the tree

void FrmMBmanager::TreeView1_Click() {
    // Done before anything can fail, so that the templates of the node clicked before do not stay
    // under the new one.
    ResetTemplateGrid();
    TreeNode* node = TreeView1()->SelectedItem();
    if (!node) return;
    const QString key = node->Key();
    // Cuts off the two letters: "xu12" gives 12.
    const qint64 id = key.mid(2).toLongLong();
    // The rows are read whole before the grid is filled.
    std::vector<QVector<QString>> rows;
    const auto addRow = [&rows](const RowReader& row) { rows.push_back({row.Text(0), row.Text(1)}); };
    // Templates carry a category but no part, so a part's templates are found through its
    // categories; a category's are read directly.
    const QueryResult r =
        key.startsWith(PartRoot)
            ? ForEachRow(QStringLiteral("select a.mbid,a.checkconclusion from templet a, assortpart b "
                                        "where a.assortid=b.assortid and b.partid=? order by mbid"),
                         {id}, addRow)
            : ForEachRow(QStringLiteral("select mbid,checkconclusion from templet where assortid=? order by mbid"), {id},
                         addRow);
    // An empty node resets key and fields, so that the template shown before can no longer be
    // changed or deleted from here. A new one can still be made by a user with the right.
    if (r.ErrorNumber() == ModADOconnect::NoRows) {
        clearFields();
        OriginalKey = 0;
        LockFields(true);
        enableWithRight({ButtnNew()});
        setButtons({{ButtnUpdate(), false}, {ButtnDel(), false}, {ButtnLoad(), false}, {ButtnSave(), false}});
        return;
    }
    if (r.ErrorNumber() != 0) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, ErrorTitle);
        return;
    }
    FlexGrid* g = MSHFlexGrid1();
    // Resizing and selecting stay quiet, and the handler is called once at the end, so that the
    // first template is read a single time.
    m_quiet = true;
    g->SetRedraw(false);
    // One row more than the result, for the heading: result i goes to grid row i + 1.
    g->SetRows(int(rows.size()) + 1);
    for (size_t i = 0; i < rows.size(); ++i) g->SetRowTexts(int(i) + 1, std::move(rows[i]));
    g->SetRedraw(true);
    // Highlighting on marks the grid as holding templates, the state ButtnSave_Click asks about.
    g->SetHighLight(FlexGrid::flexHighlightAlways);
    g->SetBackColorSel(FilledSelColor);
    // Row and column are set before the end of the selection, which makes row 1 selected over both
    // columns.
    g->SetRow(1);
    g->SetCol(0);
    g->SetRowSel(1);
    g->SetColSel(1);
    m_quiet = false;
    OriginalKey = g->TextMatrix(1, 0).toLongLong();
    MSHFlexGrid1_SelChange();
}

// --------------------------------------------------------------- the grid

void FrmMBmanager::MSHFlexGrid1_SelChange() {
    const QString cell = MSHFlexGrid1()->TextMatrix(MSHFlexGrid1()->RowSel(), 0);
    // The blank row of an empty list shows nothing.
    if (cell.isEmpty()) return;
    OriginalKey = cell.toLongLong();
    // The columns are read by position. The nine of templet come first, 0 to 8, with the
    // category's key at 1, the examination name at 4, findings at 5 and conclusion at 6; then
    // follow the category name at 9, the part name at 10 and the partid at 11. A column added to
    // templet would move the last three.
    const QueryResult r = OpenQuery(
        QStringLiteral("select a.*,b.assortname,c.partname,c.partid from templet a, assortpart b, bodypart c "
                       "where a.assortid=b.assortid and b.partid=c.partid and  mbid=?"),
        {OriginalKey});
    if (r.ErrorNumber() == ModADOconnect::NoRows) return;
    if (r.ErrorNumber() != 0) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, ErrorTitle);
        return;
    }
    const Recordset& t = *r.Data();
    // The template's own part and category are picked by their keys (names
    // repeat); by name only when the key is not among the entries.
    ComboBox* part = Combopart();
    // The part goes before the category: the category entries and AssortIds belong to the picked
    // part, and Combopart_Click replaces both.
    part->SetText(t.Text(10));
    const int partIndex = int(PartIds.indexOf(t.Fields(11).toLongLong()));
    // The key alone is not enough: the entry's text must equal the stored name too, since the
    // combo was filled earlier and the part may have been renamed.
    if (partIndex >= 0 && part->List(partIndex) == part->Text()) part->SetListIndex(partIndex);
    else SelectComboItemByText(part);
    ComboBox* category = Comboassort();
    category->SetText(t.Text(9));
    const int categoryIndex = int(AssortIds.indexOf(t.Fields(1).toLongLong()));
    if (categoryIndex >= 0 && category->List(categoryIndex) == category->Text()) category->SetListIndex(categoryIndex);
    else SelectComboItemByText(category);
    Text1()->SetText(t.Text(4));
    Text2()->SetText(t.Text(5));
    Text3()->SetText(t.Text(6));
    // Showing a template ends any editing: the fields are locked again and the mode is cleared, so
    // a later save is refused until New or Update is pressed.
    LockFields(true);
    EditMode.clear();
    enableWithRight({ButtnNew(), ButtnUpdate(), ButtnDel()});
    // Loading changes no template, so it is switched on without asking for the right.
    setButtons({{ButtnLoad(), true}, {ButtnSave(), false}});
}

void FrmMBmanager::MSHFlexGrid1_MouseUp(int, int, double, double) {
    // A drag over several rows leaves the row where it ended selected alone.
    FlexGrid* g = MSHFlexGrid1();
    g->SelectDragEndRow(g->Cols() - 1);
}

// --------------------------------------------------------------- the combos

void FrmMBmanager::Combopart_Click() {
    ComboBox* part = Combopart();
    const int i = part->ListIndex();
    // With no entry picked the Tag must not keep the last key, or comboPicked would find one. The
    // category list is left as it was.
    if (i < 0 || i >= PartIds.size()) {
        part->Tag.clear();
        return;
    }
    part->Tag = QString::number(PartIds[i]);
    // The rows are read whole before the list is replaced.
    QStringList names;
    QVector<qint64> ids;
    const QueryResult r = ForEachRow(QStringLiteral("select assortid,assortname from assortpart where partid=?"),
                                     {PartIds[i]}, [&names, &ids](const RowReader& row) {
                                         names << row.Text(1);
                                         ids << qint64(row.Number(0));
                                     });
    // After an error the old categories and their ids stay together. A part without categories is
    // no error and goes on to empty the list.
    if (r.ErrorNumber() != 0 && r.ErrorNumber() != ModADOconnect::NoRows) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, ErrorTitle);
        return;
    }
    ComboBox* category = Comboassort();
    // Entries and ids are replaced one right after the other; if one were left old, a pick would
    // give the key of a different category.
    category->Clear();
    AssortIds = ids;
    category->AddItems(names);
}

// With AssortIds 4 and 9, entry 1 gives the Tag "9"; an index outside the ids gives an empty one,
// which saving refuses.
void FrmMBmanager::Comboassort_Click() {
    ComboBox* category = Comboassort();
    const int i = category->ListIndex();
    category->Tag = i < 0 || i >= AssortIds.size() ? QString() : QString::number(AssortIds[i]);
}

// --------------------------------------------------------------- tool bar

void FrmMBmanager::ButtnNew_Click() {
    // OriginalKey keeps the number of the template shown before; the insert does not use it and
    // sets it to the new number once stored.
    LockFields(false);
    clearFields();
    Text2()->setFocus();
    EditMode = QStringLiteral("insert");
    setButtons({{ButtnNew(), false}, {ButtnUpdate(), false}, {ButtnDel(), false}, {ButtnLoad(), false},
                {ButtnSave(), true}});
}

void FrmMBmanager::ButtnUpdate_Click() {
    if (OriginalKey == 0) {
        MsgBox(QStringLiteral("没有符合条件的数据记录"), vb::vbCritical, ErrorTitle);
        return;
    }
    // The fields are not emptied as for a new template: editing starts from the texts shown.
    LockFields(false);
    Text2()->setFocus();
    setButtons({{ButtnNew(), false}, {ButtnUpdate(), false}, {ButtnDel(), false}, {ButtnLoad(), false},
                {ButtnSave(), true}});
    EditMode = QStringLiteral("update");
}

// Checks, stores, then brings the grid up to date by hand, without reading the list again. Each
// refusal or error returns before the mode is cleared, so the entries stay editable and can be
// saved again.
void FrmMBmanager::ButtnSave_Click() {
    auto refuse = [](const QString& message, QWidget* focus) {
        MsgBox(message, vb::vbCritical, ErrorTitle);
        if (focus) focus->setFocus();
    };
    if (EditMode.isEmpty()) return refuse(QStringLiteral("数据已经保存"), nullptr);
    // Findings, conclusion, part and category are required, in this order; the examination name
    // may stay empty and is then stored as Null.
    if (Text2()->Text().isEmpty()) return refuse(QStringLiteral("X线征象不能为空,请输入"), Text2());
    if (Text3()->Text().isEmpty()) return refuse(QStringLiteral("诊断意见不能为空,请输入"), Text3());
    if (!comboPicked(Combopart())) return refuse(QStringLiteral("请在部位列表中选择所属检查部位"), Combopart());
    if (!comboPicked(Comboassort())) return refuse(QStringLiteral("请在二级分类列表中选择所属分类"), Comboassort());

    auto orNull = [](const QString& s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    // The category's key is enough, since the part follows from the category.
    const qint64 assortid = Comboassort()->Tag.toLongLong();
    const bool inserting = EditMode == QLatin1String("insert");
    const QueryResult r =
        inserting ? ExecuteSql(QStringLiteral("insert into templet(assortid,checkname,checksymptom,checkconclusion) "
                                              "values(?,?,?,?)"),
                               {assortid, orNull(Text1()->Text()), orNull(Text2()->Text()), orNull(Text3()->Text())})
                  : ExecuteSql(QStringLiteral("update templet set assortid=?,checkname=?,checksymptom=?,"
                                              "checkconclusion=? where mbid=?"),
                               {assortid, orNull(Text1()->Text()), orNull(Text2()->Text()), orNull(Text3()->Text()),
                                OriginalKey});
    if (r.ErrorNumber() != 0) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, ErrorTitle);
        return;
    }
    if (!inserting && r.RowsAffected() == 0) {
        // The template was deleted meanwhile (another workstation): nothing
        // was stored, and the dialog stays editable.
        MsgBox(ModADOconnect::NoRowsText, vb::vbCritical, QStringLiteral("系统错误"));
        return;
    }
    FlexGrid* g = MSHFlexGrid1();
    m_quiet = true;
    if (inserting) {
        // The new template's key is the one its own insert was given.
        const QString id = QString::number(r.LastInsertId());
        // Highlighting off (0) means that row 1 is the blank row of an empty list, so the template
        // goes there. Otherwise a row is added, the tab parting number and conclusion into the two
        // cells.
        if (g->HighLight() == 0) {
            g->SetTextMatrix(1, 0, id);
            g->SetTextMatrix(1, 1, Text3()->Text());
            g->SetHighLight(FlexGrid::flexHighlightAlways);
            g->SetBackColorSel(FilledSelColor);
        } else {
            g->AddItem(id + '\t' + Text3()->Text());
        }
        // In both cases the new template is in the last row, and it becomes the selected one.
        g->SetRow(g->Rows() - 1);
        g->SetCol(0);
        g->SetRowSel(g->Rows() - 1);
        g->SetColSel(1);
        OriginalKey = r.LastInsertId();
    } else {
        // The conclusion is the one edited text the grid shows; the number in column 0 stays.
        g->SetTextMatrix(g->RowSel(), 1, Text3()->Text());
    }
    m_quiet = false;
    LockFields(true);
    setButtons({{ButtnNew(), true}, {ButtnUpdate(), true}, {ButtnDel(), true}, {ButtnLoad(), true},
                {ButtnSave(), false}});
    EditMode.clear();
}

void FrmMBmanager::ButtnDel_Click() {
    if (OriginalKey == 0) {
        MsgBox(QStringLiteral("请选择你要删除的模板"), vb::vbCritical, QStringLiteral("系统错误"));
        return;
    }
    // Prompt and delete both use OriginalKey, so the number confirmed is the number deleted.
    const QString id = QString::number(OriginalKey);
    if (MsgBox(QStringLiteral("你将删除自动编号为 ") + id + QStringLiteral(" 的模板,删除后将不能恢复.请确认是否删除?"),
               vb::vbOKCancel, QStringLiteral("提示")) != vb::vbOK)
        return;
    const QueryResult r = ExecuteSql(QStringLiteral("delete from templet where mbid=?"), {OriginalKey});
    if (r.ErrorNumber() != 0) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
        return;
    }
    FlexGrid* g = MSHFlexGrid1();
    // Two rows are the heading and the last template. That row is blanked rather than removed,
    // which gives the same empty state as ResetTemplateGrid, and the key goes back to 0.
    if (g->Rows() == 2) {
        m_quiet = true;
        g->SetTextMatrix(1, 0, QString());
        g->SetTextMatrix(1, 1, QString());
        g->SetHighLight(FlexGrid::flexHighlightNever);
        g->SetBackColorSel(0xFFFFFF);
        m_quiet = false;
        enableWithRight({ButtnNew()});
        setButtons({{ButtnUpdate(), false}, {ButtnDel(), false}, {ButtnLoad(), false}, {ButtnSave(), false}});
        clearFields();
        LockFields(true);
        OriginalKey = 0;
    } else {
        m_quiet = true;
        g->RemoveItem(g->RowSel());
        // After the removal the row is set to where the selection now stands. The handler is then
        // called by hand, as the changes were quiet: it shows the template there and takes over
        // its number.
        g->SetRow(g->RowSel());
        g->SetColSel(1);
        m_quiet = false;
        MSHFlexGrid1_SelChange();
    }
    EditMode.clear();
}

// Adds to the report's text and does not replace it. Part "A" with "B" gives "A,B"; an empty
// report text takes the template's without a separator. Names are parted by two blanks, findings
// by an empty line and conclusions by a line break.
FrmMBmanager::TemplateTexts FrmMBmanager::MergeTemplate(const TemplateTexts& report, const TemplateTexts& templ) {
    auto join = [](const QString& old, const QString& separator, const QString& add) {
        return old.isEmpty() ? add : old + separator + add;
    };
    const QString lineBreak = QStringLiteral("\r\n");
    return {join(report.part, QStringLiteral(","), templ.part), join(report.name, QStringLiteral("  "), templ.name),
            join(report.findings, lineBreak + lineBreak, templ.findings),
            join(report.conclusion, lineBreak, templ.conclusion)};
}

// The template shown is merged into the report in the editor, pair by
// pair: part, examination name, findings, conclusion. What the fields show
// is merged; the template is not read again.
void FrmMBmanager::ButtnLoad_Click() {
    DataRecord& d = DataRecord::Get();
    const TemplateTexts templ{Combopart()->Text(), Text1()->Text(), Text2()->Text(), Text3()->Text()};
    // Each call fills the one report text it needs and takes the same member of the result; the
    // other three are left empty and ignored.
    d.Combopart()->SetText(MergeTemplate({d.Combopart()->Text(), {}, {}, {}}, templ).part);
    d.Text14()->SetText(MergeTemplate({{}, d.Text14()->Text(), {}, {}}, templ).name);
    d.Text15()->SetText(MergeTemplate({{}, {}, d.Text15()->Text(), {}}, templ).findings);
    d.Text16()->SetText(MergeTemplate({{}, {}, {}, d.Text16()->Text()}, templ).conclusion);
    Unload();
}

void FrmMBmanager::ButtnQuit_Click() {
    // Ends the load status that Form_Activate looks at, so that it does not show the load button
    // on its account at the next opening.
    OpenStatus.clear();
    Unload();
}
