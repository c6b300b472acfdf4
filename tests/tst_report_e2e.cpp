// The main road with the real programs: storescu sends a study to a running
// pelquin; the workstation's "新" row is reported on with "图文报告", an
// image is captured from the viewer into slot 1 and the report is saved;
// the row shows "完成". The report is viewed again, copied, and deleted,
// after which the study is new again.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "editor/DataRecord.h"
#include "editor/ReportImages.h"
#include "mainwindow/frmMain.h"
#include "platform/profile.h"
#include "platform/storagepaths.h"
#include "platform/winmsg.h"
#include "support/dicomfiles.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QFile>
#include <QtTest>

using namespace Mmain;
using ModADOconnect::OpenQuery;

namespace {
using ReceiverWindow::Caption;
const QString Today = QDate::currentDate().toString(Qt::ISODate);

// Ends the receiver when the test ends, however it ends.
struct ReceiverRunning {
    ~ReceiverRunning() {
        if (!WinMsg::FindWindow(Caption)) return;
        ReceiverWindow::Command(ReceiverWindow::ID_EXIT);
        QTRY_VERIFY_WITH_TIMEOUT(!WinMsg::FindWindow(Caption), 10000);
    }
};

}

class TestReportE2E : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        OwnWindowScope();
    }

    void reportOnAReceivedStudy() {
        ProgramFolder folder;
        QVERIFY(folder.ok());
        QVERIFY(folder.CopyReceiver());
        const int port = DicomTest::FreePort();
        const QString receiveFolder = folder.file("dicom");
        QVERIFY(Profile::WriteString("input", "iport", QString::number(port), folder.file("options.ini")));
        QVERIFY(Profile::WriteString("input", "dir", receiveFolder, folder.file("options.ini")));
        QVERIFY(Profile::WriteString("system", "machine", "放射科一号机", folder.file("options.ini")));
        folder.openDatabase();
        MsgBoxCatcher boxes;
        CurrentUserName = QStringLiteral("王医生");
        UserRights.fill(true);
        ImageSlotFlags.fill(false);
        CurrentSkinId = 1;
        LoadThemePalette(1);
        MainListMode = 2;

        frmMain& m = frmMain::Get();
        m.Show();
        ReceiverRunning receiver;
        m.图像接收()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(bool(WinMsg::FindWindow(Caption)), 10000);
        QVERIFY(ReceiverWindow::Command(ReceiverWindow::IDC_START));

        // A study of two images from a device that writes UTF-8.
        QTemporaryDir files;
        const QString study = DicomTest::NewUid(), series = DicomTest::NewUid();
        const DicomTest::Keys keys{{"SpecificCharacterSet", "ISO_IR 192"},
                                   {"PatientID", "X'100"},
                                   {"PatientName", "O'Brien^张三"},
                                   {"PatientSex", "F"},
                                   {"PatientAge", "045Y"},
                                   {"Modality", "DX"},
                                   {"SeriesNumber", "1"},
                                   {"StudyInstanceUID", study},
                                   {"SeriesInstanceUID", series}};
        const QStringList paths{files.filePath("a.dcm"), files.filePath("b.dcm")};
        QVERIFY(DicomTest::MakeImage(paths[0], keys + DicomTest::Keys{{"InstanceNumber", "1"}}, 64, 48, 1, 1));
        QVERIFY(DicomTest::MakeImage(paths[1], keys + DicomTest::Keys{{"InstanceNumber", "2"}}, 64, 48, 1, 2));
        QCOMPARE(DicomTest::Send(port, paths).successes(), 2);

        FlexGrid* g = m.MSHFlexGrid1();
        QTRY_COMPARE_WITH_TIMEOUT(g->TextMatrix(1, 8), QString("新"), 10000);
        QCOMPARE(g->TextMatrix(1, 2), QString("O'Brien^张三"));
        const QString uid = g->TextMatrix(1, 0);
        SelectGridRow(g, 1);

        // "图文报告": the editor filled from the study, on its picture page;
        // the second image is shown and captured, the report written, saved.
        QStringList prefill;
        QString captured;
        ModalScript editor([&](Form*) {
            DataRecord& f = DataRecord::Get();
            prefill = {f.Text1()->Text(), f.Text2()->Text(), f.Text3()->Text(), f.Text4()->Text(),
                       f.ComboAge()->Text(), f.Text9()->Text()};
            QCOMPARE(f.EditorPage, 1);
            QCOMPARE(f.TreeView1()->Node(1)->Key(), "top" + uid);
            TreeNode* image = f.TreeView1()->Node(4);
            QVERIFY(image);
            QCOMPARE(image->Text(), QString("Image2"));
            f.TreeView1()->NodeClick(image);
            f.Addpic_Click();
            QCOMPARE(f.Picload(0)->Tag, ReportImages::ImageSlotFile(1));
            captured = f.Txtdicompic(0)->Text() + "|" + f.Txtdicomxh(0)->Text();
            f.Combopart()->SetText("胸部");
            f.Text15()->SetText("两肺纹理清晰，心影不大。");
            f.Text16()->SetText("胸部未见异常。");
            f.ButtnSave_Click();
        });
        m.图文报告()->trigger();
        QCOMPARE(editor.shown, QStringList{"DataRecord"});
        QCOMPARE(boxes.prompts(), QStringList());
        QCOMPARE(prefill, (QStringList{"X'100", "O'Brien^张三", "女", "45", "岁", Today}));

        // The study is done, linked to the report, which holds the fields,
        // the captured picture and where it came from.
        QCOMPARE(g->TextMatrix(1, 8), QString("完成"));
        const QString key = g->TextMatrix(1, 9);
        QVERIFY(!key.isEmpty());
        QCOMPARE(OpenQuery("select Status from Study where PatientUID=?", {uid}).Data()->Text(0), key);
        const QueryResult r = OpenQuery("select * from reports where ctid=?", {key});
        QCOMPARE(r.ErrorNumber(), 0);
        const Recordset& row = *r.Data();
        QCOMPARE(row.Text(24), QString("X'100"));
        QCOMPARE(row.Text(1), QString("O'Brien^张三"));
        QCOMPARE(row.Text(2), QString("女"));
        QCOMPARE(row.Text(3), QString("45"));
        QCOMPARE(row.Text(9), Today);
        QCOMPARE(row.Text(12), QString("王医生"));
        QCOMPARE(row.Text(13), QString("放射科一号机"));
        QCOMPARE(row.Text(18), QString("两肺纹理清晰，心影不大。"));
        QCOMPARE(row.Text(33), uid);
        const QString sop = OpenQuery("select SOPInstanceUID from dcmImage where InstanceNumber='2'").Data()->Text(0);
        QCOMPARE(row.Text(25), captured);
        QCOMPARE(row.Text(25), ReceivedFiles::ImageKey("DX", "X'100", "1", sop) + ".dcm|1");
        const QByteArray jpeg = row.Fields(29).toByteArray();
        QImage picture;
        QVERIFY(picture.loadFromData(jpeg, "JPG"));
        QVERIFY(picture.width() > 0);
        for (int i = 30; i <= 32; ++i) QVERIFY(row.IsNull(i));

        // Viewed again from the study: the same fields and picture.
        QStringList again;
        QByteArray shownPicture;
        ModalScript view([&](Form*) {
            DataRecord& f = DataRecord::Get();
            again = {f.Text1()->Text(), f.Text2()->Text(), f.Text15()->Text(), f.Txtdicompic(0)->Text()};
            shownPicture = ReadFile(f.Picload(0)->Tag);
        });
        m.图文报告()->trigger();
        QCOMPARE(again, (QStringList{"X'100", "O'Brien^张三", "两肺纹理清晰，心影不大。", captured.section('|', 0, 0)}));
        QCOMPARE(shownPicture, jpeg);

        // Copied from the report list: a new report of today by the user who
        // copies it, with the same picture and study.
        CurrentUserName = QStringLiteral("李医生");
        m.BtnList1_Click();
        QCOMPARE(g->TextMatrix(1, 10), key);
        SelectGridRow(g, 1);
        ModalScript copy([&](Form*) { DataRecord::Get().ButtnSave_Click(); });
        m.复制报告m()->trigger();
        QCOMPARE(boxes.prompts(), QStringList());
        QCOMPARE(g->Rows(), 3);
        const QString copyKey = g->TextMatrix(2, 10);
        QVERIFY(copyKey != key);
        const QueryResult c = OpenQuery("select pgdate,rpdr,obligate6,picjpg1,brname from reports where ctid=?", {copyKey});
        QCOMPARE(c.Data()->Text(0), Today);
        QCOMPARE(c.Data()->Text(1), QString("李医生"));
        QCOMPARE(c.Data()->Text(2), uid);
        QCOMPARE(c.Data()->Fields(3).toByteArray(), jpeg);
        QCOMPARE(c.Data()->Text(4), QString("O'Brien^张三"));

        // Deleted from the study list: the study is new again.
        CurrentUserName = QStringLiteral("王医生");
        m.BtnList2_Click();
        SelectGridRow(g, 1);
        ModalScript remove([&](Form*) { DataRecord::Get().ButtnDel_Click(); });
        m.图文报告()->trigger();
        QCOMPARE(GridRow(g, 1).mid(8), (QStringList{"新", ""}));
        QVERIFY(OpenQuery("select Status from Study where PatientUID=?", {uid}).Data()->IsNull(0));
        QCOMPARE(ReportTest::Column(key.toLongLong(), "ctid"), QVariant());
        QCOMPARE(boxes.prompts(), QStringList{"你将删除本报告,删除后将不能恢复,请确认是否删除?"});

        UnloadAllForms();
    }
};

QTEST_MAIN(TestReportE2E)
#include "tst_report_e2e.moc"
