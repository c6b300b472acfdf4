#pragma once
#include "core/ModADOconnect.h"
#include "platform/combobox.h"
#include "platform/flexgrid.h"
#include "platform/forms.h"
#include "platform/linecontrol.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "platform/themedtextbox.h"
#include "platform/treeview.h"
#include "core/Mmain.h"
#include <QLabel>
#include <QPointer>
#include <array>
#include <QVector>

// The template manager "模板管理": the body parts and their categories as a
// tree, the templates of the node clicked in a grid, the template selected
// in five fields below it, and New, Update, Save and Delete of templates.
//
// It is also the report editor's template picker (OpenStatus "load": the
// Load button merges the template shown into the report) and its template
// saver (Savebj "insert": the editor's texts arrive in the fields, ready to
// be filed under a part and category).
class FrmMBmanager : public Form {
    Q_OBJECT
public:
    static FrmMBmanager& Get();

    FORM_CONTROL(PictureBox, Pictool)
    FORM_CONTROL(ThemedButton, ButtnNew)
    FORM_CONTROL(ThemedButton, ButtnUpdate)
    FORM_CONTROL(ThemedButton, ButtnDel)
    FORM_CONTROL(ThemedButton, ButtnSave)
    FORM_CONTROL(ThemedButton, ButtnLoad)
    FORM_CONTROL(ThemedButton, ButtnQuit)
    FORM_CONTROL(LineControl, Linetool1)
    FORM_CONTROL(PictureBox, PicTree)
    FORM_CONTROL(TreeView, TreeView1)
    FORM_CONTROL(FlexGrid, MSHFlexGrid1)
    FORM_CONTROL(PictureBox, Picdata)
    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(ComboBox, Combopart)
    FORM_CONTROL(QLabel, Label2)
    FORM_CONTROL(ComboBox, Comboassort)
    FORM_CONTROL(QLabel, Label3)
    FORM_CONTROL(ThemedTextBox, Text1)
    FORM_CONTROL(QLabel, Label4)
    FORM_CONTROL(ThemedTextArea, Text2)
    FORM_CONTROL(QLabel, Label5)
    FORM_CONTROL(ThemedTextArea, Text3)

    // "load": the editor's template picker (Load shown); anything else:
    // plain management. Kept until an opener sets it again; Quit empties it.
    QString OpenStatus;
    // The mode of Save: "insert" adds a template, "update" rewrites the one
    // shown. The editor sets "insert" to open the form as template saver.
    void SetSavebj(const QString& mode) { EditMode = mode; }

    QString EditMode;
    // The mbid of the template shown; 0 when none.
    qint64 OriginalKey = 0;
    // The partid of each entry of Combopart and the assortid of each entry
    // of Comboassort, in entry order.
    QVector<qint64> PartIds;
    QVector<qint64> AssortIds;

    // Handlers.
    void TreeView1_Click();
    void MSHFlexGrid1_SelChange();
    void MSHFlexGrid1_MouseUp(int Button, int Shift, double X, double Y);
    void Combopart_Click();
    void Comboassort_Click();
    void ButtnNew_Click();
    void ButtnUpdate_Click();
    void ButtnSave_Click();
    void ButtnDel_Click();
    void ButtnLoad_Click();
    void ButtnQuit_Click();

    // Procedures.
    void ApplyTheme();
    void LoadItemCaptions();
    void BuildTemplateTree();
    void ResetTemplateGrid();
    void SelectComboItemByText(ComboBox* combo);

    // Locks the five fields (dark grey text) or unlocks them (black text).
    void LockFields(bool locked);
    // Picks the node with the key and lists it, as a click on it does.
    void ClickNode(const QString& key);

    // The report fields a template is merged into, and the merge itself:
    // each template text is added after the report's own text and a
    // separator, or stands alone when the report's is empty.
    struct TemplateTexts {
        QString part, name, findings, conclusion;
    };
    static TemplateTexts MergeTemplate(const TemplateTexts& report, const TemplateTexts& templ);

    static constexpr int32_t LockedTextColor = 0x404040;
    static constexpr int32_t FilledSelColor = int32_t(0x80000010);

protected:
    FrmMBmanager();
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Unload(int& cancel) override;

private:
    void setButtons(std::initializer_list<std::pair<ThemedButton*, bool>> states);
    // Buttons that follow the templates right: on with it, unchanged without.
    void enableWithRight(std::initializer_list<ThemedButton*> buttons);
    void clearFields();
    bool comboPicked(ComboBox* c) const;
    void applyTheme(FormWindow* w);
    bool m_quiet = false;
    // The window the theme was last drawn on, and the theme it was: a window
    // built ahead of its opening is drawn then, and is only drawn again at
    // its loading when the theme has changed meanwhile.
    QPointer<QWidget> m_themedWindow;
    std::array<int32_t, Mmain::PaletteSlotCount> m_themeApplied{};
};
