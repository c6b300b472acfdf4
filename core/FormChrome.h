#pragma once
#include <QList>
#include <QString>
#include <cstdint>

class FormWindow;
class LineControl;
class PictureBox;
class QWidget;
class ThemedButton;

// The chrome that the forms draw from the theme palette (Mmain::ThemePalette):
// panel frames, tool lines, panel sides, gradient title bands, the login
// title bar, the two button colour styles and the theme appliers of the list
// forms and the small dialogs. One implementation for every form: each form
// calls these with its own controls.
//
// Every drawing goes into the picture box's persistent drawing (PictureBox
// Line/Print), so it survives repaints; a form redraws from its box's Resize
// (OnResize) or Paint (OnPaint) handler where the drawing depends on the size.
// W and H below are the box's ScaleWidth and ScaleHeight at the time of the
// call, T the palette's TitleBarHeight. Lines end before their end point, as
// the picture box's line statement does. Nothing is cached: each call reads
// the palette as it stands.
namespace FormChrome {

// The colour of row i of n of a vertical gradient: c2 at i = 0, c1 at i = n
// (c2 is the top colour, c1 the bottom one). Per channel
// c2 + round((c1 - c2) * i / n), rounded to the nearest whole number with
// halves to the even neighbour; n = 0 gives c2.
int32_t VerticalGradient(int32_t c1, int32_t c2, int i, int n);

// A one-pixel rectangle in ThemeLineColor on the box's outermost pixels.
void DrawFrame(PictureBox* box);
// One ThemeLineColor line along the bottom row (H - 1) of a tool bar.
void DrawToolLine(PictureBox* toolbar);
// From the box's Resize: ThemeLineColor lines down the left and right
// columns, then the box's Line control (a child of the box) moved to the
// bottom row (Y1 = Y2 = H - 1; X1 and X2 as designed). The top is not drawn.
void DrawPanelSides(PictureBox* box, LineControl* lineControl);
// ThemeLineColor lines on rows 0 and T, and rows 1 .. T-1 painted as the
// gradient from GradientColor2 (top) to GradientColor1 (row T-1).
void DrawTitleBand(PictureBox* box);
// The caption in black in the box's own font, centred in the title band.
void PrintTitleCaption(PictureBox* box, const QString& caption);
// A titled panel: DrawTitleBand, lines down both sides and the caption
// (PrintTitleCaption). The bottom is not drawn.
void DrawPanelTitle(PictureBox* box, const QString& caption);
// DrawTitleBand, lines down both sides and along the bottom row, and the
// caption (PrintTitleCaption).
void DrawGradientTitle(PictureBox* box, const QString& caption);
// The sign-in form's title strip (its Paint handler): rows 1 .. H-2 as the
// gradient GradientColor2 -> GradientColor1 and a ThemeLineColor line on the
// bottom row; row 0 keeps the back colour.
void DrawLoginTitle(PictureBox* box);

// The two button colour styles: fixed lists of (property, palette slot)
// applied in order to one button. The tool-bar style is flat, with the tool
// bar's own colour at rest; the dialog style is framed with a white-to-grey
// face.
void ToolbarButtonStyle(ThemedButton* button);
void DialogButtonStyle(ThemedButton* button);

// The list forms' theme applier, from Form_Load before the list is filled:
// Pictool back ToolbarBackColor, form back FormBackColor, Picdata back
// PanelBackColor, DrawToolLine(Pictool), DrawFrame(Picdata), then
// ToolbarButtonStyle on each tool-bar button in the order given. A form with
// more to draw (the template form's tree title) draws it after this call.
void ApplyListFormTheme(FormWindow* form, PictureBox* Pictool, PictureBox* Picdata,
                        const QList<ThemedButton*>& toolbarButtons);
// The small dialogs' theme applier, from Form_Load: form back PanelBackColor,
// Picdata back white, DrawFrame(Picdata), then DialogButtonStyle on each
// button in the order given.
void ApplyDialogTheme(FormWindow* form, PictureBox* Picdata, const QList<ThemedButton*>& buttons);

// The resize of a tool bar with a quit button at its right end (its Resize
// handler): DrawToolLine(Pictool), then the quit button's Left =
// Pictool.ScaleWidth - its Width - 16 (negative when the bar is too narrow).
void ToolbarResize(PictureBox* Pictool, QWidget* ButtnQuit);
}
