#pragma once
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>

class ComboBox;
class DicomViewer;
class QWidget;
class ThemedButton;
class TreeNode;
class TreeView;

// The DICOM viewer panel: a study's image tree beside the viewer, a tool
// strip with four lists (display mode, zoom, mouse tool, layout) and seven
// buttons (previous, next, the two flips, measure, save as, open), and the
// badge that names the kind of file shown. It stands on two hosts, the
// report editor's picture page and the image browser; each host makes the
// controls in its own places, binds them here at every load and hands the
// controls' events to the handlers of the same names.
//
// The panel reads no database: a tree builder (ImageTree) fills the tree.
// A click on a series shows its first image; a click on an image shows that
// image. The files of the series clicked are given to the viewer as one
// stack in the tree's order, so that the frame buttons step through the
// series; moving between images of the series already shown only moves the
// frame.
class DicomViewerPanel {
public:
    // The file dialog settings of the save and open buttons.
    struct DialogSettings {
        bool CancelError = false;
        int MaxFileSize = 0;
        QString InitDir;
        int Flags = 0;
    };

    // The host keeps the receive folder (options.ini [input] dir, read at
    // its load), the series whose file the viewer loaded last and the
    // dialog settings; the panel works on them in place.
    DicomViewerPanel(QString& receiveFolder, QString& lastSeriesKey, DialogSettings& dialog);

    // The host's controls, bound anew at each load (the lists in the order
    // display mode, zoom, mouse tool, layout). dialogParent owns the file
    // dialogs.
    void Bind(DicomViewer* viewer, TreeView* tree, const std::array<ComboBox*, 4>& lists, ThemedButton* badge,
              QWidget* dialogParent);

    // The set-up of the host's load: the dialog settings, the viewer's
    // settings and the lists' items. Nothing is picked in the lists.
    void Setup();

    // What both hosts give the controls they make: the text that list k
    // (1 .. 4, dcmCombo1 .. dcmCombo4) shows until its first pick, and the
    // icon and tool tip of tool button k (1 .. 7, dcmbutn1 .. dcmbutn7).
    static QString ListDesignText(int k);
    static void SetToolButtonFace(ThemedButton* button, int k);

    // ---- the controls' events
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

    // ---- for the host
    // Shows one file alone (a report image, a slot's DICOM source).
    void ShowFile(const QString& path);
    // The frame shown, counted within the file it comes from: 1 while the
    // viewer shows a series stack (one frame per file), else the viewer's
    // frame. 0 when nothing is shown.
    int FrameInShownFile() const;

    // The badge's three states: a DICOM file ("DCM"), a report image ("JPG"
    // or "BMP", from the path's last three characters), blank.
    void SetBadgeDicom(const QString& path);
    void SetBadgePicture(const QString& path);
    void SetBadgeBlank();
    // The badge's colours by state, as stored colours: colour 1 (the
    // caption), colour 2 (the face), colour 3 (the border).
    static constexpr int32_t DicomBadge[3] = {0x00FFFF, 0x000000, 0x0080FF};
    static constexpr int32_t PictureBadge[3] = {0xFFFFFF, 0x0000C0, 0xC0C000};
    static constexpr int32_t BlankBadge[3] = {0xFFFFFF, 0xFFFFFF, 0x000000};

    // Whether a path names a DICOM file to the panel: its last three
    // characters are "DCM" in any letter case.
    static bool IsDicomName(const QString& path);

private:
    void showImage(TreeNode* series, const QString& path);
    bool showsSeries(const QString& seriesKey) const;
    void setBadge(const QString& caption, const QString& path, const int32_t (&colours)[3]);

    QString& m_receiveFolder;
    QString& m_lastSeriesKey;
    DialogSettings& m_dialog;

    QPointer<DicomViewer> m_viewer;
    QPointer<TreeView> m_tree;
    std::array<QPointer<ComboBox>, 4> m_lists;
    QPointer<ThemedButton> m_badge;
    QPointer<QWidget> m_dialogParent;

    // The series whose files make the viewer's stack, and those files.
    QString m_stackSeries;
    QStringList m_stackFiles;
};
