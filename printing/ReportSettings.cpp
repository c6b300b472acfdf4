/*
 * Reads the report's print settings into Settings, ReportFonts and the print positions, passes the
 * printer values on to the chosen printer and measures its printable area. ComputePreviewMetrics
 * then turns these lengths into DrawMetrics: unchanged millimetres for printing, or lengths scaled
 * to the zoomed text for the preview. LoadReportSettings has to run first, because the metrics and
 * ApplyReportFont read what it stored, and the metrics have to be computed again after the
 * settings or the zoom change.
 */
#include "printing/Frmreport.h"
#include "printing/ReportText.h"
#include <cmath>

// The report print settings: options.ini [printer], [parameter], [font1] to
// [font9] and [rptxm], turned into the preview's drawing state.

namespace {
QString ini(const QString& section, const QString& key) { return ReportText::ReadSetting(section, key); }

// A length or factor; a key that is missing or holds no number reads as the
// value the settings file is delivered with.
float number(const QString& section, const QString& key, float delivered) {
    // Only an unreadable text falls back. A written 0 is a number and is kept, so "0" for bTop
    // gives no margin while an empty text gives 10.
    bool ok = false;
    const double v = ReportText::ToNumber(ini(section, key), &ok);
    return ok ? float(v) : delivered;
}

// The delivered fonts: size and bold, 宋体 in black.
struct DeliveredFont {
    float size;
    bool bold;
};
// The entry at index 0 is a filler, so that the font numbers 1 to 9 index the table directly.
constexpr DeliveredFont DeliveredFonts[10] = {{0, false},    {18, true},    {16, true},  {10.5f, true}, {10.5f, false},
                                              {12, true},    {12, false},   {10.5f, true}, {10.5f, false}, {9, false}};
}

// A value that is no number or lies beyond 16 bits is skipped, so that property is not touched.
// The scale mode is set here because LoadReportSettings reads ScaleWidth and ScaleHeight
// afterwards as millimetres.
void ReportPrintSettings::ApplyTo(Printer& printer) const {
    printer.SetPaperSize(PaperId);
    qint64 v = 0;
    if (ReportText::ToInteger16(ColorMode, &v)) printer.SetColorMode(int(v));
    if (ReportText::ToInteger16(Orientation, &v)) printer.SetOrientation(int(v));
    if (ReportText::ToInteger16(PrintQuality, &v)) printer.SetPrintQuality(int(v));
    printer.SetScaleMode(ScaleModes::vbMillimeters);
}

