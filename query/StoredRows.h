#pragma once
#include "core/ModADOconnect.h"
#include "query/RepeatedTexts.h"
#include <QByteArrayView>
#include <QString>
#include <QVector>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// The fields of a query's rows as the database hands them over: UTF-8 text,
// a number in the database's own digits, Null kept apart. The rows are
// copied while the query steps, which costs little more than the database's
// own reading, and turned into the cells of a grid afterwards, on several
// threads at once when there are many.
class StoredRows {
public:
    explicit StoredRows(int fields) : m_fields(fields) {}

    // Copies the row's first Fields() fields.
    void Add(const RowReader& r);
    int Count() const { return m_fields ? int(m_spans.size() / size_t(m_fields)) : 0; }
    int Fields() const { return m_fields; }
    // A field's stored bytes; a null view for Null.
    QByteArrayView Field(int row, int field) const {
        const Span& s = m_spans[size_t(row) * size_t(m_fields) + size_t(field)];
        return s.data ? QByteArrayView(s.data, qsizetype(s.size)) : QByteArrayView();
    }
    // A field as text: Null is the empty text.
    QString Text(int row, int field) const { return QString::fromUtf8(Field(row, field)); }

    // The cells of every row, cols to a row: make(row, col, texts) gives a
    // cell's text, with texts the column's kept texts of the thread at work.
    using MakeCell = std::function<QString(int row, int col, RepeatedTexts& texts)>;
    std::vector<QVector<QString>> Cells(int cols, const MakeCell& make) const;

private:
    // The bytes lie in blocks that never move once written, so that a long
    // result is not copied again and again as it grows.
    const char* keep(QByteArrayView v);
    struct Span {
        const char* data;  // null for Null
        qsizetype size;
    };
    int m_fields;
    std::deque<std::unique_ptr<char[]>> m_blocks;
    size_t m_free = 0;
    char* m_next = nullptr;
    std::deque<Span> m_spans;
};
