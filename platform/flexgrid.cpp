#include "platform/flexgrid.h"
#include "core/Mmain.h"
#include "platform/forms.h"
#include "platform/textlines.h"
#include "platform/themedtextbox.h"
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QStringDecoder>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <new>
#include <sys/mman.h>
#include <cstring>
#include <mutex>
#include <utility>
#include <unordered_map>

struct FlexGrid::CellFormat {
    int align = -1;
    QString fontName;
    double fontSize = 0;
    int8_t bold = -1, italic = -1, underline = -1, strike = -1;
    int64_t fore = -1, back = -1;
};

// ------------------------------------------------------------ packed rows

// The shared texts of packed rows, freed with the last row that refers to
// them.
// The rows' blocks lie in large slabs of memory taken from the system and
// given back whole with the table, so that a long list, once replaced,
// leaves no scattered memory behind.
struct PackedRows::Table {
    std::atomic<int> refs{1};
    std::vector<QString> texts;
    size_t bytes = 0;
    struct Slab {
        void* at;
        size_t size;
    };
    std::vector<Slab> slabs;
    char* next = nullptr;
    size_t free = 0;

    // The first slabs are small, so that the many short batches of rows a
    // search hands over do not each hold a large one mostly empty; they
    // double up to SlabSize as the rows grow. A page is only made when it is
    // first written, so the unused end of a table's last slab costs nothing.
    static constexpr size_t FirstSlabSize = size_t(64) << 10;
    static constexpr size_t SlabSize = size_t(1) << 20;
    char* take(size_t n) {
        n = (n + 7) & ~size_t(7);
        if (n > free) {
            const size_t grown = slabs.empty() ? FirstSlabSize : std::min(SlabSize, 2 * slabs.back().size);
            const size_t size = std::max(grown, (n + 4095) & ~size_t(4095));
            void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (at == MAP_FAILED) throw std::bad_alloc();
            slabs.push_back({at, size});
            next = static_cast<char*>(at);
            free = size;
        }
        char* at = next;
        next += n;
        free -= n;
        return at;
    }
    ~Table() {
        for (const Slab& s : slabs) munmap(s.at, s.size);
    }
};

namespace {
// A packed row's block: this header, then one reference a cell (the end of
// its text among the row's own characters, or with the top bit set the id
// of a shared text), then the row's characters.
struct PackedHeader {
    PackedRows::Table* table;
    uint32_t cols;
    uint32_t chars;
};
constexpr uint32_t SharedBit = 0x80000000u;

const uint32_t* refsOf(const char* block) {
    return reinterpret_cast<const uint32_t*>(block + sizeof(PackedHeader));
}
const QChar* charsOf(const char* block) {
    const auto* h = reinterpret_cast<const PackedHeader*>(block);
    return reinterpret_cast<const QChar*>(block + sizeof(PackedHeader) + h->cols * sizeof(uint32_t));
}

QString packedText(const char* block, int c) {
    const auto* h = reinterpret_cast<const PackedHeader*>(block);
    if (c < 0 || uint32_t(c) >= h->cols) return QString();
    const uint32_t* refs = refsOf(block);
    const uint32_t ref = refs[c];
    if (ref & SharedBit) return h->table->texts[ref & ~SharedBit];
    uint32_t start = 0;
    for (int k = c - 1; k >= 0; --k)
        if (!(refs[k] & SharedBit)) {
            start = refs[k];
            break;
        }
    return ref > start ? QString(charsOf(block) + start, qsizetype(ref - start)) : QString();
}

// Giving a table's memory back to the system stops every thread of the
// process for a moment (each of its blocks is unmapped), which adds up to
// milliseconds when a list of many batches is replaced. The window's thread
// leaves that to a thread of the pool: the tables it lets go wait in a list
// that one task at a time empties.
class TableReleaser {
public:
    static void Release(PackedRows::Table* t) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread()) {
            delete t;
            return;
        }
        static TableReleaser* r = new TableReleaser;
        std::lock_guard<std::mutex> hold(r->m_lock);
        r->m_waiting.push_back(t);
        if (r->m_waiting.size() == 1) QThreadPool::globalInstance()->start([r] { r->drain(); });
    }

private:
    void drain() {
        std::vector<PackedRows::Table*> tables;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            tables.swap(m_waiting);
        }
        for (PackedRows::Table* t : tables) delete t;
    }
    std::mutex m_lock;
    std::vector<PackedRows::Table*> m_waiting;
};

void freePacked(char* block) {
    if (!block) return;
    // The block itself goes with its table's memory.
    auto* h = reinterpret_cast<PackedHeader*>(block);
    if (h->table && --h->table->refs == 0) TableReleaser::Release(h->table);
}
}

PackedRows::PackedRows(int cols) : m_cols(std::max(0, cols)), m_table(new Table) {}

PackedRows::~PackedRows() {
    for (char* b : m_rows) freePacked(b);
    if (m_table && --m_table->refs == 0) delete m_table;
}

PackedRows::PackedRows(PackedRows&& o) noexcept
    : m_cols(o.m_cols), m_table(std::exchange(o.m_table, nullptr)), m_rows(std::move(o.m_rows)),
      m_refs(std::move(o.m_refs)), m_text(std::move(o.m_text)) {
    // The decoder keeps no state between texts: a new one serves as well.
    o.m_rows.clear();
}

PackedRows& PackedRows::operator=(PackedRows&& o) noexcept {
    if (this != &o) {
        this->~PackedRows();
        new (this) PackedRows(std::move(o));
    }
    return *this;
}

int PackedRows::Share(const QString& text) {
    m_table->texts.push_back(text);
    m_table->bytes += sizeof(QString) + size_t(text.size()) * sizeof(QChar);
    return int(m_table->texts.size()) - 1;
}

void PackedRows::AddCell(QStringView text) {
    m_text.insert(m_text.end(), text.utf16(), text.utf16() + text.size());
    m_refs.push_back(uint32_t(m_text.size()));
}

void PackedRows::AddCellUtf8(const char* utf8, qsizetype size, QStringView suffix) {
    if (size > 0) {
        // UTF-8 never has fewer bytes than its text has UTF-16 units.
        const size_t at = m_text.size();
        m_text.resize(at + size_t(size));
        QChar* end = m_utf8.appendToBuffer(reinterpret_cast<QChar*>(m_text.data() + at), QByteArrayView(utf8, size));
        m_text.resize(size_t(reinterpret_cast<char16_t*>(end) - m_text.data()));
    }
    m_text.insert(m_text.end(), suffix.utf16(), suffix.utf16() + suffix.size());
    m_refs.push_back(uint32_t(m_text.size()));
}

