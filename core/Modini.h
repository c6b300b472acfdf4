#pragma once
#include <QString>

// options.ini access. Every caller passes the full path of the file.
namespace Modini {
// The value of the key, or def when the file, section or key is missing or
// the value is empty. At most 143 code-page bytes are returned.
QString ReadIni(const QString& section, const QString& key, const QString& def, const QString& file);
// Stores the value; false when the file could not be written, so that a
// caller can tell the user instead of claiming the setting was saved.
bool WriteIni(const QString& section, const QString& key, const QString& value, const QString& file);
// The program folder's options.ini.
QString IniPath();
}
