/*
 * Runs the report entry window, from building its controls to asking about unsaved work when it
 * closes. CreateControls makes the controls anew for each window, Form_Load then fills them from
 * database tables and the INI file, and Form_Activate shows the page held in EditorPage. That
 * field is 0 for the written report and 1 for the pictures, and the page buttons, SetViewSytle and
 * the F9 key all work with it. Loading is a fixed sequence in which later steps use settings read
 * by earlier ones, and a failed list query ends it early. The tab and description category in use
 * are written back on closing for the next opening.
 */
#include "editor/DataRecord.h"
#include "editor/Frmcfsj.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "editor/ImageTree.h"
#include "editor/ReportImages.h"
#include "platform/app.h"
#include "platform/icons.h"
#include "platform/msgbox.h"
#include <QDate>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

using namespace Mmain;
using ModADOconnect::OpenQuery;

namespace {
using Forms::Make;

// Takes its rectangle in twips and converts it to pixels for Qt. The parent owns the label; member
// is a QPointer, so it turns null by itself when the window and its children are destroyed.
QLabel* makeLabel(QPointer<QLabel>& member, QWidget* parent, const char* name, const QRect& at, const char* caption) {
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QString::fromUtf8(name));
    l->setGeometry(Twips::ToPx(at));
    member = l;
    return l;
}

// The button refuses the focus, so clicking it leaves the cursor in the field being written. Key
// handling that depends on the focused control is not disturbed either.
ThemedButton* makeButton(QPointer<ThemedButton>& member, QWidget* parent, const char* name, const QRect& at,
                         const char* caption) {
    ThemedButton* b = Make(member, parent, name, at);
    b->SetCaption(QString::fromUtf8(caption));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// A setting's text as a whole number, or false when it is missing or not a
// number.
bool settingNumber(const QString& text, int* out) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d) || d > 2147483647.0 || d < -2147483648.0) return false;
    *out = int(std::floor(d));
    return true;
}

// The whole number of twips nearest to a value, halves to the even one.
int roundTwips(double v) { return int(std::nearbyint(v)); }

constexpr int TwipsPerPixel = Twips::PerPixel;
}

// The form object is made at the first call and kept until the program ends. Its controls live
// shorter: they are made for each window by CreateControls, so a control pointer must not be kept
// from one opening to the next.
DataRecord& DataRecord::Get() {
    static DataRecord* f = new DataRecord;
    return *f;
}

DataRecord::DataRecord() : Form("DataRecord") {
    // The hot keys F2, F5, F8 and F9 are seen before the focused control.
    KeyPreview = true;
    // These handlers belong to the control arrays, which are members of the form, and receive the
    // index of the clicked element. They are therefore set once here, while the elements are made
    // again for each window.
    Labelzych.Click = [this](int i) { Labelzych_Click(i); };
    btnTS.Click = [this](int i) { btnTS_Click(i); };
}

// Only stores the page number; ShowEditorPage puts it on the screen when the form is activated.
// Text that is not a number leaves the current page as it was.
void DataRecord::SetViewSytle(const QString& page) {
    int n = 0;
    if (settingNumber(page, &n)) EditorPage = n;
}

QSize DataRecord::ScreenPixels() { return Forms::ScreenSize(); }


// The 21 fields that a user may fill in. Text12, the reporting doctor, is left out on purpose, so
// SetEditFieldsEnabled can never open it. A new input field must be added both here and to the
// entry order in CreateControls.
QList<QWidget*> DataRecord::EditFields() {
    return {Text1(),  Text2(),  Text3(),  Text4(),  ComboAge(), Text5(),     Text6(),
            Text7(),  Text17(), Text8(),  Text18(), Text9(),    Text10(),    Text11(),
            Text13(), Text19(), Combopart(), Text14(), Text15(),  Text16(),    Combojs()};
}

void DataRecord::SetEditFieldsEnabled(bool on) {
    for (QWidget* w : EditFields()) w->setEnabled(on);
}

// ------------------------------------------------------------------ design

