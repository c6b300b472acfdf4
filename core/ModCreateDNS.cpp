#include "core/ModCreateDNS.h"
#include "core/ModADOconnect.h"
#include <odbcinst.h>

namespace ModCreateDNS {
void CreateDsn(const QString& name, const QString& path) {
    ModADOconnect::SetDatabasePath(path);
    // Attribute list: NUL-separated pairs ended by a second NUL.
    QByteArray attrs;
    attrs += "DESCRIPTION=" + name.toUtf8();
    attrs += '\0';
    attrs += "DSN=" + name.toUtf8();
    attrs += '\0';
    attrs += "DBQ=" + path.toUtf8();
    attrs += '\0';
    attrs += "Database=" + path.toUtf8();
    attrs += '\0';
    attrs += '\0';
    // The driver's own setup writes its entries; fall back to writing the
    // section directly when the setup library is missing.
    if (!SQLConfigDataSource(nullptr, ODBC_ADD_DSN, "SQLite3", attrs.constData())) {
        const QByteArray n = name.toUtf8(), p = path.toUtf8();
        SQLWriteDSNToIni(n.constData(), "SQLite3");
        SQLWritePrivateProfileString(n.constData(), "Database", p.constData(), "odbc.ini");
        SQLWritePrivateProfileString(n.constData(), "Description", n.constData(), "odbc.ini");
    }
}
}
