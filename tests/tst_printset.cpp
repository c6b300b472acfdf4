/*
 * Runs the print settings dialog through its list boxes, text boxes and buttons, then compares
 * three places where a choice can end up: the controls, the program-wide `Printer::Instance()`,
 * and the settings file on disk. Most tests write starting keys with `setIni`, open the dialog
 * modally with a script that acts while it shows, and read the file back after it closes. The keys
 * have to be written before the dialog opens, because it loads them then. The forms and the
 * printer object are shared between tests, so `init` puts the A4 printer back both in memory and
 * in the file. Later tests follow the report preview through a settings change and drive the font
 * dialog itself.
 */
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/commondialog.h"
#include "platform/printer.h"
#include "printing/Frmprintset.h"
#include "printing/Frmreport.h"
#include "printing/PrinterLists.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/printed.h"
#include "support/printerlists.h"
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QtTest>
#include <memory>

using namespace Mmain;
using namespace PrinterListTest;
using PrinterLists::ListIndex;
using PrinterLists::ItemData;

namespace {
// `QVERIFY` returns only from the function it stands in, so a failed write is recorded as a
// failure but the calling test still runs on.
void setIni(const QString& section, const QString& key, const QString& value) {
    QVERIFY(Modini::WriteIni(section, key, value, Modini::IniPath()));
}
// The empty default makes a missing key look the same as an empty one. A test that must tell them
// apart looks at the raw bytes instead, as `keysWrittenInOrder` does for `xm5`.
QString ini(const QString& section, const QString& key) {
    return Modini::ReadIni(section, key, "", Modini::IniPath());
}
// Comparing the whole file catches reordered or added keys as well as changed values.
QByteArray iniBytes() { return ReadFile(Modini::IniPath()); }

// Text typed into a list's box.
void type(QComboBox* box, const QString& text) {
    // The selection makes the first key replace the old text. With an empty `text` no key is sent
    // and the old entry stays, so this helper cannot clear a box. The box must be editable, or it
    // has no line edit.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), text);
}

// Fills every check of the dialog with a value that passes.
void makeValid(Frmprintset& d) {
    // The printer goes first, since choosing one refills the paper list. Each fill is skipped
    // where a choice already exists, so values a test has set or loaded are kept.
    if (ListIndex(d.cboPrinter()) < 0) Pick(d.cboPrinter(), PrintedTest::Queue);
    if (ListIndex(d.ComboPaper()) < 0) Pick(d.ComboPaper(), 0);
    for (QComboBox* b : {d.ComboColor(), d.ComboDirection(), d.ComboQuality()})
        if (ListIndex(b) < 0) Pick(b, 0);
    // Only empty boxes get "1"; text that is not a number is left alone. A test that wants a bad
    // value must therefore enter it after this call, above all an empty one.
    for (ThemedTextBox* b : {d.Ttop(), d.Tbotton(), d.Tleft(), d.Tright(), d.Thjj(), d.Thjj2(), d.Tdjj1(), d.Tdjj2(),
                             d.Tdjj3(), d.Tdjj4(), d.Tpicwidth(), d.Tzoom()})
        if (b->Text().isEmpty()) b->SetText("1");
}
}

class TestPrintSettings : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    // Collects the message boxes raised during a test. Tests compare its count with fixed numbers,
    // so an unexpected message fails them too.
    std::unique_ptr<MsgBoxCatcher> boxes;

    // Opens the dialog as the main window's menu does and runs the script
    // while it shows.
    void settings(const std::function<void(Frmprintset&)>& script) { WhileShownModal(Frmprintset::Get(), script); }

