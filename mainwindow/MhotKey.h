#pragma once
#include <QString>
#include <cstdint>

// The main window's message hook: the receiver announces each new study with
// WM_NEW_STUDY, wParam the study's PatientUID. The hook only queues the id
// and starts the main window's timer if it is not running, so the sender,
// which waits for the answer, never waits on database work.
namespace MhotKey {
constexpr uint32_t WM_NEW_STUDY = 0x466;

// Ids not yet shown, as decimal text joined with "|", oldest first.
inline QString PendingPatientUids;

// The main window's window procedure for messages from other programs:
// WM_NEW_STUDY is queued while the study list is shown; every message then
// gets the default answer 0.
int64_t MainWindowProc(uint32_t uMsg, int64_t wParam, int64_t lParam);
}
