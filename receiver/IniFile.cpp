/*
 * Reads and writes single settings through Profile, with each file name first made a full path by
 * PathOf. Numbers are stored as text and parsed here by hand.
 */
#include "receiver/IniFile.h"
#include "platform/app.h"
#include "platform/gbk.h"
#include "platform/profile.h"

QString IniFile::PathOf(const QString& fileName) { return App::File(fileName); }

QString IniFile::ReadString(const QString& section, const QString& key, const QString& fileName) const {
    return Profile::GetString(section, key, PathOf(fileName), 254);
}

int IniFile::ReadInt(const QString& section, const QString& key, const QString& fileName) const {
    const QString v = ReadString(section, key, fileName).trimmed();
    // A value of blanks alone also ends here, having been trimmed.
    if (v.isEmpty()) return 1;
    qint64 n = 0;
    int i = 0;
    if (v.startsWith('+')) i = 1;
    if (v.startsWith('-')) return 0;
    // Stops at the first other character, so "104x" gives 104 and "+7" gives 7.
    for (; i < v.size() && v[i].isDigit() && v[i].unicode() < 0x80; ++i) {
        n = n * 10 + (v[i].unicode() - '0');
        // Checked after each digit, so n cannot overflow however long the value is.
        if (n > 0x7fffffff) return 0x7fffffff;
    }
    return int(n);
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value,
                          const QString& fileName) const {
    return Profile::WriteString(section, key, Gbk::Truncate(value, 255), PathOf(fileName));
}

// The key comes before the section here, unlike in WriteString; swapped arguments still compile.
bool IniFile::WriteInt(const QString& key, const QString& section, const QString& fileName, int value) const {
    return Profile::WriteString(section, key, QString::number(value), PathOf(fileName));
}