void PackedRows::AddShared(int id) { m_refs.push_back(uint32_t(id) | SharedBit); }

void PackedRows::EndRow() {
    while (m_refs.size() < size_t(m_cols)) m_refs.push_back(uint32_t(m_text.size()));
    m_refs.resize(size_t(m_cols));
    const size_t bytes = sizeof(PackedHeader) + m_refs.size() * sizeof(uint32_t) + m_text.size() * sizeof(char16_t);
    char* block = m_table->take(bytes);
    auto* h = reinterpret_cast<PackedHeader*>(block);
    h->table = m_table;
    h->cols = uint32_t(m_cols);
    h->chars = uint32_t(m_text.size());
    ++m_table->refs;
    memcpy(block + sizeof(PackedHeader), m_refs.data(), m_refs.size() * sizeof(uint32_t));
    if (!m_text.empty())
        memcpy(block + sizeof(PackedHeader) + m_refs.size() * sizeof(uint32_t), m_text.data(),
               m_text.size() * sizeof(char16_t));
    m_rows.push_back(block);
    m_refs.clear();
    m_text.clear();
}

void PackedRows::Append(PackedRows&& other) {
    m_rows.insert(m_rows.end(), other.m_rows.begin(), other.m_rows.end());
    other.m_rows.clear();
}

QString PackedRows::Text(int row, int col) const {
    return row >= 0 && row < Rows() ? packedText(m_rows[size_t(row)], col) : QString();
}

size_t PackedRows::Bytes() const {
    size_t n = m_table ? m_table->bytes : 0;
    for (const char* b : m_rows) {
        const auto* h = reinterpret_cast<const PackedHeader*>(b);
        n += sizeof(PackedHeader) + h->cols * sizeof(uint32_t) + h->chars * sizeof(char16_t);
    }
    return n;
}

// ----------------------------------------------------------------- the grid

struct FlexGrid::RowData {
    // Cells and formats are made on first write, so that a long list costs
    // nothing for the cells it never touches. A row handed over packed keeps
    // its texts in its block until a cell of it is written.
    QVector<QString> cells;
    std::unique_ptr<std::vector<CellFormat>> formats;
    char* packed = nullptr;
    int height = -1;
    bool merge = false;

    RowData() = default;
    RowData(RowData&& o) noexcept
        : cells(std::move(o.cells)), formats(std::move(o.formats)), packed(std::exchange(o.packed, nullptr)),
          height(o.height), merge(o.merge) {}
    RowData& operator=(RowData&& o) noexcept {
        if (this != &o) {
            cells = std::move(o.cells);
            formats = std::move(o.formats);
            freePacked(packed);
            packed = std::exchange(o.packed, nullptr);
            height = o.height;
            merge = o.merge;
        }
        return *this;
    }
    ~RowData() { freePacked(packed); }

    QString text(int c) const {
        if (packed) return packedText(packed, c);
        return c < cells.size() ? cells[c] : QString();
    }
    // The texts as cells of their own, before one of them is written.
    void unpack(int cols) {
        if (!packed) return;
        cells.resize(cols);
        for (int c = 0; c < cols; ++c) cells[c] = packedText(packed, c);
        freePacked(std::exchange(packed, nullptr));
    }
};

namespace {
bool looksNumeric(const QString& t) {
    if (t.isEmpty()) return false;
    bool ok = false;
    t.trimmed().toDouble(&ok);
    return ok;
}
int clampInt(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }
}

QColor FlexGrid::ColorOf(int32_t color) {
    if (color & int32_t(0x80000000u)) {
        // The system colours that grids use, as the classic desktop shows them.
        switch (color & 0xFF) {
        case 5: return QColor(255, 255, 255);   // window
        case 8: return QColor(0, 0, 0);         // window text
        case 12: return QColor(171, 171, 171);  // application workspace
        case 13: return QColor(0, 120, 215);    // highlight
        case 14: return QColor(255, 255, 255);  // highlight text
        case 15: return QColor(240, 240, 240);  // button face
        case 16: return QColor(160, 160, 160);  // button shadow
        case 18: return QColor(0, 0, 0);        // button text
        case 20: return QColor(255, 255, 255);  // 3-D highlight
        case 21: return QColor(105, 105, 105);  // 3-D dark shadow
        case 22: return QColor(227, 227, 227);  // 3-D light
        default: return Mmain::ToQColor(color);
        }
    }
    return Mmain::ToQColor(color);
}

FlexGrid::FlexGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    m_rows.resize(2);
    m_cols.resize(2);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    m_defaultRowPx = QFontMetrics(font()).height() + 4;
    updateScrollBars();
}

FlexGrid::~FlexGrid() = default;

// ---------------------------------------------------------------- structure

int FlexGrid::Rows() const { return int(m_rows.size()); }
int FlexGrid::Cols() const { return int(m_cols.size()); }

void FlexGrid::SetRows(int n) {
    n = std::max(0, n);
    if (n == Rows()) return;
    m_rows.resize(size_t(n));
    if (m_fixedRows > n) m_fixedRows = n;
    const int last = std::max(0, n - 1);
    m_row = std::min(m_row, last);
    m_rowSel = std::min(m_rowSel, last);
    layoutChanged();
}

void FlexGrid::SetCols(int n) {
    n = std::max(0, n);
    if (n == Cols()) return;
    m_cols.resize(size_t(n));
    for (auto& row : m_rows) {
        // Texts beyond the last column are dropped, also from a packed row.
        if (row.packed && reinterpret_cast<const PackedHeader*>(row.packed)->cols > uint32_t(n)) row.unpack(n);
        if (row.cells.size() > n) row.cells.resize(n);
        if (row.formats && int(row.formats->size()) > n) row.formats->resize(size_t(n));
    }
    if (m_fixedCols > n) m_fixedCols = n;
    const int last = std::max(0, n - 1);
    m_col = std::min(m_col, last);
    m_colSel = std::min(m_colSel, last);
    layoutChanged();
}

// A change that leaves the current cell in the fixed rows or columns moves
// it to the first scrolling one (when there is one), and the selection with
// it: a list filled anew has its first data row current, not its header.
void FlexGrid::SetFixedRows(int n) {
    n = clampInt(n, 0, Rows());
    if (n == m_fixedRows) return;
    // A grid scrolled to its top stays there: fewer fixed rows make the
    // rows they free the first ones shown.
    if (m_topRow == m_fixedRows) m_topRow = n;
    m_fixedRows = n;
    layoutChanged();
    if (m_row < m_fixedRows && m_fixedRows < Rows()) setSelection(m_fixedRows, m_col, m_fixedRows, m_col);
}

