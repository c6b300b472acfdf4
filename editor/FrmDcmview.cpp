/*
 * Builds the browser window's controls on a fixed layout and leaves the work on images to the
 * panel the form holds. CreateControls makes the controls and ends by binding them to the panel;
 * Form_Load then reads the receive folder, colours the window and lets the panel set itself up,
 * which needs the binding done. After that each event passes through a one-line handler to the
 * panel's handler of the same name. Form and panel share the receive folder, the last series key
 * and the dialog settings by reference, so what one writes the other reads.
 */
#include "editor/FrmDcmview.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "editor/ImageTree.h"
#include "editor/ReportImages.h"

using namespace Mmain;

using Forms::Make;

FrmDcmview& FrmDcmview::Get() {
    // Made at the first call and not deleted here, so members such as LastSeriesKey outlast a
    // closed window.
    static FrmDcmview* f = new FrmDcmview;
    return *f;
}

FrmDcmview::FrmDcmview() : Form("FrmDcmview") { StartUpPosition = 1; }

void FrmDcmview::CreateControls(FormWindow* w) {
    w->setWindowTitle(QStringLiteral("图像浏览"));
    w->SetFixedDialog(Twips::ToPx(11010), Twips::ToPx(8460));

    PictureBox* frame = Make(m_Picdata, w, "Picdata", {180, 120, 10665, 8210});
    Make(m_dicomViewer1, frame, "dicomViewer1", {15, 15, 8175, 8175});
    Make(m_TreeView1, frame, "TreeView1", {8205, 15, 2415, 3420});
    m_TreeView1->SetLabelEdit(TreeView::tvwManual);
    m_TreeView1->SetImageList(ImageTree::Pictures());
    m_TreeView1->NodeClick = [this](TreeNode* n) { TreeView1_NodeClick(n); };
    PictureBox* tool = Make(m_Picdcmtool, frame, "Picdcmtool", {8205, 3480, 2415, 4695});
    Make(m_PicpicLine2, frame, "PicpicLine2", {0, 0, 0, 0});
    // The level line lies in the gap between the tree, which ends at 15 + 3420 = 3435, and the
    // tool strip, which begins at 3480.
    m_PicpicLine2->SetPoints(Twips::ToPx(8220), Twips::ToPx(3450), Twips::ToPx(10620), Twips::ToPx(3450));
    Make(m_PicpicLine4, frame, "PicpicLine4", {0, 0, 0, 0});
    // The upright line stands at the viewer's right edge, 15 + 8175 = 8190, just before the tree's
    // left edge at 8205.
    m_PicpicLine4->SetPoints(Twips::ToPx(8190), 0, Twips::ToPx(8190), Twips::ToPx(8190));

    // Three rows of buttons: frame stepping; flips and measuring; save and
    // open.
    struct B {
        QPointer<ThemedButton>* member;
        const char* name;
        int left, top;
        void (FrmDcmview::*click)();
    };
    // The order counts: an entry's position plus one is the number that picks its icon and tool
    // tip, so dcmbutn3 must stay third.
    const B buttons[] = {
        {&m_dcmbutn1, "dcmbutn1", 270, 240, &FrmDcmview::dcmbutn1_Click},
        {&m_dcmbutn2, "dcmbutn2", 615, 240, &FrmDcmview::dcmbutn2_Click},
        {&m_dcmbutn3, "dcmbutn3", 270, 720, &FrmDcmview::dcmbutn3_Click},
        {&m_dcmbutn4, "dcmbutn4", 615, 720, &FrmDcmview::dcmbutn4_Click},
        {&m_dcmbutn5, "dcmbutn5", 960, 720, &FrmDcmview::dcmbutn5_Click},
        {&m_dcmbutn6, "dcmbutn6", 270, 1200, &FrmDcmview::dcmbutn6_Click},
        {&m_dcmbutn7, "dcmbutn7", 615, 1200, &FrmDcmview::dcmbutn7_Click},
    };
    for (size_t i = 0; i < std::size(buttons); ++i) {
        const B& b = buttons[i];
        ThemedButton* btn = Make(*b.member, tool, b.name, {b.left, b.top, 300, 300});
        DicomViewerPanel::SetToolButtonFace(btn, int(i) + 1);
        btn->setFocusPolicy(Qt::NoFocus);
        // The handler pointer is copied because b refers into a local array that is gone by the
        // time a click comes.
        auto click = b.click;
        connect(btn, &QAbstractButton::clicked, this, [this, click] { (this->*click)(); });
    }
    // Then display mode, zoom, layout and mouse tool, each showing its
    // design text until the first pick.
    struct C {
        QPointer<ComboBox>* member;
        const char* name;
        int k;  // dcmCombo<k>
        int top;
        void (FrmDcmview::*click)();
    };
    // Listed from top to bottom, where list 4 stands above list 3; each entry therefore carries
    // its own number instead of taking it from its position.
    const C lists[] = {{&m_dcmCombo1, "dcmCombo1", 1, 1680, &FrmDcmview::dcmCombo1_Click},
                       {&m_dcmCombo2, "dcmCombo2", 2, 2040, &FrmDcmview::dcmCombo2_Click},
                       {&m_dcmCombo4, "dcmCombo4", 4, 2400, &FrmDcmview::dcmCombo4_Click},
                       {&m_dcmCombo3, "dcmCombo3", 3, 2760, &FrmDcmview::dcmCombo3_Click}};
    for (const C& c : lists) {
        ComboBox* box = Make(*c.member, tool, c.name, {240, c.top, 1185, 315}, ComboBox::vbComboDropdownList);
        box->SetText(DicomViewerPanel::ListDesignText(c.k));
        auto click = c.click;
        box->OnClick = [this, click] { (this->*click)(); };
    }
    ThemedButton* badge = Make(m_buttnbz, tool, "buttnbz", {240, 3720, 315, 315});
    badge->setFocusPolicy(Qt::NoFocus);
    // Small enough for "DCM" to fit the badge.
    QFont small = badge->font();
    small.setPixelSize(8);
    badge->setFont(small);

    QWidget::setTabOrder(m_TreeView1, m_dcmCombo1);
    QWidget::setTabOrder(m_dcmCombo1, m_dcmCombo2);
    QWidget::setTabOrder(m_dcmCombo2, m_dcmCombo4);
    QWidget::setTabOrder(m_dcmCombo4, m_dcmCombo3);
    // The panel takes the lists by number, not by their place on the screen. The call needs the
    // pointers that the Make calls above have filled.
    Panel.Bind(m_dicomViewer1, m_TreeView1, {m_dcmCombo1, m_dcmCombo2, m_dcmCombo3, m_dcmCombo4}, m_buttnbz, w);
    m_TreeView1->setFocus();
}

