// The workload statistics form: its opening state, the six kinds with their
// rows and totals, the table's layout, failures, the kind buttons, the
// title bars and resizing.
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "mainwindow/frmMain.h"
#include "query/FrmTJ.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QtTest>
#include <memory>

using namespace Mmain;
using ModADOconnect::ExecuteSql;
using ReportTest::Null;

namespace {
// Each test writes rows into the reports table, drives the one FrmTJ form through its date pickers
// and buttons, and reads the grid back as text with "|" between cells. The usual path is addReport
// or addMarch first, then run(), which sets the period, clicks a kind and clicks the statistics
// button. The table is built at that last click, so reports must be stored before it. run() keeps
// a form that is already loaded, so several runs in one test work on the same grid, which is how
// leftovers from an earlier table are caught.
const QDate March1(2024, 3, 1), March31(2024, 3, 31);

// The QVariant parameters let a caller store NULL by passing Null(). A failed insert is only
// logged, so it shows up later as a wrong row or total in the test that needed the report.
void addReport(const QVariant& xray, const QVariant& name, const QVariant& fee, const QString& rpdate,
               const QVariant& requesting, const QVariant& reporting, const QVariant& department) {
    // The values are bound by position and must keep the order of the column list: requesting goes
    // to utpatientid, reporting to rpdr and department to sectionoffice.
    const QueryResult r = ExecuteSql(
        "insert into reports (obligate5, brname, times, rpdate, utpatientid, rpdr, sectionoffice) values (?,?,?,?,?,?,?)",
        {xray, name, fee, rpdate, requesting, reporting, department});
    if (r.ErrorNumber() != 0) qWarning() << r.ErrorDescription();
}

// Four reports in March 2024 (fees 5, 7.5, 0 and none), one on each side of
// the month.
void addMarch() {
    // The four March fees add up as 5 + 7.5 + 0 + nothing = 12.50 over 4 reports, the totals that
    // kinds() expects of every kind.
    addReport("X1", "张三", 5, "2024-03-05", "王建国", "王医生", "内科");
    addReport("X2", "李四", 7.5, "2024-03-05", "王建国", "李医生", "外科");
    addReport("X3", "王五", 0, "2024-03-06", Null(), "王医生", "内科");
    // Lies on the last day of the period, so it also checks that the end date is included. It
    // counts as a report although its name, fee and department are NULL.
    addReport("X4", Null(), Null(), "2024-03-31", "张伟", "王医生", Null());
    // The fee of 100 makes a report from outside the month obvious: letting this one in would turn
    // 12.50 into 112.50.
    addReport("X5", "赵六", 100, "2024-04-01", "王建国", "王医生", "内科");
    addReport("X6", "钱七", 100, "2024-02-29", "王建国", "王医生", "内科");
}

// Rows from..to of the grid, cells joined by "|".
QStringList rows(FlexGrid* g, int from, int to) {
    // Both ends are included, and a range that ends before it starts gives an empty list. An empty
    // grid makes allRows ask for 0 to -1, which is such a range.
    QStringList l;
    for (int r = from; r <= to; ++r) l << GridRow(g, r).join('|');
    return l;
}
QStringList allRows(FlexGrid* g) { return rows(g, 0, g->Rows() - 1); }
}

class TestStatistics : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;

    FrmTJ& open() {
        FrmTJ& f = FrmTJ::Get();
        f.Show();
        ProcessPending();
        return f;
    }
    // Runs a kind over a period, choosing it as the user does.
    FrmTJ& run(int kind, const QDate& first = March1, const QDate& last = March31) {
        FrmTJ& f = FrmTJ::Get();
        // A loaded form is left as it is, with its table, so a second run in the same test shows
        // what the first one left behind.
        if (!f.IsLoaded()) open();
        f.DTPicker1()->SetValue(first);
        f.DTPicker2()->SetValue(last);
        // The kind has to be chosen before the statistics button is clicked, because a kind button
        // by itself builds no table.
        f.BtnList(kind)->click();
        f.CmdTJ()->click();
        return f;
    }

