#pragma once
#include <QString>
#include <QStringList>

struct DbOpenError;

namespace Startup {
// How the start-up steps ended.
enum Outcome {
    Started = 0,         // the sign-in form is showing
    AlreadyRunning = 1,  // another copy runs; this one told the user and must end
    NoDatabase = 2,      // the connection failed (error 3000) and was reported
};

// The start-up steps, in order: the single-copy guard, the data source
// "Zolvent" for the program folder's data.mdb, the shared connection, the
// theme, the hospital name and the list kind from options.ini, the indexes
// that an older database lacks, and the sign-in form shown without waiting. Returns at once; the caller ends the
// program unless the result is Started.
Outcome Begin();

// The program: Begin, then the event loop until no form is loaded any more.
// Returns the process's exit code.
int Main();

// The report of a connection that could not be opened at start-up or
// re-login (error 3000 is not handled there): a box with the error's number
// and its description. The program then ends.
void ReportOpenError(const DbOpenError& e);
// The box's text for an error number and description.
QString OpenErrorText(int number, const QString& description);

// Ends the running program: the event loop stops with the code given.
void EndProgram(int exitCode);

// Makes the indexes of the delivered schema that the open database lacks
// (a database from an older version of the program); those it has are left
// alone. A database that cannot take one now (another program writing, a
// read-only file) is used without it: the searches it serves are slower,
// not wrong. While they are made, or while another workstation holds the
// database making them, a DatabaseUpdateWindow shows the progress (in a
// program with windows). Returns the names of the indexes made.
QStringList AddMissingIndexes();

// Gives up the single-copy lock (tests start the workstation several times).
void ReleaseGuard();
}
