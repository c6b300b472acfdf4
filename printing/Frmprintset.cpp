/*
 * Shows the print settings dialog, fills it from the settings file and writes it back when the
 * user saves. CreateControls builds the widgets in code; Form_Load then fills the report item
 * lists from the database before it selects the stored values in them. Most values live in the
 * widgets while the dialog is open, but the fonts and the rule colour live in Fonts and RuleColor,
 * which the common dialogs change directly. Saving checks the fields, gathers one list of entries
 * and writes it in a single call. A list position is stored by its index, so loading and saving
 * depend on the same row order.
 */
#include "printing/Frmprintset.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "printing/ReportText.h"

using namespace Mmain;

namespace {
// The layout figures in CreateControls are twips; they are turned into pixels only here, so a new
// control should go through this too.
int px(int twips) { return Twips::ToPx(twips); }

// A size as the dialog holds it (single precision), with its fraction when
// it has one: 10.5, 12.
QString number(float v) { return QString::number(double(v), 'g', 7); }
// Writes the words that LoadPrintSettings hands to ReportText::ToBoolean for the font styles.
QString flag(bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); }

// A setting as a whole number; one that holds none reads as the fallback.
int whole(const QString& text, int fallback) {
    // The text is read as 64 bits and checked before it is narrowed: 3000000000 fits a qint64 but
    // not an int, so it gives the fallback instead of a wrapped negative number.
    bool ok = false;
    const qint64 v = ReportText::ToWhole(text, &ok);
    return ok && v >= INT32_MIN && v <= INT32_MAX ? int(v) : fallback;
}
}

Frmprintset& Frmprintset::Get() {
    // Made at the first call and shared by later ones. The static holds a plain pointer, so the
    // form is not destroyed along with the other statics at program end.
    static Frmprintset* f = new Frmprintset;
    return *f;
}

Frmprintset::Frmprintset() : Form("Frmprintset") { StartUpPosition = 1; }

QComboBox* Frmprintset::Comboxm(int index) {
    // CreateControls fills m_Comboxm, so the form is loaded before the list is read. An index
    // outside 0 to 27 gives a null pointer rather than a failed access.
    ensureLoaded();
    return m_Comboxm.value(index).data();
}

// ---------------------------------------------------------------- building

