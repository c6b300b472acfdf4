// Grid printing of the query and statistics forms and its page setup: the
// settings it reads, how a grid is cut into pages, what a page shows (texts,
// cuts, alignment, merged cells and their borders) on a real printer, the
// forms' print and page setup buttons, and the page setup dialog's lists,
// checks and keys.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "platform/flexgrid.h"
#include "platform/printer.h"
#include "printing/PrinterLists.h"
#include "query/FrmTJ.h"
#include "query/Frmfind.h"
#include "query/FrmfindGrid.h"
#include "query/GridPrinter.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/printed.h"
#include "support/printerlists.h"
#include <QDir>
#include <QLineEdit>
#include <QtTest>
#include <memory>

using namespace Mmain;
using namespace PrinterListTest;
using Block = GridPrinter::Block;
using PrinterLists::ItemData;

Q_DECLARE_METATYPE(QList<GridPrinter::Block>)

namespace {
// One millimetre in twips.
constexpr double Mm = 1440.0 / 25.4;
// Papers in twips, as the printers give them in whole points: A4, and the
// printable area of A5 and B5 on the queue that keeps 12 pt at each edge.
constexpr double A4Width = 595 * 20, A4Height = 842 * 20;
constexpr double A5Width = (420 - 24) * 20, A5Height = (595 - 24) * 20;
constexpr double B5Width = (516 - 24) * 20, B5Height = (729 - 24) * 20;

void setIni(const QString& key, const QString& value) {
    QVERIFY(Modini::WriteIni("gridprint", key, value, Modini::IniPath()));
}
QString ini(const QString& key) { return Modini::ReadIni("gridprint", key, "", Modini::IniPath()); }
QByteArray iniBytes() { return ReadFile(Modini::IniPath()); }

// The page setup of the tests unless one says otherwise: the A4 queue,
// portrait, margins of 10 mm.
void pageSetup(const QString& printer = PrintedTest::Queue, const QString& paper = "9",
               const QString& direction = "1") {
    setIni("mPrinter", printer);
    setIni("mPaper", paper);
    setIni("mColor", "1");
    setIni("mDirection", direction);
    setIni("mQuality", "-3");
    for (const char* key : {"bTop", "bBotton", "bLeft", "bRight"}) setIni(key, "10");
}

// A grid of the given column widths and row heights (twips), every cell
// holding "R<row>C<col>", in the forms' grid font.
std::unique_ptr<FlexGrid> grid(const QVector<int>& widths, const QVector<int>& heights) {
    auto g = std::make_unique<FlexGrid>();
    g->setFont(Forms::DesignFont(11.25));
    g->SetFixedRows(0);
    g->SetFixedCols(0);
    g->SetCols(int(widths.size()));
    g->SetRows(int(heights.size()));
    for (int c = 0; c < widths.size(); ++c) g->SetColWidth(c, widths[c]);
    for (int r = 0; r < heights.size(); ++r) {
        g->SetRowHeight(r, heights[r]);
        for (int c = 0; c < widths.size(); ++c) g->SetTextMatrix(r, c, QString("R%1C%2").arg(r).arg(c));
    }
    return g;
}

// The words of every page of a PDF.
QList<QStringList> pageWords(const QString& pdf) {
    QList<QStringList> pages;
    for (int p = 1; p <= PrintedTest::PageCount(pdf); ++p) {
        QStringList words;
        for (const PrintedTest::Word& w : PrintedTest::Words(pdf, p)) words << w.Text;
        pages << words;
    }
    return pages;
}

// The box of a word on a page, in twips from the page's top-left corner;
// empty when the page lacks it.
QRectF wordBox(const QString& pdf, int page, const QString& text) {
    for (const PrintedTest::Word& w : PrintedTest::Words(pdf, page))
        if (w.Text == text) return QRectF(w.Box.x() * 20, w.Box.y() * 20, w.Box.width() * 20, w.Box.height() * 20);
    return {};
}

// Whether a page has dark pixels in the rectangle (twips) at 150 dpi.
bool inked(const QImage& page, const QRectF& twips) {
    const double k = 150.0 / 1440.0;
    const QRect r = QRectF(twips.x() * k, twips.y() * k, twips.width() * k, twips.height() * k).toAlignedRect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (page.valid(x, y) && qGray(page.pixel(x, y)) < 128) return true;
    return false;
}

}

