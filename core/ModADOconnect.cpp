#include "core/ModADOconnect.h"
#include "core/DatabaseCheck.h"
#include "platform/app.h"
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QElapsedTimer>
#include <QThread>
#include <QUrl>
#include <QScopeGuard>
#include <cmath>
#include <limits>
#include <sqlite3.h>
#include <QSqlDriver>

class QueryResultBuilder {
public:
    static void add(QueryResult& r, const QString& key) { r.m_keys << key; }
    static QueryResult rows(RecordsetPtr data) {
        QueryResult r;
        r.m_data = data;
        add(r, "数据"), add(r, "错误描述"), add(r, "错误号");
        return r;
    }
    static QueryResult noRows(RecordsetPtr data) {
        QueryResult r;
        r.m_number = ModADOconnect::NoRows;
        r.m_description = ModADOconnect::NoRowsText;
        r.m_data = data;
        add(r, "错误描述"), add(r, "错误号"), add(r, "数据");
        return r;
    }
    static QueryResult error(int number, const QString& text) {
        QueryResult r;
        r.m_number = number;
        r.m_description = text;
        add(r, "错误描述"), add(r, "错误号");
        return r;
    }
    static QueryResult executed(qint64 affected, qint64 lastId) {
        QueryResult r;
        r.m_rowsAffected = affected;
        r.m_lastInsertId = lastId;
        add(r, "错误号"), add(r, "错误描述");
        return r;
    }
};

struct RowReaderAccess {
    static void set(RowReader& r, sqlite3_stmt* st) {
        r.m_stmt = st;
        r.m_fields = sqlite3_column_count(st);
    }
    static sqlite3_stmt* stmt(const RowReader& r) { return static_cast<sqlite3_stmt*>(r.m_stmt); }
};

// Each field is taken as the statement's value object once: the value calls
// take no lock of the connection, where every column call takes one. That is
// safe because a connection is only ever used by the thread that opened it.
namespace {
sqlite3_value* fieldValue(const RowReader& r, int i, sqlite3_stmt* st) {
    if (i < 0 || i >= r.FieldCount()) return nullptr;
    return sqlite3_column_value(st, i);
}
}

int RowReader::FieldCount() const { return m_fields; }

bool RowReader::IsNull(int i) const {
    sqlite3_value* v = fieldValue(*this, i, RowReaderAccess::stmt(*this));
    return !v || sqlite3_value_type(v) == SQLITE_NULL;
}

