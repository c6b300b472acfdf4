/*
 * Decides whether an open SQLite connection leads to a database the program can use, and works out
 * which tables and columns the built-in schema makes. Examine runs the caller's checks, then a
 * look for the system tables, then a trial write, and stops at the first finding that is not
 * Usable. Failure turns SQLite's error codes into findings and has to be called while the
 * connection still holds the error it reports. SchemaTables works apart from this, on a private
 * database in memory.
 */
#include "core/DatabaseCheck.h"
#include <QFile>
#include <sqlite3.h>

// The schema is built into the program; naming its resource here keeps the
// linker from leaving it out of a static library.
static void initSchemaResource() { Q_INIT_RESOURCE(schema); }

namespace DatabaseCheck {
namespace {
// A statement that fails gives the rows read up to then, or an empty list; the caller gets no
// error code.
QStringList firstColumn(sqlite3* h, const QString& sql) {
    QStringList out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}
}

// Made by SQLite itself from the schema's text, in a database in memory, so
// that what counts is what the statements make, as the delivered database
// is made.
const QMap<QString, QStringList>& SchemaTables() {
    // Built on the first call and kept for the run, an empty result from a failed open or script
    // included.
    static const QMap<QString, QStringList> tables = [] {
        QMap<QString, QStringList> out;
        initSchemaResource();
        QFile f(QStringLiteral(":/db/schema.sql"));
        if (!f.open(QIODevice::ReadOnly)) return out;
        sqlite3* h = nullptr;
        if (sqlite3_open_v2(":memory:", &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(h, f.readAll().constData(), nullptr, nullptr, nullptr) == SQLITE_OK) {
            // In LIKE a bare underscore matches any character, hence the escape: sqlite_sequence
            // is left out, while a table named sqlitex would stay.
            const QStringList names =
                firstColumn(h, QStringLiteral("select lower(name) from sqlite_master where type='table' "
                                              "and name not like 'sqlite\\_%' escape '\\'"));
            for (const QString& t : names)
                out[t] = firstColumn(
                    h, QStringLiteral("select lower(name) from pragma_table_info('%1') order by cid").arg(t));
        }
        // One close serves success and failure alike: a failed open can still leave a handle to
        // release, and closing null does nothing.
        sqlite3_close(h);
        return out;
    }();
    return tables;
}

QString FirstValue(sqlite3* h, const char* sql, int* rc) {
    sqlite3_stmt* st = nullptr;
    *rc = sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
    QString value;
    if (*rc == SQLITE_OK) {
        *rc = sqlite3_step(st);
        // A row and the normal end are both success to SQLite but have codes of their own; folding
        // them into SQLITE_OK lets callers test for one value.
        if (*rc == SQLITE_ROW) {
            // The text belongs to the statement, so it is copied before sqlite3_finalize frees it.
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            *rc = SQLITE_OK;
        } else if (*rc == SQLITE_DONE) {
            *rc = SQLITE_OK;
        }
    }
    sqlite3_finalize(st);
    return value;
}

namespace {
Finding systemTables(sqlite3* h, const QString& name) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(h, "select name from sqlite_master where type='table'", -1, &st, nullptr);
    QStringList present;
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            present << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    // Only SQLITE_DONE proves that the whole list was read; a failed prepare and a read broken off
    // half-way both end here.
    if (rc != SQLITE_DONE) {
        // The message is taken before the statement is finalized, as later calls on the connection
        // may replace it.
        Finding f = Failure(h, rc, QStringLiteral("%1 不是可用的数据库").arg(name));
        sqlite3_finalize(st);
        return f;
    }
    sqlite3_finalize(st);
    for (const QString& t : SystemTables)
        if (!present.contains(t, Qt::CaseInsensitive))
            return {Unusable, QStringLiteral("%1 中没有表 %2").arg(name, t)};
    return {};
}

// A write transaction that changes nothing.
Finding takesWrites(sqlite3* h, const QString& name) {
    // "immediate" takes the write lock at once, so a lock held elsewhere shows here and not at the
    // first write.
    int rc = sqlite3_exec(h, "begin immediate", nullptr, nullptr, nullptr);
    Finding f;
    if (rc == SQLITE_OK) {
        const QString version = FirstValue(h, "pragma user_version", &rc);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(h, QStringLiteral("pragma user_version = %1").arg(version.toLongLong()).toUtf8().constData(),
                              nullptr, nullptr, nullptr);
        // Failure comes before the rollback, which would overwrite the error message.
        if (rc != SQLITE_OK) f = Failure(h, rc, QStringLiteral("%1 不能写入").arg(name));
        sqlite3_exec(h, "rollback", nullptr, nullptr, nullptr);
        return f;
    }
    f = Failure(h, rc, QStringLiteral("%1 不能写入").arg(name));
    // In log mode the lock is asked for only once the log has been found
    // writable.
    if (f.verdict == Busy) {
        // With a code of its own, a failed mode query leaves rc alone; its empty value is not
        // "wal", so the Busy finding stands.
        int modeRc = SQLITE_OK;
        if (FirstValue(h, "pragma journal_mode", &modeRc).compare(QStringLiteral("wal"), Qt::CaseInsensitive) == 0)
            return {};
    }
    return f;
}
}

Finding Failure(sqlite3* h, int rc, const QString& what) {
    // Extended codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    const int primary = rc & 0xff;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return {Busy, BusyText};
    return {Unusable, what + QStringLiteral("：") + QString::fromUtf8(sqlite3_errmsg(h))};
}

Finding Examine(sqlite3* h, const QString& name, const std::function<Finding()>& callerChecks) {
    sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    Finding f;
    // Calling an empty std::function would throw, hence the test.
    if (callerChecks) f = callerChecks();
    if (f.verdict == Usable) f = systemTables(h, name);
    if (f.verdict == Usable) f = takesWrites(h, name);
    if (f.verdict == Usable) sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return f;
}
}
