// The report images and the viewer panel's handlers on the picture page.
#include "core/Mmain.h"
#include "editor/DataRecord.h"
#include "editor/ImageTree.h"
#include "editor/ReportImages.h"
#include "platform/msgbox.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

using namespace Mmain;

namespace {
const QString Hint = QStringLiteral("提示");
// Slots count from 0 in this class, while the slot files count from 1, hence the slot + 1 passed
// to ImageSlotFile.
constexpr int SlotCount = 4;
bool validSlot(int slot) { return slot >= 0 && slot < SlotCount; }

// The picture of a file, whatever its name says it is.
QImage readPicture(const QString& file) {
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    // A missing or undecodable file gives a null image, which LoadImageSlot tests for.
    return reader.read();
}
}

// ------------------------------------------------------------ the slots

bool DataRecord::LoadImageSlot(int slot, const QString& file) {
    // The slot is not touched until the picture has been decoded, so a failed load leaves its
    // earlier picture and Tag in place. The source fields are left to the caller.
    if (!validSlot(slot)) return false;
    PictureBox* box = Picload(slot);
    if (!box) return false;
    const QImage picture = readPicture(file);
    if (picture.isNull()) return false;
    box->Cls();
    box->PaintPicture(picture, 0, 0, box->ScaleWidth(), box->ScaleHeight());
    // The path in Tag is what marks a slot as filled. ImageSlotFilled tests it, ImageSlotJpeg
    // reads the file behind it and ButtnPicDel_Click deletes that file.
    box->Tag = QFileInfo(file).absoluteFilePath();
    ImageSlotFlags[size_t(slot)] = true;
    return true;
}

// The bytes go to the slot's own file first, replacing what it held, because a filled slot refers
// to a file on disk and not to data in memory.
bool DataRecord::LoadImageSlotBytes(int slot, const QByteArray& jpeg) {
    if (!validSlot(slot) || jpeg.isEmpty()) return false;
    const QString file = ReportImages::ImageSlotFile(slot + 1);
    QDir().mkpath(ReportImages::ImageFolder());
    QFile out(file);
    // QFile buffers its writes, so a full disk may show only at the flush; a short write counts as
    // a failure as well.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(jpeg) != jpeg.size() || !out.flush()) {
        out.close();
        return false;
    }
    // Closed before LoadImageSlot opens the same file for reading.
    out.close();
    return LoadImageSlot(slot, file);
}

// An empty reference clears both fields and succeeds. One that cannot be split returns false and
// leaves the fields as they were.
bool DataRecord::SetImageSourceRef(int slot, const QString& ref) {
    if (!validSlot(slot)) return false;
    QString source, frame;
    if (!ref.isEmpty() && !ReportImages::SplitSourceRef(ref, &source, &frame)) return false;
    Txtdicompic(slot)->SetText(source);
    Txtdicomxh(slot)->SetText(frame);
    return true;
}

QString DataRecord::ImageSourceRef(int slot) {
    if (!validSlot(slot)) return QString();
    return ReportImages::JoinSourceRef(Txtdicompic(slot)->Text(), Txtdicomxh(slot)->Text());
}

// Judged by the Tag alone: whether the file still exists is not checked here.
bool DataRecord::ImageSlotFilled(int slot) { return validSlot(slot) && Picload(slot) && !Picload(slot)->Tag.isEmpty(); }

// Returns the file's bytes as they are on disk, not a new encoding of what the box shows. An empty
// slot and a file that cannot be opened both give an empty array.
QByteArray DataRecord::ImageSlotJpeg(int slot) {
    if (!ImageSlotFilled(slot)) return {};
    QFile in(Picload(slot)->Tag);
    if (!in.open(QIODevice::ReadOnly)) return {};
    return in.readAll();
}

// Resets the slots on the form but leaves their files on disk, unlike ButtnPicDel_Click.
void DataRecord::EmptyImageSlots() {
    for (int k = 0; k < SlotCount; ++k) {
        if (PictureBox* box = Picload(k)) {
            box->Cls();
            box->Tag.clear();
        }
        if (ShapeSelR(k)) ShapeSelR(k)->hide();
        if (Txtdicompic(k)) Txtdicompic(k)->SetText(QString());
        if (Txtdicomxh(k)) Txtdicomxh(k)->SetText(QString());
        ImageSlotFlags[size_t(k)] = false;
    }
}

