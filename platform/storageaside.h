#pragma once
#include <QString>
#include <QStringList>

// The files of a study being deleted are set aside inside the delete's
// transaction: each is renamed, beside itself, to a hidden name of that
// delete's own, so that no reader finds it at its image key any more and the
// rename never leaves its file system. Once the delete has committed they are
// removed; a delete that does not commit puts them back.
//
// A workstation that ends between the first rename and the end of its
// removals (killed, crashed, a power cut) leaves files aside. The next start
// of either program settles them (SettleSetAside): a file that rows still
// name goes back to its place, one that no row names any more is removed,
// together with the folders that are left empty.
namespace ReceivedFiles {

// A tag of its own for one delete's files.
QString NewAsideTag();
// Where a file lies while a delete holds it aside:
// <folder>/.<name>.deleting-<tag>
QString AsidePath(const QString& file, const QString& tag);
// The place of the file that a path set aside stands for; empty when the
// path is not one set aside by a delete.
QString AsideOriginal(const QString& asidePath);

// Puts a file set aside back at its place. When a file already lies there
// (the receiver has put the same image there meanwhile, for rows of its
// own) that one stays and the copy set aside goes. True when nothing is
// left aside.
bool PutBack(const QString& asidePath, const QString& file);

// Removes the folders from `folder` up towards `root` (never `root` itself)
// for as long as each is empty.
void RemoveEmptyFolders(const QString& root, const QString& folder);

// What a walk of the receive folder found: the files set aside, and the
// folders of the layout (at most three levels down) that hold nothing.
struct AsideScan {
    QStringList aside;
    QStringList emptyFolders;
};
// Walks the receive folder (without following links below it).
AsideScan ScanSetAside(const QString& receiveFolder);

struct Settled {
    int putBack = 0;  // files back at the place their rows give
    int removed = 0;  // files no row names any more
    int left = 0;     // files that could not be put back or removed
    QString error;    // the database could not be used: nothing was settled
};
// Settles what interrupted deletes left in the receive folder, with the
// database's write lock held so that no delete runs between its renames and
// its commit meanwhile and the receiver places no file: each file set aside
// goes back where a dcmImage row (with its Study row's PatientID) still
// names it, and is removed where none does; the folders of the layout left
// empty are removed. The walk itself takes no lock; the database is opened
// only when the walk found something to settle.
Settled SettleSetAside(const QString& databasePath, const QString& receiveFolder);
}
