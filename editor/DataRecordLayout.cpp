// The editor's layout and painting: how the panels follow the window, and
// the frames, bands and gradients drawn from the theme palette. The form
// measures in twips; the panels draw in pixels.
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "editor/DataRecord.h"
#include <QStyle>
#include <algorithm>
#include <cmath>

using namespace Mmain;

namespace {
int tw(int px) { return Twips::FromPx(px); }
int px(double twips) { return Twips::ToPx(twips); }
// The whole number nearest to a value, halves to the even one.
int roundEven(double v) { return int(std::nearbyint(v)); }

void setHeightTwips(QWidget* c, double twips) { c->resize(c->width(), std::max(0, px(twips))); }
void setWidthTwips(QWidget* c, double twips) { c->resize(std::max(0, px(twips)), c->height()); }
void setLeftTwips(QWidget* c, double twips) { c->move(px(twips), c->y()); }
}

void DataRecord::Form_Resize() {
    if (!IsLoaded() || !m_Pictool) return;
    FormWindow* w = window();
    // The tool bar is docked along the top of the form and the bottom panel
    // along its bottom: they take its whole width.
    m_Pictool->setGeometry(0, 0, w->width(), m_Pictool->height());
    m_Shapebar->setGeometry(0, m_Pictool->height(), w->width(), m_Shapebar->height());
    m_Picbottom->setGeometry(0, std::max(0, w->height() - m_Picbottom->height()), w->width(), m_Picbottom->height());

    // The bounds are on the form's outer size; the layout on its inner one.
    const QSize outer = w->frameGeometry().size().expandedTo(w->size());
    const int S = tw(w->height()), SW = tw(w->width());
    const int bottom = tw(m_Picbottom->height());
    if (tw(outer.height()) > 8000) {
        setHeightTwips(m_Picpic, S - tw(m_Picpic->y()) - bottom);
        m_Picdata2->resize(m_Picdata2->width(), m_Picpic->height());
        setHeightTwips(m_Picdata, S - tw(m_Picdata->y()) - bottom);
        setHeightTwips(m_RptPictureBox, S - tw(m_RptPictureBox->y()) - bottom);
    }
    if (tw(outer.width()) > 9000) {
        // The width left for the page area between the two side columns.
        const double A = double(SW) - tw(m_Picdata->width()) - tw(m_RptPictureBox->width()) - 230;
        if (LayoutFollowsWindow == 1) {
            setWidthTwips(m_Picpic, A);
            m_Picdata2->resize(m_Picpic->width(), m_Picdata2->height());
            m_Pictitle->resize(m_Picpic->width(), m_Pictitle->height());
            setLeftTwips(m_RptPictureBox, tw(m_Picpic->x()) + tw(m_Picpic->width()) + 60);
        } else if (LayoutFollowsWindow == 0) {
            // The viewer's tools beside a square viewer as high as the page.
            int d = roundEven(double(tw(m_Picdcmtool->width())) + tw(m_Picpic->height()) + 30);
            if (A < d) d = roundEven(A);
            setWidthTwips(m_Picpic, d);
            PictureBox* page = EditorPage == 1 ? m_Picpic.data() : m_Picdata2.data();
            setLeftTwips(m_RptPictureBox, tw(page->x()) + tw(page->width()) + 60);
        }
    }
}

void DataRecord::Picdata2_Resize() {
    PictureBox* p = Picdata2();
    const int W = p->ScaleWidth(), H = p->ScaleHeight();
    p->Cls();
    p->ForeColor = ThemePalette[ThemeLineColor];
    // The top edge leaves room for the page's button above it.
    p->Line(198, 0, W, 0);
    p->Line(0, 0, 0, H - 1);
    p->Line(0, H - 1, W, H - 1);
    p->Line(W - 1, 0, W - 1, H);
    PictureBox* rect = PicmcRect();
    if (W > 1) {
        rect->resize(W - 2, rect->height());
        for (PictureBox* b : {Picmc(), Piczymc(), Picts(), Picms()}) b->resize(rect->ScaleWidth(), b->height());
        if (LayoutFollowsWindow == 1)
            for (QWidget* box : {static_cast<QWidget*>(Text14()), static_cast<QWidget*>(Text15()),
                                 static_cast<QWidget*>(Text16())})
                box->resize(std::max(0, W - box->x() - 5), box->height());
    }
    if (rect->y() + 24 < H) {
        rect->resize(rect->width(), H - rect->y() - 1);
        // The body starts below the 330-twip title band.
        Picmc()->resize(Picmc()->width(), std::max(0, rect->ScaleHeight() - px(330)));
        Picts()->resize(Picts()->width(), std::max(0, Picmc()->ScaleHeight() - Picts()->y()));
        Picms()->resize(Picms()->width(), Picts()->height());
    }
}

