#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <memory>

// A program folder of the test's own: a fresh copy of the delivered data.mdb
// and options.ini, an empty img/ and a receive folder. The program folder and
// the database path point at it while the object lives.
class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.path() + "/" + name; }
    // Opens the shared connection on the copy.
    void openDatabase();
    bool ok() const { return m_ok; }
    // The delivered pelquin copied beside the workstation, runnable; false
    // when that fails. It is left as it is when already there.
    bool CopyReceiver() const;

    // The build's program folder (with the delivered files) and the source tree.
    static QString deliveredFolder();
    static QString sourceFolder();

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

// Makes the test's program folder in folder and opens its database. False
// when the folder could not be made.
bool OpenProgramFolder(std::unique_ptr<ProgramFolder>& folder);

// Rows in a table of the open database; -1 when it cannot be counted.
int RowCount(const QString& table);
// The first value of a statement on the open database: "<none>" without a
// row, "<null>" for Null.
QString DbValue(const QString& sql, const QVariantList& params = {});
// Runs a statement on the open database; a failure fails the test.
void DbExec(const QString& sql, const QVariantList& params = {});
// Every file below the folder, sorted.
QStringList FilesUnder(const QString& folder);
// A file's bytes; empty when it cannot be read.
QByteArray ReadFile(const QString& path);
// Writes the bytes as the whole file; false when that fails.
bool WriteFile(const QString& path, const QByteArray& bytes);
// Whether another holder has the lock that a program holds on a file or
// folder of its work while it uses it (WorkFileLock).
bool LockHeld(const QString& path);
// Starts a process that holds that lock on the file or folder, as another
// running program does (in the environment given: a network share's locks,
// see support/sharelocks.h), and waits until it holds it; false when it
// does not.
bool HoldLock(QProcess& holder, const QString& path,
              const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// What signing in leaves behind, for tests that start past the sign-in form:
// the user's name, every right, theme 1 (the skin and its palette) and the
// report list as the main window's list.
void SignIn(const QString& userName);
// Gives the windows of this test program a message scope of their own, so
// that test programs running at the same time never find each other's.
void OwnWindowScope();

// The receiver's window as the workstation reaches it: found by its caption
// in this test's message scope and sent the commands of its menu.
namespace ReceiverWindow {
inline const QString Caption = QStringLiteral("DICOM图像接收");
constexpr int IDC_START = 1007;
constexpr int ID_EXIT = 32775;
// Sends the window the menu command; false when there is no such window or
// it did not answer within ten seconds.
bool Command(int id);
}