void Frmreport::LoadReportSettings() {
    // 2. [printer]
    Settings.PrinterName = ini("printer", "mPrinter");
    bool ok = false;
    // The range is tested on the 64-bit value before it is narrowed; a larger number would
    // otherwise wrap into some other paper.
    const qint64 paper = ReportText::ToWhole(ini("printer", "mPaper"), &ok);
    // Without a readable paper the printer keeps its own.
    Settings.PaperId = ok && paper >= INT32_MIN && paper <= INT32_MAX ? int32_t(paper) : 0;
    Settings.ColorMode = ini("printer", "mColor");
    Settings.Orientation = ini("printer", "mDirection");
    Settings.PrintQuality = ini("printer", "mQuality");

    // 3. [parameter]
    Settings.Top = number("parameter", "bTop", 10);
    Settings.Bottom = number("parameter", "bBotton", 10);
    Settings.Left = number("parameter", "bLeft", 15);
    Settings.Right = number("parameter", "bRight", 15);
    Settings.LineSpacing1 = number("parameter", "hjj", 3);
    Settings.LineSpacing2 = number("parameter", "hjj2", 1.5f);
    // The keys count from 1 and the array from 0: djj1 goes to index 0, djj4 to index 3.
    for (int i = 0; i < 4; ++i) Settings.SectionSpacing[i] = number("parameter", "djj" + QString::number(i + 1), 4);
    Settings.PictureSide = number("parameter", "PicWidth", 40);
    PreviewZoom = number("parameter", "Zoom", 1);
    // A zoom of nothing or less would draw no page at all.
    if (!(PreviewZoom > 0)) PreviewZoom = 1;
    Settings.PrintImages = ReportText::ToBoolean(ini("parameter", "bpic"), true);
    const qint64 rule = ReportText::ToWhole(ini("parameter", "LineColor"), &ok);
    Settings.RuleColor = ok && rule >= INT32_MIN && rule <= INT32_MAX ? int32_t(rule) : 0;
    Settings.HeaderText = ini("parameter", "rpthead");
    Settings.FooterText = ini("parameter", "rptfoot");

    // 4. The nine fonts.
    for (int i = 1; i <= 9; ++i) {
        const QString section = "font" + QString::number(i);
        ReportFontSetting& f = ReportFonts[i];
        f.Name = ini(section, "mFontname");
        f.Size = number(section, "mFontsize", DeliveredFonts[i].size);
        const qint64 color = ReportText::ToWhole(ini(section, "mforecolor"), &ok);
        f.Color = ok && color >= INT32_MIN && color <= INT32_MAX ? int32_t(color) : 0;
        f.Bold = ReportText::ToBoolean(ini(section, "mFontBold"), DeliveredFonts[i].bold);
        f.Italic = ReportText::ToBoolean(ini(section, "mFontItalic"), false);
        f.Strikethru = ReportText::ToBoolean(ini(section, "mFontStrikethru"), false);
        f.Underline = ReportText::ToBoolean(ini(section, "mFontUnderline"), false);
        // Font 1 alone is corrected after reading: 0xFF0000 itself stays, 0xFFFFFF becomes 0, and
        // a size of 10.5 is raised to 12.
        if (i == 1) {
            // The hospital name is never printed white or small; system
            // colours (negative) stay.
            if (f.Color > 0xFF0000) f.Color = 0;
            if (f.Size < 12) f.Size = 12;
        }
    }

    // 5. The 28 print positions.
    for (int p = 1; p <= 28; ++p) {
        const QString xm = ini("rptxm", "xm" + QString::number(p));
        if (xm.isEmpty()) {
            PositionLabels[p].clear();
        } else {
            // The number is floored and its range tested while it is still a double, so a huge one
            // is never cast to int. 3.7 takes caption 3; 0.5, 23 or a text without a number leaves
            // the label as it was, and only an empty entry clears it.
            const double v = ReportText::ToNumber(xm, &ok);
            if (ok) {
                const double k = std::floor(v);
                if (k >= 1 && k <= 22) PositionLabels[p] = ItemCaptions[int(k)];
            }
        }
        PositionColumns[p] = ini("rptxm", "id" + QString::number(p));
    }

    // 6. The printer of the settings, when it is installed; else the current
    // one stays.
    Printer& printer = Printer::Instance();
    // The printer is chosen before ApplyTo, since the paper, colour and direction belong to the
    // printer that is current at that moment.
    if (!Settings.PrinterName.isEmpty() && Printer::DeviceNames().contains(Settings.PrinterName))
        printer.Select(Settings.PrinterName);
    // 7. Each value the printer refuses leaves its property as it was.
    Settings.ApplyTo(printer);
    // 8. Without a printer the sizes keep what they held.
    if (printer.HasDevice()) {
        Settings.PrintableWidth = float(printer.ScaleWidth());
        Settings.PrintableHeight = float(printer.ScaleHeight());
        // Width is in twips, 1440 to the inch, and is converted to millimetres; half of what
        // exceeds the printable width is the edge on one side. 11906 twips are about 210 mm, so
        // with 200 mm printable the offset is about 5.
        Settings.OffsetX = float((printer.Width() / 1440.0 * 25.4 - Settings.PrintableWidth) / 2);
        Settings.OffsetY = float((printer.Height() / 1440.0 * 25.4 - Settings.PrintableHeight) / 2);
    }
    // 9.
    PageCount = 0;
    RenderPageNumber = 1;
    CurrentPage = 1;
}