void DataRecord::CreateControls(FormWindow* w) {
    // The elements of the last opening went with its window.
    Labelzych.Clear();
    btnTS.Clear();
    Picload.Clear();
    ShapeSelR.Clear();
    Txtdicompic.Clear();
    Txtdicomxh.Clear();
    w->setWindowTitle(QStringLiteral("报告信息"));
    // Designed for a 1024 x 768 screen and shown maximised.
    w->resize(Twips::ToPx(QRect(0, 0, 15240, 10590)).size());
    // The window already gets the size of the usable screen area before it is maximised. Without a
    // primary screen the design size stays.
    if (QScreen* s = QGuiApplication::primaryScreen()) w->resize(s->availableGeometry().size());
    w->setWindowState(Qt::WindowMaximized);

    // All the builders have to run before the entry order below is set up, since that order joins
    // controls from the patient panel, the findings page and the picture page. Until its builder
    // has run, a member pointer has no control to offer.
    buildToolbar(w);
    buildPatientPanel(w);
    buildFindingsPage(w);
    buildPicturePage(w);
    buildImageStrip(w);
    Make(m_Picbottom, w, "Picbottom", {0, 10095, 15240, 495});
    m_Picbottom->OnResize = [this] { Picbottom_Resize(); };

    // The order of entry, which Enter follows too.
    QWidget* order[] = {m_Text1,  m_Text2,  m_Text3,    m_Text4,  m_ComboAge, m_Text5,  m_Text6,  m_Text7,
                        m_Text17, m_Text8,  m_Text18,   m_Text9,  m_Text10,   m_Text12, m_Text11, m_Text13,
                        m_Text19, m_Combopart, m_Text14, m_Text15, m_Text16,  m_Combojs, m_TreeMS, m_Gridms,
                        m_TreeView1, m_dcmCombo1, m_dcmCombo2, m_dcmCombo3, m_dcmCombo4};
    // Joins the 29 controls in 28 neighbouring pairs, front to back, because setTabOrder places
    // the second control directly after the first. The first 22 entries are the 21 of EditFields
    // plus Text12, and the loop below disables exactly these. A field inserted among them shifts
    // that limit, which must then be changed too.
    for (size_t i = 0; i + 1 < std::size(order); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
    // The fields open read-only; the caller enables those of its mode. The
    // reporting doctor is always the signed-in user's, never typed.
    for (size_t i = 0; i < 22; ++i) order[i]->setEnabled(false);
    m_Text1->setFocus();
}

void DataRecord::buildToolbar(FormWindow* w) {
    Make(m_Pictool, w, "Pictool", {0, 0, 15240, 1020});
    m_Pictool->OnResize = [this] { Pictool_Resize(); };
    MakeToolButtons<DataRecord>(
        this, m_Pictool,
        {
            {&m_ButtnNew, "ButtnNew", 120, "新建报告", "新建报告(F2)", 0, "document-new", &DataRecord::ButtnNew_Click},
            {&m_ButtnEnable, "ButtnEnable", 990, "修改报告", "修改报告(E)", 0, "accessories-text-editor",
             &DataRecord::ButtnEnable_Click},
            {&m_ButtnCopy, "ButtnCopy", 1860, "复制报告", "复制报告", 0, "edit-copy", &DataRecord::ButtnCopy_Click},
            {&m_ButtnSave, "ButtnSave", 2730, "保存报告", "保存报告(F5)", 0, "document-save", &DataRecord::ButtnSave_Click},
            {&m_ButtnDel, "ButtnDel", 3600, "删除报告", "删除报告(D)", 0, "edit-delete", &DataRecord::ButtnDel_Click},
            {&m_Buttnmbzr, "Buttnmbzr", 4650, "载入模板", "载入模板(F8)", 0, "insert-text", &DataRecord::Buttnmbzr_Click},
            {&m_ButtnSwmb, "ButtnSwmb", 5520, "设为模板", "设为模板(L)", 0, "document-save-as",
             &DataRecord::ButtnSwmb_Click},
            {&m_ButtnClear, "ButtnClear", 6390, "清空数据", "清空数据(R)", 0, "edit-clear", &DataRecord::ButtnClear_Click},
            {&m_ButtnPrint, "ButtnPrint", 7440, "打印报告", "打印报告(P)", 0, "document-print",
             &DataRecord::ButtnPrint_Click},
            {&m_ButtnBack, "ButtnBack", 8310, "退 出", "退 出(Q)", 0, "application-exit", &DataRecord::ButtnBack_Click},
        },
        24);
    Make(m_Linetool1, m_Pictool, "Linetool1", {0, 0, 0, 0});
    // Buttons in the table above stand 870 twips apart within a group and 1050 between groups.
    // Each line lies in such a gap, 90 twips before the next button: 4650 - 90 = 4560 here, and
    // 7440 - 90 = 7350 for the second. When a group moves, its line has to move with it.
    m_Linetool1->SetPoints(Twips::ToPx(4560), Twips::ToPx(120), Twips::ToPx(4560), Twips::ToPx(900));
    Make(m_Linetool2, m_Pictool, "Linetool2", {0, 0, 0, 0});
    m_Linetool2->SetPoints(Twips::ToPx(7350), Twips::ToPx(120), Twips::ToPx(7350), Twips::ToPx(900));
    // The band between the tool bar and the panels.
    Make(m_Shapebar, w, "Shapebar", {0, 1020, 15240, 60});
    m_Shapebar->SetFillStyle(ShapeControl::vbFSSolid);
    m_Shapebar->SetBorderWidth(0);
}

void DataRecord::buildPatientPanel(FormWindow* w) {
    Make(m_Picdata, w, "Picdata", {60, 1080, 2760, 9000});
    m_Picdata->OnResize = [this] { Picdata_Resize(); };
    Make(m_PicdataLine, m_Picdata, "PicdataLine", {0, 0, 0, 0});
    m_PicdataLine->SetPoints(0, m_Picdata->height() - 1, m_Picdata->width(), m_Picdata->height() - 1);

    // One row per field, from below the title band down; the label to the
    // left of its field.
    constexpr int Top = 480, Pitch = 510, LabelLeft = 120, LabelWidth = 960, FieldLeft = 1080, FieldWidth = 1560;
    // The helpers below share this counter by reference. text and combo advance it after placing
    // their field, while label does not, so a label must be made before its field. Row 3, for
    // example, starts at 480 + 3 * 510 = 2010 with its label 45 lower. The sixteenth and last row
    // starts at 8130 and ends at 8460, inside the panel's height of 9000.
    int row = 0;
    auto rowTop = [&] { return Top + row * Pitch; };
    auto label = [&](QPointer<QLabel>& m, const char* name, const char* caption) {
        makeLabel(m, m_Picdata, name, {LabelLeft, rowTop() + 45, LabelWidth, 270}, caption);
    };
    auto text = [&](QPointer<ThemedTextBox>& m, const char* name) {
        Make(m, m_Picdata, name, {FieldLeft, rowTop(), FieldWidth, 330});
        // The handler copies the control's own pointer. It is stored in that same control, so the
        // pointer stays valid for as long as the handler can be called by it.
        m->OnKeyPress = [this, t = m.data()](int& k) { EnterMovesOn(k, t); };
        ++row;
    };
    auto combo = [&](QPointer<ComboBox>& m, const char* name) {
        Make(m, m_Picdata, name, {FieldLeft, rowTop(), FieldWidth, 330});
        m->OnKeyPress = [this, c = m.data()](int& k) { EnterMovesOn(k, c); };
        ++row;
    };
    label(m_Label1, "Label1", "X 线 号");
    text(m_Text1, "Text1");
    // Replaces the plain Enter handler that text() has just assigned, so it must come after that
    // call. The same holds for Text2 below.
    m_Text1->OnKeyPress = [this](int& k) { Text1_KeyPress(k); };
    label(m_Label2, "Label2", "病人姓名");
    text(m_Text2, "Text2");
    m_Text2->OnKeyPress = [this](int& k) { Text2_KeyPress(k); };
    label(m_Label3, "Label3", "性　　别");
    combo(m_Text3, "Text3");
    label(m_Label4, "Label4", "年　　龄");
    // Two controls share this row, so the helpers are not used and the counter is advanced by hand
    // below. The number box ends at 1080 + 840 = 1920; after a gap of 30 the unit list runs from
    // 1950 to 2640, the same right edge as the other fields.
    Make(m_Text4, m_Picdata, "Text4", {FieldLeft, rowTop(), 840, 330});
    m_Text4->OnKeyPress = [this](int& k) { EnterMovesOn(k, m_Text4); };
    Make(m_ComboAge, m_Picdata, "ComboAge", {1950, rowTop(), 690, 330});
    m_ComboAge->OnKeyPress = [this](int& k) { EnterMovesOn(k, m_ComboAge); };
    m_ComboAge->SetText(QStringLiteral("岁"));
    ++row;
    label(m_Label5, "Label5", "联系方式");
    text(m_Text5, "Text5");
    label(m_Label6, "Label6", "科　　室");
    combo(m_Text6, "Text6");
    m_Text6->OnChange = [this] { Text6_Change(); };
    m_Text6->OnClick = [this] { Text6_Click(); };
    label(m_Label7, "Label7", "申请医师");
    combo(m_Text7, "Text7");
    label(m_Label32, "Label32", "床　　号");
    text(m_Text17, "Text17");
    label(m_Label8, "Label8", "住 院 号");
    text(m_Text8, "Text8");
    label(m_Label33, "Label33", "门 诊 号");
    text(m_Text18, "Text18");
    label(m_Label9, "Label9", "检查日期");
    text(m_Text9, "Text9");
    label(m_Label10, "Label10", "检查次数");
    text(m_Text10, "Text10");
    label(m_Label12, "Label12", "报告医师");
    combo(m_Text12, "Text12");
    label(m_Label11, "Label11", "复核医师");
    combo(m_Text11, "Text11");
    label(m_Label13, "Label13", "收费金额");
    text(m_Text13, "Text13");
    label(m_Label34, "Label34", "过敏试验");
    text(m_Text19, "Text19");
}

void DataRecord::buildFindingsPage(FormWindow* w) {
    Make(m_Pictitle, w, "Pictitle", {2880, 1080, 9855, 330});
    makeButton(m_Buttninfo, m_Pictitle, "Buttninfo", {0, 0, 2970, 330}, "报告信息");
    makeButton(m_Buttnpic, m_Pictitle, "Buttnpic", {3045, 0, 2955, 330}, "图像信息");
    connect(m_Buttninfo.data(), &QAbstractButton::clicked, this, [this] { Buttninfo_Click(); });
    connect(m_Buttnpic.data(), &QAbstractButton::clicked, this, [this] { Buttnpic_Click(); });

    PictureBox* page = Make(m_Picdata2, w, "Picdata2", {2880, 1400, 10035, 8670});
    page->OnResize = [this] { Picdata2_Resize(); };
    makeLabel(m_Label18, page, "Label18", {150, 165, 900, 270}, "检查部位");
    Make(m_Combopart, page, "Combopart", {1080, 120, 4800, 330});
    m_Combopart->OnKeyPress = [this](int& k) { EnterMovesOn(k, m_Combopart); };
    m_Combopart->OnClick = [this] { Combopart_Click(); };
    m_Combopart->OnChange = [this] { Combopart_Change(); };
    makeLabel(m_Label14, page, "Label14", {6120, 165, 900, 270}, "扫描方式");
    Make(m_Combojs, page, "Combojs", {7050, 120, 2400, 330});
    m_Combojs->OnKeyPress = [this](int& k) { EnterMovesOn(k, m_Combojs); };

    const QFont writing = Forms::DesignFont(10.5);
    makeLabel(m_Label16, page, "Label16", {150, 645, 900, 270}, "检查名称");
    Make(m_Text14, page, "Text14", {1080, 600, 8880, 330})->setFont(writing);
    m_Text14->OnGotFocus = [this] { Text14_GotFocus(); };
    m_Text14->OnChange = [this] { Text14_Change(); };
    makeLabel(m_Label15, page, "Label15", {150, 1125, 900, 270}, "X线征象");
    Make(m_Text15, page, "Text15", {1080, 1080, 8880, 2880})->setFont(writing);
    m_Text15->OnGotFocus = [this] { Text15_GotFocus(); };
    m_Text15->OnChange = [this] { Text15_Change(); };
    makeLabel(m_Label17, page, "Label17", {150, 4125, 900, 270}, "诊断意见");
    Make(m_Text16, page, "Text16", {1080, 4080, 8880, 2280})->setFont(writing);
    m_Text16->OnGotFocus = [this] { Text16_GotFocus(); };
    m_Text16->OnChange = [this] { Text16_Change(); };

    // The assist area: a title band with the three tabs over its body, in
    // which the three panels lie at one place.
    PictureBox* rect = Make(m_PicmcRect, page, "PicmcRect", {15, 6480, 9375, 2175});
    rect->OnResize = [this] { PicmcRect_Resize(); };
    struct Tab {
        QPointer<ThemedButton>* member;
        const char* name;
        int left;
        const char* caption;
        void (DataRecord::*click)();
    };
    const Tab tabs[] = {{&m_btnCK, "btnCK", 15, "智能词库", &DataRecord::btnCK_Click},
                        {&m_btnFH, "btnFH", 1245, "特殊符号", &DataRecord::btnFH_Click},
                        {&m_btnMS, "btnMS", 2475, "常用描述", &DataRecord::btnMS_Click}};
    // The lefts in the table step by 1230 twips: a button's width of 1215 plus a gap of 15.
    for (const Tab& t : tabs) {
        ThemedButton* b = makeButton(*t.member, rect, t.name, {t.left, 15, 1215, 300}, t.caption);
        // The member pointer is copied because the handler runs long after the local table is
        // gone. Capturing t by reference would leave it pointing at dead stack memory.
        auto click = t.click;
        connect(b, &QAbstractButton::clicked, this, [this, click] { (this->*click)(); });
    }
    makeButton(m_butnCKup, rect, "butnCKup", {8700, 15, 315, 300}, "");
    m_butnCKup->SetPicture(Icons::Pixmap(QStringLiteral("go-up"), 16));
    m_butnCKup->hide();
    connect(m_butnCKup.data(), &QAbstractButton::clicked, this, [this] { butnCKup_Click(); });
    makeButton(m_butnCKdown, rect, "butnCKdown", {9030, 15, 315, 300}, "");
    m_butnCKdown->SetPicture(Icons::Pixmap(QStringLiteral("go-down"), 16));
    m_butnCKdown->hide();
    connect(m_butnCKdown.data(), &QAbstractButton::clicked, this, [this] { butnCKdown_Click(); });

    PictureBox* body = Make(m_Picmc, rect, "Picmc", {0, 330, 9375, 1935});
    Make(m_Piczymc, body, "Piczymc", {0, 0, 9375, 1935})->setFont(Forms::DesignFont(10.5));
    // A thousand suggestions may be listed: the panel paints their captions.
    LabelControl::SetCaptionsPaintedBy(m_Piczymc);
    // Element 0 is made by hand. Form_Load adds the further labels through Labelzych.Load and sets
    // just their visibility and caption.
    auto* first = new LabelControl(m_Piczymc);
    first->setObjectName(QStringLiteral("Labelzych"));
    first->setFont(Forms::DesignFont(10.5));
    first->setCursor(Qt::PointingHandCursor);
    first->move(0, Twips::ToPx(30));
    first->SetAutoSize(true);
    first->SetCaption(QStringLiteral("Labelzych"));
    Labelzych.Set(0, first);

    Make(m_Picts, body, "Picts", {0, 0, 9375, 1935});
    auto* symbol = new ThemedButton(m_Picts);
    symbol->setObjectName(QStringLiteral("btnTS"));
    symbol->setGeometry(Twips::ToPx(QRect(30, 30, 450, 375)));
    symbol->setFont(Forms::DesignFont(10.5));
    symbol->setFocusPolicy(Qt::NoFocus);
    // Like the label above, this is element 0 of its array. layoutSymbolButtons uses it for the
    // first symbol, measures its width to plan the rows and loads the other buttons after it.
    btnTS.Set(0, symbol);

    Make(m_Picms, body, "Picms", {0, 0, 9375, 1935});
    m_Picms->OnResize = [this] { Picms_Resize(); };
    Make(m_TreeMS, m_Picms, "TreeMS", {0, 0, 1230, 1935});
    // Node captions can be edited in place in this tree. TreeMS_AfterLabelEdit receives the new
    // text and can refuse it through cancel, whereas the image tree of the picture page uses
    // manual editing.
    m_TreeMS->SetLabelEdit(TreeView::tvwAutomatic);
    m_TreeMS->NodeClick = [this](TreeNode* n) { TreeMS_NodeClick(n); };
    m_TreeMS->AfterLabelEdit = [this](int& cancel, QString& text) { TreeMS_AfterLabelEdit(cancel, text); };
    Make(m_Gridms, m_Picms, "Gridms", {1260, 0, 8115, 1935});
    m_Gridms->SetFixedRows(0);
    m_Gridms->SetFixedCols(0);
    connect(m_Gridms.data(), &FlexGrid::Click, this, [this] { Gridms_Click(); });
    connect(m_Gridms.data(), &FlexGrid::DblClick, this, [this] { Gridms_DblClick(); });
    m_Gridms->OnKeyPress = [this](int& k) { Gridms_KeyPress(k); };
    // Made after the grid and with the same left edge, so it lies above the grid in the stacking
    // order when it is shown. It starts hidden.
    Make(m_Textedit, m_Picms, "Textedit", {1260, 0, 1590, 260});
    m_Textedit->OnKeyPress = [this](int& k) { Textedit_KeyPress(k); };
    m_Textedit->hide();
}

void DataRecord::buildPicturePage(FormWindow* w) {
    PictureBox* page = Make(m_Picpic, w, "Picpic", {2880, 1400, 10095, 8685});
    page->OnResize = [this] { Picpic_Resize(); };
    // This page starts at the same corner as Picdata2. It is hidden at first so that the two do
    // not cover each other before ShowEditorPage has chosen one.
    page->hide();
    // This page is planned in pixels, but Make and makeButton expect twips, so the rectangle is
    // scaled up here and back down there. Calls such as SetPoints and setGeometry take pixels
    // directly and must not go through this helper.
    auto pixels = [](int x, int y, int wd, int h) { return QRect(x * TwipsPerPixel, y * TwipsPerPixel, wd * TwipsPerPixel, h * TwipsPerPixel); };
    const int column = 141, treeHeight = 228;
    // The tool column keeps one pixel free at the page's right edge. At 15 twips to the pixel the
    // page is 673 pixels wide, so the column starts at 673 - 141 - 1 = 531, three pixels right of
    // the viewer, which ends at 528.
    const int columnLeft = page->width() - column - 1;
    // The viewer takes the square left of the column.
    Make(m_dicomViewer1, page, "dicomViewer1", pixels(3, 3, 525, 525));

    Make(m_TreeView1, page, "TreeView1", pixels(columnLeft, 1, column, treeHeight));
    m_TreeView1->SetLabelEdit(TreeView::tvwManual);
    m_TreeView1->SetImageList(ImageTree::Pictures());
    m_TreeView1->NodeClick = [this](TreeNode* n) { TreeView1_NodeClick(n); };

    PictureBox* tool = Make(m_Picdcmtool, page, "Picdcmtool", pixels(columnLeft, 230, column, 340));
    struct C {
        QPointer<ComboBox>* member;
        const char* name;
        int top;
        void (DataRecord::*click)();
    };
    const C combos[] = {{&m_dcmCombo1, "dcmCombo1", 6, &DataRecord::dcmCombo1_Click},
                        {&m_dcmCombo2, "dcmCombo2", 32, &DataRecord::dcmCombo2_Click},
                        {&m_dcmCombo3, "dcmCombo3", 58, &DataRecord::dcmCombo3_Click},
                        {&m_dcmCombo4, "dcmCombo4", 84, &DataRecord::dcmCombo4_Click}};
    for (size_t i = 0; i < std::size(combos); ++i) {
        const C& c = combos[i];
        ComboBox* box = Make(*c.member, tool, c.name, pixels(6, c.top, column - 12, 22), ComboBox::vbComboDropdownList);
        // The panel counts its lists from 1 and the table from 0. The table order therefore
        // decides which list a box stands for and must not be changed on its own.
        box->SetText(DicomViewerPanel::ListDesignText(int(i) + 1));
        auto click = c.click;
        box->OnClick = [this, click] { (this->*click)(); };
    }
    Make(m_Linepicbar1, tool, "Linepicbar1", {0, 0, 0, 0});
    m_Linepicbar1->SetPoints(4, 113, column - 4, 113);
    struct B {
        QPointer<ThemedButton>* member;
        const char* name;
        int left, top;
        void (DataRecord::*click)();
    };
    const B buttons[] = {
        {&m_dcmbutn1, "dcmbutn1", 6, 120, &DataRecord::dcmbutn1_Click},
        {&m_dcmbutn2, "dcmbutn2", 38, 120, &DataRecord::dcmbutn2_Click},
        {&m_dcmbutn3, "dcmbutn3", 70, 120, &DataRecord::dcmbutn3_Click},
        {&m_dcmbutn4, "dcmbutn4", 102, 120, &DataRecord::dcmbutn4_Click},
        {&m_dcmbutn5, "dcmbutn5", 6, 150, &DataRecord::dcmbutn5_Click},
        {&m_dcmbutn6, "dcmbutn6", 38, 150, &DataRecord::dcmbutn6_Click},
        {&m_dcmbutn7, "dcmbutn7", 70, 150, &DataRecord::dcmbutn7_Click},
    };
    for (size_t i = 0; i < std::size(buttons); ++i) {
        const B& b = buttons[i];
        ThemedButton* btn = makeButton(*b.member, tool, b.name, pixels(b.left, b.top, 30, 26), "");
        // Faces are also counted from 1, so the entry at index 6, dcmbutn7, gets face 7.
        // Reordering the table would give the buttons each other's faces.
        DicomViewerPanel::SetToolButtonFace(btn, int(i) + 1);
        auto click = b.click;
        connect(btn, &QAbstractButton::clicked, this, [this, click] { (this->*click)(); });
    }
    // Fills the fourth place of the second button row. No click handler is connected here; the
    // button is handed to Panel below instead.
    makeButton(m_buttnbz, tool, "buttnbz", pixels(102, 150, 33, 26), "");
    makeButton(m_Addpic, tool, "Addpic", pixels(6, 186, column - 12, 30), "截图(F9)");
    m_Addpic->SetPicture(Icons::Pixmap(QStringLiteral("camera-photo"), 16));
    m_Addpic->setEnabled(false);
    connect(m_Addpic.data(), &QAbstractButton::clicked, this, [this] { Addpic_Click(); });
    // Has to come last, because it passes the controls made above by their current pointers. It is
    // repeated for each window, as the controls of the previous one no longer exist.
    Panel.Bind(m_dicomViewer1, m_TreeView1, {m_dcmCombo1, m_dcmCombo2, m_dcmCombo3, m_dcmCombo4}, m_buttnbz, w);
}

void DataRecord::buildImageStrip(FormWindow* w) {
    PictureBox* strip = Make(m_RptPictureBox, w, "RptPictureBox", {12840, 1080, 2390, 8880});
    strip->OnResize = [this] { RptPictureBox_Resize(); };
    auto pixels = [](int x, int y, int wd, int h) { return QRect(x * TwipsPerPixel, y * TwipsPerPixel, wd * TwipsPerPixel, h * TwipsPerPixel); };
    Make(m_RptPictureBoxLine, strip, "RptPictureBoxLine", {0, 0, 0, 0});
    m_RptPictureBoxLine->SetPoints(0, strip->height() - 1, strip->width(), strip->height() - 1);
    makeButton(m_ButtnPicDel, strip, "ButtnPicDel", pixels(8, 24, 33, 17), "删除")->setToolTip(QStringLiteral("删除"));
    makeButton(m_ButtnPicDcm, strip, "ButtnPicDcm", pixels(44, 24, 33, 17), "DCM")
        ->setToolTip(QStringLiteral("查看相关DCM文件"));
    m_ButtnPicDel->setEnabled(false);
    m_ButtnPicDcm->setEnabled(false);
    connect(m_ButtnPicDel.data(), &QAbstractButton::clicked, this, [this] { ButtnPicDel_Click(); });
    connect(m_ButtnPicDcm.data(), &QAbstractButton::clicked, this, [this] { ButtnPicDcm_Click(); });
    for (int i = 0; i < 4; ++i) {
        // Pixel positions, since these controls are placed with setGeometry directly. A picture of
        // 132 plus a gap of 4 gives the step of 136, so the tops are 48, 184, 320 and 456.
        const int top = 48 + 136 * i;
        auto* frame = new ShapeControl(strip);
        frame->setObjectName(QStringLiteral("ShapeSelR"));
        frame->setGeometry(12, top - 1, 135, 135);
        frame->SetBorderColor(0x0000FF);
        frame->SetBorderWidth(2);
        frame->hide();
        ShapeSelR.Set(i, frame);
        auto* picture = new PictureBox(strip);
        picture->setObjectName(QStringLiteral("Picload"));
        picture->setGeometry(13, top, 132, 132);
        picture->SetBorderStyle(1);
        // The slot number is captured by value, so each picture reports its own index after the
        // loop has ended.
        picture->OnMouseDown = [this, i](int button, int shift, double x, double y) {
            Picload_MouseDown(i, button, shift, x, y);
        };
        picture->OnClick = [this, i] { Picload_Click(i); };
        Picload.Set(i, picture);
        // Each slot also has two hidden boxes for data that belongs to its picture. The four
        // arrays run in parallel: index i in ShapeSelR, Picload, Txtdicompic and Txtdicomxh means
        // the same slot, so they must be filled, moved and emptied together.
        for (ControlArray<ThemedTextBox>* boxes : {&Txtdicompic, &Txtdicomxh}) {
            auto* box = new ThemedTextBox(strip);
            box->setObjectName(boxes == &Txtdicompic ? QStringLiteral("Txtdicompic") : QStringLiteral("Txtdicomxh"));
            box->setGeometry(13, top, 60, 20);
            box->hide();
            boxes->Set(i, box);
        }
        // The frame was made before the picture and would lie beneath it, so it is lifted above to
        // keep its border visible.
        frame->raise();
    }
}

// --------------------------------------------------------------- loading

void DataRecord::lengthenFindingsColumn() {
    // The screen's extra height in pixels, added as a count of twips.
    const int d = roundTwips(double(ScreenPixels().height() - 768));
    // Both helpers work in twips and convert back at the end, so the amount passed in must be in
    // twips as well.
    auto moveDown = [](QWidget* c, double twips) { c->move(c->x(), Twips::ToPx(Twips::FromPx(c->y()) + twips)); };
    auto grow = [](QWidget* c, double twips) { c->resize(c->width(), Twips::ToPx(Twips::FromPx(c->height()) + twips)); };
    // The two text boxes share the gain so that their lower edge moves exactly as far as the
    // assist area below. On a screen 1080 high d is 312: the assist area goes down 156, Text15
    // grows by 78, and Text16 moves by 78 and grows by 78, which makes 156 again. Label17 follows
    // the top of Text16. Changing one share without the others opens a gap or an overlap.
    moveDown(PicmcRect(), d / 2.0);
    grow(Text15(), d / 4.0);
    moveDown(Text16(), d / 4.0);
    grow(Text16(), d / 4.0);
    moveDown(Label17(), d / 4.0);
}

// Appends the names of one table to all the given lists. The queries select every column, so the
// code depends on the table's column order: the key in column 0, the name in column 1. False means
// that the query failed and the user has been told; Form_Load then stops loading.
bool DataRecord::fillList(const QString& sql, const QList<ComboBox*>& lists, bool keyAsItemData) {
    const QueryResult r = OpenQuery(sql);
    // An empty table arrives as an error number of its own. It must be tested before the general
    // error check, or a dictionary without entries would raise a message and end the loading.
    if (r.ErrorNumber() == ModADOconnect::NoRows) return true;
    if (r.ErrorNumber() != 0) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
        return false;
    }
    const Recordset& rs = *r.Data();
    for (int row = 0; row < rs.RecordCount(); ++row) {
        // A Null name lists as an empty entry.
        const QVariant name = rs.At(row, 1);
        const QString text = name.isNull() ? QString() : name.toString();
        for (ComboBox* list : lists) {
            list->AddItem(text);
            if (keyAsItemData) {
                bool ok = false;
                // The key is stored twice because the number can lose part of the code: "007"
                // becomes 7 as item data, while the role below keeps "007". A key that is not a
                // whole number gets -1.
                const qint64 key = rs.At(row, 0).toString().trimmed().toLongLong(&ok);
                list->SetItemData(list->NewIndex(), ok ? key : -1);
                // The code itself, for looking doctors up by it.
                list->setItemData(list->NewIndex(), rs.At(row, 0).toString(), DepartmentCodeRole);
            }
        }
    }
    return true;
}