void FlexGrid::SetFixedCols(int n) {
    n = clampInt(n, 0, Cols());
    if (n == m_fixedCols) return;
    if (m_leftCol == m_fixedCols) m_leftCol = n;
    m_fixedCols = n;
    layoutChanged();
    if (m_col < m_fixedCols && m_fixedCols < Cols()) setSelection(m_row, m_fixedCols, m_row, m_fixedCols);
}

bool FlexGrid::validCell(int r, int c) const { return r >= 0 && r < Rows() && c >= 0 && c < Cols(); }

// ------------------------------------------------------- current and selection

void FlexGrid::setSelection(int row, int col, int rowSel, int colSel) {
    const bool rc = row != m_row || col != m_col;
    const bool sel = rc || rowSel != m_rowSel || colSel != m_colSel;
    m_row = row, m_col = col, m_rowSel = rowSel, m_colSel = colSel;
    if (sel) repaintGrid();
    if (rc) Q_EMIT RowColChange();
    if (sel) Q_EMIT SelChange();
}

// Either one makes the current cell the whole selection; a block is set by
// RowSel and ColSel afterwards. One SelChange covers the collapse.
void FlexGrid::SetRow(int r) {
    if (r < 0 || r >= std::max(1, Rows())) return;
    setSelection(r, m_col, r, m_col);
}
void FlexGrid::SetCol(int c) {
    if (c < 0 || c >= std::max(1, Cols())) return;
    setSelection(m_row, c, m_row, c);
}
void FlexGrid::SetRowSel(int r) {
    if (r < 0 || r >= std::max(1, Rows())) return;
    setSelection(m_row, m_col, r, m_colSel);
}
void FlexGrid::SetColSel(int c) {
    if (c < 0 || c >= std::max(1, Cols())) return;
    setSelection(m_row, m_col, m_rowSel, c);
}

void FlexGrid::SelectDragEndRow(int lastCol) {
    if (m_rowSel == m_row) return;
    SetRow(m_rowSel);
    SetColSel(lastCol);
}

// --------------------------------------------------------------------- text

QString FlexGrid::TextMatrix(int r, int c) const {
    if (!validCell(r, c)) return {};
    return m_rows[size_t(r)].text(c);
}

void FlexGrid::SetTextMatrix(int r, int c, const QString& text) {
    if (!validCell(r, c)) return;
    m_rows[size_t(r)].unpack(Cols());
    auto& cells = m_rows[size_t(r)].cells;
    if (cells.size() <= c) {
        if (text.isEmpty()) return;
        cells.resize(Cols());
    }
    cells[c] = text;
    repaintGrid();
}

void FlexGrid::SetRowTexts(int r, QVector<QString>&& texts) {
    if (r < 0 || r >= Rows()) return;
    if (texts.size() != Cols()) texts.resize(Cols());
    freePacked(std::exchange(m_rows[size_t(r)].packed, nullptr));
    m_rows[size_t(r)].cells = std::move(texts);
    repaintGrid();
}

void FlexGrid::SetPackedRows(int first, PackedRows&& rows) {
    first = std::max(0, first);
    const int n = rows.Rows();
    const bool redraw = m_redraw;
    m_redraw = false;
    SetRows(first + n);
    for (int i = 0; i < n; ++i) {
        RowData& row = m_rows[size_t(first + i)];
        row.cells.clear();
        freePacked(row.packed);
        row.packed = rows.m_rows[size_t(i)];
    }
    rows.m_rows.clear();
    m_redraw = redraw;
    repaintGrid();
}

bool FlexGrid::AddItem(const QString& item, int index) {
    if (index < 0) index = Rows();
    if (index > Rows()) return false;
    RowData row;
    const QStringList parts = item.split('\t');
    const int n = std::min<int>(int(parts.size()), Cols());
    if (n > 0 && !(n == 1 && parts[0].isEmpty())) {
        row.cells.resize(Cols());
        for (int i = 0; i < n; ++i) row.cells[i] = parts[i];
    }
    m_rows.insert(m_rows.begin() + index, std::move(row));
    layoutChanged();
    return true;
}

bool FlexGrid::RemoveItem(int index) {
    if (index < 0 || index >= Rows()) return false;
    if (Rows() <= m_fixedRows + 1) return false;
    m_rows.erase(m_rows.begin() + index);
    if (index < m_fixedRows) --m_fixedRows;
    auto shift = [&](int& v) {
        if (v > index) --v;
        v = std::min(v, Rows() - 1);
    };
    shift(m_row);
    shift(m_rowSel);
    layoutChanged();
    return true;
}

void FlexGrid::Clear() {
    for (auto& row : m_rows) {
        row.cells.clear();
        row.formats.reset();
        freePacked(std::exchange(row.packed, nullptr));
    }
    repaintGrid();
}

void FlexGrid::Refresh() {
    updateScrollBars();
    viewport()->update();
}

// -------------------------------------------------------------------- sizes

int FlexGrid::DefaultRowHeight() const { return Twips::FromPx(m_defaultRowPx); }

int FlexGrid::ColWidth(int c) const {
    if (c < 0 || c >= Cols()) return 0;
    const int w = m_cols[size_t(c)].width;
    return w < 0 ? DefaultColWidth() : w;
}
void FlexGrid::SetColWidth(int c, int twips) {
    if (c < 0 || c >= Cols()) return;
    m_cols[size_t(c)].width = twips < 0 ? -1 : twips;
    layoutChanged();
}
int FlexGrid::RowHeight(int r) const {
    if (r < 0 || r >= Rows()) return 0;
    const int h = m_rows[size_t(r)].height;
    return h < 0 ? DefaultRowHeight() : h;
}
void FlexGrid::SetRowHeight(int r, int twips) {
    if (r < 0 || r >= Rows()) return;
    m_rows[size_t(r)].height = twips < 0 ? -1 : twips;
    layoutChanged();
}
int FlexGrid::colPx(int c) const {
    const int w = m_cols[size_t(c)].width;
    return w < 0 ? Twips::ToPx(DefaultColWidth()) : Twips::ToPx(w);
}
int FlexGrid::rowPx(int r) const {
    const int h = m_rows[size_t(r)].height;
    return h < 0 ? m_defaultRowPx : Twips::ToPx(h);
}

// ---------------------------------------------------------------- alignment

