/*
 * Drives the report preview and real printing end to end: test functions store a report, write
 * settings to the ini file, open the preview, and run their checks while it shows. What was
 * printed is judged from the PDF the test queue wrote, by its words, their boxes or its pixels,
 * and the preview is judged from the image of its page. The order matters: the report and the
 * settings must be in place before the preview opens, because it reads them then. The preview
 * form, the printer and the hospital name are shared by the test functions, so init sets up the
 * name and the printer's document name again before each of them.
 */
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "editor/ReportImages.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/printer.h"
#include "printing/Frmreport.h"
#include "printing/ModrptMW.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/printed.h"
#include "support/reports.h"
#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>
#include <memory>

using namespace Mmain;
using namespace ReportTest;
using ModADOconnect::ExecuteSql;
using ModADOconnect::OpenQuery;

namespace {
// Taken once at program start, as yyyy-MM-dd. Reports carry it as rpdate, which puts them in the
// worklist of today, and the preview shows it unchanged.
const QString Today = QDate::currentDate().toString(Qt::ISODate);

// A failed write ends this helper and marks the test as failed, but the calling test goes on. The
// form sees the new value at its next LoadReportSettings or when the preview opens.
void setIni(const QString& section, const QString& key, const QString& value) {
    QVERIFY(Modini::WriteIni(section, key, value, Modini::IniPath()));
}

// Column names and values for AddReport; a test overwrites single keys before storing it. The
// findings are short enough for one page, obligate8 starts as N so that a later Y proves a print,
// and pgdate is stored without leading zeros so that 2010-07-02 in the preview proves the
// formatting.
QVariantMap shortReport() {
    return {{"obligate5", "X-20417"},
            {"brname", "张三"},
            {"sex", "男"},
            {"age", 45},
            {"ageunit", "岁"},
            {"sectionoffice", "内科"},
            {"utpatientid", "李医生"},
            {"inpatientid", "ZY-0091"},
            {"obligate2", "12床"},
            {"obligate3", "MZ-3301"},
            {"pgdate", "2010-7-2"},
            {"rpdate", Today},
            {"checkname", "胸部正位"},
            {"part", "胸部"},
            {"rpdr", "王医生"},
            {"pgdr", "赵主任"},
            {"times", 30},
            {"obligate8", "N"},
            {"checksymptom", "两肺纹理清晰，未见明显实质性病变。"},
            {"checkconclusion", "心肺膈未见异常。"}};
}

// A findings text of n lines, with the line break given.
QString linesOf(int n, const QString& lineBreak = QStringLiteral("\n")) {
    // Each line carries its own number, so a lost, doubled or misplaced line can be told from the
    // printed text alone.
    QStringList l;
    for (int i = 1; i <= n; ++i) l << QStringLiteral("第%1行所见").arg(i);
    // The break stands between lines and not after the last: 45 lines hold 44 breaks, 130 lines
    // hold 129. Tests that count the breaks rely on this.
    return l.join(lineBreak);
}

// What a printed PDF shows of a findings text made by linesOf: every line
// inside the page's left margin and above its footer, on every page, and
// which lines those are, in the order printed. The conclusion after the
// findings must be there too, above the footer of its page.
QList<int> printedFindingsLines(const QString& pdf, const Frmreport& f) {
    // Points per millimetre, about 2.835: the PDF's word boxes are in points, the form's settings
    // in millimetres.
    const double mm = 72 / 25.4;
    // The left margin counts from the edge of the printable area, the PDF's boxes from the edge of
    // the sheet, so the printer's offset is added before the two are compared.
    const double marginLeft = (f.Settings.OffsetX + f.Settings.Left) * mm;
    static const QRegularExpression numbered(QStringLiteral("^第(\\d+)行所见$"));
    QList<int> shown;
    bool conclusion = false;
    const int pages = PrintedTest::PageCount(pdf);
    for (int page = 1; page <= pages; ++page) {
        const QList<PrintedTest::Word> words = PrintedTest::Words(pdf, page);
        // The footer is looked for in a pass of its own, since its top must be known before any
        // line of the page can be judged. The value -1 means that no footer was found.
        double footerTop = -1;
        for (const PrintedTest::Word& w : words)
            if (w.Text.startsWith(QStringLiteral("报告日期"))) footerTop = w.Box.top();
        if (footerTop < 0) {
            qWarning("page %d has no footer", page);
            return {};
        }
        for (const PrintedTest::Word& w : words) {
            // The pattern is anchored at both ends, so a line that ran together with other text is
            // no match. It is then absent from the result and the caller's comparison fails.
            const bool finding = numbered.match(w.Text).hasMatch();
            const bool last = w.Text.contains(QStringLiteral("心肺膈未见异常"));
            if (!finding && !last) continue;
            // Half a point of slack, about 0.18 mm, on the left for a glyph's own outline. There
            // is none at the footer: a line may touch its top but not go below it.
            if (w.Box.left() < marginLeft - 0.5 || w.Box.bottom() > footerTop) {
                qWarning("page %d: %s at (%.1f, %.1f)-(%.1f, %.1f) pt, left margin %.1f, footer at %.1f", page,
                         qPrintable(w.Text), w.Box.left(), w.Box.top(), w.Box.right(), w.Box.bottom(), marginLeft,
                         footerTop);
                return {};
            }
            // Numbers are added as they come, repeats included, so a line printed at the foot of
            // one page and again on the next shows up as a difference from upTo.
            if (finding) shown << numbered.match(w.Text).captured(1).toInt();
            conclusion = conclusion || last;
        }
    }
    // The empty list serves as the failure value here and above. It cannot equal upTo(n) for an n
    // of 1 or more, so the caller fails and the warning tells why.
    if (!conclusion) {
        qWarning("the conclusion is missing");
        return {};
    }
    return shown;
}

// 1, 2, ... n.
QList<int> upTo(int n) {
    // The expected result for printedFindingsLines: each line once and in order. For n of 0 it is
    // empty.
    QList<int> l;
    for (int i = 1; i <= n; ++i) l << i;
    return l;
}

// True when the preview's page shows nothing left of the left margin,
// where no part of a report belongs.
bool previewKeepsToTheMargin(Frmreport& f) {
    // The image and DrawMetrics belong to the page drawn last, so a caller that wants another page
    // must call RenderReport for it first.
    const QImage page = f.Picpaper()->Image();
    // Millimetres to pixels, rounded down, less one pixel for smoothed glyph edges. At 96 dpi a
    // margin of 10 mm is 37.8 pixels, which gives 36, and columns 0 to 35 must then be free of
    // ink.
    const int marginLeft = int(std::floor(f.DrawMetrics.Left * PageSurface::ScreenDpi / 25.4)) - 1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < marginLeft; ++x)
            if (qGray(page.pixel(x, y)) < 200) {
                qWarning("ink at (%d, %d), left of the margin at %d", x, y, marginLeft);
                return false;
            }
    return true;
}

// The text without any blank, so that the way a tool spaces words does not
// matter.
QString squeeze(QString s) {
    // By default \s covers the ASCII blanks alone, so the ideographic space U+3000, which the
    // captions use to spread their characters, is named as well. Line and page breaks go too, so
    // texts of neighbouring lines join up.
    s.remove(QRegularExpression(QStringLiteral("[\\s\\x{3000}]")));
    return s;
}

// A plain square of one colour in the form in which the picjpg columns hold a picture. JPEG is
// lossy, so the colour read back may differ a little and must be compared with a tolerance.
QByteArray jpegOf(const QColor& c) {
    QImage img(64, 64, QImage::Format_RGB32);
    img.fill(c);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 95);
    return bytes;
}

// The columns of an image's pixels close to the colour: first and last.
QPair<int, int> columnsOf(const QImage& img, const QColor& c) {
    // Both stay -1 when no pixel matches, which is how a test sees that a picture is absent or was
    // printed in grey.
    int first = -1, last = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y) {
            const QColor p = img.pixelColor(x, y);
            // The differences of the three channels are summed. Slightly shifted JPEG red passes,
            // while white differs from red by 510 and a mid grey by several hundred, so neither
            // counts as the colour.
            if (std::abs(p.red() - c.red()) + std::abs(p.green() - c.green()) + std::abs(p.blue() - c.blue()) < 60) {
                if (first < 0) first = x;
                last = x;
                // One matching pixel settles the column; the rows below it need no look.
                break;
            }
        }
    return {first, last};
}

