#include "mainwindow/frmMain.h"
#include "platform/filedialog.h"
#include "platform/msgbox.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>

// Backup, restore and clearing of the database.
//
// The database is never copied as a file: the receiver may be writing to it,
// and its latest changes may still lie in the write-ahead log beside it. Both
// directions go through SQLite's online backup, which reads one consistent
// picture of the source under a read lock and writes the destination in one
// transaction under its write lock. A restore therefore reaches every
// program that has the database open (the workstation's own connection
// included) through SQLite's own locking: they read the restored data from
// their next statement on, and a program in the middle of a change makes the
// restore wait for it or be refused as "in use".

namespace {
const QString CancelTitle = QStringLiteral("操作取消");
const QString InUseText = QStringLiteral("数据库文件正在使用中，请关闭相关的应用再进行操作");

// The error numbers the messages are chosen by.
constexpr int FileNotFound = 53;
constexpr int DiskFull = 61;
constexpr int FileInUse = 70;
constexpr int AccessError = 75;
constexpr int PathNotFound = 76;

// Another program's change is waited for this long before the database
// counts as in use.
constexpr int BusyTimeoutMs = 5000;

// What went wrong, as the user is told: Number 0 is success.
struct Failure {
    int Number = 0;
    QString Description;
    bool failed() const { return Number != 0; }
};

bool hasBakSuffix(const QString& file) { return file.right(3).toUpper() == QLatin1String("BAK"); }

Failure fromSqlite(int rc) {
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE: return {};
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return {FileInUse, InUseText};
    case SQLITE_FULL: return {DiskFull, QStringLiteral("磁盘已满")};
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN: return {AccessError, QStringLiteral("路径/文件访问错误")};
    case SQLITE_NOTADB: return {SQLITE_NOTADB, QStringLiteral("文件不是数据库")};
    case SQLITE_CORRUPT: return {SQLITE_CORRUPT, QStringLiteral("数据库文件已损坏")};
    default: return {rc & 0xff, QString::fromUtf8(sqlite3_errstr(rc))};
    }
}

// A failure while the chosen backup file is read, in words about that file.
Failure chosenFileFailure(int rc) {
    switch (rc & 0xff) {
    case SQLITE_NOTADB: return {SQLITE_NOTADB, QStringLiteral("所选文件不是数据库文件")};
    case SQLITE_CORRUPT: return {SQLITE_CORRUPT, QStringLiteral("所选备份文件已损坏")};
    default: return fromSqlite(rc);
    }
}

Failure fromErrno(int err) {
    switch (err) {
    case 0: return {};
    case ENOSPC:
    case EDQUOT: return {DiskFull, QStringLiteral("磁盘已满")};
    case ENOENT:
    case ENOTDIR: return {PathNotFound, QStringLiteral("路径未找到")};
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY: return {AccessError, QStringLiteral("路径/文件访问错误")};
    default: return {AccessError, QString::fromLocal8Bit(std::strerror(err))};
    }
}

