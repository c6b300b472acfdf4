#include "mainwindow/Maintenance.h"
#include "core/DatabaseCheck.h"
#include "core/DatabaseUpdateWindow.h"
#include "core/ModADOconnect.h"
#include "core/Startup.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/filedialog.h"
#include "platform/msgbox.h"
#include "platform/worklock.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Backup, restore and clearing of the database.
//
// The database is never copied as a file: the receiver may be writing to it,
// and its latest changes may still lie in the write-ahead log beside it. Both
// directions go through SQLite's online backup, which reads one consistent
// picture of the source under a read transaction and writes the destination
// in one transaction under its write lock. A restore therefore reaches every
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

// The window of a restore. The database is copied three times over (the
// chosen file, the live database put aside, the restore itself), many
// seconds for a database of years; meanwhile the window stays drawn and
// shows how far the work is, and the other programs' messages are answered.
// What the user does meanwhile waits until the restore is over.
class Progress {
public:
    static constexpr int Scale = 1000;
    Progress() : m_window(Scale, QStringLiteral("数据库还原"), Maintenance::RestoreText) {
        m_window.show();
        pump();
    }
    ~Progress() { m_window.hide(); }
    // The copies to come, each by the size of what it reads.
    void Plan(const QList<qint64>& sizes) {
        m_parts.clear();
        m_total = 0;
        for (qint64 size : sizes) {
            m_parts << qMax<qint64>(1, size);
            m_total += m_parts.last();
        }
        m_part = -1;
        m_before = 0;
    }
    // The next copy of the plan begins.
    void NextPart() {
        if (m_part >= 0 && m_part < m_parts.size()) m_before += m_parts[m_part];
        ++m_part;
        Done(0, 1);
    }
    // Of the copy under way, done of total pages are written.
    void Done(int done, int total) {
        if (m_part >= 0 && m_part < m_parts.size() && total > 0) {
            const double part = double(m_parts[m_part]) * qBound(0, done, total) / total;
            m_window.SetDone(int(Scale * (m_before + part) / m_total));
        }
        pump();
    }
    // The same without news, at most every few hundredths of a second: from
    // within a long statement or a wait for another program.
    void Pump() {
        if (m_sincePump.elapsed() >= 30) pump();
    }

private:
    void pump() {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        m_sincePump.start();
    }
    DatabaseUpdateWindow m_window;
    QElapsedTimer m_sincePump;
    QList<qint64> m_parts;
    qint64 m_total = 0, m_before = 0;
    int m_part = -1;
};

