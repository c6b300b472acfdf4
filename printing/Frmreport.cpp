/*
 * Shows one stored report as pages on a sheet in a scrollable desk, with paging, zoom and the way
 * to the print settings. Loading reads the report's row into printed texts and picture files, then
 * the item captions and the settings, and has RenderReport count the pages and draw the first.
 * After that the handlers change CurrentPage or PreviewZoom and render again. Settings must be
 * read before a render, and LayoutPreviewArea must follow one that can alter the zoom or paper,
 * because it measures the sheet as it then stands.
 */
#include "printing/Frmreport.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "editor/ReportImages.h"
#include "editor/ReportRecord.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/msgbox.h"
#include "printing/Frmprintset.h"
#include "printing/ModrptMW.h"
#include "printing/ReportText.h"
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QShortcut>
#include <cmath>

using namespace Mmain;

namespace {
// A bar's thickness in millimetres (17 pixels).
constexpr double BarMm = 4.498;
constexpr double PxPerMm = PageSurface::ScreenDpi / 25.4;

// Rounds to the nearest pixel: at 96 dpi, 210 mm is 793.7 and becomes 794. pxToMm does not round,
// so a width taken to millimetres and back gives the same pixel count, which LayoutPreviewArea
// relies on when it measures widgets and places them again.
int mmToPx(double mm) { return int(std::lround(mm * PxPerMm)); }
double pxToMm(int px) { return px / PxPerMm; }

void enable(ThemedButton* b, bool on) { b->SetDispProperty(ThemedButton::DispEnabled, on ? -1 : 0); }

// The zoom as the list writes it: percent, up to seven significant digits.
QString zoomText(float zoom) { return QString::number(double(zoom * 100.0f), 'g', 7) + "%"; }

// Hands a button's mouse presses to a MouseDown handler (button 1 left,
// 2 right, 4 middle; shift 1 Shift, 2 Ctrl, 4 Alt).
class MouseDownHook : public QObject {
public:
    // The hook is a child of the object passed as parent and is deleted with it. Here that is the
    // button it watches, so the captured form is not called through a button that is gone.
    MouseDownHook(QObject* parent, std::function<void(int, int, double, double)> handler)
        : QObject(parent), m_handler(std::move(handler)) {}
    // Returns false for every event, so the button still gets the press and can draw itself
    // pressed; the hook only listens.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::MouseButtonPress) {
            const auto* me = static_cast<QMouseEvent*>(e);
            const int button = me->button() == Qt::LeftButton    ? 1
                               : me->button() == Qt::RightButton ? 2
                               : me->button() == Qt::MiddleButton ? 4
                                                                  : 0;
            // The modifiers add up as bits: Shift with Alt gives 1 + 4 = 5.
            int shift = 0;
            if (me->modifiers() & Qt::ShiftModifier) shift |= 1;
            if (me->modifiers() & Qt::ControlModifier) shift |= 2;
            if (me->modifiers() & Qt::AltModifier) shift |= 4;
            m_handler(button, shift, me->position().x(), me->position().y());
        }
        return false;
    }

private:
    std::function<void(int, int, double, double)> m_handler;
};
}

// The form is created on the first call and never deleted. OpenStatus and EditorKey, set by a
// caller before the form is shown, are therefore still in place when Form_Load reads them.
Frmreport& Frmreport::Get() {
    static Frmreport* f = new Frmreport;
    return *f;
}

Frmreport::Frmreport() : Form("Frmreport") {}

// ---------------------------------------------------------------- building

