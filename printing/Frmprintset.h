#pragma once
#include "platform/commondialog.h"
#include "platform/forms.h"
#include "platform/linecontrol.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "platform/themedtextbox.h"
#include "printing/PrinterLists.h"
#include "printing/ReportFont.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <array>

// The report print settings "打印设置": printer, paper and print mode,
// margins and spacings, image size, preview zoom, the nine report fonts, the
// rule colour, the footer text and the report item printed at each of the 28
// places of a page, kept in options.ini. "保 存" checks and writes them all;
// "退 出" writes nothing. Bset tells the opener whether the last opening
// saved.
class Frmprintset : public Form {
    Q_OBJECT
public:
    static Frmprintset& Get();

    FORM_CONTROL(PictureBox, Picfont)
    FORM_CONTROL(ThemedButton, A1Fontset)
    FORM_CONTROL(ThemedButton, B1Fontset)
    FORM_CONTROL(ThemedButton, C1Fontset)
    FORM_CONTROL(ThemedButton, C2Fontset)
    FORM_CONTROL(ThemedButton, D1Fontset)
    FORM_CONTROL(ThemedButton, D2Fontset)
    FORM_CONTROL(ThemedButton, E1Fontset)
    FORM_CONTROL(ThemedButton, E2Fontset)
    FORM_CONTROL(ThemedButton, F1Fontset)
    FORM_CONTROL(ThemedButton, LineSet)
    FORM_CONTROL(ThemedTextBox, Tlinecolor)
    FORM_CONTROL(PictureBox, Picprinter)
    FORM_CONTROL(QComboBox, cboPrinter)
    FORM_CONTROL(QComboBox, ComboPaper)
    FORM_CONTROL(QComboBox, ComboColor)
    FORM_CONTROL(QComboBox, ComboDirection)
    FORM_CONTROL(QComboBox, ComboQuality)
    FORM_CONTROL(ThemedTextBox, Ttop)
    FORM_CONTROL(ThemedTextBox, Tbotton)
    FORM_CONTROL(ThemedTextBox, Tleft)
    FORM_CONTROL(ThemedTextBox, Tright)
    FORM_CONTROL(ThemedTextBox, Thjj)
    FORM_CONTROL(ThemedTextBox, Thjj2)
    FORM_CONTROL(ThemedTextBox, Tpicwidth)
    FORM_CONTROL(ThemedTextBox, Tzoom)
    FORM_CONTROL(QCheckBox, Chkpic)
    FORM_CONTROL(PictureBox, Picrpt)
    FORM_CONTROL(ThemedTextBox, Tdjj1)
    FORM_CONTROL(ThemedTextBox, Tdjj2)
    FORM_CONTROL(ThemedTextBox, Tdjj3)
    FORM_CONTROL(ThemedTextBox, Tdjj4)
    FORM_CONTROL(ThemedTextBox, Txtfoot)
    FORM_CONTROL(ThemedTextBox, Txthead)
    FORM_CONTROL(PictureBox, Pictool)
    FORM_CONTROL(ThemedButton, ButtnSave)
    FORM_CONTROL(ThemedButton, ButtnQuit)

public:
    // The 28 position lists: print position p is Comboxm(p - 1).
    QComboBox* Comboxm(int index);

    // True when the last opening ended with a save.
    bool Bset() const { return m_bset; }

    // The nine fonts being edited (index 1 to 9), the rule colour, and the
    // value tables of the three fixed lists.
    std::array<ReportFontSetting, 10> Fonts;
    int32_t RuleColor = 0;
    PrinterLists::Tables Tables;
    // The font and colour dialog.
    CommonDialog Cdfont;

    void ApplyTheme();
    void FillReportItemCombos();
    void LoadPrintSettings();
    void ChooseReportFont(int n);
    bool ValidatePrintSettings();
    void ButtnSave_Click();
    void ButtnQuit_Click();
    void LineSet_Click();
    void Comboxm_Click(int index);
    void cboPrinter_Click();

    // The reports column that report item k (1 to 22) prints.
    static constexpr int ItemColumn[23] = {0,  24, 1,  2,  3,  5,  6,  7,  21, 8,  22, 9,
                                           20, 12, 11, 14, 23, 15, 18, 19, 17, 13, 10};

protected:
    Frmprintset();
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;

private:
    void showRuleColor();
    PrinterLists::Lists printerLists();
    QList<QPointer<QComboBox>> m_Comboxm;
    bool m_bset = false;
    // False when the report items could not be read: the position lists are
    // empty then, and a save keeps the stored positions.
    bool m_itemsLoaded = false;
};
