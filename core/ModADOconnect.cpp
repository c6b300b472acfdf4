#include "core/ModADOconnect.h"
#include "platform/app.h"
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>
#include <QScopeGuard>
#include <cmath>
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

int errorNumber(const QSqlError& e) {
    bool ok = false;
    const int n = e.nativeErrorCode().toInt(&ok);
    return ok && n != 0 ? n : 1;
}
QString errorText(const QSqlError& e) {
    QString t = e.databaseText();
    if (t.isEmpty()) t = e.text();
    return t;
}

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

void OpenConnection() {
    CloseConnection();
    const QString name = connectionName();
    if (QSqlDatabase::contains(name)) QSqlDatabase::removeDatabase(name);
    const QFileInfo fi(DatabasePath());
    auto fail = [&]() -> void {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            if (db.isValid()) db.close();
        }
        if (QSqlDatabase::contains(name)) QSqlDatabase::removeDatabase(name);
        g_open = false;
        throw DbOpenError{OpenFailed, OpenFailedText};
    };
    // Never let the driver create a missing file: a missing database must be
    // reported, not replaced by an empty one.
    if (!fi.exists() || !fi.isFile() || !fi.isReadable() || !fi.isWritable()) fail();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
        const QString uri = QUrl::fromLocalFile(fi.absoluteFilePath()).toString(QUrl::FullyEncoded) + "?mode=rw";
        db.setDatabaseName(uri);
        db.setConnectOptions("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000");
        if (!db.open()) fail();
        QSqlQuery q(db);
        // A file that is not a database fails here; a truncated one has fewer
        // bytes than its header's page count says.
        if (!q.exec("PRAGMA page_count") || !q.next()) fail();
        const qint64 pages = q.value(0).toLongLong();
        if (!q.exec("PRAGMA page_size") || !q.next()) fail();
        const qint64 pageSize = q.value(0).toLongLong();
        if (pages <= 0 || pages * pageSize > fi.size()) fail();
        if (!q.exec("select count(*) from sqlite_master where type='table'") || !q.next() ||
            q.value(0).toInt() == 0)
            fail();
        // The receiver writes while the workstation reads.
        q.exec("PRAGMA journal_mode=WAL");
        q.exec("PRAGMA busy_timeout=5000");
    }
    g_open = true;
}

void CloseConnection() {
    const QString name = connectionName();
    g_open = false;
    if (!QSqlDatabase::contains(name)) return;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid()) db.close();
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
    return QueryResultBuilder::error(code != 0 ? code : 1, QString::fromUtf8(sqlite3_errmsg(h)));
}

sqlite3* handleOf(const QSqlDatabase& db) {
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(v.data());
}
}

QueryResult OpenQuery(const QString& sql, const QVariantList& params) {
    if (!g_open || !QSqlDatabase::contains(connectionName())) return notOpen();
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    sqlite3* h = handleOf(db);
    if (!h) return notOpen();
    sqlite3_stmt* st = nullptr;
    const QByteArray text = sql.toUtf8();
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &st, &tail) != SQLITE_OK) {
        QueryResult r = sqliteError(h);
        sqlite3_finalize(st);
        return r;
    }
    if (!st) return QueryResultBuilder::error(1, QStringLiteral("语句为空"));
    auto done = qScopeGuard([st] { sqlite3_finalize(st); });
    const int expected = sqlite3_bind_parameter_count(st);
    if (expected != params.size())
        return QueryResultBuilder::error(25, QStringLiteral("参数个数不符"));
    for (int i = 0; i < params.size(); ++i)
        if (!bindParam(st, i + 1, params[i])) return sqliteError(h);
    const int cols = sqlite3_column_count(st);
    QStringList names;
    names.reserve(cols);
    for (int i = 0; i < cols; ++i) names << QString::fromUtf8(sqlite3_column_name(st, i));
    QVector<QVector<QVariant>> rows;
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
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

QueryResult ExecuteSql(const QString& sql, const QVariantList& params) {
    if (!g_open || !QSqlDatabase::contains(connectionName())) return notOpen();
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    QSqlQuery q(db);
    if (!q.prepare(sql)) return QueryResultBuilder::error(errorNumber(q.lastError()), errorText(q.lastError()));
    bindAll(q, params);
    if (!q.exec()) return QueryResultBuilder::error(errorNumber(q.lastError()), errorText(q.lastError()));
    const QVariant id = q.lastInsertId();
    return QueryResultBuilder::executed(q.numRowsAffected(), id.isValid() ? id.toLongLong() : -1);
}

QString SqlQuote(const QString& text, bool emptyAsNull) {
    if (emptyAsNull && text.isEmpty()) return "Null";
    QString t = text;
    t.replace('\'', "''");
    return "'" + t + "'";
}

QString SqlNumber(const QString& text) {
    bool ok = false;
    const QString t = text.trimmed();
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return QString();
    return t;
}
}
