#pragma once
#include "platform/datepicker.h"
#include "platform/flexgrid.h"
#include "platform/forms.h"
#include "platform/linecontrol.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "platform/themedtextbox.h"
#include "query/GridPrinter.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QVariantList>
#include <array>
#include <vector>

// The report query window "请输入查询条件": fifteen condition inputs on the
// condition tab, the column chooser on the column tab, and the result grid
// with one row per found report in 22 columns (the report's key hidden in the
// last one).
class Frmfind : public Form {
    Q_OBJECT
public:
    static Frmfind& Get();

    // The result grid's columns.
    static constexpr int ResultCols = 22;
    static constexpr int KeyCol = 21;
    struct ResultColumn {
        const char* header;
        const char* field;  // the reports column shown
        int queryWidth;     // twips, when its box is checked at the query
        int clickWidth;     // twips, when its box is checked afterwards
        bool checked;       // the box's state when the form opens
    };
    static const std::array<ResultColumn, ResultCols> Columns;

    // The condition folded from the filled inputs. Values are bound to the
    // "?" marks of Where; Text is the same condition with the values written
    // in as SQL literals, for reading. Both are empty when nothing is given.
    // Invalid names the input whose text cannot be used (a non-numeric age),
    // with the message that says why.
    struct Condition {
        QString Where;
        QVariantList Params;
        QString Text;
        QWidget* Invalid = nullptr;
        QString Message;
    };
    Condition BuildCondition();
    // The statement head: the result grid's fields in column order, the
    // report's key last.
    static QString ResultSelect();

    // The condition of the last query, values written in (a readable text
    // that begins with a blank).
    QString Sql() const { return m_sql; }
    void SetSql(const QString& s) { m_sql = s; }

    // Tool bar.
    FORM_CONTROL(PictureBox, Pictool)
    FORM_CONTROL(ThemedButton, buttonYes)
    FORM_CONTROL(LineControl, Linetool1)
    FORM_CONTROL(ThemedButton, CmdPrintSet)
    FORM_CONTROL(ThemedButton, CmdPrint)
    FORM_CONTROL(ThemedButton, buttnview)
    FORM_CONTROL(ThemedButton, ButtnQuit)
    // Tabs and their panels.
    FORM_CONTROL(ThemedButton, Buttntj)
    FORM_CONTROL(ThemedButton, Buttnxm)
    FORM_CONTROL(PictureBox, Pictiaojian)
    FORM_CONTROL(PictureBox, Picturexm)
    // Condition inputs (LabelN captions input N).
    FORM_CONTROL(DatePicker, DT1)
    FORM_CONTROL(DatePicker, DT2)
    FORM_CONTROL(QComboBox, Text3)
    FORM_CONTROL(QComboBox, Text4)
    FORM_CONTROL(ThemedTextBox, Text5)
    FORM_CONTROL(ThemedTextBox, Text6)
    FORM_CONTROL(ThemedTextBox, Text7)
    FORM_CONTROL(ThemedTextBox, Text8)
    FORM_CONTROL(ThemedTextBox, Text9)
    FORM_CONTROL(ThemedTextBox, Text10)
    FORM_CONTROL(QComboBox, Text11)
    FORM_CONTROL(ThemedTextBox, Text12)
    FORM_CONTROL(QComboBox, Text13)
    FORM_CONTROL(ThemedTextBox, Text14)
    FORM_CONTROL(ThemedTextBox, Text15)
    FORM_CONTROL(FlexGrid, MGrid)

    QLabel* Label(int n);
    // The column chooser box xmN (1..21).
    QCheckBox* xm(int n);

    // Handlers.
    void buttonYes_Click();
    void xm_Click(int n);
    void buttnview_Click();
    void CmdPrint_Click();
    void CmdPrintSet_Click();
    void ButtnQuit_Click();
    void Buttntj_Click() { SelectTab(1); }
    void Buttnxm_Click() { SelectTab(2); }
    void MGrid_MouseUp(int Button, int Shift, double X, double Y);
    void Pictool_Resize();
    void Pictiaojian_Resize();
    void Picturexm_Resize();

    void SelectTab(int n);
    void ApplyTheme();
    void ResetGrid();
    // True while the grid shows a query's result (its highlight setting).
    bool HasResult() { return MGrid()->HighLight() != 0; }

    // Grid printing: the page setup read at loading and before each print.
    GridPrinter GridPrinting;
    void SetupGridPrinter() { GridPrinting.SetupGridPrinter(); }
    bool PrintGrid(FlexGrid* grid) { return grid && GridPrinting.PrintGrid(*grid); }

protected:
    Frmfind();
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Unload(int& cancel) override;

private:
    void buildConditionPanel();
    void buildColumnPanel();
    void drawPanelBorder(PictureBox* panel, bool gapAtLeft);
    bool fillList(QComboBox* list, const QString& sql);
    void fillResult(std::vector<QVector<QString>>& rows);

    QString m_sql;
    std::array<QPointer<QLabel>, 16> m_labels;
    std::array<QPointer<QCheckBox>, 22> m_xm;
};