// A number outside 1 to 9 leaves the target's font alone. Only PreviewMode applies the zoom: size
// 12 at zoom 1.5 is set as 18, and with any other mode text it stays 12.
void Frmreport::ApplyReportFont(DrawTarget& t, int n, const QString& mode) {
    if (n < 1 || n > 9) return;
    const ReportFontSetting& f = ReportFonts[n];
    t.SetFontName(f.Name);
    t.SetFontSize(mode == PreviewMode ? double(f.Size * PreviewZoom) : double(f.Size));
    t.ForeColor = f.Color;
    t.SetFontBold(f.Bold);
    t.SetFontItalic(f.Italic);
    t.SetFontStrikethru(f.Strikethru);
    t.SetFontUnderline(f.Underline);
}

void Frmreport::ApplyReportFontUnzoomed(DrawTarget& t, int n) { ApplyReportFont(t, n, PrintMode); }

// PrintMode copies the settings and leaves PreviewRatio and the offsets alone; a text that is
// neither mode changes nothing. The preview measures on Picpaper and leaves one of the probed
// fonts set there, so later drawing has to choose its own font.
void Frmreport::ComputePreviewMetrics(const QString& mode) {
    ReportDrawMetrics& m = DrawMetrics;
    const ReportPrintSettings& s = Settings;
    if (mode == PrintMode) {
        m.Left = s.Left;
        m.Right = s.Right;
        m.Top = s.Top;
        m.Bottom = s.Bottom;
        m.LineSpacing1 = s.LineSpacing1;
        m.LineSpacing2 = s.LineSpacing2;
        for (int i = 0; i < 4; ++i) m.SectionSpacing[i] = s.SectionSpacing[i];
        m.PictureSide = s.PictureSide;
        m.PageWidth = s.PrintableWidth;
        m.PageHeight = s.PrintableHeight;
        return;
    }
    if (mode != PreviewMode) return;
    DrawTarget& t = *Picpaper();
    const QString probe = QStringLiteral("国");
    ApplyReportFont(t, 6, PreviewMode);
    const double zoomed = t.TextWidth(probe);
    ApplyReportFontUnzoomed(t, 6);
    const double plain = t.TextWidth(probe);
    // The ratio comes from measured widths, so it follows the size the text really gets: 16 plain
    // and 25 zoomed give 1.5625 even if the zoom is 1.5. A width of 0 would divide by zero, hence
    // the zoom itself in that case.
    PreviewRatio = plain > 0 ? zoomed / plain : double(PreviewZoom);

    // The fixed lines of a page: heights of "国" unzoomed (U) and zoomed (Z).
    const int grid = ReportFonts[3].Size > ReportFonts[4].Size ? 3 : 4;
    const int footer = ReportFonts[7].Size > ReportFonts[8].Size ? 7 : 8;
    // The parameter hides the measured width of the same name outside the lambda.
    auto fixedLines = [&](bool zoomed) {
        auto h = [&](int n) {
            if (zoomed)
                ApplyReportFont(t, n, PreviewMode);
            else
                ApplyReportFontUnzoomed(t, n);
            return t.TextHeight(probe);
        };
        return h(1) + h(2) + 3 * h(grid) + h(5) + 2 * h(footer) + h(9);
    };
    const double U = fixedLines(false);
    const double Z = fixedLines(true);
    const double r = PreviewRatio;
    m.PageWidth = r * s.PrintableWidth;
    m.PageHeight = r * s.PrintableHeight + Z - r * U;
    m.Left = r * s.Left;
    m.Right = r * s.Right;
    m.Top = r * s.Top;
    m.Bottom = r * s.Bottom;
    m.LineSpacing1 = r * s.LineSpacing1;
    m.LineSpacing2 = r * s.LineSpacing2;
    for (int i = 0; i < 4; ++i) m.SectionSpacing[i] = r * s.SectionSpacing[i];
    m.PictureSide = r * s.PictureSide;
    m.OffsetX = r * s.OffsetX;
    m.OffsetY = r * s.OffsetY;
}
