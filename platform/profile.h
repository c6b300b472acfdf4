#pragma once
#include <QList>
#include <QString>

// Profile (".ini") files with the Windows rules: sections and keys match
// without regard to case, values are raw text (no escaping), surrounding
// blanks are trimmed. A file is in UTF-8, as this system writes it, or in the
// Chinese code page, as an older installation wrote it: a line that is valid
// in one of them only is read in that one, a line valid in both (short
// code-page values often are) in the file's encoding, which its other lines
// tell. So an older file in the code page, or one with a single line of it,
// reads correctly. A write makes its key's line in the file's encoding and
// leaves every other line's bytes as they were, so a file keeps one
// encoding. Writes replace the file atomically under a lock, so two programs
// writing different keys do not lose each other's changes.
namespace Profile {
// The value, or nullopt-like empty with found=false when the section or key
// is missing. The value is cut to maxBytes code-page bytes.
QString GetString(const QString& section, const QString& key, const QString& file, int maxBytes,
                  bool* found = nullptr);
// Creates the file, section and key as needed. A value is a single line: it
// is cut at its first carriage return or line feed, and only the part before
// it is written. False when the file could not be written.
bool WriteString(const QString& section, const QString& key, const QString& value, const QString& file);
// Several keys in one write, in order, as WriteString would one by one: all
// of them or, when the file cannot be written, none.
struct Entry {
    QString Section, Key, Value;
};
bool WriteStrings(const QList<Entry>& entries, const QString& file);
}