private Q_SLOTS:
    // A failure in `initTestCase` makes Qt Test skip the test functions, so a missing queue is
    // reported once with the script to run rather than as many unrelated mismatches.
    void initTestCase() {
        for (const QString& q : {PrintedTest::Queue, PrintedTest::QueueB5, PrintedTest::QueueRaw})
            QVERIFY2(PrintedTest::QueueReady(q), qPrintable("the test printer " + q + " is missing: run scripts/cups.sh"));
        OwnWindowScope();
    }
    // The settings file lives in the temporary program folder, so the folder has to be set up
    // before `setIni` can write to it.
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        SignIn(QStringLiteral("王医生"));
        // Every test starts on the A4 printer.
        QVERIFY(Printer::Instance().Select(PrintedTest::Queue));
        // Selecting the printer in memory is not enough: opening the dialog selects the saved
        // printer, which would override it.
        setIni("printer", "mPrinter", PrintedTest::Queue);
    }
    void cleanup() {
        // The handlers set by the tests capture local variables by reference. Those are gone once
        // the test returns, so the handler must not outlive it.
        CommonDialog::SetTestHandler({});
        EndFormTest(folder, boxes);
    }

    // ---------------------------------------------------------- the lists

    void savedChoicesPreselected() {
        setIni("printer", "mPrinter", PrintedTest::QueueB5);
        setIni("printer", "mPaper", "256");
        setIni("printer", "mColor", "2");
        setIni("printer", "mDirection", "2");
        // Quality is stored as a negative number: -3 leads to the third of the four entries,
        // checked below.
        setIni("printer", "mQuality", "-3");
        // A failed check inside the script leaves only the lambda. The test function itself
        // continues after the dialog has closed.
        settings([&](Frmprintset& d) {
            QCOMPARE(Entries(d.cboPrinter()), Printer::DeviceNames());
            QCOMPARE(Chosen(d.cboPrinter()), PrintedTest::QueueB5);
            // Opening the dialog made the saved printer the program's.
            QCOMPARE(Printer::Instance().DeviceName(), PrintedTest::QueueB5);
            QCOMPARE(Entries(d.ComboPaper()), (QStringList{"A5", "B5 (JIS)", "16K 195x270mm"}));
            QCOMPARE(ItemData(d.ComboPaper(), 0), 11);
            QCOMPARE(ItemData(d.ComboPaper(), 1), 13);
            // The printer's own size has an id of its own, whole.
            QCOMPARE(ItemData(d.ComboPaper(), 2), 256);
            QCOMPARE(Chosen(d.ComboPaper()), QString("16K 195x270mm"));
            QCOMPARE(Entries(d.ComboColor()), (QStringList{"单色输出", "彩色输出"}));
            QCOMPARE(Entries(d.ComboDirection()), (QStringList{"纵向打印", "横向打印"}));
            QCOMPARE(Entries(d.ComboQuality()),
                     (QStringList{"草稿打印质量", "低级打印质量", "中等打印质量", "高级打印质量"}));
            QCOMPARE(Chosen(d.ComboColor()), QString("彩色输出"));
            QCOMPARE(Chosen(d.ComboDirection()), QString("横向打印"));
            QCOMPARE(Chosen(d.ComboQuality()), QString("中等打印质量"));
            QCOMPARE(d.Caption(), QString("打印设置"));
        });
        QCOMPARE(boxes->count(), 0);
    }

    // The first three columns are written to the settings file, the last three are what the dialog
    // must show. Paper 9 is not offered by the B5 printer, so the choice becomes "B5 (JIS)", which
    // is the second entry and not simply the first. An unknown printer gives way to the one `init`
    // selected, and paper 11 is then still found there as A5. Colour 3 has no substitute and
    // leaves the list without a choice.
    void preselectFallsBack_data() {
        QTest::addColumn<QString>("printer");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("printerChosen");
        QTest::addColumn<QString>("paperChosen");
        QTest::addColumn<QString>("colorChosen");
        QTest::newRow("paper the printer lacks") << PrintedTest::QueueB5 << "9" << "1" << PrintedTest::QueueB5
                                                 << "B5 (JIS)" << "单色输出";
        QTest::newRow("printer not installed") << "no-such-printer" << "11" << "2" << PrintedTest::Queue << "A5"
                                               << "彩色输出";
        QTest::newRow("colour in no table") << PrintedTest::Queue << "9" << "3" << PrintedTest::Queue << "A4"
                                            << "<none>";
    }
    void preselectFallsBack() {
        QFETCH(QString, printer);
        QFETCH(QString, paper);
        QFETCH(QString, color);
        QFETCH(QString, printerChosen);
        QFETCH(QString, paperChosen);
        QFETCH(QString, colorChosen);
        setIni("printer", "mPrinter", printer);
        setIni("printer", "mPaper", paper);
        setIni("printer", "mColor", color);
        settings([&](Frmprintset& d) {
            QCOMPARE(Chosen(d.cboPrinter()), printerChosen);
            // The printer shown and the printer in use must agree after a fallback too, or the
            // papers listed would belong to another device.
            QCOMPARE(Printer::Instance().DeviceName(), printerChosen);
            QCOMPARE(Chosen(d.ComboPaper()), paperChosen);
            QCOMPARE(Chosen(d.ComboColor()), colorChosen);
        });
    }

    // Choosing a printer makes it the program's printer at once and lists
    // its papers; one without papers says so and leaves the list.
    void printerSwitch() {
        settings([&](Frmprintset& d) {
            QCOMPARE(Chosen(d.cboPrinter()), PrintedTest::Queue);
            QVERIFY(Entries(d.ComboPaper()).contains("A4"));
            QCOMPARE(Chosen(d.ComboPaper()), QString("A4"));
            // A4 was chosen but this printer does not offer it, so the paper choice moves to "B5
            // (JIS)" together with the new list.
            Pick(d.cboPrinter(), PrintedTest::QueueB5);
            QCOMPARE(Printer::Instance().DeviceName(), PrintedTest::QueueB5);
            QCOMPARE(Entries(d.ComboPaper()), (QStringList{"A5", "B5 (JIS)", "16K 195x270mm"}));
            QCOMPARE(Chosen(d.ComboPaper()), QString("B5 (JIS)"));
            QCOMPARE(boxes->count(), 0);
            // This printer becomes current although it reports no papers. The three entries still
            // listed are those of the B5 printer chosen before it.
            Pick(d.cboPrinter(), PrintedTest::QueueRaw);
            QCOMPARE(Printer::Instance().DeviceName(), PrintedTest::QueueRaw);
            QCOMPARE(boxes->count(), 1);
            QCOMPARE(boxes->last().Prompt, QString("该打印机无有效的打印纸张大小"));
            QCOMPARE(boxes->last().Title, QString("打印"));
            QCOMPARE(boxes->last().Buttons, int(vb::vbInformation));
            QCOMPARE(Entries(d.ComboPaper()), (QStringList{"A5", "B5 (JIS)", "16K 195x270mm"}));
            Pick(d.cboPrinter(), PrintedTest::QueueB5);
            QTest::mouseClick(d.ButtnQuit(), Qt::LeftButton);
        });
        // The choice stays although nothing was saved.
        QCOMPARE(Printer::Instance().DeviceName(), PrintedTest::QueueB5);
        // The printer in memory and the one in the file now differ: choosing acts at once, the
        // file changes only with a save.
        QCOMPARE(ini("printer", "mPrinter"), PrintedTest::Queue);
    }

    // ------------------------------------------------------------- checks

    void validation_data() {
        // `control` is the object name by which the test finds the widget, so renaming a widget in
        // the dialog breaks its row here.
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::newRow("printer typed") << "cboPrinter" << "no-such-printer" << "请选择正确的打印机" << "设置错误";
        // A4 is a paper this printer offers, yet typing its name is not choosing it: the check
        // wants a selected entry, not matching text.
        QTest::newRow("paper typed") << "ComboPaper" << "A4" << "请选择正确的打印纸张" << "设置错误";
        QTest::newRow("colour") << "ComboColor" << "x" << "请选择正确的打印颜色模式设置" << "设置错误";
        QTest::newRow("direction") << "ComboDirection" << "x" << "请选择正确的打印方向设置" << "设置错误";
        QTest::newRow("quality") << "ComboQuality" << "x" << "请选择正确的打印质量设置" << "设置错误";
        QTest::newRow("top") << "Ttop" << "abc" << "上边距应该为数字" << "错误";
        // The digit one followed by the letter o: a value that merely starts with a number is
        // refused. The picture row does the same with a space between two digits.
        QTest::newRow("bottom") << "Tbotton" << "1o" << "下边距应该为数字" << "错误";
        QTest::newRow("left") << "Tleft" << "" << "左边距应该为数字" << "错误";
        QTest::newRow("right") << "Tright" << "-" << "右边距应该为数字" << "错误";
        // Both spacing boxes give the same message, so the text alone cannot show which one
        // failed. That is why the widget is handed to `VerifyRefused` as well.
        QTest::newRow("spacing one") << "Thjj" << "x" << "行间距应该为数字" << "错误";
        QTest::newRow("spacing two") << "Thjj2" << "x" << "行间距应该为数字" << "错误";
        QTest::newRow("section one") << "Tdjj1" << "x" << "段距一应该为数字" << "错误";
        QTest::newRow("section two") << "Tdjj2" << "x" << "段距二应该为数字" << "错误";
        QTest::newRow("section three") << "Tdjj3" << "x" << "段距三应该为数字" << "错误";
        QTest::newRow("section four") << "Tdjj4" << "x" << "段距四应该为数字" << "错误";
        QTest::newRow("picture") << "Tpicwidth" << "4 0" << "图片大小应该为数字" << "错误";
        QTest::newRow("zoom empty") << "Tzoom" << "" << "预览倍数应该为数字" << "错误";
    }
    void validation() {
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(QString, title);
        // Taken before the dialog opens, so the comparison at the end covers opening it as well as
        // the refused save.
        const QByteArray before = iniBytes();
        settings([&](Frmprintset& d) {
            // A widget can hold the keyboard focus only in an active window, so the window is
            // activated before the entry is made.
            d.window()->show();
            d.window()->activateWindow();
            // Everything else must pass first, so that the one bad value entered below is what
            // stops the save.
            makeValid(d);
            QWidget* w = d.window()->findChild<QWidget*>(control);
            QVERIFY(w);
            // List boxes are typed into, as a user would do, which drops the selected entry. Text
            // boxes are set directly, which also works for the rows with empty text.
            if (auto* box = qobject_cast<QComboBox*>(w)) type(box, text);
            if (auto* box = qobject_cast<ThemedTextBox*>(w)) box->SetText(text);
            QTest::mouseClick(d.ButtnSave(), Qt::LeftButton);
            // The dialog stays, with the failing entry selected.
            VerifyRefused(d, *boxes, w, message, title, text);
        });
        QCOMPARE(iniBytes(), before);
    }

    // A fresh settings file shows the order of the writes.
    void keysWrittenInOrder() {
        // Keys already present would keep their place in the file and hide the order. This also
        // removes the printer key that `init` wrote.
        QVERIFY(WriteFile(Modini::IniPath(), "[system]\nhname=人民医院\n"));
        settings([&](Frmprintset& d) {
            // 22 report items plus "<无>" in front make 23 entries, so the last item has index 22.
            QCOMPARE(d.Comboxm(0)->count(), 23);
            QCOMPARE(d.Comboxm(0)->itemText(0), QString("<无>"));
            QCOMPARE(d.Comboxm(27)->itemText(22), QString("报告日期"));
            makeValid(d);
            Pick(d.ComboQuality(), "中等打印质量");
            // Fonts count from 1 and match their section, so `Fonts[3]` is saved under `[font3]`.
            // Positions count from 0 but are saved from 1, so `Comboxm(20)` becomes `xm21` and
            // `id21`.
            d.Fonts[3].Size = 10.5f;
            d.Fonts[3].Name = "宋体";
            d.Fonts[3].Bold = true;
            Pick(d.Comboxm(0), 2);   // 病人姓名: brname, column 1
            Pick(d.Comboxm(20), 18); // X线征象: checksymptom, column 18
            Pick(d.Comboxm(4), 0);   // <无>
            // Choosing "<无>" clears the selection instead of staying on entry 0, so an unused
            // position has one state, -1.
            QCOMPARE(d.Comboxm(4)->currentIndex(), -1);
            d.Txtfoot()->SetText("本报告仅供参考");
            QTest::mouseClick(d.ButtnSave(), Qt::LeftButton);
            QVERIFY(!d.IsLoaded());
        });
        QVERIFY(Frmprintset::Get().Bset());
        QCOMPARE(boxes->count(), 0);
        QStringList written;
        // Reduces the file to section headers and key names in file order. A key name is what
        // stands before the first "=", so a value may contain further ones.
        for (const QByteArray& line : iniBytes().split('\n')) {
            const QString l = QString::fromUtf8(line).trimmed();
            if (l.startsWith('[')) written << l;
            else if (l.contains('=')) written << l.section('=', 0, 0);
        }
        QStringList expected{"[system]", "hname", "[parameter]", "bTop", "bBotton", "bLeft", "bRight", "hjj", "hjj2",
                             "djj1", "djj2", "djj3", "djj4", "PicWidth", "Zoom", "bpic", "LineColor", "rpthead",
                             "rptfoot", "[printer]", "mPrinter", "mPaper", "mColor", "mDirection", "mQuality"};
        // Nine font sections with seven keys each, then 28 pairs of position keys. A new font
        // value or position has to be added here in the order it is written.
        for (int n = 1; n <= 9; ++n)
            expected << QString("[font%1]").arg(n) << "mFontname" << "mFontsize" << "mforecolor" << "mFontBold"
                     << "mFontItalic" << "mFontStrikethru" << "mFontUnderline";
        expected << "[rptxm]";
        for (int p = 1; p <= 28; ++p) expected << QString("xm%1").arg(p) << QString("id%1").arg(p);
        QCOMPARE(written, expected);
        QCOMPARE(ini("printer", "mPrinter"), PrintedTest::Queue);
        QCOMPARE(ini("printer", "mPaper"), QString("9"));
        QCOMPARE(ini("printer", "mQuality"), QString("-3"));
        QCOMPARE(ini("font3", "mFontsize"), QString("10.5"));
        QCOMPARE(ini("font3", "mFontBold"), QString("True"));
        QCOMPARE(ini("font3", "mFontItalic"), QString("False"));
        // `xm` holds the entry in the list and `id` the column of the item. For 病人姓名 these are 2
        // and 1, so swapped keys would be noticed; for X线征象 both happen to be 18.
        QCOMPARE(ini("rptxm", "xm1"), QString("2"));
        QCOMPARE(ini("rptxm", "id1"), QString("1"));
        QCOMPARE(ini("rptxm", "xm21"), QString("18"));
        QCOMPARE(ini("rptxm", "id21"), QString("18"));
        // A position without an item keeps both keys, empty.
        QVERIFY(iniBytes().contains("xm5=\nid5=\n"));
        QCOMPARE(ini("parameter", "rptfoot"), QString("本报告仅供参考"));
    }

    // A fraction is cut, not rounded: "2.7" gives entry 2. Zero is the "<无>" entry and loads as no
    // selection. "23" is one past the last index, 22, and must not select anything.
    void positionChoicesLoaded_data() {
        QTest::addColumn<QString>("xm");
        QTest::addColumn<int>("entry");
        QTest::newRow("whole") << "17" << 17;
        QTest::newRow("fraction") << "2.7" << 2;
        QTest::newRow("zero") << "0" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("not a number") << "abc" << -1;
        QTest::newRow("beyond the items") << "23" << -1;
    }
    void positionChoicesLoaded() {
        QFETCH(QString, xm);
        QFETCH(int, entry);
        // Key 7 belongs to `Comboxm(6)`, as saved positions count from 1.
        setIni("rptxm", "xm7", xm);
        settings([&](Frmprintset& d) { QCOMPARE(d.Comboxm(6)->currentIndex(), entry); });
    }

    // The font dialog edits all seven values of a font; a cancelled one
    // keeps the font, colour and effects included.
    void fontDialog_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    // The handler stands in for the user and changes the values in both rows; only its result
    // differs. The cancelled row thus proves that the dialog throws away values that were really
    // altered.
    void fontDialog() {
        QFETCH(bool, confirm);
        // Colour and underline start out different from what the handler sets, so that keeping and
        // replacing them give different results.
        setIni("font6", "mforecolor", "255");
        setIni("font6", "mFontUnderline", "True");
        CommonDialog seen;
        CommonDialog::SetTestHandler([&](CommonDialog& c, CommonDialog::Kind kind) {
            if (kind != CommonDialog::FontDialog) return false;
            // Copies what the dialog passed in before the lines below overwrite it; the checks
            // after the click read this copy.
            seen = c;
            c.FontName = "黑体";
            c.FontSize = 14;
            c.FontBold = true;
            c.FontItalic = true;
            c.FontStrikethru = true;
            c.FontUnderline = false;
            // Colours keep red in the lowest byte, so this is blue. The file holds it in decimal,
            // 16711680, while the starting 255 is pure red.
            c.Color = 0xFF0000;
            return confirm;
        });
        settings([&](Frmprintset& d) {
            // The handler answers within this click, so `seen` is filled when the next line runs.
            // The saved keys show that this button edits font 6.
            QTest::mouseClick(d.D2Fontset(), Qt::LeftButton);
            QCOMPARE(seen.FontName, QString("宋体"));
            QCOMPARE(seen.FontSize, 12.0);
            QCOMPARE(seen.Color, 255);
            QCOMPARE(seen.FontUnderline, true);
            QCOMPARE(seen.Flags, 259);
            makeValid(d);
            QTest::mouseClick(d.ButtnSave(), Qt::LeftButton);
        });
        QCOMPARE(ini("font6", "mFontname"), QString(confirm ? "黑体" : "宋体"));
        QCOMPARE(ini("font6", "mFontsize"), QString(confirm ? "14" : "12"));
        QCOMPARE(ini("font6", "mforecolor"), QString(confirm ? "16711680" : "255"));
        QCOMPARE(ini("font6", "mFontBold"), QString(confirm ? "True" : "False"));
        QCOMPARE(ini("font6", "mFontItalic"), QString(confirm ? "True" : "False"));
        QCOMPARE(ini("font6", "mFontStrikethru"), QString(confirm ? "True" : "False"));
        QCOMPARE(ini("font6", "mFontUnderline"), QString(confirm ? "False" : "True"));
        // The other fonts as they were.
        QCOMPARE(ini("font5", "mFontsize"), QString("12"));
    }

    void ruleColour() {
        CommonDialog::SetTestHandler([](CommonDialog& c, CommonDialog::Kind kind) {
            if (kind != CommonDialog::ColorDialog) return false;
            c.Color = 0x0000C0;
            return true;
        });
        settings([&](Frmprintset& d) {
            QTest::mouseClick(d.LineSet(), Qt::LeftButton);
            QCOMPARE(d.RuleColor, 0x0000C0);
            // The stored number has red in its low byte while `QColor` takes red first, so
            // 0x0000C0 must appear as (0xC0, 0, 0). Mixed-up bytes would show blue.
            QCOMPARE(d.Tlinecolor()->palette().color(QPalette::Base), QColor(0xC0, 0, 0));
            QTest::mouseClick(d.ButtnSave(), Qt::LeftButton);
        });
        QCOMPARE(ini("parameter", "LineColor"), QString::number(0x0000C0));
    }

    // The first round saves, so that `Bset` is true and the file already has the form a save gives
    // it. Only then does a false `Bset` after quitting show that the flag was reset and not just
    // left over.
    void quitWritesNothing() {
        settings([&](Frmprintset& d) { QTest::mouseClick(d.ButtnSave(), Qt::LeftButton); });
        QVERIFY(Frmprintset::Get().Bset());
        const QByteArray before = iniBytes();
        settings([&](Frmprintset& d) {
            d.Ttop()->SetText("25");
            // This changes the program's printer at once, so the unchanged file proves that the
            // choice was not written along with it.
            Pick(d.cboPrinter(), PrintedTest::QueueB5);
            QTest::mouseClick(d.ButtnQuit(), Qt::LeftButton);
        });
        QVERIFY(!Frmprintset::Get().Bset());
        QCOMPARE(iniBytes(), before);
    }

    // Without the report items the positions cannot be chosen, and a save
    // keeps those stored.
    void itemsUnreadableKeepPositions() {
        // If the drop failed, the items would load normally and the test would not exercise the
        // error path, so its result is checked first.
        QCOMPARE(ModADOconnect::ExecuteSql("drop table bgxm").ErrorNumber(), 0);
        settings([&](Frmprintset& d) {
            QCOMPARE(boxes->count(), 1);
            QCOMPARE(boxes->last().Title, QString("错误"));
            QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
            // Not even "<无>" is listed. An empty list therefore means the choices are unknown,
            // unlike a position deliberately left without an item.
            QCOMPARE(d.Comboxm(0)->count(), 0);
            QTest::mouseClick(d.ButtnSave(), Qt::LeftButton);
            QVERIFY(!d.IsLoaded());
        });
        // This test never sets these keys; they come from the starting settings. Writing the empty
        // lists out would have blanked them.
        QCOMPARE(ini("rptxm", "xm1"), QString("2"));
        QCOMPARE(ini("rptxm", "id21"), QString("18"));
    }

    void writeFailureKeepsTheDialog() {
        // The form is shared and may carry `Bset` over from an earlier test, so the check below
        // compares with this value rather than with a fixed one.
        const bool earlier = Frmprintset::Get().Bset();
        settings([&](Frmprintset& d) {
            d.Ttop()->SetText("12");
            QVERIFY(QFile::remove(Modini::IniPath()));
            // A directory with the name of the settings file makes writing fail whatever
            // permissions the user running the test has.
            QVERIFY(QDir(folder->path()).mkdir("options.ini"));
            QTest::mouseClick(d.ButtnSave(), Qt::LeftButton);
            QCOMPARE(boxes->count(), 1);
            QVERIFY(boxes->last().Prompt.startsWith("打印设置未能保存"));
            QCOMPARE(boxes->last().Title, QString("错误"));
            QVERIFY(d.IsLoaded());
            QCOMPARE(d.Bset(), earlier);
            // The directory is taken away before the dialog is left, so the path is free again
            // when the test ends.
            QDir(folder->path()).rmdir("options.ini");
            QTest::mouseClick(d.ButtnQuit(), Qt::LeftButton);
        });
    }

    // A footer longer than the old 143-byte buffer comes back whole.
    void longFooterKeptWhole() {
        // 17 characters six times make 102, or 306 bytes in UTF-8. The text is checked after
        // loading and again in the file after saving, so a cut in either direction is noticed.
        const QString footer = QString("本报告仅供临床参考，医师签字有效。").repeated(6);
        setIni("parameter", "rptfoot", footer);
        settings([&](Frmprintset& d) {
            QCOMPARE(d.Txtfoot()->Text(), footer);
            QTest::mouseClick(d.ButtnSave(), Qt::LeftButton);
        });
        QVERIFY(iniBytes().contains(("rptfoot=" + footer).toUtf8()));
    }

    // ------------------------------------------------ openers and the preview

    void menuOpensTheDialog() {
        // The script object has to exist before the menu is triggered, because a modal form holds
        // up the call until it is closed.
        ModalScript modal;
        frmMain& m = frmMain::Get();
        m.Show();
        m.打印纸张设置()->trigger();
        QCOMPARE(modal.shown, QStringList{"Frmprintset"});
    }

    // Saved settings lay the preview out anew from page 1; a dialog left with
    // "退 出" changes nothing, not even the page shown.
    void previewAfterTheDialog_data() {
        QTest::addColumn<bool>("save");
        QTest::newRow("saved") << true;
        QTest::newRow("left") << false;
    }
    void previewAfterTheDialog() {
        QFETCH(bool, save);
        QStringList lines;
        // 75 lines fill three pages with the starting settings, which the script checks first.
        // Changing the default spacing or fonts may change that count.
        for (int i = 1; i <= 75; ++i) lines << QString("第%1行所见").arg(i);
        const QueryResult ins = ModADOconnect::ExecuteSql(
            "insert into reports (obligate5, brname, rpdate, checksymptom, checkconclusion) values "
            "('X-1', '张三', ?, ?, '未见异常。')",
            {QDate::currentDate().toString(Qt::ISODate), lines.join("\r\n")});
        Frmreport& f = Frmreport::Get();
        f.OpenStatus = "datarecord";
        f.EditorKey = QString::number(ins.LastInsertId());
        // One script serves both windows. It first runs for the preview; the click on
        // `CmdPrintSet` opens the settings dialog inside that run and enters the script again with
        // the other form. The early return ends the inner run, and the outer one continues after
        // the click.
        ModalScript modal([&](Form* form) {
            if (form == &Frmprintset::Get()) {
                auto& d = Frmprintset::Get();
                QVERIFY(!f.window()->isEnabled());
                d.Thjj2()->SetText("6");
                d.Tzoom()->SetText("0.8");
                QTest::mouseClick(save ? d.ButtnSave() : d.ButtnQuit(), Qt::LeftButton);
                return;
            }
            QCOMPARE(f.PageCount, 3);
            // Moving to the last page first makes the two outcomes differ: a new layout returns to
            // page 1, leaving the dialog stays on page 3.
            QTest::mouseClick(f.Cpagedown(), Qt::LeftButton);
            QTest::mouseClick(f.Cpagedown(), Qt::LeftButton);
            QCOMPARE(f.CurrentPage, 3);
            QTest::mouseClick(f.CmdPrintSet(), Qt::LeftButton);
            // The click returns only after the settings dialog has closed, so the preview must
            // accept input again here.
            QVERIFY(f.window()->isEnabled());
            if (save) {
                // Wider line spacing: more pages, counted again.
                QVERIFY(f.PageCount > 3);
                QCOMPARE(f.CurrentPage, 1);
                QCOMPARE(f.Labelpagedq()->text(), QString("第 1 页"));
                QCOMPARE(f.Labelpagecount()->text(), QString("共 %1 页").arg(f.PageCount));
                // On page 1 there is nothing to go back to, so the buttons have to be updated
                // together with the page number.
                QVERIFY(!f.Cpageup()->isEnabled());
                QVERIFY(f.Cpagedown()->isEnabled());
                QCOMPARE(f.Combosf()->currentText(), QString("80%"));
                QCOMPARE(f.PreviewZoom, 0.8f);
            } else {
                QCOMPARE(f.PageCount, 3);
                QCOMPARE(f.CurrentPage, 3);
                QCOMPARE(f.Labelpagedq()->text(), QString("第 3 页"));
                QCOMPARE(f.Combosf()->currentText(), QString("100%"));
            }
        });
        f.Show(true);
    }

    // --------------------------------------------------- the dialog itself

    // The font dialog shows what it was given and returns what was chosen;
    // cancelled, it leaves its values.
    void commonFontDialog() {
        // `ShowFont` blocks until its dialog closes, so the action is queued beforehand and runs
        // from the dialog's own event loop. Each action must end in `accept` or `reject`, or the
        // call would not return. No test handler is set here, so the real dialog appears.
        auto run = [](CommonDialog& c, const std::function<void(QDialog*)>& act) {
            QTimer::singleShot(0, [act] {
                auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                QVERIFY(dlg);
                act(dlg);
            });
            return c.ShowFont();
        };
        CommonDialog c;
        c.Flags = 259;
        c.CancelError = true;
        c.FontName = "宋体";
        c.FontSize = 10.5;
        c.FontBold = true;
        c.Color = 0x0000FF;
        c.FontUnderline = true;
        QVERIFY(run(c, [](QDialog* dlg) {
            QCOMPARE(dlg->findChild<QLineEdit*>("FontName")->text(), QString("宋体"));
            QCOMPARE(dlg->findChild<QLineEdit*>("FontSize")->text(), QString("10.5"));
            // Row 2 is bold without italic. Row 1, chosen below, is italic without bold, so one
            // selection has to change both flags.
            QCOMPARE(dlg->findChild<QListWidget*>("FontStyles")->currentRow(), 2);
            QVERIFY(dlg->findChild<QCheckBox*>("FontUnderline")->isChecked());
            QCOMPARE(dlg->findChild<QComboBox*>("FontColor")->currentText(), QString("红色"));
            dlg->findChild<QLineEdit*>("FontSize")->setText("16");
            dlg->findChild<QListWidget*>("FontStyles")->setCurrentRow(1);
            dlg->findChild<QCheckBox*>("FontStrikethru")->setChecked(true);
            auto* color = dlg->findChild<QComboBox*>("FontColor");
            color->setCurrentIndex(color->findText("蓝色"));
            dlg->accept();
        }));
        QCOMPARE(c.FontSize, 16.0);
        QCOMPARE(c.FontBold, false);
        QCOMPARE(c.FontItalic, true);
        QCOMPARE(c.FontStrikethru, true);
        // Underline was not touched in the dialog and has to come back as it was given.
        QCOMPARE(c.FontUnderline, true);
        QCOMPARE(c.Color, 0xFF0000);
        // The second run starts from the values the first one accepted. Its 30 is dropped by
        // `reject`, so the size stays 16 and does not fall back to the original 10.5.
        QVERIFY(!run(c, [](QDialog* dlg) {
            dlg->findChild<QLineEdit*>("FontSize")->setText("30");
            dlg->reject();
        }));
        QCOMPARE(c.FontSize, 16.0);
        QCOMPARE(c.FontName, QString("宋体"));
    }
};

// The class with `Q_OBJECT` is defined in a source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(TestPrintSettings)
#include "tst_printset.moc"