QString RowReader::Text(int i) const {
    sqlite3_value* v = fieldValue(*this, i, RowReaderAccess::stmt(*this));
    if (!v) return QString();
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: return QString();
    case SQLITE_INTEGER: return QString::number(qlonglong(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return QString::number(sqlite3_value_double(v), 'g', 15);
    default: {
        const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
        return QString::fromUtf8(t, sqlite3_value_bytes(v));
    }
    }
}

QByteArrayView RowReader::Utf8(int i) const {
    sqlite3_value* v = fieldValue(*this, i, RowReaderAccess::stmt(*this));
    // Null has no text.
    const auto* t = v ? reinterpret_cast<const char*>(sqlite3_value_text(v)) : nullptr;
    return t ? QByteArrayView(t, sqlite3_value_bytes(v)) : QByteArrayView();
}

double RowReader::Number(int i, bool* ok) const {
    sqlite3_value* v = fieldValue(*this, i, RowReaderAccess::stmt(*this));
    bool valid = false;
    double d = 0;
    if (v) {
        switch (sqlite3_value_type(v)) {
        case SQLITE_NULL: break;
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
            d = sqlite3_value_double(v);
            valid = true;
            break;
        default: d = Text(i).trimmed().toDouble(&valid);
        }
    }
    if (ok) *ok = valid;
    return valid ? d : 0;
}

Recordset::Recordset(QStringList names, QVector<QVector<QVariant>> rows)
    : m_names(std::move(names)), m_rows(std::move(rows)) {}

int Recordset::FieldIndex(const QString& name) const {
    for (int i = 0; i < m_names.size(); ++i)
        if (m_names[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}
QVariant Recordset::At(int row, int field) const {
    if (row < 0 || row >= m_rows.size() || field < 0 || field >= m_names.size()) return {};
    return m_rows[row][field];
}
QVariant Recordset::Fields(int i) const { return At(m_pos, i); }
QVariant Recordset::Fields(const QString& name) const { return At(m_pos, FieldIndex(name)); }
QString Recordset::Text(int i) const {
    const QVariant v = Fields(i);
    return v.isNull() ? QString() : v.toString();
}
QString Recordset::Text(const QString& name) const { return Text(FieldIndex(name)); }
bool Recordset::IsNull(int i) const { return Fields(i).isNull(); }
bool Recordset::IsNull(const QString& name) const { return Fields(name).isNull(); }

QVariant QueryResult::Item(const QString& key) const {
    if (!m_keys.contains(key)) return {};
    if (key == "错误号") return m_number;
    if (key == "错误描述") return m_description;
    if (key == "数据") return QVariant::fromValue(static_cast<void*>(m_data.get()));
    return {};
}

namespace ModADOconnect {
namespace {
QString g_path;
bool g_open = false;

QString connectionName() {
    return QStringLiteral("Zolvent-%1").arg(quintptr(QThread::currentThreadId()));
}
// Finalizes the statements kept for the connection (below).
void finalizeCompiled(const QSqlDatabase& db);
// The connection's SQLite handle (below).
sqlite3* handleOf(const QSqlDatabase& db);

int errorNumber(const QSqlError& e) {
    bool ok = false;
    const int n = e.nativeErrorCode().toInt(&ok);
    return ok && n != 0 ? n : 1;
}
// The database's own message says what went wrong, except when the refusal
// came from the driver: SQLite then still reports its last (successful) call,
// "not an error", and the driver's text is the one that explains.
QString errorText(const QSqlError& e) {
    QString t = e.databaseText();
    if (t.isEmpty() || t == QString::fromUtf8(sqlite3_errstr(SQLITE_OK))) t = e.driverText();
    if (t.isEmpty()) t = e.text();
    return t;
}

// A refusal because the database is held elsewhere, past the wait.
bool busyCode(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}
bool hasChinese(const QString& t) {
    for (const QChar c : t)
        if (c.unicode() >= 0x3000) return true;
    return false;
}
// The text a user is shown for a database error: a held database in Chinese
// alone; the database's own English behind a Chinese line.
QString shownText(int code, const QString& text) {
    if (busyCode(code)) return BusyText;
    if (text.isEmpty() || hasChinese(text)) return text;
    return FailedLine + QStringLiteral("\r\n") + text;
}
QueryResult failure(int code, const QString& text) { return QueryResultBuilder::error(code, shownText(code, text)); }

// The longest hold of the database for writing, in nanoseconds.
qint64 g_longestHoldNs = 0;
QElapsedTimer& holdClock() {
    static QElapsedTimer c = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return c;
}
void holdEnded(qint64 startNs) { g_longestHoldNs = std::max(g_longestHoldNs, holdClock().nsecsElapsed() - startNs); }

// No open connection: the message ADO gives for an operation on a closed object.
QueryResult notOpen() { return QueryResultBuilder::error(3704, "对象关闭时，不允许操作。"); }

bool bindAll(QSqlQuery& q, const QVariantList& params) {
    for (int i = 0; i < params.size(); ++i) q.bindValue(i, params[i]);
    return true;
}
}

void SetDatabasePath(const QString& path) { g_path = path; }
QString DatabasePath() { return g_path.isEmpty() ? App::File("data.mdb") : g_path; }
bool IsOpen() { return g_open; }

namespace {
// Every page of the database that lies beyond the end of the main file must
// be a frame of the write-ahead log: another program's writes stay there until
// a checkpoint copies them over, so a main file shorter than the page count is
// normal while the receiver is running. A file whose log is too short to hold
// the missing pages has lost its tail. The log is measured before the main
// file: a checkpoint running meanwhile only moves pages from the one to the
// other, never away from both.
bool pagesPresent(const QString& path, qint64 pages, qint64 pageSize) {
    const qint64 logBytes = QFileInfo(path + "-wal").size();  // 0 when there is none
    const qint64 mainBytes = QFileInfo(path).size();
    const qint64 missing = pages - mainBytes / pageSize;
    if (missing <= 0) return true;
    constexpr qint64 logHeader = 32, frameHeader = 24;
    return logBytes >= logHeader + missing * (frameHeader + pageSize);
}

// Cheap enough for every start on a database of a gigabyte: the schema is
// read and the page count compared with what the files hold. A full
// integrity check would read every page, seconds on a cold disk.
DatabaseCheck::Finding pagesOfTheFile(sqlite3* h, const QString& path) {
    int rc = SQLITE_OK;
    const qint64 pages = DatabaseCheck::FirstValue(h, "PRAGMA page_count", &rc).toLongLong();
    qint64 pageSize = 0;
    if (rc == SQLITE_OK) pageSize = DatabaseCheck::FirstValue(h, "PRAGMA page_size", &rc).toLongLong();
    if (rc != SQLITE_OK) return DatabaseCheck::Failure(h, rc, path);
    if (pages > 0 && pageSize > 0 && pagesPresent(path, pages, pageSize)) return {};
    return {DatabaseCheck::Unusable, QString()};
}
}

void OpenConnection() {
    CloseConnection();
    const QString name = connectionName();
    const QString path = QFileInfo(DatabasePath()).absoluteFilePath();
    const QFileInfo fi(path);
    // Never let the driver create a missing file: a missing database must be
    // reported, not replaced by an empty one ("mode=rw" refuses as well).
    bool ok = fi.exists() && fi.isFile() && fi.isReadable() && fi.isWritable();
    DatabaseCheck::Verdict verdict = DatabaseCheck::Unusable;
    if (ok) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) + "?mode=rw";
        db.setDatabaseName(uri);
        db.setConnectOptions("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000");
        // Nothing is read before the look has begun: it keeps a log that is
        // not this file's from being copied into it.
        sqlite3* h = db.open() ? handleOf(db) : nullptr;
        if (h)
            verdict = DatabaseCheck::Examine(h, fi.fileName(), [h, &path] { return pagesOfTheFile(h, path); }).verdict;
        ok = verdict == DatabaseCheck::Usable;
        if (ok) {
            QSqlQuery q(db);
            // The receiver writes while the workstation reads.
            q.exec("PRAGMA journal_mode=WAL");
            q.exec("PRAGMA busy_timeout=5000");
        } else {
            db.close();
        }
    }
    if (!ok) {
        // Every handle on the connection is gone by now, so it is removed
        // without the driver's "still in use" complaint.
        if (QSqlDatabase::contains(name)) QSqlDatabase::removeDatabase(name);
        // A database held by another program is not damaged: the user is
        // told to try again rather than led to restore over it.
        if (verdict == DatabaseCheck::Busy) throw DbOpenError{OpenFailed, DatabaseCheck::BusyText};
        throw DbOpenError{OpenFailed, OpenFailedText};
    }
    g_open = true;
}

void CloseConnection() {
    const QString name = connectionName();
    g_open = false;
    if (!QSqlDatabase::contains(name)) return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        // The kept statements would keep the database from closing.
        if (db.isValid()) {
            finalizeCompiled(db);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

namespace {
// Reads a query straight through the connection's SQLite handle: the list
// forms read thousands of fields at a time, and going value by value through
// the generic SQL layer costs several times the database's own work.
bool bindParam(sqlite3_stmt* st, int i, const QVariant& v) {
    if (v.isNull()) return sqlite3_bind_null(st, i) == SQLITE_OK;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
        return sqlite3_bind_int64(st, i, v.toLongLong()) == SQLITE_OK;
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(st, i, v.toDouble()) == SQLITE_OK;
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    default: {
        const QByteArray t = v.toString().toUtf8();
        return sqlite3_bind_text(st, i, t.constData(), int(t.size()), SQLITE_TRANSIENT) == SQLITE_OK;
    }
    }
}

QueryResult sqliteError(sqlite3* h) {
    const int code = sqlite3_errcode(h);
    return failure(code != 0 ? code : 1, QString::fromUtf8(sqlite3_errmsg(h)));
}

sqlite3* handleOf(const QSqlDatabase& db) {
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(v.data());
}

// One call runs one statement. Whatever follows the first statement, beyond
// blanks, would otherwise be dropped without a word, so it is refused.
QueryResult moreThanOneStatement(const QString& rest) {
    QString shown = rest.simplified();
    if (shown.size() > 60) shown = shown.left(60) + QStringLiteral("…");
    return QueryResultBuilder::error(SQLITE_ERROR,
                                     QStringLiteral("一次只能执行一条SQL语句，第一条语句之后还有：%1").arg(shown));
}

// Compiles the first statement of text. On success *st holds it (null for a
// text without any statement) and the result's number is 0.
QueryResult prepareOne(sqlite3* h, const QByteArray& text, sqlite3_stmt** st) {
    const char* tail = nullptr;
    *st = nullptr;
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), st, &tail) != SQLITE_OK) {
        QueryResult r = sqliteError(h);
        sqlite3_finalize(*st);
        *st = nullptr;
        return r;
    }
    const qsizetype used = tail ? tail - text.constData() : text.size();
    const QString rest = QString::fromUtf8(text.constData() + used, text.size() - used);
    if (!rest.trimmed().isEmpty()) {
        sqlite3_finalize(*st);
        *st = nullptr;
        return moreThanOneStatement(rest);
    }
    return QueryResult();
}

// The compiled statements of the connection of this thread, by their text.
// The forms run the same few statements again and again, and compiling one
// costs about as much as running it on a small table. A statement taken from
// here is reset and its values unbound when given back, so a kept statement
// holds no read of the database. The connection's statements are finalized
// before it closes.
class CompiledStatements {
public:
    // A statement of the text, compiled or taken from the kept ones. On
    // success *st holds it (null for a text without any statement).
    QueryResult take(sqlite3* h, const QByteArray& text, sqlite3_stmt** st) {
        if (h != m_handle) {
            // A connection that closed without giving its statements up
            // still holds them: they stay with it.
            m_kept.clear();
            m_handle = h;
        }
        const auto it = m_kept.find(text);
        if (it != m_kept.end() && !it->busy) {
            it->busy = true;
            it->used = ++m_clock;
            *st = it->st;
            return QueryResult();
        }
        QueryResult r = prepareOne(h, text, st);
        // A statement already running (a reader that runs the same query
        // again) is left to its caller; this one goes when it is done.
        if (r.ErrorNumber() != 0 || !*st || it != m_kept.end()) return r;
        if (m_kept.size() >= Capacity) dropOldest();
        m_kept.insert(text, {*st, true, ++m_clock});
        return r;
    }
    void giveBack(sqlite3_stmt* st) {
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
            if (it->st == st) {
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
                it->busy = false;
                return;
            }
        sqlite3_finalize(st);
    }
    // Before the connection of this thread closes.
    void finalizeAll(sqlite3* h) {
        if (h != m_handle) return;
        for (const Kept& k : std::as_const(m_kept)) sqlite3_finalize(k.st);
        m_kept.clear();
        m_handle = nullptr;
    }

private:
    static constexpr int Capacity = 48;
    struct Kept {
        sqlite3_stmt* st;
        bool busy;
        quint64 used;
    };
    void dropOldest() {
        auto oldest = m_kept.end();
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
            if (!it->busy && (oldest == m_kept.end() || it->used < oldest->used)) oldest = it;
        if (oldest == m_kept.end()) return;
        sqlite3_finalize(oldest->st);
        m_kept.erase(oldest);
    }
    sqlite3* m_handle = nullptr;
    QHash<QByteArray, Kept> m_kept;
    quint64 m_clock = 0;
};

CompiledStatements& compiled() {
    thread_local CompiledStatements c;
    return c;
}

void finalizeCompiled(const QSqlDatabase& db) {
    if (sqlite3* h = handleOf(db)) compiled().finalizeAll(h);
}

// The open connection's handle; null when none is open.
sqlite3* openHandle() {
    if (!g_open || !QSqlDatabase::contains(connectionName())) return nullptr;
    return handleOf(QSqlDatabase::database(connectionName(), false));
}

// A statement of sql, compiled or kept, with the values bound. On success
// *st holds it for the caller to give back and the result's number is 0; on
// any failure *st is null.
QueryResult takeBound(sqlite3* h, const QString& sql, const QVariantList& params, sqlite3_stmt** st) {
    const QueryResult prepared = compiled().take(h, sql.toUtf8(), st);
    if (prepared.ErrorNumber() != 0) return prepared;
    if (!*st) return QueryResultBuilder::error(1, QStringLiteral("语句为空"));
    QueryResult failed;
    if (sqlite3_bind_parameter_count(*st) != params.size())
        failed = QueryResultBuilder::error(25, QStringLiteral("参数个数不符"));
    for (int i = 0; failed.ErrorNumber() == 0 && i < params.size(); ++i)
        if (!bindParam(*st, i + 1, params[i])) failed = sqliteError(h);
    if (failed.ErrorNumber() != 0) {
        compiled().giveBack(*st);
        *st = nullptr;
    }
    return failed;
}
}

