#pragma once
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>

// The shared database connection and its two entry points. Neither OpenQuery
// nor ExecuteSql ever throws: each returns a QueryResult whose "错误号" the
// caller looks at first.

// A record set read whole into memory, so that several stay usable at once
// and none depends on the connection staying open.
class Recordset {
public:
    Recordset() = default;
    Recordset(QStringList names, QVector<QVector<QVariant>> rows);

    int RecordCount() const { return int(m_rows.size()); }
    int FieldCount() const { return int(m_names.size()); }
    QString FieldName(int i) const { return m_names.value(i); }
    int FieldIndex(const QString& name) const;  // -1 when absent; case-insensitive

    bool Eof() const { return m_pos >= m_rows.size() || m_rows.isEmpty(); }
    bool Bof() const { return m_pos < 0 || m_rows.isEmpty(); }
    void MoveFirst() { m_pos = 0; }
    void MoveLast() { m_pos = int(m_rows.size()) - 1; }
    void MoveNext() { if (m_pos < m_rows.size()) ++m_pos; }
    void MovePrevious() { if (m_pos >= 0) --m_pos; }
    int AbsolutePosition() const { return m_pos + 1; }
    void Move(int row) { m_pos = row; }

    // The field of the current row; an invalid QVariant at EOF or for an
    // unknown field. Null stays distinct from the empty text.
    QVariant Fields(int i) const;
    QVariant Fields(const QString& name) const;
    // The field as text: Null reads as the empty text.
    QString Text(int i) const;
    QString Text(const QString& name) const;
    bool IsNull(int i) const;
    bool IsNull(const QString& name) const;

    // Direct access by row, for code that walks the rows without moving.
    QVariant At(int row, int field) const;

private:
    QStringList m_names;
    QVector<QVector<QVariant>> m_rows;
    int m_pos = 0;
};
using RecordsetPtr = std::shared_ptr<Recordset>;

// One row of a query that is read a row at a time (ModADOconnect::ForEachRow):
// usable only inside the call that is handed it.
class RowReader {
public:
    int FieldCount() const;
    bool IsNull(int i) const;
    // The field as text: Null reads as the empty text, a number in plain
    // digits (as Recordset::Text gives it).
    QString Text(int i) const;
    // The field as a number; ok (when given) false for Null and for text that
    // is not a number.
    double Number(int i, bool* ok = nullptr) const;
    // The field's stored text in UTF-8 as the database writes it (a number in
    // its own digits), valid until the next row; null for Null.
    QByteArrayView Utf8(int i) const;

private:
    friend struct RowReaderAccess;
    void* m_stmt = nullptr;
    int m_fields = 0;
};

// The keyed result: "错误号", "错误描述" and, for a query that ran, "数据".
class QueryResult {
public:
    int ErrorNumber() const { return m_number; }
    QString ErrorDescription() const { return m_description; }
    bool HasData() const { return bool(m_data); }
    RecordsetPtr Data() const { return m_data; }
    // Reads an item by its key, as the collection does.
    QVariant Item(const QString& key) const;
    // The keys in the collection's positional order.
    QStringList Keys() const { return m_keys; }
    int Count() const { return int(m_keys.size()); }
    // ExecuteSql only: rows changed, and the row id of the row the statement
    // inserted; -1 when it inserted none (an update, a delete, an ignored or
    // upserted duplicate...).
    qint64 RowsAffected() const { return m_rowsAffected; }
    qint64 LastInsertId() const { return m_lastInsertId; }

private:
    friend class QueryResultBuilder;
    int m_number = 0;
    QString m_description;
    RecordsetPtr m_data;
    QStringList m_keys;
    qint64 m_rowsAffected = 0;
    qint64 m_lastInsertId = -1;
};

// Thrown by OpenConnection (the runtime error the callers see).
struct DbOpenError {
    int Number;
    QString Description;
};

