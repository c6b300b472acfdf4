/*
 * Shows the stored grid print settings in a dialog and writes them back when the user saves.
 * CreateControls lays out the widgets, then Form_Load fills the value tables and puts the stored
 * values into the lists and boxes. The work on the five lists goes through PrinterLists, which
 * gets them bundled by printerLists together with the shared Tables. Saving runs check, collect,
 * write and close in that order, and a failure at the check or the write leaves the dialog open.
 */
#include "query/FrmfindGrid.h"
#include "core/FormChrome.h"
#include "core/Modini.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "printing/ReportText.h"
#include <climits>

namespace {
int px(int twips) { return Twips::ToPx(twips); }

// A key missing from the section reads as an empty string, the default passed here.
QString setting(const char* key) {
    return Modini::ReadIni(QStringLiteral("gridprint"), QString::fromLatin1(key), QString(), Modini::IniPath());
}

// A stored choice as a whole number; one that holds none matches no entry.
int storedChoice(const char* key) {
    // The range is tested before the cast because a plain narrowing could turn a bad value into a
    // valid choice: 4294967297 would wrap to 1, but here gives 0.
    bool ok = false;
    const qint64 v = ReportText::ToWhole(setting(key), &ok);
    return ok && v >= INT_MIN && v <= INT_MAX ? int(v) : 0;
}
}

// The one instance is built on the first call and handed out again afterwards. It is held by
// pointer, so no destructor runs for it at program exit.
FrmfindGrid& FrmfindGrid::Get() {
    static FrmfindGrid* f = new FrmfindGrid;
    return *f;
}

FrmfindGrid::FrmfindGrid() : Form("FrmfindGrid") { StartUpPosition = 1; }

// ---------------------------------------------------------------- building

void FrmfindGrid::CreateControls(FormWindow* w) {
    w->setWindowTitle(QStringLiteral("打印设置"));
    w->SetFixedDialog(px(5400), px(4740));

    m_Picdata = new PictureBox(w);
    m_Picdata->setObjectName("Picdata");
    m_Picdata->setGeometry(px(120), px(120), px(5160), px(3900));
    // Takes its rectangle in twips, relative to the panel that owns the label.
    auto label = [this](const QString& text, QRect twips) {
        auto* l = new QLabel(text, m_Picdata);
        l->setGeometry(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height()));
        l->setAttribute(Qt::WA_TranslucentBackground);
        return l;
    };

    // The five lists, one below the other.
    PrinterLists::MakeLists(m_Picdata, {300, 1380, 3480, 300, 450},
                            {&m_cboPrinter, &m_ComboPaper, &m_ComboColor, &m_ComboDirection, &m_ComboQuality},
                            [this] { cboPrinter_Click(); });

    // The margins in two columns: top and bottom, left and right.
    struct BoxRow {
        // Address of the form's own member, so that the loop below can store the box it creates
        // there.
        QPointer<ThemedTextBox>* member;
        const char* name;
        const char* caption;
        int x, y;
    };
    const BoxRow boxes[] = {{&m_Ttop, "Ttop", "上边距：", 0, 0},
                            {&m_Tbotton, "Tbotton", "下边距：", 0, 1},
                            {&m_Tleft, "Tleft", "左边距：", 1, 0},
                            {&m_Tright, "Tright", "右边距：", 1, 1}};
    for (const BoxRow& b : boxes) {
        // Column and row numbers become offsets in twips. For Tright (1, 1) x is 2460 and y is
        // 3090, which puts its label at 2760, 3135 and its box at 3660, 3090.
        const int x = b.x * 2460, y = 2640 + b.y * 450;
        label(QString::fromUtf8(b.caption), {300 + x, y + 45, 900, 270});
        auto* box = new ThemedTextBox(m_Picdata);
        box->setObjectName(b.name);
        box->setGeometry(px(1200 + x), px(y), px(1200), px(330));
        *b.member = box;
    }
    m_Label1 = label(QStringLiteral("  单位： 毫米"), {300, 3540, 2400, 270});
    m_Label1->setObjectName("Label1");

    auto button = [&](QPointer<ThemedButton>& m, const char* name, const char* caption, const char* tip, Qt::Key key,
                      int left, void (FrmfindGrid::*click)()) {
        m = new ThemedButton(w);
        m->setObjectName(name);
        m->SetCaption(QString::fromUtf8(caption));
        m->setToolTip(QString::fromUtf8(tip));
        m->setShortcut(QKeySequence(Qt::ALT | key));
        m->setGeometry(px(left), px(4170), px(1200), px(405));
        // The inner lambda copies click, since it runs long after this call's parameters are gone.
        connect(m.data(), &QAbstractButton::clicked, this, [this, click] { (this->*click)(); });
    };
    button(m_buttonSave, "buttonSave", "保 存", "保存(S)", Qt::Key_S, 2640, &FrmfindGrid::buttonSave_Click);
    button(m_buttonBack, "buttonBack", "退 出", "退 出(Q)", Qt::Key_Q, 4080, &FrmfindGrid::buttonBack_Click);

    const QList<QWidget*> order{m_cboPrinter, m_ComboPaper, m_ComboColor, m_ComboDirection, m_ComboQuality, m_Ttop,
                                m_Tbotton,    m_Tleft,      m_Tright,     m_buttonSave,     m_buttonBack};
    // Links each control to its successor, so the list must follow the order on screen and every
    // control in it must already exist.
    for (int i = 0; i + 1 < order.size(); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
    m_cboPrinter->setFocus();
}