void DataRecord::ClearViewer() {
    dicomViewer1()->reset(-1);
    Panel.SetBadgeBlank();
    TreeView1()->Clear();
}

void DataRecord::BuildImageTree(qint64 patientUid, ImageTree::SeriesNodes series) {
    ImageTree::BuildImageTree(TreeView1(), patientUid, series);
}

// --------------------------------------------------------- the capture

void DataRecord::Addpic_Click() {
    // The enabled state of Text1 serves as the sign of edit mode, here and in ButtnPicDel_Click.
    if (!Text1()->isEnabled()) {
        MsgBox(QStringLiteral("请在编辑状态下进行此操作"), vb::vbInformation, Hint);
        return;
    }
    DicomViewer* viewer = dicomViewer1();
    const QString shown = viewer->file();
    if (shown.isEmpty()) {
        MsgBox(QStringLiteral("请先选择图像，再进行对图象的操作"), vb::vbInformation, Hint);
        return;
    }
    // The lowest free slot is taken, so gaps are filled first: with slots 0 and 2 filled, the
    // picture goes to slot 1 and its file is number 2.
    int slot = -1;
    for (int i = 0; i < SlotCount && slot < 0; ++i)
        if (!ImageSlotFilled(i)) slot = i;
    if (slot < 0) {
        MsgBox(QStringLiteral("图片已经加满，请删除后再进行添加操作"), vb::vbInformation, Hint);
        return;
    }
    // The picture is written and read back first: a slot is taken only by
    // a picture that is really there.
    const QString file = ReportImages::ImageSlotFile(slot + 1);
    // The steps run left to right and stop at the first failure. LoadImageSlot sets the Tag only
    // on success, so the clean-up below need not clear it.
    if (!QDir().mkpath(ReportImages::ImageFolder()) || !viewer->saveImage(file) || !LoadImageSlot(slot, file)) {
        QFile::remove(file);
        Picload(slot)->Cls();
        ImageSlotFlags[size_t(slot)] = false;
        MsgBox(QStringLiteral("截图未能保存，无法写入图像文件：") + "\r\n" + file, vb::vbCritical,
               QStringLiteral("操作取消"));
        return;
    }
    // Where the picture came from: the DICOM file and its frame; a report
    // image shown in the viewer has no source of its own.
    if (DicomViewerPanel::IsDicomName(shown)) {
        Txtdicompic(slot)->SetText(ReportImages::SourceOfFile(shown, ReceiveFolder));
        Txtdicomxh(slot)->SetText(QString::number(Panel.FrameInShownFile()));
    } else {
        // SetImageSourceRef fills these fields whether or not the slot holds a picture, so an
        // older reference could otherwise stay beside the new one.
        Txtdicompic(slot)->SetText(QString());
        Txtdicomxh(slot)->SetText(QString());
    }
}

// The visible ShapeSelR is the selection itself; the delete and DICOM buttons read it back. A
// press on a filled slot first hides the other marks, so at most one stays selected, while a press
// on an empty slot changes nothing. Button 2 ends with no selection and both buttons disabled.
void DataRecord::Picload_MouseDown(int index, int button, int, double, double) {
    if (!ImageSlotFilled(index)) return;
    for (int k = 0; k < SlotCount; ++k)
        if (ShapeSelR(k)) ShapeSelR(k)->hide();
    if (button == 1) {
        ShapeSelR(index)->show();
        ButtnPicDel()->setEnabled(true);
        ButtnPicDcm()->setEnabled(true);
    } else if (button == 2) {
        ButtnPicDel()->setEnabled(false);
        ButtnPicDcm()->setEnabled(false);
    }
}

void DataRecord::Picload_Click(int index) {
    if (!validSlot(index) || !Picload(index)) return;
    const QString file = Picload(index)->Tag;
    // The file may have gone since the Tag was set.
    if (file.isEmpty() || !QFileInfo(file).isFile()) return;
    Panel.ShowFile(file);
    const QString kind = file.right(3).toUpper();
    if (kind == QLatin1String("JPG") || kind == QLatin1String("BMP")) Panel.SetBadgePicture(file);
}

