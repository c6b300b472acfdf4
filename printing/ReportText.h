#pragma once
#include <QString>
#include <QVariant>

// Conversions between the settings file's and the reports table's texts and
// numbers, as the printing forms read and write them.
namespace ReportText {
// The key's value in the program folder's options.ini, whole: a long footer
// or font name comes back as long as it was written. Empty when absent.
QString ReadSetting(const QString& section, const QString& key);
// The number a text holds (blanks around it allowed; a point as the decimal
// separator, an exponent allowed). ok is false for an empty text or one that
// holds no number.
double ToNumber(const QString& text, bool* ok);
// The number rounded to a whole number, halves to the even neighbour.
qint64 ToWhole(const QString& text, bool* ok);
// The same within 16 bits; false when the text holds no number or one beyond.
bool ToInteger16(const QString& text, qint64* value);
// True or False (either case), or a number (0 is false); anything else reads
// as the fallback.
bool ToBoolean(const QString& text, bool fallback);
// A number written plainly: no blanks, a point as decimal separator, no
// fixed decimals (12.5, 30). Null gives the empty text; a value that is not
// a number is written as it is.
QString PlainNumber(const QVariant& value);
// A stored date (or date and time) as yyyy-mm-dd; a text that is not a date
// stays as it is.
QString IsoDate(const QString& stored);
// Whether a printed line may end between these two characters of a text:
// not before closing punctuation (，。、；：？！）」』》 and the like, and their
// half-width forms), not after opening punctuation (（「『《 ( [ {), and
// never inside a character outside the basic plane.
bool MayBreakBetween(QChar before, QChar after);
}