QString reportMark(qint64 key) {
    const QueryResult r = OpenQuery("select obligate8 from reports where ctid=?", {key});
    // A question mark stands for a report that is no longer there, so a missing row cannot be
    // mistaken for an empty mark or for N.
    return r.HasData() ? r.Data()->Text(0) : QString("?");
}

bool on(ThemedButton* b) { return b->isEnabled(); }

// Sends a press and a release of the given button, left unless another is named. The paging test
// passes the right button to show that it turns no page.
void leftPress(QWidget* w, Qt::MouseButton button = Qt::LeftButton) { QTest::mousePress(w, button); QTest::mouseRelease(w, button); }
}

// Qt Test runs init and cleanup around each test function, and around each row of its data. A
// failed check inside a preview script leaves just that script, and the test function goes on
// after the preview closes.
class TestPrint : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    // Collects the message boxes the program raises instead of letting them wait for a user. Tests
    // compare its count with 0 at the end, so an unexpected message fails them.
    std::unique_ptr<MsgBoxCatcher> boxes;

    // Opens the preview as the record form's print button does and runs the
    // script while it shows.
    void preview(qint64 key, const std::function<void(Frmreport&)>& script) {
        // The status and the key must be set before Show, which loads the report by them.
        Frmreport& f = Frmreport::Get();
        f.OpenStatus = "datarecord";
        f.EditorKey = QString::number(key);
        // The script has to be in place before Show(true), which returns when the form has closed.
        // If the form closes while it loads, the script does not run and the checks in it are
        // skipped without a failure; a test that depends on them needs a flag of its own, as
        // pictureThatCannotBeWritten has.
        ModalScript modal([&](Form*) { script(f); });
        f.Show(true);
    }
    // Prints the report on view; returns the PDF the queue wrote, or empty.
    QString printAndWait(Frmreport& f, const QString& queue = PrintedTest::Queue) {
        // The title ties the PDF to this one job, since the queue may hold output of earlier
        // prints. It must be set before the click that starts the document. The caller removes the
        // file when done.
        const QString title = PrintedTest::UniqueTitle("print");
        Printer::Instance().DocName = title;
        f.CmdPrint_Click();
        return PrintedTest::WaitForPdf(queue, title);
    }
    // The main window with today's report list, the row of the key selected.
    FlexGrid* worklistSelecting(qint64 key) {
        // The report must be stored before this call, because showing the window fills the list. A
        // report that is not in the list gives a null pointer, which callers check before they use
        // the grid.
        frmMain& m = frmMain::Get();
        m.Show();
        FlexGrid* g = m.MSHFlexGrid1();
        // Row 0 holds the headings, so the search starts at 1. The key is compared as text, as the
        // grid stores it.
        for (int r = 1; r < g->Rows(); ++r)
            if (g->TextMatrix(r, frmMain::RptKey) == QString::number(key)) {
                // Both ends of the selection are set, so that exactly this row is selected and
                // RowSel names it.
                g->SetRow(r);
                g->SetRowSel(r);
                return g;
            }
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() {
        // When this check fails, Qt Test skips the test functions, so a machine without the test
        // queue gives one clear message instead of a timeout for each print.
        QVERIFY2(PrintedTest::QueueReady(PrintedTest::Queue), "the test printer is missing: run scripts/cups.sh");
        OwnWindowScope();
    }
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        // Set anew each time because it is a global that blankHospitalNamePrintsTheTitle leaves
        // changed.
        HospitalName = QStringLiteral("人民医院");
        SignIn(QStringLiteral("王医生"));
        // The printer named in the settings receives the prints, so this keeps them on the test
        // queue. A test that needs the B5 queue writes its own value over it.
        setIni("printer", "mPrinter", PrintedTest::Queue);
        // printAndWait leaves its job title here, and the next test must not start with it.
        Printer::Instance().DocName = "Kelvora";
    }
    void cleanup() { EndFormTest(folder, boxes); }

    // ------------------------------------------------------------ settings

    void positionCaptions_data() {
        // The first column is the item number as the ini file holds it, the second the caption
        // expected at position 5. A fraction is cut, not rounded: 2.7 gives item 2, the patient's
        // name, and not item 3. Zero, 23 and text name no item and leave the caption as it was,
        // while an empty value clears it.
        QTest::addColumn<QString>("xm");
        QTest::addColumn<QString>("caption");
        QTest::newRow("item 3") << "3" << "性　　别";
        QTest::newRow("fraction") << "2.7" << "病人姓名";
        QTest::newRow("beyond the items") << "23" << "kept";
        QTest::newRow("not a number") << "abc" << "kept";
        QTest::newRow("zero") << "0" << "kept";
        QTest::newRow("empty") << "" << "";
    }
    void positionCaptions() {
        QFETCH(QString, xm);
        QFETCH(QString, caption);
        Frmreport& f = Frmreport::Get();
        const QueryResult items = OpenQuery("select xmmc from bgxm order by xmid");
        // No preview is opened here, so the captions are filled by hand. The array counts from 1
        // and the rows from 0, so item k comes from row k - 1.
        for (int k = 1; k <= 22; ++k) f.ItemCaptions[k] = items.Data()->At(k - 1, 0).toString();
        // A marker that shows whether LoadReportSettings wrote to the position at all: it survives
        // when the item number is of no use.
        f.PositionLabels[5] = "kept";
        setIni("rptxm", "xm5", xm);
        // The column number is read apart from the caption. It must arrive as 6 in each row of the
        // data, also where the caption is kept.
        setIni("rptxm", "id5", "6");
        f.LoadReportSettings();
        QCOMPARE(f.PositionLabels[5], caption);
        QCOMPARE(f.PositionColumns[5], QString("6"));
    }

    void settingsWithSoundDefaults() {
        Frmreport& f = Frmreport::Get();
        // White, written as the decimal 16777215. font2 gets the same colour and the same 9
        // points, which shows that the correction is made for the hospital name's font and not for
        // fonts in general.
        setIni("font1", "mforecolor", QString::number(0xFFFFFF));
        setIni("font1", "mFontsize", "9");
        setIni("font2", "mFontsize", "9");
        setIni("font2", "mforecolor", QString::number(0xFFFFFF));
        // From here on come values that cannot be read as what they should be: a word for a size,
        // for a flag and for a margin, and an empty zoom. They must turn into 10.5 points, bold,
        // 10 and 100 %, not into zero or false.
        setIni("font3", "mFontsize", "large");
        setIni("font3", "mFontBold", "maybe");
        setIni("parameter", "bTop", "abc");
        setIni("parameter", "Zoom", "");
        // These two can be read and must come through unchanged, which shows that the defaults do
        // not replace good values.
        setIni("parameter", "bpic", "0");
        setIni("parameter", "LineColor", "255");
        f.LoadReportSettings();
        // The hospital name never prints white or below 12 points; the other
        // fonts are used as stored.
        QCOMPARE(f.ReportFonts[1].Color, 0);
        QCOMPARE(f.ReportFonts[1].Size, 12.0f);
        QCOMPARE(f.ReportFonts[2].Size, 9.0f);
        QCOMPARE(f.ReportFonts[2].Color, 0xFFFFFF);
        // What cannot be read takes the delivered value.
        QCOMPARE(f.ReportFonts[3].Size, 10.5f);
        QCOMPARE(f.ReportFonts[3].Bold, true);
        QCOMPARE(f.Settings.Top, 10.0f);
        QCOMPARE(f.PreviewZoom, 1.0f);
        QCOMPARE(f.Settings.PrintImages, false);
        QCOMPARE(f.Settings.RuleColor, 255);
        // Loading the settings also puts the page state back to no pages counted and page 1
        // current.
        QCOMPARE(f.PageCount, 0);
        QCOMPARE(f.CurrentPage, 1);
    }

    void printerOfTheSettings() {
        QVERIFY(PrintedTest::QueueReady(PrintedTest::QueueB5));
        Frmreport& f = Frmreport::Get();
        Printer& p = Printer::Instance();
        setIni("printer", "mPrinter", PrintedTest::QueueB5);
        setIni("printer", "mPaper", "13");
        setIni("printer", "mDirection", "1");
        f.LoadReportSettings();
        QCOMPARE(p.DeviceName(), PrintedTest::QueueB5);
        // B5 (JIS) with 12 pt margins: the printable area and its offsets.
        QVERIFY(std::abs(f.Settings.OffsetX - 12 * 25.4f / 72) < 0.05);
        // 12 points are 4.23 mm, so the width is 182 - 8.47 = 173.53 mm. The tolerance of half a
        // millimetre allows for a sheet size rounded to whole points.
        QVERIFY(std::abs(f.Settings.PrintableWidth - (182 - 2 * 12 * 25.4 / 72)) < 0.5);
        // A printer that is not installed leaves the one there is, and its
        // page; a paper it does not offer leaves its paper.
        setIni("printer", "mPrinter", "no-such-printer");
        // Paper 9 is A4. It is asked for together with a printer that does not exist, and the B5
        // queue does not offer it either, so paper 13 must remain.
        setIni("printer", "mPaper", "9");
        f.LoadReportSettings();
        QCOMPARE(p.DeviceName(), PrintedTest::QueueB5);
        QCOMPARE(p.PaperSize(), 13);
        QVERIFY(std::abs(f.Settings.PrintableWidth - (182 - 2 * 12 * 25.4 / 72)) < 0.5);
        // At 100 % the preview's page is the printed page in millimetres.
        const qint64 key = AddReport(shortReport());
        // The ini file still names paper 9, which this queue does have, so the same Printer object
        // moves from the B5 sheet to A4 when the preview opens.
        setIni("printer", "mPrinter", PrintedTest::Queue);
        preview(key, [&](Frmreport& f) {
            QCOMPARE(p.DeviceName(), PrintedTest::Queue);
            QVERIFY(std::abs(f.PreviewRatio - 1) < 1e-6);
            // This queue prints up to the edges of the A4 sheet, so the printable width is the
            // full 210 mm.
            QVERIFY(std::abs(f.Settings.PrintableWidth - 210) < 0.2);
            QVERIFY(std::abs(f.DrawMetrics.PageWidth - f.Settings.PrintableWidth) < 0.01);
            QVERIFY(std::abs(f.DrawMetrics.PageHeight - f.Settings.PrintableHeight) < 0.01);
        });
    }

    // ------------------------------------------------------------- preview

    void previewLoadsTheReport() {
        QVariantMap r = shortReport();
        r["times"] = 12.5;
        // Pictures 1 and 3 are set and 2 is left out, to show that a picture keeps its slot number
        // and does not move up into the gap.
        r["picjpg1"] = jpegOf(Qt::red);
        r["picjpg3"] = jpegOf(Qt::blue);
        const qint64 key = AddReport(r);
        // A file left in slot 2 as if by an earlier report. The preview must delete it, or this
        // report could show a picture that belongs to another one.
        QFile stale(ReportImages::ImageSlotFile(2));
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("old");
        stale.close();
        preview(key, [&](Frmreport& f) {
            // The values and the captions are numbered differently: the report number is value 24
            // but caption 1, and the patient's name is value 1. An index of one array must not be
            // used on the other.
            QCOMPARE(f.ReportValues[1], QString("张三"));
            QCOMPARE(f.ReportValues[3], QString("45岁"));
            QCOMPARE(f.ReportValues[9], QString("2010-07-02"));
            QCOMPARE(f.ReportValues[10], Today);
            QCOMPARE(f.ReportValues[14], QString("12.5"));
            QCOMPARE(f.ReportValues[20], QString());
            QCOMPARE(f.ReportValues[24], QString("X-20417"));
            QCOMPARE(f.ItemCaptions[1], QString("X 线 号"));
            QCOMPARE(f.ItemCaptions[22], QString("报告日期"));
            QCOMPARE(f.ReportImageFiles[1], ReportImages::ImageSlotFile(1));
            QCOMPARE(f.ReportImageFiles[2], QString());
            QCOMPARE(f.ReportImageFiles[3], ReportImages::ImageSlotFile(3));
            QVERIFY(!QFile::exists(ReportImages::ImageSlotFile(2)));
            // The file is decoded and looked at, so a slot file with the wrong picture fails too.
            // The limit of 200 leaves room for the JPEG's loss.
            QCOMPARE(QImage(f.ReportImageFiles[3]).pixelColor(10, 10).blue() > 200, true);
            QCOMPARE(f.PageCount, 1);
            QCOMPARE(f.Labelpagecount()->text(), QString("共 1 页"));
            QCOMPARE(f.Labelpagedq()->text(), QString("第 1 页"));
            // With one page there is nowhere to turn, so both paging buttons are off, while both
            // zoom buttons are on at 100 %.
            QVERIFY(!on(f.Cpageup()));
            QVERIFY(!on(f.Cpagedown()));
            QVERIFY(on(f.Cmdup()) && on(f.Cmddown()));
            QCOMPARE(f.Combosf()->count(), 6);
            QCOMPARE(f.Combosf()->itemText(0), QString("150%"));
            QCOMPARE(f.Combosf()->currentText(), QString("100%"));
            QVERIFY(f.window()->windowState() & Qt::WindowMaximized);
            QCOMPARE(f.Caption(), QString("打印预览"));
        });
        QCOMPARE(boxes->count(), 0);
    }

    // A picture that cannot be written to the image folder is named in a
    // message; the preview goes on with the others, without it.
    void pictureThatCannotBeWritten() {
        QVariantMap r = shortReport();
        r["picjpg2"] = jpegOf(Qt::red);
        r["picjpg3"] = jpegOf(Qt::blue);
        const qint64 key = AddReport(r);
        // A folder where the picture's file would go: it cannot be removed
        // nor written over, whoever runs the test.
        QVERIFY(QDir().mkpath(ReportImages::ImageSlotFile(2) + "/held"));
        // The checks in the script would be skipped if the preview closed on the error. The flag
        // proves that it did open.
        bool shown = false;
        preview(key, [&](Frmreport& f) {
            shown = true;
            QCOMPARE(f.ReportImageFiles[2], QString());
            QCOMPARE(f.ReportImageFiles[3], ReportImages::ImageSlotFile(3));
            QCOMPARE(f.PageCount, 1);
        });
        QVERIFY(shown);
        // One message for the whole load, with the path of the failed slot after a CR LF; slot 3,
        // which could be written, is not named.
        QCOMPARE(boxes->prompts(),
                 QStringList{"以下报告图片未能写入图像文件夹，预览和打印中不显示：\r\n" + ReportImages::ImageSlotFile(2)});
        QCOMPARE(boxes->last().Title, QString("提示"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbExclamation));
    }

    void ageAndFeeValues_data() {
        QTest::addColumn<QVariant>("age");
        QTest::addColumn<QVariant>("unit");
        QTest::addColumn<QVariant>("fee");
        QTest::addColumn<QString>("ageText");
        QTest::addColumn<QString>("feeText");
        // A missing age leaves the unit standing alone, and a missing unit or fee adds nothing,
        // not even a zero. Whole numbers print without decimals, so 30 stays 30 while 12.5 and 1.5
        // keep their fraction.
        QTest::newRow("no age") << Null() << QVariant("岁") << QVariant(12.5) << "岁" << "12.5";
        QTest::newRow("no unit") << QVariant(3) << Null() << Null() << "3" << "";
        QTest::newRow("fraction") << QVariant(1.5) << QVariant("月") << QVariant(30) << "1.5月" << "30";
    }
    void ageAndFeeValues() {
        QFETCH(QVariant, age);
        QFETCH(QVariant, unit);
        QFETCH(QVariant, fee);
        QFETCH(QString, ageText);
        QFETCH(QString, feeText);
        QVariantMap r = shortReport();
        r["age"] = age;
        r["ageunit"] = unit;
        r["times"] = fee;
        preview(AddReport(r), [&](Frmreport& f) {
            QCOMPARE(f.ReportValues[3], ageText);
            QCOMPARE(f.ReportValues[14], feeText);
        });
    }

    // A report deleted while the list still shows it: the preview says so
    // and closes instead of showing an empty page.
    void previewOfAGoneReportCloses() {
        const qint64 key = AddReport(shortReport());
        // The key was good when it was taken and has no row now, which is the state of a list that
        // has not been refreshed.
        ExecuteSql("delete from reports where ctid=?", {key});
        bool scripted = false;
        preview(key, [&](Frmreport&) { scripted = true; });
        // The form closed while it was loading, so the script had no window to run in. The single
        // message below is all the user sees.
        QVERIFY(!scripted);
        QVERIFY(!Frmreport::Get().IsLoaded());
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().Prompt, QString("没有符合条件的数据返回"));
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
    }

    void moreThan22ItemsAreNoItems() {
        // Two rows more than the 22 items the form has room for. They must neither be taken into
        // the captions nor write past them.
        ExecuteSql("insert into bgxm (xmid, xmmc, sjlx) values ('23', '多余一', '文本'), ('24', '多余二', '文本')");
        setIni("rptxm", "xm3", "23");
        // An unusable item number leaves a label as it was, so text from an earlier test would
        // stay here. Cleared first, it must still be empty after loading.
        Frmreport::Get().PositionLabels[3].clear();
        preview(AddReport(shortReport()), [&](Frmreport& f) {
            QCOMPARE(f.ItemCaptions[22], QString("报告日期"));
            QCOMPARE(f.ItemCaptions[23], QString());
            QCOMPARE(f.PositionLabels[3], QString());
        });
        QCOMPARE(boxes->count(), 0);
    }

    // ---------------------------------------------------- pages and printing

    // The preview shows as many pages as the printer prints.
    void previewPagesArePrintedPages_data() {
        QTest::addColumn<QString>("findings");
        QTest::addColumn<int>("pages");
        // The second row is one paragraph of 1500 characters, so its page break comes from
        // wrapping alone; the third gets its pages from line breaks. The last has 130 lines, of
        // which 100 count, and these give four pages.
        QTest::newRow("short") << QString("两肺纹理清晰。") << 1;
        QTest::newRow("wide paragraph") << QString(1500, QChar(0x80BA)) << 2;
        QTest::newRow("line breaks") << linesOf(45) << 2;
        QTest::newRow("100-line cap") << linesOf(130) << 4;
    }
    void previewPagesArePrintedPages() {
        QFETCH(QString, findings);
        QFETCH(int, pages);
        QVariantMap r = shortReport();
        r["checksymptom"] = findings;
        preview(AddReport(r), [&](Frmreport& f) {
            QCOMPARE(f.PageCount, pages);
            const QString pdf = printAndWait(f);
            QVERIFY2(!pdf.isEmpty(), "no PDF from the printer");
            QCOMPARE(PrintedTest::PageCount(pdf), pages);
            // Printing goes through the pages again and must leave the count as the preview had
            // it, since the page label and the paging buttons depend on it.
            QCOMPARE(f.PageCount, pages);
            // Every page has its header and footer.
            for (int page = 1; page <= pages; ++page) {
                // The title is printed with blanks between its characters, so the text is squeezed
                // before it is compared.
                const QString text = squeeze(PrintedTest::Text(pdf, page, page));
                QVERIFY(text.startsWith("人民医院放射检查报告单"));
                QVERIFY(text.contains("打印日期："));
            }
            // Of a longer text the first 100 lines print, the rest not.
            if (findings.count('\n') >= 100) {
                // The last row of the data alone comes here: 130 lines hold 129 breaks, the
                // 45-line text 44. The conclusion must still follow directly after the cut
                // findings.
                const QString text = squeeze(PrintedTest::Text(pdf));
                QVERIFY(text.contains("第100行所见"));
                QVERIFY(!text.contains("第101行所见"));
                QVERIFY(text.contains("诊断意见:心肺膈未见异常。"));
            }
            QFile::remove(pdf);
        });
        QCOMPARE(boxes->count(), 0);
    }

    // Findings of several lines print each line at the left margin, page
    // after page above the footer, whichever line break the text holds: the
    // LF that the text box gives, the CR LF of an older installation's rows,
    // a lone CR. The 100-line cap counts every one of them.
    void findingsLinesEachStartAtTheMargin_data() {
        QTest::addColumn<QString>("lineBreak");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("pages");
        QTest::newRow("LF, 3 lines") << QString("\n") << 3 << 1;
        QTest::newRow("LF, 80 lines") << QString("\n") << 80 << 3;
        QTest::newRow("CR LF, 80 lines") << QString("\r\n") << 80 << 3;
        QTest::newRow("CR, 80 lines") << QString("\r") << 80 << 3;
        QTest::newRow("LF, past the cap") << QString("\n") << 130 << 4;
        QTest::newRow("line separator, 80 lines") << QString(QChar(0x2028)) << 80 << 3;
    }
    void findingsLinesEachStartAtTheMargin() {
        QFETCH(QString, lineBreak);
        QFETCH(int, lines);
        QFETCH(int, pages);
        QVariantMap r = shortReport();
        r["checksymptom"] = linesOf(lines, lineBreak);
        preview(AddReport(r), [&](Frmreport& f) {
            QCOMPARE(f.PageCount, pages);
            for (int page = 1; page <= pages; ++page) {
                // The page is drawn first and then checked, since previewKeepsToTheMargin looks at
                // the page drawn last.
                f.RenderReport(Frmreport::PreviewMode, page);
                QVERIFY2(previewKeepsToTheMargin(f), qPrintable(QString("preview page %1").arg(page)));
            }
            const QString pdf = printAndWait(f);
            QVERIFY2(!pdf.isEmpty(), "no PDF from the printer");
            QCOMPARE(PrintedTest::PageCount(pdf), pages);
            // At most the first 100 lines print, so the row with 130 lines expects 1 to 100 and
            // the others their full number.
            QCOMPARE(printedFindingsLines(pdf, f), upTo(std::min(lines, 100)));
            QFile::remove(pdf);
        });
        QCOMPARE(boxes->count(), 0);
    }

    // Findings written in the record form, half pasted and half typed line
    // by line with Enter, saved, then previewed and printed from the form's
    // report: every line in its place.
    void findingsTypedInTheEditorPrintWhole() {
        DataRecord& d = DataRecord::Get();
        FillValidReport(d);
        // With this state, an empty key and no update flag, the save adds a new report and puts
        // its key into UpdateId.
        d.Savebj = "insert";
        d.UpdateId.clear();
        d.UpdateTable = false;
        ThemedTextArea* box = d.Text15();
        box->SetText("");
        box->setFocus();
        QStringList pasted;
        for (int i = 1; i <= 40; ++i) pasted << QStringLiteral("第%1行所见").arg(i);
        QGuiApplication::clipboard()->setText(pasted.join('\n') + '\n');
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        for (int i = 41; i <= 80; ++i) {
            box->insertPlainText(QStringLiteral("第%1行所见").arg(i));
            if (i < 80) QTest::keyClick(box, Qt::Key_Return);
        }
        QCOMPARE(box->Text().count('\n'), 79);
        d.Text16()->SetText(QStringLiteral("心肺膈未见异常。"));
        d.ButtnSave_Click();
        const qint64 key = d.UpdateId.toLongLong();
        QVERIFY(key > 0);
        // The editor is closed before the preview opens, so the preview gets the findings from the
        // saved report and not from the box.
        CloseEditor(d);
        preview(key, [&](Frmreport& f) {
            QCOMPARE(f.PageCount, 3);
            for (int page = 1; page <= 3; ++page) {
                f.RenderReport(Frmreport::PreviewMode, page);
                QVERIFY2(previewKeepsToTheMargin(f), qPrintable(QString("preview page %1").arg(page)));
            }
            const QString pdf = printAndWait(f);
            QVERIFY2(!pdf.isEmpty(), "no PDF from the printer");
            QCOMPARE(printedFindingsLines(pdf, f), upTo(80));
            QFile::remove(pdf);
        });
        QCOMPARE(boxes->count(), 0);
    }

    void printedTexts() {
        setIni("parameter", "rptfoot", "本报告仅供临床参考");
        preview(AddReport(shortReport()), [&](Frmreport& f) {
            const QString pdf = printAndWait(f);
            QVERIFY(!pdf.isEmpty());
            const QString text = squeeze(PrintedTest::Text(pdf));
            const QStringList expected{
                "人民医院", "放射检查报告单", "病人姓名:张三", "性别:男", "年龄:45岁", "X线号:X-20417",
                "科室:内科", "申请医师:李医生", "住院号:ZY-0091", "床号:12床", "门诊号:MZ-3301",
                "检查日期:2010-07-02", "检查名称:胸部正位", "检查部位:胸部",
                "X线征象:两肺纹理清晰，未见明显实质性病变。", "诊断意见:心肺膈未见异常。",
                "报告日期:" + Today, "报告医师:王医生", "复核医师:赵主任",
                "打印日期：" + QDate::currentDate().toString("yyyy/MM/dd"), "本报告仅供临床参考"};
            // The whole text is added to the message, since a missing item is often there in
            // another form and can then be seen at once.
            for (const QString& e : expected) QVERIFY2(text.contains(e), qPrintable(e + " not in " + text));
            QFile::remove(pdf);
        });
    }

    void blankHospitalNamePrintsTheTitle() {
        // Two blanks and not an empty string, so a name made of blanks must count as no name.
        HospitalName = "  ";
        preview(AddReport(shortReport()), [&](Frmreport& f) {
            // The global itself is replaced, not just the printed line, so other code that reads
            // the name afterwards sees the title too.
            QCOMPARE(HospitalName, QString("放 射 检 查 报 告 单"));
            const QString pdf = printAndWait(f);
            // The title stands twice in a row, once in the place of the hospital name and once as
            // the title itself, with the first header item directly behind it.
            QVERIFY(squeeze(PrintedTest::Text(pdf)).startsWith("放射检查报告单放射检查报告单病人姓名"));
            QFile::remove(pdf);
        });
    }

    // Images in slots 2 and 4 only: two squares one half line spacing
    // apart, centred on the page, in colour or grey as the settings say;
    // none at all without bpic.
    void imageRow_data() {
        QTest::addColumn<QString>("bpic");
        QTest::addColumn<QString>("colour");
        QTest::newRow("colour") << "1" << "2";
        QTest::newRow("monochrome") << "1" << "1";
        QTest::newRow("images off") << "0" << "2";
    }
    void imageRow() {
        QFETCH(QString, bpic);
        QFETCH(QString, colour);
        setIni("parameter", "bpic", bpic);
        setIni("printer", "mColor", colour);
        setIni("parameter", "PicWidth", "40");
        // The gap between two pictures is half of this, so 2 mm. Together with two squares of 40
        // mm the row is 82 mm wide.
        setIni("parameter", "hjj", "4");
        QVariantMap r = shortReport();
        r["picjpg2"] = jpegOf(Qt::red);
        r["picjpg4"] = jpegOf(Qt::blue);
        preview(AddReport(r), [&](Frmreport& f) {
            const QString pdf = printAndWait(f);
            QVERIFY(!pdf.isEmpty());
            const int dpi = 50;
            const QImage printed = PrintedTest::PageImage(pdf, 1, dpi);
            const QImage shown = f.Picpaper()->Image();
            // With a printable width of 210 mm the row starts at (210 - 82) / 2 = 64 mm. Red then
            // runs from 64 to 104 mm and blue from 106 to 146 mm.
            const double W = f.Settings.PrintableWidth;
            // The row: 40 mm, 2 mm, 40 mm, centred.
            const double left = (W - 82) / 2;
            // The same measurement is made on both images, each with its own pixels per
            // millimetre. The preview counts as coloured whatever the setting, because mColor
            // affects the paper and not the screen.
            for (const auto& [img, perMm, inColour] :
                 {std::tuple{shown, 96 / 25.4, true}, std::tuple{printed, dpi / 25.4, colour == "2"}}) {
                const auto red = columnsOf(img, Qt::red), blue = columnsOf(img, Qt::blue);
                // With the pictures off, neither colour may appear on screen or paper. On a
                // monochrome print they may not appear either, as grey is far from both colours.
                if (bpic == "0" || !inColour) {
                    QCOMPARE(red.first, -1);
                    QCOMPARE(blue.first, -1);
                    continue;
                }
                // Two pixels of slack are about 1 mm on the print at 50 dpi and about half a
                // millimetre on the preview.
                QVERIFY(std::abs(red.first - left * perMm) <= 2);
                QVERIFY(std::abs(red.second - (left + 40) * perMm) <= 2);
                QVERIFY(std::abs(blue.first - (left + 42) * perMm) <= 2);
                QVERIFY(std::abs(blue.second - (left + 82) * perMm) <= 2);
            }
            if (bpic == "1" && colour == "1") {
                // Where the preview shows red, the page is grey.
                const auto red = columnsOf(shown, Qt::red);
                const double xMm = (red.first + red.second) / 2.0 / (96 / 25.4);
                int y = 0;
                while (y < shown.height() && shown.pixelColor((red.first + red.second) / 2, y) != QColor(Qt::red)) ++y;
                const double yMm = (y + 10) / (96 / 25.4);
                const QColor c = printed.pixelColor(int(xMm * dpi / 25.4), int(yMm * dpi / 25.4));
                QVERIFY2(c.red() == c.green() && c.green() == c.blue() && c.red() < 200, qPrintable(c.name()));
            }
            QFile::remove(pdf);
        });
    }

    // The printed mark and the worklist's "完成" for the report the window was
    // opened for.
    void printedMark_data() {
        QTest::addColumn<QString>("openStatus");
        QTest::addColumn<bool>("selectOther");
        QTest::addColumn<int>("listMode");
        QTest::addColumn<QString>("cell");
        // The cell turns to 完成 when the selected row is the printed report, whichever window the
        // preview was opened from. With another row selected it stays at "-". With the study list
        // shown the expected cell is empty and not compared, since the grid then holds no report
        // rows.
        QTest::newRow("from the worklist") << "frmmain" << false << 1 << "完成";
        QTest::newRow("from the editor, its row selected") << "datarecord" << false << 1 << "完成";
        QTest::newRow("from the editor, another row selected") << "datarecord" << true << 1 << "-";
        QTest::newRow("from the editor, study list shown") << "datarecord" << false << 2 << "";
    }
    void printedMark() {
        QFETCH(QString, openStatus);
        QFETCH(bool, selectOther);
        QFETCH(int, listMode);
        QFETCH(QString, cell);
        const qint64 key = AddReport(shortReport());
        QVariantMap o = shortReport();
        o["obligate5"] = "X-99999";
        const qint64 other = AddReport(o);
        FlexGrid* g = worklistSelecting(selectOther ? other : key);
        QVERIFY(g);
        // The row is remembered before the list may be switched, because the cell to check is the
        // one selected at this point.
        const int row = g->RowSel();
        if (listMode == 2) frmMain::Get().BtnList2_Click();
        QCOMPARE(MainListMode, listMode);
        // The form is set up here and not by preview(), which would fix the status to the
        // editor's.
        Frmreport& f = Frmreport::Get();
        f.OpenStatus = openStatus;
        f.EditorKey = QString::number(key);
        ModalScript modal([&](Form*) {
            const QString pdf = printAndWait(f);
            QVERIFY(!pdf.isEmpty());
            QFile::remove(pdf);
        });
        f.Show(true);
        QCOMPARE(boxes->count(), 0);
        // The mark follows the key of the printed report and not the selected row: the other
        // report keeps its N even in the data row where it is the selected one.
        QCOMPARE(reportMark(key), QString("Y"));
        QCOMPARE(reportMark(other), QString("N"));
        if (listMode == 1) QCOMPARE(g->TextMatrix(row, frmMain::RptPrinted), cell);
    }

    // A print that fails says why, sends nothing and marks nothing.
    void failedPrintMarksNothing_data() {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<QString>("message");
        QTest::newRow("image file broken since the preview") << "slot 1" << "481:无效图片";
        QTest::newRow("logo that is no picture") << "head.bmp" << "481:无效图片";
    }
    void failedPrintMarksNothing() {
        QFETCH(QString, broken);
        QFETCH(QString, message);
        QVariantMap r = shortReport();
        r["picjpg1"] = jpegOf(Qt::red);
        const qint64 key = AddReport(r);
        FlexGrid* g = worklistSelecting(key);
        QVERIFY(g);
        Frmreport& f = Frmreport::Get();
        // No EditorKey is set: opened from the main window, the preview takes its report from the
        // row selected in the worklist.
        f.OpenStatus = "frmmain";
        // The slot file the preview wrote, or a file of the program folder.
        const auto brokenFile = [&] { return broken == "slot 1" ? ReportImages::ImageSlotFile(1) : App::File(broken); };
        ModalScript modal([&](Form*) {
            // The file is spoiled inside the script, so the preview has opened with good files and
            // the print is the first to meet the bad one.
            QFile file(brokenFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("this is not a picture");
            file.close();
            // Messages from before the click are dropped, so the list compared below holds just
            // what this print raised.
            boxes->clear();
            const QString failed = PrintedTest::UniqueTitle("failed");
            Printer::Instance().DocName = failed;
            f.CmdPrint_Click();
            QCOMPARE(boxes->prompts(), QStringList{message});
            QCOMPARE(boxes->last().Title, QString("错误"));
            // A document left open would take in the pages of the next print, so the failure must
            // close it.
            QVERIFY(!Printer::Instance().DocumentOpen());
            // The queue prints in order: once a later job is out, the failed
            // one would have been too.
            QFile::remove(brokenFile());
            // With the spoiled file gone, the same report prints without that picture. This job
            // also marks the report, so the mark after a failed print alone is the subject of the
            // next test.
            const QString later = printAndWait(f);
            QVERIFY(!later.isEmpty());
            QCOMPARE(PrintedTest::FindPdf(PrintedTest::Queue, failed), QString());
            QFile::remove(later);
        });
        f.Show(true);
        // The print after the repair marked it; the failed one had not.
        QCOMPARE(reportMark(key), QString("Y"));
        // The box of the failed print is the only one since the clear; the second print added
        // none.
        QCOMPARE(boxes->count(), 1);
    }

    void failedPrintLeavesTheMark() {
        QVariantMap r = shortReport();
        r["picjpg1"] = jpegOf(Qt::red);
        const qint64 key = AddReport(r);
        FlexGrid* g = worklistSelecting(key);
        Frmreport& f = Frmreport::Get();
        f.OpenStatus = "frmmain";
        ModalScript modal([&](Form*) {
            QFile file(ReportImages::ImageSlotFile(1));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("broken");
            file.close();
            // No good print follows here, unlike in the test before, so the mark and the cell read
            // below are what the failed print left.
            f.CmdPrint_Click();
        });
        f.Show(true);
        QCOMPARE(reportMark(key), QString("N"));
        QCOMPARE(g->TextMatrix(g->RowSel(), frmMain::RptPrinted), QString("-"));
    }

    void printedPaper_data() {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QSizeF>("points");
        QTest::addColumn<int>("rotation");
        // Sizes are in points and name the sheet, not the turned page: A5 landscape keeps its
        // upright 421 by 595 and carries a rotation of 90. The last row asks the B5 queue for A4,
        // and the queue's own sheet must come out.
        QTest::newRow("A4") << PrintedTest::Queue << "9" << "1" << QSizeF(595, 842) << 0;
        // Landscape: the A5 sheet with the page turned on it.
        QTest::newRow("A5 landscape") << PrintedTest::Queue << "11" << "2" << QSizeF(421, 595) << 90;
        QTest::newRow("the printer's own 16K") << PrintedTest::QueueB5 << "256" << "1" << QSizeF(553, 765) << 0;
        QTest::newRow("paper it lacks: its own") << PrintedTest::QueueB5 << "9" << "1" << QSizeF(518, 727) << 0;
    }
    void printedPaper() {
        QFETCH(QString, queue);
        QFETCH(QString, paper);
        QFETCH(QString, direction);
        QFETCH(QSizeF, points);
        QFETCH(int, rotation);
        setIni("printer", "mPrinter", queue);
        setIni("printer", "mPaper", paper);
        setIni("printer", "mDirection", direction);
        preview(AddReport(shortReport()), [&](Frmreport& f) {
            const QString pdf = printAndWait(f, queue);
            QVERIFY(!pdf.isEmpty());
            const QSizeF size = PrintedTest::PageSize(pdf);
            QVERIFY2(std::abs(size.width() - points.width()) < 2 && std::abs(size.height() - points.height()) < 2,
                     qPrintable(QString("%1 x %2").arg(size.width()).arg(size.height())));
            // A quarter turn either way is landscape, so 270 counts as 90 and 180 counts as 0.
            QCOMPARE(PrintedTest::PageRotation(pdf) % 180, rotation % 180);
            QFile::remove(pdf);
        });
    }

    // Each header value keeps to its column and the empty cells of its row,
    // on the preview and on paper: a bed number of 318 characters ends with
    // "…" at the right margin, and its row, which has no empty cell, keeps
    // every caption at its column. With the delivered layout (row 3: 门诊号,
    // 检查日期, 检查名称, -) the date prints whole on A4 and B5: on B5, where
    // its column is too narrow, 检查名称 moves right into the room of the
    // empty cell, and the name after it still prints whole, or when too long
    // runs on to the margin and ends there in "…". A long outpatient number
    // before them takes the room of the empty cell, but no more: it is cut,
    // and 检查名称 moves right by no more than the empty cell's width. Beside
    // two empty cells (row 3: 门诊号, 检查日期, -, -; row 4: 检查部位,
    // 检查名称, -, -) nothing needs to move.
    void headerValuesKeepToTheirColumns_data() {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<bool>("emptyBeside");
        QTest::addColumn<bool>("longName");
        QTest::addColumn<bool>("longNumber");
        QTest::addColumn<bool>("nameMoves");
        QTest::newRow("A4") << PrintedTest::Queue << false << false << false << false;
        QTest::newRow("B5") << PrintedTest::QueueB5 << false << false << false << true;
        QTest::newRow("A4, long name") << PrintedTest::Queue << false << true << false << false;
        QTest::newRow("B5, long name") << PrintedTest::QueueB5 << false << true << false << true;
        QTest::newRow("B5, long outpatient number") << PrintedTest::QueueB5 << false << false << true << true;
        QTest::newRow("A4, empty cells beside") << PrintedTest::Queue << true << true << false << false;
        QTest::newRow("B5, empty cells beside") << PrintedTest::QueueB5 << true << true << false << false;
    }
    void headerValuesKeepToTheirColumns() {
        QFETCH(QString, queue);
        QFETCH(bool, emptyBeside);
        QFETCH(bool, longName);
        QFETCH(bool, longNumber);
        QFETCH(bool, nameMoves);
        setIni("printer", "mPrinter", queue);
        // Asks for A4 on both queues. The B5 queue does not have it and stays on its own sheet,
        // which gives the narrow columns of the B5 rows.
        setIni("printer", "mPaper", "9");
        QVariantMap r = shortReport();
        r["pgdate"] = "2026-12-13";
        const QString name = longName ? QStringLiteral("胸部正侧位腰椎正侧位骨盆正位双髋关节正位双膝关节正侧位头颅正侧位鼻窦华氏位双踝关节正侧位")
                                      : QStringLiteral("胸部正位");
        r["checkname"] = name;
        const QString number = longNumber ? "MZ-" + QString(60, '7') : QStringLiteral("MZ-3301");
        r["obligate3"] = number;
        if (emptyBeside) {
            // Positions count four to a row, so 11 is the third cell of row 3 and 14 the second
            // cell of row 4. Clearing 11 and giving 14 the examination name's caption and column
            // moves the name down and leaves two empty cells beside the date.
            setIni("rptxm", "xm11", "");
            setIni("rptxm", "id11", "");
            setIni("rptxm", "xm14", "20");
            setIni("rptxm", "id14", "17");
        }
        QString bed;
        // Digits in turn from 0 to 9, so that the start of the value can be recognised in the
        // print however soon it is cut.
        for (int i = 0; bed.size() < 318; ++i) bed += QString::number(i % 10);
        r["obligate2"] = bed;
        preview(AddReport(r), [&](Frmreport& f) {
            // The loaded value is whole: cutting happens when it is drawn, not when it is read.
            QCOMPARE(f.ReportValues[21], bed);
            const double right = f.Settings.PrintableWidth - f.Settings.Right;
            // No ink right of the right margin in the header of the
            // preview's page (its upper half).
            const QImage page = f.Picpaper()->Image();
            const QImage shown = page.copy(0, 0, page.width(), page.height() / 2);
            const double pxPerMm = PageSurface::ScreenDpi / 25.4;
            int inkRight = -1;
            // The search starts half a millimetre beyond the margin to leave out smoothed edges.
            // With the margin at 200 mm and 96 dpi that is pixel column 758.
            for (int x = int(std::ceil((right + 0.5) * pxPerMm)); x < shown.width(); ++x)
                for (int y = 0; y < shown.height() && inkRight < 0; ++y)
                    if (qGray(shown.pixel(x, y)) < 128) inkRight = x;
            QCOMPARE(inkRight, -1);

            const QString pdf = printAndWait(f, queue);
            QVERIFY(!pdf.isEmpty());
            const QString text = squeeze(PrintedTest::Text(pdf));
            QVERIFY(text.contains("床号:0123"));
            // The digits repeat every ten, so the last 40 characters, which begin with 8, would
            // also be found in a printed start of 48 characters or more. The check therefore says
            // that less than that was printed.
            QVERIFY(!text.contains(bed.right(40)));
            QVERIFY(text.contains("…"));
            if (longNumber)
                QVERIFY2(text.contains("门诊号:MZ-777") && !text.contains(number), qPrintable(text));
            else
                QVERIFY2(text.contains("检查日期:2026-12-13"), qPrintable(text));
            // The name is cut only at the margin: when too long, or when the
            // number before it leaves it no more than its column.
            const bool nameCut = longName || longNumber;
            // A long name must show at least its first 8 characters, and a short one all of its
            // four. After a long outpatient number the name has little room left, so its first 2
            // are enough there.
            QVERIFY2(text.contains("检查名称:" + name.left(nameCut && !longName ? 2 : 8)), qPrintable(text));
            const double pageRight = f.Settings.OffsetX + right;
            const double half = PrintedTest::PageSize(pdf).height() / 2;
            // The captions' columns, in millimetres from the sheet's corner.
            const double L = f.Settings.OffsetX + f.DrawMetrics.Left;
            // A quarter of the width between the margins. The fourth column starts 5 mm further
            // left than an even division gives: with 210 mm, margins of 10 and no offset, q is
            // 47.5 and the columns are at 10, 57.5, 105 and 147.5 mm.
            const double q = (f.DrawMetrics.PageWidth - f.DrawMetrics.Left - f.DrawMetrics.Right) / 4;
            const QList<double> columns{L, L + q, L + 2 * q, L + 3 * q - 5};
            bool nameWhole = false, nameAtTheMargin = false;
            int atColumns = 0;
            for (const PrintedTest::Word& w : PrintedTest::Words(pdf, 1)) {
                // Words of the lower half are left out; the limits checked in this loop belong to
                // the header.
                if (w.Box.top() > half) continue;
                const double left = w.Box.left() * 25.4 / 72, wordRight = w.Box.right() * 25.4 / 72;
                // Points from the sheet's corner; a value stops at its edge.
                QVERIFY2(wordRight <= pageRight + 0.5, qPrintable(w.Text));
                // The caption after the date stands apart from it, at its
                // column unless the date needs the room.
                if (w.Text.contains("检查名称")) {
                    // A caption printed too close to the date comes back as one word with it. It
                    // would then contain the caption but not start with it.
                    QVERIFY2(w.Text.startsWith("检查名称"), qPrintable(w.Text));
                    const double column = emptyBeside ? columns[1] : columns[2];
                    // A moved caption must stand clearly off its column, by more than 1 mm, yet by
                    // no more than the empty fourth cell's width. That cell is q + 5 wide, because
                    // it starts 5 mm early.
                    QVERIFY2(nameMoves ? left > column + 1 && left <= column + q + 5 + 0.5 : std::abs(left - column) < 0.5,
                             qPrintable(QString("检查名称 at %1 mm, its column at %2 mm").arg(left).arg(column)));
                }
                // The row of the bed number has no empty cell: its captions
                // stand at their columns.
                const QStringList row2{"科", "申请医师", "住", "床"};
                for (int c = 0; c < 4; ++c)
                    if (w.Text.startsWith(row2[c])) {
                        QVERIFY2(std::abs(left - columns[c]) < 0.5, qPrintable(QString("%1 at %2 mm").arg(w.Text).arg(left)));
                        ++atColumns;
                    }
                if (w.Text == name) nameWhole = true;
                // Within 6 mm of the margin, so that a name cut at the end of its own column, with
                // free room beside it, does not pass.
                if (w.Text.startsWith(name.left(2)) && w.Text.endsWith("…") && wordRight > pageRight - 6)
                    nameAtTheMargin = true;
            }
            // Each of the four captions must have been found, otherwise the position check above
            // would pass by never running.
            QCOMPARE(atColumns, 4);
            QCOMPARE(nameWhole, !nameCut);
            QCOMPARE(nameAtTheMargin, nameCut);
            QFile::remove(pdf);
        });
        QCOMPARE(boxes->count(), 0);
    }

    // The findings wrap within the right margin, where the header's rules
    // end, and no line starts with closing punctuation or ends with opening
    // punctuation: the character before such a break goes down with it.
    // Nothing is lost and the lines stay full but for a few characters.
    void findingsLinesKeepToTheMarginAndThePunctuation_data() {
        QTest::addColumn<QString>("queue");
        QTest::newRow("A4") << PrintedTest::Queue;
        QTest::newRow("B5") << PrintedTest::QueueB5;
    }
    void findingsLinesKeepToTheMarginAndThePunctuation() {
        QFETCH(QString, queue);
        setIni("printer", "mPrinter", queue);
        setIni("printer", "mPaper", "9");
        const QStringList clauses{
            "胸廓对称", "气管居中", "纵隔无增宽（未见明显移位）", "两肺纹理清晰", "右肺下野见约2.5cm×1.8cm斑片状影",
            "边界欠清；", "心影大小、形态正常", "主动脉结不宽", "两膈面光整", "肋膈角锐利。", "「建议」：",
            "3个月后复查！", "左侧第5、6肋骨陈旧性骨折", "骨痂形成良好", "胸壁软组织未见异常（与2025年片比较）"};
        QString findings;
        for (int round = 0; round < 4; ++round)
            for (int k = 0; k < clauses.size(); ++k) {
                // With 15 clauses a step of 7 reaches each of them once a round, and the shift of
                // 3 starts each round elsewhere: round 0 begins with clauses 0, 7, 14, round 1
                // with 3, 10, 2. Brackets and stops thus fall at many different places in the
                // lines.
                const QString& c = clauses[(k * 7 + round * 3) % clauses.size()];
                findings += c;
                // A clause that brings its own closing mark gets no comma, so the text has no
                // doubled punctuation from the joining.
                if (!c.endsWith("；") && !c.endsWith("。") && !c.endsWith("：") && !c.endsWith("！")) findings += "，";
            }
        QVariantMap r = shortReport();
        r["checksymptom"] = findings;
        r["checkconclusion"] = "心肺膈未见异常。";
        preview(AddReport(r), [&](Frmreport& f) {
            const QString pdf = printAndWait(f, queue);
            QVERIFY(!pdf.isEmpty());
            QCOMPARE(PrintedTest::PageCount(pdf), 1);
            const double pageRight = f.Settings.OffsetX + f.Settings.PrintableWidth - f.Settings.Right;
            // The width of one full-width character at 12 points, 4.23 mm.
            const double em = 12 * 25.4 / 72;
            QStringList lines;
            bool inFindings = false;
            for (const PrintedTest::Word& w : PrintedTest::Lines(pdf, 1)) {
                // The heading has a line of its own and is not part of the text. Lines are
                // collected from here until the heading of the conclusion.
                if (w.Text.startsWith("X线征象")) {
                    inFindings = true;
                    continue;
                }
                if (w.Text.startsWith("诊断意见")) break;
                if (!inFindings) continue;
                lines << w.Text;
                const double right = w.Box.right() * 25.4 / 72;
                QVERIFY2(right <= pageRight + 0.2, qPrintable(QString("%1 mm past the margin: %2").arg(right - pageRight).arg(w.Text)));
                // While characters are still to come, this is not the last line and must be nearly
                // full: it may end at most 2 mm and three characters, about 14.7 mm, before the
                // margin. That leaves room for characters taken down with a punctuation mark.
                if (lines.join(QString()).size() < findings.size())
                    QVERIFY2(right >= pageRight - 2 - 3 * em, qPrintable("short line: " + w.Text));
            }
            QVERIFY(lines.size() > 5);
            // The joined lines must give the text exactly, so a character dropped, doubled or
            // added at a break fails here.
            QCOMPARE(lines.join(QString()), findings);
            const QString closing = QStringLiteral("，。、；：？！）」』》,.;:?!)]}");
            const QString opening = QStringLiteral("（「『《([{");
            for (const QString& l : lines) {
                QVERIFY2(!closing.contains(l.front()), qPrintable("starts with closing punctuation: " + l));
                QVERIFY2(!opening.contains(l.back()), qPrintable("ends with opening punctuation: " + l));
            }
            QFile::remove(pdf);
        });
        QCOMPARE(boxes->count(), 0);
    }

    // -------------------------------------------------------- paging, zoom

    void paging_data() {
        QTest::addColumn<QStringList>("presses");
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("upOn");
        QTest::addColumn<bool>("downOn");
        QTest::newRow("opened") << QStringList{} << 1 << false << true;
        QTest::newRow("next") << QStringList{"next"} << 2 << true << true;
        QTest::newRow("to the last") << QStringList{"next", "next"} << 3 << true << false;
        // The third press meets a button that is switched off on the last page, so the page stays
        // at 3.
        QTest::newRow("past the last") << QStringList{"next", "next", "next"} << 3 << true << false;
        QTest::newRow("back from the last") << QStringList{"next", "next", "prev"} << 2 << true << true;
        QTest::newRow("back to the first") << QStringList{"next", "prev"} << 1 << false << true;
        QTest::newRow("right button") << QStringList{"right-next"} << 1 << false << true;
    }
    void paging() {
        QFETCH(QStringList, presses);
        QFETCH(int, page);
        QFETCH(bool, upOn);
        QFETCH(bool, downOn);
        QVariantMap r = shortReport();
        // Three pages, so that there is a middle one on which both buttons are on.
        r["checksymptom"] = linesOf(75);
        preview(AddReport(r), [&](Frmreport& f) {
            QCOMPARE(f.PageCount, 3);
            for (const QString& p : presses) {
                if (p == "next") leftPress(f.Cpagedown());
                if (p == "prev") leftPress(f.Cpageup());
                if (p == "right-next") leftPress(f.Cpagedown(), Qt::RightButton);
            }
            QCOMPARE(f.CurrentPage, page);
            QCOMPARE(f.Labelpagedq()->text(), QString("第 %1 页").arg(page));
            QCOMPARE(f.Labelpagecount()->text(), QString("共 3 页"));
            QCOMPARE(on(f.Cpageup()), upOn);
            QCOMPARE(on(f.Cpagedown()), downOn);
            QCOMPARE(f.PageCount, 3);
        });
    }

    // The page shown is the page printed.
    void shownPageIsThatPage() {
        QVariantMap r = shortReport();
        r["checksymptom"] = linesOf(75);
        preview(AddReport(r), [&](Frmreport& f) {
            leftPress(f.Cpagedown());
            // A copy of its own, which later drawing on the page does not change.
            const QImage second = f.Picpaper()->Image();
            f.RenderReport(Frmreport::PreviewMode, 0);  // the count leaves the last page
            // Without this check an image that never changed would pass the comparison below.
            QVERIFY(f.Picpaper()->Image() != second);
            // Drawn again by its number, the page must match to the pixel: the result may not
            // depend on which page was drawn before.
            f.RenderReport(Frmreport::PreviewMode, 2);
            QCOMPARE(f.Picpaper()->Image(), second);
            QCOMPARE(f.PageCount, 3);
        });
    }

    void zoom_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("zoom");
        QTest::addColumn<bool>("upOn");
        QTest::addColumn<bool>("downOn");
        QTest::newRow("in") << QStringList{"up"} << "105%" << 1.05f << true << true;
        QTest::newRow("out") << QStringList{"down"} << "95%" << 0.95f << true << true;
        QTest::newRow("150 and in") << QStringList{"list:150%", "up"} << "150%" << 1.5f << false << true;
        QTest::newRow("150, in, out") << QStringList{"list:150%", "up", "down"} << "145%" << 1.45f << true << true;
        QTest::newRow("55 and out") << QStringList{"list:55%", "down"} << "55%" << 0.55f << true << false;
        // A typed value is first cut to a step of five and then moved by one: 83 becomes 80, and
        // goes to 85 or 75. Typing alone changes the text but not the zoom, and text that is no
        // number leaves the step to start from the current 100 %.
        QTest::newRow("typed 83 in") << QStringList{"type:83%", "up"} << "85%" << 0.85f << true << true;
        QTest::newRow("typed 83 out") << QStringList{"type:83%", "down"} << "75%" << 0.75f << true << true;
        QTest::newRow("typed, no button") << QStringList{"type:83%"} << "83%" << 1.0f << true << true;
        QTest::newRow("typed nonsense") << QStringList{"type:abc", "up"} << "105%" << 1.05f << true << true;
        // The zoom-in button goes off when it is pressed at the upper end. Choosing 80% from the
        // list does not switch it on again; a step down does, as the row with 145% shows.
        QTest::newRow("list keeps a disabled button")
            << QStringList{"list:150%", "up", "list:80%"} << "80%" << 0.8f << false << true;
    }
    void zoom() {
        QFETCH(QStringList, steps);
        QFETCH(QString, text);
        QFETCH(float, zoom);
        QFETCH(bool, upOn);
        QFETCH(bool, downOn);
        preview(AddReport(shortReport()), [&](Frmreport& f) {
            for (const QString& s : steps) {
                if (s == "up") QTest::mouseClick(f.Cmdup(), Qt::LeftButton);
                if (s == "down") QTest::mouseClick(f.Cmddown(), Qt::LeftButton);
                // Both prefixes are five characters long, so the value starts at index 5.
                if (s.startsWith("type:")) f.Combosf()->setEditText(s.mid(5));
                if (s.startsWith("list:")) {
                    const int i = f.Combosf()->findText(s.mid(5));
                    f.Combosf()->setCurrentIndex(i);
                    // Qt emits this signal for a choice made by the user and not for
                    // setCurrentIndex, so the test sends it itself.
                    emit f.Combosf()->activated(i);
                }
            }
            QCOMPARE(f.Combosf()->currentText(), text);
            QVERIFY(std::abs(f.PreviewZoom - zoom) < 1e-6);
            QCOMPARE(on(f.Cmdup()), upOn);
            QCOMPARE(on(f.Cmddown()), downOn);
            // The sheet follows the zoom.
            QVERIFY(std::abs(f.PicpaperFrame()->width() - 210 * f.PreviewZoom * 96 / 25.4) <= 2);
        });
    }

    // The bars appear only for a sheet larger than the viewport, and the
    // wheel moves the paper 10 mm a notch.
    void viewport_data() {
        QTest::addColumn<QString>("zoom");
        QTest::addColumn<bool>("hBar");
        QTest::addColumn<bool>("vBar");
        // In a window of 900 by 500 pixels an A4 sheet at 55 % is about 437 pixels wide and 617
        // high: it fits across but not down. At 150 % it is about 1191 wide and needs both bars.
        QTest::newRow("small sheet") << "0.55" << false << true;
        QTest::newRow("large sheet") << "1.5" << true << true;
    }
    void viewport() {
        QFETCH(QString, zoom);
        QFETCH(bool, hBar);
        QFETCH(bool, vBar);
        setIni("parameter", "Zoom", zoom);
        preview(AddReport(shortReport()), [&](Frmreport& f) {
            // The preview opens maximized and must leave that state before a size of its own can
            // hold.
            f.window()->setWindowState(Qt::WindowNoState);
            f.window()->resize(900, 500);
            ProcessPending();
            QWidget* view = f.Picprview();
            QWidget* sheet = f.PicpaperFrame();
            // Asked relative to the view, so the answer depends on the bar's own state and not on
            // whether the window itself is on screen.
            QCOMPARE(f.HScroll1()->isVisibleTo(view), hBar);
            QCOMPARE(f.VScroll1()->isVisibleTo(view), vBar);
            QCOMPARE(f.ShapeJ()->isVisibleTo(view), hBar && vBar);
            const int bar = f.VScroll1()->width();
            if (!hBar) {
                QVERIFY(std::abs(sheet->x() - (view->width() - sheet->width()) / 2) <= 1);
                QVERIFY(std::abs(f.VScroll1()->height() - view->height()) <= 1);
            } else {
                // A sheet wider than the view starts at its left edge and is not centred, and each
                // bar ends where the other begins. The corner between them is covered by ShapeJ,
                // which shows just when both bars do.
                QCOMPARE(sheet->x(), 0);
                QVERIFY(std::abs(f.VScroll1()->height() - (view->height() - bar)) <= 1);
                QVERIFY(std::abs(f.HScroll1()->width() - (view->width() - bar)) <= 1);
            }
            QCOMPARE(sheet->y(), 0);
            // The wheel: one notch away from the user goes up a step.
            f.VScroll1()->SetValue(3);
            const int top = sheet->y();
            // One step of the bar is 10 mm: value 3 moves the sheet up by 30 mm, which at 96 dpi
            // is 113 pixels.
            QCOMPARE(top, -int(std::lround(30 * 96 / 25.4)));
            // A full notch is 120. The events go to the paper itself, where the pointer would be,
            // and must still reach the vertical bar.
            auto wheel = [&](int delta) {
                QWheelEvent e(QPointF(50, 50), f.Picpaper()->mapToGlobal(QPointF(50, 50)), QPoint(),
                              QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(f.Picpaper(), &e);
            };
            wheel(120);
            QCOMPARE(f.VScroll1()->Value(), 2);
            wheel(-240);
            QCOMPARE(f.VScroll1()->Value(), 4);
            // Half a notch moves nothing, so the bar stays at 4 and the sheet at 40 mm, 151 pixels
            // up.
            wheel(60);
            QCOMPARE(f.VScroll1()->Value(), 4);
            QCOMPARE(sheet->y(), -int(std::lround(40 * 96 / 25.4)));
        });
    }

    void quitClosesThePreview() {
        preview(AddReport(shortReport()), [&](Frmreport& f) {
            // The button must close the form at once, since the check right after it runs while
            // the script is still active.
            QTest::mouseClick(f.ButtnQuit(), Qt::LeftButton);
            QVERIFY(!f.IsLoaded());
        });
        // The wheel is let go with the window.
        QVERIFY(!ModrptMW::PreviewHwnd);
    }
};

QTEST_MAIN(TestPrint)
#include "tst_print.moc"
