#include "platform/profile.h"
#include "platform/gbk.h"
#include <QFile>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace {
// One line of the file: its bytes as they are in the file, its end (CR LF,
// LF, CR, or nothing for a last line without one) and its text. A write
// gives new bytes only to the line of its key, so a line that another
// program, an editor or an older installation wrote keeps its bytes.
struct Line {
    QByteArray bytes;
    QByteArray end;
    QString text;
};

// The encodings a settings file comes in: UTF-8, which this system writes,
// and the Chinese code page, in which an older installation wrote it.
enum class Encoding { Utf8, CodePage };

// The file: its lines, a UTF-8 byte order mark it starts with (not part of
// the first line), and the encoding in which a write makes its line, so that
// a file keeps one encoding.
struct File {
    QList<Line> lines;
    QByteArray bom;
    Encoding encoding = Encoding::Utf8;
};

bool isAscii(const QByteArray& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// Whether the UTF-8 reading holds a character of U+0080 to U+07FF (Latin
// letters with marks, IPA, Greek, Cyrillic and the like): what a pair of
// code-page bytes becomes when it happens to be UTF-8 (史强 reads as
// "ʷǿ"), and what Chinese text in UTF-8, three bytes a character, lacks.
bool hasTwoByteUtf8(const QByteArray& bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= 0xC2 && uchar(c) <= 0xDF; });
}

// How a line that is both UTF-8 and the code page looks: code page when its
// UTF-8 reading holds characters that Chinese text does not; UTF-8 when it
// does not and its code-page reading holds characters outside the common
// ones (UTF-8 read in the code page gives rare characters: "宋体" gives
// "瀹嬩綋"); neither when both readings look like text.
std::optional<Encoding> looksLike(const QByteArray& bytes) {
    if (hasTwoByteUtf8(bytes)) return Encoding::CodePage;
    if (!Gbk::IsGb2312(bytes)) return Encoding::Utf8;
    return std::nullopt;
}

QString decode(const QByteArray& bytes, Encoding e) {
    return e == Encoding::Utf8 ? QString::fromUtf8(bytes) : Gbk::Decode(bytes);
}

// Reads the lines in their encodings.
// - A line that is UTF-8 alone is read as UTF-8, one that is no UTF-8 as the
//   code page: a bad byte in a UTF-8 file garbles its own line alone.
// - Short code-page values are often UTF-8 as well (史强, 谢, 叶, 石 ...), and
//   UTF-8 values the code page ("医院"). Such a line is read in the file's
//   encoding: the one that more of the lines valid in one encoding alone are
//   in, UTF-8 when the file starts with a byte order mark. In a file in the
//   code page a line that looks like UTF-8 stays UTF-8: an earlier version
//   of this system wrote its keys in UTF-8 into such files.
// - When those lines do not tell (mostly: there are none), each line valid in
//   both is read as it looks, as UTF-8 when it looks like neither.
// The file's encoding, in which a write makes its line, is the one those
// lines tell; when they do not, the one that more lines were read in, UTF-8
// on a tie.
void readLines(File& file) {
    int utf8Only = 0, codePageOnly = 0;
    QList<int> ambiguous;
    for (int i = 0; i < file.lines.size(); ++i) {
        Line& l = file.lines[i];
        if (isAscii(l.bytes)) {
            l.text = QString::fromLatin1(l.bytes);
            continue;
        }
        const bool utf8 = Gbk::IsUtf8(l.bytes), codePage = Gbk::IsGbk(l.bytes);
        if (utf8 && codePage) {
            ambiguous << i;
            continue;
        }
        l.text = decode(l.bytes, utf8 ? Encoding::Utf8 : Encoding::CodePage);
        if (utf8) ++utf8Only;
        else if (codePage) ++codePageOnly;
    }
    std::optional<Encoding> told;
    if (!file.bom.isEmpty() || utf8Only > codePageOnly) told = Encoding::Utf8;
    else if (codePageOnly > utf8Only) told = Encoding::CodePage;
    int readUtf8 = utf8Only, readCodePage = codePageOnly;
    for (int i : std::as_const(ambiguous)) {
        Line& l = file.lines[i];
        const std::optional<Encoding> looks = looksLike(l.bytes);
        Encoding e = Encoding::Utf8;
        if (told == Encoding::CodePage) e = looks == Encoding::Utf8 ? Encoding::Utf8 : Encoding::CodePage;
        else if (!told && looks == Encoding::CodePage) e = Encoding::CodePage;
        l.text = decode(l.bytes, e);
        ++(e == Encoding::Utf8 ? readUtf8 : readCodePage);
    }
    file.encoding = told.value_or(readCodePage > readUtf8 ? Encoding::CodePage : Encoding::Utf8);
}

// The file's lines; false when it cannot be read.
bool readFile(const QString& path, File* file) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = f.readAll();
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    file->bom = bytes.left(i);
    // Neither CR nor LF is ever a byte of a code-page character, so the
    // lines can be cut before they are decoded.
    while (i < bytes.size()) {
        qsizetype e = i;
        while (e < bytes.size() && bytes.at(e) != '\n' && bytes.at(e) != '\r') ++e;
        Line l;
        l.bytes = bytes.mid(i, e - i);
        qsizetype next = e;
        if (next < bytes.size()) next += bytes.mid(e, 2) == "\r\n" ? 2 : 1;
        l.end = bytes.mid(e, next - e);
        file->lines << l;
        i = next;
    }
    readLines(*file);
    return true;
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
    File f;
    if (!readFile(file, &f)) return {};
    bool inSection = false;
    for (const Line& line : std::as_const(f.lines)) {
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
// A line made by a write, in the file's encoding; its end is given when the
// file is written. A character that the code page lacks takes GB18030's
// four-byte form, which is never UTF-8, so the line still reads as the code
// page and the file keeps its one encoding.
Line makeLine(const QString& text, Encoding e) {
    return {e == Encoding::Utf8 ? text.toUtf8() : Gbk::Encode(text), QByteArray(), text};
}

// Sets the key in the file's lines: in place when it exists, else at the end
// of its section, the section made at the end of the file when missing.
// Only the key's own line changes; a value that is already there leaves even
// that line as it is.
void setKey(File& file, const QString& section, const QString& key, const QString& value) {
    QList<Line>& lines = file.lines;
    const auto newLine = [&file](const QString& text) { return makeLine(text, file.encoding); };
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
    File f;
    if (!readFile(file, &f) && QFile::exists(file)) return false;  // present but unreadable: never clobber it
    for (const Entry& e : entries) setKey(f, e.Section, e.Key, e.Value);
    const QList<Line>& lines = f.lines;

    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    // A line made now, and a last line that had no end, get the end of the
    // file's first line: LF in a new file or one whose lines end in LF, CR LF
    // in a file whose lines end in CR LF.
    QByteArray eol = "\n";
    if (!lines.isEmpty() && !lines.first().end.isEmpty()) eol = lines.first().end;
    QByteArray bytes = f.bom;
    for (const Line& l : std::as_const(lines)) bytes += l.bytes + (l.end.isEmpty() ? eol : l.end);
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}
}
