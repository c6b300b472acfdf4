#include "query/GridPrinter.h"
#include "core/Modini.h"
#include "platform/flexgrid.h"
#include "platform/msgbox.h"
#include "platform/printer.h"
#include "platform/textlines.h"
#include "printing/ReportText.h"
#include <cmath>
#include <limits>

namespace {
// The space kept between a cell's text and its borders, in twips.
constexpr double TextInset = 20;
// A text is cut where its width and this much no longer fit its cell.
constexpr double TextRoom = 40;
// A column this narrow, or narrower, prints no text.
constexpr int NarrowestTextColumn = 40;

// A failure, said as "number：description".
struct Failure {
    int Number = 0;
    QString Description;
};

void say(const Failure& f) {
    MsgBox(QString::number(f.Number) + QStringLiteral("：") + f.Description, vb::vbCritical, QStringLiteral("错误"));
}

const Failure TypeMismatch{13, QStringLiteral("类型不匹配")};
const Failure Overflow{6, QStringLiteral("溢出")};

QString setting(const char* key) {
    return Modini::ReadIni(QStringLiteral("gridprint"), QString::fromLatin1(key), QString(), Modini::IniPath());
}

// Where the text of a cell starts for an alignment (0 to 8 as left, centre,
// right by top, centre, bottom; 9 general, as left centre).
QPointF textStart(int alignment, double X, double Y, double W, double H, double T, double A) {
    const int horizontal = alignment >= 0 && alignment <= 8 ? alignment / 3 : 0;
    const int vertical = alignment >= 0 && alignment <= 8 ? alignment % 3 : 1;
    const double x = horizontal == 0 ? X + TextInset : horizontal == 1 ? X + (W - T) / 2 : X + W - T - TextInset;
    const double y = vertical == 0 ? Y + TextInset / 2 : vertical == 1 ? Y + (H - A) / 2 : Y + H - A - TextInset / 2;
    return {x, y};
}

// Draws the cells of one grid on the printer, page by page.
class GridPage {
public:
    GridPage(FlexGrid& grid, Printer& printer) : g(grid), p(printer) {}

    void Cell(int r, int c, double X, double Y, const GridPrinter::Block& rows, const GridPrinter::Block& cols);

private:
    void applyFont(int r);
    QString cut(const QString& text, double width, double* shownWidth);

