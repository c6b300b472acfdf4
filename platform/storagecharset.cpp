#include "platform/storagecharset.h"
#include "platform/gbk.h"

#include <iconv.h>
#include <cerrno>
#include <vector>

namespace DicomCharset {

namespace {

// A character set as it is invoked into G0 (bytes below 0x80) or G1 (bytes
// from 0x80 on).
enum class Set {
    None,       // nothing invoked (G1 of the default repertoire)
    Ascii,      // ISO-IR 6, and JIS X 0201 Romaji (ISO-IR 14), read the same
    Katakana,   // JIS X 0201 Katakana (ISO-IR 13), G1
    Jis0208,    // JIS X 0208 (ISO-IR 87), two bytes in G0
    Jis0212,    // JIS X 0212 (ISO-IR 159), two bytes in G0
    Ksx1001,    // KS X 1001 (ISO-IR 149), two bytes in G1
    Gb2312,     // GB 2312 (ISO-IR 58), two bytes in G1
    Latin1, Latin2, Latin3, Latin4, Cyrillic, Arabic, Greek, Hebrew, Latin5, Thai, Latin9,
    Undeclared, // high bytes with no set invoked
};

bool twoBytes(Set s) { return s == Set::Jis0208 || s == Set::Jis0212 || s == Set::Ksx1001 || s == Set::Gb2312; }

const char* iconvName(Set s) {
    switch (s) {
    case Set::Jis0208:
    case Set::Jis0212: return "EUC-JP";
    case Set::Ksx1001: return "EUC-KR";
    case Set::Gb2312: return "GB18030";  // a superset of GB 2312 in its EUC form
    case Set::Latin1: return "ISO-8859-1";
    case Set::Latin2: return "ISO-8859-2";
    case Set::Latin3: return "ISO-8859-3";
    case Set::Latin4: return "ISO-8859-4";
    case Set::Cyrillic: return "ISO-8859-5";
    case Set::Arabic: return "ISO-8859-6";
    case Set::Greek: return "ISO-8859-7";
    case Set::Hebrew: return "ISO-8859-8";
    case Set::Latin5: return "ISO-8859-9";
    case Set::Thai: return "TIS-620";
    case Set::Latin9: return "ISO-8859-15";
    default: return nullptr;
    }
}

// The G1 set of a single-byte term ("ISO 2022 IR 100" and its relatives).
Set singleByteSet(int ir) {
    switch (ir) {
    case 100: return Set::Latin1;
    case 101: return Set::Latin2;
    case 109: return Set::Latin3;
    case 110: return Set::Latin4;
    case 144: return Set::Cyrillic;
    case 127: return Set::Arabic;
    case 126: return Set::Greek;
    case 138: return Set::Hebrew;
    case 148: return Set::Latin5;
    case 166: return Set::Thai;
    case 203: return Set::Latin9;
    default: return Set::None;
    }
}

// The ISO-IR number of a term such as "ISO 2022 IR 87" or "ISO_IR 100"; 0
// for the default repertoire, -1 for anything else.
int irNumber(const QString& term) {
    if (term.isEmpty()) return 0;
    QString t = term;
    t.replace('_', ' ');
    const QStringList words = t.split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty()) return 0;
    bool ok = false;
    const int n = words.last().toInt(&ok);
    return ok && words.contains(QLatin1String("IR")) ? n : -1;
}

struct State {
    Set g0 = Set::Ascii;
    Set g1 = Set::None;
};

// The sets active at the start of a value and after each delimiter: those
// of the first term.
State initialState(const QStringList& terms) {
    State s;
    const int ir = irNumber(terms.value(0));
    if (ir == 13) {
        s.g1 = Set::Katakana;
    } else if (ir == 149) {
        s.g1 = Set::Ksx1001;
    } else if (ir == 58) {
        s.g1 = Set::Gb2312;
    } else if (ir > 0) {
        s.g1 = singleByteSet(ir);
    }
    return s;
}

// Reads the escape sequence at raw[i] (an ESC): its length, and the set it
// invokes into G0 or G1, if it is one this decoder knows.
int escape(const QByteArray& raw, int i, State& st) {
    int j = i + 1;
    QByteArray seq;
    while (j < raw.size() && uchar(raw[j]) >= 0x20 && uchar(raw[j]) <= 0x2F) seq += raw[j++];
    if (j < raw.size() && uchar(raw[j]) >= 0x30 && uchar(raw[j]) <= 0x7E) seq += raw[j++];
    static const struct {
        const char* seq;
        bool g1;
        Set set;
    } table[] = {
        {"(B", false, Set::Ascii},     {"(J", false, Set::Ascii},     {")I", true, Set::Katakana},
        {"$B", false, Set::Jis0208},   {"$@", false, Set::Jis0208},   {"$(D", false, Set::Jis0212},
        {"$)C", true, Set::Ksx1001},   {"$)A", true, Set::Gb2312},    {"-A", true, Set::Latin1},
        {"-B", true, Set::Latin2},     {"-C", true, Set::Latin3},     {"-D", true, Set::Latin4},
        {"-L", true, Set::Cyrillic},   {"-G", true, Set::Arabic},     {"-F", true, Set::Greek},
        {"-H", true, Set::Hebrew},     {"-M", true, Set::Latin5},     {"-T", true, Set::Thai},
        {"-b", true, Set::Latin9},
    };
    for (const auto& e : table)
        if (seq == e.seq) (e.g1 ? st.g1 : st.g0) = e.set;
    return j - i;
}

bool isDelimiter(uchar b, ValueKind kind) {
    if (b == '\r' || b == '\n' || b == '\f' || b == '\t') return true;
    if (kind == ValueKind::Text) return false;
    if (b == '\\') return true;
    return kind == ValueKind::PersonName && (b == '^' || b == '=');
}

// The bytes in the named encoding as text; a sequence that does not
// convert becomes U+FFFD and the conversion goes on after it.
QString convert(const char* from, const QByteArray& in, int unit) {
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == iconv_t(-1)) return QString(int((in.size() + unit - 1) / unit), QChar::ReplacementCharacter);
    QByteArray out;
    std::vector<char> buf(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.constData());
    size_t left = size_t(in.size());
    while (left > 0) {
        char* dst = buf.data();
        size_t room = buf.size();
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf.data(), dst - buf.data());
        if (r != size_t(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (cut short): one replacement for one character.
        out.append("\xEF\xBF\xBD");
        const size_t skip = std::min(left, size_t(unit));
        src += skip;
        left -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return QString::fromUtf8(out);
}

QString decodeRun(Set set, const QByteArray& bytes, Undeclared undeclared) {
    switch (set) {
    case Set::None:
    case Set::Ascii: return QString::fromLatin1(bytes);
    case Set::Katakana: {
        // JIS X 0201 0xA1..0xDF are the half-width katakana U+FF61..U+FF9F.
        QString s;
        for (char c : bytes) {
            const uchar b = uchar(c);
            s += b >= 0xA1 && b <= 0xDF ? QChar(0xFF61 + (b - 0xA1)) : QChar(QChar::ReplacementCharacter);
        }
        return s;
    }
    case Set::Jis0208: {
        QByteArray euc;
        for (char c : bytes) euc += char(uchar(c) | 0x80);
        return convert("EUC-JP", euc, 2);
    }
    case Set::Jis0212: {
        QByteArray euc;
        for (int i = 0; i + 1 < bytes.size(); i += 2)
            euc += '\x8F', euc += char(uchar(bytes[i]) | 0x80), euc += char(uchar(bytes[i + 1]) | 0x80);
        return convert("EUC-JP", euc, 3);
    }
    case Set::Undeclared: return undeclared == Undeclared::Utf8 ? QString::fromUtf8(bytes) : Gbk::Decode(bytes);
    default: return convert(iconvName(set), bytes, twoBytes(set) ? 2 : 1);
    }
}
}

QStringList Terms(const QString& specificCharacterSet) {
    QStringList terms = specificCharacterSet.split('\\');
    for (QString& t : terms) t = t.trimmed();
    return terms;
}

bool UsesCodeExtensions(const QStringList& terms) {
    if (terms.size() > 1) return true;
    return terms.value(0).startsWith(QLatin1String("ISO 2022"));
}

bool NeedsDecoding(const QByteArray& raw) {
    for (char c : raw)
        if (uchar(c) >= 0x80 || c == '\x1b') return true;
    return false;
}

bool NamesGbk(const QStringList& terms) {
    if (terms.size() != 1) return false;
    const QString t = terms.value(0).toUpper();
    return t == QLatin1String("GB18030") || t == QLatin1String("GBK") || t == QLatin1String("GB2312") ||
           t == QLatin1String("ISO_IR 58");
}

bool NamesIr58(const QStringList& terms) {
    for (const QString& t : terms)
        if (t.toUpper().startsWith(QLatin1String("ISO 2022")) && irNumber(t.toUpper()) == 58) return true;
    return false;
}

QString DecodeIso2022(const QByteArray& raw, const QStringList& terms, ValueKind kind, Undeclared undeclared) {
    const State initial = initialState(terms);
    State st = initial;
    QString out;
    Set runSet = Set::Ascii;
    QByteArray run;
    auto add = [&](Set set, const char* bytes, int n) {
        if (set != runSet && !run.isEmpty()) {
            out += decodeRun(runSet, run, undeclared);
            run.clear();
        }
        runSet = set;
        run.append(bytes, n);
    };
    const int n = int(raw.size());
    for (int i = 0; i < n;) {
        const uchar b = uchar(raw[i]);
        if (b == 0x1B) {
            i += escape(raw, i, st);
            continue;
        }
        if (b < 0x80) {
            if (twoBytes(st.g0) && b >= 0x21 && b <= 0x7E && i + 1 < n && uchar(raw[i + 1]) >= 0x21 &&
                uchar(raw[i + 1]) <= 0x7E) {
                add(st.g0, raw.constData() + i, 2);
                i += 2;
                continue;
            }
            // The active sets go back to the initial ones at each delimiter.
            if (isDelimiter(b, kind)) st = initial;
            add(Set::Ascii, raw.constData() + i, 1);
            ++i;
            continue;
        }
        if (twoBytes(st.g1)) {
            const int len = i + 1 < n && uchar(raw[i + 1]) >= 0x80 ? 2 : 1;
            add(st.g1, raw.constData() + i, len);
            i += len;
        } else {
            add(st.g1 == Set::None ? Set::Undeclared : st.g1, raw.constData() + i, 1);
            ++i;
        }
    }
    if (!run.isEmpty()) out += decodeRun(runSet, run, undeclared);
    return out;
}

}
