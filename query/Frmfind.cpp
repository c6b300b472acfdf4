#include "query/Frmfind.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "editor/DataRecord.h"
#include "editor/ReportLoader.h"
#include "platform/formstyler.h"
#include "platform/msgbox.h"
#include "query/FrmfindGrid.h"
#include "query/RepeatedTexts.h"
#include "query/StoredRows.h"
#include <QGuiApplication>
#include <QScreen>
#include <cstring>

using namespace Mmain;
using ModADOconnect::OpenQuery;
using ModADOconnect::SqlQuote;

namespace {
constexpr int32_t White = 0xFFFFFF;
constexpr int32_t ResultSelColor = int32_t(0x80000010);  // button shadow
const QString NoResultText = QStringLiteral("当前没有查询数据");

int px(int twips) { return Twips::ToPx(twips); }

// The day of a stored date or date-time, "yyyy-mm-dd"; any other text as it
// is stored. Most values already are a day, or a day and its time.
QString isoDay(const QString& t) {
    auto digits = [&t](int from, int to) {
        for (int i = from; i < to; ++i)
            if (!t[i].isDigit()) return false;
        return true;
    };
    if (t.size() >= 10 && digits(0, 4) && t[4] == u'-' && digits(5, 7) && t[7] == u'-' && digits(8, 10) &&
        (t.size() == 10 || t[10] == u' ' || t[10] == u'T'))
        return t.size() == 10 ? t : t.left(10);
    const QDate d = QDate::fromString(t.trimmed().left(10), Qt::ISODate);
    return d.isValid() ? d.toString(Qt::ISODate) : t;
}

const QString CrLf = QStringLiteral("\r\n");

// The field of the result select that fills a grid column: the age's unit
// follows the age, so from column 4 on it is field col + 1.
int fieldOf(int col) { return col < 4 ? col : col + 1; }

// A cell's text from its stored row, as the result grid shows it: Null is
// the empty text, a number is in plain digits, the age is followed by its
// unit, the examination date is the day alone, the fee has two decimals and
// the long texts end with a line break.
QString cellText(const StoredRows& rows, int row, int col) {
    const int field = fieldOf(col);
    switch (col) {
    case 3: return rows.Text(row, field) + rows.Text(row, field + 1);
    case 10: return isoDay(rows.Text(row, field));
    case 14: {
        bool ok = false;
        const double fee = rows.Field(row, field).toDouble(&ok);
        return ok ? QString::number(fee, 'f', 2) : rows.Text(row, field);
    }
    case 16:
    case 17:
    case 18:
    case 19:
    case 20: return rows.Text(row, field) + CrLf;
    default: return rows.Text(row, field);
    }
}

// A cell's text through its column's kept texts, keyed by the stored value
// (the age by the age and its unit).
QString cachedCellText(const StoredRows& rows, int row, int col, RepeatedTexts& texts) {
    const auto make = [&] { return cellText(rows, row, col); };
    if (!texts.On()) return make();
    const int field = fieldOf(col);
    if (col != 3) return texts.Get(rows.Field(row, field), make);
    const QByteArrayView age = rows.Field(row, field), unit = rows.Field(row, field + 1);
    char both[64];
    if (age.size() + unit.size() >= qsizetype(sizeof both)) return make();
    if (!age.isEmpty()) memcpy(both, age.data(), size_t(age.size()));
    both[age.size()] = '\x1f';
    if (!unit.isEmpty()) memcpy(both + age.size() + 1, unit.data(), size_t(unit.size()));
    return texts.Get(QByteArrayView(both, age.size() + unit.size() + 1), make);
}

// A drop-down list filled by the program offers its items without choosing
// one: the box stays empty until the user picks or types.
void clearComboText(QComboBox* c) {
    c->setCurrentIndex(-1);
    c->setEditText(QString());
}
}