int FlexGrid::ColAlignment(int c) const { return c >= 0 && c < Cols() ? m_cols[size_t(c)].align : 0; }
void FlexGrid::SetColAlignment(int c, int a) {
    if (c < 0 || c >= Cols() || a < 0 || a > 9) return;
    m_cols[size_t(c)].align = a;
    repaintGrid();
}
int FlexGrid::ColAlignmentFixed(int c) const {
    if (c < 0 || c >= Cols()) return 0;
    const int a = m_cols[size_t(c)].alignFixed;
    return a < 0 ? m_cols[size_t(c)].align : a;
}
void FlexGrid::SetColAlignmentFixed(int c, int a) {
    if (c < 0 || c >= Cols() || a < 0 || a > 9) return;
    m_cols[size_t(c)].alignFixed = a;
    repaintGrid();
}

int FlexGrid::EffectiveAlignment(int r, int c) const {
    if (!validCell(r, c)) return flexAlignLeftCenter;
    int a = -1;
    if (const CellFormat* f = format(r, c)) a = f->align;
    if (a < 0) a = (r < m_fixedRows || c < m_fixedCols) ? ColAlignmentFixed(c) : ColAlignment(c);
    if (a == flexAlignGeneral) a = looksNumeric(TextMatrix(r, c)) ? flexAlignRightCenter : flexAlignLeftCenter;
    return a;
}

// ------------------------------------------------------------------ merging

void FlexGrid::SetMergeCells(int m) {
    m_mergeCells = clampInt(m, 0, 4);
    repaintGrid();
}
bool FlexGrid::MergeRow(int r) const { return r >= 0 && r < Rows() && m_rows[size_t(r)].merge; }
void FlexGrid::SetMergeRow(int r, bool on) {
    if (r < 0 || r >= Rows()) return;
    m_rows[size_t(r)].merge = on;
    repaintGrid();
}
bool FlexGrid::MergeCol(int c) const { return c >= 0 && c < Cols() && m_cols[size_t(c)].merge; }
void FlexGrid::SetMergeCol(int c, bool on) {
    if (c < 0 || c >= Cols()) return;
    m_cols[size_t(c)].merge = on;
    repaintGrid();
}

QRect FlexGrid::MergedSpan(int r, int c) const {
    QRect span(c, r, 1, 1);
    if (!validCell(r, c) || m_mergeCells == flexMergeNever) return span;
    const QString t = TextMatrix(r, c);
    if (t.isEmpty()) return span;
    // Fixed and scrollable cells never share a span.
    const bool fixedCol = c < m_fixedCols, fixedRow = r < m_fixedRows;
    if (MergeRow(r)) {
        int a = c, b = c;
        while (a - 1 >= 0 && ((a - 1 < m_fixedCols) == fixedCol) && TextMatrix(r, a - 1) == t) --a;
        while (b + 1 < Cols() && ((b + 1 < m_fixedCols) == fixedCol) && TextMatrix(r, b + 1) == t) ++b;
        if (b > a) return QRect(a, r, b - a + 1, 1);
    }
    if (MergeCol(c)) {
        int a = r, b = r;
        while (a - 1 >= 0 && ((a - 1 < m_fixedRows) == fixedRow) && TextMatrix(a - 1, c) == t) --a;
        while (b + 1 < Rows() && ((b + 1 < m_fixedRows) == fixedRow) && TextMatrix(b + 1, c) == t) ++b;
        if (b > a) return QRect(c, a, 1, b - a + 1);
    }
    return span;
}

// ------------------------------------------------------------ cell formats

FlexGrid::CellFormat* FlexGrid::format(int r, int c, bool create) {
    if (!validCell(r, c)) return nullptr;
    auto& row = m_rows[size_t(r)];
    if (!row.formats) {
        if (!create) return nullptr;
        row.formats = std::make_unique<std::vector<CellFormat>>(size_t(Cols()));
    }
    if (int(row.formats->size()) <= c) {
        if (!create) return nullptr;
        row.formats->resize(size_t(Cols()));
    }
    return &(*row.formats)[size_t(c)];
}
const FlexGrid::CellFormat* FlexGrid::format(int r, int c) const {
    return const_cast<FlexGrid*>(this)->format(r, c, false);
}

QFont FlexGrid::CellFont(int r, int c) const {
    QFont f = font();
    if (const CellFormat* cf = format(r, c)) {
        if (!cf->fontName.isEmpty()) f.setFamily(cf->fontName);
        if (cf->fontSize > 0) f.setPointSizeF(cf->fontSize);
        if (cf->bold >= 0) f.setBold(cf->bold);
        if (cf->italic >= 0) f.setItalic(cf->italic);
        if (cf->underline >= 0) f.setUnderline(cf->underline);
        if (cf->strike >= 0) f.setStrikeOut(cf->strike);
    }
    return f;
}

int FlexGrid::CellAlignment() const {
    const CellFormat* f = format(m_row, m_col);
    return f && f->align >= 0 ? f->align : flexAlignGeneral;
}
void FlexGrid::SetCellAlignment(int a) {
    if (a < 0 || a > 9) return;
    if (CellFormat* f = format(m_row, m_col, true)) f->align = a;
    repaintGrid();
}
QString FlexGrid::CellFontName() const { return CellFont(m_row, m_col).family(); }
void FlexGrid::SetCellFontName(const QString& name) {
    if (CellFormat* f = format(m_row, m_col, true)) f->fontName = name;
    repaintGrid();
}
double FlexGrid::CellFontSize() const { return CellFont(m_row, m_col).pointSizeF(); }
void FlexGrid::SetCellFontSize(double size) {
    if (size <= 0) return;
    if (CellFormat* f = format(m_row, m_col, true)) f->fontSize = size;
    repaintGrid();
}
bool FlexGrid::CellFontBold() const { return CellFont(m_row, m_col).bold(); }
void FlexGrid::SetCellFontBold(bool on) {
    if (CellFormat* f = format(m_row, m_col, true)) f->bold = on;
    repaintGrid();
}
bool FlexGrid::CellFontItalic() const { return CellFont(m_row, m_col).italic(); }
void FlexGrid::SetCellFontItalic(bool on) {
    if (CellFormat* f = format(m_row, m_col, true)) f->italic = on;
    repaintGrid();
}
bool FlexGrid::CellFontUnderline() const { return CellFont(m_row, m_col).underline(); }
void FlexGrid::SetCellFontUnderline(bool on) {
    if (CellFormat* f = format(m_row, m_col, true)) f->underline = on;
    repaintGrid();
}
bool FlexGrid::CellFontStrikeThrough() const { return CellFont(m_row, m_col).strikeOut(); }
void FlexGrid::SetCellFontStrikeThrough(bool on) {
    if (CellFormat* f = format(m_row, m_col, true)) f->strike = on;
    repaintGrid();
}
int32_t FlexGrid::CellForeColor() const {
    const CellFormat* f = format(m_row, m_col);
    if (f && f->fore >= 0) return int32_t(f->fore);
    return (m_row < m_fixedRows || m_col < m_fixedCols) ? ForeColorFixed : ForeColor;
}
void FlexGrid::SetCellForeColor(int32_t color) {
    if (CellFormat* f = format(m_row, m_col, true)) f->fore = uint32_t(color);
    repaintGrid();
}
int32_t FlexGrid::CellBackColor() const {
    const CellFormat* f = format(m_row, m_col);
    if (f && f->back >= 0) return int32_t(f->back);
    return (m_row < m_fixedRows || m_col < m_fixedCols) ? BackColorFixed : BackColor;
}
void FlexGrid::SetCellBackColor(int32_t color) {
    if (CellFormat* f = format(m_row, m_col, true)) f->back = uint32_t(color);
    repaintGrid();
}