// One SQLite connection of this maintenance work, apart from the shared one.
// Given a progress, it keeps the window drawn while a long statement runs
// (the check of a large file) and while it waits for another program.
class Db {
public:
    explicit Db(Progress* progress = nullptr) : m_progress(progress) {}
    ~Db() { close(); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    // Never creates the file. query is the URI's query ("?mode=ro").
    int open(const QString& path, int flags, const QString& query = QString()) {
        const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
        const int rc = sqlite3_open_v2((uri + query).toUtf8().constData(), &h, flags | SQLITE_OPEN_URI, nullptr);
        if (!h) return rc;
        if (m_progress) {
            sqlite3_busy_handler(h, &Db::busy, this);
            sqlite3_progress_handler(h, 10000, &Db::progress, this);
        } else {
            sqlite3_busy_timeout(h, BusyTimeoutMs);
        }
        return rc;
    }
    // A database file of this work (a TempDb), which no other program opens,
    // without SQLite's locks: a share without a lock service refuses them,
    // and on an NFS client's share the lock this work holds on the whole
    // file keeps them off. In exclusive mode, which lets SQLite use a copy
    // of a database in write-ahead-log mode without the shared memory that
    // needs those locks.
    int openWork(const QString& path, int flags) {
        int rc = open(path, flags, QStringLiteral("?vfs=unix-none"));
        if (rc == SQLITE_OK) rc = exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
        return rc;
    }
    void close() {
        if (h) sqlite3_close_v2(h);
        h = nullptr;
    }
    // Runs one statement; the first column of every row goes to rows.
    int exec(const QString& sql, QStringList* rows = nullptr) {
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr);
        if (rc == SQLITE_OK)
            while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                if (rows) *rows << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
    Progress* progress() const { return m_progress; }
    sqlite3* h = nullptr;

private:
    // The usual wait for another program's change, with the window drawn.
    static int busy(void* self, int count) {
        Db* db = static_cast<Db*>(self);
        if (count == 0) db->m_waiting.start();
        if (db->m_waiting.elapsed() >= BusyTimeoutMs) return 0;
        QThread::msleep(10);
        db->m_progress->Pump();
        return 1;
    }
    static int progress(void* self) {
        static_cast<Db*>(self)->m_progress->Pump();
        return 0;
    }
    Progress* m_progress = nullptr;
    QElapsedTimer m_waiting;
};

// Pages copied by one step: a megabyte of the usual 4 KB pages, a few
// hundredths of a second of work between two answers to the window.
constexpr int StepPages = 256;

// The whole database of src onto dst, in steps between which the window of
// a restore is drawn. The source is read as one picture however long the
// copy takes (another program may go on writing meanwhile): its read
// transaction is held from the first step to the last, so SQLite neither
// starts the copy again nor mixes two states of it. The destination is
// written under one write transaction from the first step to the last, so
// it changes whole or not at all.
int copyDatabase(Db& dst, Db& src) {
    int rc = src.exec(QStringLiteral("BEGIN"));
    if (rc == SQLITE_OK) rc = src.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    if (rc == SQLITE_OK) {
        if (sqlite3_backup* b = sqlite3_backup_init(dst.h, "main", src.h, "main")) {
            do {
                rc = sqlite3_backup_step(b, StepPages);
                if (Progress* p = dst.progress())
                    p->Done(sqlite3_backup_pagecount(b) - sqlite3_backup_remaining(b), sqlite3_backup_pagecount(b));
            } while (rc == SQLITE_OK);
            const int finished = sqlite3_backup_finish(b);
            if (rc == SQLITE_DONE) rc = finished;
        } else {
            rc = sqlite3_errcode(dst.h);
        }
    }
    if (!sqlite3_get_autocommit(src.h)) src.exec(QStringLiteral("COMMIT"));
    return rc;
}

// The name of a file that this workstation's backup or restore keeps beside
// others while it works: the base name, then the host and the process that
// made it. The name only tells a user whose file it is: whether it is still
// in use is told by its lock (WorkFileLock), which a process number cannot
// tell across containers.
QString workFileName(const QString& base) {
    return base + QStringLiteral("-%1-%2").arg(App::HostName()).arg(QCoreApplication::applicationPid());
}

// Runs work on a thread of its own while the window stays drawn: for the
// statements that SQLite runs in one step lasting seconds on a large database,
// on a connection that work opens itself.
void onWorker(Progress& progress, const std::function<void()>& work) {
    std::unique_ptr<QThread> worker(QThread::create(work));
    worker->start();
    while (!worker->wait(QDeadlineTimer(20))) progress.Pump();
}

// What SQLite keeps beside a database file while it works on it.
const QStringList SqliteCompanions{QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};

// A database file of this work beside a given folder's files: removed, with
// whatever SQLite left beside it, unless kept. It is locked for as long as
// it exists, so that no other workstation's start takes it for abandoned.
// The connections to it are closed before it is destroyed (declared after
// it): the lock's descriptor closes last, as a descriptor closed earlier
// would drop the locks SQLite's connections hold on the file.
class TempDb {
public:
    // The file is made empty (an empty file is an empty database). Another
    // workstation's start may take a file away as abandoned in the instant
    // between its making and its lock: then another is made.
    TempDb(const QString& folder, const QString& prefix, Progress* progress = nullptr) : m_progress(progress) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            QString made;
            {
                QTemporaryFile file(folder + '/' + prefix + QStringLiteral(".XXXXXX"));
                file.setAutoRemove(false);
                if (!file.open()) {
                    m_error = errno;
                    return;
                }
                made = file.fileName();
            }
            if (m_lock.Take(made)) {
                m_path = made;
                return;
            }
            m_error = errno;
            if (m_error == ENOENT) continue;
            QFile::remove(made);
            return;
        }
    }
    // Removing a copy of a large database takes the file system a second or
    // more (when the last descriptor closes): with a progress, it is removed
    // beside the window.
    ~TempDb() {
        if (m_path.isEmpty() || m_keep) return;
        const auto remove = [this] {
            m_lock.RemoveHeld(SqliteCompanions);
            m_lock.Release();
        };
        if (m_progress)
            onWorker(*m_progress, remove);
        else
            remove();
    }
    bool ok() const { return !m_path.isEmpty(); }
    int error() const { return m_error ? m_error : EACCES; }
    QString path() const { return m_path; }
    // The file stays, under whatever name it has been given; its lock goes
    // with this object.
    void keep() { m_keep = true; }
    // The descriptor by which the file is locked.
    int descriptor() const { return m_lock.Descriptor(); }