void Frmreport::CreateControls(FormWindow* w) {
    // Positions below are in twips, 1440 to the inch. At 96 dpi 15 twips make one pixel, so the
    // 12000 by 9000 window is 800 by 600 pixels.
    auto px = [](int twips) { return Twips::ToPx(twips); };
    w->setWindowTitle(QStringLiteral("打印预览"));
    w->resize(px(12000), px(9000));

    m_Pictool = new PictureBox(w);
    m_Pictool->setObjectName("Pictool");
    m_Pictool->setGeometry(0, 0, px(12000), px(720));
    // From here on a resize of the toolbar can call Pictool_Resize before the buttons exist, which
    // is why that method tests m_ButtnQuit first.
    m_Pictool->OnResize = [this] { Pictool_Resize(); };

    auto button = [&](QPointer<ThemedButton>& m, const char* name, const QString& caption, QRect twips) {
        m = new ThemedButton(m_Pictool);
        m->setObjectName(name);
        m->SetCaption(caption);
        m->setGeometry(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height()));
        // Without a focus policy a click leaves the keyboard focus where it was, for instance in
        // the zoom box with its typed text.
        m->setFocusPolicy(Qt::NoFocus);
    };
    button(m_CmdPrintSet, "CmdPrintSet", QStringLiteral("打印设置"), {120, 120, 1140, 480});
    m_CmdPrintSet->setToolTip(QStringLiteral("打印设置(S)"));
    button(m_CmdPrint, "CmdPrint", QStringLiteral("打印报告"), {1320, 120, 1140, 480});
    m_CmdPrint->setToolTip(QStringLiteral("打印报告(P)"));
    button(m_ButtnQuit, "ButtnQuit", QStringLiteral("退 出"), {10740, 120, 1140, 480});
    m_ButtnQuit->setToolTip(QStringLiteral("退出(Q)"));
    connect(m_CmdPrintSet.data(), &QAbstractButton::clicked, this, [this] { CmdPrintSet_Click(); });
    connect(m_CmdPrint.data(), &QAbstractButton::clicked, this, [this] { CmdPrint_Click(); });
    connect(m_ButtnQuit.data(), &QAbstractButton::clicked, this, [this] { ButtnQuit_Click(); });
    // The buttons' keys.
    const struct {
        Qt::Key key;
        void (Frmreport::*handler)();
    } keys[] = {{Qt::Key_S, &Frmreport::CmdPrintSet_Click},
                {Qt::Key_P, &Frmreport::CmdPrint_Click},
                {Qt::Key_Q, &Frmreport::ButtnQuit_Click}};
    for (const auto& k : keys) {
        // The shortcuts belong to the window and go with it, so each newly built window needs its
        // own set. They call the same handlers as the clicks.
        auto* sc = new QShortcut(QKeySequence(Qt::ALT | k.key), w);
        auto handler = k.handler;
        connect(sc, &QShortcut::activated, this, [this, handler] { (this->*handler)(); });
    }

    m_Line1 = new LineControl(m_Pictool);
    m_Line1->setObjectName("Line1");
    m_Line1->SetPoints(px(2580), px(90), px(2580), px(630));

    auto shape = [&](QPointer<QFrame>& m, const char* name, QRect twips) {
        m = new QFrame(m_Pictool);
        m->setObjectName(name);
        m->setGeometry(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height()));
        // The frames are decoration only: mouse events pass through them. They are created before
        // the controls they surround, which puts them below those controls in the stacking order.
        m->setAttribute(Qt::WA_TransparentForMouseEvents);
    };
    shape(m_Shape1, "Shape1", {2700, 75, 4200, 570});
    shape(m_Shape2, "Shape2", {7020, 75, 3420, 570});

    button(m_Cpageup, "Cpageup", QStringLiteral("上一页"), {2790, 150, 900, 420});
    m_Labelpagedq = new QLabel(QStringLiteral("第   页"), m_Pictool);
    m_Labelpagedq->setObjectName("Labelpagedq");
    m_Labelpagedq->setGeometry(px(3780), px(225), px(900), px(270));
    m_Labelpagedq->setAlignment(Qt::AlignCenter);
    button(m_Cpagedown, "Cpagedown", QStringLiteral("下一页"), {4770, 150, 900, 420});
    m_Labelpagecount = new QLabel(QStringLiteral("共   页"), m_Pictool);
    m_Labelpagecount->setObjectName("Labelpagecount");
    m_Labelpagecount->setGeometry(px(5760), px(225), px(1050), px(270));
    m_Labelpagecount->setAlignment(Qt::AlignCenter);
    // The page buttons act on the press, not on a completed click, and need to know which mouse
    // button it was; clicked would tell neither.
    m_Cpageup->installEventFilter(new MouseDownHook(m_Cpageup, [this](int b, int s, double x, double y) {
        Cpageup_MouseDown(b, s, x, y);
    }));
    m_Cpagedown->installEventFilter(new MouseDownHook(m_Cpagedown, [this](int b, int s, double x, double y) {
        Cpagedown_MouseDown(b, s, x, y);
    }));

    m_Combosf = new QComboBox(m_Pictool);
    m_Combosf->setObjectName("Combosf");
    m_Combosf->setEditable(true);
    m_Combosf->setInsertPolicy(QComboBox::NoInsert);
    m_Combosf->setEditText(QStringLiteral("Combo1"));
    m_Combosf->setGeometry(px(7110), px(165), px(1200), px(390));
    // Only an item chosen from the list changes the zoom: a typed text takes
    // effect through the zoom buttons, also when it names an item.
    QObject::disconnect(m_Combosf->lineEdit(), &QLineEdit::editingFinished, m_Combosf, nullptr);
    QObject::disconnect(m_Combosf->lineEdit(), &QLineEdit::returnPressed, m_Combosf, nullptr);
    // activated is emitted for a user's choice only. The setCurrentIndex and setEditText calls
    // elsewhere in this form therefore do not start a second render.
    connect(m_Combosf.data(), &QComboBox::activated, this, [this] { Combosf_Click(); });
    button(m_Cmdup, "Cmdup", QStringLiteral("放大"), {8400, 150, 960, 420});
    button(m_Cmddown, "Cmddown", QStringLiteral("缩小"), {9420, 150, 960, 420});
    connect(m_Cmdup.data(), &QAbstractButton::clicked, this, [this] { Cmdup_Click(); });
    connect(m_Cmddown.data(), &QAbstractButton::clicked, this, [this] { Cmddown_Click(); });

    // The viewport: the grey desk, the sheet on it and the printable area.
    m_Picprview = new PictureBox(w);
    m_Picprview->setObjectName("Picprview");
    m_Picprview->setGeometry(0, px(720), px(12000), px(8280));
    m_Picprview->SetBackColor(0x808080);
    m_PicpaperFrame = new PictureBox(m_Picprview);
    m_PicpaperFrame->setObjectName("PicpaperFrame");
    m_PicpaperFrame->SetBackColor(0xFFFFFF);
    m_PicpaperFrame->setGeometry(0, 0, mmToPx(210), mmToPx(297));
    // The page is a child of the white frame, so the scroll bars and the layout need to move only
    // the frame. A4, 210 by 297 mm, is just the starting size.
    m_Picpaper = new PageSurface(m_PicpaperFrame);
    m_Picpaper->setObjectName("Picpaper");
    m_Picpaper->SetScaleMode(ScaleModes::vbMillimeters);
    m_Picpaper->setGeometry(0, 0, mmToPx(210), mmToPx(297));

    m_HScroll1 = new ThemedScrollBar(Qt::Horizontal, m_Picprview);
    m_HScroll1->setObjectName("HScroll1");
    m_HScroll1->OnChange = [this] { HScroll1_Change(); };
    m_VScroll1 = new ThemedScrollBar(Qt::Vertical, m_Picprview);
    m_VScroll1->setObjectName("VScroll1");
    m_VScroll1->OnChange = [this] { VScroll1_Change(); };
    m_ShapeJ = new PictureBox(m_Picprview);
    m_ShapeJ->setObjectName("ShapeJ");
    const int bar = mmToPx(BarMm);
    m_HScroll1->setGeometry(0, m_Picprview->height() - bar, m_Picprview->width() - bar, bar);
    m_VScroll1->setGeometry(m_Picprview->width() - bar, 0, bar, m_Picprview->height() - bar);
    m_ShapeJ->setGeometry(m_Picprview->width() - bar, m_Picprview->height() - bar, bar, bar);
}

