/*
 * Shows a statistics form that counts reports and adds up their fees over a chosen period, in one
 * of several groupings, and prints the resulting grid. The chosen kind, kept in CurrentReportKind,
 * indexes the Kinds table, which supplies the statement, title and first header. Choosing a kind
 * only marks its button; CmdTJ_Click runs the statement, collects the rows and totals, and then
 * rebuilds the grid. CmdPrint_Click prints what the grid holds, which stays the last successful
 * statistic even after another kind or period is chosen.
 */
#include "query/FrmTJ.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "platform/msgbox.h"
#include "query/FrmfindGrid.h"
#include "query/StoredRows.h"
#include <QGuiApplication>
#include <QScreen>

using namespace Mmain;

namespace {
int px(int twips) { return Twips::ToPx(twips); }

// Each select yields three fields in a fixed order: the group or X-ray number, the count or
// patient name, and the fee. CmdTJ_Click reads them by position, so a new kind must keep that
// order. The where clause is put between select and tail, so select holds none of its own and a
// tail begins with a blank.
struct Kind {
    const char* title;
    const char* header;
    const char* caption;  // the kind button's caption, blanks as stored
    const char* select;   // the statement, before the period's where clause
    const char* tail;     // after it
};

// Every kind reads the reports whose report date lies in the period: from the
// first day's start to the last second of the last day (dates are ISO text,
// a day or a day with its time). A missing fee counts as 0: total() is 0.0
// over no values, and the detail lists such a fee as 0.
const Kind Kinds[FrmTJ::KindCount] = {
    {"工作量明细统计", "X线号", "工作量明细统计            ",
     "select obligate5,brname,coalesce(times,0) from reports", ""},
    {"工作量日分类统计", "日期", "工作量日分类统计          ",
     "select rpdate,count(*),total(times) from reports", " group by rpdate order by rpdate"},
    {"工作量月分类统计", "月份", "工作量月分类统计          ",
     "select strftime('%Y',rpdate)||'年'||cast(strftime('%m',rpdate) as integer)||'月',count(*),total(times) "
     "from reports",
     " group by strftime('%Y-%m',rpdate) order by strftime('%Y-%m',rpdate)"},
    {"申请医师分类统计", "申请医师", "申请医师分类统计          ",
     "select utpatientid,count(*),total(times) from reports", " group by utpatientid"},
    {"报告医师分类统计", "报告医师", "报告医师分类统计          ",
     "select rpdr,count(*),total(times) from reports", " group by rpdr"},
    {"开单科室分类统计", "开单科室", "开单科室分类统计          ",
     "select sectionoffice,count(*),total(times) from reports", " group by sectionoffice"},
};

QString money(double d) { return QString::number(d, 'f', 2); }
}

// The one form is created at the first call and is not deleted when it is unloaded.
FrmTJ& FrmTJ::Get() {
    static FrmTJ* f = new FrmTJ;
    return *f;
}

FrmTJ::FrmTJ() : Form("FrmTJ") {}

QString FrmTJ::Title(int kind) {
    return kind >= 0 && kind < KindCount ? QString::fromUtf8(Kinds[kind].title) : QString();
}
QString FrmTJ::FirstHeader(int kind) {
    return kind >= 0 && kind < KindCount ? QString::fromUtf8(Kinds[kind].header) : QString();
}

// The bounds compare as text. With the last day 2024-03-31 the upper bound is "2024-03-31
// 23:59:59", which takes in "2024-03-31 10:15:00"; the bare day would sort before that text and
// lose every report stored with a time. Both dates are bound as parameters, first and last in the
// order of the question marks. A first day after the last matches no report.
FrmTJ::Statement FrmTJ::StatementFor(int kind, const QDate& first, const QDate& last) {
    if (kind < 0 || kind >= KindCount) return {};
    const Kind& k = Kinds[kind];
    return {QString::fromUtf8(k.select) + QStringLiteral(" where rpdate>=? and rpdate<=?") + QString::fromUtf8(k.tail),
            {first.toString(Qt::ISODate), last.toString(Qt::ISODate) + QStringLiteral(" 23:59:59")}};
}