// --------------------------------------------------------------------- look

void FlexGrid::SetBackColorSel(int32_t color) {
    m_backColorSel = color;
    repaintGrid();
}
void FlexGrid::SetHighLight(int h) {
    m_highLight = clampInt(h, 0, 2);
    repaintGrid();
}
void FlexGrid::SetRedraw(bool on) {
    m_redraw = on;
    if (on) Refresh();
}

void FlexGrid::repaintGrid() {
    if (m_redraw) viewport()->update();
}

// ---------------------------------------------------------------- scrolling

int FlexGrid::fixedRowsPx() const {
    int y = 0;
    for (int r = 0; r < m_fixedRows; ++r) y += rowPx(r);
    return y;
}
int FlexGrid::fixedColsPx() const {
    int x = 0;
    for (int c = 0; c < m_fixedCols; ++c) x += colPx(c);
    return x;
}

int FlexGrid::maxTopRow() const {
    const int avail = viewport()->height() - fixedRowsPx();
    int sum = 0, top = Rows();
    for (int r = Rows() - 1; r >= m_fixedRows; --r) {
        sum += rowPx(r);
        if (sum > avail) break;
        top = r;
    }
    return std::max(m_fixedRows, std::min(top, Rows() - 1));
}
int FlexGrid::maxLeftCol() const {
    const int avail = viewport()->width() - fixedColsPx();
    int sum = 0, left = Cols();
    for (int c = Cols() - 1; c >= m_fixedCols; --c) {
        sum += colPx(c);
        if (sum > avail) break;
        left = c;
    }
    return std::max(m_fixedCols, std::min(left, Cols() - 1));
}

void FlexGrid::layoutChanged() {
    m_topRow = clampInt(m_topRow, m_fixedRows, std::max(m_fixedRows, Rows() - 1));
    m_leftCol = clampInt(m_leftCol, m_fixedCols, std::max(m_fixedCols, Cols() - 1));
    // Many changes in a row (a fill) recompute the scroll range once.
    if (!m_scrollSync) {
        m_scrollSync = true;
        QTimer::singleShot(0, this, [this] {
            m_scrollSync = false;
            updateScrollBars();
        });
    }
    repaintGrid();
}

void FlexGrid::updateScrollBars() {
    const int maxTop = maxTopRow(), maxLeft = maxLeftCol();
    const int top = clampInt(m_topRow, m_fixedRows, std::max(m_fixedRows, maxTop));
    const int left = clampInt(m_leftCol, m_fixedCols, std::max(m_fixedCols, maxLeft));
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    // The scroll area shows or hides each bar on its range signal, so the
    // signals are not blocked; scrollContentsBy only copies the values back.
    // A range that moves one bar's value makes it copy the other bar's
    // value too, which may still be the old one: the wanted places are kept
    // apart and put back at the end.
    v->setRange(m_fixedRows, std::max(m_fixedRows, maxTop));
    v->setPageStep(std::max(1, (viewport()->height() - fixedRowsPx()) / std::max(1, m_defaultRowPx)));
    v->setValue(top);
    h->setRange(m_fixedCols, std::max(m_fixedCols, maxLeft));
    h->setPageStep(1);
    h->setValue(left);
    m_topRow = top;
    m_leftCol = left;
}

void FlexGrid::SetTopRow(int r) {
    m_topRow = clampInt(r, m_fixedRows, std::max(m_fixedRows, maxTopRow()));
    updateScrollBars();
    viewport()->update();
}
void FlexGrid::SetLeftCol(int c) {
    m_leftCol = clampInt(c, m_fixedCols, std::max(m_fixedCols, maxLeftCol()));
    updateScrollBars();
    viewport()->update();
}

void FlexGrid::scrollContentsBy(int, int) {
    m_topRow = verticalScrollBar()->value();
    m_leftCol = horizontalScrollBar()->value();
    viewport()->update();
}

void FlexGrid::ensureVisible(int r, int c) {
    if (r >= m_fixedRows && r < Rows()) {
        if (r < m_topRow) {
            m_topRow = r;
        } else {
            const int avail = viewport()->height() - fixedRowsPx();
            int sum = 0;
            for (int k = m_topRow; k <= r; ++k) sum += rowPx(k);
            while (sum > avail && m_topRow < r) sum -= rowPx(m_topRow++);
        }
    }
    if (c >= m_fixedCols && c < Cols()) {
        if (c < m_leftCol) {
            m_leftCol = c;
        } else {
            const int avail = viewport()->width() - fixedColsPx();
            int sum = 0;
            for (int k = m_leftCol; k <= c; ++k) sum += colPx(k);
            while (sum > avail && m_leftCol < c) sum -= colPx(m_leftCol++);
        }
    }
    updateScrollBars();
    viewport()->update();
}

// --------------------------------------------------------------- geometry

int FlexGrid::rowY(int r) const {
    if (r < m_fixedRows) {
        int y = 0;
        for (int k = 0; k < r; ++k) y += rowPx(k);
        return y;
    }
    int y = fixedRowsPx();
    if (r >= m_topRow) {
        for (int k = m_topRow; k < r; ++k) y += rowPx(k);
    } else {
        for (int k = r; k < m_topRow; ++k) y -= rowPx(k);
    }
    return y;
}
int FlexGrid::colX(int c) const {
    if (c < m_fixedCols) {
        int x = 0;
        for (int k = 0; k < c; ++k) x += colPx(k);
        return x;
    }
    int x = fixedColsPx();
    if (c >= m_leftCol) {
        for (int k = m_leftCol; k < c; ++k) x += colPx(k);
    } else {
        for (int k = c; k < m_leftCol; ++k) x -= colPx(k);
    }
    return x;
}