// -------------------------------------------------------- load and unload

void Frmreport::Form_Load() {
    FormWindow* w = window();
    // 1.
    ModrptMW::PreviewHwnd = w;
    // Set once the window is recorded in PreviewHwnd. Form_Unload undoes the two steps in reverse
    // order, so the hook is not left in place with a null window.
    ModrptMW::HookPreviewWheel();
    // 2.
    ApplyTheme();
    // 3.
    if (QScreen* s = QGuiApplication::primaryScreen()) w->resize(s->availableGeometry().size());
    w->setWindowState(Qt::WindowMaximized);
    Form_Resize();

    // 4. The report's key, from the record form or the worklist's row.
    QString key;
    // With another OpenStatus, or with the main window not loaded, the key stays empty and the
    // lookup below is made with the empty key.
    if (OpenStatus == QLatin1String("datarecord")) {
        key = EditorKey;
    } else if (OpenStatus == QLatin1String("frmmain")) {
        frmMain& m = frmMain::Get();
        if (m.IsLoaded()) {
            FlexGrid* g = m.MSHFlexGrid1();
            key = g->TextMatrix(g->RowSel(), frmMain::RptKey);
        }
    }
    // On failure the user has already been told, and the form may even have been unloaded, so
    // nothing after this line may run.
    if (!loadReportRow(key)) return;

    // 8. The report item captions; more than 22 rows are not items.
    for (QString& c : ItemCaptions) c.clear();
    const QueryResult items = ModADOconnect::OpenQuery(QStringLiteral("SELECT * from bgxm order by xmid"));
    // An empty item table is not an error here: the captions then stay blank and the load goes on.
    // Any other error ends it before settings are read or a page is drawn.
    if (items.ErrorNumber() != 0 && items.ErrorNumber() != ModADOconnect::NoRows) {
        MsgBox(items.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    if (items.HasData()) {
        const Recordset& rs = *items.Data();
        // Items are numbered by their place in the xmid order, not by the xmid value: rows with
        // ids 1, 2 and 5 become items 1, 2 and 3. Slot 0 stays unused.
        for (int k = 1; k <= std::min(rs.RecordCount(), 22); ++k) ItemCaptions[k] = rs.At(k - 1, 1).toString();
    }
    // 9.-13.
    LoadReportSettings();
    // Comes after the texts, captions and settings, since the page count depends on them, and
    // before the buttons and labels, which depend on PageCount.
    countAndShowFirstPage();
    enable(Cpageup(), false);
    if (PageCount == 1) enable(Cpagedown(), false);
    showPageLabels();
    Combosf()->clear();
    Combosf()->addItems({"150%", "120%", "100%", "80%", "65%", "55%"});
    // Filling an empty list selects its first entry. Clearing the choice lets the box show the
    // actual zoom, which need not be one of the entries; it also clears the text, so the text is
    // set afterwards.
    Combosf()->setCurrentIndex(-1);
    Combosf()->setEditText(zoomText(PreviewZoom));
    LayoutPreviewArea();
}

// Steps 4 to 7 of the load: the report's row into the value table and its
// images into the slot files. False when the load ends here.
bool Frmreport::loadReportRow(const QString& key) {
    using namespace ReportRecord;
    // ctid is passed as a bound parameter, so quotes in the key need no escaping. A key that
    // matches no row comes back as the error NoRows, handled with the others below.
    const QueryResult rs = ModADOconnect::OpenQuery(QStringLiteral("SELECT * from reports where ctid=?"), {key});
    if (rs.ErrorNumber() != 0) {
        MsgBox(rs.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
        // A report that is no longer there has nothing to preview or print.
        if (rs.ErrorNumber() == ModADOconnect::NoRows) Unload();
        return false;
    }
    const Recordset& row = *rs.Data();
    for (QString& v : ReportValues) v.clear();
    // i is both the column number in reports and the index in ReportValues. The age takes its unit
    // from a second column, so 45 with the unit 岁 is printed as 45岁.
    for (int i = 1; i <= 24; ++i) {
        switch (i) {
        case age:
            ReportValues[i] = ReportText::PlainNumber(row.Fields(age)) + row.Text(ageunit);
            break;
        case times:
        case obligate1: ReportValues[i] = ReportText::PlainNumber(row.Fields(i)); break;
        case pgdate:
        case rpdate: ReportValues[i] = ReportText::IsoDate(row.Text(i)); break;
        default: ReportValues[i] = row.Text(i); break;
        }
    }
    // 6.-7.
    for (QString& f : ReportImageFiles) f.clear();
    // Must come before the pictures are written: run after them, it would reset the folder they
    // had just been put in.
    ClearReportImageFiles();
    // A picture that cannot be written is left out of the preview and the
    // print, and the user is told which, rather than shown a report that
    // silently lacks it.
    QStringList unwritten;
    for (int n = 1; n <= 4; ++n) {
        const QByteArray bytes = row.Fields(PicJpg(n)).toByteArray();
        // A null or zero-length picture is simply absent: its entry in ReportImageFiles stays
        // empty and it is not reported as unwritten.
        if (row.IsNull(PicJpg(n)) || bytes.isEmpty()) continue;
        const QString file = ReportImages::ImageSlotFile(n);
        QFile out(file);
        // All three tests are needed. A full disk can make write return fewer bytes than asked,
        // and buffered bytes may fail only when flushed. The slot's name is recorded only after
        // the whole picture has been handed over.
        if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush()) {
            ReportImageFiles[n] = file;
            continue;
        }
        // No part of a picture is left behind as if it were one.
        if (out.isOpen()) {
            // Closed first, because Windows does not delete a file that is still open.
            out.close();
            QFile::remove(file);
        }
        unwritten << file;
    }
    // Failed pictures are gathered into one message, and the load still succeeds with the
    // remaining ones.
    if (!unwritten.isEmpty())
        MsgBox(QStringLiteral("以下报告图片未能写入图像文件夹，预览和打印中不显示：") + "\r\n" +
                   unwritten.join(QStringLiteral("\r\n")),
               vb::vbExclamation, QStringLiteral("提示"));
    return true;
}

void Frmreport::Form_Unload(int&) {
    ModrptMW::UnhookPreviewWheel();
    ModrptMW::PreviewHwnd = nullptr;
}

void Frmreport::ClearReportImageFiles() { ReportImages::ResetImageFolder(false); }

// Counts the pages and leaves page 1 on view.
void Frmreport::countAndShowFirstPage() {
    // Page 0 asks for the counting pass, which sets PageCount. When there is just one page, that
    // pass already leaves it on view and the second render is saved.
    RenderReport(PreviewMode, 0);
    if (PageCount > 1) RenderReport(PreviewMode, 1);
}

void Frmreport::showPageLabels() {
    Labelpagecount()->setText(QStringLiteral("共 ") + QString::number(PageCount) + QStringLiteral(" 页"));
    Labelpagedq()->setText(QStringLiteral("第 ") + QString::number(CurrentPage) + QStringLiteral(" 页"));
}

// ------------------------------------------------------------------ theme

void Frmreport::ApplyTheme() {
    window()->SetBackColor(ThemePalette[PanelBackColor]);
    Pictool()->SetBackColor(ThemePalette[ToolbarBackColor]);
    HScroll1()->SetColor(ThemePalette[ToolbarBackColor]);
    VScroll1()->SetColor(ThemePalette[ToolbarBackColor]);
    ShapeJ()->SetBackColor(ThemePalette[ToolbarBackColor]);
    FormChrome::DrawToolLine(Pictool());
    const QColor line = PaletteColor(ThemeLineColor);
    // The selector names the frame's own object, so the border is not inherited by any other
    // QFrame, labels included.
    for (QFrame* s : {Shape1(), Shape2()})
        s->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; background: transparent; }")
                             .arg(s->objectName(), line.name()));
    Line1()->SetBorderColor(ThemePalette[ThemeLineColor]);
    for (ThemedButton* b : {Cpageup(), Cpagedown(), Cmdup(), Cmddown()}) FormChrome::DialogButtonStyle(b);
    for (ThemedButton* b : {CmdPrintSet(), CmdPrint(), ButtnQuit()}) FormChrome::ToolbarButtonStyle(b);
}

