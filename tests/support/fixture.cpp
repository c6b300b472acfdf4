/*
 * Builds a throwaway program folder for a test and offers the database, file, lock and window
 * helpers that work with it. The ProgramFolder constructor copies the delivered files and points
 * the process-wide paths at the copies; openDatabase then opens the shared connection that
 * RowCount, DbValue and DbExec use, so it has to come before them. The destructor undoes this in
 * turn. The lock helpers work as a pair: HoldLock makes another process the holder, and LockHeld
 * tells whether somebody holds the lock.
 */
#include "support/fixture.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "platform/app.h"
#include "platform/winmsg.h"
#include "platform/worklock.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QUuid>
#include <cerrno>

QString ProgramFolder::deliveredFolder() { return qEnvironmentVariable("KELVORA_BIN"); }

bool ProgramFolder::CopyReceiver() const {
    const QString exe = file("pelquin");
    // QFile::copy refuses to overwrite, so a receiver already there has to count as success before
    // a copy is tried.
    return (QFile::exists(exe) || QFile::copy(deliveredFolder() + "/pelquin", exe)) &&
           QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
QString ProgramFolder::sourceFolder() { return qEnvironmentVariable("KELVORA_SOURCE"); }

ProgramFolder::ProgramFolder() {
    if (!m_dir.isValid()) return;
    const QString from = deliveredFolder();
    m_ok = QFile::copy(from + "/data.mdb", file("data.mdb")) && QFile::copy(from + "/options.ini", file("options.ini"));
    // QFile::copy carries over the permissions of its source, so a delivered file that is
    // read-only would otherwise give a copy the test cannot write.
    QFile::setPermissions(file("data.mdb"), QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(file("options.ini"), QFile::ReadOwner | QFile::WriteOwner);
    QDir(m_dir.path()).mkpath("img");
    QDir(m_dir.path()).mkpath("dicom");
    // Registering the data source must not touch the user's own ODBC files.
    qputenv("ODBCINI", file("odbc.ini").toUtf8());
    App::SetPath(m_dir.path());
    ModADOconnect::SetDatabasePath(file("data.mdb"));
}

ProgramFolder::~ProgramFolder() {
    // The connection closes while its file still exists: m_dir removes the folder only after this
    // body has ended.
    ModADOconnect::CloseConnection();
    App::SetPath(QString());
    ModADOconnect::SetDatabasePath(QString());
}

void ProgramFolder::openDatabase() { ModADOconnect::OpenConnection(); }

int RowCount(const QString& table) {
    const QueryResult r = ModADOconnect::OpenQuery("select count(*) from " + table);
    return r.HasData() ? r.Data()->Fields(0).toInt() : -1;
}

QStringList FilesUnder(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    // The iterator promises no order, and sorting lets two listings be compared directly.
    out.sort();
    return out;
}

bool LockHeld(const QString& path) {
    WorkFileLock lock;
    const bool taken = QFileInfo(path).isDir() ? lock.TryTakeFolder(path) : lock.TryTake(path);
    // Failing to take the lock is not enough, since a missing file fails too; only EWOULDBLOCK
    // means that another holder has it. The value is read straight after the attempt, before
    // another call can change errno.
    return !taken && errno == EWOULDBLOCK;
}

bool HoldLock(QProcess& holder, const QString& path, const QProcessEnvironment& environment) {
    // One process that takes the same lock as a running program does, on a
    // descriptor open for writing (a folder: on its lock file, and on the
    // folder itself where that is given), keeps it until it ends, and says
    // when it holds it.
    holder.setProcessEnvironment(environment);
    holder.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import fcntl, os, sys, time\n"
                                 "path = sys.argv[1]\n"
                                 "if os.path.isdir(path):\n"
                                 "    folder = os.open(path, os.O_RDONLY)\n"
                                 "    try:\n"
                                 "        fcntl.flock(folder, fcntl.LOCK_EX)\n"
                                 "    except OSError:\n"
                                 "        pass\n"
                                 "    path = os.path.join(path, sys.argv[2])\n"
                                 "    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o666)\n"
                                 "else:\n"
                                 "    fd = os.open(path, os.O_RDWR)\n"
                                 "fcntl.flock(fd, fcntl.LOCK_EX)\n"
                                 "print('held', flush=True)\n"
                                 "time.sleep(600)\n"),
                  path, WorkFileLock::FolderLockName});
    if (!holder.waitForStarted()) return false;
    QDeadlineTimer deadline(60000);
    QByteArray said;
    // The output is gathered over the rounds because the word may arrive in pieces, such as "he"
    // and then "ld". Each round waits at most 100 ms, so a script that ended early is noticed long
    // before the minute is up.
    while (!(said += holder.readAllStandardOutput()).contains("held")) {
        if (deadline.hasExpired() || holder.state() == QProcess::NotRunning) return false;
        holder.waitForReadyRead(100);
    }
    return true;
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void SignIn(const QString& userName) {
    Mmain::CurrentUserName = userName;
    Mmain::UserRights.fill(true);
    Mmain::CurrentSkinId = 1;
    Mmain::LoadThemePalette(1);
    Mmain::MainListMode = 1;
}

// The variable belongs to the whole process and is inherited by programs started afterwards, so a
// receiver launched later shares the scope. Each call sets a new one.
void OwnWindowScope() { qputenv("KELVORA_WINMSG_SCOPE", QUuid::createUuid().toByteArray(QUuid::WithoutBraces)); }

bool ReceiverWindow::Command(int id) {
    constexpr int WM_COMMAND = 0x0111;
    const WinMsg::Window w = WinMsg::FindWindow(Caption);
    return w && WinMsg::SendMessage(w, WM_COMMAND, id, 0, nullptr, 10000);
}

bool OpenProgramFolder(std::unique_ptr<ProgramFolder>& folder) {
    // Expects folder to be empty: the new object is built before an old one is destroyed, and the
    // old destructor would clear the paths just set.
    folder = std::make_unique<ProgramFolder>();
    if (!folder->ok()) return false;
    folder->openDatabase();
    return true;
}

QString DbValue(const QString& sql, const QVariantList& params) {
    const QueryResult r = ModADOconnect::OpenQuery(sql, params);
    if (r.ErrorNumber() != 0) return "<none>";
    return r.Data()->IsNull(0) ? QString("<null>") : r.Data()->Text(0);
}

void DbExec(const QString& sql, const QVariantList& params) {
    const QueryResult r = ModADOconnect::ExecuteSql(sql, params);
    // QVERIFY2 returns from this function only: the test is marked as failed, but its next
    // statement still runs.
    QVERIFY2(r.ErrorNumber() == 0, qPrintable(r.ErrorDescription()));
}