class TestGridPrint : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;

    // Runs a print under a title of its own; the PDF the queue wrote, or
    // empty.
    QString printed(const std::function<void()>& print, const QString& queue = PrintedTest::Queue) {
        const QString title = PrintedTest::UniqueTitle("grid");
        Printer::Instance().DocName = title;
        print();
        return PrintedTest::WaitForPdf(queue, title);
    }
    // Opens the page setup as the forms' button does and runs the script
    // while it shows.
    void pageSetupDialog(const std::function<void(FrmfindGrid&)>& script) { WhileShownModal(FrmfindGrid::Get(), script); }

private Q_SLOTS:
    void initTestCase() {
        for (const QString& q : {PrintedTest::Queue, PrintedTest::QueueB5, PrintedTest::QueueRaw})
            QVERIFY2(PrintedTest::QueueReady(q), qPrintable("the test printer " + q + " is missing: run scripts/cups.sh"));
        OwnWindowScope();
    }
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        CurrentUserName = QStringLiteral("王医生");
        for (bool& r : UserRights) r = true;
        CurrentSkinId = 1;
        LoadThemePalette(1);
        QVERIFY(Printer::Instance().Select(PrintedTest::Queue));
        Printer::Instance().DocName = "Kelvora";
        pageSetup();
    }
    void cleanup() { EndFormTest(folder, boxes); }

    // ------------------------------------------------------------- blocks

    void blocks_data() {
        QTest::addColumn<QVector<int>>("sizes");
        QTest::addColumn<double>("available");
        QTest::addColumn<QList<Block>>("blocks");
        QTest::newRow("all fit") << QVector<int>{100, 100, 100} << 1000.0 << QList<Block>{{0, 2}};
        QTest::newRow("exactly the length") << QVector<int>{400, 300, 300, 500} << 1000.0
                                            << QList<Block>{{0, 2}, {3, 3}};
        QTest::newRow("one twip more") << QVector<int>{400, 300, 301, 500} << 1000.0
                                       << QList<Block>{{0, 1}, {2, 3}};
        QTest::newRow("first too large alone") << QVector<int>{1500, 200, 300} << 1000.0
                                               << QList<Block>{{0, 0}, {1, 2}};
        QTest::newRow("too large in the middle") << QVector<int>{200, 1500, 300} << 1000.0
                                                 << QList<Block>{{0, 0}, {1, 1}, {2, 2}};
        QTest::newRow("hidden sizes go along") << QVector<int>{0, 600, 0, 400, 0, 10} << 1000.0
                                               << QList<Block>{{0, 4}, {5, 5}};
        QTest::newRow("nothing") << QVector<int>{} << 1000.0 << QList<Block>{};
    }
    void blocks() {
        QFETCH(QVector<int>, sizes);
        QFETCH(double, available);
        QFETCH(QList<Block>, blocks);
        const QList<Block> got = GridPrinter::CutIntoBlocks(sizes, available);
        QCOMPARE(got.size(), blocks.size());
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].First, blocks[i].First);
            QCOMPARE(got[i].Last, blocks[i].Last);
        }
    }

    // -------------------------------------------------------------- setup

    // What the set-up makes of [gridprint]: the printer and its page, the
    // margins in twips; a paper or margin that is no number is said once
    // and read as none, so that the page is still the printer's own.
    void setup_data() {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("device");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("marginTop");
        QTest::addColumn<QString>("message");
        QTest::newRow("A4 landscape") << PrintedTest::Queue << "9" << "2" << "10" << "-3" << PrintedTest::Queue
                                      << A4Height << A4Width << 10 * Mm << "";
        QTest::newRow("printer of its own, A5 with its margins")
            << PrintedTest::QueueB5 << "11" << "1" << "12.5" << "-4" << PrintedTest::QueueB5 << A5Width << A5Height
            << 12.5 * Mm << "";
        QTest::newRow("printer not installed") << "no-such-printer" << "9" << "1" << "0" << "-1" << PrintedTest::Queue
                                               << A4Width << A4Height << 0.0 << "";
        QTest::newRow("quality missing") << PrintedTest::Queue << "9" << "1" << "10" << "" << PrintedTest::Queue
                                         << A4Width << A4Height << 10 * Mm << "";
        QTest::newRow("paper missing") << PrintedTest::QueueB5 << "" << "1" << "10" << "-4" << PrintedTest::QueueB5
                                       << B5Width << B5Height << 10 * Mm << "13：类型不匹配";
        QTest::newRow("margin not a number") << PrintedTest::Queue << "9" << "1" << "ten" << "-4" << PrintedTest::Queue
                                             << A4Width << A4Height << 0.0 << "13：类型不匹配";
    }
    void setup() {
        QFETCH(QString, printer);
        QFETCH(QString, paper);
        QFETCH(QString, direction);
        QFETCH(QString, top);
        QFETCH(QString, quality);
        QFETCH(QString, device);
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, marginTop);
        QFETCH(QString, message);
        setIni("mPrinter", printer);
        setIni("mPaper", paper);
        setIni("mDirection", direction);
        setIni("bTop", top);
        setIni("mQuality", quality);
        GridPrinter engine;
        engine.SetupGridPrinter();
        QCOMPARE(boxes->prompts(), message.isEmpty() ? QStringList{} : QStringList{message});
        if (!message.isEmpty()) {
            QCOMPARE(boxes->last().Title, QString("错误"));
            QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        }
        Printer& p = Printer::Instance();
        QCOMPARE(p.DeviceName(), device);
        QCOMPARE(p.ScaleMode(), int(ScaleModes::vbTwips));
        QCOMPARE(double(engine.GridPageWidth), width);
        QCOMPARE(double(engine.GridPageHeight), height);
        QVERIFY(qAbs(engine.GridMarginTop - marginTop) < 0.01);
        QVERIFY(qAbs(engine.GridMarginLeft - 10 * Mm) < 0.01);
        QCOMPARE(engine.GridPrinterName, printer);
    }

    // ------------------------------------------------------------- pages

    // A grid two pages wide and two high prints four pages, row block by
    // row block, each cell once; the header rows are not repeated.
    void aLargeGridPrintsOnPagesOfBlocks() {
        auto g = grid({4000, 4000, 4000, 4000}, QVector<int>(80, 300));
        GridPrinter engine;
        engine.SetupGridPrinter();
        const QString pdf = printed([&] { QVERIFY(engine.PrintGrid(*g)); });
        QVERIFY(!pdf.isEmpty());
        const QList<QStringList> pages = pageWords(pdf);
        QCOMPARE(pages.size(), 4);
        QVERIFY(pages[0].contains("R0C0") && pages[0].contains("R0C1") && !pages[0].contains("R0C2"));
        QVERIFY(pages[1].contains("R0C2") && pages[1].contains("R0C3") && !pages[1].contains("R0C0"));
        QVERIFY(pages[2].contains("R79C0") && !pages[2].contains("R0C0") && !pages[2].contains("R79C2"));
        QVERIFY(pages[3].contains("R79C3") && !pages[3].contains("R0C3"));
        // Every cell once, on the page of its row block and column block.
        QStringList all;
        for (const QStringList& p : pages) all << p;
        QCOMPARE(all.size(), 80 * 4);
        all.removeDuplicates();
        QCOMPARE(all.size(), 80 * 4);
        // The top-left cell at the margins, its text inset from its borders.
        const QRectF first = wordBox(pdf, 1, "R0C0");
        QVERIFY2(qAbs(first.left() - (10 * Mm + 20)) < 20, qPrintable(QString::number(first.left())));
        QVERIFY(first.top() > 10 * Mm && first.bottom() < 10 * Mm + 300);
        QCOMPARE(PrintedTest::PageSize(pdf), QSizeF(595, 842));
    }

    // One page as the screen shows the grid: a merged title once, centred
    // across its cells, without borders between them; the first rows placed
    // by the alignment of their first cell, the rows below by the last of
    // those; texts cut at a line break and to the cell; no text in a hidden
    // or very narrow column; a merged column's text once.
    void aPageShowsTheCells() {
        const double M = std::nearbyint(10 * Mm);
        auto g = grid({3000, 3000, 3000, 0, 40}, {600, 600, 600, 600, 600, 600});
        g->SetMergeCells(FlexGrid::flexMergeRestrictAll);
        for (int c = 0; c < 3; ++c) g->SetTextMatrix(0, c, "TITLE");
        g->SetMergeRow(0, true);
        g->SetTextMatrix(1, 2, "");
        g->SetTextMatrix(2, 0, "AB\rCD");
        g->SetTextMatrix(2, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        g->SetTextMatrix(3, 2, "SPAN");
        g->SetTextMatrix(4, 2, "SPAN");
        g->SetMergeCol(2, true);
        for (int r = 0; r < 6; ++r) {
            g->SetTextMatrix(r, 3, "HIDDEN");
            g->SetTextMatrix(r, 4, "N");
        }
        const int alignments[] = {FlexGrid::flexAlignCenterCenter, FlexGrid::flexAlignRightTop,
                                  FlexGrid::flexAlignLeftBottom};
        for (int r = 0; r < 3; ++r) {
            g->SetRow(r);
            g->SetCol(0);
            g->SetCellAlignment(alignments[r]);
        }
        g->SetRow(0);
        g->SetCellFontSize(18);
        // The user's cell, which the print must leave where it is.
        g->SetRow(5);
        g->SetCol(1);
        GridPrinter engine;
        engine.SetupGridPrinter();
        const QString pdf = printed([&] { QVERIFY(engine.PrintGrid(*g)); });
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(PrintedTest::PageCount(pdf), 1);
        QCOMPARE(g->Row(), 5);
        QCOMPARE(g->Col(), 1);
        QCOMPARE(g->RowSel(), 5);

        QStringList words = pageWords(pdf).value(0);
        QCOMPARE(words.count("TITLE"), 1);
        QCOMPARE(words.count("SPAN"), 1);
        QVERIFY(words.contains("AB"));
        QVERIFY(!words.contains("CD") && !words.contains("ABCD"));
        QVERIFY(!words.contains("HIDDEN") && !words.contains("N"));
        const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        QString cut;
        for (const QString& w : words)
            if (w.size() > 2 && alphabet.startsWith(w)) cut = w;
        QVERIFY2(cut.size() > 3 && cut.size() < alphabet.size(), qPrintable(words.join(' ')));

        // Where the texts stand (twips from the page's corner; the queue
        // prints to the paper's edges).
        const QRectF title = wordBox(pdf, 1, "TITLE");
        QVERIFY2(qAbs(title.center().x() - (M + 4500)) < 40, qPrintable(QString::number(title.center().x())));
        QVERIFY(qAbs(title.center().y() - (M + 300)) < 60);
        const QRectF right = wordBox(pdf, 1, "R1C1");
        QVERIFY2(qAbs(right.right() - (M + 6000 - 20)) < 40, qPrintable(QString::number(right.right())));
        QVERIFY2(right.top() - (M + 600 + 10) < 80 && right.top() >= M + 600, qPrintable(QString::number(right.top())));
        const QRectF bottom = wordBox(pdf, 1, "AB");
        QVERIFY(qAbs(bottom.left() - (M + 20)) < 40);
        QVERIFY2(qAbs(bottom.bottom() - (M + 1800 - 10)) < 80, qPrintable(QString::number(bottom.bottom())));
                QVERIFY(wordBox(pdf, 1, cut).right() < M + 6000);
        // Below the first three rows: the alignment of the third.
        const QRectF below = wordBox(pdf, 1, "R4C0");
        QVERIFY(qAbs(below.left() - (M + 20)) < 40);
        QVERIFY(qAbs(below.bottom() - (M + 3000 - 10)) < 80);
        // The merged column's text placed in its whole span.
        const QRectF span = wordBox(pdf, 1, "SPAN");
        QVERIFY(qAbs(span.left() - (M + 6000 + 20)) < 40);
        QVERIFY(qAbs(span.bottom() - (M + 3000 - 10)) < 80);

        // Borders: none between the title's cells, nor between the merged
        // column's; the other cells have theirs.
        const QImage page = PrintedTest::PageImage(pdf, 1, 150);
        QVERIFY(!page.isNull());
        auto vertical = [&](double x, int row) { return inked(page, QRectF(M + x - 10, M + row * 600 + 200, 20, 200)); };
        auto horizontal = [&](double x, int row) { return inked(page, QRectF(M + x + 100, M + row * 600 - 10, 200, 20)); };
        QVERIFY(vertical(0, 0) && vertical(9000, 0));
        QVERIFY(!vertical(3000, 0) && !vertical(6000, 0));
        QVERIFY(vertical(3000, 1) && vertical(6000, 1));
        QVERIFY(horizontal(6000, 3) && horizontal(6000, 5));
        QVERIFY(!horizontal(6000, 4));
        QVERIFY(horizontal(0, 4) && horizontal(3000, 4));
    }

    // A cell prints its first line, whichever line break ends it: what the
    // boxes give (LF), an older installation's rows (CR LF), a lone CR and
    // Unicode's own separators.
    void aCellPrintsItsFirstLine() {
        const QStringList breaks{"\n", "\r\n", "\r", QString(QChar(0x2028)), QString(QChar(0x2029)),
                                 QString(QChar(0x0085))};
        auto g = grid({3000}, QVector<int>(int(breaks.size()), 400));
        for (int r = 0; r < breaks.size(); ++r)
            g->SetTextMatrix(r, 0, QString("A%1B").arg(r) + breaks[r] + QString("C%1D").arg(r));
        GridPrinter engine;
        engine.SetupGridPrinter();
        const QString pdf = printed([&] { QVERIFY(engine.PrintGrid(*g)); });
        QVERIFY(!pdf.isEmpty());
        const QStringList words = pageWords(pdf).value(0);
        for (int r = 0; r < breaks.size(); ++r) {
            QVERIFY2(words.contains(QString("A%1B").arg(r)), qPrintable(words.join(' ')));
            for (const QString& w : words) QVERIFY2(!w.contains(QString("C%1D").arg(r)), qPrintable(w));
        }
    }

    // ------------------------------------------------------- the two forms

    // A statistic prints as its table: the title and the date line once,
    // the headers, the rows and the totals. A page setup without a paper is
    // said when the form opens and again at the print, which goes on on the
    // printer's own paper.
    void printingAStatistic() {
        for (const auto& [xray, name, fee] : {std::tuple{"X1", "张三", 5.0}, {"X2", "李四", 7.5}, {"X3", "王五", 0.0}})
            QCOMPARE(ModADOconnect::ExecuteSql("insert into reports (obligate5, brname, times, rpdate) values (?,?,?,?)",
                                               {xray, name, fee, "2024-03-05"})
                         .ErrorNumber(),
                     0);
        setIni("mPaper", "");
        FrmTJ& f = FrmTJ::Get();
        f.Show();
        ProcessPending();
        QCOMPARE(boxes->prompts(), QStringList{"13：类型不匹配"});
        f.DTPicker1()->SetValue(QDate(2024, 3, 1));
        f.DTPicker2()->SetValue(QDate(2024, 3, 31));
        f.CmdTJ()->click();
        const QString pdf = printed([&] { f.CmdPrint()->click(); });
        QCOMPARE(boxes->prompts(), (QStringList{"13：类型不匹配", "13：类型不匹配"}));
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(PrintedTest::PageCount(pdf), 1);
        QCOMPARE(PrintedTest::PageSize(pdf), QSizeF(595, 842));
        QString text = PrintedTest::Text(pdf);
        text.remove(' ');
        QCOMPARE(text.count("工作量明细统计"), 1);
        QCOMPARE(text.count("统计日期:2024年03月01日-2024年03月31日"), 1);
        for (const char* t : {"X线号", "姓名", "金额", "X1", "张三", "5.00", "李四", "7.50", "王五", "0.00",
                              "金额合计：12.50人次合计：3"})
            QVERIFY2(text.contains(QString::fromUtf8(t)), t);
        // The title in its own size, centred over the three columns.
        const QRectF title = wordBox(pdf, 1, "工作量明细统计");
        QVERIFY(!title.isEmpty());
        QVERIFY(qAbs(title.center().x() - (std::nearbyint(10 * Mm) + 3000)) < 60);
    }

    // The query list prints the columns shown, on the printer of the page
    // setup saved after the form opened; the hidden ones and the key print
    // nothing, and the user's row stays selected.
    void printingTheQueryList() {
        for (const auto& [xray, name, phone] : {std::tuple{"X001", "张三", "13800000001"}, {"X002", "李四", "13800000002"}})
            QCOMPARE(ModADOconnect::ExecuteSql(
                         "insert into reports (obligate5, brname, bedid, sex, pgdate) values (?,?,?,'男',?)",
                         {xray, name, phone, QDate::currentDate().toString(Qt::ISODate)})
                         .ErrorNumber(),
                     0);
        Frmfind& f = Frmfind::Get();
        f.Show();
        ProcessPending();
        f.buttonYes_Click();
        FlexGrid* g = f.MGrid();
        QCOMPARE(g->Rows(), 3);
        g->SetRow(2);
        pageSetup(PrintedTest::QueueB5, "13", "2");
        const QString pdf = printed([&] { f.CmdPrint()->click(); }, PrintedTest::QueueB5);
        QCOMPARE(boxes->prompts(), QStringList{});
        QVERIFY(!pdf.isEmpty());
        QCOMPARE(PrintedTest::PageCount(pdf), 1);
        const QString text = PrintedTest::Text(pdf);
        for (const char* t : {"X线号", "病人姓名", "性别", "检查日期", "X001", "张三", "X002", "李四", "男"})
            QVERIFY2(text.contains(QString::fromUtf8(t)), t);
        // Contact and key columns are hidden: neither header nor value.
        for (const QString& t : {QString("联系方式"), QString("13800000001"), QString("序号")})
            QVERIFY2(!text.contains(t), qPrintable(t));
        QCOMPARE(g->Row(), 2);
        QCOMPARE(g->TextMatrix(g->Row(), 0), QString("X002"));
    }

    void pageSetupButtonsOpenTheDialog() {
        ModalScript modal;
        Frmfind& f = Frmfind::Get();
        f.Show();
        f.CmdPrintSet()->click();
        FrmTJ& t = FrmTJ::Get();
        t.Show();
        t.CmdPrintSet()->click();
        QCOMPARE(modal.shown, (QStringList{"FrmfindGrid", "FrmfindGrid"}));
    }

    // ------------------------------------------------------- page setup

    void pageSetupShowsTheStoredChoices_data() {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("quality");
        QTest::addColumn<QString>("printerChosen");
        QTest::addColumn<QString>("paperChosen");
        QTest::addColumn<QString>("qualityChosen");
        QTest::newRow("its printer and paper") << PrintedTest::QueueB5 << "11" << "-4" << PrintedTest::QueueB5 << "A5"
                                               << "高级打印质量";
        QTest::newRow("paper the printer lacks") << PrintedTest::QueueB5 << "9" << "-1" << PrintedTest::QueueB5
                                                 << "B5 (JIS)" << "草稿打印质量";
        QTest::newRow("printer not installed") << "no-such-printer" << "11" << "-2" << PrintedTest::Queue << "A5"
                                               << "低级打印质量";
        QTest::newRow("quality in no list") << PrintedTest::Queue << "9" << "600" << PrintedTest::Queue << "A4"
                                            << "<none>";
        QTest::newRow("nothing readable") << PrintedTest::Queue << "A4" << "" << PrintedTest::Queue << "A4"
                                          << "<none>";
    }
    void pageSetupShowsTheStoredChoices() {
        QFETCH(QString, printer);
        QFETCH(QString, paper);
        QFETCH(QString, quality);
        QFETCH(QString, printerChosen);
        QFETCH(QString, paperChosen);
        QFETCH(QString, qualityChosen);
        setIni("mPrinter", printer);
        setIni("mPaper", paper);
        setIni("mQuality", quality);
        setIni("mColor", "2");
        setIni("mDirection", "2");
        setIni("bTop", "12.5");
        setIni("bRight", "abc");
        pageSetupDialog([&](FrmfindGrid& d) {
            QCOMPARE(d.Caption(), QString("打印设置"));
            QCOMPARE(Chosen(d.cboPrinter()), printerChosen);
            QCOMPARE(Printer::Instance().DeviceName(), printerChosen);
            QCOMPARE(Chosen(d.ComboPaper()), paperChosen);
            QCOMPARE(Chosen(d.ComboQuality()), qualityChosen);
            QCOMPARE(Chosen(d.ComboColor()), QString("彩色输出"));
            QCOMPARE(Chosen(d.ComboDirection()), QString("横向打印"));
            QCOMPARE(d.ComboQuality()->count(), 4);
            // The margins as stored, numbers or not.
            QCOMPARE(d.Ttop()->Text(), QString("12.5"));
            QCOMPARE(d.Tright()->Text(), QString("abc"));
            QCOMPARE(d.Tleft()->Text(), QString("10"));
            QCOMPARE(d.Label1()->text(), QString("  单位： 毫米"));
        });
        QCOMPARE(boxes->count(), 0);
    }

    // Each check in its order: the first that fails is said, with the focus
    // and the whole text on its control; nothing is written.
    void pageSetupChecks_data() {
        QTest::addColumn<QStringList>("wrong");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::newRow("printer typed") << QStringList{"cboPrinter"} << "cboPrinter" << "请选择正确的打印机"
                                       << "设置错误";
        QTest::newRow("paper typed, margin wrong") << QStringList{"ComboPaper", "Ttop"} << "ComboPaper"
                                                   << "请选择正确的打印纸张" << "设置错误";
        QTest::newRow("colour") << QStringList{"ComboColor"} << "ComboColor" << "请选择正确的打印颜色模式设置"
                                << "设置错误";
        QTest::newRow("direction") << QStringList{"ComboDirection"} << "ComboDirection" << "请选择正确的打印方向设置"
                                   << "设置错误";
        QTest::newRow("quality") << QStringList{"ComboQuality"} << "ComboQuality" << "请选择正确的打印质量设置"
                                 << "设置错误";
        QTest::newRow("top") << QStringList{"Ttop", "Tright"} << "Ttop" << "上边距应该为数字" << "错误";
        QTest::newRow("bottom") << QStringList{"Tbotton"} << "Tbotton" << "下边距应该为数字" << "错误";
        QTest::newRow("left") << QStringList{"Tleft"} << "Tleft" << "左边距应该为数字" << "错误";
        QTest::newRow("right") << QStringList{"Tright"} << "Tright" << "右边距应该为数字" << "错误";
    }
    void pageSetupChecks() {
        QFETCH(QStringList, wrong);
        QFETCH(QString, control);
        QFETCH(QString, message);
        QFETCH(QString, title);
        const QByteArray before = iniBytes();
        pageSetupDialog([&](FrmfindGrid& d) {
            d.window()->show();
            d.window()->activateWindow();
            for (const QString& name : wrong) {
                QWidget* w = d.window()->findChild<QWidget*>(name);
                QVERIFY(w);
                if (auto* box = qobject_cast<QComboBox*>(w)) {
                    // Typed text is no choice, even an entry's own (typing
                    // Chinese text needs an input method: those get an x).
                    const QString first = box->itemText(0);
                    box->lineEdit()->selectAll();
                    QTest::keyClicks(box->lineEdit(), !first.isEmpty() && first.toLatin1() == first.toUtf8() ? first : "x");
                }
                if (auto* box = qobject_cast<ThemedTextBox*>(w)) box->SetText(name == "Tleft" ? "" : "1o");
            }
            QTest::mouseClick(d.buttonSave(), Qt::LeftButton);
            VerifyRefused(d, *boxes, d.window()->findChild<QWidget*>(control), message, title);
        });
        QCOMPARE(iniBytes(), before);
    }

    // The nine keys in their order, the margins as typed, the choices as
    // their values; the next set-up prints by them.
    void pageSetupSavesTheKeys() {
        QVERIFY(WriteFile(Modini::IniPath(), "[system]\nhname=人民医院\n"));
        pageSetupDialog([&](FrmfindGrid& d) {
            QCOMPARE(Chosen(d.ComboColor()), QString("<none>"));
            Pick(d.cboPrinter(), PrintedTest::QueueB5);
            Pick(d.ComboPaper(), "A5");
            Pick(d.ComboColor(), "彩色输出");
            Pick(d.ComboDirection(), "横向打印");
            Pick(d.ComboQuality(), "高级打印质量");
            d.Ttop()->SetText("12.5");
            d.Tbotton()->SetText(" 8 ");
            d.Tleft()->SetText("0");
            d.Tright()->SetText("-1e1");
            QTest::mouseClick(d.buttonSave(), Qt::LeftButton);
            QVERIFY(!d.IsLoaded());
        });
        QCOMPARE(boxes->count(), 0);
        QStringList written;
        for (const QByteArray& line : iniBytes().split('\n')) {
            const QString l = QString::fromUtf8(line).trimmed();
            if (l.startsWith('[')) written << l;
            else if (l.contains('=')) written << l;
        }
        QCOMPARE(written, (QStringList{"[system]", "hname=人民医院", "[gridprint]", "bTop=12.5", "bBotton= 8",
                                       "bLeft=0", "bRight=-1e1", "mPrinter=" + PrintedTest::QueueB5, "mPaper=11",
                                       "mColor=2", "mDirection=2", "mQuality=-4"}));
        // Exactly as typed.
        QVERIFY(iniBytes().contains("bBotton= 8 \n"));
        QVERIFY(Printer::Instance().Select(PrintedTest::Queue));
        GridPrinter engine;
        engine.SetupGridPrinter();
        Printer& p = Printer::Instance();
        QCOMPARE(p.DeviceName(), PrintedTest::QueueB5);
        QCOMPARE(p.PaperSize(), 11);
        QCOMPARE(p.Orientation(), 2);
        QCOMPARE(p.ColorMode(), 2);
        QCOMPARE(double(engine.GridPageWidth), A5Height);
        QCOMPARE(engine.GridMarginRight, float(-10 * Mm));
    }

    // Quitting writes nothing; the printer chosen stays the application's
    // until the next print's set-up takes the stored one again.
    void pageSetupQuitWritesNothing() {
        const QByteArray before = iniBytes();
        pageSetupDialog([&](FrmfindGrid& d) {
            Pick(d.cboPrinter(), PrintedTest::QueueB5);
            d.Ttop()->SetText("25");
            QTest::mouseClick(d.buttonBack(), Qt::LeftButton);
            QVERIFY(!d.IsLoaded());
        });
        QCOMPARE(iniBytes(), before);
        QCOMPARE(Printer::Instance().DeviceName(), PrintedTest::QueueB5);
        GridPrinter().SetupGridPrinter();
        QCOMPARE(Printer::Instance().DeviceName(), PrintedTest::Queue);
    }

    void pageSetupSaysWhenItCannotSave() {
        pageSetupDialog([&](FrmfindGrid& d) {
            d.Ttop()->SetText("20");
            QVERIFY(QFile::remove(Modini::IniPath()));
            QVERIFY(QDir(folder->path()).mkdir("options.ini"));
            QTest::mouseClick(d.buttonSave(), Qt::LeftButton);
            QCOMPARE(boxes->count(), 1);
            QVERIFY(boxes->last().Prompt.startsWith("打印设置未能保存"));
            QCOMPARE(boxes->last().Title, QString("错误"));
            QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
            QVERIFY(d.IsLoaded());
            QTest::mouseClick(d.buttonBack(), Qt::LeftButton);
        });
    }
};

QTEST_MAIN(TestGridPrint)
#include "tst_gridprint.moc"
