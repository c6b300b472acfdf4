#pragma once
#include "editor/DicomViewerPanel.h"
#include "editor/ImageTree.h"
#include "platform/combobox.h"
#include "platform/controlarray.h"
#include "platform/dicomviewer.h"
#include "platform/flexgrid.h"
#include "platform/forms.h"
#include "platform/labelcontrol.h"
#include "platform/linecontrol.h"
#include "platform/picturebox.h"
#include "platform/shapecontrol.h"
#include "platform/themedbutton.h"
#include "platform/themedtextbox.h"
#include "platform/treeview.h"
#include <QLabel>
#include <QList>
#include <QString>

class TreeNode;

// The report editor "报告信息": the one form in which a report is shown,
// typed, saved, deleted and handed to printing. Other forms fill it and show
// it modally, in one order: touch a field (which loads the form and runs its
// set-up), write the fields, enable the fields and buttons of the mode, set
// ViewSytle, UpdateTable, Savebj and UpdateId, show it. Its members outlive
// its controls, so every caller sets all of them each time.
//
// Layout: the tool bar along the top, the patient panel (Picdata) on the
// left, the two pages between (the findings page Picdata2 and the picture
// page Picpic, below the title strip with their buttons), the report-image
// strip (RptPictureBox) on the right and the bottom panel (Picbottom).
class DataRecord : public Form {
    Q_OBJECT
public:
    static DataRecord& Get();

    // ---- tool bar
    FORM_CONTROL(PictureBox, Pictool)
    FORM_CONTROL(ThemedButton, ButtnNew)
    FORM_CONTROL(ThemedButton, ButtnEnable)
    FORM_CONTROL(ThemedButton, ButtnCopy)
    FORM_CONTROL(ThemedButton, ButtnSave)
    FORM_CONTROL(ThemedButton, ButtnDel)
    FORM_CONTROL(ThemedButton, Buttnmbzr)
    FORM_CONTROL(ThemedButton, ButtnSwmb)
    FORM_CONTROL(ThemedButton, ButtnClear)
    FORM_CONTROL(ThemedButton, ButtnPrint)
    FORM_CONTROL(ThemedButton, ButtnBack)
    FORM_CONTROL(LineControl, Linetool1)
    FORM_CONTROL(LineControl, Linetool2)
    FORM_CONTROL(ShapeControl, Shapebar)

    // ---- patient panel, fields in tab order with their labels
    FORM_CONTROL(PictureBox, Picdata)
    FORM_CONTROL(LineControl, PicdataLine)
    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(ThemedTextBox, Text1)
    FORM_CONTROL(QLabel, Label2)
    FORM_CONTROL(ThemedTextBox, Text2)
    FORM_CONTROL(QLabel, Label3)
    FORM_CONTROL(ComboBox, Text3)
    FORM_CONTROL(QLabel, Label4)
    FORM_CONTROL(ThemedTextBox, Text4)
    FORM_CONTROL(ComboBox, ComboAge)
    FORM_CONTROL(QLabel, Label5)
    FORM_CONTROL(ThemedTextBox, Text5)
    FORM_CONTROL(QLabel, Label6)
    FORM_CONTROL(ComboBox, Text6)
    // The item data role under which a department entry of Text6 keeps its
    // code as stored (070 stays 070): doctors are found by that text.
    static constexpr int DepartmentCodeRole = Qt::UserRole + 1;
    FORM_CONTROL(QLabel, Label7)
    FORM_CONTROL(ComboBox, Text7)
    FORM_CONTROL(QLabel, Label32)
    FORM_CONTROL(ThemedTextBox, Text17)
    FORM_CONTROL(QLabel, Label8)
    FORM_CONTROL(ThemedTextBox, Text8)
    FORM_CONTROL(QLabel, Label33)
    FORM_CONTROL(ThemedTextBox, Text18)
    FORM_CONTROL(QLabel, Label9)
    FORM_CONTROL(ThemedTextBox, Text9)
    FORM_CONTROL(QLabel, Label10)
    FORM_CONTROL(ThemedTextBox, Text10)
    FORM_CONTROL(QLabel, Label12)
    FORM_CONTROL(ComboBox, Text12)
    FORM_CONTROL(QLabel, Label11)
    FORM_CONTROL(ComboBox, Text11)
    FORM_CONTROL(QLabel, Label13)
    FORM_CONTROL(ThemedTextBox, Text13)
    FORM_CONTROL(QLabel, Label34)
    FORM_CONTROL(ThemedTextBox, Text19)

