// A study that a device sends again after its patient ID was corrected, with
// both real programs: the program folder's pelquin receives the two objects
// from storescu, and the workstation shows both images in the study's tree
// and removes both files with the study.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "editor/ImageTree.h"
#include "mainwindow/frmMain.h"
#include "platform/profile.h"
#include "platform/storagepaths.h"
#include "platform/treeview.h"
#include "platform/winmsg.h"
#include "support/dicomfiles.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace Mmain;

namespace {
// The files of a study's images as its tree names them, sorted.
QStringList treeFiles(qint64 uid, const QString& receiveFolder) {
    TreeView tree;
    ImageTree::BuildImageTree(&tree, uid);
    QStringList shown;
    for (int i = 1; i <= tree.Count(); ++i) {
        const QString key = tree.Node(i)->Key();
        if (ImageTree::IsStudyKey(key) || ImageTree::IsSeriesKey(key)) continue;
        shown << ImageTree::ImageFile(receiveFolder, key);
    }
    shown.sort();
    return shown;
}
}

class TestStudyReidentified : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;
    int port = 0;

    QString receiveFolder() const { return folder->file("dicom"); }

    // The program folder's pelquin, started from the image menu of the
    // signed-in workstation showing its study list, receiving on a free
    // port into the program folder's dicom/.
    frmMain* startReceiver() {
        if (!folder->CopyReceiver()) return nullptr;
        port = DicomTest::FreePort();
        if (!Profile::WriteString("input", "iport", QString::number(port), folder->file("options.ini")) ||
            !Profile::WriteString("input", "dir", receiveFolder(), folder->file("options.ini")))
            return nullptr;
        SignIn(QStringLiteral("王医生"));
        frmMain& m = ReportTest::ShowMainList(2);
        m.图像接收()->trigger();
        QElapsedTimer t;
        t.start();
        while (!WinMsg::FindWindow(ReceiverWindow::Caption) && t.elapsed() < 10000) QTest::qWait(20);
        if (!ReceiverWindow::Command(ReceiverWindow::IDC_START)) return nullptr;
        return &m;
    }
    // Deletes the study of the list's only row from the workstation.
    void deleteTheStudy(frmMain& m, qint64 uid) {
        QTRY_COMPARE_WITH_TIMEOUT(GridColumn(m.MSHFlexGrid1(), 0), QStringList{QString::number(uid)}, 10000);
        SelectGridRow(m.MSHFlexGrid1(), 1);
        boxes->queue({vb::vbYes});
        m.删除图像m()->trigger();
        QCOMPARE(RowCount("Study"), 0);
    }

