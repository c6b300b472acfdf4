/*
 * Fills a tree with a study, its series and their images from three queries, and turns keys into
 * files and back into study numbers. BuildImageTree works from the top down: the Study row gives
 * the UID that both later queries need, and images find their parent through the series key, so
 * the series nodes must exist first. The key helpers keep the prefixes in one place for building
 * and for testing.
 */
#include "editor/ImageTree.h"
#include "core/ModADOconnect.h"
#include "platform/icons.h"
#include "platform/msgbox.h"
#include "platform/storagepaths.h"
#include "platform/treeview.h"
#include <QHash>

namespace ImageTree {

namespace {
const QString StudyPrefix = QStringLiteral("top");
const QString SeriesPrefix = QStringLiteral("root");

// A failed query's text; true when the build goes on (rows or none).
bool answered(const QueryResult& r) {
    // No rows passes as answered, so callers still have to check ErrorNumber before they use Data.
    if (r.ErrorNumber() == 0 || r.ErrorNumber() == ModADOconnect::NoRows) return true;
    MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
    return false;
}

QString text(const Recordset& rs, int row, int field) {
    // Null and empty text come out alike, which lets the callers test for both with isEmpty.
    const QVariant v = rs.At(row, field);
    return v.isNull() ? QString() : v.toString();
}
}

QString StudyKey(qint64 patientUid) { return StudyPrefix + QString::number(patientUid); }
QString SeriesKey(const QString& seriesInstanceUid) { return SeriesPrefix + seriesInstanceUid; }
bool IsStudyKey(const QString& key) { return key.startsWith(StudyPrefix); }
bool IsSeriesKey(const QString& key) { return key.startsWith(SeriesPrefix); }

qint64 StudyOfTree(const TreeView* tree) {
    const TreeNode* first = tree ? tree->Node(1) : nullptr;
    if (!first || !IsStudyKey(first->Key())) return 0;
    bool ok = false;
    // "top12" gives 12; "top" followed by anything that is not a number leaves ok false and gives
    // 0, as do zero and negative numbers.
    const qint64 uid = first->Key().mid(StudyPrefix.size()).toLongLong(&ok);
    return ok && uid > 0 ? uid : 0;
}

QString ImageFile(const QString& receiveFolder, const QString& key) {
    if (receiveFolder.isEmpty()) return QString();
    return ReceivedFiles::Join(receiveFolder, key + QStringLiteral(".dcm"));
}

QList<QIcon> Pictures() {
    return {Icons::Get(QStringLiteral("x-office-document")), Icons::Get(QStringLiteral("folder")),
            Icons::Get(QStringLiteral("image-x-generic"))};
}

void BuildImageTree(TreeView* tree, qint64 patientUid, SeriesNodes seriesNodes) {
    if (!tree) return;
    tree->setUpdatesEnabled(false);
    // The destructor turns painting on again at every return below, early ones included.
    struct Resume {
        TreeView* t;
        ~Resume() { t->setUpdatesEnabled(true); }
    } resume{tree};

    tree->Clear();
    const QString rootKey = StudyKey(patientUid);
    if (TreeNode* root = tree->Add(QString(), TreeView::tvwLast, rootKey, QStringLiteral("图象信息"), 1))
        root->SetExpanded(true);

    QueryResult r = ModADOconnect::OpenQuery(
        QStringLiteral("select StudyInstanceUID,PatientID from Study where PatientUID=?"), {patientUid});
    if (!answered(r)) return;
    // No Study row: the study node alone.
    if (r.ErrorNumber() != 0) return;
    const QString studyUid = text(*r.Data(), 0, 0);
    const QString patientId = text(*r.Data(), 0, 1).trimmed();
    if (studyUid.isEmpty()) return;

    // The cast sorts by value: as text, series 10 would come before series 2. The UID settles
    // equal numbers, so the order is the same each time.
    r = ModADOconnect::OpenQuery(QStringLiteral("select SeriesInstanceUID,SeriesNumber from Series "
                                                "where ReferencedStudyComponent=? "
                                                "order by cast(SeriesNumber as real),SeriesInstanceUID"),
                                 {studyUid});
    if (!answered(r)) return;
    if (r.ErrorNumber() == 0) {
        const Recordset& series = *r.Data();
        for (int i = 0; i < series.RecordCount(); ++i) {
            const QString uid = text(series, i, 0);
            // A series row without its UID, or one met twice, adds nothing.
            if (uid.isEmpty()) continue;
            TreeNode* node =
                tree->Add(rootKey, TreeView::tvwChild, SeriesKey(uid), QStringLiteral("序列 ") + text(series, i, 1), 2);
            if (node && seriesNodes == SeriesNodes::Expanded) node->SetExpanded(true);
        }
    }

    r = ModADOconnect::OpenQuery(
        QStringLiteral("select SeriesInstanceUID,SOPInstanceUID,Modality,SeriesNumber from dcmImage "
                       "where StudyInstanceUID=? "
                       "order by cast(SeriesNumber as real),SeriesInstanceUID,cast(InstanceNumber as real),"
                       "SOPInstanceUID"),
        {studyUid});
    if (!answered(r) || r.ErrorNumber() != 0) return;
    const Recordset& images = *r.Data();
    // The position of the next image in each series.
    QHash<TreeNode*, int> nextInSeries;
    int number = 0;
    for (int i = 0; i < images.RecordCount(); ++i) {
        TreeNode* series = tree->Node(SeriesKey(text(images, i, 0)));
        const QString sop = text(images, i, 1);
        // An image without a series node has nowhere to hang, and one without its SOPInstanceUID
        // has no usable key.
        if (!series || text(images, i, 0).isEmpty() || sop.isEmpty()) continue;
        const QString key = ReceivedFiles::ImageKey(text(images, i, 2), patientId, text(images, i, 3), sop);
        // The number is raised only after the node is in, so a refused key leaves no gap: if the
        // second of three images is refused, the third becomes "Image2".
        TreeNode* node = tree->Add(series->Key(), TreeView::tvwChild, key, QStringLiteral("Image") + QString::number(number + 1), 3);
        if (!node) continue;
        ++number;
        // The tag restarts in each series while the text counts on: after a series of two images,
        // the next series begins with "Image3" and tag 1.
        node->Tag = QString::number(++nextInSeries[series]);
    }
}
}
