#include "core/ModADOconnect.h"
#include "platform/app.h"
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>
#include <cmath>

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

QueryResult OpenQuery(const QString& sql, const QVariantList& params) {
    if (!g_open || !QSqlDatabase::contains(connectionName())) return notOpen();
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) return QueryResultBuilder::error(errorNumber(q.lastError()), errorText(q.lastError()));
    bindAll(q, params);
    if (!q.exec()) return QueryResultBuilder::error(errorNumber(q.lastError()), errorText(q.lastError()));
    const QSqlRecord rec = q.record();
    QStringList names;
    for (int i = 0; i < rec.count(); ++i) names << rec.fieldName(i);
    QVector<QVector<QVariant>> rows;
    while (q.next()) {
        QVector<QVariant> row(rec.count());
        for (int i = 0; i < rec.count(); ++i) row[i] = q.value(i);
        rows.push_back(std::move(row));
    }
    if (q.lastError().isValid())
        return QueryResultBuilder::error(errorNumber(q.lastError()), errorText(q.lastError()));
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
