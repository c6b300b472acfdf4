#pragma once
#include "core/ModADOconnect.h"
#include "platform/flexgrid.h"
#include "platform/forms.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "platform/themedtextbox.h"
#include <QLabel>
#include <QList>
#include <QString>

// The list-and-edit frame that the dictionary forms share: a tool bar with
// New, Update, Delete, Save and Quit, a grid that lists one table, a data
// panel with the boxes of the row shown, and the cycle of browsing, inserting
// and updating. The list is read once, at load; every change is written at
// once by one statement and then mirrored into the grid by the form itself.
//
// States: empty (only the blank row 1; only New on), browsing (New, Update
// and Delete on), inserting and updating (only Save on). The grid's highlight
// mode is the mark of a list with rows: 0 with a white selection colour while
// only the blank row is there, 1 with the button-shadow colour once a row is.
//
// Each form gives its table, list query, columns, boxes, checks, statements
// and messages through the virtual members below; the order of the steps,
// the button states, the edit modes, the empty-list handling and the
// selection rules are the frame's.
class DictForm : public Form {
    Q_OBJECT
public:
    FORM_CONTROL(PictureBox, Pictool)
    FORM_CONTROL(ThemedButton, ButtnNew)
    FORM_CONTROL(ThemedButton, ButtnUpdate)
    FORM_CONTROL(ThemedButton, ButtnDel)
    FORM_CONTROL(ThemedButton, ButtnSave)
    FORM_CONTROL(ThemedButton, ButtnQuit)
    FORM_CONTROL(FlexGrid, MSHFlexGrid1)
    FORM_CONTROL(PictureBox, Picdata)

    // Empty while browsing, "insert" after New, "update" after Update.
    QString EditMode;
    // The key of the row the boxes show, as text: a typed code, or the
    // decimal text of an autonumber key. "" (or "0" for a number) when no row
    // is shown. Update and delete statements find the row by it, so an
    // update may change a typed code itself.
    QString OriginalKey;
    // The same member under the name that the users, departments, parts and
    // categories forms give it.
    QString& SelectedKey = OriginalKey;

    // Handlers.
    void MSHFlexGrid1_SelChange();
    void MSHFlexGrid1_MouseUp(int Button, int Shift, double X, double Y);
    void ButtnNew_Click();
    void ButtnUpdate_Click();
    void ButtnSave_Click();
    void ButtnDel_Click();
    void ButtnQuit_Click();
    void LoadList();
    void ApplyTheme();

    // True while the grid lists rows (its highlight mode is not 0).
    bool ListHasRows();
    // True when a row is shown: a key that is not empty (and not 0 for a
    // number).
    bool HasKey() const;
    static constexpr int32_t FilledSelColor = int32_t(0x80000010);  // button shadow
    static constexpr int32_t EmptySelColor = 0xFFFFFF;

protected:
    explicit DictForm(const QString& name);

    struct GridColumn {
        QString header;
        int width;  // twips
        int align;  // the data cells'; headers are centred
    };
    struct Message {
        QString text;
        int icon;  // vb::vbCritical or vb::vbInformation
        QString title;
    };

    // ---- what each form gives.
    virtual QString FormCaption() const = 0;
    // The client area in twips; the tool bar, the grid and the data panel
    // keep the frame's places.
    virtual QSize ClientTwips() const { return {8115, 5235}; }
    virtual int QuitButtonLeft() const { return 7200; }
    // Which of New and Delete the form has (all have Update, Save and Quit).
    virtual bool HasNewAndDelete() const { return true; }
    // Builds the labels and boxes into the data panel.
    virtual void CreateBoxes(PictureBox* panel) = 0;
    virtual QList<GridColumn> Columns() const = 0;
    virtual QString ListQuery() const = 0;
    // Whether the key is an autonumber, held as a number.
    virtual bool KeyIsNumber() const { return false; }
    // Runs before the list is read (lists the boxes offer).
    virtual void BeforeList() {}
    // Writes record i of the list query into grid row `row`; by default
    // field k into column k, Null as the empty text.
    virtual void WriteListRow(int row, const Recordset& rs, int i);
    // After a load with rows: fills the boxes from row 1 (rs is the list).
    virtual void ShowFirstRow(const Recordset& rs) { ShowGridRow(1); }
    // The selection display's filling of the boxes and the key for the row
    // shown; false stops the step (the buttons and the mode stay).
    virtual bool ShowSelectedRow(int row);
    // Fills the boxes from the grid row.
    virtual void ShowGridRow(int row) = 0;
    virtual void LockBoxes(bool locked) = 0;
    // Empties the boxes (New, and the delete of the only row).
    virtual void EmptyBoxes() = 0;
    // New: the values a new row starts with, after EmptyBoxes.
    virtual void PresetNew() {}
    virtual QWidget* FirstBox() = 0;
    virtual Message UpdateNoKeyMessage() const;
    virtual Message SavedMessage() const;
    // A form without New and Delete (Frmbgxm) leaves the members of
    // inserting and deleting alone.
    virtual QString DeleteNoKeyText() const { return {}; }
    virtual QString DeletePrompt() const { return {}; }
    // The form's own refusals of Update and Delete (a protected row); true
    // when refused (the form has shown its message).
    virtual bool RefuseUpdate() { return false; }
    virtual bool RefuseDelete() { return false; }
    // Update refills the boxes from the row.
    virtual void RefillForUpdate(int row) { ShowGridRow(row); }
    // The input checks; false when one failed (the form has shown its
    // message and put the focus where it belongs).
    virtual bool CheckInput() = 0;
    virtual QueryResult RunInsert() { return {}; }
    virtual QueryResult RunUpdate() = 0;
    virtual QueryResult RunDelete() { return {}; }
    // The cells of the row just inserted; insert is the statement's result.
    virtual QStringList InsertedCells(const QueryResult& insert) { return {}; }
    // Writes the boxes into the cells of the row updated.
    virtual void WriteUpdatedCells(int row) = 0;
    // After a row was deleted, with the key it had.
    virtual void AfterRowDeleted(const QString& key) {}

    // ---- helpers for the forms.
    // The key as a number (0 when not one).
    qint64 KeyNumber() const;
    // A label or box of the data panel, in the frame's font.
    QLabel* MakeLabel(PictureBox* panel, const char* name, const QRect& twips, const QString& caption);
    ThemedTextBox* MakeTextBox(PictureBox* panel, const char* name, const QRect& twips);
    void SetButtons(bool newOn, bool updateOn, bool deleteOn, bool saveOn);
    // Makes the row current across all columns, without running the
    // selection display.
    void SelectWholeRow(int row);
    static QFont BoxFont();
    // A grid cell as a key: the text, or the number's decimal text ("0" for
    // a cell that holds none).
    QString KeyFromCell(const QString& cell) const;

    void CreateControls(FormWindow* w) override;
    void Form_Load() override;
    void Form_Unload(int& cancel) override;

private:
    // Set while the frame moves the selection itself and shows the row on
    // its own.
    bool m_quiet = false;
};
