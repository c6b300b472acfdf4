#pragma once
#include "platform/storage.h"
#include <QString>
#include <cstdint>

// The received-image catalogue writer: turns one stored object into the rows
// of Patient, Study, Series and dcmImage that are new, and announces a new
// study to a running workstation.
//
// The catalogue has a connection of its own, used by one receiving thread at
// a time: the first to hand an object in while nothing is being written
// writes it, together with the objects other senders hand in meanwhile, in
// one transaction, each in a savepoint of its own, so one refused object does
// not take the others with it. The statements are prepared once, when the
// catalogue is opened. A new study is announced after the commit that holds
// its rows, by a thread that waits for the workstation's answer so that no
// sender has to.

namespace Catalogue {
// The message that announces a new study; wParam is its PatientUID.
constexpr uint32_t WM_NEW_STUDY = 0x466;
// The workstation's main window.
inline constexpr const char* WorkstationCaption = "Kelvora";
// How long a workstation may take to take one announcement before the
// announcing thread goes on to the next.
extern int NewStudyTimeoutMs;
// How long an object waits for a database that another program holds
// before it is refused.
constexpr int BusyTimeoutMs = 5000;

// Opens the catalogue on the database file. The file must exist and be
// readable and writable, its folder must take the database's log files,
// it must hold the four catalogue tables with their columns and the
// system's other tables, and it must take a write transaction; all of this
// is checked before anything in the file changes, and a refused file and
// the log beside it are left as they were (DatabaseCheck::Examine).
// Returns the empty text when the catalogue is open, else what is wrong, in
// a line that can follow the missing-database message (DatabaseCheck's
// BusyText when another program holds the database past the wait).
QString Open(const QString& path);
// Finishes the objects already handed in and the announcements queued,
// then closes the connection.
void Close();
bool IsOpen();
// Waits until every announcement queued so far has been delivered or
// given up; false when the time ran out first.
bool WaitForAnnouncements(int timeoutMs);
}

// Records the object and returns once a commit holds its rows (true, also
// when they existed before) or it has been refused (false, with the
// database's reason in *refused). Safe on any thread; never shows anything.
//
// With the stored object's event, its file is put in place (event->Place)
// inside the transaction that writes its rows, at the image key that those
// rows give: the study's PatientID (a study keeps the one it was first
// received with) and the image row's Modality, SeriesNumber and
// SOPInstanceUID, the key every reader builds. A file that cannot be put
// there refuses the object; an object whose rows are not committed has its
// file taken back (event->TakeBack) before any other object is recorded, so
// that files and rows always agree.
//
// Series and dcmImage rows whose study has no Study row any more (left by
// an older workstation's study delete) count as not there: a study received
// anew replaces the rows its deleted namesake left, and an image recorded
// before in a study that is gone is recorded again, rows and file, in the
// study it names now.
bool RecordReceivedImage(const DicomAttributeRecord* attrs, QString* refused = nullptr,
                         ImageReceivedEvent* stored = nullptr);