void Frmreport::Pictool_Resize() {
    if (!m_ButtnQuit) return;
    FormChrome::ToolbarResize(m_Pictool, m_ButtnQuit);
}

// ---------------------------------------------------------- window layout

void Frmreport::Form_Resize() {
    if (!IsLoaded() || !m_Pictool) return;
    FormWindow* w = window();
    m_Pictool->resize(w->width(), m_Pictool->height());
    // Above 4000 twips, about 267 pixels at 96 dpi, the desk takes all the height below the
    // toolbar. In a lower window it keeps its previous height, so the subtraction cannot give a
    // tiny or negative one.
    if (Twips::FromPx(w->height()) > 4000)
        m_Picprview->setGeometry(0, m_Pictool->height(), w->width(), w->height() - m_Pictool->height());
    else
        m_Picprview->setGeometry(0, m_Pictool->height(), w->width(), m_Picprview->height());
    LayoutPreviewArea();
}

// Works in millimetres and treats the two directions alike: a sheet at least as large as the desk
// gets a bar and starts at the edge, a smaller one is centred without a bar. A 210 mm sheet on a
// 300 mm desk starts at 45 mm. Both bars go back to 0 at the end, so every zoom or resize loses
// the scroll position.
void Frmreport::LayoutPreviewArea() {
    const double W = pxToMm(Picprview()->width()), H = pxToMm(Picprview()->height());
    const double PW = pxToMm(PicpaperFrame()->width()), PH = pxToMm(PicpaperFrame()->height());
    const double b = BarMm;
    ThemedScrollBar* hs = HScroll1();
    ThemedScrollBar* vs = VScroll1();
    PictureBox* paper = PicpaperFrame();
    // 1.
    hs->setGeometry(0, mmToPx(H - b), mmToPx(W - b), mmToPx(b));
    ShapeJ()->move(mmToPx(W - b), mmToPx(H - b));
    vs->setGeometry(mmToPx(W - b), 0, mmToPx(b), mmToPx(H - b));
    // 2.
    if (PW >= W) {
        hs->show();
        vs->resize(vs->width(), mmToPx(H - b));
        paper->move(0, paper->y());
    } else {
        // With no horizontal bar the corner is free, so the vertical bar runs the full height. The
        // horizontal bar is lengthened in the same way below when the vertical one is hidden.
        vs->resize(vs->width(), mmToPx(H));
        hs->hide();
        paper->move(mmToPx((W - PW) / 2), paper->y());
    }
    // 3.
    if (PH >= H) {
        hs->resize(mmToPx(W - b), hs->height());
        vs->show();
        paper->move(paper->x(), 0);
    } else {
        hs->resize(mmToPx(W), hs->height());
        vs->hide();
        paper->move(paper->x(), mmToPx((H - PH) / 2));
    }
    // 4.
    ShapeJ()->setVisible(!hs->isHidden() && !vs->isHidden());
    // The sheet is a sibling of the bars and may reach beneath them; raising them keeps them on
    // top of it.
    for (QWidget* c : {static_cast<QWidget*>(hs), static_cast<QWidget*>(vs), static_cast<QWidget*>(ShapeJ())})
        c->raise();
    // 5. One step of a bar is 10 mm of paper.
    hs->SetMax(int(std::nearbyint((PW - W) / 10 + 1)));
    // The extra step makes up for the strip the other bar covers. A 297 mm sheet on a 200 mm desk
    // gives 10.7, rounded to 11, so it can move 110 mm where 97 are hidden. Rounding loses at most
    // half a step, which still leaves 5 mm spare against a bar of 4.498 mm.
    vs->SetMax(int(std::nearbyint((PH - H) / 10 + 1)));
    // 6.
    hs->SetValue(0);
    vs->SetValue(0);
}

