/*
 * Checks a grid widget from the outside, through its setters, getters, signals and painted pixels.
 * The widget tests build a grid of their own, often through fill, so that a cell's text names the
 * place it was made at and a moved or lost cell shows in a comparison. Table-driven tests come in
 * pairs: the _data slot lists inputs and expected results, and the slot of the same name replays
 * one row of them on a new grid. Selection tests feed short scripts of assignments to the grid,
 * mouse and key tests send events to the grid or its viewport, and painting tests compare pixels
 * or the runs of text drawn.
 */
#include "platform/flexgrid.h"
#include "platform/forms.h"
#include "support/drawntext.h"
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

// A grid of rows x cols, fixed rows/cols as given, cell (r,c) holding "r,c".
static void fill(FlexGrid& g, int rows, int cols, int fixedRows = 1, int fixedCols = 0) {
    // The fixed counts go to zero first and come back last, so in the calls below they never
    // exceed the number of rows or columns the grid has at that moment. The current cell of a new
    // grid is 1,1 and is still there afterwards, even with no fixed column; the selection tests
    // start from it.
    g.SetFixedRows(0);
    g.SetFixedCols(0);
    g.SetRows(rows);
    g.SetCols(cols);
    g.SetFixedRows(fixedRows);
    g.SetFixedCols(fixedCols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) g.SetTextMatrix(r, c, QString("%1,%2").arg(r).arg(c));
}

// Applies "Row=3;ColSel=2;..." to the grid's current-cell and selection
// members, in order.
static void applySelectionOps(FlexGrid& g, const QString& ops) {
    // Order matters here, since setting Row or Col collapses what RowSel and ColSel did before. An
    // empty part, as after a trailing semicolon, is skipped and does not count as an op.
    for (const QString& op : ops.split(';', Qt::SkipEmptyParts)) {
        const QString name = op.section('=', 0, 0);
        // Negative numbers come through as they are, so "Col=-1" tests the grid's own range check.
        const int v = op.section('=', 1).toInt();
        // An unknown name ends in QFAIL, which records the failure and returns from this helper. A
        // mistyped name in a table thus cannot pass for an op without effect.
        if (name == "Row") g.SetRow(v);
        else if (name == "Col") g.SetCol(v);
        else if (name == "RowSel") g.SetRowSel(v);
        else if (name == "ColSel") g.SetColSel(v);
        else QFAIL(qPrintable("unknown op " + op));
    }
}

// Reads the row cell by cell through TextMatrix. The list is as long as the grid has columns, so
// comparing it with a literal list checks the column count as well as the texts.
static QStringList rowTexts(const FlexGrid& g, int r) {
    QStringList l;
    for (int c = 0; c < g.Cols(); ++c) l << g.TextMatrix(r, c);
    return l;
}

