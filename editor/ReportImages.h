#pragma once
#include <QString>

// The report image slots' files and the source references they keep.
//
// A report carries up to four images. While a report is open, image N
// (1 to 4) lives in the working file imageN.jpg of this workstation's own
// folder below img/ in the program folder, and ImageSlotFlags[N-1]
// (core/Mmain.h) says whether the editor's save stores it. Several
// workstations may run from one program folder (a terminal server, a shared
// program folder): each has its folder, named by its host, its process and
// a random part, so that none overwrites another's pictures while it saves. Each image may name the DICOM file and frame it was captured
// from: the reference "source|frame" kept in reports.picref1 to picref4.
//
// A source inside the receive folder is kept relative to it, in the form of
// an image node key with its extension ("CT/P1/2/1.2.3.dcm": no leading
// separator), so that it still resolves when the receive folder moves; a
// source elsewhere is kept as its absolute path. The two forms never mix up:
// only the absolute one begins with "/".
namespace ReportImages {

// This workstation's folder of slot files: img/<host>-<process id>-<random>
// in the program folder, made anew. The workstation holds a lock on it while
// it runs (on a network share without locks, it goes without). The first
// call for a program folder makes it and removes the folders of this host
// that no workstation holds, those of workstations that ended; it is removed
// again when the program ends (ReleaseImageFolder).
QString ImageFolder();
// The working file of slot n (1 to 4): image<n>.jpg in ImageFolder().
QString ImageSlotFile(int n);
// Removes this workstation's folder of slot files with what it holds.
void ReleaseImageFolder();

// Prepares the img folder for the images of a report being opened: makes it
// (with any missing parent) when it is missing, then deletes image1.jpg to
// image4.jpg. With clearFlags, the flag of each slot whose file existed and
// is gone now is cleared; the flags of the other slots keep their values.
// True when the folder exists and none of the four files is left.
bool ResetImageFolder(bool clearFlags = true);

// options.ini [input] dir as an absolute folder (a relative setting lies in
// the program folder, as the receiver takes it); empty when not set.
QString ReceiveFolderSetting();

// The source text of a shown DICOM file: relative to the receive folder when
// the file lies inside it (the folder is cut only at a separator, and never
// when the receive folder is empty), else the file's absolute path.
QString SourceOfFile(const QString& file, const QString& receiveFolder);
// The file a source text names: an absolute source as it is, a relative one
// inside the receive folder; empty for an empty source, or for a relative
// one while no receive folder is set.
QString FileOfSource(const QString& source, const QString& receiveFolder);

// Splits a stored reference at its "|": true, with the two parts, when it
// holds exactly one; false (the parts untouched) otherwise.
bool SplitSourceRef(const QString& ref, QString* source, QString* frame);
// The reference stored for a slot: source "|" frame, or the empty text when
// the slot has no source.
QString JoinSourceRef(const QString& source, const QString& frame);
// A frame text as a frame number: its decimal value when it is a whole
// number of at least 1; anything else (empty, not a number, 0) is frame 1.
int FrameNumber(const QString& text);
}