    FlexGrid& g;
    Printer& p;
};

void GridPage::Cell(int r, int c, double X, double Y, const GridPrinter::Block& rows, const GridPrinter::Block& cols) {
    const double w = g.ColWidth(c), h = g.RowHeight(r);
    const QString text = g.TextMatrix(r, c);
    bool keepText = true;
    bool left = true, right = true, top = true, bottom = true;
    double spanWidth = 0, spanHeight = 0;
    // Equal neighbours of a merged row share one cell: no borders between
    // them, and the text once, by the first, across all of them.
    if (g.MergeRow(r) && !text.isEmpty()) {
        if (c != cols.First && g.TextMatrix(r, c - 1) == text) {
            left = false;
            keepText = false;
        }
        right = c == cols.Last || g.TextMatrix(r, c + 1) != text;
        if (keepText)
            for (int k = c; k <= cols.Last && g.TextMatrix(r, k) == text; ++k) spanWidth += g.ColWidth(k);
    } else {
        spanWidth = w;
    }
    if (g.MergeCol(c) && !text.isEmpty()) {
        if (r != rows.First && g.TextMatrix(r - 1, c) == text) {
            top = false;
            keepText = false;
        }
        bottom = r == rows.Last || g.TextMatrix(r + 1, c) != text;
        if (keepText)
            for (int k = r; k <= rows.Last && g.TextMatrix(k, c) == text; ++k) spanHeight += g.RowHeight(k);
    } else {
        spanHeight = h;
    }
    // A border of no length (of a hidden row or column) prints nothing.
    if (h > 0) {
        if (left) p.Line(X, Y, X, Y + h);
        if (right) p.Line(X + w, Y, X + w, Y + h);
    }
    if (w > 0) {
        if (top) p.Line(X, Y, X + w, Y);
        if (bottom) p.Line(X, Y + h, X + w, Y + h);
    }

    if (w <= NarrowestTextColumn || !keepText || text.isEmpty()) return;
    applyFont(r);
    double shownWidth = 0;
    const QString shown = cut(text, spanWidth, &shownWidth);
    const QPointF at =
        textStart(g.CellAlignment(), X, Y, spanWidth, spanHeight, shownWidth, p.TextHeight(QStringLiteral("A")));
    p.CurrentX = float(at.x());
    p.CurrentY = float(at.y());
    p.Print(shown);
}

// The title, date and header rows print in the font and colour of their
// first cell, which becomes the grid's current cell (its alignment serves the
// rows below as well); the other rows in the grid's own.
void GridPage::applyFont(int r) {
    if (r <= 2) {
        g.SetCol(0);
        g.SetRow(r);
        p.SetFontSize(g.CellFontSize());
        p.SetFontBold(g.CellFontBold());
        if (g.CellFontName() != p.FontName()) p.SetFontName(g.CellFontName());
        p.SetFontItalic(g.CellFontItalic());
        p.ForeColor = g.CellForeColor();
        p.SetFontStrikethru(g.CellFontStrikeThrough());
        p.SetFontUnderline(g.CellFontUnderline());
        return;
    }
    const QFont& f = g.font();
    p.SetFontSize(f.pointSizeF());
    p.SetFontBold(f.bold());
    if (f.family() != p.FontName()) p.SetFontName(f.family());
    p.SetFontItalic(f.italic());
    p.ForeColor = g.ForeColor;
    p.SetFontStrikethru(f.strikeOut());
    p.SetFontUnderline(f.underline());
}

// The text up to its first line break, and no further than fits the width
// with room to spare: nothing is wrapped. Its printed width comes with it.
QString GridPage::cut(const QString& text, double width, double* shownWidth) {
    const QString line = text.left(TextLines::FirstBreak(text));
    *shownWidth = line.isEmpty() ? 0 : p.TextWidth(line);
    if (line.isEmpty() || *shownWidth + TextRoom <= width) return line;
    double fitting = 0;
    for (qsizetype i = 1; i <= line.size(); ++i) {
        const double w = p.TextWidth(line.left(i));
        if (w + TextRoom > width) {
            *shownWidth = fitting;
            return line.left(i - 1);
        }
        fitting = w;
    }
    return line;
}
}

QList<GridPrinter::Block> GridPrinter::CutIntoBlocks(const QVector<int>& sizes, double available) {
    QList<Block> blocks;
    const int n = int(sizes.size());
    for (int first = 0; first < n;) {
        double sum = 0;
        int next = first;
        while (next < n && sum + sizes[next] <= available) sum += sizes[next++];
        if (next == first) ++next;
        blocks.append({first, next - 1});
        first = next;
    }
    return blocks;
}