    // ---- title strip with the page buttons
    FORM_CONTROL(PictureBox, Pictitle)
    FORM_CONTROL(ThemedButton, Buttninfo)
    FORM_CONTROL(ThemedButton, Buttnpic)

    // ---- the findings page
    FORM_CONTROL(PictureBox, Picdata2)
    FORM_CONTROL(QLabel, Label18)
    FORM_CONTROL(ComboBox, Combopart)
    FORM_CONTROL(QLabel, Label14)
    FORM_CONTROL(ComboBox, Combojs)
    FORM_CONTROL(QLabel, Label16)
    FORM_CONTROL(ThemedTextBox, Text14)
    FORM_CONTROL(QLabel, Label15)
    FORM_CONTROL(ThemedTextArea, Text15)
    FORM_CONTROL(QLabel, Label17)
    FORM_CONTROL(ThemedTextArea, Text16)
    // the assist area: its title band with the three tabs, and its body
    FORM_CONTROL(PictureBox, PicmcRect)
    FORM_CONTROL(ThemedButton, btnCK)
    FORM_CONTROL(ThemedButton, btnFH)
    FORM_CONTROL(ThemedButton, btnMS)
    FORM_CONTROL(ThemedButton, butnCKup)
    FORM_CONTROL(ThemedButton, butnCKdown)
    FORM_CONTROL(PictureBox, Picmc)
    FORM_CONTROL(PictureBox, Piczymc)
    FORM_CONTROL(PictureBox, Picts)
    FORM_CONTROL(PictureBox, Picms)
    FORM_CONTROL(TreeView, TreeMS)
    FORM_CONTROL(FlexGrid, Gridms)
    FORM_CONTROL(ThemedTextBox, Textedit)

    // ---- the picture page
    FORM_CONTROL(PictureBox, Picpic)
    FORM_CONTROL(DicomViewer, dicomViewer1)
    FORM_CONTROL(TreeView, TreeView1)
    FORM_CONTROL(PictureBox, Picdcmtool)
    FORM_CONTROL(ComboBox, dcmCombo1)
    FORM_CONTROL(ComboBox, dcmCombo2)
    FORM_CONTROL(ComboBox, dcmCombo3)
    FORM_CONTROL(ComboBox, dcmCombo4)
    FORM_CONTROL(LineControl, Linepicbar1)
    FORM_CONTROL(ThemedButton, dcmbutn1)
    FORM_CONTROL(ThemedButton, dcmbutn2)
    FORM_CONTROL(ThemedButton, dcmbutn3)
    FORM_CONTROL(ThemedButton, dcmbutn4)
    FORM_CONTROL(ThemedButton, dcmbutn5)
    FORM_CONTROL(ThemedButton, dcmbutn6)
    FORM_CONTROL(ThemedButton, dcmbutn7)
    FORM_CONTROL(ThemedButton, buttnbz)
    FORM_CONTROL(ThemedButton, Addpic)

    // ---- the report-image strip
    FORM_CONTROL(PictureBox, RptPictureBox)
    FORM_CONTROL(LineControl, RptPictureBoxLine)
    FORM_CONTROL(ThemedButton, ButtnPicDel)
    FORM_CONTROL(ThemedButton, ButtnPicDcm)

    // ---- the bottom panel
    FORM_CONTROL(PictureBox, Picbottom)

public:
    // ---- control arrays. The picture slots are elements 0 to 3 of the
    // design; the suggestion labels and symbol buttons are made at load.
    ControlArray<LabelControl> Labelzych;
    ControlArray<ThemedButton> btnTS;
    ControlArray<PictureBox> Picload;
    ControlArray<ShapeControl> ShapeSelR;
    ControlArray<ThemedTextBox> Txtdicompic;
    ControlArray<ThemedTextBox> Txtdicomxh;

