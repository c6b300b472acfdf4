#pragma once
#include "platform/profile.h"
#include <QList>
#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>

class QComboBox;
class QWidget;
class ThemedTextBox;

// The printer half of a print settings dialog: the system's printers
// (cboPrinter), the chosen printer's paper forms (ComboPaper) and the three
// fixed lists of colour mode, orientation and print quality with the value
// tables behind them. The report print settings dialog and the grid page
// setup each pass their own five lists and keep their own tables.
//
// The lists are drop-down boxes that can be typed into; a text typed there
// is no choice (ListIndex -1), even when it equals an entry's.
namespace PrinterLists {

struct Tables {
    std::array<int16_t, 2> ColorModeTable{};
    std::array<int16_t, 2> OrientationTable{};
    std::array<int16_t, 4> PrintQualityTable{};
};

// The host's five lists and its printer list's click handler.
struct Lists {
    QComboBox* cboPrinter = nullptr;
    QComboBox* ComboPaper = nullptr;
    QComboBox* ComboColor = nullptr;
    QComboBox* ComboDirection = nullptr;
    QComboBox* ComboQuality = nullptr;
    std::function<void()> cboPrinter_Click;
};

// Where a dialog has its five lists on their panel, in twips: the first at
// `top`, each further one `step` lower, the box at boxLeft and boxWidth
// wide, its caption before it at labelLeft.
struct Placement {
    int labelLeft, boxLeft, boxWidth, top, step;
};

// Makes the five lists (cboPrinter, ComboPaper, ComboColor, ComboDirection,
// ComboQuality) on panel, each after its caption ("打 印 机：" ...), into
// the members given, as drop-down lists; a pick of a printer runs
// cboPrinter_Click.
void MakeLists(QWidget* panel, const Placement& at, const std::array<QPointer<QComboBox>*, 5>& members,
               std::function<void()> cboPrinter_Click);

// Makes the box a drop-down list as the dialogs have it: typing is allowed
// but picks nothing; only a pick (mouse, arrow keys, the program) chooses.
// onClick runs on the user's pick.
void MakeDropDown(QComboBox* box, std::function<void()> onClick = {});
// The chosen entry, -1 for none (or for typed text).
int ListIndex(const QComboBox* box);
// Chooses the entry (-1: none, the text emptied). It runs no click handler:
// the caller raises its own, as the forms' list does.
void SetListIndex(QComboBox* box, int index);
qint64 ItemData(const QComboBox* box, int index);

void InitPrinterConstantTables(Tables& t);
// The installed printers' device names, in the system's order.
void FillPrinterList(QComboBox* cboPrinter);
// The work of the printer list's click: the printer at the chosen position
// becomes the application's printer, then its papers fill the paper list.
void PrinterChosen(QComboBox* cboPrinter, QComboBox* ComboPaper);
// The application printer's paper forms, with their ids as item data, its
// current paper chosen. A printer without any: a message, and the list keeps
// what it had.
void FillPaperList(QComboBox* ComboPaper);
// After FillPrinterList: the current printer, then the saved one, the saved
// paper, and the three fixed lists with the saved values chosen.
void PreselectPrinterSettings(const Lists& lists, const Tables& t, const QString& deviceName, int paper, int color,
                              int orientation, int quality);

// Checks a dialog's settings before they are saved: each of the five lists
// must have a choice (else "请选择正确的打印机" and the like, titled
// "设置错误"), then each box a number (else its own message, titled "错误").
// The first that fails is told, takes the focus with its text selected, and
// false is returned.
bool CheckSettings(const Lists& lists, std::initializer_list<std::pair<ThemedTextBox*, const char*>> numbers);
// The choices as options.ini keeps them in section: mPrinter (the device
// name), mPaper (the paper's id), mColor, mDirection and mQuality (their
// table values). Every list must have a choice (CheckSettings).
QList<Profile::Entry> ChosenEntries(const Lists& lists, const Tables& t, const QString& section);

// The first position whose table value equals the value, -1 for none.
template <size_t N>
int PositionOf(const std::array<int16_t, N>& table, int value) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == value) return int(i);
    return -1;
}
}
