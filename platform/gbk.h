#pragma once
#include <QByteArray>
#include <QString>

// The Chinese ANSI code page that settings files and length limits were
// written against. GB18030 is used for decoding, a superset of GBK.
namespace Gbk {
QString Decode(const QByteArray& bytes);
QByteArray Encode(const QString& text);
// Length of the text in code-page bytes: one per ASCII character, two per
// Chinese character.
int ByteLength(const QString& text);
// The longest prefix of whole characters that fits in maxBytes code-page bytes.
QString Truncate(const QString& text, int maxBytes);
// True when the bytes are well-formed UTF-8.
bool IsUtf8(const QByteArray& bytes);
// True when the bytes are well-formed in the code page: ASCII, two-byte
// characters (lead 0x81-0xFE, trail 0x40-0x7E or 0x80-0xFE) and GB18030's
// four-byte ones.
bool IsGbk(const QByteArray& bytes);
// True when the bytes are ASCII and two-byte characters of GB2312's rows
// (symbols and the 6,763 common characters) alone: what Chinese text in the
// code page nearly always is, and UTF-8 bytes read in the code page seldom.
bool IsGb2312(const QByteArray& bytes);
}
