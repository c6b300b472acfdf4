/*
 * Drives the image side of the editor through widgets its host hands over: a viewer, an image
 * tree, four drop-down lists and a badge. Bind must come before Setup, which configures the viewer
 * and fills the lists and skips whatever is not bound. A tree click turns a node's key into a file
 * path, loads the whole series into the viewer as one stack if it is not there already, moves to
 * the frame and labels the badge. The record of the loaded stack, its series key and file list,
 * decides whether a click reloads, so code that puts another file in the viewer has to clear it,
 * as ShowFile does.
 */
#include "editor/DicomViewerPanel.h"
#include "editor/ImageTree.h"
#include "platform/app.h"
#include "platform/combobox.h"
#include "platform/dicomviewer.h"
#include "platform/filedialog.h"
#include "platform/icons.h"
#include "platform/msgbox.h"
#include "platform/themedbutton.h"
#include "platform/treeview.h"
#include <QFileInfo>
#include <QHeaderView>

namespace {
const QString MissingImage = QStringLiteral("图像文件不存在");
const QString NothingShown = QStringLiteral("请先选择图像，再进行对图象的操作");

// The list items, in the order of their indexes.
const QStringList DisplayModes{"黑白", "增强", "黑白[反]", "增强[反]"};
// Paired by index with the zooms table in dcmCombo2_Click; an item added or moved here needs the
// same change there.
const QStringList Zooms{"合适", "50%", "100%", "200%", "300%", "400%"};
// An item's index plus one is its tool number, so the order matters; dcmbutn5_Click also picks the
// measuring item by its index, 4.
const QStringList MouseTools{"对照", "区域对照", "放大镜", "拖动", "测量"};
// dcmCombo4_Click reads the numbers out of the text itself, so a new layout needs only another
// "RxC" item here.
const QStringList Layouts{"1x1", "2x2", "2x3", "3x3", "3x4", "4x4", "4x5", "5x5", "5x6"};

// A folder of that name does not count, only a file.
bool exists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }
}

DicomViewerPanel::DicomViewerPanel(QString& receiveFolder, QString& lastSeriesKey, DialogSettings& dialog)
    : m_receiveFolder(receiveFolder), m_lastSeriesKey(lastSeriesKey), m_dialog(dialog) {}

// The lists come in the order display mode, zoom, mouse tool, layout; Setup and the four list
// handlers rely on it. Forgetting the stack makes the first click after a new Bind load its series
// afresh, whatever the last series key still says.
void DicomViewerPanel::Bind(DicomViewer* viewer, TreeView* tree, const std::array<ComboBox*, 4>& lists,
                            ThemedButton* badge, QWidget* dialogParent) {
    m_viewer = viewer;
    m_tree = tree;
    // The column is narrow: long labels scroll sideways rather than being
    // cut short.
    if (tree) {
        tree->header()->setStretchLastSection(false);
        tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    }
    for (size_t i = 0; i < lists.size(); ++i) m_lists[i] = lists[i];
    m_badge = badge;
    m_dialogParent = dialogParent;
    m_stackSeries.clear();
    m_stackFiles.clear();
}

// k counts from 1. Each text is the first item of the matching list, so 2 gives "合适"; a k outside
// 1 to 4 gives an empty string.
QString DicomViewerPanel::ListDesignText(int k) {
    static const char* const texts[] = {"黑白", "合适", "对照", "1x1"};
    return k >= 1 && k <= 4 ? QString::fromUtf8(texts[k - 1]) : QString();
}

// k from 1 to 7 follows the numbering of dcmbutn1_Click to dcmbutn7_Click, so the faces must stay
// in the order of those handlers. Any other k leaves the button as it was.
void DicomViewerPanel::SetToolButtonFace(ThemedButton* button, int k) {
    struct Face {
        const char* icon;
        const char* tip;
    };
    static const Face faces[] = {{"go-previous", "上一幅"},           {"go-next", "下一幅"},
                                 {"object-flip-horizontal", "水平翻转"}, {"object-flip-vertical", "垂直翻转"},
                                 {"zoom-fit-best", "测量"},             {"document-save-as", "图像另存为"},
                                 {"document-open", "打开图像"}};
    if (k < 1 || k > 7) return;
    button->SetPicture(Icons::Pixmap(QString::fromLatin1(faces[k - 1].icon), 16));
    button->setToolTip(QString::fromUtf8(faces[k - 1].tip));
}

