#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

struct sqlite3;

// The look that both programs take at data.mdb before they use it.
//
// A write-ahead log left beside the file by another database (a data.mdb
// copied back by hand over a newer one, the old data.mdb-wal left lying)
// is taken in by the first read, and the first connection to close would
// copy it into the file for good. So nothing may write, and no connection
// may close with a copy, before the file is known to be this system's.
namespace DatabaseCheck {
// The tables without which a file is not this system's database.
inline const QStringList SystemTables = {QStringLiteral("user"), QStringLiteral("reports"), QStringLiteral("Study"),
                                         QStringLiteral("Patient")};
// The tables that this system's schema makes (db/schema.sql, as the program
// is built with it; the delivered database is made from it), each with its
// columns in their order; names in lower case, SQLite's own tables left out.
const QMap<QString, QStringList>& SchemaTables();
// What a database held by another program past the wait is told as: it is
// not damaged, and a later start will do.
inline const QString BusyText = QStringLiteral("数据库正被其他程序使用，请稍后再试");

enum Verdict { Usable, Busy, Unusable };
struct Finding {
    Verdict verdict = Usable;
    // Why it cannot be used, in a line that names the file (name as given
    // to Examine); BusyText when it is held elsewhere.
    QString why;
};

// Looks at the database through a connection that was opened read-write
// and has read nothing yet, with its wait for a held database set. First
// the connection is kept from copying its log into the file when it
// closes; then the caller's own checks run (reads only; an empty function
// is none), the system tables are looked for, and the database is asked
// for a write transaction that changes nothing: a header value written
// with the value it has, then rolled back. A folder that takes no journal
// or log, a file or log that cannot be written, refuse that. A database in
// write-ahead-log mode whose write lock another program holds past the wait
// was found writable before the lock was asked for: it is usable.
//
// Usable: the connection closes as usual again. Otherwise it must be closed
// without another statement, and the files are as they were.
Finding Examine(sqlite3* h, const QString& name, const std::function<Finding()>& callerChecks = {});
// The statement's first value as text (empty without a row); rc gets SQLITE_OK
// or the statement's failure.
QString FirstValue(sqlite3* h, const char* sql, int* rc);
// A failed read or write of the connection as a finding: Busy when the
// database is held elsewhere, else Unusable with what prefix and the
// database's message.
Finding Failure(sqlite3* h, int rc, const QString& what);
}
