#pragma once
#include <QList>
#include <QString>
#include <QVector>
#include <cstdint>

class FlexGrid;

// The grid printing of the query and statistics forms: a result grid printed
// as the screen shows it, in the same twips (nothing is scaled to the page),
// with its cell borders, merged rows and columns, the fonts of its first
// three rows and the alignment of their first cells. A grid larger than the
// page is cut into blocks of whole rows and whole columns, a page each, row
// block by row block and, within one, column block by column block.
//
// Each host form keeps one engine: SetupGridPrinter when it loads and before
// each print, so that a page setup saved meanwhile applies to the next print.
class GridPrinter {
public:
    // From options.ini [gridprint], kept between calls.
    QString GridPrinterName;
    int32_t GridPaperId = 0;
    QString GridColorMode;
    QString GridOrientation;
    QString GridPrintQuality;
    // In twips once read (stored in millimetres).
    float GridMarginTop = 0, GridMarginBottom = 0, GridMarginLeft = 0, GridMarginRight = 0;
    // The printable area of the printer's page, in whole twips.
    int32_t GridPageWidth = 0, GridPageHeight = 0;

    // Reads [gridprint], makes its printer the application's printer when
    // it is installed and gives it the paper, colour mode, orientation and
    // quality that it accepts. A paper or margin that is missing or holds no
    // number is said once and read as the printer's own paper and a margin
    // of 0 mm, so that the grid still prints on whole pages.
    void SetupGridPrinter();
    // Prints the whole grid as one document on the application's printer.
    // True when it went to the printer; a print that fails is thrown away
    // whole, and why is said. The grid's current cell and selection are as
    // they were.
    bool PrintGrid(FlexGrid& grid);

    // The rows (or columns) of sizes cut into blocks that fit the available
    // length, as (first, last) index pairs: each block takes sizes while
    // their sum does not exceed the length; one that does not fit alone is
    // a block of its own.
    struct Block {
        int First, Last;
        bool operator==(const Block& o) const { return First == o.First && Last == o.Last; }
    };
    static QList<Block> CutIntoBlocks(const QVector<int>& sizes, double available);
};
