#pragma once
#include <QIcon>
#include <QList>
#include <QString>
#include <QtGlobal>

class TreeView;

// The image tree of one received study, the one builder for every tree that
// shows a study: the report editor's (whoever fills it: the main window, the
// prior-reports dialog, the query form) and the image browser's.
//
// Nodes, by key:
//   "top" + PatientUID         the study, text "图象信息", picture 1, expanded;
//                              always the first node (the save reads the
//                              study back from it)
//   "root" + SeriesInstanceUID a series, text "序列 " + SeriesNumber,
//                              picture 2, below the study, collapsed or
//                              expanded as the caller asks
//   image key                  an image, text "Image" + its number over the
//                              study from 1, picture 3, below its series;
//                              the key is the file's path below the receive
//                              folder without ".dcm" (ReceivedFiles::ImageKey)
//                              and the Tag its position in its series from 1
//
// Series come in the numeric order of their numbers, images in the numeric
// order of series number, then instance number, so that the tag of an image
// is its frame in the stack of its series' files in the tree's order.
namespace ImageTree {

// Whether the series nodes open expanded: the main window's trees show a
// study's series closed, the prior-reports dialog and the query form open
// every series of the report's study.
enum class SeriesNodes { Collapsed, Expanded };

// Empties the tree and fills it with the study of patientUid. A study
// without its Study row gives the study node alone. An image row whose
// series has no node, or a key that the tree already holds, is skipped. A
// query that fails shows its text (critical icon, title "错误") and ends the
// build; the nodes added so far stay.
void BuildImageTree(TreeView* tree, qint64 patientUid, SeriesNodes series = SeriesNodes::Collapsed);
// The pictures 1 (study), 2 (series) and 3 (image), for the image list of a
// tree that this builder fills.
QList<QIcon> Pictures();

QString StudyKey(qint64 patientUid);
QString SeriesKey(const QString& seriesInstanceUid);
bool IsStudyKey(const QString& key);
bool IsSeriesKey(const QString& key);
// The study of a tree: the PatientUID of its first node, 0 when the tree is
// empty or its first node is not a study.
qint64 StudyOfTree(const TreeView* tree);

// The file of an image node: the receive folder, the key and ".dcm"; empty
// while no receive folder is set.
QString ImageFile(const QString& receiveFolder, const QString& key);
}