private Q_SLOTS:
    void initTestCase() { OwnWindowScope(); }
    void init() { QVERIFY(StartFormTest(folder, boxes)); }
    void cleanup() {
        if (WinMsg::FindWindow(ReceiverWindow::Caption)) ReceiverWindow::Command(ReceiverWindow::ID_EXIT);
        QTRY_VERIFY_WITH_TIMEOUT(!WinMsg::FindWindow(ReceiverWindow::Caption), 10000);
        EndFormTest(folder, boxes);
    }

    void bothImagesShownAndDeletedWithTheStudy() {
        frmMain* main = startReceiver();
        QVERIFY(main);
        frmMain& m = *main;

        // Two objects of one study; the second names the patient ID that
        // was corrected meanwhile.
        QTemporaryDir files;
        const QString study = DicomTest::NewUid();
        const QString a = files.filePath("a.dcm"), b = files.filePath("b.dcm");
        QVERIFY(DicomTest::MakeImage(a, {{"PatientID", "TEMP-1"}, {"PatientName", "Zhao^Liu"}, {"Modality", "RF"},
                                         {"StudyInstanceUID", study}, {"SeriesNumber", "1"}},
                                     32, 24, 1, 1));
        QVERIFY(DicomTest::MakeImage(b, {{"PatientID", "H-5501"}, {"PatientName", "Zhao^Liu"}, {"Modality", "RF"},
                                         {"StudyInstanceUID", study}, {"SeriesNumber", "2"}},
                                     32, 24, 1, 2));
        QCOMPARE(DicomTest::Send(port, {a, b}).successes(), 2);
        QCOMPARE(RowCount("Study"), 1);
        QCOMPARE(RowCount("dcmImage"), 2);
        const qint64 uid = DbValue("select PatientUID from Study").toLongLong();

        // The study's tree: both images, each with its file.
        const QStringList shown = treeFiles(uid, receiveFolder());
        QCOMPARE(shown.size(), 2);
        for (const QString& path : shown) QVERIFY2(QFile::exists(path), qPrintable(path));
        QCOMPARE(FilesUnder(receiveFolder()), shown);

        // The study deleted: both files go with it, and every row of it.
        deleteTheStudy(m, uid);
        QCOMPARE(FilesUnder(receiveFolder()), QStringList());
        for (const QString table : {"Patient", "Series", "dcmImage"}) QCOMPARE(RowCount(table), 0);
    }

    // The department corrects a study that was deleted meanwhile, and the
    // device sends an image of it again: with a corrected StudyInstanceUID
    // and patient ID, or as it was. Whether today's workstation deleted the
    // study, or an older one that left its Series and dcmImage rows behind,
    // the image is acknowledged only with its file in place: the image row
    // is linked to the study and series it names now, and the study's tree
    // shows it.
    void imageSentAgainAfterItsStudyWasDeleted_data() {
        QTest::addColumn<bool>("corrected");
        QTest::addColumn<bool>("olderDelete");
        QTest::newRow("corrected study UID") << true << false;
        QTest::newRow("same study") << false << false;
        QTest::newRow("corrected study UID, rows left by an older delete") << true << true;
        QTest::newRow("same study, rows left by an older delete") << false << true;
    }
    void imageSentAgainAfterItsStudyWasDeleted() {
        QFETCH(bool, corrected);
        QFETCH(bool, olderDelete);
        frmMain* main = startReceiver();
        QVERIFY(main);
        frmMain& m = *main;

        QTemporaryDir files;
        const QString study = DicomTest::NewUid(), series = DicomTest::NewUid();
        const QString a = files.filePath("a.dcm"), b = files.filePath("b.dcm");
        QVERIFY(DicomTest::MakeImage(a, {{"PatientID", "TEMP-2"}, {"Modality", "RF"}, {"StudyInstanceUID", study},
                                         {"SeriesInstanceUID", series}, {"SeriesNumber", "1"}},
                                     32, 24, 1, 1));
        QVERIFY(DicomTest::MakeImage(b, {{"PatientID", "TEMP-2"}, {"Modality", "RF"}, {"StudyInstanceUID", study},
                                         {"SeriesNumber", "2"}},
                                     32, 24, 1, 2));
        QCOMPARE(DicomTest::Send(port, {a, b}).successes(), 2);
        const qint64 first = DbValue("select PatientUID from Study").toLongLong();
        const QString sop = DbValue("select SOPInstanceUID from dcmImage where SeriesInstanceUID=?", {series});
        if (olderDelete) {
            // What an older workstation's delete did: the Study and Patient
            // rows and the files went, the Series and dcmImage rows stayed.
            QTRY_COMPARE_WITH_TIMEOUT(GridColumn(m.MSHFlexGrid1(), 0), QStringList{QString::number(first)}, 10000);
            DbExec("delete from Study where PatientUID=?", {first});
            DbExec("delete from Patient where PatientUID=?", {first});
            for (const QString& f : FilesUnder(receiveFolder())) QVERIFY(QFile::remove(f));
            QCOMPARE(RowCount("dcmImage"), 2);
        } else {
            deleteTheStudy(m, first);
            QCOMPARE(RowCount("Series"), 0);
            QCOMPARE(RowCount("dcmImage"), 0);
        }
        QCOMPARE(FilesUnder(receiveFolder()), QStringList());

        // The first image again.
        const QString again = files.filePath("again.dcm");
        QVERIFY(QFile::copy(a, again));
        const QString newStudy = corrected ? DicomTest::NewUid() : study;
        const QString patientId = corrected ? "H-6601" : "TEMP-2";
        if (corrected)
            QVERIFY(DicomTest::Modify(again, {"(0020,000d)=" + newStudy, "(0010,0020)=" + patientId}));
        QCOMPARE(DicomTest::Send(port, {again}).successes(), 1);

        QCOMPARE(RowCount("Study"), 1);
        const qint64 uid = DbValue("select PatientUID from Study where StudyInstanceUID=?", {newStudy}).toLongLong();
        QVERIFY(uid > first);
        // One image row, linked to the new series and study; nothing of the
        // deleted study is left.
        QCOMPARE(RowCount("dcmImage"), 1);
        QCOMPARE(RowCount("Series"), 1);
        QCOMPARE(DbValue("select StudyInstanceUID || '|' || SeriesInstanceUID from dcmImage where SOPInstanceUID=?", {sop}),
                 newStudy + "|" + series);
        QCOMPARE(DbValue("select ReferencedStudyComponent from Series where SeriesInstanceUID=?", {series}), newStudy);
        // Its file is in place, the study's tree shows it, and it is the
        // object sent.
        const QString file = ReceivedFiles::ImagePath(receiveFolder(), "RF", patientId, "1", sop);
        QCOMPARE(FilesUnder(receiveFolder()), QStringList{file});
        QCOMPARE(treeFiles(uid, receiveFolder()), QStringList{file});
        QCOMPARE(ReadFile(file).right(32 * 24 * 3), ReadFile(again).right(32 * 24 * 3));
        QTRY_COMPARE_WITH_TIMEOUT(GridColumn(m.MSHFlexGrid1(), 0).contains(QString::number(uid)), true, 10000);

        // Deleted again: no row of it and no file stay.
        if (!olderDelete) {
            deleteTheStudy(m, uid);
            for (const QString table : {"Patient", "Series", "dcmImage"}) QCOMPARE(RowCount(table), 0);
            QCOMPARE(FilesUnder(receiveFolder()), QStringList());
        }
    }
};

QTEST_MAIN(TestStudyReidentified)
#include "tst_study_reidentified.moc"