QueryResult OpenQuery(const QString& sql, const QVariantList& params) {
    sqlite3* h = openHandle();
    if (!h) return notOpen();
    sqlite3_stmt* st = nullptr;
    const QueryResult bound = takeBound(h, sql, params, &st);
    if (bound.ErrorNumber() != 0) return bound;
    auto done = qScopeGuard([st] { compiled().giveBack(st); });
    // The columns are read after the first step: a statement kept from an
    // earlier use is compiled again there when another program has changed
    // the tables since, and only then names the columns they have now.
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return sqliteError(h);
    const int cols = sqlite3_column_count(st);
    QStringList names;
    names.reserve(cols);
    for (int i = 0; i < cols; ++i) names << QString::fromUtf8(sqlite3_column_name(st, i));
    QVector<QVector<QVariant>> rows;
    for (; rc != SQLITE_DONE; rc = sqlite3_step(st)) {
        if (rc != SQLITE_ROW) return sqliteError(h);
        QVector<QVariant> row(cols);
        for (int i = 0; i < cols; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER: row[i] = QVariant(qlonglong(sqlite3_column_int64(st, i))); break;
            case SQLITE_FLOAT: row[i] = QVariant(sqlite3_column_double(st, i)); break;
            case SQLITE_BLOB: {
                const void* b = sqlite3_column_blob(st, i);
                row[i] = QVariant(QByteArray(static_cast<const char*>(b), sqlite3_column_bytes(st, i)));
                break;
            }
            case SQLITE_NULL: row[i] = QVariant(); break;
            default: {
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                row[i] = QVariant(QString::fromUtf8(t, sqlite3_column_bytes(st, i)));
            }
            }
        }
        rows.push_back(std::move(row));
    }
    auto data = std::make_shared<Recordset>(names, std::move(rows));
    return data->RecordCount() > 0 ? QueryResultBuilder::rows(data) : QueryResultBuilder::noRows(data);
}

