#include "editor/FrmDcmview.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "editor/ReportImages.h"
#include "platform/icons.h"

using namespace Mmain;

namespace {
struct Twip {
    int x, y, w, h;
};
QRect px(const Twip& t) { return {Twips::ToPx(t.x), Twips::ToPx(t.y), Twips::ToPx(t.w), Twips::ToPx(t.h)}; }

template <class T, class... Args>
T* make(QPointer<T>& member, QWidget* parent, const char* name, const Twip& at, Args&&... args) {
    T* c = new T(parent, std::forward<Args>(args)...);
    c->setObjectName(QString::fromUtf8(name));
    c->setGeometry(px(at));
    member = c;
    return c;
}
}

FrmDcmview& FrmDcmview::Get() {
    static FrmDcmview* f = new FrmDcmview;
    return *f;
}

FrmDcmview::FrmDcmview() : Form("FrmDcmview") { StartUpPosition = 1; }

void FrmDcmview::CreateControls(FormWindow* w) {
    w->setWindowTitle(QStringLiteral("图像浏览"));
    w->SetFixedDialog(Twips::ToPx(11010), Twips::ToPx(8460));

    PictureBox* frame = make(m_Picdata, w, "Picdata", {180, 120, 10665, 8210});
    make(m_dicomViewer1, frame, "dicomViewer1", {15, 15, 8175, 8175});
    make(m_TreeView1, frame, "TreeView1", {8205, 15, 2415, 3420});
    m_TreeView1->SetLabelEdit(TreeView::tvwManual);
    m_TreeView1->SetImageList({Icons::Get(QStringLiteral("x-office-document")), Icons::Get(QStringLiteral("folder")),
                               Icons::Get(QStringLiteral("image-x-generic"))});
    m_TreeView1->NodeClick = [this](TreeNode* n) { TreeView1_NodeClick(n); };
    PictureBox* tool = make(m_Picdcmtool, frame, "Picdcmtool", {8205, 3480, 2415, 4695});
    make(m_PicpicLine2, frame, "PicpicLine2", {0, 0, 0, 0});
    m_PicpicLine2->SetPoints(Twips::ToPx(8220), Twips::ToPx(3450), Twips::ToPx(10620), Twips::ToPx(3450));
    make(m_PicpicLine4, frame, "PicpicLine4", {0, 0, 0, 0});
    m_PicpicLine4->SetPoints(Twips::ToPx(8190), 0, Twips::ToPx(8190), Twips::ToPx(8190));

    // Three rows of buttons: frame stepping; flips and measuring; save and
    // open.
    struct B {
        QPointer<ThemedButton>* member;
        const char* name;
        int left, top;
        const char* icon;
        const char* tip;
        void (FrmDcmview::*click)();
    };
    const B buttons[] = {
        {&m_dcmbutn1, "dcmbutn1", 270, 240, "go-previous", "上一幅", &FrmDcmview::dcmbutn1_Click},
        {&m_dcmbutn2, "dcmbutn2", 615, 240, "go-next", "下一幅", &FrmDcmview::dcmbutn2_Click},
        {&m_dcmbutn3, "dcmbutn3", 270, 720, "object-flip-horizontal", "水平翻转", &FrmDcmview::dcmbutn3_Click},
        {&m_dcmbutn4, "dcmbutn4", 615, 720, "object-flip-vertical", "垂直翻转", &FrmDcmview::dcmbutn4_Click},
        {&m_dcmbutn5, "dcmbutn5", 960, 720, "zoom-fit-best", "测量", &FrmDcmview::dcmbutn5_Click},
        {&m_dcmbutn6, "dcmbutn6", 270, 1200, "document-save-as", "图像另存为", &FrmDcmview::dcmbutn6_Click},
        {&m_dcmbutn7, "dcmbutn7", 615, 1200, "document-open", "打开图像", &FrmDcmview::dcmbutn7_Click},
    };
    for (const B& b : buttons) {
        ThemedButton* btn = make(*b.member, tool, b.name, {b.left, b.top, 300, 300});
        btn->SetPicture(Icons::Pixmap(QString::fromLatin1(b.icon), 16));
        btn->setToolTip(QString::fromUtf8(b.tip));
        btn->setFocusPolicy(Qt::NoFocus);
        auto click = b.click;
        connect(btn, &QAbstractButton::clicked, this, [this, click] { (this->*click)(); });
    }
    // Then display mode, zoom, layout and mouse tool, each showing its
    // design text until the first pick.
    struct C {
        QPointer<ComboBox>* member;
        const char* name;
        int top;
        const char* text;
        void (FrmDcmview::*click)();
    };
    const C lists[] = {{&m_dcmCombo1, "dcmCombo1", 1680, "黑白", &FrmDcmview::dcmCombo1_Click},
                       {&m_dcmCombo2, "dcmCombo2", 2040, "合适", &FrmDcmview::dcmCombo2_Click},
                       {&m_dcmCombo4, "dcmCombo4", 2400, "1x1", &FrmDcmview::dcmCombo4_Click},
                       {&m_dcmCombo3, "dcmCombo3", 2760, "对照", &FrmDcmview::dcmCombo3_Click}};
    for (const C& c : lists) {
        ComboBox* box = make(*c.member, tool, c.name, {240, c.top, 1185, 315}, ComboBox::vbComboDropdownList);
        box->SetText(QString::fromUtf8(c.text));
        auto click = c.click;
        box->OnClick = [this, click] { (this->*click)(); };
    }
    ThemedButton* badge = make(m_buttnbz, tool, "buttnbz", {240, 3720, 315, 315});
    badge->setFocusPolicy(Qt::NoFocus);
    // Small enough for "DCM" to fit the badge.
    QFont small = badge->font();
    small.setPixelSize(8);
    badge->setFont(small);

    QWidget::setTabOrder(m_TreeView1, m_dcmCombo1);
    QWidget::setTabOrder(m_dcmCombo1, m_dcmCombo2);
    QWidget::setTabOrder(m_dcmCombo2, m_dcmCombo4);
    QWidget::setTabOrder(m_dcmCombo4, m_dcmCombo3);
    Panel.Bind(m_dicomViewer1, m_TreeView1, {m_dcmCombo1, m_dcmCombo2, m_dcmCombo3, m_dcmCombo4}, m_buttnbz, w);
    m_TreeView1->setFocus();
}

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