// Header, reports column, query width, click width, box checked at opening.
const std::array<Frmfind::ResultColumn, Frmfind::ResultCols> Frmfind::Columns = {{
    {"X线号", "obligate5", 900, 900, true},
    {"病人姓名", "brname", 1000, 1000, true},
    {"性别", "sex", 600, 600, true},
    {"年龄", "age", 600, 600, true},
    {"联系方式", "bedid", 1000, 1000, false},
    {"科室", "sectionoffice", 1000, 1000, true},
    {"申请医师", "utpatientid", 1000, 1000, true},
    {"床号", "obligate2", 1000, 1000, false},
    {"住院号", "inpatientid", 900, 900, true},
    {"门诊号", "obligate3", 1000, 1000, false},
    {"检查日期", "pgdate", 1300, 1200, true},
    {"检查次数", "obligate1", 950, 1000, false},
    {"复核医师", "pgdr", 950, 1000, false},
    {"报告医师", "rpdr", 1000, 1000, true},
    {"收费金额", "times", 1000, 1000, true},
    {"过敏试验", "obligate4", 1000, 1000, false},
    {"检查部位", "part", 1200, 1200, true},
    {"扫描方式", "checktechnique", 2000, 2000, false},
    {"X线征象", "checksymptom", 3500, 3500, false},
    {"诊断意见", "checkconclusion", 3500, 3500, false},
    {"检查名称", "checkname", 3500, 3500, false},
    {"序号", "ctid", 0, 0, false},
}};

Frmfind& Frmfind::Get() {
    static Frmfind* f = new Frmfind;
    return *f;
}

Frmfind::Frmfind() : Form("Frmfind") {}

QLabel* Frmfind::Label(int n) {
    ensureLoaded();
    return n >= 1 && n <= 15 ? m_labels[size_t(n)].data() : nullptr;
}

QCheckBox* Frmfind::xm(int n) {
    ensureLoaded();
    return n >= 1 && n <= 21 ? m_xm[size_t(n)].data() : nullptr;
}

// ---------------------------------------------------------------- building

void Frmfind::CreateControls(FormWindow* w) {
    w->setWindowTitle(QStringLiteral("请输入查询条件"));
    w->resize(px(12000), px(9000));

    m_Pictool = new PictureBox(w);
    m_Pictool->setObjectName("Pictool");
    m_Pictool->setGeometry(0, 0, px(12000), px(1020));
    m_Pictool->OnResize = [this] { Pictool_Resize(); };
    MakeToolButtons<Frmfind>(
        this, m_Pictool,
        {
            {&m_buttonYes, "buttonYes", 1440, "查 询", "查询(F)", Qt::Key_F, nullptr, &Frmfind::buttonYes_Click},
            {&m_CmdPrintSet, "CmdPrintSet", 3720, "打印设置", "打印设置(S)", Qt::Key_S, nullptr,
             &Frmfind::CmdPrintSet_Click},
            {&m_CmdPrint, "CmdPrint", 4605, "打印列表", "打印列表(P)", Qt::Key_P, nullptr, &Frmfind::CmdPrint_Click},
            {&m_buttnview, "buttnview", 5490, "查看报告", "查看报告(V)", Qt::Key_V, nullptr,
             &Frmfind::buttnview_Click},
            {&m_ButtnQuit, "ButtnQuit", 10800, "退 出", "退出(Q)", Qt::Key_Q, nullptr, &Frmfind::ButtnQuit_Click},
        },
        0);
    m_CmdPrint->SetDispProperty(ThemedButton::DispEnabled, 0);
    m_buttnview->SetDispProperty(ThemedButton::DispEnabled, 0);
    m_Linetool1 = new LineControl(m_Pictool);
    m_Linetool1->setObjectName("Linetool1");
    m_Linetool1->SetPoints(px(3540), px(120), px(3540), px(930));

    // The panels first: the tabs stand over their top edge.
    buildConditionPanel();
    buildColumnPanel();
    auto tab = [&](QPointer<ThemedButton>& m, const char* name, const char* caption, int left, void (Frmfind::*click)()) {
        m = new ThemedButton(w);
        m->setObjectName(name);
        m->SetCaption(QString::fromUtf8(caption));
        m->setFont(Forms::DesignFont(10.5));
        m->setGeometry(px(left), px(1080), px(1695), px(360));
        m->setFocusPolicy(Qt::NoFocus);
        connect(m.data(), &QAbstractButton::clicked, this, [this, click] { (this->*click)(); });
    };
    tab(m_Buttntj, "Buttntj", "查询条件", 60, &Frmfind::Buttntj_Click);
    tab(m_Buttnxm, "Buttnxm", "报告项目", 1800, &Frmfind::Buttnxm_Click);

    m_MGrid = new FlexGrid(w);
    m_MGrid->setObjectName("MGrid");
    m_MGrid->setFont(Forms::DesignFont(11.25));
    m_MGrid->setGeometry(px(3540), px(1080), px(8340), px(7800));
    m_MGrid->SetFixedCols(0);
    m_MGrid->GridColor = 0xD0D0D0;
    m_MGrid->GridColorFixed = 0x808080;
    connect(m_MGrid.data(), &FlexGrid::MouseUp, this,
            [this](int b, int s, double x, double y) { MGrid_MouseUp(b, s, x, y); });
}