private Q_SLOTS:
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        for (auto& r : UserRights) r = true;
        // ThemePalette is shared by the whole program and titleBarsAreGradients overwrites entries
        // of it, so it is loaded again before each test.
        LoadThemePalette(1);
    }
    void cleanup() { EndFormTest(folder, boxes); }

    void opensFromTheMainWindow() {
        // Must exist before the handlers run, since it records the forms they show. The same name
        // twice means that both ways in lead to this form.
        ModalScript script;
        frmMain::Get().统计报告_Click();
        frmMain::Get().ButtnGraph_Click();
        QCOMPARE(script.shown, (QStringList{"FrmTJ", "FrmTJ"}));
    }

    void openingState() {
        FrmTJ& f = open();
        QCOMPARE(f.Caption(), QString("统计报表"));
        // windowState() is a set of flags and may hold others besides, such as the active one, so
        // the bit is tested instead of comparing the whole value.
        QVERIFY(f.window()->windowState() & Qt::WindowMaximized);
        QCOMPARE(f.CurrentReportKind, 0);
        QCOMPARE(f.DTPicker1()->Value(), QDate::currentDate());
        QCOMPARE(f.DTPicker2()->Value(), QDate::currentDate());
        QCOMPARE(f.MGrid()->Rows(), 0);
        QVERIFY(!f.CmdPrint()->isEnabled());
        QCOMPARE(f.CmdTJ()->Caption(), QString("统 计"));
        QCOMPARE(f.CmdPrint()->toolTip(), QString("打印报表(P)"));
        // The kind buttons: captions padded as stored, kind 0 selected.
        QCOMPARE(f.BtnList(0)->Caption(), QString("工作量明细统计") + QString(12, ' '));
        // The padding evens out the widths: counting a Chinese character as two columns, 7
        // characters and 12 spaces make 26, and so do 8 characters and 10 spaces.
        QCOMPARE(f.BtnList(5)->Caption(), QString("开单科室分类统计") + QString(10, ' '));
        for (int i = 0; i < FrmTJ::KindCount; ++i) {
            ThemedButton* b = f.BtnList(i);
            // The hover colour is expected to equal the face colour, so pointing at a button does
            // not make it look selected.
            const int32_t face = i == 0 ? ThemePalette[ActiveListButtonColor] : 0xFFFFFF;
            QCOMPARE(b->BackColor1, face);
            QCOMPARE(b->HoverBackColor1, face);
            QCOMPARE(b->Value, i == 0 ? 1 : 0);
            QCOMPARE(b->FontBold, i == 0 ? 1 : 0);
            QCOMPARE(b->ForeColor, ThemePalette[ButtonColor5]);
        }
        // Printing without a table.
        f.CmdPrint_Click();
        // The handler is called directly because the button is disabled and a click() on it would
        // do nothing. The handler therefore has to check for a table itself.
        QCOMPARE(boxes->prompts(), QStringList{"当前没有报表数据"});
        QCOMPARE(boxes->last().Title, QString("提示"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbInformation));
    }

    // ----------------------------------------------------------------- kinds

    void kinds_data() {
        QTest::addColumn<int>("kind");
        // Two strings: the title, then the column heads. The date line between them is the same
        // for each kind and is put together in kinds().
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QStringList>("data");
        const QString total = "金额合计：12.50   人次合计：4";
        // The NULL name of X4 shows as an empty cell and its NULL fee as 0.00, just like the real
        // zero of X3.
        QTest::newRow("detail") << 0 << QStringList{"工作量明细统计", "X线号|姓名|金额"}
                                << QStringList{"X1|张三|5.00", "X2|李四|7.50", "X3|王五|0.00", "X4||0.00"};
        QTest::newRow("by day") << 1 << QStringList{"工作量日分类统计", "日期|人次|金额"}
                                << QStringList{"2024-03-05|2|12.50", "2024-03-06|1|0.00", "2024-03-31|1|0.00"};
        QTest::newRow("by month") << 2 << QStringList{"工作量月分类统计", "月份|人次|金额"}
                                  << QStringList{"2024年3月|4|12.50"};
        // Reports without a doctor form a group of their own, which comes first. The names follow
        // in code point order: 张 (5F20) before 王 (738B), where pinyin order would put them the
        // other way round.
        QTest::newRow("by requesting doctor")
            << 3 << QStringList{"申请医师分类统计", "申请医师|人次|金额"}
            << QStringList{"|1|0.00", "张伟|1|0.00", "王建国|2|12.50"};
        // 王医生 has X1, X3 and X4: 5 + 0 + nothing = 5.00 over 3 reports.
        QTest::newRow("by reporting doctor") << 4 << QStringList{"报告医师分类统计", "报告医师|人次|金额"}
                                             << QStringList{"李医生|1|7.50", "王医生|3|5.00"};
        QTest::newRow("by department") << 5 << QStringList{"开单科室分类统计", "开单科室|人次|金额"}
                                       << QStringList{"|1|0.00", "内科|2|5.00", "外科|1|7.50"};
    }
    void kinds() {
        QFETCH(int, kind);
        QFETCH(QStringList, header);
        QFETCH(QStringList, data);
        addMarch();
        FrmTJ& f = run(kind);
        QCOMPARE(boxes->count(), 0);
        FlexGrid* g = f.MGrid();
        const int n = int(data.size());
        // Four rows surround the data: title, dates, column heads and totals. With the single row
        // of the month kind the grid has 5 rows, the data in row 3 and the totals in row 4.
        QCOMPARE(g->Rows(), n + 4);
        QCOMPARE(g->Cols(), 3);
        const QString title = header[0], dates = "统计日期: 2024年03月01日 - 2024年03月31日",
                      totals = "金额合计：12.50   人次合计：4";
        // A merged line holds its text in each of its three cells, so it reads back three times.
        QCOMPARE(rows(g, 0, 2), (QStringList{title + "|" + title + "|" + title, dates + "|" + dates + "|" + dates,
                                             header[1]}));
        QCOMPARE(rows(g, 3, n + 2), data);
        QCOMPARE(rows(g, n + 3, n + 3), QStringList{totals + "|" + totals + "|" + totals});
        QVERIFY(f.CmdPrint()->isEnabled());
    }

    void theTableIsLaidOutForScreenAndPaper() {
        addMarch();
        // Kind 4 gives two data rows and so a grid of six rows, fewer than the detail table that
        // follows it in this test.
        FrmTJ& f = run(4);
        FlexGrid* g = f.MGrid();
        QVERIFY(g->MergeCells() != FlexGrid::flexMergeNever);
        for (int c = 0; c < 3; ++c) QCOMPARE(g->ColWidth(c), 2000);
        QCOMPARE(g->RowHeight(0), 450);
        // Only the title, the date line and the totals are merged.
        QString merged;
        for (int r = 0; r < g->Rows(); ++r) merged += g->MergeRow(r) ? '1' : '0';
        QCOMPARE(merged, QString("110001"));
        // The arguments are row and column, while the rectangle is counted in cells as column,
        // row, width and height. Asking for the middle cell of the title gives the whole
        // three-cell span.
        QCOMPARE(g->MergedSpan(0, 1), QRect(0, 0, 3, 1));
        QCOMPARE(g->MergedSpan(3, 0), QRect(0, 3, 1, 1));
        // The title's and the date line's first cells carry their own format;
        // the current cell is left on the title.
        QCOMPARE(g->Row(), 0);
        // CellAlignment and CellFontSize read the current cell, so the position is checked first,
        // and SetRow then moves the reading down line by line.
        QCOMPARE(g->Col(), 0);
        QCOMPARE(g->CellAlignment(), int(FlexGrid::flexAlignCenterCenter));
        QCOMPARE(g->CellFontSize(), 18.0);
        g->SetRow(1);
        QCOMPARE(g->CellFontSize(), 9.0);
        g->SetRow(2);
        QCOMPARE(g->CellFontSize(), g->font().pointSizeF());
        // A later statistic with more rows keeps nothing of this one's
        // layout: its data rows are neither merged nor formatted.
        f.BtnList(0)->click();
        f.CmdTJ()->click();
        QCOMPARE(g->Rows(), 8);
        merged.clear();
        for (int r = 0; r < g->Rows(); ++r) merged += g->MergeRow(r) ? '1' : '0';
        QCOMPARE(merged, QString("11000001"));
        // Row 5 held the totals of the six-row table and is a data row in this one of eight, so a
        // format left over would show here.
        g->SetRow(5);
        QCOMPARE(g->CellFontSize(), g->font().pointSizeF());
    }

    void aPeriodOfOneDayIsTheWholeDay() {
        addMarch();
        // The other reports carry a date without a time. Compared as plain text, this value sorts
        // after "2024-03-05", so an end date used as it stands would lose the report.
        addReport("X7", "孙八", 1.25, "2024-03-05 23:59:59", "王建国", "王医生", "内科");
        FrmTJ& f = run(0, QDate(2024, 3, 5), QDate(2024, 3, 5));
        FlexGrid* g = f.MGrid();
        QCOMPARE(g->TextMatrix(1, 0), QString("统计日期: 2024年03月05日 - 2024年03月05日"));
        // Rows() - 2 is the last data row, just above the totals: three reports make 7 rows, with
        // the data in 3 to 5.
        QCOMPARE(rows(g, 3, g->Rows() - 2), (QStringList{"X1|张三|5.00", "X2|李四|7.50", "X7|孙八|1.25"}));
        QCOMPARE(g->TextMatrix(g->Rows() - 1, 0), QString("金额合计：13.75   人次合计：3"));
    }

    void aPeriodWithoutReportsKeepsTheTable_data() {
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::newRow("no reports") << QDate(2024, 5, 1) << QDate(2024, 5, 31);
        // Reports do lie between the two dates, but a period that ends before it begins matches
        // none of them and is not turned round.
        QTest::newRow("dates swapped") << March31 << March1;
    }
    void aPeriodWithoutReportsKeepsTheTable() {
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        addMarch();
        // Before any table: the message, and print stays off.
        FrmTJ& f = run(1, first, last);
        QCOMPARE(boxes->prompts(), QStringList{"没有符合条件的数据返回"});
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QCOMPARE(f.MGrid()->Rows(), 0);
        QVERIFY(!f.CmdPrint()->isEnabled());
        // After a table: it stays, and so does print.
        run(1);
        // A copy of the texts, needed because the next run works on the same grid object.
        const QStringList shown = allRows(f.MGrid());
        run(2, first, last);
        // One message from the run before any table and one from this run; the successful run
        // between them added none.
        QCOMPARE(boxes->count(), 2);
        QCOMPARE(allRows(f.MGrid()), shown);
        QVERIFY(f.CmdPrint()->isEnabled());
    }

    void monthsRunAcrossTheYear() {
        addReport("A", "甲", 10, "2023-12-31", "", "", "");
        addReport("B", "乙", 20, "2024-01-01", "", "", "");
        addReport("C", "丙", 30, "2024-01-31", "", "", "");
        addReport("D", "丁", 40, "2010-09-15", "", "", "");
        FrmTJ& f = run(2, QDate(2010, 1, 1), QDate(2024, 12, 31));
        // Months are kept apart by year and sorted by it, those without reports get no row, and
        // the two January reports add up to 50.00.
        QCOMPARE(rows(f.MGrid(), 3, 5), (QStringList{"2010年9月|1|40.00", "2023年12月|1|10.00", "2024年1月|2|50.00"}));
        QCOMPARE(f.MGrid()->TextMatrix(6, 0), QString("金额合计：100.00   人次合计：4"));
    }

    void feeTotalsKeepTheirCents() {
        // Summed in single precision these would come to 1234567.88.
        addReport("A", "甲", 1234567.89, "2024-03-01", "王建国", "王医生", "内科");
        addReport("B", "乙", 0.01, "2024-03-02", "王建国", "王医生", "内科");
        // The detail kind totals the single fees and the other two total a group, so both ways of
        // adding are covered. Single precision steps by 0.125 at this size, too coarse to hold the
        // cents.
        for (int kind : {0, 2, 4}) {
            FrmTJ& f = run(kind);
            FlexGrid* g = f.MGrid();
            QCOMPARE(g->TextMatrix(g->Rows() - 1, 0), QString("金额合计：1234567.90   人次合计：2"));
        }
        // The grid still shows kind 4, the last of the loop, where both reports fall under one
        // doctor and so into row 3.
        QCOMPARE(FrmTJ::Get().MGrid()->TextMatrix(3, 2), QString("1234567.90"));
    }

    // ----------------------------------------------------------- the form

    void kindButtonsMoveTheSelectionOnly() {
        addMarch();
        FrmTJ& f = run(0);
        const QStringList shown = allRows(f.MGrid());
        f.BtnList(3)->click();
        QCOMPARE(f.CurrentReportKind, 3);
        QCOMPARE(f.BtnList(3)->BackColor1, ThemePalette[ActiveListButtonColor]);
        QCOMPARE(f.BtnList(3)->Value, 1);
        QCOMPARE(f.BtnList(0)->BackColor1, 0xFFFFFF);
        QCOMPARE(f.BtnList(0)->Value, 0);
        QCOMPARE(f.BtnList(0)->BorderStyle, 0);
        // Kind 3 is selected while the table is still the one built for kind 0.
        QCOMPARE(allRows(f.MGrid()), shown);
        // Clicking the selected kind changes nothing.
        f.BtnList(3)->BackColor1 = 0x123456;
        // The odd colour is a marker: if this click painted the selection again, the active colour
        // would replace it.
        f.BtnList(3)->click();
        QCOMPARE(f.BtnList(3)->BackColor1, 0x123456);
        // Selecting from code ignores kinds that do not exist.
        f.SelectReport(6);
        QCOMPARE(f.CurrentReportKind, 3);
    }

    void titleBarsAreGradients() {
        // Set before open(), so that the bars are drawn with these values. Colours are stored with
        // red in the lowest byte, hence C8 = 200 is the red part of 0x0064C8.
        ThemePalette[GradientColor1] = 0x000000;
        ThemePalette[GradientColor2] = 0x0064C8;  // (200, 100, 0)
        ThemePalette[TitleBarHeight] = 21;
        FrmTJ& f = open();
        const QImage sel = f.Picrptsel()->Image();
        // Between the lines at 0 and 21 the gradient loses a twentieth per row: row 1 keeps 19/20
        // of (200, 100, 0), which is (190, 95, 0), and row 20 reaches black.
        QCOMPARE(StoredColor(sel, 10, 1), 0x005FBE);  // (190, 95, 0)
        QCOMPARE(StoredColor(sel, 10, 20), 0x000000);
        QCOMPARE(StoredColor(sel, 10, 0), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(sel, 10, 21), ThemePalette[ThemeLineColor]);
        // The period panel's bar is the same; the grid's bar is all gradient.
        QCOMPARE(StoredColor(f.Pictj()->Image(), 10, 1), 0x005FBE);
        const QImage grid = f.Pictitle()->Image();
        const int G = f.Pictitle()->height() - 1;
        // This bar does not take its height from the palette entry set above, so the expected
        // colour is worked out from the height it really has.
        QCOMPARE(StoredColor(grid, 10, G - 1), FormChrome::VerticalGradient(0, 0x0064C8, G - 1, G));
        QCOMPARE(StoredColor(grid, 10, 0), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(grid, 0, 10), ThemePalette[ThemeLineColor]);
    }

    void theGridFollowsTheWindowInsideItsFrame() {
        FrmTJ& f = open();
        FormWindow* w = f.window();
        // The form opens maximized and has to leave that state before a size of its own can take
        // effect.
        w->setWindowState(Qt::WindowNoState);
        w->resize(Twips::ToPx(12000), Twips::ToPx(9000));
        ProcessPending();
        QCOMPARE(f.Pictitle()->width(), w->width() - f.Pictitle()->x() - Twips::ToPx(60));
        QCOMPARE(f.Picgrid()->width(), f.Pictitle()->width());
        QCOMPARE(f.Picgrid()->height(), w->height() - f.Picgrid()->y() - Twips::ToPx(60));
        QCOMPARE(f.Pictj()->height(), w->height() - f.Pictj()->y() - Twips::ToPx(60));
        // One pixel stays free on each side for the frame, so a panel of 100 by 50 would hold a
        // grid of 98 by 48.
        QCOMPARE(f.MGrid()->geometry(), f.Picgrid()->rect().adjusted(1, 1, -1, -1));
        // The period panel's bottom line follows its bottom edge.
        QCOMPARE(f.Pictjline()->Y1(), f.Pictj()->height() - 1);
        // A small window leaves every size as it was.
        const QSize grid = f.MGrid()->size(), panel = f.Pictj()->size();
        w->resize(Twips::ToPx(7000), Twips::ToPx(5000));
        ProcessPending();
        QCOMPARE(f.MGrid()->size(), grid);
        QCOMPARE(f.Pictj()->size(), panel);
        QCOMPARE(f.Picrptsel()->size(), QSize(Twips::ToPx(3420), Twips::ToPx(2940)));
    }
};

QTEST_MAIN(TestStatistics)
#include "tst_statistics.moc"