void Frmprintset::CreateControls(FormWindow* w) {
    w->setWindowTitle(QStringLiteral("打印设置"));
    w->SetFixedDialog(px(11580), px(8520));
    // The boxes are appended further down. Without this a second build would leave the old entries
    // at 0 to 27 and put the new ones from 28 on, where no index looks.
    m_Comboxm.clear();

    // In these helpers a QRect merely carries four twips figures: x, y, width and height, each
    // converted on its own.
    auto label = [](QWidget* parent, const QString& text, QRect twips) {
        auto* l = new QLabel(text, parent);
        l->setGeometry(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height()));
        l->setAttribute(Qt::WA_TranslucentBackground);
        return l;
    };
    // The member is passed by reference and set here. The parent widget owns the box; the QPointer
    // turns null once the box is deleted.
    auto textBox = [](QPointer<ThemedTextBox>& m, const char* name, QWidget* parent, QRect twips) {
        m = new ThemedTextBox(parent);
        m->setObjectName(name);
        m->setGeometry(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height()));
    };
    // The click handler is a pointer to a member function, copied into the connection. The
    // reference m is not captured, as the lambda outlives this call.
    auto button = [this](QPointer<ThemedButton>& m, const char* name, QWidget* parent, const QString& caption,
                         QRect twips, void (Frmprintset::*click)()) {
        m = new ThemedButton(parent);
        m->setObjectName(name);
        m->SetCaption(caption);
        m->setGeometry(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height()));
        connect(m.data(), &QAbstractButton::clicked, this, [this, click] { (this->*click)(); });
    };

    // The fonts.
    m_Picfont = new PictureBox(w);
    m_Picfont->setObjectName("Picfont");
    m_Picfont->setGeometry(px(120), px(120), px(3900), px(2820));
    struct FontButton {
        QPointer<ThemedButton>* member;
        const char* name;
        const char* caption;
        int n;
    };
    // The last figure is the font's number from 1 to 9: it indexes Fonts, names the settings
    // section and places the button.
    const FontButton fontButtons[] = {
        {&m_A1Fontset, "A1Fontset", "医院名称字体", 1}, {&m_B1Fontset, "B1Fontset", "报告名称字体", 2},
        {&m_C1Fontset, "C1Fontset", "基本信息标题", 3}, {&m_C2Fontset, "C2Fontset", "基本信息    ", 4},
        {&m_D1Fontset, "D1Fontset", "报告信息标题", 5}, {&m_D2Fontset, "D2Fontset", "报告信息    ", 6},
        {&m_E1Fontset, "E1Fontset", "报告署名标题", 7}, {&m_E2Fontset, "E2Fontset", "报告署名    ", 8},
        {&m_F1Fontset, "F1Fontset", "报告尾部注释", 9},
    };
    for (const FontButton& b : fontButtons) {
        // Two columns, filled row by row. Number 9 gives i = 8, so column 0 and row 4, at y = 465
        // + 4 * 435 = 2205: the same height as the line colour button to its right.
        const int i = b.n - 1;
        auto* btn = new ThemedButton(m_Picfont);
        btn->setObjectName(b.name);
        btn->SetCaption(QString::fromUtf8(b.caption));
        btn->setGeometry(px(180 + (i % 2) * 1620), px(465 + (i / 2) * 435), px(1500), px(375));
        // Copied because b refers to an array that is gone once CreateControls returns, while the
        // click comes later.
        const int n = b.n;
        connect(btn, &QAbstractButton::clicked, this, [this, n] { ChooseReportFont(n); });
        *b.member = btn;
    }
    button(m_LineSet, "LineSet", m_Picfont, QStringLiteral("报告横线颜色"), {1800, 2205, 1500, 375},
           &Frmprintset::LineSet_Click);
    textBox(m_Tlinecolor, "Tlinecolor", m_Picfont, {3360, 2220, 420, 345});
    // This box is only a colour swatch: it takes no typing and no focus, and showRuleColor paints
    // its background.
    m_Tlinecolor->SetLocked(true);
    m_Tlinecolor->setFocusPolicy(Qt::NoFocus);

    // The printer.
    m_Picprinter = new PictureBox(w);
    m_Picprinter->setObjectName("Picprinter");
    m_Picprinter->setGeometry(px(120), px(3060), px(3900), px(4620));
    PrinterLists::MakeLists(m_Picprinter, {180, 1230, 2490, 480, 390},
                            {&m_cboPrinter, &m_ComboPaper, &m_ComboColor, &m_ComboDirection, &m_ComboQuality},
                            [this] { cboPrinter_Click(); });
    struct BoxRow {
        QPointer<ThemedTextBox>* member;
        const char* name;
        const char* caption;
    };
    const BoxRow boxes[] = {{&m_Ttop, "Ttop", "上边距："},       {&m_Tbotton, "Tbotton", "下边距："},
                            {&m_Tleft, "Tleft", "左边距："},     {&m_Tright, "Tright", "右边距："},
                            {&m_Thjj, "Thjj", "行距一："},       {&m_Thjj2, "Thjj2", "行距二："},
                            {&m_Tpicwidth, "Tpicwidth", "图像大小："}, {&m_Tzoom, "Tzoom", "预览倍数："}};
    for (int i = 0; i < 8; ++i) {
        // Two columns of four rows. The last box, i = 7, lies at x offset 1860 and y = 2520 + 3 *
        // 390 = 3690, which ends above the check box at 4110.
        const int x = (i % 2) * 1860, y = 2520 + (i / 2) * 390;
        label(m_Picprinter, QString::fromUtf8(boxes[i].caption), {180 + x, y + 45, 1020, 270});
        textBox(*boxes[i].member, boxes[i].name, m_Picprinter, {1200 + x, y, 660, 330});
    }
    m_Chkpic = new QCheckBox(QStringLiteral("是否打印图像"), m_Picprinter);
    m_Chkpic->setObjectName("Chkpic");
    m_Chkpic->setGeometry(px(1200), px(4110), px(2400), px(300));
    m_Chkpic->setAttribute(Qt::WA_TranslucentBackground);

    // The page in miniature.
    m_Picrpt = new PictureBox(w);
    m_Picrpt->setObjectName("Picrpt");
    m_Picrpt->setGeometry(px(4140), px(120), px(7320), px(7560));
    QLabel* hospital = label(m_Picrpt, QStringLiteral("XXXXXXXXXXXXXXXXXXXXXXXXX"), {180, 240, 6960, 330});
    hospital->setAlignment(Qt::AlignCenter);
    QLabel* title = label(m_Picrpt, QStringLiteral("放 射 检 查 报 告 单"), {180, 600, 6960, 330});
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(12);
    titleFont.setBold(true);
    title->setFont(titleFont);
    for (int i = 0; i < 28; ++i) {
        auto* box = new QComboBox(m_Picrpt);
        box->setObjectName(QStringLiteral("Comboxm_%1").arg(i));
        int x = 180, y = 0, wdt = 1680;
        // The first 20 boxes form a grid of four columns. Row 0 stands apart at 1020, above the
        // rule at 1455; the other rows start at 1560. Box 19 is row 4, column 3, so x = 180 + 3 *
        // 1770 = 5490 and y = 1560 + 3 * 420 = 2820.
        if (i < 20) {
            const int r = i / 4, c = i % 4;
            x = 180 + c * 1770;
            y = r == 0 ? 1020 : 1560 + (r - 1) * 420;
        } else if (i < 25) {
            // Boxes 20 to 24 take the full width, 630 apart, which leaves room between them for
            // the spacing fields made below.
            wdt = 6960;
            y = 3390 + (i - 20) * 630;
        } else if (i == 25) {
            x = 5490;
            y = 6330;
        } else {
            x = i == 26 ? 180 + 2 * 6960 / 5 : 5490;
            y = 6720;
        }
        box->setGeometry(px(x), px(y), px(wdt), px(330));
        // Qt emits activated for a user's choice only, not for setCurrentIndex, so loading the
        // settings or resetting a box does not come back here.
        connect(box, &QComboBox::activated, this, [this, i] { Comboxm_Click(i); });
        m_Comboxm << box;
    }
    const char* const spacings[] = {"段距一", "段距二", "段距三", "段距四"};
    QPointer<ThemedTextBox>* spacingBoxes[] = {&m_Tdjj1, &m_Tdjj2, &m_Tdjj3, &m_Tdjj4};
    for (int i = 0; i < 4; ++i) {
        // Each spacing field sits in the gap under a full-width box. The first is at 3390 + 345 =
        // 3735 and ends at 4005, just before the next box at 4020; five boxes leave four gaps.
        const int y = 3390 + i * 630 + 345;
        label(m_Picrpt, QString::fromUtf8(spacings[i]), {2880, y + 15, 660, 255});
        // The temporary byte array lives until textBox returns, which is long enough because the
        // object name is copied from it.
        textBox(*spacingBoxes[i], QStringLiteral("Tdjj%1").arg(i + 1).toLatin1().constData(), m_Picrpt,
                {3540, y, 720, 270});
    }
    for (int y : {1455, 3270, 7155}) {
        auto* rule = new LineControl(m_Picrpt);
        rule->SetPoints(px(180), px(y), px(7140), px(y));
    }
    textBox(m_Txtfoot, "Txtfoot", m_Picrpt, {180, 7200, 6960, 285});
    // Lies exactly over the foot text and is hidden. It still carries the stored rpthead value
    // from load to save, so saving writes that value back.
    textBox(m_Txthead, "Txthead", m_Picrpt, {180, 7200, 6960, 285});
    m_Txthead->hide();

    // The tool bar.
    m_Pictool = new PictureBox(w);
    m_Pictool->setObjectName("Pictool");
    m_Pictool->setGeometry(0, px(7800), px(11580), px(720));
    const char* const notes[] = {"行距一： 指报告基本信息项目间距", "行距二： 指报告内容的行距", "  单位： 毫米"};
    for (int i = 0; i < 3; ++i) label(m_Pictool, QString::fromUtf8(notes[i]), {180, 30 + i * 225, 4800, 225});
    button(m_ButtnSave, "ButtnSave", m_Pictool, QStringLiteral("保 存"), {8880, 150, 1200, 420},
           &Frmprintset::ButtnSave_Click);
    button(m_ButtnQuit, "ButtnQuit", m_Pictool, QStringLiteral("退 出"), {10200, 150, 1200, 420},
           &Frmprintset::ButtnQuit_Click);

    // The order of entry.
    QList<QWidget*> order{m_cboPrinter, m_ComboPaper, m_ComboColor, m_ComboDirection, m_ComboQuality,
                          m_Ttop,       m_Tbotton,   m_Tleft,      m_Tright,         m_Thjj,
                          m_Thjj2,      m_Tpicwidth, m_Tzoom,      m_Chkpic};
    for (int i = 0; i < 20; ++i) order << m_Comboxm[i];
    // Each spacing field follows the box above it; box 24 has none after it, hence the test.
    for (int i = 20; i < 25; ++i) {
        order << m_Comboxm[i];
        if (i < 24) order << *spacingBoxes[i - 20];
    }
    order << m_Comboxm[25] << m_Comboxm[26] << m_Comboxm[27] << m_Txtfoot << m_ButtnSave << m_ButtnQuit;
    // The pairs are linked from front to back, each starting where the one before ended, so they
    // join into one chain.
    for (int i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
}

