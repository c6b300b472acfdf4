#pragma once
#include <QAbstractScrollArea>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringDecoder>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The grid of every list in the workstation, with the members, units and
// rules of the flex grid control that the forms were written against:
//
// - Rows and Cols count every row and column, fixed ones included; fixed rows
//   are rows 0 .. FixedRows-1 in the same index space as the data rows.
// - Row/Col is the current cell, RowSel/ColSel the other end of the
//   selection. Setting Row or Col collapses the whole selection onto the
//   current cell (RowSel = Row and ColSel = Col), so a block is selected by
//   setting Row and Col first, then RowSel and ColSel. This holds in every
//   SelectionMode; by row the grid paints whole rows whatever ColSel holds.
// - ColWidth and RowHeight are in twips; a width or height of 0 hides the
//   column or row; -1 gives back the default.
// - Cell... properties read and write the format of the current cell
//   (Row, Col); an unset format reads as the grid's own font and colours.
// - Colours are stored values (0x00BBGGRR, or a system colour with the top
//   bit set).
// - Events are Qt signals named after the control's events; mouse
//   coordinates are in twips relative to the grid, buttons 1 left, 2 right,
//   4 middle, shift 1 Shift, 2 Ctrl, 4 Alt. A right click does not move the
//   current cell or the selection. A left double-click raises MouseDown,
//   MouseUp, Click, DblClick, MouseUp: its second press raises DblClick in
//   place of MouseDown, and its second release no Click.
//
// Dispatch ids that the forms use by number, and the members that take them:
//   44  Clear()                 empties every cell's text and format
//   49  ColAlignmentFixed(c)    alignment of the column's fixed cells
//   24  HighLight               0 never, 1 always, 2 with focus; the
//                               worklists keep it at 0 for an empty list and
//                               read it back as their has-rows mark
//   36  BackColorSel            back colour of selected cells
// The texts of many rows made apart from a grid (on another thread, say) and
// handed to one whole (FlexGrid::SetPackedRows). A long list held as one
// text object per cell costs several times its text: here each row is one
// block holding its cells' UTF-16 text one after the other with where each
// ends, and a text that repeats down a column (a department, a doctor, a
// date) is held once in a table that the rows refer to.
class PackedRows {
public:
    explicit PackedRows(int cols);
    ~PackedRows();
    PackedRows(PackedRows&&) noexcept;
    PackedRows& operator=(PackedRows&&) noexcept;
    PackedRows(const PackedRows&) = delete;
    PackedRows& operator=(const PackedRows&) = delete;

    int Cols() const { return m_cols; }
    int Rows() const { return int(m_rows.size()); }
    // A text put in the shared table; its id for AddShared.
    int Share(const QString& text);
    // The cells of the row being made, in column order: a text of its own,
    // one as UTF-8, or one of the shared table. EndRow adds the row (missing
    // cells are empty); a UTF-8 text may be followed by a suffix.
    void AddCell(QStringView text);
    void AddCellUtf8(const char* utf8, qsizetype size, QStringView suffix = {});
    void AddShared(int id);
    void EndRow();
    // Takes the rows of other over, after the rows made here.
    void Append(PackedRows&& other);
    // A made row's cell, for reading before the rows are handed over.
    QString Text(int row, int col) const;
    // The bytes held: the rows' blocks and the shared table's texts.
    size_t Bytes() const;

    // The shared texts, kept by the rows that refer to them.
    struct Table;

private:
    friend class FlexGrid;
    int m_cols;
    Table* m_table;
    std::vector<char*> m_rows;  // the blocks, owned
    std::vector<uint32_t> m_refs;
    std::vector<char16_t> m_text;
    QStringDecoder m_utf8{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
};

class FlexGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum Alignment {
        flexAlignLeftTop = 0,
        flexAlignLeftCenter = 1,
        flexAlignLeftBottom = 2,
        flexAlignCenterTop = 3,
        flexAlignCenterCenter = 4,
        flexAlignCenterBottom = 5,
        flexAlignRightTop = 6,
        flexAlignRightCenter = 7,
        flexAlignRightBottom = 8,
        flexAlignGeneral = 9,
    };
    enum SelectionModeValue { flexSelectionFree = 0, flexSelectionByRow = 1, flexSelectionByColumn = 2 };
    enum MergeCellsValue {
        flexMergeNever = 0,
        flexMergeFree = 1,
        flexMergeRestrictRows = 2,
        flexMergeRestrictColumns = 3,
        flexMergeRestrictAll = 4,
    };
    enum HighLightValue { flexHighlightNever = 0, flexHighlightAlways = 1, flexHighlightWithFocus = 2 };
    enum FocusRectValue { flexFocusNone = 0, flexFocusLight = 1, flexFocusHeavy = 2 };

