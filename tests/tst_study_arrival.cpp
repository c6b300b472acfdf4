// The road of a received study with both real programs: the workstation's
// image menu starts the program folder's pelquin, storescu sends a study to
// it, and the study shows as a "新" row in the workstation's study list.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "mainwindow/frmMain.h"
#include "platform/profile.h"
#include "platform/winmsg.h"
#include "support/dicomfiles.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Mmain;

namespace {
// Takes one study delivery through two processes that meet in the program folder's database. The
// test writes the receiver's port and folder into options.ini, starts it from the main window's
// menu, sends three image files to that port and waits for the study list to show two new rows.
// The order matters: settings and database come before the launch, the receiver's window must be
// there before it can be commanded, and the receiver must be gone before the test's folder is.
// column() reads one grid column from row 1 on, leaving out the heading row.
QStringList column(FlexGrid* g, int c) {
    QStringList l;
    for (int r = 1; r < g->Rows(); ++r) l << g->TextMatrix(r, c);
    return l;
}
}

class TestStudyArrival : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        OwnWindowScope();
        // The test's own application object exists by now, so this is for the receiver, which
        // inherits the environment and then needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    void studyArrivesInTheStudyList() {
        ProgramFolder folder;
        QVERIFY(folder.ok());
        // The receiver beside the workstation, in the test's program folder.
        QVERIFY(folder.CopyReceiver());
        // The same number goes into options.ini and to the sender. Asking for a free port keeps
        // the test from depending on a fixed one being unused.
        const int port = DicomTest::FreePort();
        QVERIFY(Profile::WriteString("input", "iport", QString::number(port), folder.file("options.ini")));
        QVERIFY(Profile::WriteString("input", "dir", folder.file("dicom"), folder.file("options.ini")));
        folder.openDatabase();
        MsgBoxCatcher boxes;
        CurrentUserName = QStringLiteral("王医生");
        for (auto& r : UserRights) r = true;
        CurrentSkinId = 1;
        LoadThemePalette(1);
        MainListMode = 2;

        // Started from a folder that holds no data.mdb: the receiver still
        // finds the program folder's.
        QTemporaryDir elsewhere;
        const QString old = QDir::currentPath();
        QDir::setCurrent(elsewhere.path());
        frmMain& m = frmMain::Get();
        m.Show();
        m.图像接收()->trigger();
        // The receiver takes over the current folder when it is launched, so the change is needed
        // only around the trigger.
        QDir::setCurrent(old);
        QTRY_VERIFY_WITH_TIMEOUT(bool(WinMsg::FindWindow(ReceiverWindow::Caption)), 10000);
        // Checked once the window is up. A data.mdb here would mean that the receiver had opened
        // its database relative to the current folder.
        QVERIFY(!QFile::exists(elsewhere.filePath("data.mdb")));
        QVERIFY(ReceiverWindow::Command(ReceiverWindow::IDC_START));

        // Two images of one study, one of another.
        QTemporaryDir files;
        const QString st1 = DicomTest::NewUid(), st2 = DicomTest::NewUid(), se1 = DicomTest::NewUid();
        const DicomTest::Keys zhang{{"PatientID", "X100"}, {"PatientName", "Zhang^San"}, {"PatientSex", "M"},
                                    {"PatientAge", "045Y"}, {"Modality", "DX"}, {"SeriesNumber", "1"}};
        const DicomTest::Keys li{{"PatientID", "X200"}, {"PatientName", "Li^Si"}, {"PatientSex", "F"},
                                 {"PatientAge", "030Y"}, {"Modality", "CR"}, {"SeriesNumber", "1"}};
        QStringList paths;
        paths << files.filePath("a.dcm") << files.filePath("b.dcm") << files.filePath("c.dcm");
        // The first two files share their study and series UIDs, which makes them one study; the
        // third has a study UID of its own.
        QVERIFY(DicomTest::MakeImage(paths[0], zhang + DicomTest::Keys{{"StudyInstanceUID", st1}, {"SeriesInstanceUID", se1}}, 32, 24, 1, 1));
        QVERIFY(DicomTest::MakeImage(paths[1], zhang + DicomTest::Keys{{"StudyInstanceUID", st1}, {"SeriesInstanceUID", se1}}, 32, 24, 1, 2));
        QVERIFY(DicomTest::MakeImage(paths[2], li + DicomTest::Keys{{"StudyInstanceUID", st2}}, 32, 24, 1, 3));
        const DicomTest::PeerResult sent = DicomTest::Send(port, paths);
        // Successes are counted per image, so three are expected here although the list gains just
        // two rows.
        QCOMPARE(sent.successes(), 3);

        FlexGrid* g = m.MSHFlexGrid1();
        // The list is not refreshed by the test. The macro keeps the event loop running while it
        // waits, so the workstation can pick up the new rows by itself.
        QTRY_COMPARE_WITH_TIMEOUT(column(g, 8), (QStringList{"新", "新"}), 10000);
        QCOMPARE(column(g, 2), (QStringList{"Zhang^San", "Li^Si"}));
        const QueryResult r = ModADOconnect::OpenQuery("select PatientUID from Patient order by PatientUID");
        QStringList uids;
        for (RecordsetPtr d = r.Data(); !d->Eof(); d->MoveNext()) uids << d->Text(0);
        // Column 0 holds the PatientUID, so this ties each list row to its database row and fixes
        // the order as ascending.
        QCOMPARE(column(g, 0), uids);
        QCOMPARE(boxes.count(), 0);

        QVERIFY(ReceiverWindow::Command(ReceiverWindow::ID_EXIT));
        // The command only asks the receiver to end. Waiting for its window to go keeps it from
        // still using the folder when ProgramFolder is destroyed.
        QTRY_VERIFY_WITH_TIMEOUT(!WinMsg::FindWindow(ReceiverWindow::Caption), 10000);
        // The main window outlives this function, so it is unloaded while the folder, the database
        // and the message box catcher are still there.
        UnloadAllForms();
    }
};

QTEST_MAIN(TestStudyArrival)
#include "tst_study_arrival.moc"
