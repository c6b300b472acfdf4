/*
 * Paints frames, separator lines and gradient titles into picture boxes and gives buttons their
 * colours, all from the theme palette. The small painters are combined into the titled panels and
 * the theme appliers, and VerticalGradient supplies the colour of each gradient row. They share
 * the box's ForeColor, which a painter sets and leaves changed, so the order of calls inside the
 * combined ones matters.
 */
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "platform/forms.h"
#include "platform/linecontrol.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include <utility>

using namespace Mmain;

namespace FormChrome {
namespace {
// num / den rounded to the nearest whole number, halves to the even one;
// exact in integers, so 2.5 gives 2 and 3.5 gives 4 whatever the platform's
// floating-point rounding mode.
int roundHalfEven(long long num, long long den) {
    // The sign moves to the numerator, so that the remainder can be compared with a positive den
    // below.
    if (den < 0) num = -num, den = -den;
    long long q = num / den, r = num % den;
    // C++ division cuts towards zero: -5 / 2 gives q = -2, r = -1, which becomes q = -3, r = 1, so
    // r is never negative at the tie test.
    if (r < 0) r += den, --q;  // floor division
    const long long twice = 2 * r;
    // A tie moves up only from an odd q: -2.5 has q = -3 and gives -2, 2.5 has q = 2 and stays.
    // The test is against 0 because q % 2 is -1 for a negative odd q.
    if (twice > den || (twice == den && (q % 2 != 0))) ++q;
    return int(q);
}

int channel(int v) { return std::clamp(v, 0, 255); }

int32_t slot(int s) { return ThemePalette[s]; }

struct StyleEntry {
    uint32_t dispId;
    int slot;
};

// Properties are set in list order, and a null button is skipped.
void applyStyle(ThemedButton* b, std::initializer_list<StyleEntry> entries) {
    if (!b) return;
    for (const StyleEntry& e : entries) b->SetDispProperty(e.dispId, ThemePalette[e.slot]);
}
}

int32_t VerticalGradient(int32_t c1, int32_t c2, int i, int n) {
    const RgbParts a = SplitRgb(c1), b = SplitRgb(c2);
    // Returned early because n is the divisor below. Colours are packed with red in the lowest
    // byte, then green, then blue.
    if (n == 0) return channel(b.R) + channel(b.G) * 256 + channel(b.B) * 65536;
    // With a.R = 10, b.R = 20, i = 1 and n = 4 the step is -10 / 4 = -2.5, rounded to -2, so red
    // is 18. The cast keeps the product from overflowing int.
    const int r = b.R + roundHalfEven((long long)(a.R - b.R) * i, n);
    const int g = b.G + roundHalfEven((long long)(a.G - b.G) * i, n);
    const int bl = b.B + roundHalfEven((long long)(a.B - b.B) * i, n);
    return channel(r) + channel(g) * 256 + channel(bl) * 65536;
}

void DrawFrame(PictureBox* box) {
    const int W = box->ScaleWidth(), H = box->ScaleHeight();
    box->ForeColor = slot(ThemeLineColor);
    box->Line(0, 0, W, 0);
    // This line stops at row H - 2; the bottom line fills the corner pixel.
    box->Line(0, 0, 0, H - 1);
    box->Line(0, H - 1, W, H - 1);
    box->Line(W - 1, 0, W - 1, H);
}

void DrawToolLine(PictureBox* toolbar) {
    const int W = toolbar->ScaleWidth(), H = toolbar->ScaleHeight();
    toolbar->ForeColor = slot(ThemeLineColor);
    toolbar->Line(0, H - 1, W, H - 1);
}

void DrawPanelSides(PictureBox* box, LineControl* lineControl) {
    const int W = box->ScaleWidth(), H = box->ScaleHeight();
    box->ForeColor = slot(ThemeLineColor);
    box->Line(0, 0, 0, H);
    box->Line(W - 1, 0, W - 1, H);
    // A null line control is allowed: the titled panels pass none.
    if (lineControl) lineControl->SetPoints(lineControl->X1(), H - 1, lineControl->X2(), H - 1);
}

void DrawTitleBand(PictureBox* box) {
    const int W = box->ScaleWidth();
    const int T = slot(TitleBarHeight);
    box->ForeColor = slot(ThemeLineColor);
    box->Line(0, 0, W, 0);
    box->Line(0, T, W, T);
    // With T = 25 there are 24 rows, and row 1 is already 1/24 of the way from the top colour. For
    // T = 1 the loop does not run, so n is never 0 here.
    for (int i = 1; i <= T - 1; ++i) {
        box->ForeColor = VerticalGradient(slot(GradientColor1), slot(GradientColor2), i, T - 1);
        box->Line(0, i, W, i);
    }
}

void PrintTitleCaption(PictureBox* box, const QString& caption) {
    box->ForeColor = 0;
    // A caption wider than the box gets a negative start and overhangs both sides alike.
    box->CurrentX = (box->ScaleWidth() - box->TextWidth(caption)) / 2.0;
    box->CurrentY = (slot(TitleBarHeight) - box->TextHeight(caption)) / 2.0;
    box->Print(caption);
}

void DrawPanelTitle(PictureBox* box, const QString& caption) {
    DrawTitleBand(box);
    // The sides come after the band, whose gradient rows run the full width and would cover them;
    // the caption goes on top last.
    DrawPanelSides(box, nullptr);
    PrintTitleCaption(box, caption);
}

void DrawGradientTitle(PictureBox* box, const QString& caption) {
    DrawTitleBand(box);
    DrawPanelSides(box, nullptr);
    const int W = box->ScaleWidth(), H = box->ScaleHeight();
    // Drawn in the ForeColor that DrawPanelSides left, so it has to come before PrintTitleCaption,
    // which changes it to black.
    box->Line(0, H - 1, W, H - 1);
    PrintTitleCaption(box, caption);
}

void DrawLoginTitle(PictureBox* box) {
    const int W = box->ScaleWidth(), H = box->ScaleHeight();
    // For H = 30, n is 28: rows 1 to 28 carry the gradient and row 29 the line. A strip of two
    // rows or fewer gets no gradient.
    const int n = H - 2;
    for (int i = 1; i <= n; ++i) {
        box->ForeColor = VerticalGradient(slot(GradientColor1), slot(GradientColor2), i, n);
        box->Line(0, i, W, i);
    }
    box->ForeColor = slot(ThemeLineColor);
    box->Line(0, H - 1, W, H - 1);
}

void ToolbarButtonStyle(ThemedButton* button) {
    applyStyle(button, {
                           {ThemedButton::DispBorderColor, ThemeLineColor},
                           {ThemedButton::DispForeColor, ButtonColor6},
                           {ThemedButton::DispHoverForeColor, ButtonColor6},
                           {ThemedButton::DispDownForeColor, ButtonColor5},
                           {ThemedButton::DispBackColor1, ButtonColor1},
                           {ThemedButton::DispBackColor2, ButtonColor2},
                           {ThemedButton::DispHoverBackColor1, ButtonColor3},
                           {ThemedButton::DispHoverBackColor2, ButtonColor3},
                           {ThemedButton::DispDownBackColor1, ButtonColor4},
                           {ThemedButton::DispDownBackColor2, ButtonColor4},
                           {ThemedButton::DispBorderStyle, ButtonColor7},
                       });
}

// Unlike the tool-bar style this sets no DispBorderStyle, so the button keeps the border style it
// already has.
void DialogButtonStyle(ThemedButton* button) {
    applyStyle(button, {
                           {ThemedButton::DispBorderColor, ThemeLineColor},
                           {ThemedButton::DispForeColor, ButtonColor6},
                           {ThemedButton::DispHoverForeColor, ButtonColor6},
                           {ThemedButton::DispDownForeColor, ButtonColor5},
                           {ThemedButton::DispBackColor1, ButtonColor3},
                           {ThemedButton::DispBackColor2, ButtonColor4},
                           {ThemedButton::DispHoverBackColor1, ButtonColor4},
                           {ThemedButton::DispHoverBackColor2, ButtonColor4},
                           {ThemedButton::DispDownBackColor1, ButtonColor3},
                           {ThemedButton::DispDownBackColor2, ButtonColor3},
                       });
}

void ApplyListFormTheme(FormWindow* form, PictureBox* Pictool, PictureBox* Picdata,
                        const QList<ThemedButton*>& toolbarButtons) {
    // The form and both boxes must exist, as they are used without a test; only the buttons may be
    // null.
    Pictool->SetBackColor(slot(ToolbarBackColor));
    form->SetBackColor(slot(FormBackColor));
    Picdata->SetBackColor(slot(PanelBackColor));
    DrawToolLine(Pictool);
    DrawFrame(Picdata);
    for (ThemedButton* b : toolbarButtons) ToolbarButtonStyle(b);
}

void ApplyDialogTheme(FormWindow* form, PictureBox* Picdata, const QList<ThemedButton*>& buttons) {
    form->SetBackColor(slot(PanelBackColor));
    // White is fixed here and does not follow the palette.
    Picdata->SetBackColor(0xFFFFFF);
    DrawFrame(Picdata);
    for (ThemedButton* b : buttons) DialogButtonStyle(b);
}

void ToolbarResize(PictureBox* Pictool, QWidget* ButtnQuit) {
    DrawToolLine(Pictool);
    // A bar 800 wide with a button of 60 puts the button at 724; its height in the bar is left
    // alone.
    ButtnQuit->move(Pictool->ScaleWidth() - ButtnQuit->width() - 16, ButtnQuit->y());
}
}
