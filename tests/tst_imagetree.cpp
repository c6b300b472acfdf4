// The image tree of a received study, the image folder of the report slots,
// and the source references that tie a report image to its DICOM file.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "editor/ImageTree.h"
#include "editor/ReportImages.h"
#include "platform/app.h"
#include "platform/storagepaths.h"
#include "platform/treeview.h"
#include "platform/worklock.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include "support/sharelocks.h"
#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>
#include <memory>

using namespace Mmain;
using ModADOconnect::ExecuteSql;
using ReportTest::Null;

namespace {
// A study of the catalogue, written as the receiver writes it.
struct Study {
    qint64 uid = 0;
    QString studyUid;
};
Study addStudy(const QVariant& patientId, qint64 uid = 0) {
    Study s;
    s.studyUid = "1.2.826.0.1." + QString::number(QRandomGenerator::global()->bounded(1, 1 << 30));
    const QueryResult r = uid > 0 ? ExecuteSql("insert into Patient (PatientUID, PatientID) values (?,?)", {uid, patientId})
                                  : ExecuteSql("insert into Patient (PatientID) values (?)", {patientId});
    s.uid = uid > 0 ? uid : r.LastInsertId();
    ExecuteSql("insert into Study (PatientID, StudyInstanceUID, PatientUID) values (?,?,?)",
               {patientId, s.studyUid, s.uid});
    return s;
}
void addSeries(const Study& s, const QString& seriesUid, const QVariant& number) {
    ExecuteSql("insert into Series (Modality, SeriesInstanceUID, SeriesNumber, ReferencedStudyComponent) "
               "values ('CT',?,?,?)",
               {seriesUid, number, s.studyUid});
}
void addImage(const Study& s, const QString& seriesUid, const QVariant& seriesNumber, const QVariant& instance,
              const QVariant& sop, const QVariant& modality = "CT") {
    ExecuteSql("insert into dcmImage (SOPInstanceUID, SeriesInstanceUID, StudyInstanceUID, Modality, InstanceNumber, "
               "SeriesNumber) values (?,?,?,?,?,?)",
               {sop, seriesUid, s.studyUid, modality, instance, seriesNumber});
}

// The tree as lines "parent > key | text | picture | tag", in the order of
// the nodes on screen (depth first).
// The files below img/ but for the slot folders' lock files.
QStringList slotImages(const QString& img) {
    QStringList out;
    for (const QString& f : FilesUnder(img))
        if (QFileInfo(f).fileName() != WorkFileLock::FolderLockName) out << f;
    return out;
}

QStringList shape(TreeView& tree) {
    QStringList out;
    std::function<void(TreeNode*)> walk = [&](TreeNode* n) {
        out << QString("%1 > %2 | %3 | %4 | %5")
                   .arg(n->Parent() ? n->Parent()->Key() : "-", n->Key(), n->Text())
                   .arg(n->Image())
                   .arg(n->Tag);
        for (TreeNode* c : n->ChildNodes()) walk(c);
    };
    for (int i = 1; i <= tree.Count(); ++i)
        if (!tree.Node(i)->Parent()) walk(tree.Node(i));
    return out;
}
}

class TestImageTree : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;
    std::unique_ptr<TreeView> tree;