    explicit FlexGrid(QWidget* parent = nullptr);
    ~FlexGrid() override;

    // Structure.
    int Rows() const;
    void SetRows(int n);
    int Cols() const;
    void SetCols(int n);
    int FixedRows() const { return m_fixedRows; }
    void SetFixedRows(int n);
    int FixedCols() const { return m_fixedCols; }
    void SetFixedCols(int n);

    // Current cell and selection.
    int Row() const { return m_row; }
    void SetRow(int r);
    int Col() const { return m_col; }
    void SetCol(int c);
    int RowSel() const { return m_rowSel; }
    void SetRowSel(int r);
    int ColSel() const { return m_colSel; }
    void SetColSel(int c);
    // After a drag over several rows, as the list forms take it: the row
    // where the drag ended becomes the current row and the only one
    // selected, to column lastCol. Nothing happens for a single row.
    void SelectDragEndRow(int lastCol);

    // Text.
    QString TextMatrix(int r, int c) const;
    void SetTextMatrix(int r, int c, const QString& text);
    QString Text() const { return TextMatrix(m_row, m_col); }
    void SetText(const QString& text) { SetTextMatrix(m_row, m_col, text); }
    // Sets the texts of a whole row at once, column 0 first, taking the list
    // over (a long list is filled without copying each cell); texts beyond
    // the last column are dropped, missing ones are empty.
    void SetRowTexts(int r, QVector<QString>&& texts);
    // Sets the texts of rows from first on, as many as rows holds, taking
    // them over; the grid gets exactly that many rows more than first.
    void SetPackedRows(int first, PackedRows&& rows);
    // Appends a row (index -1) or inserts it before index; the item's cells
    // are separated by tabs. False when index is out of range.
    bool AddItem(const QString& item, int index = -1);
    // Removes a row. False, with nothing changed, when the index is out of
    // range or the row is the last one below the fixed rows (the control
    // refuses to leave no scrollable row).
    bool RemoveItem(int index);
    // Empties every cell's text and format; counts and sizes stay.
    void Clear();
    void Refresh();

    // Sizes in twips.
    int ColWidth(int c) const;
    void SetColWidth(int c, int twips);
    int RowHeight(int r) const;
    void SetRowHeight(int r, int twips);
    int DefaultRowHeight() const;
    int DefaultColWidth() const { return 960; }

    // Alignment.
    int ColAlignment(int c) const;
    void SetColAlignment(int c, int a);
    int ColAlignmentFixed(int c) const;
    void SetColAlignmentFixed(int c, int a);

    // Merging: equal, non-empty neighbours of a flagged row (or column) show
    // as one cell while MergeCells is not flexMergeNever.
    int MergeCells() const { return m_mergeCells; }
    void SetMergeCells(int m);
    bool MergeRow(int r) const;
    void SetMergeRow(int r, bool on);
    bool MergeCol(int c) const;
    void SetMergeCol(int c, bool on);
    // The cells that cell (r, c) is shown with, as columns x rows: left/top is
    // the first cell of the span. A cell that is not merged spans itself.
    QRect MergedSpan(int r, int c) const;

    // Format of the current cell.
    int CellAlignment() const;
    void SetCellAlignment(int a);
    QString CellFontName() const;
    void SetCellFontName(const QString& name);
    double CellFontSize() const;
    void SetCellFontSize(double size);
    bool CellFontBold() const;
    void SetCellFontBold(bool on);
    bool CellFontItalic() const;
    void SetCellFontItalic(bool on);
    bool CellFontUnderline() const;
    void SetCellFontUnderline(bool on);
    bool CellFontStrikeThrough() const;
    void SetCellFontStrikeThrough(bool on);
    int32_t CellForeColor() const;
    void SetCellForeColor(int32_t color);
    int32_t CellBackColor() const;
    void SetCellBackColor(int32_t color);
    // The font a cell is drawn in.
    QFont CellFont(int r, int c) const;
    // The alignment a cell is drawn with (general resolved to left or right).
    int EffectiveAlignment(int r, int c) const;