// Places one button for each term whose keyword is V, in rows from the top left. Finding none
// counts as success. A failed query returns false without a message, unlike fillList, and also
// ends Form_Load.
bool DataRecord::layoutSymbolButtons() {
    const QueryResult r = OpenQuery(QStringLiteral("select * from zymc where fl = 'V' order by id"));
    if (r.ErrorNumber() == ModADOconnect::NoRows) return true;
    if (r.ErrorNumber() != 0) return false;
    ThemedButton* first = btnTS(0);
    // The width the buttons' rows are planned for: a 1024-pixel screen, or
    // the screen's own width when the pages follow the window.
    int perRow = 1;
    // Form_Load reads this setting just before the call, and the order matters because the row
    // length depends on it. With a value other than 0 or 1 the buttons stand one to a row.
    if (LayoutFollowsWindow == 0 || LayoutFollowsWindow == 1) {
        const int screenWidth = LayoutFollowsWindow == 0 ? 1024 : ScreenPixels().width();
        const double W = double(screenWidth) * TwipsPerPixel;
        // What remains between the two side panels. With 15 twips to the pixel, panels at their
        // design widths and a planned width of 1024 pixels, this is 15360 - 2760 - 2390 - 230 =
        // 9980. A button of 450 plus a gap of 30 makes a step of 480, and the whole-number
        // division gives 20 buttons per row.
        const int room = roundTwips(W - Twips::FromPx(Picdata()->width()) - Twips::FromPx(RptPictureBox()->width()) - 230);
        const int step = roundTwips(Twips::FromPx(first->width()) + 30.0);
        perRow = step > 0 ? room / step : 1;
    }
    // A panel narrower than one button still shows one per row.
    perRow = std::max(1, perRow);
    int left = 30, top = 30;
    const Recordset& rs = *r.Data();
    for (int i = 1; i <= rs.RecordCount(); ++i) {
        // Rows are counted from 1 here and array elements from 0, so the first row reuses the
        // designed button and row 2 loads element 1. An element that cannot be loaded is skipped
        // without using up a place.
        ThemedButton* b = i == 1 ? first : btnTS.Load(i - 1);
        if (!b) continue;
        b->setVisible(true);
        const QVariant name = rs.At(i - 1, 1);
        b->SetCaption(name.isNull() ? QString() : name.toString());
        b->move(Twips::ToPx(left), Twips::ToPx(top));
        // After the last button of a row the position returns to the left margin and goes down by
        // a button's height plus 30. With 20 per row, button 20 causes the break and button 21
        // starts the second row.
        if (i % perRow != 0) {
            left += Twips::FromPx(b->width()) + 30;
        } else {
            top += Twips::FromPx(b->height()) + 30;
            left = 30;
        }
    }
    return true;
}

