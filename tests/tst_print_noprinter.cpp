#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "editor/DataRecord.h"
#include "mainwindow/frmMain.h"
#include "platform/flexgrid.h"
#include "platform/printer.h"
#include "printing/Frmreport.h"
#include "query/FrmfindGrid.h"
#include "query/GridPrinter.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include <QtTest>
#include <memory>

using namespace Mmain;

// A workstation without any printer: the print system is one this program
// cannot reach, so it lists no printers at all.
class TestPrintNoPrinter : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;

public:
    static void initMain() { qputenv("CUPS_SERVER", "/nonexistent/kelvora-no-cups.sock"); }

private Q_SLOTS:
    void initTestCase() { OwnWindowScope(); }
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        SignIn(QStringLiteral("王医生"));
    }
    void cleanup() { EndFormTest(folder, boxes); }

    void noPrinterIsListed() {
        QCOMPARE(Printer::Count(), 0);
        QVERIFY(Printer::DeviceNames().isEmpty());
        Printer& p = Printer::Instance();
        QVERIFY(!p.HasDevice());
        QCOMPARE(p.DeviceName(), QString());
        QVERIFY(!p.Select("kelvora-pdf"));
        QVERIFY(!p.SetPaperSize(9));
        // Drawing on no printer sends nothing.
        p.Print("x");
        QVERIFY(!p.EndDoc());
    }

    void printSettingsMenuNeedsAPrinter() {
        ModalScript modal;
        frmMain& m = frmMain::Get();
        m.Show();
        m.打印纸张设置()->trigger();
        QCOMPARE(modal.shown, QStringList{});
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().Prompt, QString("未打印机，安装打印机后才能使用打印设置功能。"));
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
    }

    // The print actions say there is no printer before anything else, also
    // on an empty report list and for a report not yet saved.
    void printActionsNeedAPrinter() {
        ModalScript modal;
        frmMain& m = frmMain::Get();
        m.Show();
        m.打印报告m()->trigger();
        DataRecord& f = DataRecord::Get();
        f.Text1()->SetText("X-1");
        f.ButtnPrint_Click();
        QCOMPARE(boxes->prompts(), (QStringList{"没有安装打印机，请安装后再进行此操作",
                                                "未打印机，安装打印机后才能使用打印设置功能。"}));
        QCOMPARE(boxes->records()[0].Title, QString("提示"));
        QCOMPARE(boxes->records()[1].Title, QString("错误"));
        QVERIFY(modal.shown.isEmpty());
        f.ButtnSave()->setEnabled(false);
    }

    // A preview opened anyway (the printer went while it loaded) prints
    // nothing and marks nothing.
    void previewWithoutPrinter() {
        const QueryResult ins = ModADOconnect::ExecuteSql(
            "insert into reports (obligate5, brname, rpdate, obligate8) values ('X-1', '张三', ?, 'N')",
            {QDate::currentDate().toString(Qt::ISODate)});
        Frmreport& f = Frmreport::Get();
        f.Settings.PrintableWidth = 0;
        f.Settings.PrintableHeight = 0;
        f.OpenStatus = "datarecord";
        f.EditorKey = QString::number(ins.LastInsertId());
        ModalScript modal([&](Form*) {
            // Without a printer the page size stays what it was.
            QCOMPARE(f.Settings.PrintableWidth, 0.0f);
            boxes->clear();
            f.CmdPrint_Click();
            QCOMPARE(boxes->prompts(), QStringList{"没有安装打印机，请安装后再进行此操作"});
            QCOMPARE(boxes->last().Title, QString("提示"));
        });
        f.Show(true);
        const QueryResult r = ModADOconnect::OpenQuery("select obligate8 from reports where ctid=?", {ins.LastInsertId()});
        QCOMPARE(r.Data()->Text(0), QString("N"));
    }

    // The grid printing says that there is no printer; its page setup lists
    // none and refuses to save without one.
    void gridPrintingWithoutPrinter() {
        FlexGrid g;
        g.SetRows(2);
        g.SetCols(2);
        g.SetTextMatrix(0, 0, "X");
        GridPrinter engine;
        engine.SetupGridPrinter();
        QCOMPARE(boxes->count(), 0);
        QVERIFY(!engine.PrintGrid(g));
        QCOMPARE(boxes->prompts(), QStringList{"没有安装打印机，请安装后再进行此操作"});
        QVERIFY(!Printer::Instance().DocumentOpen());
        boxes->clear();
        FrmfindGrid& d = FrmfindGrid::Get();
        ModalScript modal([&](Form*) {
            QCOMPARE(d.cboPrinter()->count(), 0);
            QCOMPARE(d.ComboPaper()->count(), 0);
            d.buttonSave_Click();
            QCOMPARE(boxes->prompts(), QStringList{"请选择正确的打印机"});
            QVERIFY(d.IsLoaded());
        });
        d.Show(true);
    }
};

QTEST_MAIN(TestPrintNoPrinter)
#include "tst_print_noprinter.moc"