// Qt Test runs each private slot as a test, except those ending in _data, which fill the table for
// their partner. A failed QCOMPARE or QVERIFY returns from the slot at once, so later checks may
// rely on earlier ones. Grids are locals of the slots, so no state passes from one table row to
// the next.
class TestFlexGrid : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A grid nobody has touched: one fixed row and column, with the current cell on the first cell
    // that is not fixed. Sizes that were never set read as the defaults, not as zero.
    void defaults() {
        FlexGrid g;
        QCOMPARE(g.Rows(), 2);
        QCOMPARE(g.Cols(), 2);
        QCOMPARE(g.FixedRows(), 1);
        QCOMPARE(g.FixedCols(), 1);
        QCOMPARE(g.Row(), 1);
        QCOMPARE(g.Col(), 1);
        QCOMPARE(g.HighLight(), int(FlexGrid::flexHighlightAlways));
        QCOMPARE(g.ColWidth(0), g.DefaultColWidth());
        QCOMPARE(g.RowHeight(0), g.DefaultRowHeight());
        QCOMPARE(g.MergeCells(), int(FlexGrid::flexMergeNever));
    }

    // A grid whose fixed rows and columns are taken away shows its first
    // cell at the top left; one scrolled down stays where it was.
    void noFixedCellsShowTheFirstCell() {
        FlexGrid g;
        g.resize(300, 200);
        // The new grid has a fixed row and column, so its first scrollable cell is 1,1. Once both
        // are given up, the top row and left column must go back to 0, or row 0 would be neither
        // fixed nor in view.
        g.SetFixedRows(0);
        g.SetFixedCols(0);
        g.SetRows(30);
        g.SetCols(8);
        QCOMPARE(g.TopRow(), 0);
        QCOMPARE(g.LeftCol(), 0);
        QCOMPARE(g.CellRect(0, 0).topLeft(), QPoint(0, 0));
        // Also once the scroll bars have followed the new sizes.
        g.show();
        // Lets the pending show and resize events run, as they may set the scroll bars and so move
        // the top row.
        QCoreApplication::processEvents();
        QCOMPARE(g.TopRow(), 0);
        QCOMPARE(g.LeftCol(), 0);
        // Row 0 is now fixed and no longer scrolls, so the first row that can be at the top is 1.
        g.SetFixedRows(1);
        QCOMPARE(g.TopRow(), 1);
        // Row 5 is a position scrolled to, not the smallest possible one, so giving up the fixed
        // row must not pull the view back to row 0.
        g.SetTopRow(5);
        g.SetFixedRows(0);
        QCOMPARE(g.TopRow(), 5);
    }

    // The worklist fill's own sequence: no fixed rows, no rows, two rows,
    // one fixed row; row 0 is the header in the same index space.
    void fillSequenceKeepsHeaderInIndexSpace() {
        FlexGrid g;
        fill(g, 5, 3);
        g.Clear();
        g.SetFixedRows(0);
        // All rows go, the header among them, and their texts go with them. That is why the cells
        // read empty further down, after rows have been added again.
        g.SetRows(0);
        QCOMPARE(g.Rows(), 0);
        g.SetRows(2);
        // Nothing is fixed at this moment, so the current row starts at the very first row.
        QCOMPARE(g.Row(), 0);
        g.SetFixedRows(1);
        // Fixing the header row makes the first data row current ...
        QCOMPARE(g.Row(), 1);
        QCOMPARE(g.RowSel(), 1);
        // Changing the number of columns must leave the rows and the fixed count alone.
        g.SetCols(12);
        QCOMPARE(g.Rows(), 2);
        QCOMPARE(g.FixedRows(), 1);
        // ... and the header can still be made current by the program.
        g.SetRow(0);
        QCOMPARE(g.Row(), 0);
        // The count is the same as before, so nothing changes. Only a row that becomes fixed
        // pushes the current cell off it; repeating the call must not take the program's choice of
        // row 0 away.
        g.SetFixedRows(1);
        QCOMPARE(g.Row(), 0);
        QCOMPARE(g.TextMatrix(0, 0), QString());
        // Column 11 is the last of the 12, made by the growth above, and starts empty.
        QCOMPARE(g.TextMatrix(1, 11), QString());
        // Header texts are written through the same call as data, with row 0 as the index.
        g.SetTextMatrix(0, 10, "序号");
        QCOMPARE(g.TextMatrix(0, 10), QString("序号"));
    }

    // The grid starts as 4 x 4 and is resized to rows x cols. cell22 and cell11 are what cells 2,2
    // and 1,1 read afterwards. Cutting to two rows or two columns leaves indexes 0 and 1, so 2,2
    // falls outside and reads empty while 1,1 survives.
    void resizeKeepsText_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("cols");
        QTest::addColumn<QString>("cell22");
        QTest::addColumn<QString>("cell11");
        QTest::newRow("grow") << 6 << 6 << "2,2" << "1,1";
        QTest::newRow("same") << 4 << 4 << "2,2" << "1,1";
        QTest::newRow("cut rows") << 2 << 4 << "" << "1,1";
        QTest::newRow("cut cols") << 4 << 2 << "" << "1,1";
        QTest::newRow("to nothing") << 0 << 0 << "" << "";
    }
    // The resize happens with one row fixed, so the "to nothing" case also shows that the row
    // count can drop to zero below a fixed header.
    void resizeKeepsText() {
        QFETCH(int, rows);
        QFETCH(int, cols);
        QFETCH(QString, cell22);
        QFETCH(QString, cell11);
        FlexGrid g;
        fill(g, 4, 4);
        g.SetRows(rows);
        g.SetCols(cols);
        QCOMPARE(g.Rows(), rows);
        QCOMPARE(g.Cols(), cols);
        QCOMPARE(g.TextMatrix(2, 2), cell22);
        QCOMPARE(g.TextMatrix(1, 1), cell11);
        // Growing again brings back empty cells, not the old text.
        g.SetRows(4);
        g.SetCols(4);
        // Cell 3,3 is in the last row and column, so any cut loses it. "cut cols" keeps four rows
        // but drops column 3, and the cell comes back empty; "same" and "grow" never lose it and
        // still read "3,3".
        QCOMPARE(g.TextMatrix(3, 3), rows == 4 && cols == 4 ? QString("3,3") : rows >= 6 ? QString("3,3") : QString());
    }

    // Indexes run from 0 to count - 1, so 3 is just past the end of a 3 x 3 grid. A write outside
    // is dropped and does not make the grid grow; a read outside gives an empty text.
    void outOfRangeCells() {
        FlexGrid g;
        fill(g, 3, 3);
        g.SetTextMatrix(3, 0, "x");
        g.SetTextMatrix(0, 3, "x");
        g.SetTextMatrix(-1, 0, "x");
        QCOMPARE(g.Rows(), 3);
        QCOMPARE(g.Cols(), 3);
        QCOMPARE(g.TextMatrix(3, 0), QString());
        QCOMPARE(g.TextMatrix(0, -1), QString());
    }

    // Setting Row or Col makes the current cell the whole selection; setting
    // RowSel or ColSel moves only the other end. A block is Row and Col
    // first, then RowSel and ColSel. Starts at Row 1, Col 1 of a 5 x 5 grid.
    void currentCellAndSelection_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("ops");
        // The four numbers are in the order in which the test reads the members back.
        QTest::addColumn<QList<int>>("expect");  // Row, Col, RowSel, ColSel
        const int free = FlexGrid::flexSelectionFree, byRow = FlexGrid::flexSelectionByRow;
        QTest::newRow("row") << free << "Row=3" << QList<int>{3, 1, 3, 1};
        QTest::newRow("rowsel after row") << free << "Row=2;RowSel=4" << QList<int>{2, 1, 4, 1};
        QTest::newRow("row after rowsel") << free << "RowSel=4;Row=2" << QList<int>{2, 1, 2, 1};
        // Setting Col collapses both directions, not only its own: RowSel=4 gives 1,1,4,1, and
        // Col=3 then gives 1,3,1,3.
        QTest::newRow("col after rowsel collapses rowsel") << free << "RowSel=4;Col=3" << QList<int>{1, 3, 1, 3};
        QTest::newRow("row after colsel collapses colsel") << free << "Col=2;ColSel=4;Row=3"
                                                           << QList<int>{3, 2, 3, 2};
        QTest::newRow("block: row, col, then rowsel, colsel") << free << "Row=2;Col=3;RowSel=4;ColSel=1"
                                                               << QList<int>{2, 3, 4, 1};
        // Row=2 already throws the block away and leaves 2,1,2,1; Col=3 then moves the single cell
        // to 2,3. Hence the rule that the two Sel members are set last.
        QTest::newRow("block: sels first are lost") << free << "RowSel=4;ColSel=4;Row=2;Col=3"
                                                     << QList<int>{2, 3, 2, 3};
        // Assigning the value Row already has is not a no-op: the current cell stays, but the
        // block 1,1 to 4,3 shrinks to it.
        QTest::newRow("same row still collapses") << free << "RowSel=4;ColSel=3;Row=1" << QList<int>{1, 1, 1, 1};
        QTest::newRow("same col still collapses") << free << "RowSel=4;ColSel=3;Col=1" << QList<int>{1, 1, 1, 1};
        // Step by step: 1,1,1,1 then 1,2,1,2 then 1,2,4,2, where ColSel=2 changes nothing; Row=4
        // collapses to 4,2,4,2 and ColSel=4 ends at 4,2,4,4.
        QTest::newRow("drag collapse") << free << "Row=1;Col=2;RowSel=4;ColSel=2;Row=4;ColSel=4"
                                       << QList<int>{4, 2, 4, 4};
        // A fixed row can be current when the program asks for it, though a mouse click would not
        // select it.
        QTest::newRow("header row") << free << "RowSel=0;Row=0" << QList<int>{0, 1, 0, 1};
        QTest::newRow("out of range ignored") << free << "Row=9;Col=-1;RowSel=5" << QList<int>{1, 1, 1, 1};
        // A refused Row or Col has no side effect either: it must not collapse the block as an
        // accepted one would.
        QTest::newRow("out of range keeps block") << free << "RowSel=3;ColSel=4;Row=5;Col=5"
                                                  << QList<int>{1, 1, 3, 4};
        // By row the grid paints whole rows, yet the members read as set.
        QTest::newRow("by row: row collapses colsel") << byRow << "ColSel=4;Row=2" << QList<int>{2, 1, 2, 1};
        QTest::newRow("by row: col collapses rowsel") << byRow << "RowSel=3;Col=2" << QList<int>{1, 2, 1, 2};
        QTest::newRow("by row: whole row set by colsel") << byRow << "Row=3;Col=0;ColSel=4"
                                                         << QList<int>{3, 0, 3, 4};
    }
    void currentCellAndSelection() {
        QFETCH(int, mode);
        QFETCH(QString, ops);
        QFETCH(QList<int>, expect);
        FlexGrid g;
        fill(g, 5, 5);
        // The mode is set before the ops, so that they run under it. It is a plain member, so
        // assigning it runs no setter.
        g.SelectionMode = mode;
        applySelectionOps(g, ops);
        // The extra parentheses keep the commas inside the braces from being taken as macro
        // arguments. Comparing all four at once catches an op that moved a member it should have
        // left alone.
        QCOMPARE((QList<int>{g.Row(), g.Col(), g.RowSel(), g.ColSel()}), expect);
    }

    // SelChange for every change of the selection, a collapse included, and
    // one for a move that also collapses; RowColChange only when the current
    // cell moves. Starts at Row 1, Col 1 of a 5 x 5 grid.
    void selectionSignals_data() {
        // The counts are totals over all ops of the script, not for the last one.
        QTest::addColumn<QString>("ops");
        QTest::addColumn<int>("selChanges");
        QTest::addColumn<int>("rowColChanges");
        QTest::newRow("already there") << "Row=1" << 0 << 0;
        QTest::newRow("row moves") << "Row=1;Row=3" << 1 << 1;
        QTest::newRow("rowsel moves only the end") << "Row=1;Row=3;RowSel=4" << 2 << 1;
        // RowSel and ColSel each change the selection, and Row=1 collapses it: three SelChange.
        // The current cell stays at 1,1 throughout, so there is no RowColChange.
        QTest::newRow("same row collapses a block") << "RowSel=4;ColSel=3;Row=1" << 3 << 0;
        QTest::newRow("same col collapses a block") << "RowSel=4;ColSel=3;Col=1" << 3 << 0;
        // RowSel=4 counts one, and Col=2 counts one more although it both moves the cell and
        // collapses the block. A handler is thus not called for a state in between.
        QTest::newRow("move and collapse is one change") << "RowSel=4;Col=2" << 2 << 1;
        // The second Col=1 finds a single cell selected already and raises nothing.
        QTest::newRow("collapsed twice") << "RowSel=4;Col=1;Col=1" << 2 << 0;
        QTest::newRow("out of range") << "Row=9;Col=-1;RowSel=7;ColSel=-2" << 0 << 0;
    }
    void selectionSignals() {
        QFETCH(QString, ops);
        QFETCH(int, selChanges);
        QFETCH(int, rowColChanges);
        FlexGrid g;
        fill(g, 5, 5);
        // The spies are attached after fill, so signals from building the grid are not counted.
        QSignalSpy sel(&g, &FlexGrid::SelChange);
        QSignalSpy rc(&g, &FlexGrid::RowColChange);
        applySelectionOps(g, ops);
        QCOMPARE(sel.count(), selChanges);
        QCOMPARE(rc.count(), rowColChanges);
    }

    // A pixel is 15 twips. 1100 / 15 is 73.3 and shows as 73 pixels, yet the width reads back as
    // 1100, so the grid keeps what was set and rounds only for the screen. -1 asks for the
    // default, which reads as its real size: 960 twips, 64 pixels.
    void sizesInTwips_data() {
        QTest::addColumn<int>("twips");
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("px");
        QTest::newRow("1100") << 1100 << 1100 << 73;
        QTest::newRow("hidden") << 0 << 0 << 0;
        QTest::newRow("default") << -1 << 960 << 64;
        QTest::newRow("one pixel") << 15 << 15 << 1;
    }
    void sizesInTwips() {
        QFETCH(int, twips);
        QFETCH(int, read);
        QFETCH(int, px);
        FlexGrid g;
        // Wide enough for all three columns at any width in the table, as a cell outside the view
        // would have no rectangle to measure.
        g.resize(2000, 400);
        fill(g, 3, 3, 1, 0);
        g.SetColWidth(1, twips);
        QCOMPARE(g.ColWidth(1), read);
        QCOMPARE(g.CellRect(1, 1).width(), px);
        // A zero hides row 1 as well as column 1, so the last check measures in row 2.
        // QRect::right() is the last pixel inside, hence its + 1: column 2 begins on the pixel
        // right after column 0.
        g.SetRowHeight(1, twips < 0 ? -1 : twips);
        QCOMPARE(g.RowHeight(1), twips < 0 ? g.DefaultRowHeight() : read);
        // A hidden column takes no room: the next one starts where it would.
        if (twips == 0) QCOMPARE(g.CellRect(2, 2).left(), g.CellRect(2, 0).right() + 1);
    }

    // Tabs part the cells of an item. Index -1 appends, and so does an index equal to the row
    // count, here 3; anything beyond is refused. at is the row where the item must turn up.
    void addItem_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("at");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("append") << "a\tb\tc" << -1 << true << 3 << QStringList{"a", "b", "c"};
        QTest::newRow("insert front of data") << "a\tb" << 1 << true << 1 << QStringList{"a", "b", ""};
        QTest::newRow("extra cells dropped") << "a\tb\tc\td" << -1 << true << 3 << QStringList{"a", "b", "c"};
        QTest::newRow("empty item") << "" << -1 << true << 3 << QStringList{"", "", ""};
        QTest::newRow("at end index") << "z" << 3 << true << 3 << QStringList{"z", "", ""};
        QTest::newRow("beyond end") << "z" << 4 << false << -1 << QStringList{};
    }
    void addItem() {
        QFETCH(QString, item);
        QFETCH(int, index);
        QFETCH(bool, ok);
        QFETCH(int, at);
        QFETCH(QStringList, cells);
        FlexGrid g;
        fill(g, 3, 3);
        QCOMPARE(g.AddItem(item, index), ok);
        QCOMPARE(g.Rows(), ok ? 4 : 3);
        // A refused item has added no row, so there is none to read. The row count above has
        // already shown that nothing changed.
        if (!ok) return;
        QCOMPARE(rowTexts(g, at), cells);
        // The header keeps its place and text wherever the item went, as the inserts here are all
        // below it.
        QCOMPARE(g.TextMatrix(0, 0), QString("0,0"));
    }

    // SetRowTexts replaces the whole row: row 2 held three texts, and after {"x"} the other two
    // are empty rather than left as they were.
    void rowTextsSetAtOnce() {
        FlexGrid g;
        fill(g, 3, 3);
        g.SetRowTexts(1, {"a", "b", "c"});
        QCOMPARE(rowTexts(g, 1), (QStringList{"a", "b", "c"}));
        // Missing texts are empty, extra ones dropped; other rows untouched.
        g.SetRowTexts(2, {"x"});
        QCOMPARE(rowTexts(g, 2), (QStringList{"x", "", ""}));
        g.SetRowTexts(0, {"p", "q", "r", "s"});
        QCOMPARE(rowTexts(g, 0), (QStringList{"p", "q", "r"}));
        QCOMPARE(rowTexts(g, 1), (QStringList{"a", "b", "c"}));
        // A row that does not exist is left alone.
        g.SetRowTexts(3, {"z"});
        QCOMPARE(g.Rows(), 3);
        // Adding a column later keeps the texts.
        g.SetCols(4);
        QCOMPARE(rowTexts(g, 1), (QStringList{"a", "b", "c", ""}));
    }

    // Rows made apart and handed over packed read back as they were made,
    // shared texts and UTF-8 ones alike, and behave as any other row when a
    // cell is written, a row removed, the columns changed or the grid cleared.
    void packedRows() {
        PackedRows made(3);
        // Share stores a text once and returns a number for it. The number goes to AddShared for
        // five of the rows below, which then refer to one text instead of holding copies.
        const int dept = made.Share("内科");
        // Five characters of three bytes each, so the size passed below is 15 bytes, not 5.
        // AddCellUtf8 takes the length from the caller, and its last argument is a text put after
        // the cell's own.
        const QByteArray utf8 = QString("肺纹理清晰").toUtf8();
        for (int i = 0; i < 4; ++i) {
            made.AddCell(QString("X%1").arg(i));
            made.AddShared(dept);
            made.AddCellUtf8(utf8.constData(), utf8.size(), u"\r\n");
            // Cells are added from left to right and EndRow closes the row. Cells not added by
            // then read as empty.
            made.EndRow();
        }
        made.AddCell(u"only");  // the other cells are empty
        made.EndRow();
        made.AddCell(u"");
        made.AddShared(dept);
        // A null pointer with length 0 is accepted and counts as an empty cell.
        made.AddCellUtf8(nullptr, 0);
        made.EndRow();
        // Four rows from the loop, the short one and the one with empty ends. Rows are counted
        // from 0 here, independent of where they go in the grid.
        QCOMPARE(made.Rows(), 6);
        QCOMPARE(made.Text(2, 2), QString("肺纹理清晰\r\n"));
        QVERIFY(made.Bytes() > 0);
        FlexGrid g;
        fill(g, 9, 3);
        // Everything from row 1 on is replaced, not overwritten in part: the grid had 9 rows and
        // ends with 1 kept header + 6 packed = 7. The rows are moved in, which leaves made empty.
        g.SetPackedRows(1, std::move(made));
        QCOMPARE(made.Rows(), 0);
        QCOMPARE(g.Rows(), 7);
        QCOMPARE(rowTexts(g, 0), (QStringList{"0,0", "0,1", "0,2"}));
        QCOMPARE(rowTexts(g, 1), (QStringList{"X0", "内科", "肺纹理清晰\r\n"}));
        QCOMPARE(rowTexts(g, 4), (QStringList{"X3", "内科", "肺纹理清晰\r\n"}));
        QCOMPARE(rowTexts(g, 5), (QStringList{"only", "", ""}));
        QCOMPARE(rowTexts(g, 6), (QStringList{"", "内科", ""}));
        // Column 3 is past the last one; a packed row answers such a read with an empty text like
        // any other row.
        QCOMPARE(g.TextMatrix(1, 3), QString());
        // A written cell changes that cell alone.
        g.SetTextMatrix(2, 1, "外科");
        // Row 2 was given the shared text and now has its own. Row 3 refers to the same shared
        // text and must still show it, so the write may not go into the shared table.
        QCOMPARE(rowTexts(g, 2), (QStringList{"X1", "外科", "肺纹理清晰\r\n"}));
        QCOMPARE(rowTexts(g, 3), (QStringList{"X2", "内科", "肺纹理清晰\r\n"}));
        QVERIFY(g.RemoveItem(1));
        // The rows below the removed one move up by one, and the cell written before moves along
        // with its row.
        QCOMPARE(rowTexts(g, 1), (QStringList{"X1", "外科", "肺纹理清晰\r\n"}));
        // Fewer columns drop the texts beyond; more columns bring none back.
        g.SetCols(2);
        g.SetCols(3);
        // The third text was dropped when the grid had two columns. Row 2 is now the one made as
        // "X2", since row 1 was removed.
        QCOMPARE(rowTexts(g, 2), (QStringList{"X2", "内科", ""}));
        g.Clear();
        // Clear reaches texts that came in packed, too, and keeps the rows themselves.
        QCOMPARE(rowTexts(g, 3), (QStringList{"", "", ""}));
        // The shared table outlives the rows made with it only as long as
        // one of them is shown.
        g.SetRows(1);
        QCOMPARE(g.Rows(), 1);
    }

    // Here rowSel is given to SetRow, so it is the current row as well as the end of the
    // selection. cell10 is the text of cell 1,0 afterwards and tells by its "r,c" which old row
    // has come to stand under the header.
    void removeItem_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("rowSel");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("rowsAfter");
        QTest::addColumn<int>("rowSelAfter");
        QTest::addColumn<QString>("cell10");
        // Row 2 goes and old row 3 takes its place, so the selection stays at index 2 but shows
        // another row's text.
        QTest::newRow("middle") << 4 << 2 << 2 << true << 3 << 2 << "1,0";
        // A row above the selection goes, so the index falls from 3 to 2 and stays on the same
        // data. Row 1 now holds old row 2, "2,0".
        QTest::newRow("before selection") << 4 << 3 << 1 << true << 3 << 2 << "2,0";
        // The selected row was the last one, so index 3 no longer exists and the selection falls
        // back to the new last row.
        QTest::newRow("selected last row") << 4 << 3 << 3 << true << 3 << 2 << "1,0";
        // With two rows and one of them fixed, removing row 1 would leave nothing to scroll. The
        // call is refused and changes nothing.
        QTest::newRow("last scrollable row refused") << 2 << 1 << 1 << false << 2 << 1 << "1,0";
        QTest::newRow("out of range") << 4 << 1 << 4 << false << 4 << 1 << "1,0";
        QTest::newRow("negative") << 4 << 1 << -1 << false << 4 << 1 << "1,0";
        // The delete of the only report: grow to three rows, remove, and a
        // blank row is left under the header.
        QTest::newRow("only row via three") << 3 << 1 << 1 << true << 2 << 1 << "2,0";
    }
    void removeItem() {
        QFETCH(int, rows);
        QFETCH(int, rowSel);
        QFETCH(int, index);
        QFETCH(bool, ok);
        QFETCH(int, rowsAfter);
        QFETCH(int, rowSelAfter);
        QFETCH(QString, cell10);
        FlexGrid g;
        fill(g, rows, 2);
        g.SetRow(rowSel);
        QCOMPARE(g.RemoveItem(index), ok);
        QCOMPARE(g.Rows(), rowsAfter);
        QCOMPARE(g.RowSel(), rowSelAfter);
        QCOMPARE(g.TextMatrix(1, 0), cell10);
        QCOMPARE(g.TextMatrix(0, 0), QString("0,0"));
    }

    // The last row below the header cannot be removed by itself, so a blank row is added first.
    // Removing row 1 then brings the blank row up into its place.
    void onlyRowDeletedLeavesBlankRow() {
        FlexGrid g;
        fill(g, 2, 3);
        g.SetRows(3);
        QVERIFY(g.RemoveItem(1));
        QCOMPARE(g.Rows(), 2);
        QCOMPARE(rowTexts(g, 1), (QStringList{"", "", ""}));
    }

    // Texts and cell formats go, in the header as well. What belongs to a whole row or column
    // stays: the width of 500 and the merge flag.
    void clearEmptiesTextAndFormatOnly() {
        FlexGrid g;
        fill(g, 3, 3);
        g.SetColWidth(1, 500);
        g.SetMergeRow(1, true);
        // The CellFont and CellAlignment members act on the current cell, so it must be chosen
        // before they are set. The checks after Clear read them through the current cell, too.
        g.SetRow(1);
        g.SetCol(1);
        g.SetCellFontBold(true);
        g.SetCellAlignment(FlexGrid::flexAlignRightCenter);
        g.Clear();
        QCOMPARE(g.Rows(), 3);
        QCOMPARE(g.Cols(), 3);
        QCOMPARE(g.TextMatrix(1, 1), QString());
        QCOMPARE(g.TextMatrix(0, 0), QString());
        QCOMPARE(g.CellFontBold(), g.font().bold());
        QCOMPARE(g.CellAlignment(), int(FlexGrid::flexAlignGeneral));
        QCOMPARE(g.ColWidth(1), 500);
        QVERIFY(g.MergeRow(1));
    }

    // Horizontal place is the value / 3 and vertical place the value % 3, so 1, 4 and 7 are left,
    // centre and right at middle height. 9 means by content: text goes left, a number right. In
    // the fixedAlign and cellAlign columns -1 means that the test sets none.
    void alignment_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("colAlign");
        QTest::addColumn<int>("fixedAlign");
        QTest::addColumn<int>("cellAlign");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("effective");
        QTest::newRow("data centre") << 1 << 4 << -1 << -1 << "x" << 4;
        // The alignment for fixed rows, 4, has no say in a data row.
        QTest::newRow("data left") << 1 << 1 << 4 << -1 << "x" << 1;
        QTest::newRow("header follows column") << 0 << 1 << -1 << -1 << "x" << 1;
        QTest::newRow("header own") << 0 << 1 << 4 << -1 << "x" << 4;
        QTest::newRow("general text") << 1 << 9 << -1 << -1 << "abc" << 1;
        QTest::newRow("general number") << 1 << 9 << -1 << -1 << "12.5" << 7;
        // The cell's own alignment comes first, then the one for fixed rows if the row is fixed,
        // then the column's.
        QTest::newRow("cell wins") << 1 << 1 << 4 << 8 << "x" << 8;
        QTest::newRow("cell wins in header") << 0 << 1 << 4 << 3 << "x" << 3;
    }
    void alignment() {
        QFETCH(int, row);
        QFETCH(int, colAlign);
        QFETCH(int, fixedAlign);
        QFETCH(int, cellAlign);
        QFETCH(QString, text);
        QFETCH(int, effective);
        FlexGrid g;
        fill(g, 3, 2);
        g.SetTextMatrix(row, 1, text);
        g.SetColAlignment(1, colAlign);
        if (fixedAlign >= 0) g.SetColAlignmentFixed(1, fixedAlign);
        if (cellAlign >= 0) {
            g.SetRow(row);
            g.SetCol(1);
            g.SetCellAlignment(cellAlign);
            QCOMPARE(g.CellAlignment(), cellAlign);
        }
        // A column with no alignment of its own for fixed rows reads back its ordinary one.
        QCOMPARE(g.ColAlignmentFixed(1), fixedAlign >= 0 ? fixedAlign : colAlign);
        QCOMPARE(g.EffectiveAlignment(row, 1), effective);
    }

    // All setters here act on the current cell, 0,0. Each changes one property of the cell's font
    // and must keep those set before it, which is why they are checked together at the end.
    void cellFontOfCurrentCell() {
        FlexGrid g;
        fill(g, 3, 3);
        g.SetRow(0);
        g.SetCol(0);
        g.SetCellFontSize(18);
        g.SetCellFontBold(true);
        g.SetCellFontName("WenQuanYi Micro Hei");
        g.SetCellFontItalic(true);
        g.SetCellFontUnderline(true);
        g.SetCellFontStrikeThrough(true);
        g.SetCellForeColor(0x0000FF);
        QCOMPARE(g.CellFontSize(), 18.0);
        QVERIFY(g.CellFontBold());
        QVERIFY(g.CellFontItalic());
        QVERIFY(g.CellFontUnderline());
        QVERIFY(g.CellFontStrikeThrough());
        QCOMPARE(g.CellForeColor(), int32_t(0x0000FF));
        // Another cell keeps the grid's font and colours.
        g.SetRow(1);
        // Only the row has changed, so this is cell 1,0. It has no format, and its getters answer
        // with the grid's font and colours.
        QCOMPARE(g.CellFontSize(), g.font().pointSizeF());
        QVERIFY(!g.CellFontBold());
        QCOMPARE(g.CellForeColor(), g.ForeColor);
        QCOMPARE(g.CellFontName(), g.font().family());
        // The format moves with its row.
        QVERIFY(g.AddItem("new", 0));
        // The insert at 0 went above the header, so the formatted cell is now 1,0 and the new row
        // starts plain. CellFont with a row and column reads a cell without making it current.
        QCOMPARE(g.CellFont(1, 0).pointSizeF(), 18.0);
        QCOMPARE(g.CellFont(0, 0).pointSizeF(), g.font().pointSizeF());
    }

    // A span is a QRect in cells, not pixels: x is the first column, y the first row, then columns
    // across and rows down. QRect(0, 1, 3, 1) is three columns wide and starts at column 0 of row
    // 1. A cell that does not merge has a span of one by one.
    void mergedSpans_data() {
        QTest::addColumn<int>("mergeCells");
        QTest::addColumn<QStringList>("row1");  // texts of row 1
        QTest::addColumn<bool>("mergeRow");
        QTest::addColumn<int>("col");
        QTest::addColumn<QRect>("span");
        const QStringList same{"t", "t", "t"};
        QTest::newRow("whole row") << 1 << same << true << 1 << QRect(0, 1, 3, 1);
        QTest::newRow("flag off") << 1 << same << false << 1 << QRect(1, 1, 1, 1);
        QTest::newRow("grid never merges") << 0 << same << true << 1 << QRect(1, 1, 1, 1);
        // Asked for column 2, the span reaches back to column 1, which has the same text, and
        // stops at "a". Any cell of a group gives the same answer.
        QTest::newRow("partial") << 1 << QStringList{"a", "t", "t"} << true << 2 << QRect(1, 1, 2, 1);
        QTest::newRow("differing cell") << 1 << QStringList{"a", "t", "t"} << true << 0 << QRect(0, 1, 1, 1);
        QTest::newRow("empty cells never merge") << 1 << QStringList{"", "", ""} << true << 1 << QRect(1, 1, 1, 1);
        QTest::newRow("restricted mode merges too") << 2 << same << true << 0 << QRect(0, 1, 3, 1);
    }
    void mergedSpans() {
        QFETCH(int, mergeCells);
        QFETCH(QStringList, row1);
        QFETCH(bool, mergeRow);
        QFETCH(int, col);
        QFETCH(QRect, span);
        FlexGrid g;
        // No fixed rows or columns, so all three cells of row 1 can join.
        fill(g, 4, 3, 0, 0);
        for (int c = 0; c < 3; ++c) g.SetTextMatrix(1, c, row1[c]);
        g.SetMergeCells(mergeCells);
        // Both the grid's mode and the row's flag must allow merging; the table switches each off
        // in turn.
        g.SetMergeRow(1, mergeRow);
        QCOMPARE(g.MergeRow(1), mergeRow);
        QCOMPARE(g.MergedSpan(1, col), span);
    }

    // Rows 1 to 3 get the same text, so a cell in the middle finds the group in both directions:
    // from row 1, three rows high. Row 4 still holds "4,0" and stays alone.
    void mergedColumn() {
        FlexGrid g;
        fill(g, 5, 2, 1, 0);
        for (int r = 1; r < 4; ++r) g.SetTextMatrix(r, 0, "same");
        g.SetMergeCells(FlexGrid::flexMergeFree);
        g.SetMergeCol(0, true);
        QVERIFY(g.MergeCol(0));
        QVERIFY(!g.MergeCol(1));
        QCOMPARE(g.MergedSpan(2, 0), QRect(0, 1, 1, 3));
        QCOMPARE(g.MergedSpan(4, 0), QRect(0, 4, 1, 1));
        // The header never joins the data below it.
        g.SetTextMatrix(0, 0, "same");
        // The text now equals that of rows 1 to 3, so only the border of the fixed rows keeps the
        // header out of the group.
        QCOMPARE(g.MergedSpan(0, 0), QRect(0, 0, 1, 1));
    }

    // Mouse: a left click makes the row current and selected, a right click
    // leaves the selection alone, a header click selects nothing.
    void mouse_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("row");  // row clicked
        QTest::addColumn<int>("expectRow");
        QTest::addColumn<int>("expectRowSel");
        QTest::addColumn<int>("upButton");
        QTest::newRow("left on data") << int(Qt::LeftButton) << 3 << 3 << 3 << 1;
        // Row stays at 0, where the test put it, but the button is still reported: 1 is left and 2
        // is right.
        QTest::newRow("right on data") << int(Qt::RightButton) << 3 << 0 << 0 << 2;
        QTest::newRow("left on header") << int(Qt::LeftButton) << 0 << 0 << 0 << 1;
    }
    void mouse() {
        QFETCH(int, button);
        QFETCH(int, row);
        QFETCH(int, expectRow);
        QFETCH(int, expectRowSel);
        QFETCH(int, upButton);
        FlexGrid g;
        g.resize(600, 400);
        fill(g, 6, 4, 1, 0);
        g.SelectionMode = FlexGrid::flexSelectionByRow;
        // Starts with the header current, so a click that selects a data row shows as a change
        // from 0 to 3.
        g.SetRowSel(0);
        g.SetRow(0);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QSignalSpy up(&g, &FlexGrid::MouseUp);
        // Cell positions are taken after the window is up, when its layout is settled.
        const QPoint at = g.CellRect(row, 1).center();
        QTest::mouseClick(g.viewport(), Qt::MouseButton(button), {}, at);
        QCOMPARE(g.Row(), expectRow);
        QCOMPARE(g.RowSel(), expectRowSel);
        // One release gives one MouseUp, on the header and for the right button, too.
        QCOMPARE(up.count(), 1);
        QCOMPARE(up[0][0].toInt(), upButton);
        // The signal gives the position in twips of 15 to the pixel, measured in the viewport: x =
        // 100 arrives as 1500.
        QCOMPARE(up[0][2].toDouble(), double(at.x() * 15));
        QCOMPARE(up[0][3].toDouble(), double(at.y() * 15));
        // Selecting by row, a click stretches ColSel to the last column, 3 of 0 to 3, while Col is
        // the column clicked. The setters do not do this, so code that sets Row has to set ColSel
        // itself.
        if (button == Qt::LeftButton && row > 0) {
            QCOMPARE(g.Col(), 1);
            QCOMPARE(g.ColSel(), 3);
        }
    }

    // The press sets Row and Col and the move shifts only RowSel and ColSel, so the cell where the
    // drag began stays current and the block runs from 2,0 to 5,2.
    void dragExtendsRowSel() {
        FlexGrid g;
        g.resize(600, 400);
        fill(g, 8, 3, 1, 0);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        const QPoint from = g.CellRect(2, 0).center(), to = g.CellRect(5, 2).center();
        QTest::mousePress(g.viewport(), Qt::LeftButton, {}, from);
        // In a move event no button changes, hence NoButton, but the left one must be listed as
        // held; that is what tells a drag from a mere move.
        QMouseEvent move(QEvent::MouseMove, to, g.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(g.viewport(), &move);
        QTest::mouseRelease(g.viewport(), Qt::LeftButton, {}, to);
        QCOMPARE(g.Row(), 2);
        QCOMPARE(g.Col(), 0);
        QCOMPARE(g.RowSel(), 5);
        QCOMPARE(g.ColSel(), 2);
    }

    // However many presses the sequence from mouseDClick holds, DblClick must come once, and the
    // row under the mouse must be current.
    void doubleClickSignals() {
        FlexGrid g;
        g.resize(400, 300);
        fill(g, 4, 3, 1, 0);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QSignalSpy dbl(&g, &FlexGrid::DblClick);
        QTest::mouseDClick(g.viewport(), Qt::LeftButton, {}, g.CellRect(2, 1).center());
        QCOMPARE(dbl.count(), 1);
        QCOMPARE(g.Row(), 2);
    }

    // The events a click and a double-click raise, in order. A double-click
    // arrives as press, release, double-click, release; its second press
    // raises DblClick instead of MouseDown and its release no Click. Each
    // step is "press", "release" or "dclick" with the data row it happens on.
    void mouseEventOrder_data() {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("row");  // current row afterwards
        // A release raises MouseUp first and Click after it, so a Click handler finds the release
        // already reported.
        QTest::newRow("click") << "press 2;release 2" << QStringList{"MouseDown", "MouseUp", "Click"} << 2;
        QTest::newRow("double-click")
            << "press 2;release 2;dclick 2;release 2"
            << QStringList{"MouseDown", "MouseUp", "Click", "DblClick", "MouseUp"} << 2;
        QTest::newRow("click after double-click")
            << "press 2;release 2;dclick 2;release 2;press 3;release 3"
            << QStringList{"MouseDown", "MouseUp", "Click", "DblClick", "MouseUp", "MouseDown", "MouseUp", "Click"}
            << 3;
        // The second press moves the current cell as a press does, should
        // it land on a neighbouring cell.
        QTest::newRow("second press on next row")
            << "press 2;release 2;dclick 3;release 3"
            << QStringList{"MouseDown", "MouseUp", "Click", "DblClick", "MouseUp"} << 3;
        // A double-click whose release went elsewhere (a dialog opened by
        // DblClick took it) does not swallow the next click.
        QTest::newRow("lost release")
            << "press 2;release 2;dclick 2;press 3;release 3"
            << QStringList{"MouseDown", "MouseUp", "Click", "DblClick", "MouseDown", "MouseUp", "Click"} << 3;
        // Without a first press, the double-click event has to move the current cell by itself.
        // The release after it gives MouseUp and no Click.
        QTest::newRow("double-click alone") << "dclick 4;release 4" << QStringList{"DblClick", "MouseUp"} << 4;
    }
    void mouseEventOrder() {
        QFETCH(QString, steps);
        QFETCH(QStringList, events);
        QFETCH(int, row);
        FlexGrid g;
        g.resize(400, 300);
        fill(g, 6, 3, 1, 0);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        // The four slots write to one list, which keeps the order across the signals; separate
        // spies would give only the counts.
        QStringList seen;
        connect(&g, &FlexGrid::MouseDown, &g, [&] { seen << "MouseDown"; });
        connect(&g, &FlexGrid::MouseUp, &g, [&] { seen << "MouseUp"; });
        connect(&g, &FlexGrid::Click, &g, [&] { seen << "Click"; });
        connect(&g, &FlexGrid::DblClick, &g, [&] { seen << "DblClick"; });
        for (const QString& step : steps.split(';')) {
            const QString what = step.section(' ', 0, 0);
            // Looked up again for each step, so that the position is right even if an earlier step
            // has scrolled the grid. Column 1 is used throughout, hence the Col of 1 at the end.
            const QPoint at = g.CellRect(step.section(' ', 1).toInt(), 1).center();
            if (what == "press") QTest::mousePress(g.viewport(), Qt::LeftButton, {}, at);
            else if (what == "release") QTest::mouseRelease(g.viewport(), Qt::LeftButton, {}, at);
            else if (what == "dclick") {
                // The double-click event alone, as the window system sends it
                // after the first release.
                QMouseEvent e(QEvent::MouseButtonDblClick, at, g.viewport()->mapToGlobal(at), Qt::LeftButton,
                              Qt::LeftButton, {});
                QApplication::sendEvent(g.viewport(), &e);
            } else QFAIL(qPrintable("unknown step " + step));
        }
        QCOMPARE(seen, events);
        // The last press decides the current cell, and RowSel equal to Row shows that no step was
        // taken for a drag.
        QCOMPARE(g.Row(), row);
        QCOMPARE(g.RowSel(), row);
        QCOMPARE(g.Col(), 1);
    }

    // Every case starts at row 2 of 10. A plain key moves the current row and takes the selection
    // with it; with Shift only RowSel moves, from 2 to 3, and Row stays. Ctrl+Home stops at row 1,
    // as row 0 is fixed.
    void keyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("rowSel");
        QTest::newRow("down") << int(Qt::Key_Down) << 0 << 3 << 3;
        QTest::newRow("up") << int(Qt::Key_Up) << 0 << 1 << 1;
        QTest::newRow("shift down") << int(Qt::Key_Down) << int(Qt::ShiftModifier) << 2 << 3;
        QTest::newRow("ctrl end") << int(Qt::Key_End) << int(Qt::ControlModifier) << 9 << 9;
        QTest::newRow("ctrl home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << 1 << 1;
    }
    void keyboard() {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(int, row);
        QFETCH(int, rowSel);
        FlexGrid g;
        // Ten rows have less than 12 pixels each at this height, so the view is expected to scroll
        // for Ctrl+End. The last check relies on CellRect being empty for a row outside the view.
        g.resize(400, 120);
        fill(g, 10, 3, 1, 0);
        g.SetRow(2);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QTest::keyClick(&g, Qt::Key(key), Qt::KeyboardModifiers(mods));
        QCOMPARE(g.Row(), row);
        QCOMPARE(g.RowSel(), rowSel);
        // The current row is scrolled into view.
        QVERIFY(!g.CellRect(g.RowSel(), 0).isEmpty());
    }

    // What the screen shows for the highlight and the selection colour: an
    // empty worklist (HighLight 0, white) shows no selected row.
    void highlightPainting_data() {
        // Colours are given with red in the lowest byte, so 0x0000FF is red. With the top bit set,
        // as in 0x80000010, the number names a system colour, which must show as the grey
        // 160,160,160.
        QTest::addColumn<int>("highLight");
        QTest::addColumn<int>("selColor");
        QTest::addColumn<QColor>("seen");
        QTest::addColumn<bool>("setColSel");
        QTest::newRow("always") << 1 << 0x0000FF << QColor(255, 0, 0) << true;
        QTest::newRow("never") << 0 << 0x0000FF << QColor(255, 255, 255) << true;
        QTest::newRow("button shadow") << 1 << int(0x80000010) << QColor(160, 160, 160) << true;
        QTest::newRow("white") << 1 << 0xFFFFFF << QColor(255, 255, 255) << true;
        // Selecting by row, the row shows whole though Row left ColSel on Col.
        QTest::newRow("whole row without colsel") << 1 << 0x0000FF << QColor(255, 0, 0) << false;
    }
    void highlightPainting() {
        QFETCH(int, highLight);
        QFETCH(int, selColor);
        QFETCH(QColor, seen);
        QFETCH(bool, setColSel);
        FlexGrid g;
        g.resize(400, 200);
        fill(g, 4, 3, 1, 0);
        // Row 2 is emptied so that the pixel in the middle of the cell is background and not part
        // of a letter.
        for (int c = 0; c < 3; ++c) g.SetTextMatrix(2, c, QString());
        g.SelectionMode = FlexGrid::flexSelectionByRow;
        // A focus frame would add lines that are not under test.
        g.FocusRect = FlexGrid::flexFocusNone;
        g.BackColor = 0xFFFFFF;
        // Row and Col collapse the selection, so ColSel can only be set after both. Without it the
        // selection is column 0 alone, yet the pixel read in column 1 must show the highlight.
        g.SetCol(0);
        g.SetRow(2);
        if (setColSel) g.SetColSel(2);
        QCOMPARE(g.ColSel(), setColSel ? 2 : 0);
        g.SetHighLight(highLight);
        g.SetBackColorSel(selColor);
        const QImage img = g.grab().toImage();
        const QRect cell = g.CellRect(2, 1);
        // Row 3 still has its text, so the check below reads near the right edge instead of the
        // middle. In a cell 64 pixels wide the centre is pixel 31, and 64 / 2 - 3 = 29 further is
        // pixel 60, just inside the grid line at 63.
        QCOMPARE(QColor(img.pixel(cell.center())), seen);
        // An unselected data row keeps the back colour.
        QCOMPARE(QColor(img.pixel(g.CellRect(3, 1).center() + QPoint(cell.width() / 2 - 3, 0))),
                 QColor(255, 255, 255));
    }

    // The grid's painting is checked against the plain way of drawing each
    // cell (fill, the text by QPainter::drawText in the cell less its
    // padding, cut with "…" where it is too wide, the right and bottom grid
    // lines), so that whatever the grid caches to paint fast, the picture
    // stays the same.
    // A cell shows one line: Unicode's line separators and NEL show as a
    // blank, as CR and LF do, not as a second line cut off by the row or a
    // box glyph.
    void separatorsShowAsBlanks_data() {
        QTest::addColumn<QChar>("separator");
        QTest::newRow("line separator") << QChar(0x2028);
        QTest::newRow("paragraph separator") << QChar(0x2029);
        QTest::newRow("next line") << QChar(0x0085);
    }
    void separatorsShowAsBlanks() {
        QFETCH(QChar, separator);
        // Draws one text in a grid of its own, so nothing kept from an earlier picture can play a
        // part. The cell is 300 x 40 pixels, roomy enough for a second line or a box glyph to
        // show.
        auto picture = [](const QString& text) {
            FlexGrid g;
            g.setFont(Forms::DesignFont());
            g.resize(400, 120);
            g.SetFixedRows(0);
            g.SetFixedCols(0);
            g.SetRows(2);
            g.SetCols(1);
            g.SetColWidth(0, 4500);
            g.SetRowHeight(0, 600);
            g.SetTextMatrix(0, 0, text);
            g.FocusRect = FlexGrid::flexFocusNone;
            g.show();
            // QVERIFY cannot be used in a function that returns a value, so a window that does not
            // appear gives a null image.
            if (!QTest::qWaitForWindowExposed(&g)) return QImage();
            return g.viewport()->grab().toImage();
        };
        const QImage blank = picture(QStringLiteral("住院号 ZY-0091"));
        // Two null images would compare as equal, so the reference must be a real picture before
        // anything is compared with it.
        QVERIFY(!blank.isNull());
        QCOMPARE(picture(QStringLiteral("住院号") + separator + QStringLiteral("ZY-0091")), blank);
    }

    void paintingMatchesPlainDrawing_data() {
        QTest::addColumn<QFont>("font");
        // -1 keeps the default height. The others are 21, 10 and 40 pixels, so there are rows too
        // low for their text as well as rows with room to spare.
        QTest::addColumn<int>("rowTwips");
        const QFont song = Forms::DesignFont(10.5);
        QTest::newRow("song 10.5") << song << -1;
        QTest::newRow("song 10.5, header height") << song << 315;
        QTest::newRow("song 9, short rows") << Forms::DesignFont() << 150;
        QTest::newRow("application font") << QApplication::font() << -1;
        QFont big = QApplication::font();
        big.setPointSizeF(14);
        QTest::newRow("large font, tall rows") << big << 600;
    }
    void paintingMatchesPlainDrawing() {
        QFETCH(QFont, font);
        QFETCH(int, rowTwips);
        // Texts where a fast way of drawing could go astray: spaces at either end, a tab, a line
        // break, an ampersand and tags that must show as typed, accents, mixed scripts, an empty
        // cell, and numbers, which the by-content alignment puts on the right.
        const QStringList texts{"X0001234",     "张三",      "男",         "45岁",       "2020-12-31",
                                "  空格在前",   "空格在后  ", "两肺未见明显异常，心影大小形态正常，两膈面光整。",
                                "12.5",         "-3",        "a&b <b>x</b>", "行一\r\n行二", "Tab\there",
                                "ÄÖÜ éè",       "",           "W",          "1 ",         "完成"};
        FlexGrid g;
        g.setFont(font);
        g.resize(1100, 700);
        g.SetFixedCols(0);
        g.SetRows(1 + texts.size());
        g.SetCols(10);
        g.SetFixedRows(1);
        g.BackColor = 0xFFFFFF;
        g.ForeColor = 0x202020;
        g.BackColorFixed = 0xE0E0E0;
        g.ForeColorFixed = 0x000080;
        g.GridColor = 0xD0D0D0;
        g.GridColorFixed = 0x808080;
        g.BackColorBkg = 0xF0F0F0;
        g.ForeColorSel = 0x000000;
        g.SelectionMode = FlexGrid::flexSelectionByRow;
        g.FocusRect = FlexGrid::flexFocusNone;
        g.SetBackColorSel(int32_t(0x80000010));
        // Alignments 0..9 over the columns, widths from narrow to wide.
        for (int c = 0; c < 10; ++c) {
            // Column c gets alignment c, so column 9 is aligned by content. Widths grow from 450 /
            // 15 = 30 pixels to 2070 / 15 = 138, so long texts are cut in all columns and short
            // ones fit in the wide ones.
            g.SetColAlignment(c, c);
            g.SetColAlignmentFixed(c, 4);
            g.SetColWidth(c, 450 + 180 * c);
            g.SetTextMatrix(0, c, QString("列%1").arg(c));
        }
        g.SetColWidth(3, 0);  // hidden
        if (rowTwips > 0)
            for (int r = 1; r < g.Rows(); ++r) g.SetRowHeight(r, rowTwips);
        // There are as many data rows as texts, so going down a column each text comes up once,
        // and thus with each alignment.
        for (int r = 1; r < g.Rows(); ++r)
            for (int c = 0; c < 10; ++c) g.SetTextMatrix(r, c, texts[(r + c) % texts.size()]);
        // One cell in a font of its own, one in colours of its own.
        g.SetRow(4);
        // Formats go to the current cell, so the selection is moved about here and set to its
        // final place only afterwards.
        g.SetCol(2);
        g.SetCellFontBold(true);
        g.SetCol(5);
        g.SetCellForeColor(0x0000FF);
        g.SetCellBackColor(0x00FFFF);
        // Row 3 becomes the selected row. The expected drawing below has this number and those of
        // the coloured cell written in, so they must change together.
        g.SetRow(3);
        g.SetColSel(9);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QCoreApplication::processEvents();
        // Twice: the second picture comes from whatever the first one left.
        for (int round = 0; round < 2; ++round) {
            // Both pictures are brought to one format, so that pixels are compared by colour
            // alone.
            const QImage seen = g.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QPixmap expectPm(g.viewport()->size());
            {
                // The painter ends with this block, before the pixmap is read.
                QPainter p(&expectPm);
                p.setFont(g.font());
                p.fillRect(expectPm.rect(), FlexGrid::ColorOf(g.BackColorBkg));
                // Data cells are drawn in the first pass and fixed ones in the second, so the
                // header lies on top wherever they might touch.
                for (int pass = 0; pass < 2; ++pass)
                    for (int r = 0; r < g.Rows(); ++r)
                        for (int c = 0; c < g.Cols(); ++c) {
                            // There are no fixed columns, so the row alone decides.
                            const bool fixed = r < g.FixedRows();
                            if (fixed != (pass == 1)) continue;
                            const QRect rect = g.CellRect(r, c);
                            // The hidden column 3 and cells outside the view have an empty
                            // rectangle and nothing to draw.
                            if (rect.isEmpty()) continue;
                            const bool selected = !fixed && r == 3;
                            int32_t back = fixed ? g.BackColorFixed : g.BackColor;
                            int32_t fore = fixed ? g.ForeColorFixed : g.ForeColor;
                            if (r == 4 && c == 5) back = 0x00FFFF, fore = 0x0000FF;
                            // Comes after the cell's own colours, so the selection would win where
                            // both apply.
                            if (selected) back = g.BackColorSel(), fore = g.ForeColorSel;
                            p.fillRect(rect, FlexGrid::ColorOf(back));
                            const QString t = g.TextMatrix(r, c);
                            if (!t.isEmpty() && rect.width() > 2) {
                                p.setFont(g.CellFont(r, c));
                                p.setPen(FlexGrid::ColorOf(fore));
                                // Value 7 gives 7 / 3 = 2, right, and 7 % 3 = 1, middle. A value
                                // of 9 would run past the arrays; EffectiveAlignment has already
                                // turned it into left or right by the text.
                                const int a = g.EffectiveAlignment(r, c);
                                const int h[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
                                const int v[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
                                // A text too wide for the cell ends in "…".
                                const QRect box = rect.adjusted(3, 1, -3, -1);
                                // Measured with the cell's own font, since a bold text is wider
                                // and is cut earlier than the same text in the grid's font.
                                const QString shown = QFontMetricsF(g.CellFont(r, c)).elidedText(t, Qt::ElideRight, box.width());
                                p.drawText(box, h[a / 3] | v[a % 3] | Qt::TextSingleLine, shown);
                                p.setFont(g.font());
                            }
                            // The lines take the last pixel column and row inside the cell, drawn
                            // over its fill, so neighbouring cells do not share a line.
                            p.setPen(FlexGrid::ColorOf(fixed ? g.GridColorFixed : g.GridColor));
                            p.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
                            p.drawLine(rect.left(), rect.bottom(), rect.right(), rect.bottom());
                        }
            }
            const QImage expect = expectPm.toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(seen.size(), expect.size());
            // All pixels are counted instead of stopping at the first. The number and the first
            // place tell a shifted letter from a whole wrong cell.
            int differing = 0;
            QPoint first(-1, -1);
            for (int y = 0; y < seen.height(); ++y)
                for (int x = 0; x < seen.width(); ++x)
                    if (seen.pixel(x, y) != expect.pixel(x, y)) {
                        if (differing++ == 0) first = QPoint(x, y);
                    }
            QVERIFY2(differing == 0, qPrintable(QString("round %1: %2 pixels differ, first at (%3,%4)")
                                                    .arg(round).arg(differing).arg(first.x()).arg(first.y())));
        }
    }

    // A cell too narrow for its text shows the text's beginning and ends in
    // "…", whatever its alignment; a text that fits shows whole.
    void tooNarrowCellShowsTheBeginning_data() {
        // fits tells whether the text is expected whole in a cell 60 pixels wide. The five
        // characters of user are one more than there could be room for even without the padding.
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");
        const QString user = QStringLiteral("系统管理员");
        const QString series = QStringLiteral("CompressedSamples^CT1");
        QTest::newRow("centre, Chinese") << int(FlexGrid::flexAlignCenterCenter) << user << false;
        QTest::newRow("centre, Latin") << int(FlexGrid::flexAlignCenterCenter) << series << false;
        QTest::newRow("centre top") << int(FlexGrid::flexAlignCenterTop) << series << false;
        QTest::newRow("right") << int(FlexGrid::flexAlignRightCenter) << user << false;
        QTest::newRow("left") << int(FlexGrid::flexAlignLeftCenter) << series << false;
        QTest::newRow("centre, fits") << int(FlexGrid::flexAlignCenterCenter) << QStringLiteral("完成") << true;
    }
    void tooNarrowCellShowsTheBeginning() {
        QFETCH(int, alignment);
        QFETCH(QString, text);
        QFETCH(bool, fits);
        FlexGrid g;
        g.setFont(Forms::DesignFont());
        g.resize(400, 200);
        fill(g, 3, 3, 1, 0);
        g.SetColWidth(1, 900);  // 60 pixels: four Chinese characters less the padding
        g.SetColAlignment(1, alignment);
        // Row 0 is fixed and takes this alignment, so the header is tested with the same one as
        // the data.
        g.SetColAlignmentFixed(1, alignment);
        g.SetTextMatrix(0, 1, text);
        g.SetTextMatrix(1, 1, text);
        // Drawn with the grid's own font and with a cell font of its own.
        g.SetTextMatrix(2, 1, text);
        g.SetRow(2);
        g.SetCol(1);
        g.SetCellFontBold(true);
        // Moves the current cell away from column 1, where the three cells under test are.
        g.SetRow(1);
        g.SetCol(0);
        // The runs are the texts as drawn, with their places, so the test sees what is on the
        // screen and not what TextMatrix holds. They are gathered once and sorted to the cells by
        // rectangle.
        const QList<DrawnText::Run> runs = DrawnText::Of(g.viewport());
        for (int r = 0; r < 3; ++r) {
            const QString shown = DrawnText::Within(runs, g.CellRect(r, 1));
            if (fits) {
                QCOMPARE(shown, text);
                continue;
            }
            // At least one character must stand before the "…". With that sign taken off, the rest
            // must be how the text begins: "系统…" passes, while a centred text cut at both ends
            // would begin with a later character and fail.
            QVERIFY2(shown.size() > 1 && shown.endsWith(QStringLiteral("…")), qPrintable(shown));
            QVERIFY2(text.startsWith(shown.chopped(1)), qPrintable(shown));
        }
    }

    // Column 2 has no width, so the last pixel of column 1 and the first of column 3 are
    // neighbours. Hits on both sides of that border must give 1 and 3, so a click can never make
    // the hidden column current.
    void hiddenColumnIsNeverHit() {
        FlexGrid g;
        g.resize(600, 200);
        fill(g, 3, 4, 1, 0);
        g.SetColWidth(2, 0);
        int r = -1, c = -1;
        const QRect c1 = g.CellRect(1, 1), c3 = g.CellRect(1, 3);
        QVERIFY(g.CellAt(QPoint(c1.right(), c1.center().y()), &r, &c));
        QCOMPARE(c, 1);
        QVERIFY(g.CellAt(QPoint(c3.left(), c3.center().y()), &r, &c));
        QCOMPARE(c, 3);
        QVERIFY(g.CellRect(1, 2).isEmpty());
    }

    void scrollingKeepsFixedRow() {
        FlexGrid g;
        g.resize(300, 150);
        fill(g, 100, 2, 1, 0);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        // The range of the scroll bar follows the size of the shown window, perhaps some events
        // later, so the test waits for it before it scrolls.
        QTRY_VERIFY(g.verticalScrollBar()->maximum() > 1);
        g.SetTopRow(50);
        QCOMPARE(g.TopRow(), 50);
        QCOMPARE(g.CellRect(0, 0).top(), 0);
        // The top row starts right below the header, with neither a gap nor an overlap.
        QCOMPARE(g.CellRect(50, 0).top(), g.CellRect(0, 0).bottom() + 1);
        // Row 10 is above the view, and a cell scrolled out has an empty rectangle, not one hidden
        // behind the header.
        QVERIFY(g.CellRect(10, 0).isEmpty());
        // Far beyond the 100 rows: the request is held to the furthest position that still makes
        // sense, where the last row, 99, is in view.
        g.SetTopRow(1000);
        QVERIFY(g.TopRow() < 100);
        QVERIFY(!g.CellRect(99, 0).isEmpty());
    }
};

// QTEST_MAIN supplies main and the application object that widgets need. As the class with
// Q_OBJECT is in a .cpp, its moc code is included below, after the class it refers to.
QTEST_MAIN(TestFlexGrid)
#include "tst_flexgrid.moc"