    // ---- mode members, set by every caller before it shows the form.
    // "insert": the next save adds a report; "update": it rewrites UpdateId.
    QString Savebj;
    // The report's key (ctid) as decimal text; empty for a report not saved.
    QString UpdateId;
    // Whether a save or delete patches the main window's list.
    bool UpdateTable = false;
    // The stamp of the stored report LoadedStampId as this editor last read
    // or wrote it (ReportStore::ReportStamp); an update of that report finds
    // by it whether another workstation changed it meanwhile. Empty: not known.
    QByteArray LoadedStamp;
    QString LoadedStampId;
    // The page shown at the next activation: "0" findings, "1" picture.
    void SetViewSytle(const QString& page);
    QString UpdateIdout() const { return UpdateId; }

    // ---- the form's own state, kept from one opening to the next.
    // 0 the findings page, 1 the picture page.
    int EditorPage = 0;
    // options.ini [input] dir, as an absolute folder; empty when not set.
    QString ReceiveFolder;
    // How many vocabulary suggestion labels exist.
    int SuggestionLabelCount = 0;
    // The assist panel shown: 0 vocabulary, 1 symbols, 2 common descriptions.
    int AssistTab = 0;
    // The common-description category shown (1 to 8).
    int DescriptionCategory = 0;
    // options.ini [system] kz: 0 the layout of a 1024-pixel screen, 1 the
    // pages follow the window's width.
    int LayoutFollowsWindow = 0;
    // "Text14", "Text15" or "Text16": the findings box that had the focus last.
    QString LastFindingsBox;
    bool SuggestionInserted = false;
    int DescriptionEditRow = 0;
    int DescriptionEditCol = 0;
    // The series whose file the viewer loaded last.
    QString LastSeriesKey;
    // options.ini [system] machine, read at load: saved with each report.
    QString FacilityName;

    // The file dialog of the viewer's open and save buttons.
    using CommonDialogSettings = DicomViewerPanel::DialogSettings;
    CommonDialogSettings CommonDialog1;
    // The viewer panel of the picture page (its tree, viewer, lists, buttons
    // and badge).
    DicomViewerPanel Panel{ReceiveFolder, LastSeriesKey, CommonDialog1};

    // The 21 fields that the modes enable and disable together: every data
    // field but the reporting doctor Text12, in tab order.
    QList<QWidget*> EditFields();
    void SetEditFieldsEnabled(bool on);
    // How long the last Form_Load took, in milliseconds.
    double LastLoadMs = 0;

    // ---- loading, activation, keys, closing
    void Buttninfo_Click();
    void Buttnpic_Click();
    void Text1_KeyPress(int& keyAscii);
    // Enter in a patient field moves on to the next field.
    void EnterMovesOn(int& keyAscii, QWidget* field);
    void LoadFacilityName();

    // ---- captions, pages, theme
    void LoadFieldCaptions();
    void ApplyEditorTheme();
    void ShowEditorPage();

    // ---- layout and painting
    void Picdata2_Resize();
    void PicmcRect_Resize();
    void Picdata_Resize();
    void Pictool_Resize();
    void Picbottom_Resize();
    void Picpic_Resize();
    void RptPictureBox_Resize();
    void Picms_Resize();
    void DrawToolLine();
    void PaintBasicInfoTitle();
    void PaintBottomPanel();
    void PaintImageStripTitle();

    // ---- the assist area
    void btnCK_Click();
    void btnFH_Click();
    void btnMS_Click();
    void EndDescriptionEdit();
    void SetupDescriptionGrid();
    void LoadDescriptions(QString& sql);
    void TreeMS_NodeClick(TreeNode* node);
    void TreeMS_AfterLabelEdit(int& cancel, QString& newString);
    void Gridms_KeyPress(int& keyAscii);
    void Gridms_Click();
    void Gridms_DblClick();
    void Textedit_KeyPress(int& keyAscii);
    void SaveDescriptionCell();
    void btnTS_Click(int index);
    void Labelzych_Click(int index);
    void butnCKup_Click();
    void butnCKdown_Click();