// The form is loaded first, because the buttons exist only once its controls are built. An index
// outside the kinds gives null, which callers have to expect.
ThemedButton* FrmTJ::BtnList(int index) {
    ensureLoaded();
    return index >= 0 && index < KindCount ? m_BtnList[size_t(index)].data() : nullptr;
}

// ---------------------------------------------------------------- building

void FrmTJ::CreateControls(FormWindow* w) {
    w->setWindowTitle(QStringLiteral("统计报表"));
    w->resize(px(11880), px(8490));

    m_Pictool = new PictureBox(w);
    m_Pictool->setObjectName("Pictool");
    m_Pictool->setGeometry(0, 0, px(11880), px(1008));
    m_Pictool->OnResize = [this] { Pictool_Resize(); };
    // Each row ties the member that receives the button to the method its click runs, so a button
    // and its action are changed together here.
    MakeToolButtons<FrmTJ>(
        this, m_Pictool,
        {
            {&m_CmdTJ, "CmdTJ", 1440, "统 计", "统计(T)", Qt::Key_T, nullptr, &FrmTJ::CmdTJ_Click},
            {&m_CmdPrintSet, "CmdPrintSet", 3720, "打印设置", "打印设置(S)", Qt::Key_S, nullptr,
             &FrmTJ::CmdPrintSet_Click},
            {&m_CmdPrint, "CmdPrint", 4605, "打印报表", "打印报表(P)", Qt::Key_P, nullptr, &FrmTJ::CmdPrint_Click},
            {&m_ButtnQuit, "ButtnQuit", 10800, "退 出", "退出(Q)", Qt::Key_Q, nullptr, &FrmTJ::ButtnQuit_Click},
        },
        0);
    for (ThemedButton* b : {m_CmdTJ.data(), m_CmdPrintSet.data(), m_CmdPrint.data(), m_ButtnQuit.data()})
        b->setFont(Forms::DesignFont(9));
    // Printing stays off until a statistic has succeeded; CmdTJ_Click switches it on.
    m_CmdPrint->SetDispProperty(ThemedButton::DispEnabled, 0);
    m_Linetool1 = new LineControl(m_Pictool);
    m_Linetool1->setObjectName("Linetool1");
    m_Linetool1->SetPoints(px(3585), px(120), px(3585), px(930));

    m_Picrptsel = new PictureBox(w);
    m_Picrptsel->setObjectName("Picrptsel");
    m_Picrptsel->SetBackColor(int32_t(0x80000005));
    m_Picrptsel->setGeometry(px(60), px(1067), px(3420), px(2940));
    for (int i = 0; i < KindCount; ++i) {
        auto* b = new ThemedButton(m_Picrptsel);
        b->setObjectName(QStringLiteral("BtnList%1").arg(i));
        b->SetCaption(QString::fromUtf8(Kinds[i].caption));
        b->setFont(Forms::DesignFont(10.5));
        // Each strip starts where the one above ends: kind 0 at 360 twips, kind 5 at 360 + 1800 =
        // 2160, ending at 2520 within the panel's 2940.
        b->setGeometry(px(45), px(360 + 360 * i), px(3330), px(360));
        // A click on a kind leaves the keyboard focus where it was, for example in a date field.
        b->setFocusPolicy(Qt::NoFocus);
        // At rest a kind button is a flat white strip; the selected one is
        // framed, bold and in the theme's colour.
        b->BorderStyle = 0;
        b->BackColor1 = b->BackColor2 = b->HoverBackColor1 = b->HoverBackColor2 = 0xFFFFFF;
        // The index is captured by value, as the loop variable is gone by the time a click
        // arrives.
        connect(b, &QAbstractButton::clicked, this, [this, i] { BtnList_Click(i); });
        m_BtnList[size_t(i)] = b;
    }

    m_Pictj = new PictureBox(w);
    m_Pictj->setObjectName("Pictj");
    m_Pictj->SetBackColor(int32_t(0x80000005));
    m_Pictj->setGeometry(px(60), px(4080), px(3420), px(4260));
    // The member is passed by reference, so the lambda fills it as well as placing the label;
    // picker does the same for the date fields.
    auto label = [&](QPointer<QLabel>& m, const char* name, const char* caption, int top) {
        m = new QLabel(QString::fromUtf8(caption), m_Pictj);
        m->setObjectName(name);
        m->setFont(Forms::DesignFont(10.5));
        m->setGeometry(px(240), px(top), px(1215), px(255));
    };
    auto picker = [&](QPointer<DatePicker>& m, const char* name, int top) {
        m = new DatePicker(m_Pictj);
        m->setObjectName(name);
        m->setFont(Forms::DesignFont(10.5));
        m->setGeometry(px(1200), px(top), px(1935), px(375));
    };
    label(m_Label6, "Label6", "开始日期：", 555);
    picker(m_DTPicker1, "DTPicker1", 480);
    label(m_Label7, "Label7", "结束日期：", 1035);
    picker(m_DTPicker2, "DTPicker2", 960);
    m_Label6->setBuddy(m_DTPicker1);
    m_Label7->setBuddy(m_DTPicker2);
    m_Pictjline = new LineControl(m_Pictj);
    m_Pictjline->setObjectName("Pictjline");
    m_Pictjline->SetPoints(0, m_Pictj->height() - 1, m_Pictj->width(), m_Pictj->height() - 1);
    // Set after the line exists: the first resize moves it.
    m_Pictj->OnResize = [this] { Pictj_Resize(); };

    m_Pictitle = new PictureBox(w);
    m_Pictitle->setObjectName("Pictitle");
    m_Pictitle->SetBackColor(int32_t(0x80000005));
    m_Pictitle->setGeometry(px(3520), px(1067), px(8175), px(326));
    m_Pictitle->OnResize = [this] { Pictitle_Resize(); };

    m_Picgrid = new PictureBox(w);
    m_Picgrid->setObjectName("Picgrid");
    m_Picgrid->setGeometry(px(3520), px(1383), px(8175), px(6855));
    m_MGrid = new FlexGrid(m_Picgrid);
    m_MGrid->setObjectName("MGrid");
    m_MGrid->setFont(Forms::DesignFont(11.25));
    // One pixel of Picgrid stays uncovered on each side. ApplyTheme gives Picgrid the line colour,
    // so this rim is the grid's frame; Form_Resize keeps it by the same subtraction of 2.
    m_MGrid->setGeometry(1, 1, m_Picgrid->width() - 2, m_Picgrid->height() - 2);
    // Nothing is fixed, so the title, date line and header written by CmdTJ_Click are ordinary
    // rows.
    m_MGrid->SetFixedRows(0);
    m_MGrid->SetFixedCols(0);
    // CmdPrint_Click takes a grid without rows to mean that there is nothing to print yet.
    m_MGrid->SetRows(0);
    m_MGrid->SetCols(2);
    m_MGrid->SetMergeCells(FlexGrid::flexMergeRestrictRows);
    m_MGrid->SetHighLight(FlexGrid::flexHighlightWithFocus);
    m_MGrid->GridColor = 0xC0C0C0;
}

