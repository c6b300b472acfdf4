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
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace Mmain;

class TestStudyReidentified : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;

private Q_SLOTS:
    void initTestCase() { OwnWindowScope(); }
    void init() { QVERIFY(StartFormTest(folder, boxes)); }
    void cleanup() {
        if (WinMsg::FindWindow(ReceiverWindow::Caption)) ReceiverWindow::Command(ReceiverWindow::ID_EXIT);
        QTRY_VERIFY_WITH_TIMEOUT(!WinMsg::FindWindow(ReceiverWindow::Caption), 10000);
        EndFormTest(folder, boxes);
    }

    void bothImagesShownAndDeletedWithTheStudy() {
        QVERIFY(QFile::copy(ProgramFolder::deliveredFolder() + "/pelquin", folder->file("pelquin")));
        QVERIFY(QFile::setPermissions(folder->file("pelquin"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const int port = DicomTest::FreePort();
        const QString receiveFolder = folder->file("dicom");
        QVERIFY(Profile::WriteString("input", "iport", QString::number(port), folder->file("options.ini")));
        QVERIFY(Profile::WriteString("input", "dir", receiveFolder, folder->file("options.ini")));
        SignIn(QStringLiteral("王医生"));
        frmMain& m = ReportTest::ShowMainList(2);
        m.图像接收()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(bool(WinMsg::FindWindow(ReceiverWindow::Caption)), 10000);
        QVERIFY(ReceiverWindow::Command(ReceiverWindow::IDC_START));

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
        TreeView tree;
        ImageTree::BuildImageTree(&tree, uid);
        QStringList shown;
        for (int i = 1; i <= tree.Count(); ++i) {
            const QString key = tree.Node(i)->Key();
            if (ImageTree::IsStudyKey(key) || ImageTree::IsSeriesKey(key)) continue;
            const QString path = ImageTree::ImageFile(receiveFolder, key);
            QVERIFY2(QFile::exists(path), qPrintable(path));
            shown << path;
        }
        QCOMPARE(shown.size(), 2);
        shown.sort();
        QCOMPARE(FilesUnder(receiveFolder), shown);

        // The study deleted: both files go with it.
        QTRY_COMPARE_WITH_TIMEOUT(GridColumn(m.MSHFlexGrid1(), 0), QStringList{QString::number(uid)}, 10000);
        SelectGridRow(m.MSHFlexGrid1(), 1);
        boxes->queue({vb::vbYes});
        m.删除图像m()->trigger();
        QCOMPARE(RowCount("Study"), 0);
        QCOMPARE(FilesUnder(receiveFolder), QStringList());
    }
};

QTEST_MAIN(TestStudyReidentified)
#include "tst_study_reidentified.moc"