QueryResult ForEachRow(const QString& sql, const QVariantList& params,
                       const std::function<void(const RowReader&)>& reader) {
    sqlite3* h = openHandle();
    if (!h) return notOpen();
    sqlite3_stmt* st = nullptr;
    const QueryResult bound = takeBound(h, sql, params, &st);
    if (bound.ErrorNumber() != 0) return bound;
    auto done = qScopeGuard([st] { compiled().giveBack(st); });
    RowReader row;
    RowReaderAccess::set(row, st);
    bool any = false;
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) return sqliteError(h);
        any = true;
        reader(row);
    }
    if (!any) return QueryResultBuilder::error(NoRows, NoRowsText);
    return QueryResultBuilder::executed(0, -1);
}

QueryResult ExecuteSql(const QString& sql, const QVariantList& params) {
    if (!g_open || !QSqlDatabase::contains(connectionName())) return notOpen();
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    sqlite3* h = handleOf(db);
    if (!h) return notOpen();
    QSqlQuery q(db);
    if (!q.prepare(sql)) {
        // The driver refuses a second statement with a message of its own;
        // compiling the text again tells which fault it is, in the same words
        // as OpenQuery.
        sqlite3_stmt* st = nullptr;
        const QueryResult why = prepareOne(h, sql.toUtf8(), &st);
        sqlite3_finalize(st);
        if (why.ErrorNumber() != 0) return why;
        return failure(errorNumber(q.lastError()), errorText(q.lastError()));
    }
    bindAll(q, params);
    // The connection keeps its last inserted row id across statements that
    // insert nothing, so after an update it would still name some earlier
    // insert. A marker put in its place shows whether this statement inserted
    // a row; when it did not, the previous value is put back for SQL's own
    // last_insert_rowid().
    constexpr sqlite3_int64 marker = std::numeric_limits<sqlite3_int64>::min();
    const sqlite3_int64 previous = sqlite3_last_insert_rowid(h);
    sqlite3_set_last_insert_rowid(h, marker);
    // A statement outside a transaction that changes rows holds the
    // database for writing while it runs.
    const bool alone = sqlite3_get_autocommit(h) != 0;
    const sqlite3_int64 changesBefore = sqlite3_total_changes64(h);
    const qint64 startNs = holdClock().nsecsElapsed();
    const bool ran = q.exec();
    if (alone && sqlite3_get_autocommit(h) != 0 && sqlite3_total_changes64(h) != changesBefore) holdEnded(startNs);
    const sqlite3_int64 inserted = sqlite3_last_insert_rowid(h);
    if (inserted == marker) sqlite3_set_last_insert_rowid(h, previous);
    if (!ran) return failure(errorNumber(q.lastError()), errorText(q.lastError()));
    return QueryResultBuilder::executed(q.numRowsAffected(), inserted == marker ? -1 : inserted);
}

