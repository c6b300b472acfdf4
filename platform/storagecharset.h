#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

// Texts of received objects whose Specific Character Set uses ISO 2022 code
// extensions: the value switches between character sets with escape
// sequences (Japanese "\ISO 2022 IR 87", Korean "\ISO 2022 IR 149", the
// GB2312 form "\ISO 2022 IR 58" that some Chinese devices send, Latin and
// other single-byte sets). Each escape-delimited run is decoded with the
// table of its own set.
namespace DicomCharset {

// How a value is delimited: the active set falls back to the initial one
// at each delimiter (and at line ends, form feeds and tabs).
enum class ValueKind {
    PersonName,   // "^" and "=" between components and groups, "\" between values
    MultiValued,  // "\" between values (SH, LO)
    Text,         // no delimiters (ST, LT, UT, UC)
};

// The terms of (0008,0005), trimmed; an empty first term stands for the
// default repertoire.
QStringList Terms(const QString& specificCharacterSet);

// True when the terms call for code extensions: more than one term, or a
// first term that names an ISO 2022 set.
bool UsesCodeExtensions(const QStringList& terms);

// True when the bytes hold an escape sequence or a byte above 0x7F, that
// is, anything the default repertoire alone does not cover.
bool NeedsDecoding(const QByteArray& raw);

// The value as text. Bytes in a set that was never invoked (a device that
// leaves its Chinese undeclared) are read as UTF-8 when they form valid
// UTF-8 and as GB18030 otherwise; a sequence that is not valid in its set
// becomes U+FFFD.
QString DecodeIso2022(const QByteArray& raw, const QStringList& terms, ValueKind kind);

}