// ------------------------------------------------------------------- load

void Frmprintset::Form_Load() {
    // The order matters: stored positions are checked against the number of items in the lists,
    // and the printer choices are looked up with Tables, so both are filled before
    // LoadPrintSettings.
    ApplyTheme();
    FillReportItemCombos();
    PrinterLists::InitPrinterConstantTables(Tables);
    LoadPrintSettings();
}

void Frmprintset::ApplyTheme() {
    window()->SetBackColor(ThemePalette[FormBackColor]);
    Pictool()->SetBackColor(ThemePalette[ToolbarBackColor]);
    // Line is given no colour of its own, so the fore colour is set ahead of it.
    Pictool()->ForeColor = ThemePalette[ThemeLineColor];
    Pictool()->Line(0, 0, Pictool()->ScaleWidth(), 0);
    Picfont()->SetBackColor(ThemePalette[PanelBackColor]);
    Picprinter()->SetBackColor(ThemePalette[PanelBackColor]);
    FormChrome::DrawGradientTitle(Picfont(), QStringLiteral("打印字体设置"));
    FormChrome::DrawGradientTitle(Picprinter(), QStringLiteral("打印机设置"));
    Picrpt()->SetBackColor(0xFFFFFF);
    FormChrome::DrawFrame(Picrpt());
    FormChrome::DialogButtonStyle(ButtnSave());
    FormChrome::DialogButtonStyle(ButtnQuit());
}