void DataRecord::PicmcRect_Resize() {
    PictureBox* p = PicmcRect();
    p->SetBackColor(ThemePalette[FormBackColor]);
    FormChrome::DrawTitleBand(p);
}

void DataRecord::Picdata_Resize() { FormChrome::DrawPanelSides(Picdata(), PicdataLine()); }

void DataRecord::Pictool_Resize() { DrawToolLine(); }

void DataRecord::Picbottom_Resize() { PaintBottomPanel(); }

void DataRecord::DrawToolLine() { FormChrome::DrawToolLine(Pictool()); }

void DataRecord::PaintBasicInfoTitle() { FormChrome::DrawPanelTitle(Picdata(), QStringLiteral("基本信息")); }

void DataRecord::PaintBottomPanel() {
    PictureBox* p = Picbottom();
    const int W = p->ScaleWidth();
    p->ForeColor = ThemePalette[FormBackColor];
    for (int i = 0; i <= 3; ++i) p->Line(0, i, W, i);
    p->ForeColor = ThemePalette[ThemeLineColor];
    p->Line(0, 4, W, 4);
    const int m = roundEven(p->ScaleHeight() - 5.0);
    for (int i = 0; i <= m; ++i) {
        p->ForeColor = FormChrome::VerticalGradient(ThemePalette[BarGradientColor1], ThemePalette[BarGradientColor2], i, m);
        p->Line(0, i + 5, W, i + 5);
    }
}

// The sides are drawn after the grey and white rules below the title band,
// over their ends.
void DataRecord::PaintImageStripTitle() {
    PictureBox* p = RptPictureBox();
    const int SW = p->ScaleWidth(), TH = ThemePalette[TitleBarHeight];
    FormChrome::DrawTitleBand(p);
    p->ForeColor = 0xC0C0C0;
    p->Line(0, 2 * TH + 1, SW, 2 * TH + 1);
    p->ForeColor = 0xFFFFFF;
    p->Line(0, 2 * TH + 2, SW, 2 * TH + 2);
    FormChrome::DrawPanelSides(p, nullptr);
    FormChrome::PrintTitleCaption(p, QStringLiteral("报告图像"));
}

void DataRecord::RptPictureBox_Resize() { FormChrome::DrawPanelSides(RptPictureBox(), RptPictureBoxLine()); }

void DataRecord::Picpic_Resize() {
    PictureBox* p = Picpic();
    const int SW = p->ScaleWidth(), SH = p->ScaleHeight();
    p->Cls();
    p->ForeColor = ThemePalette[ThemeLineColor];
    // The top edge is open where the page's button stands above it.
    p->Line(0, 0, 203, 0);
    p->Line(400, 0, SW, 0);
    p->Line(0, 0, 0, SH - 1);
    p->Line(0, SH - 1, SW, SH - 1);
    p->Line(SW - 1, 0, SW - 1, SH - 1);
    QWidget* tool = Picdcmtool();
    TreeView* tree = TreeView1();
    const int toolWidth = tool->width(), treeWidth = tree->width(), treeHeight = tree->height();
    tool->move(SW - toolWidth - 1, tool->y());
    tree->move(SW - toolWidth - 1, tree->y());
    tool->resize(toolWidth, std::max(0, SH - treeHeight - 5));
    const int s = std::max(0, std::min(SW - toolWidth - 6, SH - 6));
    dicomViewer1()->resize(s, s);
    p->Line(SW - treeWidth - 1, treeHeight + 1, SW, treeHeight + 1);
    p->Line(SW - treeWidth - 2, 0, SW - treeWidth - 2, SH);
}

// The category names are short words (四肢关节, 消化道造影) that the
// design width cuts: the tree takes the width of its longest name, up to
// twice the design width, beyond which a name ends in "…". Its scroll bar
// is counted whether it shows or not, so that the width does not depend on
// the screen's height. The grid keeps the design gap to the tree; its
// columns are planned afterwards from its left edge.
void DataRecord::fitDescriptionTree() {
    TreeView* tree = TreeMS();
    FlexGrid* grid = Gridms();
    const int design = px(1230), gap = px(1260) - design;
    const int content = static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(0) + 2 * tree->frameWidth() +
                        tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
    const int width = std::clamp(content, design, 2 * design);
    tree->resize(width, tree->height());
    grid->move(width + gap, grid->y());
    Picms_Resize();
}

void DataRecord::Picms_Resize() {
    PictureBox* p = Picms();
    FlexGrid* grid = Gridms();
    grid->resize(std::max(0, p->ScaleWidth() - grid->x()), p->ScaleHeight());
    TreeMS()->resize(TreeMS()->width(), p->ScaleHeight());
    // A line in the gap between the tree and the grid.
    p->Cls();
    p->ForeColor = int32_t(0x8000000B);
    const int x = grid->x() - 1;
    p->Line(x, 0, x, p->ScaleHeight() - 1);
}
