#pragma once
#include "platform/storage.h"
#include <cstdint>

// The received-image catalogue writer: turns one stored object into the rows
// of Patient, Study, Series and dcmImage that are new, and announces a new
// study to a running workstation. Runs on the receiver's window thread, which
// owns the database connection.

namespace Catalogue {
// The message that announces a new study; wParam is its PatientUID.
constexpr uint32_t WM_NEW_STUDY = 0x466;
// The workstation's main window.
inline constexpr const char* WorkstationCaption = "Kelvora";
// How long a workstation may take to take the message before the receiver
// goes on without it.
extern int NewStudyTimeoutMs;
}

// Records the object. All its rows are written together or none is; true
// when the rows exist afterwards (also when they existed before). A refused
// statement is shown in a message box and gives false, so that the object is
// not acknowledged and its sender sends it again.
bool RecordReceivedImage(const DicomAttributeRecord* attrs);
