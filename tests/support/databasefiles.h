#pragma once
// Database files as an administrator or another program leaves them: a
// folder or file that refuses writing, a log of another database beside
// data.mdb, a database that another program holds.
#include <QByteArray>
#include <QString>

struct sqlite3;

// A folder (or file) that refuses writing, even to root: the immutable flag
// where the file system has it, else the permissions. Make and MakeFile are
// false when neither works here; Undo and UndoFile give writing back.
namespace ReadOnlyFolder {
bool Make(const QString& folder);
void Undo(const QString& folder);
bool MakeFile(const QString& file);
void UndoFile(const QString& file);
}

// Puts the write-ahead log of another database (tables of its own, its rows
// still in the log) beside the database file, as a data.mdb copied back by
// hand over a newer one finds the newer one's log. False when it could not
// be made.
bool PutForeignLog(const QString& database);

// A file's SHA-256; empty when it cannot be read.
QByteArray Checksum(const QString& path);

// Another program's hold of a database: a connection of its own that runs
// the statements (a begun transaction, a locking mode) and keeps what they
// took until it is destroyed, when it rolls back.
class DatabaseHold {
public:
    DatabaseHold(const QString& database, const char* statements);
    ~DatabaseHold();
    DatabaseHold(const DatabaseHold&) = delete;
    DatabaseHold& operator=(const DatabaseHold&) = delete;
    // Empty when the statements ran, else the database's message.
    QString Error() const { return m_error; }

private:
    sqlite3* m_db = nullptr;
    QString m_error;
};
