#pragma once
#include <QString>
#include <QStringList>

// A lock that a program holds on a file (or a folder) of its unfinished work
// for as long as it uses it, by which another program (or the next start)
// tells one still in use from one left by a program that ended during its
// work.
//
// A process number cannot tell that: programs in separate process
// namespaces (containers sharing one folder) do not see each other's
// processes, and a number seen may belong to an unrelated process. The lock
// is the kernel's advisory lock on the open file (flock), which every
// process on the machine sees and which goes when its owner ends, however
// it ends (kill -9, power cut). It is independent of the byte-range locks
// that SQLite takes on the same file, and it is not passed on to programs
// that the owner starts. Locks are carried between machines only where the
// shared folder's file system carries them; a caller that meets another
// host's file must not rely on it alone.
//
// Whoever removes a work file does so only while holding its lock, and
// whoever takes a lock looks afterwards whether the name still leads to the
// file it locked: so a file is never removed while its owner holds it, and an
// owner learns when a file it has just made was removed before it could lock
// it.
class WorkFileLock {
public:
    WorkFileLock() = default;
    ~WorkFileLock() { Release(); }
    WorkFileLock(const WorkFileLock&) = delete;
    WorkFileLock& operator=(const WorkFileLock&) = delete;

    // The owner's lock on a file it has just made, waited for while another
    // program looks at the file. False, with errno set, when the file cannot
    // be locked or is no longer there under its name (taken away as
    // abandoned before the lock was taken): the owner then makes another.
    bool Take(const QString& path);
    // The lock of a file that nobody uses, without waiting: false when
    // another holder has it, and when the name no longer leads to a regular
    // file. While it is held, the file may be removed (RemoveHeld).
    bool TryTake(const QString& path);
    // The same for a folder, which RemoveHeld removes with all it holds.
    bool TryTakeFolder(const QString& path);
    // Removes the file, and the companions named by appending each suffix to
    // its name, while the lock is held; only if the name still leads to the
    // locked file. The lock stays until Release.
    bool RemoveHeld(const QStringList& suffixes = {});
    // Ends the lock. Closing a descriptor of a file also ends every
    // byte-range lock that this process holds on the file (SQLite's): the
    // owner releases only once its connections to the file are closed, and
    // no process looks at its own work files while it uses them.
    void Release();
    bool Held() const { return m_fd >= 0; }
    // The descriptor of the locked file, valid while held.
    int Descriptor() const { return m_fd; }

private:
    // Whether path names the file that the lock holds.
    bool Names(const QString& path) const;
    bool take(const QString& path, bool wait, bool folder);
    int m_fd = -1;
    QString m_path;
};