// The bars report changes also while the window is taken down: only a
// loaded form moves its paper.
void Frmreport::VScroll1_Change() {
    if (!IsLoaded() || !m_PicpaperFrame || !m_VScroll1) return;
    // The sheet moves against the bar: value 3 puts its top edge 30 mm above the desk's.
    m_PicpaperFrame->move(m_PicpaperFrame->x(), -mmToPx(m_VScroll1->Value() * 10.0));
}
void Frmreport::HScroll1_Change() {
    if (!IsLoaded() || !m_PicpaperFrame || !m_HScroll1) return;
    m_PicpaperFrame->move(-mmToPx(m_HScroll1->Value() * 10.0), m_PicpaperFrame->y());
}

// ----------------------------------------------------------------- paging

void Frmreport::Cpagedown_MouseDown(int Button, int, double, double) {
    if (Button != 1) return;
    // A PageCount of 0 lets the press through without a range check. Otherwise on the last page
    // nothing is rendered.
    if (PageCount == 0 || (CurrentPage >= 1 && CurrentPage < PageCount)) {
        ++CurrentPage;
        enable(Cpageup(), true);
        RenderReport(PreviewMode, CurrentPage);
    }
    // Tested after the move, so the button goes grey on arrival: from page 2 of 3 the press shows
    // page 3, enables the way back and disables this button.
    if (CurrentPage == PageCount) enable(Cpagedown(), false);
    Labelpagedq()->setText(QStringLiteral("第 ") + QString::number(CurrentPage) + QStringLiteral(" 页"));
}

