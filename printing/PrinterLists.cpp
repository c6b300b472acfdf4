/*
 * Fills the five lists of a print settings dialog, reads the choices back and turns them into
 * profile entries. Each box carries a flag property that typing sets and a pick clears; ListIndex
 * goes by it, and so do the checks before saving. The tables and the printer list have to be
 * filled before PreselectPrinterSettings, and CheckSettings has to pass before ChosenEntries.
 * Choosing a printer also switches the shared Printer instance, from which FillPaperList takes its
 * papers.
 */
#include "printing/PrinterLists.h"
#include "platform/forms.h"
#include "platform/msgbox.h"
#include "platform/printer.h"
#include "platform/themedtextbox.h"
#include "printing/ReportText.h"
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

namespace PrinterLists {
namespace {
// Set on a box while its text is typed rather than picked.
const char* const TypedProperty = "kelvoraTyped";
}

void MakeDropDown(QComboBox* box, std::function<void()> onClick) {
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setCompleter(nullptr);
    // The box would pick the entry that a typed text names when the typing
    // ends: typed text is no choice.
    QObject::disconnect(box->lineEdit(), &QLineEdit::editingFinished, box, nullptr);
    QObject::disconnect(box->lineEdit(), &QLineEdit::returnPressed, box, nullptr);
    // textEdited comes from the user's typing, not from text set by the program, so a pick that
    // rewrites the text doesn't raise the flag.
    QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box, [box] { box->setProperty(TypedProperty, true); });
    // activated fires on the user's pick alone; an index set by the program has to clear the flag
    // itself, as SetListIndex does.
    QObject::connect(box, &QComboBox::activated, box, [box, onClick] {
        box->setProperty(TypedProperty, false);
        if (onClick) onClick();
    });
}

void MakeLists(QWidget* panel, const Placement& at, const std::array<QPointer<QComboBox>*, 5>& members,
               std::function<void()> cboPrinter_Click) {
    static const char* const names[] = {"cboPrinter", "ComboPaper", "ComboColor", "ComboDirection", "ComboQuality"};
    static const char* const captions[] = {"打 印 机：", "打印纸张：", "颜色模式：", "打印方向：", "打印质量："};
    for (int i = 0; i < 5; ++i) {
        const int top = at.top + i * at.step;
        auto* label = new QLabel(QString::fromUtf8(captions[i]), panel);
        label->setGeometry(Twips::ToPx(QRect(at.labelLeft, top + 45, 1050, 270)));
        label->setAttribute(Qt::WA_TranslucentBackground);
        auto* box = new QComboBox(panel);
        box->setObjectName(names[i]);
        box->setGeometry(Twips::ToPx(QRect(at.boxLeft, top, at.boxWidth, 330)));
        *members[size_t(i)] = box;
        // The printer list alone gets a click handler, since the papers depend on it.
        MakeDropDown(box, i == 0 ? cboPrinter_Click : std::function<void()>());
    }
}

int ListIndex(const QComboBox* box) {
    // While the user types, currentIndex still names the earlier pick, so the flag has to overrule
    // it. A box without the property reads as not typed.
    if (!box || box->property(TypedProperty).toBool()) return -1;
    return box->currentIndex();
}

void SetListIndex(QComboBox* box, int index) {
    // An index outside the list changes nothing: the old choice and the typed flag both stay.
    if (!box || index < -1 || index >= box->count()) return;
    box->setProperty(TypedProperty, false);
    box->setCurrentIndex(index);
    if (index < 0 && box->isEditable()) box->setEditText(QString());
}

// Index -1 or an entry without data gives 0, the same as a missing box.
qint64 ItemData(const QComboBox* box, int index) { return box ? box->itemData(index).toLongLong() : 0; }

// A table position is a row of its list, so these orders must match the texts that
// PreselectPrinterSettings adds: orientation 2 is at position 1, "横向打印".
void InitPrinterConstantTables(Tables& t) {
    t.ColorModeTable = {1, 2};
    t.OrientationTable = {1, 2};
    t.PrintQualityTable = {-1, -2, -3, -4};
}

void FillPrinterList(QComboBox* cboPrinter) {
    cboPrinter->clear();
    cboPrinter->setProperty(TypedProperty, false);
    cboPrinter->addItems(Printer::DeviceNames());
    // Qt makes the first entry current when an empty box is filled; this takes that choice back.
    cboPrinter->setCurrentIndex(-1);
    cboPrinter->setEditText(QString());
}

void PrinterChosen(QComboBox* cboPrinter, QComboBox* ComboPaper) {
    const int at = ListIndex(cboPrinter);
    const QStringList names = Printer::DeviceNames();
    // The list stands for the system's printers in their order; a printer
    // that went since the list was filled changes nothing.
    if (at >= 0 && at < names.size() && names[at] == cboPrinter->itemText(at)) Printer::Instance().Select(names[at]);
    // Runs even when no printer was selected above; the list then shows the papers of the printer
    // still in force.
    FillPaperList(ComboPaper);
}