void Frmfind::buildConditionPanel() {
    FormWindow* w = window();
    m_Pictiaojian = new PictureBox(w);
    m_Pictiaojian->setObjectName("Pictiaojian");
    m_Pictiaojian->setFont(Forms::DesignFont(10.5));
    m_Pictiaojian->setGeometry(px(60), px(1400), px(3420), px(7400));
    m_Pictiaojian->OnResize = [this] { Pictiaojian_Resize(); };

    // The inputs one under the other, in the order of entry; each caption
    // LabelN belongs to input N.
    struct Row {
        int n;
        const char* caption;
    };
    const Row rows[] = {
        {1, "开始日期："}, {2, "结束日期："}, {7, "X线号："},    {6, "病人姓名："}, {11, "性 别："},
        {9, "年龄上限："}, {10, "年龄下限："}, {8, "住院号："},   {15, "门诊号："},  {3, "科 室："},
        {4, "检查部位："}, {5, "诊断意见："}, {12, "X线征象："}, {13, "报告医师："}, {14, "检查名称："},
    };
    QWidget* previous = nullptr;
    int top = 480;
    for (const Row& r : rows) {
        auto* label = new QLabel(QString::fromUtf8(r.caption), m_Pictiaojian);
        label->setObjectName(QStringLiteral("Label%1").arg(r.n));
        label->setFont(Forms::DesignFont(10.5));
        label->setGeometry(px(180), px(top + 30), px(1140), px(270));
        m_labels[size_t(r.n)] = label;
        QWidget* input = nullptr;
        const QString name = QStringLiteral("%1%2").arg(r.n <= 2 ? "DT" : "Text").arg(r.n);
        if (r.n <= 2) {
            auto* d = new DatePicker(m_Pictiaojian);
            (r.n == 1 ? m_DT1 : m_DT2) = d;
            d->setGeometry(px(1320), px(top), px(1695), px(330));
            input = d;
        } else if (r.n == 3 || r.n == 4 || r.n == 11 || r.n == 13) {
            auto* c = new QComboBox(m_Pictiaojian);
            c->setEditable(true);
            c->setInsertPolicy(QComboBox::NoInsert);
            c->setGeometry(px(1320), px(top), px(1650), px(330));
            (r.n == 3 ? m_Text3 : r.n == 4 ? m_Text4 : r.n == 11 ? m_Text11 : m_Text13) = c;
            input = c;
        } else {
            auto* t = new ThemedTextBox(m_Pictiaojian);
            t->setGeometry(px(1320), px(top), px(1650), px(330));
            QPointer<ThemedTextBox>* boxes[] = {nullptr,     nullptr,   nullptr,   nullptr,   nullptr,
                                                &m_Text5,    &m_Text6,  &m_Text7,  &m_Text8,  &m_Text9,
                                                &m_Text10,   nullptr,   &m_Text12, nullptr,   &m_Text14,
                                                &m_Text15};
            *boxes[r.n] = t;
            input = t;
        }
        input->setObjectName(name);
        input->setFont(Forms::DesignFont(10.5));
        label->setBuddy(input);
        if (previous) QWidget::setTabOrder(previous, input);
        previous = input;
        top += 450;
    }
    // The start date takes dates from 1980 to 2999, the end date any date
    // the picker can show.
    m_DT1->setDateRange(QDate(1980, 1, 1), QDate(2999, 12, 31));
    m_DT2->setDateRange(QDate(1601, 1, 1), QDate(9999, 12, 31));
}

