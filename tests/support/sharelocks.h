#pragma once
#include <QMetaType>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The lock behaviours of the network shares that the programs are tried on,
// given to the files below a folder by a library preloaded into the program
// (support/sharelocks/share_locks_preload.cpp), as the folder were such a
// share: a local disk's locks; an NFS client's (flock carried as a byte-range
// lock on the whole file, which needs a descriptor open for writing: EBADF
// on one open for reading, a folder's among them); none at all (a share
// without a lock service: every lock ENOLCK).
namespace ShareLocks {
enum class Kind { Local, Nfs, None };

// Whether this process runs with the library preloaded: CTest starts the
// test programs that use it so (tests/CMakeLists.txt).
bool Loaded();
// Gives the files below the folder the kind's locks in this process,
// replacing what an earlier call gave; Local gives every file the disk's
// locks back. The folder need not exist yet.
void Set(Kind kind, const QString& folder);
// The environment of a program started with the kind's locks below the
// folders (the receiver, the workstation, a program that holds a lock).
QProcessEnvironment Environment(Kind kind, const QStringList& folders,
                                QProcessEnvironment base = QProcessEnvironment::systemEnvironment());
// The rows of a test run on each kind of share: a column "kind", an NFS
// client's locks and none.
void AddShareRows();
}
Q_DECLARE_METATYPE(ShareLocks::Kind)