void Frmreport::Cpageup_MouseDown(int Button, int, double, double) {
    if (Button != 1) return;
    bool moved = false;
    if (PageCount == 0) {
        --CurrentPage;
        moved = true;
    } else if (CurrentPage >= 2 && CurrentPage <= PageCount) {
        --CurrentPage;
        moved = true;
    }
    if (moved) {
        enable(Cpagedown(), true);
        RenderReport(PreviewMode, CurrentPage);
    }
    // The mirror of the forward button: stepping from page 2 to page 1 disables this button at
    // once, while the forward one has just been enabled.
    if (CurrentPage == 1) enable(Cpageup(), false);
    Labelpagedq()->setText(QStringLiteral("第 ") + QString::number(CurrentPage) + QStringLiteral(" 页"));
}

// ------------------------------------------------------------------- zoom

void Frmreport::Combosf_Click() {
    if (!IsLoaded()) return;
    // Only list entries arrive here, and each ends in a percent sign, which is cut off: "120%"
    // becomes 120 and then a zoom of 1.2. The page on view stays the same.
    QString t = Combosf()->currentText();
    t.chop(1);
    bool ok = false;
    const double v = ReportText::ToNumber(t, &ok);
    if (!ok) return;
    PreviewZoom = float(std::floor(v)) / 100.0f;
    RenderReport(PreviewMode, CurrentPage);
    LayoutPreviewArea();
}

