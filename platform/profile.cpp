#include "platform/profile.h"
#include "platform/gbk.h"
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

namespace {
// One line of the file: its bytes as they are in the file, its end (CR LF,
// LF, CR, or nothing for a last line without one) and its text. A write
// gives new bytes only to the line of its key, so a line that another
// program, an editor or an older installation wrote keeps its bytes, in
// whatever encoding it has.
struct Line {
    QByteArray bytes;
    QByteArray end;
    QString text;
};

// A line that is UTF-8 is read as UTF-8, any other as the Chinese code page:
// a file of an older installation is in that code page, and one bad byte in
// one value must not turn every other line into mojibake.
QString decodeLine(const QByteArray& bytes) { return Gbk::IsUtf8(bytes) ? QString::fromUtf8(bytes) : Gbk::Decode(bytes); }

// The file's lines; bom (when given) receives a UTF-8 byte order mark that
// the file starts with, which is not part of the first line.
QList<Line> readLines(const QString& file, bool* ok, QByteArray* bom = nullptr) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (ok) *ok = false;
        return {};
    }
    if (ok) *ok = true;
    const QByteArray bytes = f.readAll();
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    if (bom) *bom = bytes.left(i);
    QList<Line> lines;
    // Neither CR nor LF is ever the second byte of a code-page character, so
    // the lines can be cut before they are decoded.
    while (i < bytes.size()) {
        qsizetype e = i;
        while (e < bytes.size() && bytes.at(e) != '\n' && bytes.at(e) != '\r') ++e;
        Line l;
        l.bytes = bytes.mid(i, e - i);
        qsizetype next = e;
        if (next < bytes.size()) next += bytes.mid(e, 2) == "\r\n" ? 2 : 1;
        l.end = bytes.mid(e, next - e);
        l.text = decodeLine(l.bytes);
        lines << l;
        i = next;
    }
    return lines;
}

bool isSection(const QString& line, QString* name) {
    QString t = line.trimmed();
    if (!t.startsWith('[')) return false;
    int close = t.indexOf(']');
    if (close < 0) return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

bool isKey(const QString& line, QString* key, QString* value) {
    QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';')) return false;
    int eq = t.indexOf('=');
    if (eq <= 0) return false;
    *key = t.left(eq).trimmed();
    if (value) {
        QString v = t.mid(eq + 1).trimmed();
        if (v.size() >= 2 && ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith('\'') && v.endsWith('\''))))
            v = v.mid(1, v.size() - 2);
        *value = v;
    }
    return true;
}
}

namespace Profile {
QString GetString(const QString& section, const QString& key, const QString& file, int maxBytes, bool* found) {
    if (found) *found = false;
    bool ok = false;
    const QList<Line> lines = readLines(file, &ok);
    if (!ok) return {};
    bool inSection = false;
    for (const Line& line : lines) {
        QString name, k, v;
        if (isSection(line.text, &name)) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (inSection && isKey(line.text, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            if (found) *found = true;
            return Gbk::Truncate(v, maxBytes);
        }
    }
    return {};
}

namespace {
// A line made by a write: UTF-8, its end given when the file is written.
Line newLine(const QString& text) { return {text.toUtf8(), QByteArray(), text}; }

// Sets the key in the file's lines: in place when it exists, else at the end
// of its section, the section made at the end of the file when missing.
// Only the key's own line changes; a value that is already there leaves even
// that line as it is.
void setKey(QList<Line>& lines, const QString& section, const QString& key, const QString& value) {
    int sectionStart = -1, sectionEnd = -1;  // [start, end): lines of the section's body
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (isSection(lines[i].text, &name)) {
            if (sectionStart >= 0 && sectionEnd < 0) sectionEnd = i;
            if (sectionStart < 0 && name.compare(section, Qt::CaseInsensitive) == 0) sectionStart = i + 1;
        }
    }
    if (sectionStart >= 0 && sectionEnd < 0) sectionEnd = lines.size();

    // A value is one line: what follows a line break would otherwise read back
    // as keys or sections of its own.
    const QString oneLine = value.left(value.indexOf(QRegularExpression("[\r\n]")));
    if (sectionStart < 0) {
        if (!lines.isEmpty() && !lines.last().text.trimmed().isEmpty()) lines << newLine(QString());
        lines << newLine("[" + section + "]") << newLine(key + "=" + oneLine);
        return;
    }
    int found = -1;
    int lastKey = sectionStart - 1;
    for (int i = sectionStart; i < sectionEnd; ++i) {
        QString k;
        if (isKey(lines[i].text, &k, nullptr)) {
            lastKey = i;
            if (k.compare(key, Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
        }
    }
    if (found < 0) {
        lines.insert(lastKey + 1, newLine(key + "=" + oneLine));
        return;
    }
    Line& line = lines[found];
    const QString text = line.text.left(line.text.indexOf('=')).trimmed() + "=" + oneLine;
    if (text == line.text) return;
    const QByteArray end = line.end;
    line = newLine(text);
    line.end = end;
}
}

bool WriteString(const QString& section, const QString& key, const QString& value, const QString& file) {
    return WriteStrings({{section, key, value}}, file);
}

bool WriteStrings(const QList<Entry>& entries, const QString& file) {
    QLockFile lock(file + ".lock");
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000)) return false;
    bool ok = false;
    QByteArray bom;
    QList<Line> lines = readLines(file, &ok, &bom);
    if (!ok && QFile::exists(file)) return false;  // present but unreadable: never clobber it
    for (const Entry& e : entries) setKey(lines, e.Section, e.Key, e.Value);

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    // A line made now, and a last line that had no end, get the end of the
    // file's first line: LF in a new file or one whose lines end in LF, CR LF
    // in a file whose lines end in CR LF.
    QByteArray eol = "\n";
    if (!lines.isEmpty() && !lines.first().end.isEmpty()) eol = lines.first().end;
    QByteArray bytes = bom;
    for (const Line& l : std::as_const(lines)) bytes += l.bytes + (l.end.isEmpty() ? eol : l.end);
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
}