void GridPrinter::SetupGridPrinter() {
    // Reading. Each paper or margin that holds no number is read as none (the
    // printer's own paper, a margin of 0); the first is said.
    Failure failed;
    auto fail = [&failed](const Failure& f) {
        if (failed.Number == 0) failed = f;
    };
    GridPrinterName = setting("mPrinter");
    bool paperRead = false;
    {
        bool ok = false;
        const qint64 id = ReportText::ToWhole(setting("mPaper"), &ok);
        if (!ok)
            fail(TypeMismatch);
        else if (id < std::numeric_limits<int32_t>::min() || id > std::numeric_limits<int32_t>::max())
            fail(Overflow);
        else
            paperRead = true;
        GridPaperId = paperRead ? int32_t(id) : 0;
    }
    GridColorMode = setting("mColor");
    GridOrientation = setting("mDirection");
    GridPrintQuality = setting("mQuality");
    auto margin = [&](const char* key) {
        bool ok = false;
        const double mm = ReportText::ToNumber(setting(key), &ok);
        if (!ok) {
            fail(TypeMismatch);
            return 0.0f;
        }
        const double twips = mm * 1440.0 / 25.4;
        if (std::fabs(twips) > double(std::numeric_limits<float>::max())) {
            fail(Overflow);
            return 0.0f;
        }
        return float(twips);
    };
    GridMarginTop = margin("bTop");
    GridMarginBottom = margin("bBotton");
    GridMarginLeft = margin("bLeft");
    GridMarginRight = margin("bRight");
    if (failed.Number != 0) say(failed);

    // Applying: what the printer refuses it keeps of its own, unsaid.
    Printer& printer = Printer::Instance();
    for (const QString& name : Printer::DeviceNames())
        if (name == GridPrinterName) {
            printer.Select(name);
            break;
        }
    if (paperRead && GridPaperId >= -32768 && GridPaperId <= 32767) printer.SetPaperSize(GridPaperId);
    qint64 v = 0;
    if (ReportText::ToInteger16(GridColorMode, &v)) printer.SetColorMode(int(v));
    if (ReportText::ToInteger16(GridOrientation, &v)) printer.SetOrientation(int(v));
    if (ReportText::ToInteger16(GridPrintQuality, &v)) printer.SetPrintQuality(int(v));
    printer.SetScaleMode(ScaleModes::vbTwips);
    if (printer.HasDevice()) {
        GridPageWidth = int32_t(std::nearbyint(printer.ScaleWidth()));
        GridPageHeight = int32_t(std::nearbyint(printer.ScaleHeight()));
    }
}

bool GridPrinter::PrintGrid(FlexGrid& g) {
    Printer& p = Printer::Instance();
    if (!p.HasDevice()) {
        MsgBox(QStringLiteral("没有安装打印机，请安装后再进行此操作"), vb::vbInformation, QStringLiteral("提示"));
        return false;
    }
    const int rows = g.Rows(), cols = g.Cols();
    if (rows <= 0 || cols <= 0) return false;

    QVector<int> heights(rows), widths(cols);
    for (int r = 0; r < rows; ++r) heights[r] = g.RowHeight(r);
    for (int c = 0; c < cols; ++c) widths[c] = g.ColWidth(c);
    const double left = std::nearbyint(GridMarginLeft), top = std::nearbyint(GridMarginTop);
    const double availableHeight = double(GridPageHeight) - double(GridMarginTop) - double(GridMarginBottom);
    const double availableWidth = double(GridPageWidth) - double(GridMarginRight) - double(GridMarginLeft);

    // The print reads the first rows' formats through the current cell; the
    // user's cell and selection come back afterwards.
    const int row = g.Row(), col = g.Col(), rowSel = g.RowSel(), colSel = g.ColSel();
    const bool redraw = g.Redraw();
    g.SetRedraw(false);

    p.SetScaleMode(ScaleModes::vbTwips);
    p.DrawWidth = 5;
    GridPage page(g, p);
    bool firstPage = true;
    for (const Block& rowBlock : CutIntoBlocks(heights, availableHeight)) {
        for (const Block& colBlock : CutIntoBlocks(widths, availableWidth)) {
            if (!firstPage) p.NewPage();
            firstPage = false;
            double Y = top;
            for (int r = rowBlock.First; r <= rowBlock.Last; ++r) {
                double X = left;
                for (int c = colBlock.First; c <= colBlock.Last; ++c) {
                    page.Cell(r, c, X, Y, rowBlock, colBlock);
                    X += widths[c];
                }
                Y += heights[r];
            }
        }
    }

    g.SetRow(row);
    g.SetCol(col);
    g.SetRowSel(rowSel);
    g.SetColSel(colSel);
    g.SetRedraw(redraw);

    // The document goes to the printer whole, or not at all.
    if (!p.EndDoc()) {
        const QString reason = p.LastError();
        say({482, QStringLiteral("打印机错误") + (reason.isEmpty() ? QString() : QStringLiteral("\r\n") + reason)});
        return false;
    }
    return true;
}
