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
// it ends (kill -9, power cut). It is not passed on to programs that the
// owner starts.
//
// Folders are often network shares. An NFS client (and every network file
// system that does the same) carries flock to the server as a byte-range
// lock on the whole file, which it grants on a descriptor open for writing
// only: the lock is taken on such a descriptor, and a folder is locked by
// its lock file (FolderLockName) inside it, as a folder cannot be opened for
// writing. On such a share the lock covers the whole file for every program
// on every host, SQLite's own byte-range locks among them: a database file
// of this work is opened without SQLite's locks while this lock is held.
// A share without a lock service gives no lock at all (ENOLCK, or
// EOPNOTSUPP, ENOSYS): the owner then goes on without it, and whoever looks
// for abandoned work leaves such a file alone, as nothing proves it
// abandoned.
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

    // The lock file inside a locked folder.
    static const QString FolderLockName;

    // Whether an error of a lock call says that the file system has no
    // locks at all.
    static bool NoLocks(int error);
    enum class Outcome { Taken, HeldElsewhere, NoLocks, Failed };
    // The exclusive lock of an open descriptor (open for writing, for a
    // network share's sake), waiting a while for another holder or not at
    // all. Failed leaves errno set.
    static Outcome LockDescriptor(int fd, bool wait);
    // A file opened to be locked: for writing, as a network share grants an
    // exclusive lock on such a descriptor only; for reading where this user
    // may only read it (a local disk locks it all the same, a share
    // refuses). Not passed on to programs this one starts, no link
    // followed. -1 with errno when it cannot be opened.
    static int OpenForLock(const QString& path);

    // The owner's: makes the file under that name, which must not exist yet
    // (EEXIST), and locks it; false, with errno set, when it cannot, and
    // ENOENT when it was taken away as abandoned before it could be locked:
    // the owner then makes another. The owner removes it with RemoveHeld.
    bool Create(const QString& path);
    // The owner's lock on a file it has just made (under a name of its
    // own), waited for while another program looks at the file. False, with
    // errno set, when the file cannot be opened or locked or is no longer
    // there under its name (ENOENT: taken away as abandoned before the lock
    // was taken): the owner then makes another.
    bool Take(const QString& path);
    // The same for a folder it has just made: its lock file is made inside.
    bool TakeFolder(const QString& path);
    // The lock of a file that nobody uses, without waiting: false when
    // another holder has it, when the file system gives no lock (ENOLCK)
    // and when the name no longer leads to a regular file. While it is
    // held, the file may be removed (RemoveHeld).
    bool TryTake(const QString& path);
    // The same for a folder: its lock file decides, or, in a folder without
    // one (made by an earlier version, or left by an owner that ended before
    // making it), the folder's own lock where the file system gives it.
    bool TryTakeFolder(const QString& path);
    // Removes the file, and the companions named by appending each suffix to
    // its name (a folder, with all it holds); only while this object holds
    // it and the name still leads to what it holds. The lock stays until
    // Release.
    bool RemoveHeld(const QStringList& suffixes = {});
    // Ends the lock. Closing a descriptor of a file also ends every
    // byte-range lock that this process holds on the file (SQLite's): the
    // owner releases only once its connections to the file are closed, and
    // no process looks at its own work files while it uses them.
    void Release();
    // The file (or folder) is this object's: locked, or made by its owner on
    // a file system that gives no lock.
    bool Held() const { return m_fd >= 0; }
    // Held under a lock that others see.
    bool Locked() const { return m_locked; }
    // The descriptor of the file (of a folder: of its lock file), valid
    // while held.
    int Descriptor() const { return m_fd; }

private:
    // Whether the names still lead to what is held.
    bool Names() const;
    bool take(const QString& path, bool wait, bool owner);
    bool create(const QString& path);
    int m_fd = -1;
    int m_folderFd = -1;  // a folder's own descriptor
    bool m_locked = false;
    bool m_isFolder = false;
    QString m_path;      // the file or folder
    QString m_lockPath;  // where m_fd lies: the file, a folder's lock file, or the folder
};
