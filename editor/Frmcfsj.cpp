/*
 * Lists the rows of the statement in Sql and loads the chosen one into the editor. Loading the
 * form applies the theme and runs the query; the grid's highlight then doubles as the mark that it
 * holds reports, which load checks before it reads a key. The View and Copy buttons share load and
 * differ only in the hand-off they ask for. Sql must be set before the form loads, because the
 * query runs there.
 */
#include "editor/Frmcfsj.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "editor/ReportLoader.h"
#include "editor/ReportRecord.h"
#include "platform/msgbox.h"

using namespace Mmain;

namespace {
constexpr int32_t White = 0xFFFFFF;
// The literal is too large for a positive int32_t; the cast keeps its bits.
constexpr int32_t ButtonShadow = int32_t(0x80000010);

struct ColumnDesign {
    const char* header;
    int width;  // twips
};
// In the order of the Column enum. The last column, the report's key, has width 0: out of sight,
// yet still readable by load. The others add up to 7300 twips, within the grid's 7680.
const ColumnDesign Columns[Frmcfsj::ColumnCount] = {
    {"X线号", 920},    {"病人姓名", 1100}, {"性别", 790},     {"年龄", 790},
    {"检查部位", 1400}, {"检查日期", 1200}, {"报告医师", 1100}, {"序号", 0},
};
}

Frmcfsj& Frmcfsj::Get() {
    static Frmcfsj* f = new Frmcfsj;
    return *f;
}

Frmcfsj::Frmcfsj() : Form("Frmcfsj") { StartUpPosition = 1; }

void Frmcfsj::CreateControls(FormWindow* w) {
    auto px = [](int twips) { return Twips::ToPx(twips); };
    w->setWindowTitle(QStringLiteral("相关报告记录"));
    w->SetFixedDialog(px(7920), px(4470));

    m_MSHFlexGrid1 = new FlexGrid(w);
    m_MSHFlexGrid1->setObjectName("MSHFlexGrid1");
    m_MSHFlexGrid1->setGeometry(px(120), px(120), px(7680), px(3600));
    m_MSHFlexGrid1->SetFixedCols(0);
    m_MSHFlexGrid1->SelectionMode = FlexGrid::flexSelectionByRow;
    m_MSHFlexGrid1->FocusRect = FlexGrid::flexFocusNone;
    m_MSHFlexGrid1->ForeColorSel = 0x000000;
    m_MSHFlexGrid1->BackColorBkg = White;

    struct B {
        QPointer<ThemedButton>* member;
        const char* name;
        int left;
        const char* caption;
        void (Frmcfsj::*click)();
    };
    const B buttons[] = {
        {&m_ButtnViewer, "ButtnViewer", 3960, "查看报告", &Frmcfsj::ButtnViewer_Click},
        {&m_ButtnCopy, "ButtnCopy", 5280, "复制报告", &Frmcfsj::ButtnCopy_Click},
        {&m_ButtnClose, "ButtnClose", 6600, "关 闭", &Frmcfsj::ButtnClose_Click},
    };
    for (const B& b : buttons) {
        auto* btn = new ThemedButton(w);
        btn->setObjectName(b.name);
        btn->SetCaption(QString::fromUtf8(b.caption));
        btn->setGeometry(px(b.left), px(3900), px(1200), px(405));
        // Copied, since the buttons array no longer exists when the button is clicked.
        auto click = b.click;
        connect(btn, &QAbstractButton::clicked, this, [this, click] { (this->*click)(); });
        *b.member = btn;
    }
    m_MSHFlexGrid1->setFocus();
}

void Frmcfsj::Form_Load() {
    ApplyTheme();
    FillPriorReportGrid();
}

void Frmcfsj::ApplyTheme() {
    window()->SetBackColor(ThemePalette[PanelBackColor]);
    m_MSHFlexGrid1->BackColorFixed = ThemePalette[PanelBackColor];
    for (ThemedButton* b : {m_ButtnClose.data(), m_ButtnViewer.data(), m_ButtnCopy.data()})
        FormChrome::DialogButtonStyle(b);
}

