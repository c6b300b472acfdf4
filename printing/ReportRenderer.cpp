#include "core/Mmain.h"
#include "platform/app.h"
#include "platform/msgbox.h"
#include "platform/textlines.h"
#include "printing/Frmreport.h"
#include "printing/ReportText.h"
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cmath>

// The report page renderer: one layout, drawn on the printer ("打印") or on
// the preview's page (预览). A page: the logo, the hospital name, the title,
// the grid of up to 20 captioned values between two rules; on the first page
// the row of report images; the sections 21 to 25 wrapped to the width; the
// footer with up to three captioned values, a rule and the print date.

namespace {
const QString Title = QStringLiteral("放 射 检 查 报 告 单");

// A failure that ends a render: shown as "number:description".
struct RenderError {
    int Number;
    QString Description;
};

void report(const RenderError& e) {
    MsgBox(QString::number(e.Number) + ":" + e.Description, vb::vbCritical, QStringLiteral("错误"));
}

// A header value as it fits its column: its first line, cut with "…" where
// it would pass the column's width in the target's current font. What
// fits is printed whole; a column too narrow even for "…" shows nothing.
QString fittedToColumn(const DrawTarget& t, const QString& value, double width) {
    const qsizetype lineEnd = TextLines::FirstBreak(value);
    const QString line = lineEnd < 0 ? value : value.left(lineEnd);
    // The tolerance absorbs the rounding of a width that was made to measure
    // (a caption moved right by exactly the value's width).
    if (lineEnd < 0 && t.TextWidth(line) <= width + 1e-6) return line;
    const QString more = QStringLiteral("…");
    if (t.TextWidth(more) > width) return QString();
    // The longest start of the line that fits with the mark: widths grow
    // with the length, so halving finds it in a few measures.
    qsizetype lo = 0, hi = line.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (t.TextWidth(line.left(mid) + more) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    // A character outside the basic plane is kept whole or not at all.
    if (lo > 0 && line.at(lo - 1).isHighSurrogate()) --lo;
    return line.left(lo) + more;
}

// The width a header value takes when nothing cuts it: its first line, and
// the "…" that a second line costs.
double uncutWidth(const DrawTarget& t, const QString& value) {
    const qsizetype lineEnd = TextLines::FirstBreak(value);
    return lineEnd < 0 ? t.TextWidth(value) : t.TextWidth(value.left(lineEnd) + QStringLiteral("…"));
}

QImage loadPicture(const QString& file) {
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QImage img = reader.read();
    if (img.isNull()) throw RenderError{481, QStringLiteral("无效图片")};
    return img;
}
}

DrawTarget& Frmreport::target(const QString& mode) {
    if (mode == PrintMode) return Printer::Instance();
    return *Picpaper();
}

bool Frmreport::present(int p) const { return !PositionLabels[p].isEmpty() && !PositionColumns[p].isEmpty(); }

// The value printed at a position: the reports column its column text names.
QString Frmreport::valueAt(int p) const {
    bool ok = false;
    const double v = ReportText::ToNumber(PositionColumns[p], &ok);
    if (!ok) throw RenderError{13, QStringLiteral("类型不匹配")};
    const double c = std::floor(v);
    if (c < 0 || c > 25) throw RenderError{9, QStringLiteral("下标越界")};
    return ReportValues[int(c)];
}

void Frmreport::ComputeFooterReserve(const QString& mode) {
    DrawTarget& t = target(mode);
    const ReportDrawMetrics& m = DrawMetrics;
    const int f = ReportFonts[7].Size > ReportFonts[8].Size ? 7 : 8;
    ApplyReportFont(t, 9, mode);
    const double h9 = t.TextHeight("国");
    ApplyReportFont(t, 6, mode);
    const double h6 = t.TextHeight("国");
    ApplyReportFont(t, f, mode);
    const double hf = t.TextHeight("国");
    FooterReserve = m.Bottom + h9 + h6;
    auto any = [this](int p) { return !PositionLabels[p].isEmpty() || !PositionColumns[p].isEmpty(); };
    if (any(26))
        FooterReserve += 2 * hf + 3.5 * m.LineSpacing1;
    else if (any(27) || any(28))
        FooterReserve += hf + 2.5 * m.LineSpacing1;
    else
        FooterReserve += 1.5 * m.LineSpacing1;
}

bool Frmreport::RenderReport(const QString& mode, int page) {
    const bool printing = mode == PrintMode;
    RenderPageNumber = 1;
    ComputePreviewMetrics(mode);
    ComputeFooterReserve(mode);
    DrawTarget& t = target(mode);
    const ReportDrawMetrics& m = DrawMetrics;
    const double L = m.Left, W = m.PageWidth, g1 = m.LineSpacing1, P = m.PictureSide;
    try {
        if (!printing) {
            // The sheet with its unprintable margin, and the printable area on it.
            auto px = [](double mm) { return int(std::lround(mm * PageSurface::ScreenDpi / 25.4)); };
            PicpaperFrame()->resize(px(W + 2 * m.OffsetX), px(m.PageHeight + 2 * m.OffsetY));
            Picpaper()->setGeometry(px(m.OffsetX), px(m.OffsetY), px(W), px(m.PageHeight));
        }
        DrawPageHeader(mode, false);

        // The row of report images, centred.
        if (Settings.PrintImages) {
            int n = 0;
            for (int s = 1; s <= 4; ++s)
                if (!ReportImageFiles[s].isEmpty()) ++n;
            const double rowWidth = n > 0 ? n * P + (n - 1) * g1 / 2 : 0;
            double x = (W - rowWidth) / 2;
            const double y = t.CurrentY;
            for (int s = 1; s <= 4; ++s) {
                if (ReportImageFiles[s].isEmpty() || !QFileInfo::exists(ReportImageFiles[s])) continue;
                t.PaintPicture(loadPicture(ReportImageFiles[s]), x, y, P, P);
                x += P + g1 / 2;
            }
            if (n > 0) t.CurrentY = y + P;
        }
        t.CurrentY += g1;
        if (CheckPageBreak(mode, page)) return true;

        // The sections 21 to 25.
        t.CurrentX = L;
        for (int k = 21; k <= 25; ++k) {
            if (!present(k)) continue;
            if (k >= 22) {
                t.CurrentY += m.SectionSpacing[k - 22];
                if (CheckPageBreak(mode, page)) return true;
                t.CurrentX = L;
            }
            ApplyReportFont(t, 5, mode);
            t.Print(PositionLabels[k] + ": ");
            t.CurrentX = L;
            t.CurrentY += g1;
            if (CheckPageBreak(mode, page)) return true;
            ApplyReportFont(t, 6, mode);
            if (PrintWrappedText(valueAt(k), 100, mode, page, 6)) return true;
        }
        DrawPageFooter(mode);
    } catch (const RenderError& e) {
        report(e);
        if (printing) Printer::Instance().KillDoc();
        return false;
    }
    if (printing && !Printer::Instance().EndDoc()) {
        const QString reason = Printer::Instance().LastError();
        MsgBox(QStringLiteral("报告未能送到打印机") + (reason.isEmpty() ? QString() : "\r\n" + reason), vb::vbCritical,
               QStringLiteral("错误"));
        return false;
    }
    PageCount = RenderPageNumber;
    return true;
}

void Frmreport::DrawPageHeader(const QString& mode, bool newPage) {
    const bool printing = mode == PrintMode;
    DrawTarget& t = target(mode);
    const ReportDrawMetrics& m = DrawMetrics;
    const double L = m.Left, R = m.Right, W = m.PageWidth, g1 = m.LineSpacing1;
    const double q = (W - L - R) / 4;
    try {
        // 1.
        if (!printing)
            Picpaper()->Cls();
        else if (newPage)
            Printer::Instance().NewPage();

        // 2. The logo, as high as the two title lines; stored lengths,
        // zoomed in the preview.
        ApplyReportFontUnzoomed(t, 1);
        double h = t.TextHeight("国");
        ApplyReportFontUnzoomed(t, 2);
        h += t.TextHeight("国") + Settings.LineSpacing1 + 2;
        const QString logo = App::File(QStringLiteral("head.bmp"));
        if (QFileInfo::exists(logo)) {
            const QImage img = loadPicture(logo);
            const double z = printing ? 1.0 : double(PreviewZoom);
            const double lh = h * img.height() / std::max(1, img.width());
            t.PaintPicture(img, (Settings.Left + 2) * z, (Settings.Top - 1) * z, h * z, lh * z);
        }

        // 3. The hospital name; an unset one prints the title instead.
        ApplyReportFont(t, 1, mode);
        QString& name = Mmain::HospitalName;
        if (name.trimmed().isEmpty() && name.size() < 3) name = Title;
        t.CurrentX = (W - t.TextWidth(name)) / 2;
        t.CurrentY = m.Top;
        t.Print(name);

        // 4. The title.
        ApplyReportFont(t, 2, mode);
        t.CurrentX = (W - t.TextWidth(Title)) / 2;
        t.CurrentY += g1;
        t.Print(Title);
        t.CurrentY += g1;

        // 5. The grid, 5 rows of 4 captioned values.
        auto captionLeft = [&](int c) { return c == 1 ? L : c == 2 ? L + q : c == 3 ? L + 2 * q : L + 3 * q - 5; };
        auto columnRight = [&](int c) { return c < 4 ? captionLeft(c + 1) : W - R; };
        for (int r = 1; r <= 5; ++r) {
            // Where the row's captions stand. A row's empty cells are room
            // for all of its values: a caption after a value too long for
            // its column moves right, as far as that value needs but no
            // farther than the empty cells right of the caption give, so
            // that the rest of the row still fits before the margin. Where
            // everything fits, and in a row without empty cells, every
            // caption stays at its column.
            double captionAt[5] = {0, captionLeft(1), captionLeft(2), captionLeft(3), captionLeft(4)};
            int shown = 0;
            for (int c = 1; c <= 4; ++c) shown += present(4 * (r - 1) + c) ? 1 : 0;
            if (shown >= 2 && shown < 4) {
                ApplyReportFont(t, 4, mode);
                double room[5] = {};
                for (int c = 4; c >= 1; --c)
                    room[c] = c == 4 ? 0 : room[c + 1] + (present(4 * (r - 1) + c + 1) ? 0 : columnRight(c + 1) - captionLeft(c + 1));
                double valueEnd = -1;  // where the value before ends, with its blank
                for (int c = 1; c <= 4; ++c) {
                    const int p = 4 * (r - 1) + c;
                    if (!present(p)) continue;
                    if (valueEnd >= 0) captionAt[c] = std::min(std::max(captionLeft(c), valueEnd), captionLeft(c) + room[c]);
                    // A failing column text fails below, where it is printed.
                    QString value;
                    try {
                        value = valueAt(p);
                    } catch (const RenderError&) {
                    }
                    valueEnd = captionAt[c] + t.TextWidth(PositionLabels[p] + ": ") + uncutWidth(t, value) +
                               t.TextWidth(QStringLiteral(" "));
                }
            }
            bool rowEmpty = true;
            for (int c = 1; c <= 4; ++c) {
                const int p = 4 * (r - 1) + c;
                if (!PositionLabels[p].isEmpty() || !PositionColumns[p].isEmpty()) rowEmpty = false;
                const double captionX = captionAt[c];
                if (present(p)) {
                    ApplyReportFont(t, 3, mode);
                    const double h3 = t.TextHeight("国");
                    if (c == 1 && r >= 2) t.CurrentY += g1;
                    if (c >= 2) t.CurrentY -= h3;
                    const QString caption = PositionLabels[p] + ": ";
                    t.CurrentX = captionX;
                    t.Print(caption);
                    const QString value = valueAt(p);
                    ApplyReportFont(t, 4, mode);
                    t.CurrentX = captionX + t.TextWidth(caption);
                    t.CurrentY -= t.TextHeight("国");
                    // The value ends a blank short of the next caption
                    // printed on its row, or at the right margin, on any
                    // paper (the report itself keeps the whole value).
                    int next = c + 1;
                    while (next <= 4 && !present(4 * (r - 1) + next)) ++next;
                    const double columnEnd = next <= 4 ? captionAt[next] : W - R;
                    const double gap = next <= 4 ? t.TextWidth(QStringLiteral(" ")) : 0;
                    t.Print(fittedToColumn(t, value, columnEnd - gap - t.CurrentX));
                } else if (c == 1) {
                    ApplyReportFont(t, 3, mode);
                    t.CurrentY += (r == 1 ? 0 : g1) + t.TextHeight("国");
                }
            }
            if (rowEmpty) {
                ApplyReportFont(t, 3, mode);
                t.CurrentY -= t.TextHeight("国") + (r == 1 ? 0 : g1);
            }
            if (r == 1) {
                // 6. The first rule.
                if (printing)
                    t.DrawWidth = 10;
                else
                    t.DrawWidth = PreviewZoom < 0.5f ? 1 : int(std::nearbyint(2 * double(PreviewZoom)));
                t.ForeColor = Settings.RuleColor;
                t.CurrentX = L;
                t.CurrentY += g1 / 2;
                t.Line(L, t.CurrentY, W - R, t.CurrentY);
            }
        }
        // 7. The second rule.
        t.ForeColor = Settings.RuleColor;
        t.CurrentY += g1;
        t.Line(L, t.CurrentY, W - R, t.CurrentY);
        t.CurrentX = L;
        t.CurrentY += g1;
        ApplyReportFont(t, 6, mode);
    } catch (const RenderError& e) {
        // A printed page without its header would be a wrong report: the
        // print fails as a whole. The preview shows what could be drawn.
        if (printing) throw;
        report(e);
    }
}

void Frmreport::DrawPageFooter(const QString& mode) {
    DrawTarget& t = target(mode);
    const ReportDrawMetrics& m = DrawMetrics;
    const double L = m.Left, R = m.Right, W = m.PageWidth, H = m.PageHeight, g1 = m.LineSpacing1;
    const double q = (W - L - R) / 4;
    // 1.
    const int f = ReportFonts[7].Size > ReportFonts[8].Size ? 7 : 8;
    ApplyReportFont(t, f, mode);
    const double hf = t.TextHeight("国");
    ApplyReportFont(t, 9, mode);
    const double h9 = t.TextHeight("国");
    t.CurrentY = H - (m.Bottom + 2.5 * g1 + 2 * hf + h9);

    auto captioned = [&](int p, double x) {
        const QString caption = PositionLabels[p] + ": ";
        t.CurrentX = x;
        t.Print(caption);
        const QString value = valueAt(p);
        ApplyReportFont(t, 8, mode);
        t.CurrentX = x + t.TextWidth(caption);
        t.CurrentY -= t.TextHeight("国");
        t.Print(value);
    };
    // 2.
    ApplyReportFont(t, 7, mode);
    if (present(26))
        captioned(26, L + 3 * q);
    else
        t.CurrentY += t.TextHeight("国");
    // 3.
    ApplyReportFont(t, 7, mode);
    if (present(27)) {
        t.CurrentY += g1;
        captioned(27, L + 2 * (W - L - R) / 5);
    } else {
        t.CurrentY += g1 + t.TextHeight("国");
    }
    // 4.
    if (present(28)) {
        ApplyReportFont(t, 7, mode);
        t.CurrentY -= t.TextHeight("国");
        captioned(28, L + 3 * q);
    }
    // 5.
    t.ForeColor = Settings.RuleColor;
    t.CurrentX = L;
    t.CurrentY += g1;
    t.Line(L, t.CurrentY, W - R, t.CurrentY);
    // 6.
    ApplyReportFont(t, 9, mode);
    t.CurrentX = L;
    t.CurrentY += g1 / 2;
    t.Print(QStringLiteral("打印日期： ") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm")) +
            QStringLiteral("     ") + Settings.FooterText);
}

bool Frmreport::CheckPageBreak(const QString& mode, int page) {
    DrawTarget& t = target(mode);
    if (t.CurrentY <= DrawMetrics.PageHeight - FooterReserve) return false;
    DrawPageFooter(mode);
    if (mode == PreviewMode && page >= 1 && RenderPageNumber == page) {
        ++RenderPageNumber;
        return true;
    }
    DrawPageHeader(mode, true);
    ++RenderPageNumber;
    return false;
}

bool Frmreport::PrintWrappedText(const QString& text, int maxLines, const QString& mode, int page, int fontNumber) {
    DrawTarget& t = target(mode);
    const ReportDrawMetrics& m = DrawMetrics;
    const double d = mode == PrintMode ? 1.0 : double(PreviewZoom);
    // A line is full once it reaches the available width, a little short of
    // the right margin; it never passes the margin, where the header's rules
    // and values end.
    const double edge = m.PageWidth - m.Left - m.Right;
    const double available = edge - 2 * d;
    // Every line break ends a paragraph: the LF that the text box gives as
    // much as the CR LF of rows that an older installation wrote. Each one
    // counts as a line and is followed by the page-break test.
    const QChar CR('\r');
    const QString s = TextLines::Unified(text, QString(CR));
    int i = 0, lines = 0;
    const int n = int(s.size());
    for (;;) {
        if (i >= n) return false;
        ApplyReportFont(t, fontNumber, mode);
        if (lines >= maxLines) return false;
        // Lines break between any two characters. A character that would
        // pass the margin goes to the next line, unless it is the line's
        // first: one too wide for any line still prints, alone.
        const int start = i;
        QString line;
        double width = 0;
        while (i < n && s[i] != CR && width < available) {
            const int len = s[i].isHighSurrogate() && i + 1 < n && s[i + 1].isLowSurrogate() ? 2 : 1;
            const QString longer = line + s.mid(i, len);
            const double w = t.TextWidth(longer);
            if (w > edge && !line.isEmpty()) break;
            line = longer;
            width = w;
            i += len;
        }
        const bool widthBreak = i < n && s[i] != CR;
        // Closing punctuation never starts a line nor opening punctuation
        // ends one: the characters before such a break go down with it, as
        // long as the line keeps one.
        if (widthBreak && i - start > 1) {
            int b = i;
            while (b - start > 1 && !ReportText::MayBreakBetween(s[b - 1], s[b])) --b;
            if (b != i && ReportText::MayBreakBetween(s[b - 1], s[b])) {
                line.truncate(b - start);
                i = b;
            }
        }
        t.Print(line);
        if (widthBreak || (i >= n && width >= available)) {
            t.CurrentX = m.Left;
            t.CurrentY += m.LineSpacing2;
            if (CheckPageBreak(mode, page)) return true;
            ++lines;
        }
        if (i < n && s[i] == CR) {
            if (CheckPageBreak(mode, page)) return true;
            t.CurrentX = m.Left;
            t.CurrentY += m.LineSpacing2;
            ++i;
            ++lines;
        }
    }
}
