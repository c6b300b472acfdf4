#pragma once
#include <QString>
#include <functional>

// The desktop's shell: opening a document with the program the desktop
// associates with it, or starting a program. Nothing waits for what it
// started and no failure is reported to the user; the result only tells the
// caller whether the request was handed on.
namespace Shell {

// Show commands of the request (only a hint to the started program).
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMAXIMIZED = 3;

struct Request {
    QString Verb;        // "Open"
    QString File;        // a document or a program
    QString Parameters;  // blank-separated arguments for a program
    QString Directory;   // working folder of a program; empty: the caller's
    int ShowCmd = SW_SHOWNORMAL;
};

// Opens a document with the desktop's handler, or starts a program (an
// executable file) with the parameters and working folder given. False when
// the file is missing or nothing could be started. The desktop's opener may
// find only later that no program takes the document (no browser for a web
// page): failedLater, when given, runs then, on the caller's thread.
bool Execute(const QString& verb, const QString& file, const QString& parameters, const QString& directory,
             int showCmd, std::function<void()> failedLater = {});

// Tests see every request here instead of the desktop; the handler's
// result is Execute's.
void SetHandler(std::function<bool(const Request&)> handler);
}