private Q_SLOTS:
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        tree = std::make_unique<TreeView>();
    }
    void cleanup() {
        tree.reset();
        boxes.reset();
        folder.reset();
    }

    // Series in the numeric order of their numbers, images by series and
    // instance number, a running text over the study and a tag that counts
    // within each series; the keys are the received files' paths.
    void studyTree() {
        const Study s = addStudy("  P 1  ");
        addSeries(s, "1.9.10", "10");
        addSeries(s, "1.9.2", "2");
        addImage(s, "1.9.10", "10", "2", "10.b");
        addImage(s, "1.9.2", "2", "10", "2.c");
        addImage(s, "1.9.10", "10", "1", "10.a");
        addImage(s, "1.9.2", "2", "9", "2.b");
        addImage(s, "1.9.2", "2", "1", "2.a");
        ImageTree::BuildImageTree(tree.get(), s.uid);
        const QString top = "top" + QString::number(s.uid);
        QCOMPARE(shape(*tree), (QStringList{
                                   "- > " + top + " | 图象信息 | 1 | ",
                                   top + " > root1.9.2 | 序列 2 | 2 | ",
                                   "root1.9.2 > CT/P 1/2/2.a | Image1 | 3 | 1",
                                   "root1.9.2 > CT/P 1/2/2.b | Image2 | 3 | 2",
                                   "root1.9.2 > CT/P 1/2/2.c | Image3 | 3 | 3",
                                   top + " > root1.9.10 | 序列 10 | 2 | ",
                                   "root1.9.10 > CT/P 1/10/10.a | Image4 | 3 | 1",
                                   "root1.9.10 > CT/P 1/10/10.b | Image5 | 3 | 2",
                               }));
        QVERIFY(tree->Node(1)->Expanded());
        QVERIFY(!tree->Node("root1.9.2")->Expanded());
        QCOMPARE(ImageTree::StudyOfTree(tree.get()), s.uid);
        QCOMPARE(boxes->count(), 0);
    }

    // Rows that cannot make a node of their own are left out, and the tags
    // still count the images of each series from 1.
    void rowsWithoutAPlace_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("image of a series without its row") << "orphan";
        QTest::newRow("series recorded twice") << "twice";
        QTest::newRow("image without a UID") << "no sop";
        QTest::newRow("series without a UID") << "no series uid";
    }
    void rowsWithoutAPlace() {
        QFETCH(QString, what);
        const Study s = addStudy("P1");
        addSeries(s, "1.9.1", "1");
        addImage(s, "1.9.1", "1", "1", "a");
        if (what == "orphan") addImage(s, "1.9.7", "1", "2", "x");
        if (what == "twice") addSeries(s, "1.9.1", "1");
        if (what == "no sop") addImage(s, "1.9.1", "1", "2", Null());
        if (what == "no series uid") {
            addSeries(s, QString(), "3");
            ExecuteSql("update Series set SeriesInstanceUID=Null where SeriesNumber='3'");
        }
        addImage(s, "1.9.1", "1", "3", "b");
        ImageTree::BuildImageTree(tree.get(), s.uid);
        const QString top = "top" + QString::number(s.uid);
        QCOMPARE(shape(*tree), (QStringList{"- > " + top + " | 图象信息 | 1 | ", top + " > root1.9.1 | 序列 1 | 2 | ",
                                            "root1.9.1 > CT/P1/1/a | Image1 | 3 | 1",
                                            "root1.9.1 > CT/P1/1/b | Image2 | 3 | 2"}));
        QCOMPARE(boxes->count(), 0);
    }

    // Asked to, the builder opens every series node, with its images
    // below it; the study node is open either way.
    void seriesNodesOpenWhenAsked_data() {
        QTest::addColumn<bool>("open");
        QTest::newRow("collapsed") << false;
        QTest::newRow("expanded") << true;
    }
    void seriesNodesOpenWhenAsked() {
        QFETCH(bool, open);
        const Study s = addStudy("P1");
        addSeries(s, "1.9.1", "1");
        addSeries(s, "1.9.2", "2");
        addImage(s, "1.9.1", "1", "1", "a");
        addImage(s, "1.9.2", "2", "1", "b");
        tree->show();
        ImageTree::BuildImageTree(tree.get(), s.uid,
                                  open ? ImageTree::SeriesNodes::Expanded : ImageTree::SeriesNodes::Collapsed);
        QCOMPARE(tree->Count(), 5);
        QVERIFY(tree->Node(1)->Expanded());
        QCOMPARE(tree->Node("root1.9.1")->Expanded(), open);
        QCOMPARE(tree->Node("root1.9.2")->Expanded(), open);
        // An open series shows its image on screen, a closed one hides it.
        for (const QString image : {"Image1", "Image2"}) {
            const QList<QTreeWidgetItem*> found = tree->findItems(image, Qt::MatchExactly | Qt::MatchRecursive);
            QCOMPARE(found.size(), 1);
            QCOMPARE(tree->visualItemRect(found[0]).isValid(), open);
        }
    }

    // Two series that carry one number keep their images apart, so each
    // series stacks its own files.
    void seriesSharingANumber() {
        const Study s = addStudy("P1");
        addSeries(s, "1.9.b", "5");
        addSeries(s, "1.9.a", "5");
        addImage(s, "1.9.a", "5", "2", "a2");
        addImage(s, "1.9.b", "5", "1", "b1");
        addImage(s, "1.9.a", "5", "1", "a1");
        ImageTree::BuildImageTree(tree.get(), s.uid);
        QCOMPARE(tree->Node("root1.9.a")->ChildNodes().size(), 2);
        QCOMPARE(tree->Node("CT/P1/5/a1")->Tag, QString("1"));
        QCOMPARE(tree->Node("CT/P1/5/a2")->Tag, QString("2"));
        QCOMPARE(tree->Node("CT/P1/5/b1")->Tag, QString("1"));
    }

    // What the study lacks, the tree lacks, without a word.
    void partialStudies_data() {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("nodes");
        QTest::newRow("no Study row") << "none" << 1;
        QTest::newRow("no series") << "study" << 1;
        QTest::newRow("series without images") << "series" << 2;
    }
    void partialStudies() {
        QFETCH(QString, what);
        QFETCH(int, nodes);
        qint64 uid = 41;
        if (what != "none") {
            const Study s = addStudy("P1");
            uid = s.uid;
            if (what == "series") addSeries(s, "1.9.1", "1");
        }
        ImageTree::BuildImageTree(tree.get(), uid);
        QCOMPARE(tree->Count(), nodes);
        QCOMPARE(tree->Node(1)->Key(), "top" + QString::number(uid));
        QCOMPARE(boxes->count(), 0);
    }

    // The handle is a 64-bit number: no study is out of reach.
    void largePatientUid() {
        const Study s = addStudy("P1", 5000000123LL);
        addSeries(s, "1.9.1", "1");
        addImage(s, "1.9.1", "1", "1", "a");
        ImageTree::BuildImageTree(tree.get(), s.uid);
        QCOMPARE(tree->Node(1)->Key(), QString("top5000000123"));
        QCOMPARE(tree->Count(), 3);
        QCOMPARE(ImageTree::StudyOfTree(tree.get()), 5000000123LL);
    }

    void rebuildingShowsOneStudy() {
        const Study a = addStudy("A"), b = addStudy("B");
        addSeries(a, "1.a", "1");
        addImage(a, "1.a", "1", "1", "a1");
        addSeries(b, "1.b", "1");
        addImage(b, "1.b", "1", "1", "b1");
        ImageTree::BuildImageTree(tree.get(), a.uid);
        ImageTree::BuildImageTree(tree.get(), b.uid);
        QCOMPARE(tree->Count(), 3);
        QVERIFY(!tree->Node("root1.a"));
        QVERIFY(tree->Node("CT/B/1/b1"));
    }

    // A failed query is said once; the build ends with what it added.
    void failedQuery() {
        const Study s = addStudy("P1");
        QCOMPARE(ExecuteSql("drop table Series").ErrorNumber(), 0);
        ImageTree::BuildImageTree(tree.get(), s.uid);
        QCOMPARE(tree->Count(), 1);
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QVERIFY(boxes->last().Prompt.contains("Series"));
    }

    // A key opens exactly the file the receiver wrote for the row, whatever
    // the received values hold.
    void keysNameReceivedFiles_data() {
        QTest::addColumn<QVariant>("modality");
        QTest::addColumn<QVariant>("patientId");
        QTest::addColumn<QVariant>("series");
        QTest::newRow("plain") << QVariant("MR") << QVariant("P1") << QVariant("3");
        QTest::newRow("separators and dots") << QVariant("CT") << QVariant("../a/b\\c") << QVariant("1");
        QTest::newRow("Chinese") << QVariant("CR") << QVariant("张三") << QVariant("2");
        QTest::newRow("empty values") << Null() << Null() << Null();
    }
    void keysNameReceivedFiles() {
        QFETCH(QVariant, modality);
        QFETCH(QVariant, patientId);
        QFETCH(QVariant, series);
        const Study s = addStudy(patientId);
        addSeries(s, "1.9.1", series);
        addImage(s, "1.9.1", series, "1", "1.2.3", modality);
        ImageTree::BuildImageTree(tree.get(), s.uid);
        QCOMPARE(tree->Count(), 3);
        const QString receive = folder->file("dicom");
        QCOMPARE(ImageTree::ImageFile(receive, tree->Node(3)->Key()),
                 ReceivedFiles::ImagePath(receive, modality.toString(), patientId.toString(), series.toString(), "1.2.3"));
        QVERIFY(ImageTree::ImageFile(receive, tree->Node(3)->Key()).startsWith(receive + "/"));
        QVERIFY(ImageTree::ImageFile(QString(), tree->Node(3)->Key()).isEmpty());
    }

    void treeOfNoStudy() {
        QCOMPARE(ImageTree::StudyOfTree(tree.get()), 0);
        tree->Add(QString(), TreeView::tvwLast, "ms1", "x");
        QCOMPARE(ImageTree::StudyOfTree(tree.get()), 0);
        QCOMPARE(ImageTree::StudyOfTree(nullptr), 0);
    }

    // ---- the image folder

    void resetImageFolder_data() {
        QTest::addColumn<QString>("present");
        QTest::addColumn<bool>("clearFlags");
        QTest::addColumn<QString>("flagsAfter");
        QTest::newRow("only image2") << "2" << true << "1011";
        QTest::newRow("all four") << "1234" << true << "0000";
        QTest::newRow("none") << "" << true << "1111";
        QTest::newRow("no folder") << "-" << true << "1111";
        QTest::newRow("files only, flags kept") << "13" << false << "1111";
    }
    void resetImageFolder() {
        QFETCH(QString, present);
        QFETCH(bool, clearFlags);
        QFETCH(QString, flagsAfter);
        if (present == "-") QVERIFY(QDir(folder->file("img")).removeRecursively());
        for (QChar c : present)
            if (c.isDigit()) {
                QFile f(ReportImages::ImageSlotFile(c.digitValue()));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("x");
            }
        ImageSlotFlags.fill(true);
        QVERIFY(ReportImages::ResetImageFolder(clearFlags));
        QVERIFY(QFileInfo(folder->file("img")).isDir());
        QString flags;
        for (int i = 0; i < 4; ++i) flags += ImageSlotFlags[i] ? '1' : '0';
        QCOMPARE(flags, flagsAfter);
        QVERIFY(ImageSlotFlags[4]);
        QCOMPARE(slotImages(folder->file("img")), QStringList());
    }

    // A slot file that cannot go keeps its flag, and the reset says so.
    void resetKeepsWhatItCannotDelete() {
        QVERIFY(QDir().mkpath(ReportImages::ImageSlotFile(3) + "/inside"));
        ImageSlotFlags.fill(true);
        QVERIFY(!ReportImages::ResetImageFolder(true));
        QVERIFY(ImageSlotFlags[2]);
        QCOMPARE(ReportImages::ImageSlotFile(3), ReportImages::ImageFolder() + "/image3.jpg");
    }

    // Each workstation run from the program folder keeps its slot files in
    // a folder of its own below img/, made under a name that no other has
    // (its host, its process and a random part: a workstation in another
    // process namespace, a container sharing the program folder and the
    // host name, may run under this one's number), and holds it locked
    // while it runs; starting, it removes the folders of its host that no
    // workstation holds, and ending removes its own. A folder that another
    // workstation holds is never touched, whatever process number it bears.
    // On a share with an NFS client's locks (which lock no folder itself,
    // and a file only on a descriptor open for writing) it is all the same,
    // but for the folders of earlier versions, which held no lock file: no
    // lock tells them abandoned there. On a share without locks nothing
    // does, and only its own folder goes.
    void slotFilesOfEachWorkstation_data() {
        QTest::addColumn<ShareLocks::Kind>("kind");
        QTest::addColumn<bool>("earlierGo");  // an earlier version's folders, held by none
        QTest::addColumn<bool>("lockedGo");   // this version's, their lock free
        QTest::newRow("local disk") << ShareLocks::Kind::Local << true << true;
        QTest::newRow("NFS client's locks") << ShareLocks::Kind::Nfs << false << true;
        QTest::newRow("no locks") << ShareLocks::Kind::None << false << false;
    }
    void slotFilesOfEachWorkstation() {
        QFETCH(ShareLocks::Kind, kind);
        QFETCH(bool, earlierGo);
        QFETCH(bool, lockedGo);
        QVERIFY2(ShareLocks::Loaded(), "the share's locks are preloaded by ctest");
        const QString img = QFileInfo(folder->file("img")).absoluteFilePath();
        ShareLocks::Set(kind, img);
        const auto disk = qScopeGuard([] { ShareLocks::Set(ShareLocks::Kind::Local, {}); });
        const QProcessEnvironment share = ShareLocks::Environment(kind, {img});
        const QString host = App::HostName();
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QRegularExpression ownName('^' + QRegularExpression::escape(host + '-' + pid) + "-[A-Za-z0-9]{6}$");

        // Made on the share.
        ReportImages::ReleaseImageFolder();
        const QString own = ReportImages::ImageFolder();
        QCOMPARE(QFileInfo(own).absolutePath(), img);
        QVERIFY2(ownName.match(QFileInfo(own).fileName()).hasMatch(), qPrintable(own));
        QCOMPARE(QFileInfo(ReportImages::ImageSlotFile(2)).absolutePath(), own);
        if (kind != ShareLocks::Kind::None) QVERIFY(LockHeld(own));
        ReportImages::ReleaseImageFolder();
        QVERIFY(!QFileInfo::exists(own));

        QProcess ended, unheld;
        ended.start("true");
        QVERIFY(ended.waitForStarted());
        const QString endedPid = QString::number(ended.processId());
        QVERIFY(ended.waitForFinished());
        unheld.start("sleep", {"60"});
        QVERIFY(unheld.waitForStarted());
        // Earlier versions' folders, without a lock file: one of an ended
        // process, one of a living process that holds nothing.
        const QString abandoned = img + "/" + host + "-" + endedPid,
                      notHeld = img + "/" + host + "-" + QString::number(unheld.processId()),
                      // This version's, its lock file free.
                      abandonedHere = img + "/" + host + "-" + endedPid + "-Ab12Cd",
                      otherHost = img + "/otherhost-" + endedPid,
                      // A host whose name is this one's with "-2" after it.
                      longerHost = img + "/" + host + "-2-" + endedPid,
                      heldElsewhere = img + "/" + host + "-" + endedPid + ".2",
                      heldUnderOurs = img + "/" + host + "-" + pid + "-Zz98Yx";
        for (const QString& dir :
             {abandoned, notHeld, abandonedHere, otherHost, longerHost, heldElsewhere, heldUnderOurs}) {
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(WriteFile(dir + "/image1.jpg", "x"));
        }
        QVERIFY(WriteFile(abandonedHere + "/" + WorkFileLock::FolderLockName, {}));
        // Nothing can be held on a share without locks.
        QProcess holder1, holder2;
        if (kind != ShareLocks::Kind::None) {
            QVERIFY(HoldLock(holder1, heldElsewhere, share));
            QVERIFY(HoldLock(holder2, heldUnderOurs, share));
        }

        const QString mine = ReportImages::ImageFolder();
        QVERIFY2(ownName.match(QFileInfo(mine).fileName()).hasMatch(), qPrintable(mine));
        QVERIFY(mine != own && mine != heldUnderOurs);
        QVERIFY(WriteFile(ReportImages::ImageSlotFile(1), "mine"));
        QStringList kept{otherHost + "/image1.jpg", longerHost + "/image1.jpg", heldElsewhere + "/image1.jpg",
                         heldUnderOurs + "/image1.jpg", mine + "/image1.jpg"};
        if (!earlierGo) kept << abandoned + "/image1.jpg" << notHeld + "/image1.jpg";
        if (!lockedGo) kept << abandonedHere + "/image1.jpg";
        kept.sort();
        QCOMPARE(slotImages(img), kept);
        QCOMPARE(ReadFile(heldUnderOurs + "/image1.jpg"), QByteArray("x"));
        ReportImages::ReleaseImageFolder();
        kept.removeOne(mine + "/image1.jpg");
        QCOMPARE(slotImages(img), kept);
        QVERIFY(!QFileInfo::exists(mine));

        // Once their workstations have ended, the next start clears them.
        for (QProcess* p : {&holder1, &holder2, &unheld}) {
            p->kill();
            p->waitForFinished();
        }
        const QString next = ReportImages::ImageFolder();
        QVERIFY(next != mine);
        if (lockedGo) {
            kept.removeOne(heldElsewhere + "/image1.jpg");
            kept.removeOne(heldUnderOurs + "/image1.jpg");
        }
        QCOMPARE(slotImages(img), kept);
        ReportImages::ReleaseImageFolder();
    }

    void receiveFolderSetting_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("in the program folder") << "dicom" << "<app>/dicom";
        QTest::newRow("absolute") << "/srv/dicom/" << "/srv/dicom";
        QTest::newRow("not set") << "" << "";
    }
    void receiveFolderSetting() {
        QFETCH(QString, dir);
        QFETCH(QString, expected);
        Modini::WriteIni("input", "dir", dir, Modini::IniPath());
        QCOMPARE(ReportImages::ReceiveFolderSetting(), QString(expected).replace("<app>", App::Path()));
    }

    // ---- source references

    void sourceOfFile_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("receive");
        QTest::addColumn<QString>("source");
        QTest::newRow("inside") << "/data/dicom/CT/P1/1/u.dcm" << "/data/dicom" << "CT/P1/1/u.dcm";
        QTest::newRow("folder with a slash") << "/data/dicom/CT/u.dcm" << "/data/dicom/" << "CT/u.dcm";
        QTest::newRow("a longer sibling folder") << "/data/dicom2/u.dcm" << "/data/dicom" << "/data/dicom2/u.dcm";
        QTest::newRow("letter case differs") << "/data/DICOM/u.dcm" << "/data/dicom" << "/data/DICOM/u.dcm";
        QTest::newRow("outside") << "/home/u/x.dcm" << "/data/dicom" << "/home/u/x.dcm";
        QTest::newRow("no receive folder") << "/data/dicom/u.dcm" << "" << "/data/dicom/u.dcm";
        QTest::newRow("dots that leave it") << "/data/dicom/../x.dcm" << "/data/dicom" << "/data/x.dcm";
    }
    void sourceOfFile() {
        QFETCH(QString, file);
        QFETCH(QString, receive);
        QFETCH(QString, source);
        QCOMPARE(ReportImages::SourceOfFile(file, receive), source);
        // And back again.
        QCOMPARE(ReportImages::FileOfSource(source, receive.isEmpty() ? "/elsewhere" : receive),
                 QDir::cleanPath(file));
    }

    void fileOfSource_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("receive");
        QTest::addColumn<QString>("file");
        QTest::newRow("relative") << "CT/P1/u.dcm" << "/recv" << "/recv/CT/P1/u.dcm";
        QTest::newRow("absolute") << "/other/y.dcm" << "/recv" << "/other/y.dcm";
        QTest::newRow("relative without a receive folder") << "CT/u.dcm" << "" << "";
        QTest::newRow("empty") << "" << "/recv" << "";
    }
    void fileOfSource() {
        QFETCH(QString, source);
        QFETCH(QString, receive);
        QFETCH(QString, file);
        QCOMPARE(ReportImages::FileOfSource(source, receive), file);
    }

    void sourceRefs_data() {
        QTest::addColumn<QString>("ref");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("frame");
        QTest::newRow("path and frame") << "CT/P1/u.dcm|3" << true << "CT/P1/u.dcm" << "3";
        QTest::newRow("a bar alone") << "|" << true << "" << "";
        QTest::newRow("no bar") << "CT/u.dcm" << false << "" << "";
        QTest::newRow("two bars") << "a|b|1" << false << "" << "";
    }
    void sourceRefs() {
        QFETCH(QString, ref);
        QFETCH(bool, ok);
        QFETCH(QString, source);
        QFETCH(QString, frame);
        QString s = "keep", f = "keep";
        QCOMPARE(ReportImages::SplitSourceRef(ref, &s, &f), ok);
        QCOMPARE(s, ok ? source : QString("keep"));
        QCOMPARE(f, ok ? frame : QString("keep"));
        if (ok && !source.isEmpty()) QCOMPARE(ReportImages::JoinSourceRef(s, f), ref);
    }

    void frameNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("frame");
        QTest::newRow("digits") << "7" << 7;
        QTest::newRow("blanks") << " 12 " << 12;
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("not a number") << "abc" << 1;
        QTest::newRow("zero") << "0" << 1;
        QTest::newRow("negative") << "-3" << 1;
        QTest::newRow("fraction") << "2.5" << 1;
        QTest::newRow("huge") << "99999999999" << 2147483647;
    }
    void frameNumbers() {
        QFETCH(QString, text);
        QFETCH(int, frame);
        QCOMPARE(ReportImages::FrameNumber(text), frame);
    }
};

QTEST_MAIN(TestImageTree)
#include "tst_imagetree.moc"
