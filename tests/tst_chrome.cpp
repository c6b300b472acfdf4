// The form chrome drawn from the theme palette, checked on grabbed pixels.
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "platform/linecontrol.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "support/formtest.h"
#include <QtTest>

using namespace Mmain;

namespace {
// None of the colours expected from the drawing is pure green, so a pixel that still reads Green
// is one the drawing left alone.
constexpr int32_t Green = 0x00FF00;

// A picture box without a parent, sized and filled for one test; the unique_ptr deletes it when
// the test returns, also when a failed check returns early.
struct Box {
    std::unique_ptr<PictureBox> box;
    Box(int w, int h, int32_t back = Green) : box(std::make_unique<PictureBox>()) {
        box->resize(w, h);
        box->SetBackColor(back);
    }
    PictureBox* operator->() { return box.get(); }
    PictureBox* get() { return box.get(); }
};

// Colours equal within a few steps per channel (gradient rows in between).
bool near(int32_t a, int32_t b, int tolerance = 12) {
    // Each channel is compared by itself: at the default tolerance 0xA0 and 0xAC (12 apart) are
    // near, 0xA0 and 0xAD are not, however well the other two channels agree.
    for (int shift : {0, 8, 16})
        if (std::abs(((a >> shift) & 0xFF) - ((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// The palette is zeroed first, so an entry that the loading does not write reads 0 and not the
// colour of the theme before. The "no theme" rows need this for their black top line.
void setTheme(int id) {
    ThemePalette.fill(0);
    LoadThemePalette(id);
}

// A list form with a tool bar, a panel and two tool-bar buttons.
class ChromeListForm : public Form {
public:
    ChromeListForm() : Form("ChromeListForm") {}
    FORM_CONTROL(PictureBox, Pictool)
    FORM_CONTROL(PictureBox, Picdata)
    FORM_CONTROL(ThemedButton, ButtnNew)
    FORM_CONTROL(ThemedButton, ButtnQuit)
protected:
    // The tests' probe points follow from these rectangles: the bar covers rows 0 to 39, the panel
    // x 10 to 309 and y 60 to 179, and rows 40 to 59 between them show the bare form. On the bar,
    // x 74 to 239 is free of buttons. Moving a control means moving the probes too.
    void CreateControls(FormWindow* w) override {
        w->SetFixedDialog(320, 200);
        m_Pictool = new PictureBox(w);
        m_Pictool->setGeometry(0, 0, 320, 40);
        m_Picdata = new PictureBox(w);
        m_Picdata->setGeometry(10, 60, 300, 120);
        m_ButtnNew = new ThemedButton(m_Pictool);
        m_ButtnNew->SetCaption("新 建");
        m_ButtnNew->setGeometry(4, 4, 70, 30);
        m_ButtnQuit = new ThemedButton(m_Pictool);
        m_ButtnQuit->SetCaption("退 出");
        m_ButtnQuit->setGeometry(240, 4, 70, 30);
    }
};
}

// Most tests load a theme, let one FormChrome function draw on a box of a known back colour, grab
// the box and compare single pixels. Colours are written with red in the lowest byte, so 0x0000FF
// is red.
class TestChrome : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each data row, failed ones included, so neither an open form nor a
    // theme colour reaches the next row.
    void cleanup() {
        UnloadAllForms();
        ThemePalette.fill(0);
    }

    void verticalGradient_data() {
        QTest::addColumn<int>("c1");
        QTest::addColumn<int>("c2");
        QTest::addColumn<int>("i");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("expected");
        // Row i of n is c2 plus the rounded step (c1 - c2) * i / n, channel by channel: the
        // gradient starts at the second colour and ends at the first.
        QTest::newRow("row 0 is c2") << 0xA0A0A0 << 0xF8F8F8 << 0 << 20 << 0xF8F8F8;
        QTest::newRow("row n is c1") << 0xA0A0A0 << 0xF8F8F8 << 20 << 20 << 0xA0A0A0;
        QTest::newRow("theme 1 row 1: 248 - 4.4 -> 244") << 0xA0A0A0 << 0xF8F8F8 << 1 << 20 << 0xF4F4F4;
        QTest::newRow("2.5 goes to 2") << 5 << 0 << 1 << 2 << 2;
        QTest::newRow("3.5 goes to 4") << 7 << 0 << 1 << 2 << 4;
        // The step is rounded, not the sum: 5 - 2.5 takes the step to -2 and gives 3, where
        // rounding the sum 2.5 to even would give 2. The next row tells the two apart as well, 7 -
        // 4 = 3 against 4.
        QTest::newRow("-2.5 goes to -2") << 0 << 5 << 1 << 2 << 3;
        QTest::newRow("-3.5 goes to -4") << 0 << 7 << 1 << 2 << 3;
        // Halving the whole number 0x030001 at once would carry blue's odd half into green and
        // give 0x018000; split into channels, red 0.5 goes to 0 and blue 1.5 to 2.
        QTest::newRow("channels apart: 0.5 in red, 1.5 in blue")
            << (1 | (0 << 8) | (3 << 16)) << 0 << 1 << 2 << (0 | (0 << 8) | (2 << 16));
        // No division by zero: with no rows to spread over, the second colour comes back whatever
        // i is.
        QTest::newRow("n = 0 takes c2") << 0xA0A0A0 << 0x123456 << 3 << 0 << 0x123456;
    }
    void verticalGradient() {
        QFETCH(int, c1);
        QFETCH(int, c2);
        QFETCH(int, i);
        QFETCH(int, n);
        QFETCH(int, expected);
        QCOMPARE(FormChrome::VerticalGradient(c1, c2, i, n), expected);
    }

    // Title band rows on screen for each theme. Theme 2 and 3 have exact
    // halves on row 10, which go to the even neighbour.
    void titleBandRows_data() {
        QTest::addColumn<int>("theme");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("expected");
        QTest::newRow("theme 1 row 0 line") << 1 << 0 << 0x404040;
        QTest::newRow("theme 1 row 1") << 1 << 1 << 0xF4F4F4;
        // The band fills rows 1 to 20 between the lines on rows 0 and 21, so n is 20: row 10 is
        // 248 - 88 * 10 / 20 = 204, 0xCC.
        QTest::newRow("theme 1 row 10") << 1 << 10 << 0xCCCCCC;
        QTest::newRow("theme 1 row 20") << 1 << 20 << 0xA0A0A0;
        QTest::newRow("theme 1 row 21 line") << 1 << 21 << 0x404040;
        QTest::newRow("theme 1 row 22 untouched") << 1 << 22 << Green;
        // The highest channel runs from 255 to 242, so half way its step is -6.5, which goes to -6
        // and gives 249, 0xF9.
        QTest::newRow("theme 2 row 10 halves") << 2 << 10 << 0xF9D9AD;
        QTest::newRow("theme 2 row 20") << 2 << 20 << 0xF2BA6F;
        QTest::newRow("theme 3 row 10 halves") << 3 << 10 << 0x60E7BF;
        QTest::newRow("theme 3 row 21 line") << 3 << 21 << 0x004000;
        // The top line is drawn whatever the theme, here in the zeroed palette's black; the
        // gradient below it is left out.
        QTest::newRow("no theme: only the top line") << 0 << 0 << 0x000000;
        QTest::newRow("no theme: row 1 untouched") << 0 << 1 << Green;
    }
    void titleBandRows() {
        QFETCH(int, theme);
        QFETCH(int, row);
        QFETCH(int, expected);
        setTheme(theme);
        Box b(60, 30);
        FormChrome::DrawTitleBand(b.get());
        const QImage img = GrabImage(b.get());
        // Both end columns and the middle one, so a band that stops short of either side fails.
        for (int x : {0, 30, 59}) QCOMPARE(StoredColor(img, x, row), expected);
    }

    void frameOnOutermostPixels_data() {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        // In the first four sizes every pixel lies on an edge, so a frame drawn one pixel too far
        // out or in leaves Green showing. Only 12 x 7 has an inside, 10 x 5 pixels that must stay
        // Green.
        QTest::newRow("1 x 1") << 1 << 1;
        QTest::newRow("one pixel wide") << 1 << 6;
        QTest::newRow("one pixel high") << 6 << 1;
        QTest::newRow("2 x 2") << 2 << 2;
        QTest::newRow("12 x 7") << 12 << 7;
    }
    void frameOnOutermostPixels() {
        QFETCH(int, w);
        QFETCH(int, h);
        setTheme(2);
        Box b(w, h);
        FormChrome::DrawFrame(b.get());
        const QImage img = GrabImage(b.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
                QCOMPARE(StoredColor(img, x, y), edge ? 0x9C3801 : Green);
            }
    }

    void toolLineOnBottomRow_data() {
        QTest::addColumn<int>("h");
        // Here the bottom row is also the top one: h - 1 = 0.
        QTest::newRow("one pixel high") << 1;
        QTest::newRow("five high") << 5;
    }
    void toolLineOnBottomRow() {
        QFETCH(int, h);
        setTheme(3);
        Box b(20, h);
        FormChrome::DrawToolLine(b.get());
        const QImage img = GrabImage(b.get());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 20; ++x) QCOMPARE(StoredColor(img, x, y), y == h - 1 ? 0x004000 : Green);
    }

    void panelSidesMoveTheLine() {
        setTheme(1);
        Box b(30, 20);
        auto* line = new LineControl(b.get());
        line->SetPoints(2, 3, 25, 3);
        // A colour of its own tells the moved line from the 0x404040 sides.
        line->SetBorderColor(0x0000FF);
        FormChrome::DrawPanelSides(b.get(), line);
        QCOMPARE(line->X1(), 2);
        QCOMPARE(line->X2(), 25);
        // Only the height changes: the line goes from row 3 to the box's last row, 20 - 1 = 19,
        // and keeps its designed ends 2 and 25.
        QCOMPARE(line->Y1(), 19);
        QCOMPARE(line->Y2(), 19);
        QImage img = GrabImage(b.get());
        for (int y = 0; y < 20; ++y) {
            QCOMPARE(StoredColor(img, 0, y), 0x404040);
            QCOMPARE(StoredColor(img, 29, y), 0x404040);
        }
        QCOMPARE(StoredColor(img, 10, 0), Green);  // no top line
        QCOMPARE(StoredColor(img, 10, 3), Green);  // the line has left its designed row
        QCOMPARE(StoredColor(img, 2, 19), 0x0000FF);
        QCOMPARE(StoredColor(img, 24, 19), 0x0000FF);
        QCOMPARE(StoredColor(img, 26, 19), Green);

        // From the next Resize: the line follows the new bottom row.
        b->resize(40, 26);
        // The second call starts from a line already moved to row 19 and must still reach 26 - 1 =
        // 25, so the row has to come from the box's present height.
        FormChrome::DrawPanelSides(b.get(), line);
        img = GrabImage(b.get());
        QCOMPARE(line->Y1(), 25);
        QCOMPARE(StoredColor(img, 10, 25), 0x0000FF);
        QCOMPARE(StoredColor(img, 39, 25), 0x404040);
    }

    void gradientTitleCentresItsCaption() {
        setTheme(1);
        Box b(160, 60, 0xFFFFFF);
        FormChrome::DrawGradientTitle(b.get(), "模板分类");
        const QImage img = GrabImage(b.get());
        QCOMPARE(StoredColor(img, 0, 40), 0x404040);
        QCOMPARE(StoredColor(img, 159, 40), 0x404040);
        QCOMPARE(StoredColor(img, 80, 59), 0x404040);
        QCOMPARE(StoredColor(img, 80, 40), 0xFFFFFF);
        QCOMPARE(StoredColor(img, 5, 21), 0x404040);
        // Caption pixels (darker than the 0x404040 lines) lie inside the
        // band, centred across it.
        int left = 1000, right = -1, top = 1000, bottom = -1;
        // The outermost pixels are skipped. The lines have grey value 64 and theme 1's band is 160
        // at its darkest, so below 48 only caption pixels count.
        for (int y = 1; y < 59; ++y)
            for (int x = 1; x < 159; ++x)
                if (qGray(img.pixel(x, y)) < 48) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        // With no dark pixel found, left stays 1000 and right -1, so this check fails before the
        // margins are compared.
        QVERIFY2(right > left, "the caption is drawn");
        QVERIFY2(top >= 1 && bottom <= 20, qPrintable(QString("rows %1 .. %2, text height %3").arg(top).arg(bottom).arg(b->TextHeight("模板分类"))));
        // The left margin is left, the right one 159 - right: ink from 50 to 107 has margins 50
        // and 52 and passes. Three pixels are allowed because glyphs do not fill their advance
        // width evenly.
        QVERIFY2(std::abs(left - (159 - right)) <= 3, qPrintable(QString("%1 .. %2").arg(left).arg(right)));
    }

    void loginTitleBar() {
        setTheme(2);
        Box b(50, 40, 0xFF00FF);
        FormChrome::DrawLoginTitle(b.get());
        const QImage img = GrabImage(b.get());
        QCOMPARE(StoredColor(img, 10, 0), 0xFF00FF);
        // Row 0 keeps the back colour and row 39 is the line, which leaves rows 1 to 38 for the
        // gradient, so n is 38. The expected colour comes from VerticalGradient, whose own test
        // pins its values.
        QCOMPARE(StoredColor(img, 10, 1),
                 FormChrome::VerticalGradient(ThemePalette[GradientColor1], ThemePalette[GradientColor2], 1, 38));
        QCOMPARE(StoredColor(img, 10, 38), ThemePalette[GradientColor1]);
        QCOMPARE(StoredColor(img, 10, 39), ThemePalette[ThemeLineColor]);
    }

    void drawingSurvivesRepaint() {
        setTheme(1);
        Box b(40, 30);
        FormChrome::DrawTitleBand(b.get());
        const QImage first = GrabImage(b.get());
        b->update();
        QCoreApplication::processEvents();
        // The whole picture must match, so the drawing has to be kept by the box and not be lost
        // with the next paint.
        QCOMPARE(GrabImage(b.get()), first);
    }

    void buttonStyles_data() {
        QTest::addColumn<int>("theme");
        QTest::addColumn<bool>("toolbar");
        for (int t = 1; t <= 3; ++t) {
            QTest::addRow("theme %d tool bar", t) << t << true;
            QTest::addRow("theme %d dialog", t) << t << false;
        }
    }
    void buttonStyles() {
        QFETCH(int, theme);
        QFETCH(bool, toolbar);
        setTheme(theme);
        ThemedButton b;
        b.SetCaption("保 存");
        b.resize(80, 28);
        // Kept as a lambda because the style is applied twice: the second time, on a button
        // already styled, must change no pixel.
        auto apply = [&] { toolbar ? FormChrome::ToolbarButtonStyle(&b) : FormChrome::DialogButtonStyle(&b); };
        apply();
        const auto& P = ThemePalette;
        QCOMPARE(b.BorderColor, P[ThemeLineColor]);
        QCOMPARE(b.ForeColor, P[ButtonColor6]);
        QCOMPARE(b.HoverForeColor, P[ButtonColor6]);
        QCOMPARE(b.DownForeColor, P[ButtonColor5]);
        QCOMPARE(b.BackColor1, toolbar ? P[ButtonColor1] : P[ButtonColor3]);
        QCOMPARE(b.BackColor2, toolbar ? P[ButtonColor2] : P[ButtonColor4]);
        // The two styles move through the palette differently: a tool-bar button goes from colour
        // 1 at rest to 3 under the mouse and 4 when pressed, a dialog button from 3 to 4 and back
        // to 3.
        QCOMPARE(b.HoverBackColor1, toolbar ? P[ButtonColor3] : P[ButtonColor4]);
        QCOMPARE(b.DownBackColor1, toolbar ? P[ButtonColor4] : P[ButtonColor3]);
        // This palette entry holds a border style number, not a colour.
        QCOMPARE(b.BorderStyle, toolbar ? P[ButtonColor7] : 1);

        const QImage once = GrabImage(&b);
        // Tool-bar buttons are flat at rest, dialog buttons framed.
        QCOMPARE(StoredColor(once, 40, 0), toolbar ? P[ButtonColor1] : P[ThemeLineColor]);
        // The face runs from the first back colour at the top to the second
        // at the bottom.
        QVERIFY(near(StoredColor(once, 2, 1), toolbar ? P[ButtonColor1] : P[ButtonColor3]));
        // Rows 1 and 26 lie just inside the border rows 0 and 27, where the gradient may be a step
        // off its end colours, hence near(). Column 2 keeps clear of the caption.
        QVERIFY(near(StoredColor(once, 2, 26), toolbar ? P[ButtonColor2] : P[ButtonColor4]));
        apply();
        QCOMPARE(GrabImage(&b), once);
    }

    void listFormTheme() {
        setTheme(2);
        ChromeListForm f;
        FormChrome::ApplyListFormTheme(f.window(), f.Pictool(), f.Picdata(), {f.ButtnNew(), f.ButtnQuit()});
        const QImage once = GrabImage(f.window());
        QCOMPARE(f.window()->BackColor(), ThemePalette[FormBackColor]);
        // The probes in turn: the form between bar and panel, the bar between its buttons, the
        // bar's bottom line, two opposite corners of the panel's frame, and the panel's inside.
        QCOMPARE(StoredColor(once, 160, 50), ThemePalette[FormBackColor]);
        QCOMPARE(StoredColor(once, 160, 10), ThemePalette[ToolbarBackColor]);
        QCOMPARE(StoredColor(once, 160, 39), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(once, 10, 60), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(once, 309, 179), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(once, 160, 120), ThemePalette[PanelBackColor]);
        QCOMPARE(f.ButtnQuit()->BackColor1, ThemePalette[ButtonColor1]);
        // Applying the theme again to a themed form must give the same picture, so nothing may add
        // up from call to call.
        FormChrome::ApplyListFormTheme(f.window(), f.Pictool(), f.Picdata(), {f.ButtnNew(), f.ButtnQuit()});
        QCOMPARE(GrabImage(f.window()), once);
    }

    void dialogTheme() {
        setTheme(3);
        ChromeListForm f;
        FormChrome::ApplyDialogTheme(f.window(), f.Picdata(), {f.ButtnQuit()});
        const QImage once = GrabImage(f.window());
        // The reverse of the list form: here the window takes the panel colour and the panel
        // itself turns white inside its frame.
        QCOMPARE(StoredColor(once, 160, 50), ThemePalette[PanelBackColor]);
        QCOMPARE(StoredColor(once, 160, 120), 0xFFFFFF);
        QCOMPARE(StoredColor(once, 10, 120), ThemePalette[ThemeLineColor]);
        QCOMPARE(f.ButtnQuit()->BackColor1, ThemePalette[ButtonColor3]);
        FormChrome::ApplyDialogTheme(f.window(), f.Picdata(), {f.ButtnQuit()});
        QCOMPARE(GrabImage(f.window()), once);
    }

    void toolbarResize_data() {
        QTest::addColumn<int>("barWidth");
        QTest::addColumn<int>("left");
        // The button is 70 wide and ends 16 pixels before the bar's right edge: 320 - 70 - 16 =
        // 234. The same sum gives 60 - 86 = -26 on the narrow bar, and it is not held at 0.
        QTest::newRow("wide") << 320 << 234;
        QTest::newRow("narrower than the button: negative left") << 60 << -26;
    }
    void toolbarResize() {
        QFETCH(int, barWidth);
        QFETCH(int, left);
        setTheme(1);
        ChromeListForm f;
        f.Pictool()->resize(barWidth, 40);
        FormChrome::ToolbarResize(f.Pictool(), f.ButtnQuit());
        QCOMPARE(f.ButtnQuit()->x(), left);
        // Only the horizontal position follows the bar; the row stays as designed.
        QCOMPARE(f.ButtnQuit()->y(), 4);
        const QImage img = f.Pictool()->Image();
        // The bottom line must reach the last column of the new width, so the bar is drawn again
        // as well as the button moved.
        QCOMPARE(StoredColor(img, barWidth - 1, 39), 0x404040);
    }
};

// Creates the QApplication that widgets need before they can be constructed, then runs the private
// slots as tests.
QTEST_MAIN(TestChrome)
#include "tst_chrome.moc"