// FillPriorReportGrid turns the highlight off first and on again only when the query gave rows, so
// an empty result and a failed query both count as no rows.
bool Frmcfsj::HasRows() { return MSHFlexGrid1()->HighLight() != 0; }

void Frmcfsj::FillPriorReportGrid() {
    using namespace ReportRecord;
    FlexGrid* g = MSHFlexGrid1();
    // Painting stays off while the grid is rebuilt; both ways out below must turn it on again.
    g->SetRedraw(false);
    // 1.-3. The header and one blank row, shown as holding no report.
    g->Clear();
    // The fixed row is given up before the rows go and comes back once there are two, so the fixed
    // count does not exceed the row count in between.
    g->SetFixedRows(0);
    g->SetRows(0);
    g->SetRows(2);
    g->SetFixedRows(1);
    g->SetCols(ColumnCount);
    for (int c = 0; c < ColumnCount; ++c) {
        g->SetTextMatrix(0, c, QString::fromUtf8(Columns[c].header));
        g->SetColWidth(c, Columns[c].width);
        g->SetColAlignment(c, FlexGrid::flexAlignCenterCenter);
        g->SetColAlignmentFixed(c, FlexGrid::flexAlignCenterCenter);
    }
    // The theme holds the height in pixels, the grid takes twips.
    g->SetRowHeight(0, Twips::FromPx(ThemePalette[TitleBarHeight]));
    g->SetHighLight(0);
    g->SetBackColorSel(White);
    g->SetRowSel(g->Rows() - 1);
    // 4.-5.
    const QueryResult r = ModADOconnect::OpenQuery(Sql);
    if (r.ErrorNumber() != 0) {
        g->SetCol(0);
        g->SetColSel(0);
        g->SetRedraw(true);
        // An empty result is no error and shows no message.
        if (r.ErrorNumber() != ModADOconnect::NoRows)
            MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
        return;
    }
    // 6.
    const Recordset& rs = *r.Data();
    g->SetHighLight(1);
    g->SetBackColorSel(ButtonShadow);
    // One row more for the header: three reports make four rows, and record i goes to row i + 1.
    g->SetRows(rs.RecordCount() + 1);
    for (int i = 0; i < rs.RecordCount(); ++i) {
        auto text = [&](int field) { return FieldText(rs.At(i, field)); };
        // The texts must follow the Column enum. Age and its unit share one cell, so "45" and "岁"
        // show as "45岁".
        g->SetRowTexts(i + 1, {text(obligate5), text(brname), text(sex), text(age) + text(ageunit), text(part),
                               DateText(rs.At(i, pgdate)), text(rpdr), text(ctid)});
    }
    // 7. The first report is the selected one.
    g->SetRow(1);
    g->SetRowSel(1);
    g->SetCol(ColKey);
    g->SetColSel(ColKey);
    g->SetRedraw(true);
}

void Frmcfsj::load(bool copy) {
    // Nothing of the editor is touched until a report has been read.
    if (!HasRows()) {
        MsgBox(QStringLiteral("当前数据记录为空，不能进行查看操作"), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    FlexGrid* g = MSHFlexGrid1();
    // The key comes from the selected row's hidden column, not from anything the user sees.
    const QString key = g->TextMatrix(g->RowSel(), ColKey);
    // The dialog closes only when the load succeeds; otherwise it stays open with its list.
    if (LoadReportIntoEditor(key, copy ? ReportHandOff::PriorCopy : ReportHandOff::PriorView)) Unload();
}

void Frmcfsj::ButtnViewer_Click() { load(false); }
void Frmcfsj::ButtnCopy_Click() { load(true); }
void Frmcfsj::ButtnClose_Click() { Unload(); }