// The folder is assigned to the member the panel refers to, so it reaches the panel without being
// handed over.
void FrmDcmview::Form_Load() {
    // 1.
    ReceiveFolder = ReportImages::ReceiveFolderSetting();
    // 2.
    ApplyViewerTheme();
    // 3.
    Panel.Setup();
}

void FrmDcmview::ApplyViewerTheme() {
    PictureBox* frame = Picdata();
    frame->SetBackColor(ThemePalette[PanelBackColor]);
    Picdcmtool()->SetBackColor(ThemePalette[PanelBackColor]);
    FormChrome::DrawFrame(frame);
    PicpicLine2()->SetBorderColor(ThemePalette[ThemeLineColor]);
    PicpicLine4()->SetBorderColor(ThemePalette[ThemeLineColor]);
    window()->SetBackColor(ThemePalette[PanelBackColor]);
}

void FrmDcmview::Form_Unload(int&) {
    // The next opening loads the series of its first click afresh.
    LastSeriesKey.clear();
}

void FrmDcmview::TreeView1_NodeClick(TreeNode* node) { Panel.TreeView1_NodeClick(node); }
void FrmDcmview::dcmCombo1_Click() { Panel.dcmCombo1_Click(); }
void FrmDcmview::dcmCombo2_Click() { Panel.dcmCombo2_Click(); }
void FrmDcmview::dcmCombo3_Click() { Panel.dcmCombo3_Click(); }
void FrmDcmview::dcmCombo4_Click() { Panel.dcmCombo4_Click(); }
void FrmDcmview::dcmbutn1_Click() { Panel.dcmbutn1_Click(); }
void FrmDcmview::dcmbutn2_Click() { Panel.dcmbutn2_Click(); }
void FrmDcmview::dcmbutn3_Click() { Panel.dcmbutn3_Click(); }
void FrmDcmview::dcmbutn4_Click() { Panel.dcmbutn4_Click(); }
void FrmDcmview::dcmbutn5_Click() { Panel.dcmbutn5_Click(); }
void FrmDcmview::dcmbutn6_Click() { Panel.dcmbutn6_Click(); }
void FrmDcmview::dcmbutn7_Click() { Panel.dcmbutn7_Click(); }