// A missing or unreadable setting leaves the member at the value it already has, which thus serves
// as the default.
void DataRecord::readWholeNumber(const char* key, int& member) {
    int n = 0;
    if (settingNumber(Modini::ReadIni("system", QString::fromLatin1(key), "", Modini::IniPath()), &n)) member = n;
}

void DataRecord::LoadFacilityName() { FacilityName = Modini::ReadIni("system", "machine", "", Modini::IniPath()); }

void DataRecord::Form_Load() {
    QElapsedTimer clock;
    clock.start();
    // Its destructor records the loading time, so LastLoadMs is also set when one of the early
    // returns below is taken.
    struct Stamp {
        DataRecord* f;
        QElapsedTimer& c;
        ~Stamp() { f->LastLoadMs = double(c.nsecsElapsed()) / 1e6; }
    } stamp{this, clock};

    // 1.
    if (ScreenPixels().height() > 768) lengthenFindingsColumn();
    // 2.
    ApplyEditorTheme();
    // 3.
    for (const char* unit : {"岁", "月", "天"}) ComboAge()->AddItem(QString::fromUtf8(unit));
    Text3()->AddItem(QStringLiteral("男"));
    Text3()->AddItem(QStringLiteral("女"));
    Text3()->SetText(QStringLiteral("男"));
    // 4.
    SuggestionLabelCount = 50;
    // Adds elements 1 to 49 to the designed element 0, which makes 50 labels. They are visible but
    // have no caption yet.
    for (int i = 1; i <= SuggestionLabelCount - 1; ++i)
        if (LabelControl* l = Labelzych.Load(i)) {
            l->setVisible(true);
            l->SetCaption(QString());
        }
    Labelzych(0)->SetCaption(QString());
    // 5.
    if (!UserRights[5]) ButtnSwmb()->SetDispProperty(ThemedButton::DispEnabled, 0);
    // 6.
    ReceiveFolder = ReportImages::ReceiveFolderSetting();
    // 7.
    LoadFieldCaptions();
    // 8. A list that cannot be read ends the loading; the caller still
    // fills and shows the form.
    if (!fillList(QStringLiteral("select * from section"), {Text6()}, true)) return;
    // One query fills both the reviewing and the reporting doctor's list, so the two hold the same
    // names in the same order.
    if (!fillList(QStringLiteral("select * from user"), {Text11(), Text12()}, false)) return;
    if (!fillList(QStringLiteral("select * from doctor"), {Text7()}, false)) return;
    if (!fillList(QStringLiteral("select * from checkjs"), {Combojs()}, false)) return;
    if (!fillList(QStringLiteral("select * from bodypart"), {Combopart()}, false)) return;
    // 9.
    readWholeNumber("kz", LayoutFollowsWindow);
    // 10.
    if (!layoutSymbolButtons()) return;
    // 11.-12. The defaults.
    Text12()->SetText(CurrentUserName);
    // The date is entered in ISO form, year-month-day. These defaults come after the list queries,
    // so they stay unset when one of those has ended the loading.
    Text9()->SetText(QDate::currentDate().toString(Qt::ISODate));
    Text10()->SetText(QStringLiteral("1"));
    // 13.
    LoadFacilityName();
    // 14.-16. The viewer panel: its dialogs, the viewer and the lists.
    Panel.Setup();
    // 17.
    readWholeNumber("mrms", DescriptionCategory);
    // 18.
    TreeMS()->Clear();
    // The eight category captions come from the INI settings ms1 to ms8, and the setting's name
    // also serves as the node's key. A setting that is missing gives a node with an empty caption.
    for (int k = 1; k <= 8; ++k) {
        const QString key = QStringLiteral("ms%1").arg(k);
        TreeMS()->Add(QString(), TreeView::tvwLast, key, Modini::ReadIni("system", key, "", Modini::IniPath()));
    }
    fitDescriptionTree();
    // 19.
    readWholeNumber("fzindex", AssistTab);
    // Reopens the tab that Form_Unload saved by running its click handler, so opening by setting
    // and by mouse take the same path. With another number no tab is opened here.
    switch (AssistTab) {
    case 0: btnCK_Click(); break;
    case 1: btnFH_Click(); break;
    case 2: btnMS_Click(); break;
    default: break;
    }
    // 20.
    SetupDescriptionGrid();
    // 21.
    QString sql = QStringLiteral("select * from cyms where flid=") + QString::number(DescriptionCategory);
    // Comes last because the query needs the category read in step 17 and the rows go into the
    // grid prepared in step 20.
    LoadDescriptions(sql);
}

