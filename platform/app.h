#pragma once
#include <QString>

// The program folder: where the executable, data.mdb, options.ini and img/
// live. Tests point it at a temporary folder of their own.
namespace App {
QString Path();
void SetPath(const QString& folder);
// Path() joined with a relative name, with exactly one separator between.
QString File(const QString& name);
// This host's name as a file name keeps it (letters, digits, '.', '_' and
// '-'): with a process id it names what one running copy of a program
// leaves in a folder that several copies share.
QString HostName();
}
