/*
 * Keeps no copy of any setting: each call goes through Profile to the file its caller names.
 */
#include "core/Modini.h"
#include "platform/app.h"
#include "platform/profile.h"

namespace Modini {
QString ReadIni(const QString& section, const QString& key, const QString& def, const QString& file) {
    // A 144-character buffer of which one is the end mark.
    const QString v = Profile::GetString(section, key, file, 143);
    // Storing an empty text therefore brings def back on the next read, not a blank.
    return v.isEmpty() ? def : v;
}
bool WriteIni(const QString& section, const QString& key, const QString& value, const QString& file) {
    return Profile::WriteString(section, key, value, file);
}
QString IniPath() { return App::File("options.ini"); }
}