private:
    Progress* m_progress;
    QString m_path;
    WorkFileLock m_lock;
    int m_error = 0;
    bool m_keep = false;
};

// The mode a backup file gets: that of the file it replaces, else the one a
// new file of this user gets; never the private mode of the file the copy
// was made in.
mode_t backupMode(const QString& target) {
    struct stat st;
    if (::stat(QFile::encodeName(target).constData(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes the database into file: into a new file beside it first, renamed
// into place only once the copy is whole, so that a failed backup never
// leaves a torn file under the chosen name (nor destroys an older backup of
// that name).
Failure backupTo(const QString& file) {
    const QFileInfo target(file);
    if (!QFileInfo(target.absolutePath()).isDir()) return fromErrno(ENOENT);
    if (target.isDir()) return fromErrno(EISDIR);
    TempDb temp(target.absolutePath(), workFileName('.' + target.fileName()));
    if (!temp.ok()) return fromErrno(temp.error());
    Db src, dst;
    int rc = src.open(ModADOconnect::DatabasePath(), SQLITE_OPEN_READWRITE);
    if (rc == SQLITE_OK) rc = dst.openWork(temp.path(), SQLITE_OPEN_READWRITE);
    if (rc == SQLITE_OK) rc = copyDatabase(dst, src);
    // A backup is one file on its own: the copy keeps the live database's
    // write-ahead-log mode, which would make every reader of the backup
    // write a log and an index beside it.
    QStringList mode;
    if (rc == SQLITE_OK) rc = dst.exec(QStringLiteral("PRAGMA journal_mode=DELETE"), &mode);
    if (rc == SQLITE_OK && mode.value(0).compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0) rc = SQLITE_BUSY;
    src.close();
    dst.close();
    if (rc != SQLITE_OK) return fromSqlite(rc);
    const QByteArray from = QFile::encodeName(temp.path()), to = QFile::encodeName(target.absoluteFilePath());
    if (::chmod(from.constData(), backupMode(target.absoluteFilePath())) != 0) return fromErrno(errno);
    if (std::rename(from.constData(), to.constData()) != 0) return fromErrno(errno);
    return {};
}

// The tables of the database, in lower case.
QSet<QString> tablesOf(Db& db, int* rc) {
    QStringList names;
    *rc = db.exec(QStringLiteral("select lower(name) from sqlite_master where type='table'"), &names);
    return QSet<QString>(names.begin(), names.end());
}

// The columns of a table, in lower case.
QSet<QString> columnsOf(Db& db, const QString& table, int* rc) {
    QStringList names;
    *rc = db.exec(QStringLiteral("select lower(name) from pragma_table_info(%1)").arg(ModADOconnect::SqlQuote(table)),
                  &names);
    return QSet<QString>(names.begin(), names.end());
}

QString missingText(const QString& what, QStringList missing) {
    std::sort(missing.begin(), missing.end());
    return QStringLiteral("所选文件不是本系统的数据库备份，缺少%1 %2").arg(what, missing.join(", "));
}

// A backup is taken only when it is a database of this system: it has every
// table of the schema this program is built with, above all the reports, and
// every column of each, which the lists and forms read by name. A table or
// column beyond them is taken along. The schema, not the live database, is
// the measure: the live database may itself be a restored backup with a
// column more, which no backup of this system would then have.
Failure checkBackup(Db& backup) {
    int rc = SQLITE_OK;
    const QSet<QString> tables = tablesOf(backup, &rc);
    if (rc != SQLITE_OK) return chosenFileFailure(rc);
    const QMap<QString, QStringList>& schema = DatabaseCheck::SchemaTables();
    // Without the reports, that is all there is to say.
    QStringList missing;
    if (!tables.contains(QStringLiteral("reports")))
        missing << QStringLiteral("reports");
    else
        for (auto t = schema.begin(); t != schema.end(); ++t)
            if (!tables.contains(t.key())) missing << t.key();
    if (!missing.isEmpty()) return {SQLITE_ERROR, missingText(QStringLiteral("数据表"), missing)};
    for (auto t = schema.begin(); t != schema.end(); ++t) {
        const QSet<QString> have = columnsOf(backup, t.key(), &rc);
        if (rc != SQLITE_OK) return chosenFileFailure(rc);
        for (const QString& c : t.value())
            if (!have.contains(c)) missing << t.key() + '.' + c;
    }
    if (!missing.isEmpty()) return {SQLITE_ERROR, missingText(QStringLiteral("数据列"), missing)};
    return {};
}

// Whether the live database can be read and holds the reports.
bool liveUsable(Db& live) {
    int rc = SQLITE_OK;
    const QSet<QString> tables = tablesOf(live, &rc);
    return rc == SQLITE_OK && tables.contains(QStringLiteral("reports"));
}

int pageSize(Db& db) {
    QStringList v;
    return db.exec(QStringLiteral("PRAGMA page_size"), &v) == SQLITE_OK ? v.value(0).toInt() : 0;
}

// A database file's size with its write-ahead log.
qint64 sizeWithLog(const QString& file) {
    return QFileInfo(file).size() + QFileInfo(file + QStringLiteral("-wal")).size();
}

// The check that a work file is an undamaged database, on its own
// connection.
int quickCheck(const QString& file, Progress& progress) {
    int rc = SQLITE_OK;
    onWorker(progress, [&] {
        Db db;
        QStringList check;
        rc = db.openWork(file, SQLITE_OPEN_READONLY);
        if (rc == SQLITE_OK) rc = db.exec(QStringLiteral("PRAGMA quick_check"), &check);
        if (rc == SQLITE_OK && check != QStringList{QStringLiteral("ok")}) rc = SQLITE_CORRUPT;
    });
    return rc;
}

// Every restored page goes through the live database's write-ahead log,
// which would stay as large as the database (and the next program to write
// would first have to write it all back): its pages are written back now and
// it is emptied. Should another program still read an older state, the log
// stays until the last connection to the database closes.
void emptyLog(const QString& livePath, Progress& progress) {
    onWorker(progress, [&] {
        Db db;
        if (db.open(livePath, SQLITE_OPEN_READWRITE) == SQLITE_OK)
            db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    });
}

// Renames from to to unless to exists.
bool renameNoReplace(const QString& from, const QString& to) {
    const QByteArray f = QFile::encodeName(from), t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that kind of rename: a second name, then the
    // first one goes.
    if (::link(f.constData(), t.constData()) != 0) return false;
    ::unlink(f.constData());
    return true;
}

// The copy of the live database that a failed restore could not put back is
// from then on the user's only copy of it, no work file any more. It gets a
// backup's name of its own, which the restore dialog offers and the clearing
// of abandoned work files does not look at; never the name of an earlier
// such copy. Should the folder take no new name, it keeps its work name and
// is made read-only, which tells the clearing that it was kept. Gives where
// the copy is.
QString keepRescueCopy(TempDb& copy, const QString& folder) {
    copy.keep();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    for (int n = 1; n <= 100; ++n) {
        const QString name = n == 1 ? QStringLiteral("data.mdb-before-restore-%1.BAK").arg(stamp)
                                    : QStringLiteral("data.mdb-before-restore-%1-%2.BAK").arg(stamp).arg(n);
        const QString kept = QDir(folder).filePath(name);
        if (renameNoReplace(copy.path(), kept)) return kept;
        if (errno != EEXIST) break;
    }
    ::fchmod(copy.descriptor(), S_IRUSR | S_IRGRP | S_IROTH);
    return copy.path();
}

Failure restoreFrom(const QString& file) {
    const QFileInfo chosenInfo(file);
    if (!chosenInfo.exists() || !chosenInfo.isFile()) return {FileNotFound, QStringLiteral("文件未找到")};
    const QString livePath = QFileInfo(ModADOconnect::DatabasePath()).absoluteFilePath();
    const QString folder = QFileInfo(livePath).absolutePath();
    // The live database itself (under another name) already holds what a
    // restore would give it.
    if (chosenInfo.canonicalFilePath() == QFileInfo(livePath).canonicalFilePath()) return {};
    Progress progress;
    progress.Plan({sizeWithLog(file), sizeWithLog(livePath), sizeWithLog(file)});

    // 1. A private copy of the chosen file, taken and checked before the live
    // database is touched. The chosen file is only read: without a log
    // beside it, it is opened as unchanging, so that nothing is written next
    // to it.
    TempDb snapshot(folder, workFileName(QStringLiteral(".restore")), &progress);
    if (!snapshot.ok()) return fromErrno(snapshot.error());
    Db chosen(&progress), snap(&progress);
    const bool hasLog = QFileInfo::exists(file + QStringLiteral("-wal"));
    int rc = chosen.open(file, SQLITE_OPEN_READONLY, hasLog ? QStringLiteral("?mode=ro") : QStringLiteral("?immutable=1"));
    if (rc == SQLITE_OK) rc = snap.openWork(snapshot.path(), SQLITE_OPEN_READWRITE);
    // The copies of this work are of use only while it runs: what a power cut
    // leaves of them is removed at the next start, so their writes are not
    // waited for on the disk.
    if (rc == SQLITE_OK) rc = snap.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    progress.NextPart();
    if (rc == SQLITE_OK) rc = copyDatabase(snap, chosen);
    chosen.close();
    // A database in write-ahead-log mode takes pages of its own size only,
    // and is read by another connection only with its log and index.
    QStringList mode;
    if (rc == SQLITE_OK) rc = snap.exec(QStringLiteral("PRAGMA journal_mode=DELETE"), &mode);
    if (rc != SQLITE_OK) return chosenFileFailure(rc);
    // Only a whole, undamaged database is taken.
    rc = quickCheck(snapshot.path(), progress);
    if (rc != SQLITE_OK) return chosenFileFailure(rc);
    // Measured by this system's schema: a refused backup never opens the
    // live database.
    if (const Failure f = checkBackup(snap); f.failed()) return f;

    Db live(&progress);
    rc = live.open(livePath, SQLITE_OPEN_READWRITE);
    if (rc != SQLITE_OK) return fromSqlite(rc);
    // The log that the restore fills is written back by emptyLog, not at
    // this connection's next statement, where it would hold the window.
    sqlite3_wal_autocheckpoint(live.h, 0);
    // So is the wait for the disk: the restore's commit leaves its log
    // unsynced, and emptyLog syncs it before it writes it back (and the
    // database after), as it must; a power cut before then finds the
    // database as it was before the restore.
    live.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));

    const int livePageSize = pageSize(live);
    if (livePageSize > 0 && pageSize(snap) != livePageSize) {
        rc = snap.exec(QStringLiteral("PRAGMA page_size=%1").arg(livePageSize));
        if (rc == SQLITE_OK) rc = snap.exec(QStringLiteral("VACUUM"));
    }
    if (rc != SQLITE_OK) return fromSqlite(rc);

    // 2. The live database as it is now, to put back should the restore
    // leave it unusable.
    TempDb before(folder, workFileName(QStringLiteral(".data.mdb-before-restore")), &progress);
    if (!before.ok()) return fromErrno(before.error());
    Db old(&progress);
    rc = old.openWork(before.path(), SQLITE_OPEN_READWRITE);
    if (rc == SQLITE_OK) rc = old.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    progress.NextPart();
    if (rc == SQLITE_OK) rc = copyDatabase(old, live);
    if (rc != SQLITE_OK) return fromSqlite(rc);

    // 3. The restore itself, under the live database's write lock.
    progress.NextPart();
    rc = copyDatabase(live, snap);
    if (rc == SQLITE_OK && liveUsable(live)) {
        emptyLog(livePath, progress);
        // The lists search by the indexes of this version, which an older
        // backup lacks: they are made now, as at start.
        if (!Startup::AddMissingIndexes().isEmpty()) emptyLog(livePath, progress);
        return {};
    }
    Failure f = rc != SQLITE_OK ? fromSqlite(rc) : Failure{SQLITE_CORRUPT, QStringLiteral("还原后的数据库无法读取")};
    // A failed copy has been rolled back by SQLite; the earlier copy is put
    // back only when the live database cannot be read.
    if (!liveUsable(live)) {
        if (copyDatabase(live, old) != SQLITE_OK || !liveUsable(live)) {
            old.close();
            const QString kept = keepRescueCopy(before, folder);
            f.Description += QStringLiteral("；原数据库的副本保存在 %1").arg(QDir::toNativeSeparators(kept));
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

namespace Maintenance {
// Work files are named by workFileName and TempDb: the base, the host and
// process of the workstation that made them, then a random tail of six
// letters and digits; SQLite's own companions add a suffix. Earlier versions
// of the program wrote them without the host and process.
//
// A work file is abandoned when nobody holds its lock (WorkFileLock): its
// owner ended during the work, however it ended. Its companions go with it,
// under its lock; companions without their database are of no use to anyone.
// Two kinds stay although unlocked:
// - the copy of the live database that a failed restore kept under its work
//   name, made read-only (keepRescueCopy): the user's only copy;
// - a file named for another host untouched for less than a day: a lock
//   held on another machine reaches this one only where the shared folder's
//   file system carries locks between machines.
void RemoveAbandonedFiles(const QString& folder) {
    static const QRegularExpression work(
        QStringLiteral("^(\\.(?:restore|data\\.mdb-before-restore|.+bak)(?:-(.+)-\\d+)?\\.[A-Za-z0-9]{6})"
                       "(-journal|-wal|-shm)?$"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression rescue(QStringLiteral("^\\.data\\.mdb-before-restore"),
                                           QRegularExpression::CaseInsensitiveOption);
    struct Group {
        QString host;
        QDateTime touched;
    };
    QMap<QString, Group> groups;
    const QDir dir(folder);
    for (const QFileInfo& fi : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = work.match(fi.fileName());
        if (!m.hasMatch()) continue;
        Group& g = groups[m.captured(1)];
        g.host = m.captured(2);
        if (!g.touched.isValid() || fi.lastModified() > g.touched) g.touched = fi.lastModified();
    }
    const QDateTime now = QDateTime::currentDateTime();
    for (auto g = groups.begin(); g != groups.end(); ++g) {
        const QString path = dir.filePath(g.key());
        if (!g->host.isEmpty() && g->host != App::HostName() && g->touched.secsTo(now) <= 24 * 3600) continue;
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            if (errno == ENOENT)
                for (const QString& side : SqliteCompanions) QFile::remove(path + side);
            continue;
        }
        WorkFileLock lock;
        if (!lock.TryTake(path)) continue;
        if (rescue.match(g.key()).hasMatch() && ::fstat(lock.Descriptor(), &st) == 0 && (st.st_mode & 0222) == 0)
            continue;
        lock.RemoveHeld(SqliteCompanions);
    }
}
}
