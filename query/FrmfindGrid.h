#pragma once
#include "platform/forms.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "platform/themedtextbox.h"
#include "printing/PrinterLists.h"
#include <QComboBox>
#include <QLabel>

// The page setup of grid printing "打印设置": printer, paper, colour mode,
// orientation, print quality and the four margins in millimetres, kept in
// options.ini [gridprint]. The query and statistics forms open it; their next
// print reads what it saved. Choosing a printer makes it the application's
// printer at once, saved or not.
class FrmfindGrid : public Form {
    Q_OBJECT
public:
    static FrmfindGrid& Get();

    FORM_CONTROL(PictureBox, Picdata)
    FORM_CONTROL(QComboBox, cboPrinter)
    FORM_CONTROL(QComboBox, ComboPaper)
    FORM_CONTROL(QComboBox, ComboColor)
    FORM_CONTROL(QComboBox, ComboDirection)
    FORM_CONTROL(QComboBox, ComboQuality)
    FORM_CONTROL(ThemedTextBox, Ttop)
    FORM_CONTROL(ThemedTextBox, Tbotton)
    FORM_CONTROL(ThemedTextBox, Tleft)
    FORM_CONTROL(ThemedTextBox, Tright)
    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(ThemedButton, buttonSave)
    FORM_CONTROL(ThemedButton, buttonBack)

    // The value tables of the colour, orientation and quality lists.
    PrinterLists::Tables Tables;

    void ApplyTheme();
    void LoadGridPrintSettings();
    bool ValidateGridPrintSettings();
    void cboPrinter_Click();
    void buttonSave_Click();
    void buttonBack_Click();

protected:
    FrmfindGrid();
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;

private:
    PrinterLists::Lists printerLists();
};
