/*
 * Puts folders, files and databases into the states the tests need and takes them back. The
 * read-only helpers first remove the write permission, then try to write, and set the immutable
 * flag only when writing still works, as it does for root. PutForeignLog and DatabaseHold go
 * through SQLite itself, so the log and the locks are real ones.
 */
#include "support/databasefiles.h"
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sqlite3.h>

namespace ReadOnlyFolder {
namespace {
// Finds out by trying, as permission bits say nothing about root. The file it creates is removed
// again, so the folder must hold no file named probe.
bool refuses(const QString& folder) {
    QFile probe(folder + "/probe");
    const bool refused = !probe.open(QIODevice::WriteOnly);
    if (!refused) probe.remove();
    return refused;
}
bool chattr(const QString& path, const char* flag) { return QProcess::execute("chattr", {flag, path}) == 0; }
}
bool Make(const QString& folder) {
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    if (refuses(folder)) return true;
    chattr(folder, "+i");
    return refuses(folder);
}
void Undo(const QString& folder) {
    // The flag comes off first, since the permissions of an immutable folder cannot be changed.
    chattr(folder, "-i");
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
bool MakeFile(const QString& file) {
    QFile::setPermissions(file, QFile::ReadOwner);
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite)) return true;
    f.close();
    chattr(file, "+i");
    return !f.open(QIODevice::ReadWrite);
}
void UndoFile(const QString& file) {
    chattr(file, "-i");
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
}
}

bool PutForeignLog(const QString& database) {
    QTemporaryDir dir;
    if (!dir.isValid()) return false;
    const QString other = dir.filePath("other.db");
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(other).constData(), &db) == SQLITE_OK;
    // The rows stay in the log: it is copied while the connection that
    // wrote them is open, before any checkpoint.
    ok = ok && sqlite3_exec(db,
                            "pragma journal_mode=wal; pragma wal_autocheckpoint=0;"
                            "create table notes(id integer primary key, text text);"
                            "insert into notes(text) values ('another database');",
                            nullptr, nullptr, nullptr) == SQLITE_OK;
    // QFile::copy does not overwrite, so an old log has to go first.
    QFile::remove(database + "-wal");
    ok = ok && QFile::copy(other + "-wal", database + "-wal");
    sqlite3_close(db);
    return ok;
}

QByteArray Checksum(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

DatabaseHold::DatabaseHold(const QString& database, const char* statements) {
    // SQLite normally gives a handle even when opening fails, so the message can be read from it
    // and the destructor closes it.
    if (sqlite3_open_v2(QFile::encodeName(database).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(m_db, statements, nullptr, nullptr, nullptr) != SQLITE_OK)
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
}

DatabaseHold::~DatabaseHold() {
    // The result is ignored: the rollback fails when no transaction is open.
    sqlite3_exec(m_db, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close(m_db);
}