void DataRecord::Form_Activate() { ShowEditorPage(); }

void DataRecord::Form_KeyDown(int& keyCode, int) {
    // The key goes on to the focused control in every case.
    auto enabled = [](ThemedButton* b) { return b->isEnabled(); };
    // F9 acts only while the picture page is showing. The other three keys first check that their
    // button is enabled, so a key cannot start what the tool bar currently forbids.
    if (keyCode == Qt::Key_F9) {
        if (EditorPage == 1) Addpic_Click();
    } else if (keyCode == Qt::Key_F5) {
        if (enabled(ButtnSave())) ButtnSave_Click();
    } else if (keyCode == Qt::Key_F8) {
        if (enabled(Buttnmbzr())) Buttnmbzr_Click();
    } else if (keyCode == Qt::Key_F2) {
        if (enabled(ButtnNew())) ButtnNew_Click();
    }
}

void DataRecord::Form_Unload(int& cancel) {
    // The save button doubles as the sign of unsaved work: while it is enabled, the report counts
    // as not saved and closing asks first.
    if (ButtnSave()->isEnabled()) {
        const int answer =
            MsgBox(QStringLiteral("报告未保存，是否保存？"), vb::vbYesNo + vb::vbInformation, QStringLiteral("提示"));
        if (answer == vb::vbYes) {
            // Yes also calls off this closing, before the save is tried. A save that fails
            // therefore does not take the entered text away with the window.
            cancel = 1;
            ButtnSave_Click();
        } else if (answer != vb::vbNo) {
            // Only "No" gives the report up.
            cancel = 1;
        }
    }
    // Reached on every path, even when the closing was called off. Form_Load reads both values
    // back under the same names.
    const QString file = Modini::IniPath();
    Modini::WriteIni("system", "fzindex", QString::number(AssistTab), file);
    Modini::WriteIni("system", "mrms", QString::number(DescriptionCategory), file);
}