void Frmfind::buildColumnPanel() {
    FormWindow* w = window();
    m_Picturexm = new PictureBox(w);
    m_Picturexm->setObjectName("Picturexm");
    m_Picturexm->setFont(Forms::DesignFont(10.5));
    m_Picturexm->setGeometry(px(60), px(1400), px(3420), px(7400));
    m_Picturexm->OnResize = [this] { Picturexm_Resize(); };
    for (int n = 1; n <= 21; ++n) {
        auto* box = new QCheckBox(QString::fromUtf8(Columns[size_t(n - 1)].header), m_Picturexm);
        box->setObjectName(QStringLiteral("xm%1").arg(n));
        box->setFont(Forms::DesignFont(10.5));
        box->setChecked(Columns[size_t(n - 1)].checked);
        connect(box, &QCheckBox::clicked, this, [this, n] { xm_Click(n); });
        m_xm[size_t(n)] = box;
    }
    // One under the other; the scan technique's box is not offered.
    const int order[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21, 19, 20};
    int top = 480;
    for (int n : order) {
        m_xm[size_t(n)]->setGeometry(px(360), px(top), px(2700), px(300));
        top += 330;
    }
    m_xm[18]->setGeometry(px(360), px(top), px(2700), px(300));
    m_xm[18]->setVisible(false);
}

// ------------------------------------------------------------ load, resize

void Frmfind::Form_Load() {
    FormWindow* w = window();
    // 1.-2.
    ApplyTheme();
    SelectTab(1);
    // 3. Maximised; the resize leaves the grid in its reset state.
    if (QScreen* s = QGuiApplication::primaryScreen()) w->resize(s->availableGeometry().size());
    w->setWindowState(Qt::WindowMaximized);
    Form_Resize();
    // 4.
    MGrid()->SetRowHeight(0, Twips::FromPx(ThemePalette[TitleBarHeight]));
    // 5.
    if (FormStyler* styler = FormStyler::Instance()) styler->AttachForm(*this);
    // 6.
    DT1()->SetValue(QDate::currentDate());
    DT2()->SetValue(QDate::currentDate());
    // 7.
    Text11()->addItem(QStringLiteral("男"));
    Text11()->addItem(QStringLiteral("女"));
    clearComboText(Text11());
    // 8. A failed list ends the loading there; the form opens all the same.
    if (!fillList(Text3(), QStringLiteral("select * from section"))) return;
    if (!fillList(Text4(), QStringLiteral("select * from bodypart"))) return;
    if (!fillList(Text13(), QStringLiteral("select * from user"))) return;
    // 9.
    SetupGridPrinter();
}

