#include "platform/profile.h"
#include "platform/gbk.h"
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>

namespace {
// The file's lines; crlf (when given) tells whether its first line ends in
// CR LF, so that a write keeps the line ends the file has.
QStringList readLines(const QString& file, bool* ok, bool* crlf = nullptr) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        if (ok) *ok = false;
        return {};
    }
    if (ok) *ok = true;
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    if (crlf) {
        const qsizetype lf = bytes.indexOf('\n');
        *crlf = lf > 0 && bytes.at(lf - 1) == '\r';
    }
    QString text = Gbk::IsUtf8(bytes) ? QString::fromUtf8(bytes) : Gbk::Decode(bytes);
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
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
    const QStringList lines = readLines(file, &ok);
    if (!ok) return {};
    bool inSection = false;
    for (const QString& line : lines) {
        QString name, k, v;
        if (isSection(line, &name)) {
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (inSection && isKey(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            if (found) *found = true;
            return Gbk::Truncate(v, maxBytes);
        }
    }
    return {};
}

namespace {
// Sets the key in the file's lines: in place when it exists, else at the end
// of its section, the section made at the end of the file when missing.
void setKey(QStringList& lines, const QString& section, const QString& key, const QString& value) {
    int sectionStart = -1, sectionEnd = -1;  // [start, end): lines of the section's body
    for (int i = 0; i < lines.size(); ++i) {
        QString name;
        if (isSection(lines[i], &name)) {
            if (sectionStart >= 0 && sectionEnd < 0) sectionEnd = i;
            if (sectionStart < 0 && name.compare(section, Qt::CaseInsensitive) == 0) sectionStart = i + 1;
        }
    }
    if (sectionStart >= 0 && sectionEnd < 0) sectionEnd = lines.size();

    // A value is one line: what follows a line break would otherwise read back
    // as keys or sections of its own.
    const QString oneLine = value.left(value.indexOf(QRegularExpression("[\r\n]")));
    const QString newLine = key + "=" + oneLine;
    if (sectionStart < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty()) lines << QString();
        lines << "[" + section + "]" << newLine;
        return;
    }
    int found = -1;
    int lastKey = sectionStart - 1;
    for (int i = sectionStart; i < sectionEnd; ++i) {
        QString k;
        if (isKey(lines[i], &k, nullptr)) {
            lastKey = i;
            if (k.compare(key, Qt::CaseInsensitive) == 0) {
                found = i;
                break;
            }
        }
    }
    if (found >= 0)
        lines[found] = lines[found].left(lines[found].indexOf('=')).trimmed() + "=" + oneLine;
    else
        lines.insert(lastKey + 1, newLine);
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
    // A new file, or one whose lines end in LF alone, is written with LF; a
    // file whose lines end in CR LF keeps them.
    bool crlf = false;
    QStringList lines = readLines(file, &ok, &crlf);
    if (!ok && QFile::exists(file)) return false;  // present but unreadable: never clobber it
    for (const Entry& e : entries) setKey(lines, e.Section, e.Key, e.Value);

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    const char* eol = crlf ? "\r\n" : "\n";
    QByteArray bytes = lines.join(QLatin1String(eol)).toUtf8() + eol;
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
}
