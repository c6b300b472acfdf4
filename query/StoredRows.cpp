/*
 * Copies each row's field bytes into large blocks while the query steps, one span per field in row
 * order, and builds the grid's texts from them afterwards. The spans point straight into the
 * blocks, so a field's view is good only while this object lives. Adding must be over before Cells
 * runs, since its threads read the spans without a lock.
 */
#include "query/StoredRows.h"
#include <algorithm>
#include <cstring>
#include <thread>

namespace {
constexpr size_t BlockSize = 1 << 20;
// Where an empty text points: it is not Null.
const char Empty[1] = {0};
}

const char* StoredRows::keep(QByteArrayView v) {
    const size_t n = size_t(v.size());
    if (n == 0) return Empty;
    // The rest of the current block is given up: with 10 bytes left, a 12-byte text opens a new
    // one.
    if (n > m_free) {
        // A text longer than a block gets a block of its own.
        const size_t size = std::max(n, BlockSize);
        m_blocks.push_back(std::make_unique<char[]>(size));
        m_next = m_blocks.back().get();
        m_free = size;
    }
    char* at = m_next;
    memcpy(at, v.data(), n);
    m_next += n;
    m_free -= n;
    return at;
}

void StoredRows::Add(const RowReader& r) {
    for (int i = 0; i < m_fields; ++i) {
        const QByteArrayView v = r.Utf8(i);
        m_spans.push_back(v.isNull() ? Span{nullptr, 0} : Span{keep(v), v.size()});
    }
}

std::vector<QVector<QString>> StoredRows::Cells(int cols, const MakeCell& make) const {
    const int n = Count();
    std::vector<QVector<QString>> rows{size_t(n)};
    auto work = [&](int from, int to) {
        // Each thread keeps its own texts, as a lookup changes the table; make is shared and must
        // bear concurrent calls.
        std::vector<RepeatedTexts> texts{size_t(cols)};
        for (int row = from; row < to; ++row) {
            QVector<QString>& cells = rows[size_t(row)];
            cells.reserve(cols);
            for (int col = 0; col < cols; ++col) cells.push_back(make(row, col, texts[size_t(col)]));
        }
    };
    // A few thousand rows are worth the threads; fewer are done at once.
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    if (n < 2000 || threads == 1) {
        work(0, n);
        return rows;
    }
    std::vector<std::thread> pool;
    // Rounded up so that no row is left over: 10001 rows on 8 threads give seven chunks of 1251
    // and a last one of 1244.
    const int chunk = (n + threads - 1) / threads;
    for (int t = 1; t < threads && t * chunk < n; ++t) pool.emplace_back(work, t * chunk, std::min(n, (t + 1) * chunk));
    work(0, std::min(n, chunk));
    for (std::thread& t : pool) t.join();
    return rows;
}