bool Frmfind::fillList(QComboBox* list, const QString& sql) {
    const QueryResult rs = OpenQuery(sql);
    if (rs.ErrorNumber() == ModADOconnect::NoRows) return true;
    if (rs.ErrorNumber() != 0) {
        MsgBox(rs.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
        return false;
    }
    Recordset& r = *rs.Data();
    QStringList items;
    items.reserve(r.RecordCount());
    for (r.MoveFirst(); !r.Eof(); r.MoveNext()) items << r.Text(1);
    list->addItems(items);
    clearComboText(list);
    return true;
}

void Frmfind::Form_Resize() {
    if (!IsLoaded() || !m_MGrid) return;
    FormWindow* w = window();
    m_Pictool->setGeometry(0, 0, w->width(), m_Pictool->height());
    // The bounds are on the window's outer size; the sizes are taken from
    // its inner size.
    const QSize outer = w->frameGeometry().size().expandedTo(w->size());
    const int W = Twips::FromPx(w->width()), H = Twips::FromPx(w->height());
    const int toolH = Twips::FromPx(m_Pictool->height());
    FlexGrid* g = m_MGrid;
    if (Twips::FromPx(outer.width()) > 8000)
        g->resize(px(W - Twips::FromPx(m_Pictiaojian->width()) - 180), g->height());
    if (Twips::FromPx(outer.height()) > 6000) {
        g->resize(g->width(), px(H - toolH - 120));
        m_Pictiaojian->resize(m_Pictiaojian->width(), px(H - toolH - 440));
        m_Picturexm->resize(m_Picturexm->width(), px(H - toolH - 440));
    }
    ResetGrid();
}

void Frmfind::Form_Unload(int&) {
    if (FormStyler* styler = FormStyler::Instance()) styler->DetachForm(*this);
}

void Frmfind::ButtnQuit_Click() { Unload(); }

// -------------------------------------------------------------------- grid

void Frmfind::ResetGrid() {
    FlexGrid* g = MGrid();
    g->SetRedraw(false);
    g->SetRows(2);
    g->Clear();
    g->SetFixedRows(1);
    g->SetCols(1);
    g->SetTextMatrix(0, 0, QStringLiteral("查询结果"));
    g->SetColWidth(0, Twips::FromPx(g->width()));
    g->SetColAlignment(0, FlexGrid::flexAlignCenterCenter);
    g->SetColAlignmentFixed(0, FlexGrid::flexAlignCenterCenter);
    g->SetRowHeight(0, Twips::FromPx(ThemePalette[TitleBarHeight]));
    g->SetHighLight(FlexGrid::flexHighlightNever);
    g->FocusRect = FlexGrid::flexFocusNone;
    g->SetBackColorSel(White);
    g->SetRow(1);
    g->SetRowSel(g->Rows() - 1);
    g->SetRedraw(true);
}

void Frmfind::MGrid_MouseUp(int, int, double, double) {
    // A drag over several rows leaves only the row where it ended selected.
    MGrid()->SelectDragEndRow(KeyCol);
}

// ------------------------------------------------------------------- tabs

void Frmfind::SelectTab(int n) {
    if (n != 1 && n != 2) return;
    ThemedButton* active = n == 1 ? Buttntj() : Buttnxm();
    ThemedButton* inactive = n == 1 ? Buttnxm() : Buttntj();
    auto colour = [](ThemedButton* b, int32_t face, int32_t hover) {
        b->SetDispProperty(ThemedButton::DispBorderColor, ThemePalette[ThemeLineColor]);
        for (uint32_t id : {ThemedButton::DispBackColor2, ThemedButton::DispDownBackColor1,
                            ThemedButton::DispDownBackColor2})
            b->SetDispProperty(id, face);
        for (uint32_t id : {ThemedButton::DispBackColor1, ThemedButton::DispHoverBackColor1,
                            ThemedButton::DispHoverBackColor2})
            b->SetDispProperty(id, hover);
    };
    colour(active, ColorAdd(ThemePalette[PanelBackColor], 10), ColorAdd(ThemePalette[GradientColor1], -20));
    colour(inactive, ColorAdd(ThemePalette[GradientColor1], 60), ColorAdd(ThemePalette[GradientColor1], 5));
    Pictiaojian()->setVisible(n == 1);
    Picturexm()->setVisible(n == 2);
}

// ------------------------------------------------------------------ chrome

void Frmfind::ApplyTheme() {
    window()->SetBackColor(ThemePalette[FormBackColor]);
    Pictool()->SetBackColor(ThemePalette[ToolbarBackColor]);
    Linetool1()->SetBorderColor(ThemePalette[ThemeLineColor]);
    const QColor panel = ToQColor(ThemePalette[PanelBackColor]);
    for (PictureBox* p : {Pictiaojian(), Picturexm()}) {
        p->SetBackColor(ThemePalette[PanelBackColor]);
        // SetBackColor cleared the drawing: the border goes on again.
        p->OnResize();
    }
    for (int n = 1; n <= 21; ++n) {
        QCheckBox* b = xm(n);
        QPalette pal = b->palette();
        pal.setColor(QPalette::Window, panel);
        b->setPalette(pal);
        b->setAutoFillBackground(true);
    }
    FormChrome::DrawToolLine(Pictool());
    for (ThemedButton* b : {buttnview(), CmdPrintSet(), CmdPrint(), ButtnQuit(), buttonYes()})
        FormChrome::ToolbarButtonStyle(b);
}

void Frmfind::Pictool_Resize() { FormChrome::ToolbarResize(m_Pictool, m_ButtnQuit); }

// The panel's border along its inner edge, the top line left open under the
// active tab: at the left for the condition panel, at the right for the
// column panel.
void Frmfind::drawPanelBorder(PictureBox* p, bool gapAtLeft) {
    const int W = p->ScaleWidth(), H = p->ScaleHeight();
    p->Cls();
    p->ForeColor = ThemePalette[ThemeLineColor];
    p->Line(0, 0, 0, H);
    p->Line(0, H - 1, W, H - 1);
    p->Line(W - 1, 0, W - 1, H);
    if (gapAtLeft)
        p->Line(111, 0, W, 0);
    else
        p->Line(0, 0, W - 111, 0);
}

void Frmfind::Pictiaojian_Resize() { drawPanelBorder(m_Pictiaojian, true); }
void Frmfind::Picturexm_Resize() { drawPanelBorder(m_Picturexm, false); }

// ------------------------------------------------------------------- query

QString Frmfind::ResultSelect() {
    QStringList fields;
    for (const ResultColumn& c : Columns) {
        fields << QString::fromLatin1(c.field);
        if (qstrcmp(c.field, "age") == 0) fields << QStringLiteral("ageunit");
    }
    return QStringLiteral("select ") + fields.join(',') + QStringLiteral(" from reports where ");
}

// The fifteen inputs in their fixed order; each filled one adds its
// fragment. Text is used exactly as typed (not trimmed), so the database's
// like wildcards in it keep their meaning, but it only ever reaches the
// statement as a bound value. The examination date is stored as ISO text, a
// day or a day with its time: the period runs from the first day's start to
// the last second of the last day.
Frmfind::Condition Frmfind::BuildCondition() {
    Condition c;
    auto add = [&c](const QString& column, const QString& op, const QVariant& value, const QString& literal) {
        c.Where += QStringLiteral("and ") + column + op + QStringLiteral("? ");
        c.Text += QStringLiteral("and ") + column + op + literal + QStringLiteral(" ");
        c.Params << value;
    };
    auto text = [&add](const QString& column, const QString& op, const QString& value) {
        add(column, op, value, SqlQuote(value));
    };
    auto like = [&text](const QString& column, const QString& typed) {
        if (!typed.isEmpty()) text(column, QStringLiteral(" like "), QStringLiteral("%") + typed + QStringLiteral("%"));
    };
    auto equal = [&text](const QString& column, const QString& typed) {
        if (!typed.isEmpty()) text(column, QStringLiteral("="), typed);
    };
    // The box captioned "年龄上限：" is the upper bound, "年龄下限：" the lower
    // one; each must be a number.
    auto age = [&](ThemedTextBox* box, const QString& op, const QString& caption) {
        const QString typed = box->Text();
        if (typed.isEmpty() || c.Invalid) return;
        const QString number = ModADOconnect::SqlNumber(typed);
        if (number.isEmpty()) {
            c.Invalid = box;
            c.Message = caption + QStringLiteral("应该为数字");
            return;
        }
        add(QStringLiteral("age"), op, number.toDouble(), number);
    };
    if (DT1()->Value().isValid()) text(QStringLiteral("pgdate"), QStringLiteral(">="), DT1()->IsoText());
    if (DT2()->Value().isValid())
        text(QStringLiteral("pgdate"), QStringLiteral("<="), DT2()->IsoText() + QStringLiteral(" 23:59:59"));
    equal(QStringLiteral("sectionoffice"), Text3()->currentText());
    like(QStringLiteral("part"), Text4()->currentText());
    like(QStringLiteral("checkconclusion"), Text5()->Text());
    like(QStringLiteral("brname"), Text6()->Text());
    equal(QStringLiteral("obligate5"), Text7()->Text());
    equal(QStringLiteral("inpatientid"), Text8()->Text());
    age(Text9(), QStringLiteral("<="), QStringLiteral("年龄上限"));
    age(Text10(), QStringLiteral(">="), QStringLiteral("年龄下限"));
    equal(QStringLiteral("sex"), Text11()->currentText());
    like(QStringLiteral("checksymptom"), Text12()->Text());
    like(QStringLiteral("rpdr"), Text13()->currentText());
    like(QStringLiteral("checkname"), Text14()->Text());
    equal(QStringLiteral("obligate3"), Text15()->Text());
    // Without the "and" of the first fragment: both texts begin with a blank.
    if (!c.Where.isEmpty()) {
        c.Where = c.Where.mid(3);
        c.Text = c.Text.mid(3);
    }
    return c;
}

void Frmfind::buttonYes_Click() {
    // A. The condition.
    const Condition c = BuildCondition();
    if (c.Invalid) {
        MsgBox(c.Message, vb::vbCritical, QStringLiteral("错误"));
        c.Invalid->setFocus();
        if (auto* t = qobject_cast<ThemedTextBox*>(c.Invalid)) t->selectAll();
        return;
    }
    m_sql = c.Text;
    if (c.Where.isEmpty()) {
        MsgBox(QStringLiteral("请输入有效查询条件"), vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    // B. The rows are read whole before the grid is touched, so that a query
    // that fails, even after some rows, leaves the grid as it was.
    StoredRows stored(ResultCols + 1);
    const QueryResult rs = ModADOconnect::ForEachRow(ResultSelect() + c.Where, c.Params,
                                                     [&stored](const RowReader& r) { stored.Add(r); });
    if (rs.ErrorNumber() != 0) {
        MsgBox(rs.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    std::vector<QVector<QString>> rows = stored.Cells(ResultCols, [&stored](int row, int col, RepeatedTexts& texts) {
        // Keys and numbers, one to a report, are not worth looking up.
        if (col == 0 || col == 8 || col == 9 || col == KeyCol) texts.SetUnique();
        return cachedCellText(stored, row, col, texts);
    });
    fillResult(rows);
}

void Frmfind::fillResult(std::vector<QVector<QString>>& rows) {
    FlexGrid* g = MGrid();
    const int n = int(rows.size());
    g->SetRedraw(false);
    // 4.-6.
    g->SetRows(n + 1);
    g->SetFixedRows(1);
    g->SetCols(ResultCols);
    g->SetCol(KeyCol);
    for (int c = 0; c < ResultCols; ++c) g->SetTextMatrix(0, c, QString::fromUtf8(Columns[size_t(c)].header));
    g->SetRowHeight(0, Twips::FromPx(ThemePalette[TitleBarHeight]));
    g->SetHighLight(FlexGrid::flexHighlightWithFocus);
    g->SetBackColorSel(ResultSelColor);
    // 7.
    if (UserRights[0]) buttnview()->SetDispProperty(ThemedButton::DispEnabled, -1);
    CmdPrint()->SetDispProperty(ThemedButton::DispEnabled, -1);
    // 8.
    for (int i = 0; i < n; ++i) g->SetRowTexts(i + 1, std::move(rows[size_t(i)]));
    // 9. Widths from the chooser boxes; the key column stays hidden.
    for (int k = 1; k <= 21; ++k) g->SetColWidth(k - 1, xm(k)->isChecked() ? Columns[size_t(k - 1)].queryWidth : 0);
    g->SetColWidth(KeyCol, 0);
    g->SetRedraw(true);
}

// C. A box shows or hides its column at once; the grid's reset state (one
// column) has nothing to show.
void Frmfind::xm_Click(int n) {
    FlexGrid* g = MGrid();
    if (g->Cols() == 1 || n < 1 || n > 21) return;
    g->SetColWidth(n - 1, xm(n)->isChecked() ? Columns[size_t(n - 1)].clickWidth : 0);
}

// ------------------------------------------------------------------ buttons

// Opens the current row's report in the editor for viewing, through the one
// report loader: its fields, pictures, image references and the tree of its
// study; a later save leaves the main window's list alone.
void Frmfind::buttnview_Click() {
    FlexGrid* g = MGrid();
    if (!HasResult()) {
        MsgBox(NoResultText, vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    const QString key = g->TextMatrix(g->Row(), KeyCol);
    if (key.isEmpty()) {
        MsgBox(NoResultText, vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    if (!LoadReportIntoEditor(key, ReportHandOff::QueryView)) return;
    DataRecord::Get().Show(true);
}

void Frmfind::CmdPrint_Click() {
    if (MGrid()->Cols() == 1) {
        MsgBox(NoResultText, vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    SetupGridPrinter();
    PrintGrid(MGrid());
}

void Frmfind::CmdPrintSet_Click() { FrmfindGrid::Get().Show(true); }