void DicomViewerPanel::Setup() {
    // 1. The file dialogs: a cancel ends the save and the open.
    m_dialog.CancelError = true;
    m_dialog.MaxFileSize = 255;
    m_dialog.InitDir = App::Path();
    m_dialog.Flags = 0x80004;
    // 2. The viewer: smooth scaling, no annotations, a window set by hand
    // kept from frame to frame, fitted, not flipped top to bottom.
    if (m_viewer) {
        m_viewer->setInterpolation(1);
        m_viewer->setAnnotations(false);
        m_viewer->setKeepWindowAcrossFrames(true);
        m_viewer->setFitToWindow(true);
        m_viewer->setVerticalFlip(false);
    }
    // 3.
    const QStringList* items[] = {&DisplayModes, &Zooms, &MouseTools, &Layouts};
    // Items are added without emptying the lists first, so this should run once for a given set of
    // lists.
    for (size_t i = 0; i < m_lists.size(); ++i)
        if (m_lists[i])
            for (const QString& item : *items[i]) m_lists[i]->AddItem(item);
}

// ------------------------------------------------------------- the tree

bool DicomViewerPanel::IsDicomName(const QString& path) { return path.right(3).toUpper() == QLatin1String("DCM"); }

// True only if the viewer still holds the stack recorded for this series. The frame count tells a
// stack from one of its files opened alone: with 20 files recorded, a viewer on one of them with a
// single frame does not match.
bool DicomViewerPanel::showsSeries(const QString& seriesKey) const {
    if (!m_viewer || seriesKey != m_stackSeries || m_stackFiles.isEmpty()) return false;
    const QString shown = m_viewer->file();
    if (shown.isEmpty() || !m_stackFiles.contains(shown)) return false;
    // A stack of several files holds one frame per file; one file alone
    // holds its own frames.
    return m_stackFiles.size() < 2 || m_viewer->frameCount() == m_stackFiles.size();
}

// Needs a bound viewer and a path the caller has found to exist. If the series is already shown
// nothing is loaded and path is not used; moving to the wanted frame is left to the caller.
void DicomViewerPanel::showImage(TreeNode* series, const QString& path) {
    // The series is loaded again when another series was loaded last, when
    // the viewer shows something else than a DICOM file (a report image, or
    // nothing), or when its stack is no longer that series (a file opened or
    // reopened alone since).
    const QString seriesKey = series->Key();
    if (m_lastSeriesKey != seriesKey || !IsDicomName(m_viewer->file()) || !showsSeries(seriesKey)) {
        QStringList files;
        const QList<TreeNode*> images = series->ChildNodes();
        files.reserve(images.size());
        // The files go in the order of the tree's child nodes, which becomes the order of the
        // stack.
        for (const TreeNode* image : images) files << ImageTree::ImageFile(m_receiveFolder, image->Key());
        m_viewer->setFile(path, files);
        m_stackSeries = seriesKey;
        m_stackFiles = files;
        m_lastSeriesKey = seriesKey;
    }
}