// ------------------------------------------------------------ load, resize

void FrmTJ::Form_Load() {
    FormWindow* w = window();
    ApplyTheme();
    // Without a primary screen the window keeps the size from CreateControls.
    if (QScreen* s = QGuiApplication::primaryScreen()) w->resize(s->availableGeometry().size());
    w->setWindowState(Qt::WindowMaximized);
    Form_Resize();
    // Both dates start as today, so the first period is a single day.
    DTPicker1()->SetValue(QDate::currentDate());
    DTPicker2()->SetValue(QDate::currentDate());
    // SelectReport is called directly, since BtnList_Click does nothing for a kind that is already
    // current and its button would stay unmarked.
    SelectReport(0);
    SetupGridPrinter();
}

void FrmTJ::Form_Resize() {
    // A resize can arrive while the form is still being built; the grid is the last control
    // created, so the others exist once it does.
    if (!IsLoaded() || !m_MGrid) return;
    FormWindow* w = window();
    m_Pictool->setGeometry(0, 0, w->width(), m_Pictool->height());
    // The larger of the frame and the window is taken, so the outer size is never below the inner
    // one.
    const QSize outer = w->frameGeometry().size().expandedTo(w->size());
    const int W = w->width(), H = w->height();
    // In a narrower window the panels keep their last width. They begin at 3520 twips, so at the
    // limit about 8000 - 3520 - 60 = 4420 are left for them, and the width cannot become negative.
    if (Twips::FromPx(outer.width()) > 8000) {
        m_Pictitle->resize(W - m_Pictitle->x() - px(60), m_Pictitle->height());
        m_Picgrid->resize(m_Pictitle->width(), m_Picgrid->height());
        // The order counts: the grid takes its width from Picgrid, which has just taken its own
        // from the title bar.
        m_MGrid->resize(m_Picgrid->width() - 2, m_MGrid->height());
    }
    // The same guard for the height: Pictj begins at 4080 twips, so at 6000 it still gets up to
    // 1860, and the lower date field ends at 1335.
    if (Twips::FromPx(outer.height()) > 6000) {
        m_Pictj->resize(m_Pictj->width(), H - m_Pictj->y() - px(60));
        m_Picgrid->resize(m_Picgrid->width(), H - m_Picgrid->y() - px(60));
        m_MGrid->resize(m_MGrid->width(), m_Picgrid->height() - 2);
    }
}

