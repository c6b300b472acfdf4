/*
 * Converts text between QString and GB18030 bytes by way of UTF-8, and measures, cuts and
 * recognises text by its byte widths. Decode and Encode share one iconv routine that replaces bad
 * bytes; the length functions and the code-page checks walk their input themselves and convert
 * nothing.
 */
#include "platform/gbk.h"
#include <QStringDecoder>
#include <iconv.h>
#include <cerrno>
#include <vector>

namespace {
QByteArray convert(const char* to, const char* from, const QByteArray& in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) return {};
    // Four times the input covers the growth in both directions: a two-byte Chinese character
    // becomes three bytes of UTF-8.
    std::vector<char> out(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.constData());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        if (r == (size_t)-1) {
            // iconv leaves src at the offending sequence, so the loop can resume one byte further
            // on; a lone lead byte at the end becomes one '?'.
            if (errno == EILSEQ || errno == EINVAL) {
                // Skip one undecodable byte, as a reader of a damaged file would.
                ++src;
                --srcLeft;
                if (dstLeft > 0) {
                    *dst++ = '?';
                    --dstLeft;
                }
                continue;
            }
            break;
        }
    }
    iconv_close(cd);
    return QByteArray(out.data(), int(dst - out.data()));
}
}

namespace Gbk {
QString Decode(const QByteArray& bytes) {
    return QString::fromUtf8(convert("UTF-8", "GB18030", bytes));
}
QByteArray Encode(const QString& text) {
    return convert("GB18030", "UTF-8", text.toUtf8());
}
int ByteLength(const QString& text) {
    int n = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80)
            n += 1;
        else if (c.isHighSurrogate())
            n += 4, ++i;
        else
            n += 2;
    }
    return n;
}
// Stops before the first character that would pass the limit: "a中b" with maxBytes 3 gives "a中",
// with 2 just "a". A surrogate pair counts as four bytes and is kept or dropped whole.
QString Truncate(const QString& text, int maxBytes) {
    int n = 0;
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        int w = c.unicode() < 0x80 ? 1 : (c.isHighSurrogate() ? 4 : 2);
        int step = c.isHighSurrogate() ? 2 : 1;
        if (n + w > maxBytes) break;
        n += w;
        i += step;
    }
    return text.left(i);
}
bool IsUtf8(const QByteArray& bytes) {
    // The decoder's call is lazy: converting its result to QString does the decoding, and hasError
    // has nothing to report before that.
    QStringDecoder d(QStringDecoder::Utf8);
    (void)QString(d(bytes));
    return !d.hasError();
}
namespace {
bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }
}
bool IsGbk(const QByteArray& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        if (b[i] < 0x80) {
            ++i;
        } else if (!in(b[i], 0x81, 0xFE) || i + 1 >= n) {
            return false;
        } else if (in(b[i + 1], 0x40, 0x7E) || in(b[i + 1], 0x80, 0xFE)) {
            i += 2;
        } else if (in(b[i + 1], 0x30, 0x39) && i + 3 < n && in(b[i + 2], 0x81, 0xFE) && in(b[i + 3], 0x30, 0x39)) {
            // The second byte tells the forms apart: a digit (0x30-0x39) lies below every two-byte
            // trail, so it can only open a four-byte character.
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}
// The UTF-8 bytes of "中", E4 B8 AD, fail here: E4 B8 passes as a pair, then AD is left without a
// trail byte.
bool IsGb2312(const QByteArray& bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        if (b[i] < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 >= n) return false;
        // Rows 0xA1-0xA9 hold the symbols, 0xB0-0xF7 the characters.
        if (!(in(b[i], 0xA1, 0xA9) || in(b[i], 0xB0, 0xF7)) || !in(b[i + 1], 0xA1, 0xFE)) return false;
        i += 2;
    }
    return true;
}
}