QRect FlexGrid::CellRect(int r, int c) const {
    if (!validCell(r, c)) return {};
    if (r >= m_fixedRows && r < m_topRow) return {};
    if (c >= m_fixedCols && c < m_leftCol) return {};
    const QRect rc(colX(c), rowY(r), colPx(c), rowPx(r));
    if (rc.isEmpty() || !rc.intersects(viewport()->rect())) return {};
    return rc;
}

bool FlexGrid::CellAt(const QPoint& p, int* row, int* col) const {
    int rr = -1, cc = -1;
    int y = 0;
    const int H = viewport()->height(), W = viewport()->width();
    for (int r = 0; r < Rows() && y < H; ++r) {
        if (r == m_fixedRows) {
            r = std::max(r, m_topRow);
            if (r >= Rows()) break;
        }
        const int h = rowPx(r);
        if (p.y() >= y && p.y() < y + h) {
            rr = r;
            break;
        }
        y += h;
    }
    int x = 0;
    for (int c = 0; c < Cols() && x < W; ++c) {
        if (c == m_fixedCols) {
            c = std::max(c, m_leftCol);
            if (c >= Cols()) break;
        }
        const int w = colPx(c);
        if (p.x() >= x && p.x() < x + w) {
            cc = c;
            break;
        }
        x += w;
    }
    if (row) *row = rr;
    if (col) *col = cc;
    return rr >= 0 && cc >= 0;
}

// ----------------------------------------------------------------- painting

bool FlexGrid::isSelected(int r, int c) const {
    if (r < m_fixedRows || c < m_fixedCols) return false;
    int r1 = std::min(m_row, m_rowSel), r2 = std::max(m_row, m_rowSel);
    int c1 = std::min(m_col, m_colSel), c2 = std::max(m_col, m_colSel);
    if (SelectionMode == flexSelectionByRow) c1 = m_fixedCols, c2 = Cols() - 1;
    if (SelectionMode == flexSelectionByColumn) r1 = m_fixedRows, r2 = Rows() - 1;
    if (r < r1 || r > r2 || c < c1 || c > c2) return false;
    // The current cell shows its focus rectangle instead of the highlight.
    if (FocusRect != flexFocusNone && r == m_row && c == m_col) return false;
    return true;
}

// A cell text laid out once, as QPainter::drawText lays out one line of it:
// a line as wide as it likes, placed at (0, 0), its box as high as the line's
// ascent and descent.
struct FlexGrid::TextCache {
    struct Run {
        QTextLayout layout;
        QTextLine line;
        qreal width = 0;    // natural width: the box that is aligned
        qreal advance = 0;  // horizontal advance: where the line starts
        qreal height = 0;
    };
    struct Hash {
        size_t operator()(const QString& s) const noexcept { return qHash(s); }
    };
    std::unordered_map<QString, std::unique_ptr<Run>, Hash> runs;
    QFont font;
    bool valid = false;

    // Texts that drawText would change before laying out (line breaks,
    // tabs, the length-variant separator) are left to drawText.
    static bool plain(const QString& t) {
        for (const QChar ch : t) {
            const char16_t u = ch.unicode();
            if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029) return false;
        }
        return true;
    }

    const Run* get(const QString& text, const QFont& f, Qt::LayoutDirection dir) {
        if (!valid || !(font == f)) {
            runs.clear();
            font = f;
            valid = true;
        }
        auto it = runs.find(text);
        if (it != runs.end()) return it->second.get();
        if (!plain(text)) return nullptr;
        // A screen of rows holds a few hundred texts; a long scroll starts
        // the cache afresh rather than keeping every text seen.
        if (runs.size() >= 4096) runs.clear();
        auto run = std::make_unique<Run>();
        run->layout.setText(text);
        run->layout.setFont(f);
        QTextOption opt;
        opt.setTextDirection(dir);
        opt.setAlignment(Qt::AlignLeft);
        run->layout.setTextOption(opt);
        run->layout.setCacheEnabled(true);
        run->layout.beginLayout();
        QTextLine line = run->layout.createLine();
        if (!line.isValid()) {
            run->layout.endLayout();
            return nullptr;
        }
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
        const bool more = run->layout.createLine().isValid();
        run->layout.endLayout();
        if (more) return nullptr;
        run->line = line;
        run->width = line.naturalTextWidth();
        run->advance = line.horizontalAdvance();
        run->height = line.ascent() + line.descent();
        return runs.emplace(text, std::move(run)).first->second.get();
    }
};

// What one paint carries from cell to cell: the text pen last set, and the
// grid lines, which are drawn together once the cells of a row are done.
struct FlexGrid::PaintState {
    bool penSet = false;
    QRgb pen = 0;
    QRgb lineColor = 0;
    std::vector<QLine> lines;
    QRect focus;
    int focusWidth = 1;
    QColor focusColor;
};

void FlexGrid::flushLines(QPainter& p, PaintState& st) {
    if (!st.lines.empty()) {
        p.setPen(QColor::fromRgb(st.lineColor));
        p.drawLines(st.lines.data(), int(st.lines.size()));
        st.lines.clear();
        st.penSet = false;
    }
    // The focus rectangle lies over the cell's own grid lines.
    if (!st.focus.isNull()) {
        p.setPen(QPen(st.focusColor, st.focusWidth, Qt::DotLine));
        p.drawRect(st.focus);
        st.focus = QRect();
        st.penSet = false;
    }
}