// The zoom buttons: steps of 5 % within 55 % to 150 %.
void Frmreport::zoomBy(int step) {
    QString text = Combosf()->currentText();
    text.chop(1);
    bool ok = false;
    double t = ReportText::ToNumber(text, &ok);
    if (!ok) {
        // A zoom text that holds no number is put back from the zoom shown.
        Combosf()->setEditText(zoomText(PreviewZoom));
        t = double(PreviewZoom * 100.0f);
    }
    // The zoom is first brought down to a multiple of 5 and then stepped: 103 goes up to 105 but
    // down to 95.
    const double p = std::floor(t / 5) * 5 + step;
    if (step > 0) {
        // A step past the limit changes nothing but the button. Reaching 150 leaves it enabled;
        // the next press gives 155, disables it and returns. The lower limit of 55 works the same
        // way.
        if (p > 150) {
            enable(Cmdup(), false);
            return;
        }
        if (p > 55) enable(Cmddown(), true);
    } else {
        if (p < 55) {
            enable(Cmddown(), false);
            return;
        }
        if (p < 150) enable(Cmdup(), true);
    }
    PreviewZoom = float(p / 100);
    Combosf()->setEditText(QString::number(p) + "%");
    RenderReport(PreviewMode, CurrentPage);
    LayoutPreviewArea();
}

void Frmreport::Cmdup_Click() { zoomBy(5); }
void Frmreport::Cmddown_Click() { zoomBy(-5); }

// ---------------------------------------------------------------- buttons

void Frmreport::CmdPrintSet_Click() {
    FormWindow* w = window();
    w->setEnabled(false);
    Frmprintset& settings = Frmprintset::Get();
    settings.Show(true);
    // The preview may have been unloaded while the settings were open. The window pointer taken
    // above must not be used then, so this test comes before enabling it again.
    if (!IsLoaded()) return;
    w->setEnabled(true);
    // Leaving the settings without saving keeps the page, zoom and scroll position as they were.
    if (!settings.Bset()) return;
    // The new settings: counted again, page 1 shown.
    LoadReportSettings();
    countAndShowFirstPage();
    enable(Cpageup(), false);
    // Unlike the first load, this must also switch the button on: paging to the last page may have
    // disabled it, and the new settings start again at page 1.
    enable(Cpagedown(), PageCount != 1);
    showPageLabels();
    Combosf()->setEditText(zoomText(PreviewZoom));
    LayoutPreviewArea();
}

void Frmreport::ButtnQuit_Click() { Unload(); }