// A study node does nothing, a series node opens at its first image, and an image node opens its
// parent series and then moves to its own frame. A missing file is reported before the viewer is
// touched, so the earlier picture and badge stay. Clicking a series that is already shown keeps
// the current frame.
void DicomViewerPanel::TreeView1_NodeClick(TreeNode* node) {
    if (!node || !m_viewer) return;
    const QString key = node->Key();
    if (ImageTree::IsStudyKey(key)) return;
    if (ImageTree::IsSeriesKey(key)) {
        const TreeNode* first = node->Child();
        if (!first) return;
        const QString path = ImageTree::ImageFile(m_receiveFolder, first->Key());
        if (!exists(path)) {
            MsgBox(MissingImage, vb::vbInformation, QStringLiteral("提示"));
            return;
        }
        showImage(node, path);
        SetBadgeDicom(path);
        return;
    }
    TreeNode* series = node->Parent();
    const QString path = ImageTree::ImageFile(m_receiveFolder, key);
    if (!series || !exists(path)) {
        MsgBox(MissingImage, vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    showImage(series, path);
    bool ok = false;
    const int frame = node->Tag.trimmed().toInt(&ok);
    // Has to follow showImage, since the frame number refers to the stack just loaded. The number
    // comes from the node's Tag; a Tag that is not a number gives 0.
    m_viewer->setFrameIndex(ok ? frame : 0);
    SetBadgeDicom(path);
}

// ------------------------------------------------------------ the lists

void DicomViewerPanel::dcmCombo1_Click() {
    // One value per item of DisplayModes, with a negative sign for the inverted forms: index 3,
    // "增强[反]", gives -2.
    static const int modes[] = {1, 2, -1, -2};
    const int i = m_lists[0] ? m_lists[0]->ListIndex() : -1;
    if (i < 0 || i >= int(std::size(modes)) || !m_viewer) return;
    m_viewer->setDisplayMode(modes[i]);
}

void DicomViewerPanel::dcmCombo2_Click() {
    static const int zooms[] = {0, 50, 100, 200, 300, 400};
    const int i = m_lists[1] ? m_lists[1]->ListIndex() : -1;
    if (i < 0 || i >= int(std::size(zooms)) || !m_viewer) return;
    // The first item fits the picture to the window, so its 0 in the table is never used as a
    // zoom. The others end the fitting first and then set their percentage: index 3 gives 200.
    if (i == 0) {
        m_viewer->setFitToWindow(true);
        return;
    }
    m_viewer->setFitToWindow(false);
    m_viewer->setZoom(zooms[i]);
}

void DicomViewerPanel::dcmCombo3_Click() {
    const int i = m_lists[2] ? m_lists[2]->ListIndex() : -1;
    if (i < 0 || i >= MouseTools.size() || !m_viewer) return;
    m_viewer->setMouseTool(i + 1);
}

void DicomViewerPanel::dcmCombo4_Click() {
    const int i = m_lists[3] ? m_lists[3]->ListIndex() : -1;
    if (i < 0 || i >= Layouts.size() || !m_viewer) return;
    // The counts come from the item's text: rows x columns.
    const QStringList counts = m_lists[3]->List(i).split(QLatin1Char('x'));
    // "2x3" splits into 2 rows and 3 columns; a text that does not give exactly two parts changes
    // nothing.
    if (counts.size() != 2) return;
    m_viewer->setTileLayout(counts[0].toInt(), counts[1].toInt(), 1, 0);
}

// ---------------------------------------------------------- the buttons

void DicomViewerPanel::dcmbutn1_Click() {
    if (!m_viewer) return;
    const int count = m_viewer->frameCount();
    if (count <= 1) return;
    const int frame = m_viewer->frameIndex();
    // Frames count from 1 and wrap round: with 5 frames, going back from 1 shows 5.
    m_viewer->setFrameIndex(frame > 1 ? frame - 1 : count);
}

void DicomViewerPanel::dcmbutn2_Click() {
    if (!m_viewer) return;
    const int count = m_viewer->frameCount();
    if (count <= 1) return;
    const int frame = m_viewer->frameIndex();
    // Wraps the other way: with 5 frames, going on from 5 shows 1.
    m_viewer->setFrameIndex(frame < count ? frame + 1 : 1);
}

void DicomViewerPanel::dcmbutn3_Click() {
    // The viewer's own state is read and reversed, so no second flag here can fall out of step
    // with it.
    if (m_viewer) m_viewer->setHorizontalFlip(!m_viewer->horizontalFlip());
}

void DicomViewerPanel::dcmbutn4_Click() {
    if (m_viewer) m_viewer->setVerticalFlip(!m_viewer->verticalFlip());
}

void DicomViewerPanel::dcmbutn5_Click() {
    if (!m_viewer) return;
    m_viewer->setMouseTool(DicomViewer::MeasureTool);
    // The list shows "测量"; its pick writes the same tool again.
    if (m_lists[2]) m_lists[2]->SetListIndex(4);
}

void DicomViewerPanel::dcmbutn6_Click() {
    if (!m_viewer) return;
    if (m_viewer->file().isEmpty()) {
        MsgBox(NothingShown, vb::vbOKOnly);
        return;
    }
    FileDialog::Request request;
    request.Save = true;
    request.Title = QStringLiteral("图像另存为");
    request.Filter = QStringLiteral("*.bmp|*.bmp|*.jpg|*.jpg|All Files (*.*)|*.*");
    request.InitDir = m_dialog.InitDir;
    request.Flags = m_dialog.Flags;
    const QString name = FileDialog::Show(request, m_dialogParent);
    // An empty name means no file was chosen, and the action ends without a message.
    if (name.isEmpty()) return;
    // The user asked for the file: one that could not be written is said.
    if (!m_viewer->saveImage(name))
        MsgBox(QStringLiteral("图像未能保存，无法写入文件：") + "\r\n" + name, vb::vbCritical, QStringLiteral("操作取消"));
}

void DicomViewerPanel::dcmbutn7_Click() {
    if (!m_viewer) return;
    FileDialog::Request request;
    request.Title = QStringLiteral("打开图像");
    request.Filter = QStringLiteral("*.dcm|*.dcm|All Files (*.*)|*.*");
    request.InitDir = m_dialog.InitDir;
    request.Flags = m_dialog.Flags;
    const QString name = FileDialog::Show(request, m_dialogParent);
    if (name.isEmpty()) return;
    ShowFile(name);
    // Success is read from the viewer after loading: an empty file name means the open failed. The
    // badge is then blanked, as it would still name the earlier picture.
    if (m_viewer->file().isEmpty()) {
        SetBadgeBlank();
        MsgBox(QStringLiteral("图像文件无法打开：") + "\r\n" + name, vb::vbCritical, QStringLiteral("操作取消"));
        return;
    }
    // Whatever the file's kind, it was opened as an image to study.
    SetBadgeDicom(name);
}

// ------------------------------------------------------------- for hosts

void DicomViewerPanel::ShowFile(const QString& path) {
    if (!m_viewer) return;
    m_viewer->setFile(path);
    // With the stack forgotten, showsSeries fails, so the next tree click loads its series again
    // even if that was the last series loaded.
    m_stackSeries.clear();
    m_stackFiles.clear();
}

// The frame number within the file itself, not within the stack. At frame 7 of a stack of 20 files
// the answer is 1, as each file holds one frame there; at frame 12 of a single file with 30 frames
// it is 12. With nothing shown it is 0.
int DicomViewerPanel::FrameInShownFile() const {
    if (!m_viewer || m_viewer->file().isEmpty()) return 0;
    if (m_stackFiles.size() >= 2 && showsSeries(m_stackSeries)) return 1;
    return m_viewer->frameIndex();
}

// Normal, hover and pressed states get the same colours, so the badge looks the same under the
// mouse. The path goes into both the button's text and its tooltip.
void DicomViewerPanel::setBadge(const QString& caption, const QString& path, const int32_t (&colours)[3]) {
    if (!m_badge) return;
    ThemedButton* b = m_badge;
    // The three colours the badge is known by: the caption, the face and the
    // border, in every state of the button.
    for (uint32_t id : {ThemedButton::DispForeColor, ThemedButton::DispHoverForeColor, ThemedButton::DispDownForeColor})
        b->SetDispProperty(id, colours[0]);
    for (uint32_t id : {ThemedButton::DispBackColor1, ThemedButton::DispBackColor2, ThemedButton::DispHoverBackColor1,
                        ThemedButton::DispHoverBackColor2, ThemedButton::DispDownBackColor1,
                        ThemedButton::DispDownBackColor2})
        b->SetDispProperty(id, colours[1]);
    b->SetDispProperty(ThemedButton::DispBorderColor, colours[2]);
    b->SetDispText(ThemedButton::DispCaption, caption);
    b->SetDispText(ThemedButton::DispText, path);
    b->setToolTip(path);
}

void DicomViewerPanel::SetBadgeDicom(const QString& path) { setBadge(QStringLiteral("DCM"), path, DicomBadge); }

// The caption is the last three characters of the path in capitals: "a.bmp" shows "BMP".
void DicomViewerPanel::SetBadgePicture(const QString& path) { setBadge(path.right(3).toUpper(), path, PictureBadge); }

// The empty strings also clear the path and tooltip left by the previous image.
void DicomViewerPanel::SetBadgeBlank() { setBadge(QString(), QString(), BlankBadge); }