// -------------------------------------------------------------------- load

void FrmfindGrid::Form_Load() {
    ApplyTheme();
    // Must come before the settings are loaded, because preselecting the stored choices reads
    // these tables.
    PrinterLists::InitPrinterConstantTables(Tables);
    LoadGridPrintSettings();
}

void FrmfindGrid::ApplyTheme() { FormChrome::ApplyDialogTheme(window(), Picdata(), {buttonSave(), buttonBack()}); }

// The stored margins as they were typed; the stored printer, when it is
// installed, chosen with its papers and the stored paper. A choice stored
// as something no list offers leaves that list without one, so that saving
// asks for it.
void FrmfindGrid::LoadGridPrintSettings() {
    Ttop()->SetText(setting("bTop"));
    Tbotton()->SetText(setting("bBotton"));
    Tleft()->SetText(setting("bLeft"));
    Tright()->SetText(setting("bRight"));
    const QString printer = setting("mPrinter");
    const int paper = storedChoice("mPaper");
    const int color = storedChoice("mColor");
    const int direction = storedChoice("mDirection");
    const int quality = storedChoice("mQuality");
    // The list needs its entries before the stored printer can be selected in it.
    PrinterLists::FillPrinterList(cboPrinter());
    PrinterLists::PreselectPrinterSettings(printerLists(), Tables, printer, paper, color, direction, quality);
}

PrinterLists::Lists FrmfindGrid::printerLists() {
    // The initialisers are positional and must keep the order of the fields in Lists. The callback
    // gives PrinterLists the same handler that a choice in the printer list runs.
    return {cboPrinter(), ComboPaper(), ComboColor(), ComboDirection(), ComboQuality(), [this] { cboPrinter_Click(); }};
}

void FrmfindGrid::cboPrinter_Click() { PrinterLists::PrinterChosen(cboPrinter(), ComboPaper()); }

// ------------------------------------------------------------ check, save

bool FrmfindGrid::ValidateGridPrintSettings() {
    return PrinterLists::CheckSettings(printerLists(), {{Ttop(), "上边距应该为数字"},
                                                        {Tbotton(), "下边距应该为数字"},
                                                        {Tleft(), "左边距应该为数字"},
                                                        {Tright(), "右边距应该为数字"}});
}

void FrmfindGrid::buttonSave_Click() {
    if (!ValidateGridPrintSettings()) return;
    const QString section = QStringLiteral("gridprint");
    // Margins are stored as typed, in millimetres; GridPrinter::SetupGridPrinter converts them,
    // 25.4 becoming 1440 twips. The key names, bBotton included, must match those read there and
    // in LoadGridPrintSettings, or the value reads back empty.
    const QList<Profile::Entry> keys = QList<Profile::Entry>{
        {section, "bTop", Ttop()->Text()},
        {section, "bBotton", Tbotton()->Text()},
        {section, "bLeft", Tleft()->Text()},
        {section, "bRight", Tright()->Text()},
    } + PrinterLists::ChosenEntries(printerLists(), Tables, section);
    // One write: the page setup is saved whole, or not at all and said so.
    if (!Profile::WriteStrings(keys, Modini::IniPath())) {
        MsgBox(QStringLiteral("打印设置未能保存，无法写入设置文件：") + "\r\n" + Modini::IniPath(), vb::vbCritical,
               QStringLiteral("错误"));
        // Returning before Unload keeps the entries on screen, so the user can try again.
        return;
    }
    Unload();
}

// Closes without writing any of the entries to the settings file.
void FrmfindGrid::buttonBack_Click() { Unload(); }