void FlexGrid::paintSpan(QPainter& p, PaintState& st, const QRect& span, const QRect& rect) {
    const int r = span.top(), c = span.left();
    const bool fixed = r < m_fixedRows || c < m_fixedCols;
    const bool showSel = m_highLight == flexHighlightAlways || (m_highLight == flexHighlightWithFocus && hasFocus());
    const bool selected = showSel && isSelected(r, c);
    const CellFormat* f = format(r, c);
    int32_t back = fixed ? BackColorFixed : BackColor;
    int32_t fore = fixed ? ForeColorFixed : ForeColor;
    if (f && f->back >= 0) back = int32_t(f->back);
    if (f && f->fore >= 0) fore = int32_t(f->fore);
    if (selected) back = m_backColorSel, fore = ForeColorSel;
    p.fillRect(rect, ColorOf(back));
    // A cell shows one line. drawText shows CR and LF as blanks on one line;
    // Unicode's separators (and NEL) would start a second line that the row
    // clips, or show as a box: they show as blanks too.
    QString text = TextMatrix(r, c);
    if (TextLines::FirstBreak(text) >= 0)
        std::replace_if(
            text.begin(), text.end(), [](QChar ch) { return TextLines::IsBreak(ch) && ch.unicode() >= 0x80; },
            QChar(u' '));
    if (!text.isEmpty() && rect.width() > 2) {
        // Most cells use the grid's font, which the painter already has;
        // drawText clips to the cell by itself.
        const bool ownFont = f && (!f->fontName.isEmpty() || f->fontSize > 0 || f->bold >= 0 || f->italic >= 0 ||
                                   f->underline >= 0 || f->strike >= 0);
        const QRgb foreRgb = ColorOf(fore).rgba();
        if (!st.penSet || st.pen != foreRgb) {
            p.setPen(QColor::fromRgba(foreRgb));
            st.pen = foreRgb;
            st.penSet = true;
        }
        const int a = EffectiveAlignment(r, c);
        Qt::Alignment al;
        switch (a / 3) {
        case 0: al = Qt::AlignLeft; break;
        case 1: al = Qt::AlignHCenter; break;
        default: al = Qt::AlignRight; break;
        }
        switch (a % 3) {
        case 0: al |= Qt::AlignTop; break;
        case 1: al |= Qt::AlignVCenter; break;
        default: al |= Qt::AlignBottom; break;
        }
        const QRect textRect = rect.adjusted(3, 1, -3, -1);
        // A text in the grid's own plain font is laid out once and placed as
        // drawText places it; one too high for its cell is clipped by
        // drawText.
        const QFont& pf = p.font();
        const bool cached = !ownFont && !pf.underline() && !pf.strikeOut() && !pf.overline();
        const TextCache::Run* run = nullptr;
        if (cached) {
            if (!m_textCache) m_textCache = std::make_unique<TextCache>();
            run = m_textCache->get(text, pf, p.layoutDirection());
        }
        // A text wider than its cell shows its beginning and ends in "…",
        // whatever the alignment: cut at both sides, a centred one would
        // lose what tells it apart.
        QString shown = text;
        if (!run || run->width > textRect.width()) {
            const QFontMetricsF fm(ownFont ? CellFont(r, c) : pf);
            if (run || fm.horizontalAdvance(text) > textRect.width()) {
                shown = fm.elidedText(text, Qt::ElideRight, textRect.width());
                run = cached ? m_textCache->get(shown, pf, p.layoutDirection()) : nullptr;
            }
        }
        bool drawn = false;
        if (run) {
            const QRectF box(textRect);
            qreal xoff = 0, yoff = 0;
            if (al & Qt::AlignBottom) yoff = box.height() - run->height;
            else if (al & Qt::AlignVCenter) yoff = (box.height() - run->height) / 2;
            if (al & Qt::AlignRight) xoff = box.width() - run->width;
            else if (al & Qt::AlignHCenter) xoff = (box.width() - run->width) / 2;
            if (box.contains(QRectF(box.x() + xoff, box.y() + yoff, run->width, run->height))) {
                qreal lineX = 0;
                if (al & Qt::AlignRight) lineX = box.width() - run->advance;
                else if (al & Qt::AlignHCenter) lineX = (box.width() - run->advance) / 2;
                run->line.draw(&p, QPointF(box.x() + lineX, box.y() + yoff));
                drawn = true;
            }
        }
        if (!drawn) {
            if (ownFont) p.setFont(CellFont(r, c));
            p.drawText(textRect, int(al) | Qt::TextSingleLine, shown);
            if (ownFont) p.setFont(font());
        }
    }
    // Grid lines along the right and bottom edges of the cell.
    const QRgb lineColor = ColorOf(fixed ? GridColorFixed : GridColor).rgba();
    if (!st.lines.empty() && st.lineColor != lineColor) flushLines(p, st);
    st.lineColor = lineColor;
    st.lines.emplace_back(rect.right(), rect.top(), rect.right(), rect.bottom());
    st.lines.emplace_back(rect.left(), rect.bottom(), rect.right(), rect.bottom());
    if (FocusRect != flexFocusNone && r == m_row && c == m_col && !fixed && hasFocus()) {
        st.focus = rect.adjusted(1, 1, -2, -2);
        st.focusWidth = FocusRect == flexFocusHeavy ? 2 : 1;
        st.focusColor = ColorOf(ForeColor);
    }
}

void FlexGrid::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setFont(font());
    const QRect area = viewport()->rect();
    p.fillRect(area, ColorOf(BackColorBkg));
    if (Rows() == 0 || Cols() == 0) return;

    // Visible rows and columns with their positions.
    struct Band {
        int index, pos, size;
    };
    std::vector<Band> rows, cols;
    int y = 0;
    for (int r = 0; r < Rows() && y < area.height(); ++r) {
        if (r == m_fixedRows) {
            r = std::max(r, m_topRow);
            if (r >= Rows()) break;
        }
        const int h = rowPx(r);
        if (h > 0) rows.push_back({r, y, h});
        y += h;
    }
    int x = 0;
    for (int c = 0; c < Cols() && x < area.width(); ++c) {
        if (c == m_fixedCols) {
            c = std::max(c, m_leftCol);
            if (c >= Cols()) break;
        }
        const int w = colPx(c);
        if (w > 0) cols.push_back({c, x, w});
        x += w;
    }

    const bool merging = m_mergeCells != flexMergeNever;
    QSet<quint64> done;  // spans painted; allocates only when a span is
    PaintState st;
    st.lines.reserve(rows.size() * cols.size() * 2);
    // Scrollable cells first, then the fixed ones over them.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Band& rb : rows) {
            for (const Band& cb : cols) {
                const bool fixed = rb.index < m_fixedRows || cb.index < m_fixedCols;
                if (fixed != (pass == 1)) continue;
                QRect rect(cb.pos, rb.pos, cb.size, rb.size);
                QRect span(cb.index, rb.index, 1, 1);
                if (merging && (MergeRow(rb.index) || MergeCol(cb.index))) {
                    span = MergedSpan(rb.index, cb.index);
                    if (span.width() > 1 || span.height() > 1) {
                        const quint64 key = (quint64(uint(span.top())) << 32) | uint(span.left());
                        if (done.contains(key)) continue;
                        done.insert(key);
                        int sx = colX(span.left()), sy = rowY(span.top()), sw = 0, sh = 0;
                        for (int k = span.left(); k <= span.right(); ++k) sw += colPx(k);
                        for (int k = span.top(); k <= span.bottom(); ++k) sh += rowPx(k);
                        rect = QRect(sx, sy, sw, sh);
                    }
                }
                paintSpan(p, st, span, rect);
            }
            // A row's grid lines go down before the next row is painted, so
            // that a glyph reaching up out of its cell lies over the line
            // above, as it does when each cell draws its own lines.
            flushLines(p, st);
        }
    }
}

