#pragma once
#include "editor/DicomViewerPanel.h"
#include "platform/combobox.h"
#include "platform/dicomviewer.h"
#include "platform/forms.h"
#include "platform/linecontrol.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "platform/treeview.h"

// The image browser "图像浏览": all received images of one study in the
// DICOM viewer panel, without a report. The main window fills its tree
// (touching the tree loads the window) and shows it modally; nothing comes
// back. Its layout is fixed: the viewer in a square on the left, the tree
// above the tool strip on the right.
class FrmDcmview : public Form {
    Q_OBJECT
public:
    static FrmDcmview& Get();

    FORM_CONTROL(PictureBox, Picdata)
    FORM_CONTROL(DicomViewer, dicomViewer1)
    FORM_CONTROL(TreeView, TreeView1)
    FORM_CONTROL(PictureBox, Picdcmtool)
    FORM_CONTROL(LineControl, PicpicLine2)
    FORM_CONTROL(LineControl, PicpicLine4)
    FORM_CONTROL(ThemedButton, dcmbutn1)
    FORM_CONTROL(ThemedButton, dcmbutn2)
    FORM_CONTROL(ThemedButton, dcmbutn3)
    FORM_CONTROL(ThemedButton, dcmbutn4)
    FORM_CONTROL(ThemedButton, dcmbutn5)
    FORM_CONTROL(ThemedButton, dcmbutn6)
    FORM_CONTROL(ThemedButton, dcmbutn7)
    FORM_CONTROL(ComboBox, dcmCombo1)
    FORM_CONTROL(ComboBox, dcmCombo2)
    FORM_CONTROL(ComboBox, dcmCombo4)
    FORM_CONTROL(ComboBox, dcmCombo3)
    FORM_CONTROL(ThemedButton, buttnbz)

public:
    // options.ini [input] dir, read at each load; empty when not set.
    QString ReceiveFolder;
    // The series whose file the viewer loaded last; forgotten at unload.
    QString LastSeriesKey;
    DicomViewerPanel::DialogSettings CommonDialog1;
    DicomViewerPanel Panel{ReceiveFolder, LastSeriesKey, CommonDialog1};

    void ApplyViewerTheme();

    void TreeView1_NodeClick(TreeNode* node);
    void dcmCombo1_Click();
    void dcmCombo2_Click();
    void dcmCombo3_Click();
    void dcmCombo4_Click();
    void dcmbutn1_Click();
    void dcmbutn2_Click();
    void dcmbutn3_Click();
    void dcmbutn4_Click();
    void dcmbutn5_Click();
    void dcmbutn6_Click();
    void dcmbutn7_Click();

protected:
    FrmDcmview();
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;
    void Form_Unload(int& cancel) override;
};