    // ---- the patient and findings fields
    void Text2_KeyPress(int& keyAscii);
    void Text6_Change();
    void Text6_Click();
    void Combopart_Click();
    void Combopart_Change();
    void Text14_GotFocus();
    void Text15_GotFocus();
    void Text16_GotFocus();
    void Text14_Change();
    void Text15_Change();
    void Text16_Change();
    // The vocabulary suggestions for the character before the caret of a
    // findings box (Text14, Text15 or Text16), after a change of its text.
    void RefreshSuggestions(QWidget* box);
    // The most suggestions one character lists.
    static constexpr int SuggestionLimit = 1000;

    // ---- record actions, saving and printing
    virtual void ButtnNew_Click();
    void ButtnEnable_Click();
    void ButtnDel_Click();
    void ButtnCopy_Click();
    void ButtnClear_Click();
    void ButtnBack_Click();
    virtual void ButtnSave_Click();
    bool ValidateReport();
    // Reads the report of UpdateId again into the editor, left editable,
    // in place of what was typed (a save that found it changed elsewhere).
    void ReloadStoredReport();
    void ButtnPrint_Click();
    virtual void Buttnmbzr_Click();
    void ButtnSwmb_Click();

    // ---- the report image slots (slot 0 to 3 is image 1 to 4). The
    // loaders fill them, the save reads them.
    // Draws the picture of file into the slot, stretched to its box, and
    // takes the slot: its Tag becomes the file and its flag true. False, and
    // the slot left as it was, when the file cannot be read as a picture.
    bool LoadImageSlot(int slot, const QString& file);
    // Writes a stored JPEG to the slot's working file (img/image<n>.jpg) and
    // loads it as above; false, the slot left as it was, when the file
    // cannot be written or the bytes are no picture.
    bool LoadImageSlotBytes(int slot, const QByteArray& jpeg);
    // The slot's DICOM source from a stored reference "source|frame": false,
    // and the slot's source left as it was, unless the text holds exactly one
    // "|". An empty text empties the source.
    bool SetImageSourceRef(int slot, const QString& ref);
    // The reference the save stores: source "|" frame, or the empty text for
    // a slot without a DICOM source.
    QString ImageSourceRef(int slot);
    // The slot holds a picture (its Tag names its file).
    bool ImageSlotFilled(int slot);
    // The bytes of the slot's file; empty when the slot is empty or its file
    // cannot be read.
    QByteArray ImageSlotJpeg(int slot);
    // Empties the four slots: pictures, Tags, selection frames, sources and
    // flags. The working files stay.
    void EmptyImageSlots();
    // Empties the viewer, blanks the badge and removes every node of the
    // image tree.
    void ClearViewer();
    // Fills the image tree with the study of a PatientUID, its series nodes
    // closed or open.
    void BuildImageTree(qint64 patientUid, ImageTree::SeriesNodes series = ImageTree::SeriesNodes::Collapsed);

    // ---- report images and the viewer panel
    virtual void Addpic_Click();
    void Picload_MouseDown(int index, int button, int shift, double x, double y);
    void Picload_Click(int index);
    void ButtnPicDel_Click();
    void ButtnPicDcm_Click();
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

    // The screen the form is laid out for, in pixels.
    static QSize ScreenPixels();

protected:
    DataRecord();
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;
    void Form_Activate() override;
    void Form_Resize() override;
    void Form_KeyDown(int& keyCode, int shift) override;
    void Form_Unload(int& cancel) override;

private:
    void buildToolbar(FormWindow* w);
    void buildPatientPanel(FormWindow* w);
    void buildFindingsPage(FormWindow* w);
    void buildPicturePage(FormWindow* w);
    void buildImageStrip(FormWindow* w);
    void lengthenFindingsColumn();
    // Widens the description category tree to its names; the grid follows.
    void fitDescriptionTree();
    bool fillList(const QString& sql, const QList<ComboBox*>& lists, bool keyAsItemData);
    bool layoutSymbolButtons();
    void readWholeNumber(const char* key, int& member);
    void styleTab(ThemedButton* b);
    // Puts a text into the findings box that had the focus last, at its caret.
    void insertAtCaret(const QString& text);
    // Shows the suggestion labels that the vocabulary viewport shows and
    // hides the others.
    void showSuggestionsInView();
    // Where the suggestion panel stands in its viewport, in twips: 0 or a
    // negative multiple of the scroll step.
    int SuggestionPanelTop = 0;
};