void FlexGrid::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    updateScrollBars();
}

void FlexGrid::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange) {
        m_defaultRowPx = QFontMetrics(font()).height() + 4;
        layoutChanged();
    }
    QAbstractScrollArea::changeEvent(e);
}

void FlexGrid::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}
void FlexGrid::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

// -------------------------------------------------------------------- input

QPointF FlexGrid::toTwips(const QPoint& p) const {
    const QPoint g = viewport()->mapTo(this, p);
    return QPointF(Twips::FromPx(g.x()), Twips::FromPx(g.y()));
}

int FlexGrid::shiftOf(Qt::KeyboardModifiers m) const {
    int s = 0;
    if (m & Qt::ShiftModifier) s |= 1;
    if (m & Qt::ControlModifier) s |= 2;
    if (m & Qt::AltModifier) s |= 4;
    return s;
}

static int buttonOf(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}

// What a press does to the focus, the current cell and the selection; the
// second press of a double-click does it too, without raising MouseDown.
void FlexGrid::pressSelect(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    int r = -1, c = -1;
    CellAt(e->position().toPoint(), &r, &c);
    m_mouseRow = r, m_mouseCol = c;
    if (e->button() == Qt::LeftButton && r >= m_fixedRows && c >= m_fixedCols && r >= 0 && c >= 0) {
        const bool extend = e->modifiers() & Qt::ShiftModifier;
        const int lastCol = Cols() - 1, lastRow = Rows() - 1;
        if (extend) {
            setSelection(m_row, m_col, SelectionMode == flexSelectionByColumn ? lastRow : r,
                         SelectionMode == flexSelectionByRow ? lastCol : c);
        } else if (SelectionMode == flexSelectionByRow) {
            setSelection(r, c, r, lastCol);
        } else if (SelectionMode == flexSelectionByColumn) {
            setSelection(m_fixedRows, c, lastRow, c);
        } else {
            setSelection(r, c, r, c);
        }
        m_dragging = true;
    }
}

void FlexGrid::mousePressEvent(QMouseEvent* e) {
    // A double-click whose release never came must not swallow this click.
    m_dblClickRelease = false;
    pressSelect(e);
    const QPointF t = toTwips(e->position().toPoint());
    Q_EMIT MouseDown(buttonOf(e->button()), shiftOf(e->modifiers()), t.x(), t.y());
}

void FlexGrid::mouseMoveEvent(QMouseEvent* e) {
    if (!m_dragging || !(e->buttons() & Qt::LeftButton)) return;
    int r = -1, c = -1;
    QPoint pt = e->position().toPoint();
    pt.setX(clampInt(pt.x(), 0, viewport()->width() - 1));
    pt.setY(clampInt(pt.y(), 0, viewport()->height() - 1));
    if (!CellAt(pt, &r, &c)) return;
    r = std::max(r, m_fixedRows);
    c = std::max(c, m_fixedCols);
    if (SelectionMode == flexSelectionByRow) c = Cols() - 1;
    if (SelectionMode == flexSelectionByColumn) r = Rows() - 1;
    setSelection(m_row, m_col, r, c);
}

void FlexGrid::mouseReleaseEvent(QMouseEvent* e) {
    const bool wasDragging = m_dragging;
    m_dragging = false;
    const bool endsDblClick = m_dblClickRelease && e->button() == Qt::LeftButton;
    if (endsDblClick) m_dblClickRelease = false;
    const QPointF t = toTwips(e->position().toPoint());
    Q_EMIT MouseUp(buttonOf(e->button()), shiftOf(e->modifiers()), t.x(), t.y());
    if (e->button() == Qt::LeftButton && !endsDblClick && (wasDragging || m_mouseRow >= 0)) Q_EMIT Click();
}

void FlexGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    // Only the left button double-clicks; another button's second press is
    // an ordinary press.
    if (e->button() != Qt::LeftButton) {
        mousePressEvent(e);
        return;
    }
    pressSelect(e);
    m_dblClickRelease = true;
    Q_EMIT DblClick();
}

void FlexGrid::moveCurrent(int r, int c, bool extend) {
    r = clampInt(r, m_fixedRows, std::max(m_fixedRows, Rows() - 1));
    c = clampInt(c, m_fixedCols, std::max(m_fixedCols, Cols() - 1));
    if (Rows() <= m_fixedRows || Cols() <= m_fixedCols) return;
    if (extend) {
        setSelection(m_row, m_col, r, SelectionMode == flexSelectionByRow ? Cols() - 1 : c);
    } else {
        setSelection(r, c, r, SelectionMode == flexSelectionByRow ? Cols() - 1 : c);
    }
    ensureVisible(r, c);
}

void FlexGrid::keyPressEvent(QKeyEvent* e) {
    if (OnKeyPress) {
        int ascii = TextBoxKeys::KeyAscii(e);
        if (ascii != 0) {
            OnKeyPress(ascii);
            if (ascii == 0) {
                e->accept();
                return;
            }
        }
    }
    const bool extend = e->modifiers() & Qt::ShiftModifier;
    const int baseR = extend ? m_rowSel : m_row;
    const int baseC = extend ? (SelectionMode == flexSelectionByRow ? m_col : m_colSel) : m_col;
    const int page = std::max(1, verticalScrollBar()->pageStep());
    switch (e->key()) {
    case Qt::Key_Up: moveCurrent(baseR - 1, baseC, extend); break;
    case Qt::Key_Down: moveCurrent(baseR + 1, baseC, extend); break;
    case Qt::Key_Left: moveCurrent(baseR, baseC - 1, extend); break;
    case Qt::Key_Right: moveCurrent(baseR, baseC + 1, extend); break;
    case Qt::Key_PageUp: moveCurrent(baseR - page, baseC, extend); break;
    case Qt::Key_PageDown: moveCurrent(baseR + page, baseC, extend); break;
    case Qt::Key_Home:
        moveCurrent(e->modifiers() & Qt::ControlModifier ? m_fixedRows : baseR, m_fixedCols, extend);
        break;
    case Qt::Key_End:
        moveCurrent(e->modifiers() & Qt::ControlModifier ? Rows() - 1 : baseR, Cols() - 1, extend);
        break;
    default: QAbstractScrollArea::keyPressEvent(e); return;
    }
    e->accept();
}

void FlexGrid::wheelEvent(QWheelEvent* e) {
    const int steps = e->angleDelta().y() / 40;
    if (steps != 0) SetTopRow(m_topRow - steps);
    e->accept();
}