void FillPaperList(QComboBox* ComboPaper) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Printer& printer = Printer::Instance();
    bool reachable = false;
    const QList<PaperForm> forms = Printer::PaperFormsOf(printer.DeviceName(), &reachable);
    // A printer that can't be reached goes past this test without a message, and its paper list is
    // rebuilt from whatever forms came back.
    if (reachable && forms.isEmpty()) {
        // Override cursors stack, so each way out needs its own restore; here it comes before the
        // message, which waits for the user.
        QApplication::restoreOverrideCursor();
        MsgBox(QStringLiteral("该打印机无有效的打印纸张大小"), vb::vbInformation, QStringLiteral("打印"));
        return;
    }
    ComboPaper->clear();
    ComboPaper->setProperty(TypedProperty, false);
    const int current = printer.PaperSize();
    int chosen = -1;
    for (const PaperForm& f : forms) {
        ComboPaper->addItem(f.Name, QVariant::fromValue<qlonglong>(f.Id));
        if (chosen < 0 && f.Id == current) chosen = ComboPaper->count() - 1;
    }
    SetListIndex(ComboPaper, chosen);
    QApplication::restoreOverrideCursor();
}

void PreselectPrinterSettings(const Lists& lists, const Tables& t, const QString& deviceName, int paper, int color,
                              int orientation, int quality) {
    // SetListIndex raises no click, so the handler is run by hand. It refills the papers, which is
    // why both printers are tried before the saved paper is looked up.
    auto choosePrinter = [&](const QString& name) {
        const int at = lists.cboPrinter->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (at < 0) return;
        SetListIndex(lists.cboPrinter, at);
        if (lists.cboPrinter_Click) lists.cboPrinter_Click();
    };
    // 1.-2.
    choosePrinter(Printer::Instance().DeviceName());
    // If the saved printer is no longer listed, the current one and its papers stay.
    choosePrinter(deviceName);
    // 3.
    for (int i = 0; i < lists.ComboPaper->count(); ++i)
        if (ItemData(lists.ComboPaper, i) == paper) {
            // Without a match the paper that FillPaperList chose stays.
            SetListIndex(lists.ComboPaper, i);
            break;
        }
    // 4.
    lists.ComboColor->addItems({QStringLiteral("单色输出"), QStringLiteral("彩色输出")});
    // A saved value that the table lacks gives -1, which clears the entry Qt chose on filling;
    // CheckSettings then refuses the list until the user picks.
    SetListIndex(lists.ComboColor, PositionOf(t.ColorModeTable, color));
    lists.ComboDirection->addItems({QStringLiteral("纵向打印"), QStringLiteral("横向打印")});
    SetListIndex(lists.ComboDirection, PositionOf(t.OrientationTable, orientation));
    lists.ComboQuality->addItems({QStringLiteral("草稿打印质量"), QStringLiteral("低级打印质量"),
                                  QStringLiteral("中等打印质量"), QStringLiteral("高级打印质量")});
    SetListIndex(lists.ComboQuality, PositionOf(t.PrintQualityTable, quality));
}

bool CheckSettings(const Lists& lists, std::initializer_list<std::pair<ThemedTextBox*, const char*>> numbers) {
    // Returns false so that a failing check can return its result directly.
    auto refuse = [](QWidget* control, const QString& message, const QString& title) {
        MsgBox(message, vb::vbCritical | vb::vbOKOnly, title);
        control->setFocus();
        if (auto* box = qobject_cast<QComboBox*>(control)) {
            if (box->lineEdit()) box->lineEdit()->selectAll();
        } else if (auto* text = qobject_cast<ThemedTextBox*>(control)) {
            text->SetSelStart(0);
            text->SetSelLength(int(text->Text().size()));
        }
        return false;
    };
    const std::pair<QComboBox*, const char*> boxes[] = {{lists.cboPrinter, "请选择正确的打印机"},
                                                        {lists.ComboPaper, "请选择正确的打印纸张"},
                                                        {lists.ComboColor, "请选择正确的打印颜色模式设置"},
                                                        {lists.ComboDirection, "请选择正确的打印方向设置"},
                                                        {lists.ComboQuality, "请选择正确的打印质量设置"}};
    for (const auto& [box, message] : boxes)
        if (ListIndex(box) < 0) return refuse(box, QString::fromUtf8(message), QStringLiteral("设置错误"));
    for (const auto& [box, message] : numbers) {
        bool ok = false;
        // The number itself is dropped; what counts is whether the text reads as one.
        ReportText::ToNumber(box->Text(), &ok);
        if (!ok) return refuse(box, QString::fromUtf8(message), QStringLiteral("错误"));
    }
    return true;
}

// An index of -1 cast to size_t would reach far past a table's end, hence the need for a choice in
// each list. The third quality entry, position 2, is saved as -3.
QList<Profile::Entry> ChosenEntries(const Lists& lists, const Tables& t, const QString& section) {
    return {
        {section, "mPrinter", lists.cboPrinter->itemText(ListIndex(lists.cboPrinter))},
        {section, "mPaper", QString::number(ItemData(lists.ComboPaper, ListIndex(lists.ComboPaper)))},
        {section, "mColor", QString::number(t.ColorModeTable[size_t(ListIndex(lists.ComboColor))])},
        {section, "mDirection", QString::number(t.OrientationTable[size_t(ListIndex(lists.ComboDirection))])},
        {section, "mQuality", QString::number(t.PrintQualityTable[size_t(ListIndex(lists.ComboQuality))])},
    };
}
}
