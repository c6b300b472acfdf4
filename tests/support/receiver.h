#pragma once
// The start that the receiver's tests share. Header only: the workstation's
// tests, which link no receiver, share the support folder.
#include "platform/msgbox.h"
#include "receiver/RecordReceivedImage.h"
#include "support/fixture.h"
#include <QString>
#include <memory>

namespace ReceiverTest {

// Once per test program: its windows in a message scope of their own and its
// message boxes titled as the receiver's.
inline void InitProgram() {
    OwnWindowScope();
    SetMsgBoxAppTitle("Pelquin");
}

// A program folder of the test's own with its database open and the
// catalogue opened on it, then every message box recorded (none yet) and
// answered. Returns what failed, empty when nothing did.
inline QString Start(std::unique_ptr<ProgramFolder>& folder) {
    if (!OpenProgramFolder(folder)) return QStringLiteral("the program folder could not be made");
    const QString error = Catalogue::Open(folder->file("data.mdb"));
    if (!error.isEmpty()) return error;
    MsgBoxTest::Install();
    MsgBoxTest::Clear();
    return QString();
}
}