    // The grid's look.
    int32_t BackColor = 0x80000005;
    int32_t ForeColor = 0x80000008;
    int32_t BackColorFixed = 0x8000000F;
    int32_t ForeColorFixed = 0x80000012;
    int32_t ForeColorSel = 0x8000000E;
    int32_t GridColor = 0xC0C0C0;
    int32_t GridColorFixed = 0x000000;
    int32_t BackColorBkg = 0x8000000C;
    int32_t BackColorSel() const { return m_backColorSel; }
    void SetBackColorSel(int32_t color);
    int HighLight() const { return m_highLight; }
    void SetHighLight(int h);
    int FocusRect = flexFocusLight;
    int SelectionMode = flexSelectionFree;
    // While false the grid is not repainted; setting it true repaints.
    bool Redraw() const { return m_redraw; }
    void SetRedraw(bool on);

    // Scrolling: the first scrollable row and column shown.
    int TopRow() const { return m_topRow; }
    void SetTopRow(int r);
    int LeftCol() const { return m_leftCol; }
    void SetLeftCol(int c);
    // The cell under the pointer at the last mouse event (-1 outside cells).
    int MouseRow() const { return m_mouseRow; }
    int MouseCol() const { return m_mouseCol; }

    // The cell at a point of the viewport (pixels), or false.
    bool CellAt(const QPoint& p, int* r, int* c) const;
    // The cell's rectangle in the viewport (pixels); empty when not shown.
    QRect CellRect(int r, int c) const;

    // A system or stored colour as a paintable colour.
    static QColor ColorOf(int32_t color);

    // Runs with the character code of each key that types one (13 for
    // Enter) before the grid handles the key; setting the code to 0
    // swallows the key.
    std::function<void(int& keyAscii)> OnKeyPress;

Q_SIGNALS:
    void MouseDown(int button, int shift, double x, double y);
    void MouseUp(int button, int shift, double x, double y);
    void Click();
    void DblClick();
    void SelChange();
    void RowColChange();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void changeEvent(QEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    struct CellFormat;
    struct RowData;
    struct ColData {
        int width = -1;
        int align = flexAlignGeneral;
        int alignFixed = -1;
        bool merge = false;
    };

    bool validCell(int r, int c) const;
    CellFormat* format(int r, int c, bool create);
    const CellFormat* format(int r, int c) const;
    int colPx(int c) const;
    int rowPx(int r) const;
    void setSelection(int row, int col, int rowSel, int colSel);
    void layoutChanged();
    void updateScrollBars();
    void repaintGrid();
    void ensureVisible(int r, int c);
    struct PaintState;
    struct TextCache;
    void paintSpan(QPainter& p, PaintState& st, const QRect& span, const QRect& rect);
    void flushLines(QPainter& p, PaintState& st);
    int rowY(int r) const;
    int colX(int c) const;
    int fixedRowsPx() const;
    int fixedColsPx() const;
    void pressSelect(QMouseEvent* e);
    void moveCurrent(int r, int c, bool extend);
    bool isSelected(int r, int c) const;
    int maxTopRow() const;
    int maxLeftCol() const;
    QPointF toTwips(const QPoint& p) const;
    int shiftOf(Qt::KeyboardModifiers m) const;

    std::vector<RowData> m_rows;
    std::vector<ColData> m_cols;
    int m_fixedRows = 1, m_fixedCols = 1;
    int m_row = 1, m_col = 1, m_rowSel = 1, m_colSel = 1;
    int m_mergeCells = flexMergeNever;
    int m_highLight = flexHighlightAlways;
    int32_t m_backColorSel = 0x8000000D;
    bool m_redraw = true;
    int m_topRow = 1, m_leftCol = 1;
    int m_mouseRow = -1, m_mouseCol = -1;
    bool m_dragging = false;
    // Set by a left double-click: the release that ends it raises no Click.
    bool m_dblClickRelease = false;
    bool m_scrollSync = false;
    int m_defaultRowPx = 18;
    // Laid-out cell texts, so that a repaint does not shape them again.
    std::unique_ptr<TextCache> m_textCache;
};
