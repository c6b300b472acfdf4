#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The files of a study being deleted are set aside inside the delete's
// transaction: each is renamed, beside itself, to a hidden name of that
// delete's own, so that no reader finds it at its image key any more and the
// rename never leaves its file system. Once the delete has committed they are
// removed; a delete that does not commit puts them back.
//
// Before its first rename a delete writes a record of what it is about to set
// aside, durably, into the receive folder's hidden folder ".deleting" (one
// small file a delete, named by its tag), and keeps that record locked until
// its work is done and the record removed. A workstation that ends in between
// (killed, crashed, a power cut) leaves its record. The next start of either
// program reads that folder, and only that folder, and settles what the
// records name (SettleSetAside): a file that rows still name goes back to its
// place, one that no row names any more is removed, together with the
// folders that removing it left empty. A start with no record left reads
// nothing else and does not open the database for it, however many images
// the receive folder holds. (Files that an earlier version set aside under
// the same names but without a record are not looked for: they stay as they
// are, never removed.)
namespace ReceivedFiles {

// A tag of its own for one delete's files.
QString NewAsideTag();
// Where a file lies while a delete holds it aside:
// <folder>/.<name>.deleting-<tag>
QString AsidePath(const QString& file, const QString& tag);

// Puts a file set aside back at its place. When a file already lies there
// (the receiver has put the same image there meanwhile, for rows of its
// own) that one stays and the copy set aside goes. True when nothing is
// left aside.
bool PutBack(const QString& asidePath, const QString& file);

// Removes the folders from `folder` up towards `root` (never `root` itself)
// for as long as each is empty.
void RemoveEmptyFolders(const QString& root, const QString& folder);

// One file of a delete: its image key (the place that its rows give,
// relative to the receive folder, without ".dcm") and the SOPInstanceUIDs of
// the rows that name it, as the rows hold them.
struct AsideEntry {
    QString key;
    QStringList sopInstanceUids;
};

// The files of one delete, set aside until it has committed, with their
// record.
class SetAside {
public:
    SetAside();
    // A record still there stays for the next start.
    ~SetAside();
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;

    // Records durably which of the entries' files are there, before any is
    // moved; called inside the delete's transaction. False when the record
    // cannot be written: no file is moved then, each counts as kept.
    bool Record(const QString& receiveFolder, const QList<AsideEntry>& entries);
    // Sets aside each file recorded; one that cannot be moved stays where it
    // is and counts as kept.
    void MoveAll();
    // The delete did not commit: every file goes back to its place.
    void PutBack();
    // The delete committed: the files go, with the folders they leave
    // empty. Returns how many of the study's files are left; while any is,
    // the record stays for a later start to try again.
    int Remove();

private:
    // The delete's work is over: the record goes when it is whole (what
    // was done in the folders made durable first), else it is left.
    void finish(bool whole, const QStringList& folders);

    QString m_tag, m_root;
    QStringList m_files;                     // recorded, in order
    QList<QPair<QString, QString>> m_moved;  // (the file's place, where it lies meanwhile)
    int m_kept = 0;
    int m_record = -1;  // the record, open and locked while the delete runs
};

struct Settled {
    int putBack = 0;  // files back at the place their rows give
    int removed = 0;  // files no row names any more
    int left = 0;     // files that could not be settled (a record that does not read counts one)
    QString error;    // the database could not be used: nothing was settled
};
// Settles what the records of interrupted deletes name, with the database's
// write lock held, so that no delete is between its renames and its commit
// and the receiver places no file meanwhile: each file recorded goes back
// where a dcmImage row (with its Study row's PatientID) still names its
// place, and goes where none does, with the folders that leaves empty; then
// the record goes. A record still locked by its delete, running in another
// process, is that delete's own and is left to it. Without a record the
// receive folder is not read further and the database is not opened.
Settled SettleSetAside(const QString& databasePath, const QString& receiveFolder);
}