namespace {
constexpr int UsualWaitMs = 5000;
struct Pump {
    std::function<void()> run;
    int maxWaitMs = UsualWaitMs;
    QElapsedTimer sinceRun;
    QElapsedTimer waiting;
};
Pump& pump() {
    static Pump p;
    return p;
}
void runPump() {
    Pump& p = pump();
    if (!p.run || (p.sinceRun.isValid() && p.sinceRun.elapsed() < 30)) return;
    p.sinceRun.restart();
    p.run();
}
int onProgress(void*) {
    runPump();
    return 0;
}
int onBusy(void*, int attempt) {
    Pump& p = pump();
    if (attempt == 0) p.waiting.start();
    if (p.waiting.elapsed() >= p.maxWaitMs) return 0;
    runPump();
    QThread::msleep(10);
    return 1;
}
}

void SetStatementPump(std::function<void()> run, int maxWaitMs) {
    Pump& p = pump();
    p.run = std::move(run);
    p.maxWaitMs = maxWaitMs;
    p.sinceRun.invalidate();
    sqlite3* h = openHandle();
    if (!h) return;
    if (p.run) {
        sqlite3_progress_handler(h, 20000, onProgress, nullptr);
        sqlite3_busy_handler(h, onBusy, nullptr);
    } else {
        sqlite3_progress_handler(h, 0, nullptr, nullptr);
        sqlite3_busy_timeout(h, UsualWaitMs);
    }
}

