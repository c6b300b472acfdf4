#pragma once
#include "platform/datepicker.h"
#include "platform/flexgrid.h"
#include "platform/forms.h"
#include "platform/linecontrol.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "query/GridPrinter.h"
#include <QLabel>
#include <QVariantList>
#include <array>

// The workload statistics window "统计报表": six kinds of statistic over a
// period of report dates, laid out in the grid as a titled table with a date
// line, a header row, one row per report or group and a totals row. The
// grid's title, date and totals rows are merged rows, and the title and date
// carry their own font size in their first cell, so that grid printing
// prints the table as it is shown.
class FrmTJ : public Form {
    Q_OBJECT
public:
    static FrmTJ& Get();

    static constexpr int KindCount = 6;
    // The kinds' titles (grid row 0) and first headers.
    static QString Title(int kind);
    static QString FirstHeader(int kind);

    // The statement of a kind over a period, with its bound values: three
    // fields a row (key, reports or name, fee).
    struct Statement {
        QString Sql;
        QVariantList Params;
    };
    static Statement StatementFor(int kind, const QDate& first, const QDate& last);

    // The selected kind, 0 to 5.
    int CurrentReportKind = 0;

    FORM_CONTROL(PictureBox, Pictool)
    FORM_CONTROL(ThemedButton, CmdTJ)
    FORM_CONTROL(LineControl, Linetool1)
    FORM_CONTROL(ThemedButton, CmdPrintSet)
    FORM_CONTROL(ThemedButton, CmdPrint)
    FORM_CONTROL(ThemedButton, ButtnQuit)
    FORM_CONTROL(PictureBox, Picrptsel)
    FORM_CONTROL(PictureBox, Pictj)
    FORM_CONTROL(QLabel, Label6)
    FORM_CONTROL(DatePicker, DTPicker1)
    FORM_CONTROL(QLabel, Label7)
    FORM_CONTROL(DatePicker, DTPicker2)
    FORM_CONTROL(LineControl, Pictjline)
    FORM_CONTROL(PictureBox, Pictitle)
    FORM_CONTROL(PictureBox, Picgrid)
    FORM_CONTROL(FlexGrid, MGrid)
    // The kind buttons, index = kind.
    ThemedButton* BtnList(int index);

    void CmdTJ_Click();
    void BtnList_Click(int index);
    void CmdPrint_Click();
    void CmdPrintSet_Click();
    void ButtnQuit_Click();
    void Pictj_Resize();
    void Pictitle_Resize();
    void Pictool_Resize();

    void SelectReport(int kind);
    void ApplyTheme();
    void DrawRptselTitle();
    void DrawTjTitle();
    void DrawGridTitle();

    // Grid printing: the page setup read at loading and before each print.
    GridPrinter GridPrinting;
    void SetupGridPrinter() { GridPrinting.SetupGridPrinter(); }
    bool PrintGrid(FlexGrid* grid) { return grid && GridPrinting.PrintGrid(*grid); }

protected:
    FrmTJ();
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;
    void Form_Resize() override;

private:
    std::array<QPointer<ThemedButton>, KindCount> m_BtnList;
};
