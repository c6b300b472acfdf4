#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

// The DICOM storage service of the receiver: a C-STORE and C-ECHO provider
// on DCMTK. Each association runs on its own receiving thread. Every object
// is written under the receive folder (see storagepaths.h) and then handed
// to the receiver's callback; the sender is answered with success only when
// the callback reports that the object has been recorded.

// The attribute values of one stored object, by slot, as UTF-8 text (the
// texts are converted from the object's specific character set). A null
// pointer or an empty text is an empty value. The record belongs to the
// service and is valid only during the callback.
struct DicomAttributeRecord {
    static constexpr int SlotCount = 75;
    // A value is cut to this many bytes (at a character boundary): the file
    // keeps all of it, the catalogue what a person can read.
    static constexpr int MaxValueBytes = 65536;
    const char* Slots[SlotCount] = {};
};

// Which attribute the service puts into each slot. The catalogue's columns
// are named after the slots (Attr0 ... Attr74) except for the ones it names
// itself.
namespace AttributeSlot {
enum : int {
    SOPClassUID = 0,
    SOPInstanceUID = 1,
    StudyInstanceUID = 2,
    SeriesInstanceUID = 3,
    PatientID = 4,
    PatientName = 5,
    PatientSex = 6,
    PatientBirthDate = 7,
    PatientBirthTime = 8,
    PatientAge = 9,
    StudyDate = 10,
    StudyTime = 11,
    AccessionNumber = 12,
    Modality = 13,
    InstanceNumber = 14,
    SeriesNumber = 41,
    OtherPatientIDs = 52,
    OtherPatientNames = 53,
    EthnicGroup = 54,
    PatientComments = 55,
    TransferSyntaxUID = 40,
};
// The DICOM tag (group << 16 | element) carried by a slot.
quint32 Tag(int slot);
}

// What the service passes for each stored object.
struct ImageReceivedEvent {
    const DicomAttributeRecord* Attributes = nullptr;
    // The stored file, UTF-8: where the object's own values put it, and
    // where Place put it once it has been called.
    std::string FileName;
    int ThreadNumber = 0;  // the receiving thread's number, from 1
    // With StorageEvent::NotWritten: the error (errno) that the receive
    // folder's file system gave; 0 otherwise.
    int WriteError = 0;

    // The received object waits outside the layout until the callback
    // knows the catalogue rows it is linked to. Place(key) puts its file at
    // the image key (ReceivedFiles::ImageKey) of those rows, so that every
    // reader finds it there; true when a file of this SOP instance lies
    // there now, this one or the copy received first. An empty key names
    // no file: Place("") puts nothing anywhere and returns false.
    // TakeBack() removes a file that Place put there, for rows that are not
    // kept after all. Both are valid only during the callback. A callback
    // that calls neither and answers 0 has the file placed by the object's
    // own values after it returns. The sender hears success only when the
    // callback answers 0 and the last Place (its own, or the service's
    // after it) returned true: no object is acknowledged without its file.
    std::function<bool(const QString& key)> Place;
    std::function<void()> TakeBack;
};

// Event codes.
namespace StorageEvent {
constexpr int ImageStored = 2;
// An object whose file could not be written into the receive folder (a full
// disk, or any other write failure). Its sender has been answered 0xA700
// as soon as the rest of the object had been read, and nothing of it is
// left; the next object is tried as usual, so receiving goes on by itself
// once the folder takes files again. The event has no attributes and no
// file, only WriteError; the callback's answer is not used.
constexpr int NotWritten = 3;
// Whether a write error means that the file system has no room for the
// file (a full disk, a quota, a file size limit).
bool OutOfSpace(int writeError);
}

// Called on a receiving thread for each stored object with a pointer to the
// event code and the event. Returns 0 when the object has been recorded;
// anything else makes the sender's C-STORE fail, so that it sends the
// object again, and leaves no file of it behind. Also called, on the
// receiving thread, for each object that could not be written
// (StorageEvent::NotWritten); it must not wait there.
using StoreScpCallbackFn = std::function<int(int* code, ImageReceivedEvent* event)>;

// C-STORE failure statuses the service answers with.
namespace StoreStatus {
constexpr quint16 Success = 0x0000;
constexpr quint16 OutOfResources = 0xA700;   // not written, or not recorded: send again
constexpr quint16 DataSetMismatch = 0xA900;  // a study, series or instance UID missing or not a UID
constexpr quint16 CannotUnderstand = 0xC000;  // a data set that cannot be read
}

// Starts the service on the port with the AE title, storing under the
// folder (a relative folder is taken from the current folder now; a missing
// one is made). Returns once the service listens or has failed to start: a
// port outside 1..65535, one that cannot be bound (in use, or privileged
// without the right), or a receive folder that cannot be made or written is
// a failed start. Returns 1 when it listens, 0 otherwise. The texts are
// copied.
//
// Each connection is negotiated on its own receiving thread, so a peer that
// connects and says nothing holds up no one else. At most MaxAssociations
// associations are served at once; one more takes the place of the one
// whose peer has sent nothing for longest, once that is SilentWhenFullMs or
// more, whether it waits between objects or stopped in the middle of one
// (whose partial object leaves nothing behind), and is refused otherwise.
namespace StorageService {
constexpr int MaxAssociations = 64;
constexpr int64_t SilentWhenFullMs = 5000;
}
int dicom_storescp_execute(int port, const QString& aeTitle, const QString& folder, StoreScpCallbackFn callback);

// 1 while the service runs.
int dicom_storescp_isrunning();

// Stops the service and returns at once: no new association is accepted and
// open associations are cut. An object whose callback is running is finished
// when the callback returns, but its sender, cut off, hears no answer and
// sends it again. Never waits for a receiving thread.
void dicom_storescp_terminate();

// Waits up to timeoutMs for the threads of stopped services to end; true
// when none is left. A receiving thread inside the callback ends only after
// the callback has returned, so a caller that delivers the callbacks must
// keep doing so while it waits.
bool dicom_storescp_wait(int timeoutMs);
