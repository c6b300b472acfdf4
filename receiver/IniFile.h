#pragma once
#include <QString>

// The receiver's access to options.ini. The file is always the one next to
// the running executable, whatever the current folder; the receiver's
// working folder is only where it finds data.mdb.
class IniFile {
public:
    virtual ~IniFile() = default;

    // The value, or the empty text when the file, section or key is missing.
    // At most 254 code-page bytes.
    QString ReadString(const QString& section, const QString& key, const QString& fileName) const;
    // The value's leading decimal digits as a number: 1 when the key is
    // missing or empty, 0 when the value starts with no digit or is negative.
    int ReadInt(const QString& section, const QString& key, const QString& fileName) const;
    // False when the file could not be written. The value is cut to 255
    // code-page bytes.
    bool WriteString(const QString& section, const QString& key, const QString& value, const QString& fileName) const;
    bool WriteInt(const QString& key, const QString& section, const QString& fileName, int value) const;

    // The file's full path: the executable's folder and the name.
    static QString PathOf(const QString& fileName);
    static constexpr const char* FileName = "options.ini";
};
