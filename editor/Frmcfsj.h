#pragma once
#include "platform/flexgrid.h"
#include "platform/forms.h"
#include "platform/themedbutton.h"
#include <QString>

// The prior-reports dialog "相关报告记录": the stored reports that match what
// the user has just typed into the editor's X-ray number or patient name,
// listed so that one can be read (View) or taken over as the start of the
// report being written (Copy). Owned by the open editor, into which both
// load the chosen report.
class Frmcfsj : public Form {
    Q_OBJECT
public:
    static Frmcfsj& Get();

    FORM_CONTROL(FlexGrid, MSHFlexGrid1)
    FORM_CONTROL(ThemedButton, ButtnViewer)
    FORM_CONTROL(ThemedButton, ButtnCopy)
    FORM_CONTROL(ThemedButton, ButtnClose)

    // The statement whose rows are listed: a whole reports row each
    // ("select * from reports where ..."). Its values are quoted with
    // ModADOconnect::SqlQuote by whoever builds it. Set before every showing.
    QString Sql;

    // The grid's columns.
    enum Column { ColXray = 0, ColName, ColSex, ColAge, ColPart, ColDate, ColDoctor, ColKey, ColumnCount };

    void ButtnViewer_Click();
    void ButtnCopy_Click();
    void ButtnClose_Click();
    void ApplyTheme();
    void FillPriorReportGrid();
    // True while the grid lists reports (its highlight is on).
    bool HasRows();

protected:
    Frmcfsj();
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;

private:
    void load(bool copy);
};
