#pragma once
#include <QString>

namespace ModCreateDNS {
// Registers the user data source for the database with the SQLite ODBC
// driver, so that other ODBC tools can open it too. The outcome is ignored;
// the workstation's own connection uses the path given here.
void CreateDsn(const QString& name, const QString& path);
}