void FrmTJ::ButtnQuit_Click() { Unload(); }

// ------------------------------------------------------------------- kinds

void FrmTJ::BtnList_Click(int index) {
    // The mark moves but no statistic runs, and the grid keeps its contents until CmdTJ is
    // pressed.
    if (index != CurrentReportKind) SelectReport(index);
}

void FrmTJ::SelectReport(int kind) {
    if (kind < 0 || kind >= KindCount) return;
    auto look = [](ThemedButton* b, int32_t selected, int32_t face) {
        // BtnList gives null when the current kind is outside the table.
        if (!b) return;
        for (uint32_t id : {ThemedButton::DispValue, ThemedButton::DispFontBold, ThemedButton::DispBorderStyle})
            b->SetDispProperty(id, selected);
        for (uint32_t id : {ThemedButton::DispHoverBackColor1, ThemedButton::DispHoverBackColor2,
                            ThemedButton::DispBackColor1})
            b->SetDispProperty(id, face);
    };
    // The old button is reset before CurrentReportKind changes, as afterwards it could no longer
    // be found. This order also lets the same kind be selected again: it is cleared and then
    // marked.
    look(BtnList(CurrentReportKind), 0, 0xFFFFFF);
    CurrentReportKind = kind;
    look(BtnList(kind), 1, ThemePalette[ActiveListButtonColor]);
}

// --------------------------------------------------------------- statistic