bool IsBusyRefusal(const QueryResult& r) { return r.ErrorNumber() != 0 && busyCode(r.ErrorNumber()); }

QString SqlQuote(const QString& text, bool emptyAsNull) {
    if (emptyAsNull && text.isEmpty()) return "Null";
    QString t = text;
    t.replace('\'', "''");
    return "'" + t + "'";
}

bool LikeIsExact(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c.unicode() < 128 && c.isLetter()) return false;
    return true;
}

QString SqlNumber(const QString& text) {
    bool ok = false;
    const QString t = text.trimmed();
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return QString();
    return t;
}
}

namespace ModADOconnect {
bool TransactionOpen() {
    sqlite3* h = openHandle();
    return h && sqlite3_get_autocommit(h) == 0;
}

double LongestWriteHoldMs() { return g_longestHoldNs / 1e6; }
void ResetLongestWriteHold() { g_longestHoldNs = 0; }

QueryResult RunTransaction(const std::function<bool()>& body) {
    Transaction t;
    if (!t.IsOpen()) return t.Begun();
    if (!body()) {
        t.Rollback();
        return QueryResult();
    }
    return t.Commit();
}

Transaction::Transaction()
    : m_begun(ExecuteSql(QStringLiteral("begin immediate"))), m_startNs(holdClock().nsecsElapsed()) {
    m_open = m_begun.ErrorNumber() == 0;
}

Transaction::~Transaction() { Rollback(); }

QueryResult Transaction::Commit() {
    if (!m_open) return m_begun;
    QueryResult r = ExecuteSql(QStringLiteral("commit"));
    if (r.ErrorNumber() != 0) {
        Rollback();
        return r;
    }
    m_open = false;
    holdEnded(m_startNs);
    return r;
}

void Transaction::Rollback() {
    if (!m_open) return;
    m_open = false;
    ExecuteSql(QStringLiteral("rollback"));
    holdEnded(m_startNs);
}
}
