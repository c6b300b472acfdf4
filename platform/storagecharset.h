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

// True when the terms name the Chinese code page in one of the forms devices
// write, standard or not: "GB18030" and "GBK" in any letter case, "GB2312",
// "ISO_IR 58" (a single-byte form of ISO 2022 IR 58 that no standard has).
// Their values are read as GB18030, a superset of them all.
bool NamesGbk(const QStringList& terms);

// True when one of the terms is ISO 2022 IR 58 (GB 2312): a value of such
// an object that holds no escape sequence is Chinese in the code page.
bool NamesIr58(const QStringList& terms);

// How the bytes of an object are read that are in no declared set: decided
// once for the whole object (a device that leaves its Chinese undeclared
// writes all of it in one code page), never value by value.
enum class Undeclared { Utf8, Gbk };

// The value as text. Bytes in a set that was never invoked (a device that
// leaves its Chinese undeclared) are read as `undeclared` says; a sequence
// that is not valid in its set becomes U+FFFD.
QString DecodeIso2022(const QByteArray& raw, const QStringList& terms, ValueKind kind, Undeclared undeclared);

}
