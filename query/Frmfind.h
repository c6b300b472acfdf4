#pragma once
#include "platform/datepicker.h"
#include "platform/flexgrid.h"
#include "platform/forms.h"
#include "platform/linecontrol.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "platform/themedtextbox.h"
#include "query/BackgroundQuery.h"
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
    // with the message that says why. Terms are the filled inputs' parts in
    // order, from which the statement that runs is made.
    struct Term {
        enum Kind { Period, Equal, Code, Like, Number };
        Kind kind;
        QString column;
        QString sql;   // "column op ?"
        QString text;  // the same with the value written in
        QVariant value;
        QString typed;  // a like term's text as typed
    };
    struct Condition {
        QString Where;
        QVariantList Params;
        QString Text;
        QWidget* Invalid = nullptr;
        QString Message;
        std::vector<Term> Terms;
    };
    Condition BuildCondition();
    // The statement head: the result grid's fields in column order, the
    // report's key last.
    static QString ResultSelect();

    // The statement that runs for a condition and its values. Plain, the
    // database finds the rows by the period or by a code. A text searched
    // within a short column (the name, the examination name, the conclusion,
    // the body parts) over a long period is first looked for in that
    // column's index: the matching keys, then those reports, which reads
    // megabytes instead of every report of the period.
    struct Statement {
        QString Sql;
        QVariantList Params;
    };
    static Statement PlainStatement(const Condition& c);
    // The like term answered from its index first; -1 when the condition
    // has none, or names an X-ray, in-patient or out-patient number (found
    // at once by its own index).
    static int IndexFirstTerm(const Condition& c);
    static Statement IndexFirstStatement(const Condition& c, int term);
    // A period holding at most this many reports is searched by date.
    static constexpr int NarrowPeriodMin = 5000;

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
    void fillResult(PackedRows&& rows);

    QString m_sql;
    // The searches run here, off the window's thread.
    BackgroundQuery m_search;
    std::array<QPointer<QLabel>, 16> m_labels;
    std::array<QPointer<QCheckBox>, 22> m_xm;
};