void DataRecord::ButtnPicDel_Click() {
    if (!Text1()->isEnabled()) {
        MsgBox(QStringLiteral("请在编辑状态下对报告图片进行删除"), vb::vbInformation, QStringLiteral("操作取消"));
        return;
    }
    bool selected = false;
    // isHidden reads the mark's own state; isVisible would also be false whenever a parent widget
    // is not showing.
    for (int k = 0; k < SlotCount; ++k) selected = selected || (ShapeSelR(k) && !ShapeSelR(k)->isHidden());
    if (!selected) return;
    if (MsgBox(QStringLiteral("请确认是否删除当前被选中的报告图片"), vb::vbOKCancel + vb::vbInformation, Hint) != vb::vbOK)
        return;
    for (int j = 0; j < SlotCount; ++j) {
        if (!ShapeSelR(j) || ShapeSelR(j)->isHidden()) continue;
        PictureBox* box = Picload(j);
        box->Cls();
        ShapeSelR(j)->hide();
        // The file goes before the Tag is cleared, since the Tag holds its only path here.
        if (!box->Tag.isEmpty() && QFileInfo::exists(box->Tag)) QFile::remove(box->Tag);
        box->Tag.clear();
        Txtdicompic(j)->SetText(QString());
        Txtdicomxh(j)->SetText(QString());
        ImageSlotFlags[size_t(j)] = false;
    }
    // No selection is left to act on; Picload_MouseDown enables both again.
    ButtnPicDcm()->setEnabled(false);
    ButtnPicDel()->setEnabled(false);
}

void DataRecord::ButtnPicDcm_Click() {
    int slot = -1;
    for (int k = 0; k < SlotCount && slot < 0; ++k)
        if (ShapeSelR(k) && !ShapeSelR(k)->isHidden()) slot = k;
    if (slot < 0) return;
    // Runs before the source is checked, so it takes effect even when one of the messages below
    // ends the handler.
    Buttnpic_Click();
    const QString source = Txtdicompic(slot)->Text();
    if (source.isEmpty()) {
        MsgBox(QStringLiteral("没有相关的DICOM图象，创建报告时就没有使用DICOM图象"), vb::vbInformation, Hint);
        return;
    }
    // The counterpart of SourceOfFile in Addpic_Click; both work against ReceiveFolder.
    const QString file = ReportImages::FileOfSource(source, ReceiveFolder);
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        MsgBox(QStringLiteral("没有相关的DICOM图象，文件丢失或移动"), vb::vbInformation, Hint);
        return;
    }
    Panel.ShowFile(file);
    // Set after ShowFile, because the frame number belongs to the file just opened.
    dicomViewer1()->setFrameIndex(ReportImages::FrameNumber(Txtdicomxh(slot)->Text()));
    Panel.SetBadgeDicom(file);
}

// ------------------------------------------------- the viewer panel

void DataRecord::TreeView1_NodeClick(TreeNode* node) { Panel.TreeView1_NodeClick(node); }
void DataRecord::dcmCombo1_Click() { Panel.dcmCombo1_Click(); }
void DataRecord::dcmCombo2_Click() { Panel.dcmCombo2_Click(); }
void DataRecord::dcmCombo3_Click() { Panel.dcmCombo3_Click(); }
void DataRecord::dcmCombo4_Click() { Panel.dcmCombo4_Click(); }
void DataRecord::dcmbutn1_Click() { Panel.dcmbutn1_Click(); }
void DataRecord::dcmbutn2_Click() { Panel.dcmbutn2_Click(); }
void DataRecord::dcmbutn3_Click() { Panel.dcmbutn3_Click(); }
void DataRecord::dcmbutn4_Click() { Panel.dcmbutn4_Click(); }
void DataRecord::dcmbutn5_Click() { Panel.dcmbutn5_Click(); }
void DataRecord::dcmbutn6_Click() { Panel.dcmbutn6_Click(); }
void DataRecord::dcmbutn7_Click() { Panel.dcmbutn7_Click(); }
