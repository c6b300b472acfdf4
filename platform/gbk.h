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
}