void FrmTJ::CmdTJ_Click() {
    // The choice is read once, so the statement, header, title and date line all describe the same
    // kind and period.
    const QDate first = DTPicker1()->Value(), last = DTPicker2()->Value();
    const int kind = CurrentReportKind;
    const Statement st = StatementFor(kind, first, last);
    // The rows are read before the grid is touched, so that a statistic that
    // fails leaves the last one shown. The totals are added up as the rows
    // come: the fees in double precision, so that cents are kept however
    // large the total grows.
    StoredRows stored(3);
    double fees = 0;
    qint64 reports = 0;
    const QueryResult rs = ModADOconnect::ForEachRow(st.Sql, st.Params, [&](const RowReader& r) {
        stored.Add(r);
        fees += r.Number(2);
        // In the detail each row is one report and field 1 is a name; in the other kinds field 1
        // is the group's count. Two groups of 3 and 5 reports make 8.
        reports += kind == 0 ? 1 : qint64(r.Number(1));
    });
    // After an error the rows and totals gathered so far are dropped with the locals, and the
    // print button keeps its state.
    if (rs.ErrorNumber() != 0) {
        MsgBox(rs.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    // Field 0 and 1 as text, field 2 as a fee; X-ray numbers, one to a
    // report, are not worth looking up.
    std::vector<QVector<QString>> rows = stored.Cells(3, [&](int row, int col, RepeatedTexts& texts) {
        if (kind == 0 && col == 0) texts.SetUnique();
        const QByteArrayView field = stored.Field(row, col);
        if (col < 2) return texts.Get(field, [&] { return QString::fromUtf8(field); });
        // A fee of 12.5 is shown as 12.50. The total is added from the unrounded fees, not from
        // these texts.
        return texts.Get(field, [&] { return money(field.toDouble()); });
    });
    // A period without reports also enables printing, since the grid then still has its title,
    // date line, header and totals.
    CmdPrint()->SetDispProperty(ThemedButton::DispEnabled, -1);
    const int n = int(rows.size());
    FlexGrid* g = MGrid();
    // Drawing stays off until the last lines of the method; a return added in between would have
    // to switch it on again.
    g->SetRedraw(false);
    // The table is built afresh: no row keeps a merge flag, height or format
    // of the last statistic.
    g->Clear();
    g->SetRows(0);
    g->SetCols(3);
    g->SetRows(n + 4);
    for (int c = 0; c < 3; ++c) g->SetColWidth(c, 2000);
    // The date line.
    const QString dateLine = QStringLiteral("统计日期: ") + first.toString(QStringLiteral("yyyy年MM月dd日")) +
                             QStringLiteral(" - ") + last.toString(QStringLiteral("yyyy年MM月dd日"));
    // The text stands in all three columns because a merged row joins neighbouring cells that hold
    // the same text. The title and the totals are written the same way.
    g->SetRowTexts(1, {dateLine, dateLine, dateLine});
    // The cell formats apply to the current cell, so row and column are chosen before the font
    // size is set.
    g->SetRow(1);
    g->SetCol(0);
    g->SetCellFontSize(9);
    g->SetMergeRow(1, true);
    // The header row.
    g->SetRowTexts(2, {FirstHeader(kind), kind == 0 ? QStringLiteral("姓名") : QStringLiteral("人次"),
                       QStringLiteral("金额")});
    // The title.
    const QString title = Title(kind);
    g->SetRowTexts(0, {title, title, title});
    g->SetRow(0);
    g->SetCol(0);
    g->SetRowHeight(0, 450);
    g->SetCellAlignment(FlexGrid::flexAlignCenterCenter);
    g->SetCellFontSize(18);
    g->SetMergeRow(0, true);
    // The rows, then the totals.
    for (int i = 0; i < n; ++i) g->SetRowTexts(i + 3, std::move(rows[size_t(i)]));
    const QString totals = QStringLiteral("金额合计：") + money(fees) + QStringLiteral("   人次合计：") +
                           QString::number(reports);
    g->SetRowTexts(n + 3, {totals, totals, totals});
    g->SetMergeRow(n + 3, true);
    // The current cell returns to the top after the format calls have moved it.
    g->SetRow(0);
    g->SetCol(0);
    g->SetRedraw(true);
}

// ------------------------------------------------------------------ buttons

void FrmTJ::CmdPrint_Click() {
    FlexGrid* g = MGrid();
    if (g->Cols() == 0 || g->Rows() == 0) {
        MsgBox(QStringLiteral("当前没有报表数据"), vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    // The page setup may have changed since the form opened.
    SetupGridPrinter();
    PrintGrid(MGrid());
}

void FrmTJ::CmdPrintSet_Click() { FrmfindGrid::Get().Show(true); }

// ------------------------------------------------------------------ chrome

void FrmTJ::ApplyTheme() {
    window()->SetBackColor(ThemePalette[FormBackColor]);
    Pictool()->SetBackColor(ThemePalette[ToolbarBackColor]);
    Picgrid()->SetBackColor(ThemePalette[ThemeLineColor]);
    FormChrome::DrawToolLine(Pictool());
    DrawRptselTitle();
    DrawTjTitle();
    Pictjline()->SetBorderColor(ThemePalette[ThemeLineColor]);
    Linetool1()->SetBorderColor(ThemePalette[ThemeLineColor]);
    for (ThemedButton* b : {CmdPrintSet(), CmdPrint(), ButtnQuit(), CmdTJ()}) FormChrome::ToolbarButtonStyle(b);
    for (int i = 0; i < KindCount; ++i)
        BtnList(i)->SetDispProperty(ThemedButton::DispBorderColor, ThemePalette[ThemeLineColor]);
    for (int i = 0; i < KindCount; ++i)
        for (uint32_t id : {ThemedButton::DispDownForeColor, ThemedButton::DispForeColor,
                            ThemedButton::DispHoverForeColor})
            BtnList(i)->SetDispProperty(id, ThemePalette[ButtonColor5]);
}

void FrmTJ::DrawRptselTitle() { FormChrome::DrawGradientTitle(Picrptsel(), QStringLiteral("选择报表")); }

void FrmTJ::DrawTjTitle() {
    PictureBox* p = Pictj();
    FormChrome::DrawTitleBand(p);
    // W and H are the panel's size, but T is the height of the title band alone; the caption is
    // centred within T, not in the whole panel.
    const int W = p->ScaleWidth(), H = p->ScaleHeight(), T = ThemePalette[TitleBarHeight];
    p->ForeColor = ThemePalette[ThemeLineColor];
    p->Line(0, 0, 0, H);
    p->Line(W - 1, 0, W - 1, H);
    const QString caption = QStringLiteral("统计条件");
    // The side lines left the theme's line colour set, so black is chosen again for the caption.
    p->ForeColor = 0;
    p->CurrentX = (W - p->TextWidth(caption)) / 2.0;
    p->CurrentY = (T - p->TextHeight(caption)) / 2.0;
    p->Print(caption);
}

// The grid's title bar is all gradient, framed, with its caption.
void FrmTJ::DrawGridTitle() {
    PictureBox* p = m_Pictitle;
    const int W = p->ScaleWidth(), H = p->ScaleHeight(), T = ThemePalette[TitleBarHeight];
    // G is the last pixel row, so the gradient runs its full length: a bar 21 high goes from step
    // 0 to step 20 of 20.
    const int G = H - 1;
    for (int y = 0; y <= G; ++y) {
        p->ForeColor = FormChrome::VerticalGradient(ThemePalette[GradientColor1], ThemePalette[GradientColor2], y, G);
        p->Line(0, y, W, y);
    }
    // The frame and caption come after the gradient, which fills every row and would cover them.
    p->ForeColor = ThemePalette[ThemeLineColor];
    p->Line(0, 0, W, 0);
    p->Line(0, 0, 0, H);
    p->Line(W - 1, 0, W - 1, H);
    p->Line(0, H - 1, W, H - 1);
    const QString caption = QStringLiteral("报表浏览");
    p->ForeColor = 0;
    p->CurrentX = (W - p->TextWidth(caption)) / 2.0;
    p->CurrentY = (T - p->TextHeight(caption)) / 2.0;
    p->Print(caption);
}

// The gradient, the right edge and the centred caption depend on the width, so the bar is drawn
// anew at each size.
void FrmTJ::Pictitle_Resize() { DrawGridTitle(); }
void FrmTJ::Pictj_Resize() { FormChrome::DrawPanelSides(m_Pictj, m_Pictjline); }
void FrmTJ::Pictool_Resize() { FormChrome::ToolbarResize(m_Pictool, m_ButtnQuit); }