// One SQLite connection of this maintenance work, apart from the shared one.
class Db {
public:
    Db() = default;
    ~Db() { close(); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    // Never creates the file. query is the URI's query ("?mode=ro").
    int open(const QString& path, int flags, const QString& query = QString()) {
        const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
        const int rc = sqlite3_open_v2((uri + query).toUtf8().constData(), &h, flags | SQLITE_OPEN_URI, nullptr);
        if (h) sqlite3_busy_timeout(h, BusyTimeoutMs);
        return rc;
    }
    void close() {
        if (h) sqlite3_close_v2(h);
        h = nullptr;
    }
    // Runs one statement; the first column of every row goes to rows.
    int exec(const char* sql, QStringList* rows = nullptr) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
        if (rc == SQLITE_OK)
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                if (rows) *rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    sqlite3* h = nullptr;
};

// The whole database of src onto dst in one step, so that the source is read
// as one picture however long the copy takes (another program may go on
// writing meanwhile) and the destination changes whole or not at all.
int copyDatabase(Db& dst, Db& src) {
    sqlite3_backup* b = sqlite3_backup_init(dst.h, "main", src.h, "main");
    if (!b) return sqlite3_errcode(dst.h);
    const int step = sqlite3_backup_step(b, -1);
    const int finished = sqlite3_backup_finish(b);
    return step == SQLITE_DONE ? finished : step;
}

// A database file of this work beside a given folder's files: removed, with
// whatever SQLite left beside it, unless kept.
class TempDb {
public:
    TempDb(const QString& folder, const QString& prefix) : m_file(folder + '/' + prefix + QStringLiteral(".XXXXXX")) {
        m_file.setAutoRemove(false);
        if (m_file.open()) {
            m_path = m_file.fileName();
            m_file.close();  // an empty file is an empty database
        } else {
            m_error = errno;
        }
    }
    ~TempDb() {
        if (m_path.isEmpty() || m_keep) return;
        for (const char* side : {"", "-journal", "-wal", "-shm"}) QFile::remove(m_path + QLatin1String(side));
    }
    bool ok() const { return !m_path.isEmpty(); }
    int error() const { return m_error ? m_error : EACCES; }
    QString path() const { return m_path; }
    void keep() { m_keep = true; }

private:
    QTemporaryFile m_file;
    QString m_path;
    int m_error = 0;
    bool m_keep = false;
};

// Writes the database into file: into a new file beside it first, renamed
// into place only once the copy is whole, so that a failed backup never
// leaves a torn file under the chosen name (nor destroys an older backup of
// that name).
Failure backupTo(const QString& file) {
    const QFileInfo target(file);
    if (!QFileInfo(target.absolutePath()).isDir()) return fromErrno(ENOENT);
    if (target.isDir()) return fromErrno(EISDIR);
    TempDb temp(target.absolutePath(), '.' + target.fileName());
    if (!temp.ok()) return fromErrno(temp.error());
    Db src, dst;
    int rc = src.open(ModADOconnect::DatabasePath(), SQLITE_OPEN_READWRITE);
    if (rc == SQLITE_OK) rc = dst.open(temp.path(), SQLITE_OPEN_READWRITE);
    if (rc == SQLITE_OK) rc = copyDatabase(dst, src);
    // A backup is one file on its own: the copy keeps the live database's
    // write-ahead-log mode, which would make every reader of the backup
    // write a log and an index beside it.
    QStringList mode;
    if (rc == SQLITE_OK) rc = dst.exec("PRAGMA journal_mode=DELETE", &mode);
    if (rc == SQLITE_OK && mode.value(0).compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0) rc = SQLITE_BUSY;
    src.close();
    dst.close();
    if (rc != SQLITE_OK) return fromSqlite(rc);
    if (std::rename(QFile::encodeName(temp.path()).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return fromErrno(errno);
    return {};
}

// The tables of the database, in lower case.
QSet<QString> tablesOf(Db& db, int* rc) {
    QStringList names;
    *rc = db.exec("select lower(name) from sqlite_master where type='table'", &names);
    return QSet<QString>(names.begin(), names.end());
}

// A backup is taken only when it is a whole, undamaged database of this
// system: it has every table the live database has, above all the reports.
Failure checkBackup(Db& backup, const QSet<QString>& liveTables) {
    QStringList check;
    int rc = backup.exec("PRAGMA quick_check", &check);
    if (rc == SQLITE_OK && check != QStringList{QStringLiteral("ok")}) rc = SQLITE_CORRUPT;
    if (rc != SQLITE_OK) return chosenFileFailure(rc);
    const QSet<QString> tables = tablesOf(backup, &rc);
    if (rc != SQLITE_OK) return chosenFileFailure(rc);
    // Without the reports, that is all there is to say.
    QStringList missing;
    if (!tables.contains(QStringLiteral("reports")))
        missing << QStringLiteral("reports");
    else
        for (const QString& t : liveTables)
            if (!tables.contains(t) && !t.startsWith(QLatin1String("sqlite_"))) missing << t;
    if (missing.isEmpty()) return {};
    std::sort(missing.begin(), missing.end());
    return {SQLITE_ERROR, QStringLiteral("所选文件不是本系统的数据库备份，缺少数据表 %1").arg(missing.join(", "))};
}

// Whether the live database can be read and holds the reports.
bool liveUsable(Db& live) {
    int rc = SQLITE_OK;
    const QSet<QString> tables = tablesOf(live, &rc);
    return rc == SQLITE_OK && tables.contains(QStringLiteral("reports"));
}

int pageSize(Db& db) {
    QStringList v;
    return db.exec("PRAGMA page_size", &v) == SQLITE_OK ? v.value(0).toInt() : 0;
}

Failure restoreFrom(const QString& file) {
    const QFileInfo chosenInfo(file);
    if (!chosenInfo.exists() || !chosenInfo.isFile()) return {FileNotFound, QStringLiteral("文件未找到")};
    const QString livePath = QFileInfo(ModADOconnect::DatabasePath()).absoluteFilePath();
    const QString folder = QFileInfo(livePath).absolutePath();
    // The live database itself (under another name) already holds what a
    // restore would give it.
    if (chosenInfo.canonicalFilePath() == QFileInfo(livePath).canonicalFilePath()) return {};

    // 1. A private copy of the chosen file, taken and checked before the live
    // database is touched. The chosen file is only read: without a log
    // beside it, it is opened as unchanging, so that nothing is written next
    // to it.
    TempDb snapshot(folder, QStringLiteral(".restore"));
    if (!snapshot.ok()) return fromErrno(snapshot.error());
    Db chosen, snap;
    const bool hasLog = QFileInfo::exists(file + QStringLiteral("-wal"));
    int rc = chosen.open(file, SQLITE_OPEN_READONLY, hasLog ? QStringLiteral("?mode=ro") : QStringLiteral("?immutable=1"));
    if (rc == SQLITE_OK) rc = snap.open(snapshot.path(), SQLITE_OPEN_READWRITE);
    if (rc == SQLITE_OK) rc = copyDatabase(snap, chosen);
    chosen.close();
    if (rc != SQLITE_OK) return chosenFileFailure(rc);

    Db live;
    rc = live.open(livePath, SQLITE_OPEN_READWRITE);
    if (rc != SQLITE_OK) return fromSqlite(rc);
    const QSet<QString> liveTables = tablesOf(live, &rc);
    if (rc != SQLITE_OK) return fromSqlite(rc);
    if (const Failure f = checkBackup(snap, liveTables); f.failed()) return f;

    // A database in write-ahead-log mode takes pages of its own size only.
    QStringList mode;
    rc = snap.exec("PRAGMA journal_mode=DELETE", &mode);
    const int livePageSize = pageSize(live);
    if (rc == SQLITE_OK && livePageSize > 0 && pageSize(snap) != livePageSize) {
        rc = snap.exec(QStringLiteral("PRAGMA page_size=%1").arg(livePageSize).toUtf8().constData());
        if (rc == SQLITE_OK) rc = snap.exec("VACUUM");
    }
    if (rc != SQLITE_OK) return fromSqlite(rc);

    // 2. The live database as it is now, to put back should the restore
    // leave it unusable.
    TempDb before(folder, QStringLiteral(".data.mdb-before-restore"));
    if (!before.ok()) return fromErrno(before.error());
    Db old;
    rc = old.open(before.path(), SQLITE_OPEN_READWRITE);
    if (rc == SQLITE_OK) rc = copyDatabase(old, live);
    if (rc != SQLITE_OK) return fromSqlite(rc);

    // 3. The restore itself, under the live database's write lock.
    rc = copyDatabase(live, snap);
    if (rc == SQLITE_OK && liveUsable(live)) return {};
    Failure f = rc != SQLITE_OK ? fromSqlite(rc) : Failure{SQLITE_CORRUPT, QStringLiteral("还原后的数据库无法读取")};
    // A failed copy has been rolled back by SQLite; the earlier copy is put
    // back only when the live database cannot be read.
    if (!liveUsable(live)) {
        if (copyDatabase(live, old) != SQLITE_OK || !liveUsable(live)) {
            before.keep();
            f.Description += QStringLiteral("；原数据库的副本保存在 %1").arg(QDir::toNativeSeparators(before.path()));
        } else {
            f.Description += QStringLiteral("；原数据库已恢复");
        }
    }
    return f;
}

void showFailure(const Failure& f) {
    if (f.Number == FileInUse || f.Number == 55)
        MsgBox(InUseText, vb::vbCritical, CancelTitle);
    else if (f.Number == FileNotFound)
        MsgBox(QStringLiteral("文件未找到"), vb::vbCritical, CancelTitle);
    else
        MsgBox(QStringLiteral("错误 %1:%2").arg(f.Number).arg(f.Description), vb::vbCritical, CancelTitle);
}

// The hourglass while the database is copied; put back before any message.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};
}

void frmMain::备份数据_Click() {
    const QString file =
        FileDialog::Show({true, QStringLiteral("备份数据库"), CommonDialog1.Filter, CommonDialog1.InitDir, QString(),
                          CommonDialog1.Flags},
                         window());
    if (file.isEmpty()) return;
    if (!hasBakSuffix(file)) {
        MsgBox(QStringLiteral("请设置备份文件的后缀名为BAK"), vb::vbCritical, CancelTitle);
        return;
    }
    Failure f;
    {
        WaitCursor wait;
        f = backupTo(file);
    }
    if (f.failed()) showFailure(f);
}

void frmMain::还原数据_Click() {
    const QString file =
        FileDialog::Show({false, QStringLiteral("恢复数据库"), CommonDialog1.Filter, CommonDialog1.InitDir, QString(),
                          CommonDialog1.Flags},
                         window());
    if (file.isEmpty()) return;
    if (!hasBakSuffix(file)) {
        MsgBox(QStringLiteral("请选择正确的备份文件"), vb::vbCritical, CancelTitle);
        return;
    }
    Failure f;
    {
        WaitCursor wait;
        f = restoreFrom(file);
    }
    // The shared connection stays open throughout and reads the restored
    // data from its next statement on; one that was closed is opened again.
    if (!ModADOconnect::IsOpen()) {
        try {
            ModADOconnect::OpenConnection();
        } catch (const DbOpenError& e) {
            if (!f.failed()) f = {e.Number, e.Description};
        }
    }
    if (f.failed()) showFailure(f);
}

// The reports go, and with them every study's link to a report, so that no
// study counts as reported by a report that no longer exists. Both happen
// in one transaction.
void frmMain::清空数据_Click() {
    if (MsgBox(QStringLiteral("执行此操作,将删除数据库中全部数据,数据将永远丢失,你确认清空数据库吗?"), vb::vbYesNo,
               QStringLiteral("请注意")) != vb::vbYes)
        return;
    // The message of a refusal comes once the transaction has ended.
    QueryResult r;
    const QueryResult ended = ModADOconnect::RunTransaction([&r] {
        r = ModADOconnect::ExecuteSql(QStringLiteral("update Study set Status=Null where Status is not null"));
        if (r.ErrorNumber() == 0) r = ModADOconnect::ExecuteSql(QStringLiteral("delete from reports"));
        return r.ErrorNumber() == 0;
    });
    if (ended.ErrorNumber() != 0) r = ended;
    if (r.ErrorNumber() != 0) MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
}