void Frmprintset::FillReportItemCombos() {
    // Stays false on both early returns below. ButtnSave_Click then leaves the stored positions
    // untouched instead of overwriting them with empty ones.
    m_itemsLoaded = false;
    const QueryResult rs = ModADOconnect::OpenQuery(QStringLiteral("select * from bgxm order by xmid"));
    if (rs.ErrorNumber() != 0) {
        // An empty table is passed over silently; any other error is shown. The lists get no items
        // either way.
        if (rs.ErrorNumber() != ModADOconnect::NoRows)
            MsgBox(rs.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    const Recordset& items = *rs.Data();
    // The report items are the first 22 rows.
    const int n = std::min(items.RecordCount(), 22);
    // Entry 0 means no item, so row k - 1 lands at index k. The third row is entry 3 and carries
    // ItemColumn[3] as its data; saving stores both figures.
    for (int i = 0; i < 28; ++i) {
        QComboBox* box = Comboxm(i);
        box->clear();
        box->addItem(QStringLiteral("<无>"));
        for (int k = 1; k <= n; ++k)
            box->addItem(items.At(k - 1, 1).toString(), QVariant::fromValue<qlonglong>(ItemColumn[k]));
        // Qt selects the first entry added to an empty box, so the selection is taken off again to
        // show the box blank.
        box->setCurrentIndex(-1);
    }
    m_itemsLoaded = true;
}

void Frmprintset::LoadPrintSettings() {
    using ReportText::ReadSetting;
    // 1.
    const QString printer = ReadSetting("printer", "mPrinter");
    const int paper = whole(ReadSetting("printer", "mPaper"), 0);
    const int color = whole(ReadSetting("printer", "mColor"), 0);
    const int direction = whole(ReadSetting("printer", "mDirection"), 0);
    const int quality = whole(ReadSetting("printer", "mQuality"), 0);
    // 2.
    const std::pair<ThemedTextBox*, const char*> boxes[] = {
        {Ttop(), "bTop"}, {Tbotton(), "bBotton"}, {Tleft(), "bLeft"},  {Tright(), "bRight"},
        {Thjj(), "hjj"},  {Thjj2(), "hjj2"},      {Tdjj1(), "djj1"},   {Tdjj2(), "djj2"},
        {Tdjj3(), "djj3"}, {Tdjj4(), "djj4"},     {Tpicwidth(), "PicWidth"}, {Tzoom(), "Zoom"}};
    for (const auto& [box, key] : boxes) box->SetText(ReadSetting("parameter", key));
    // A missing or unreadable value counts as 1, so pictures are printed unless the file says 0.
    Chkpic()->setChecked(whole(ReadSetting("parameter", "bpic"), 1) != 0);
    RuleColor = whole(ReadSetting("parameter", "LineColor"), 0);
    showRuleColor();
    Txthead()->SetText(ReadSetting("parameter", "rpthead"));
    Txtfoot()->SetText(ReadSetting("parameter", "rptfoot"));
    // 3.
    for (int n = 1; n <= 9; ++n) {
        const QString section = "font" + QString::number(n);
        ReportFontSetting& f = Fonts[n];
        f.Name = ReadSetting(section, "mFontname");
        bool ok = false;
        const double size = ReportText::ToNumber(ReadSetting(section, "mFontsize"), &ok);
        // A size that is no number becomes 0 here, not the size held before.
        f.Size = ok ? float(size) : 0;
        f.Color = whole(ReadSetting(section, "mforecolor"), 0);
        f.Bold = ReportText::ToBoolean(ReadSetting(section, "mFontBold"), false);
        f.Italic = ReportText::ToBoolean(ReadSetting(section, "mFontItalic"), false);
        f.Strikethru = ReportText::ToBoolean(ReadSetting(section, "mFontStrikethru"), false);
        f.Underline = ReportText::ToBoolean(ReadSetting(section, "mFontUnderline"), false);
    }
    // 4.
    for (int p = 1; p <= 28; ++p) {
        bool ok = false;
        const double v = ReportText::ToNumber(ReadSetting("rptxm", "xm" + QString::number(p)), &ok);
        // A fraction is dropped: 3.7 selects entry 3. With 22 items a box counts 23 entries, so 1
        // to 22 are accepted, while 0 and 23 leave it blank. A box without items accepts nothing.
        const int k = ok ? int(std::floor(v)) : 0;
        QComboBox* box = Comboxm(p - 1);
        box->setCurrentIndex(k >= 1 && k < box->count() ? k : -1);
    }
    // 5.
    PrinterLists::FillPrinterList(cboPrinter());
    PrinterLists::PreselectPrinterSettings(printerLists(), Tables, printer, paper, color, direction, quality);
}

PrinterLists::Lists Frmprintset::printerLists() {
    // Loading, checking and saving all pass the five lists on through this one bundle, in this
    // fixed order.
    return {cboPrinter(), ComboPaper(), ComboColor(), ComboDirection(), ComboQuality(), [this] { cboPrinter_Click(); }};
}

// Must follow each change of RuleColor, as the swatch does not watch it.
void Frmprintset::showRuleColor() {
    ThemedTextBox* swatch = Tlinecolor();
    QPalette pal = swatch->palette();
    pal.setColor(QPalette::Base, ToQColor(RuleColor));
    swatch->setPalette(pal);
}

// ---------------------------------------------------------------- choices

void Frmprintset::cboPrinter_Click() { PrinterLists::PrinterChosen(cboPrinter(), ComboPaper()); }

void Frmprintset::Comboxm_Click(int index) {
    QComboBox* box = Comboxm(index);
    // Choosing the "none" entry blanks the box, so it looks the same as one that was never set.
    if (box && box->currentIndex() == 0) box->setCurrentIndex(-1);
}

void Frmprintset::ChooseReportFont(int n) {
    // Fonts is used from 1 to 9, and the buttons pass just those numbers.
    if (n < 1 || n > 9) return;
    ReportFontSetting& f = Fonts[n];
    Cdfont.CancelError = true;
    Cdfont.Flags = CommonDialog::cdlCFBoth | CommonDialog::cdlCFEffects;
    Cdfont.FontName = f.Name;
    Cdfont.FontSize = f.Size;
    Cdfont.Color = f.Color;
    Cdfont.FontBold = f.Bold;
    Cdfont.FontItalic = f.Italic;
    Cdfont.FontStrikethru = f.Strikethru;
    Cdfont.FontUnderline = f.Underline;
    // A cancelled dialog still holds what it was given: reading it back
    // leaves the font as it was.
    Cdfont.ShowFont(window());
    f.Name = Cdfont.FontName;
    f.Size = float(Cdfont.FontSize);
    f.Color = Cdfont.Color;
    f.Bold = Cdfont.FontBold;
    f.Italic = Cdfont.FontItalic;
    f.Strikethru = Cdfont.FontStrikethru;
    f.Underline = Cdfont.FontUnderline;
}

void Frmprintset::LineSet_Click() {
    // Cdfont is shared with the font dialog, which leaves its own colour in it. Setting it first
    // shows the right colour and means that a dialog changing nothing gives the old one back.
    Cdfont.Color = RuleColor;
    Cdfont.ShowColor(window());
    RuleColor = Cdfont.Color;
    showRuleColor();
}

// ------------------------------------------------------------ check, save

bool Frmprintset::ValidatePrintSettings() {
    // 段距三 and 段距四 are lengths the page is laid out with, like the others.
    return PrinterLists::CheckSettings(
        printerLists(),
        {{Ttop(), "上边距应该为数字"},    {Tbotton(), "下边距应该为数字"}, {Tleft(), "左边距应该为数字"},
         {Tright(), "右边距应该为数字"},  {Thjj(), "行间距应该为数字"},    {Thjj2(), "行间距应该为数字"},
         {Tdjj1(), "段距一应该为数字"},   {Tdjj2(), "段距二应该为数字"},   {Tdjj3(), "段距三应该为数字"},
         {Tdjj4(), "段距四应该为数字"},   {Tpicwidth(), "图片大小应该为数字"}, {Tzoom(), "预览倍数应该为数字"}});
}

void Frmprintset::ButtnSave_Click() {
    // A failed check leaves the dialog open with the entries as typed, before anything is gathered
    // or written.
    if (!ValidatePrintSettings()) return;
    QList<Profile::Entry> keys;
    // Only appends to the list; the file is not touched until WriteStrings.
    auto put = [&](const QString& section, const QString& key, const QString& value) { keys.append({section, key, value}); };
    // [parameter]
    const std::pair<const char*, ThemedTextBox*> boxes[] = {
        {"bTop", Ttop()},   {"bBotton", Tbotton()}, {"bLeft", Tleft()},  {"bRight", Tright()},
        {"hjj", Thjj()},    {"hjj2", Thjj2()},      {"djj1", Tdjj1()},   {"djj2", Tdjj2()},
        {"djj3", Tdjj3()},  {"djj4", Tdjj4()},      {"PicWidth", Tpicwidth()}, {"Zoom", Tzoom()}};
    for (const auto& [key, box] : boxes) put("parameter", key, box->Text());
    put("parameter", "bpic", Chkpic()->isChecked() ? "1" : "0");
    put("parameter", "LineColor", QString::number(RuleColor));
    put("parameter", "rpthead", Txthead()->Text());
    put("parameter", "rptfoot", Txtfoot()->Text());
    // [printer]
    keys += PrinterLists::ChosenEntries(printerLists(), Tables, "printer");
    // [font1] .. [font9]
    for (int n = 1; n <= 9; ++n) {
        const QString section = "font" + QString::number(n);
        const ReportFontSetting& f = Fonts[n];
        put(section, "mFontname", f.Name);
        // Seven digits hide the rounding of single precision: 9.6 is saved as 9.6, not as
        // 9.60000038.
        put(section, "mFontsize", number(f.Size));
        put(section, "mforecolor", QString::number(f.Color));
        put(section, "mFontBold", flag(f.Bold));
        put(section, "mFontItalic", flag(f.Italic));
        put(section, "mFontStrikethru", flag(f.Strikethru));
        put(section, "mFontUnderline", flag(f.Underline));
    }
    // [rptxm]: without the report items the lists were empty, and the
    // positions stored stay as they are.
    if (m_itemsLoaded) {
        for (int p = 1; p <= 28; ++p) {
            QComboBox* box = Comboxm(p - 1);
            const int k = box->currentIndex();
            const bool chosen = k >= 1;
            // The index is what loading reads back; the id beside it is the item's column value.
            // An unset position is put as empty rather than skipped, since skipping it would keep
            // the earlier choice in the file.
            put("rptxm", "xm" + QString::number(p), chosen ? QString::number(k) : QString());
            put("rptxm", "id" + QString::number(p), chosen ? QString::number(box->itemData(k).toLongLong()) : QString());
        }
    }
    // One write, in the order above: every key is saved, or none.
    if (!Profile::WriteStrings(keys, Modini::IniPath())) {
        MsgBox(QStringLiteral("打印设置未能保存，无法写入设置文件：") + "\r\n" + Modini::IniPath(), vb::vbCritical,
               QStringLiteral("错误"));
        // The dialog stays open, so the user's entries are not lost and saving can be tried again.
        return;
    }
    // Set only after the write succeeded.
    m_bset = true;
    Unload();
}

void Frmprintset::ButtnQuit_Click() {
    // Nothing is written. Changes to Fonts and RuleColor stay in this shared object until
    // LoadPrintSettings reads the file again.
    m_bset = false;
    Unload();
}