namespace ModADOconnect {
inline const QString NoRowsText = QStringLiteral("没有符合条件的数据返回");
inline const QString OpenFailedText = QStringLiteral("未能连接到数据库，数据库被更名或损坏！\r\n错误");
// What a statement refused because another workstation or the receiver
// holds the database for longer than the wait says (the database's own
// text is English and says nothing of what became of the change).
inline const QString BusyText =
    QStringLiteral("数据库正被其他工作站使用，本次操作没有做任何修改，请稍后再试。");
// The line put before a database message that is not in Chinese.
inline const QString FailedLine = QStringLiteral("数据库操作失败：");
constexpr int NoRows = 1000;
constexpr int OpenFailed = 3000;

// Which file the data source stands for; CreateDsn sets it.
void SetDatabasePath(const QString& path);
QString DatabasePath();

// Throws DbOpenError{3000, OpenFailedText} when the file is missing, is empty,
// is not a database, is damaged as far as a quick look shows (an unreadable
// schema, pages missing from both the file and its write-ahead log), is not
// this system's (with a log left by another database, too), or cannot be
// written (a read-only file, a folder that takes no journal or log); and
// DbOpenError{3000, DatabaseCheck::BusyText} when another program holds it
// past the wait. Never creates a file, and a refused file and its log are
// left exactly as they were (DatabaseCheck::Examine).
void OpenConnection();
void CloseConnection();
bool IsOpen();

// Values are bound in order to the statement's "?" marks. A call runs one
// statement: a text with anything but blanks after its first statement is
// refused with an error result, and none of it runs.
QueryResult OpenQuery(const QString& sql, const QVariantList& params = {});
QueryResult ExecuteSql(const QString& sql, const QVariantList& params = {});
// Runs a query and hands each row to the reader as it is read, without
// building a record set: for lists of many thousand rows, where the record
// set's copy of every field would cost more than the database's own work.
// The result is OpenQuery's without "数据": 0 when rows were read, 1000 when
// there were none, else the error (which may come after some rows were
// handed over).
QueryResult ForEachRow(const QString& sql, const QVariantList& params,
                       const std::function<void(const RowReader&)>& reader);

// While set, pump runs every few hundredths of a second as long as a
// statement of this thread's connection runs or waits for the database that
// another program holds, so that a window shown meanwhile stays drawn; such
// a wait then lasts up to maxWaitMs instead of the usual five seconds. The
// pump must not use the connection. An empty pump gives the connection its
// usual wait back.
void SetStatementPump(std::function<void()> pump, int maxWaitMs = 5000);
// Whether a statement was refused because the database is held elsewhere
// past the wait.
bool IsBusyRefusal(const QueryResult& r);

// A text as an SQL literal: apostrophes doubled and the whole between
// apostrophes; with emptyAsNull the empty text becomes Null.
QString SqlQuote(const QString& text, bool emptyAsNull = false);
// The value as an SQL number, or the empty text when it is not one.
QString SqlNumber(const QString& text);
// Whether like finds a text holding this one exactly where instr does: when
// it is not empty and has no ASCII letter, which like matches in either case
// (wildcards aside). Looking for the bytes themselves is several times
// quicker than matching a pattern character by character.
bool LikeIsExact(const QString& text);

// A change made of several statements, run whole or not at all: "begin
// immediate", the body, then "commit" when the body returns true and
// "rollback" when it returns false. While it runs every other workstation
// and the receiver wait for the database, so the body shows nothing: it
// keeps what went wrong, and the caller tells the user once this has
// returned and the transaction has ended. The result is the failure of the
// begin (the database is held elsewhere: nothing ran) or of the commit
// (rolled back); number 0 otherwise, also when the body gave the change up.
QueryResult RunTransaction(const std::function<bool()>& body);
// Whether this thread's connection is inside a transaction now.
bool TransactionOpen();
// The longest time this program has held the database for writing, in
// milliseconds: a transaction from its begin to its end, or a single
// statement that changed rows. ResetLongestWriteHold starts the count again.
double LongestWriteHoldMs();
void ResetLongestWriteHold();

// The transaction that RunTransaction runs. The constructor runs "begin
// immediate", so a database that another program holds fails here, before
// any statement ran; Commit() ends it; an object destroyed before its
// commit rolls the change back.
class Transaction {
public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // The result of the begin: ErrorNumber() 0 when the transaction is open.
    const QueryResult& Begun() const { return m_begun; }
    bool IsOpen() const { return m_open; }
    // Commits; on failure the change is rolled back and the result says why.
    QueryResult Commit();
    void Rollback();

private:
    QueryResult m_begun;
    bool m_open = false;
    qint64 m_startNs = 0;
};
}