// ------------------------------------------------------------------ pages

void DataRecord::Buttninfo_Click() {
    // Nothing is done when the page is already showing, which spares a needless call to
    // ShowEditorPage.
    if (EditorPage == 0) return;
    EditorPage = 0;
    ShowEditorPage();
}

void DataRecord::Buttnpic_Click() {
    if (EditorPage == 1) return;
    EditorPage = 1;
    ShowEditorPage();
}

// ------------------------------------------------------------------- keys

void DataRecord::EnterMovesOn(int& keyAscii, QWidget* field) {
    // 13 is the character code of Enter. The key is turned into a Tab, so the focus follows the
    // entry order set in CreateControls.
    if (keyAscii == 13) Forms::SendTab(field);
}

// Enter in the X-ray number looks for earlier reports of that number: when
// there are some, the prior-reports dialog lists them; otherwise the focus
// moves on. A count that cannot be read does neither.
void DataRecord::Text1_KeyPress(int& keyAscii) {
    if (keyAscii != 13) return;
    const QString xray = Text1()->Text();
    const QueryResult r = OpenQuery(QStringLiteral("select count(*) from reports where obligate5=?"), {xray});
    if (r.ErrorNumber() != 0) return;
    if (r.Data()->Fields(0).toLongLong() > 0) {
        // The dialog receives a finished statement as text, without room for a bound value, so the
        // typed number has to be quoted here. The count above could bind it instead. Sql must be
        // set before Show.
        Frmcfsj::Get().Sql = QStringLiteral("select * from reports where obligate5=") + ModADOconnect::SqlQuote(xray);
        Frmcfsj::Get().Show(true);
    } else {
        Forms::SendTab(Text1());
    }
}

// Asks nothing itself; the question about an unsaved report is left to Form_Unload.
void DataRecord::ButtnBack_Click() { Unload(); }
