#pragma once
#include <QString>
#include <QStringList>

// The line breaks of a text of several lines. What the text boxes give has
// LF; rows written by an older installation have CR LF; a text pasted from
// elsewhere may hold a lone CR or one of Unicode's own separators. Every
// place that draws, measures or cuts such a text goes by these, so that one
// text breaks at the same places on the screen, the page and in the lists.
namespace TextLines {
// CR, LF, NEL (U+0085), LINE SEPARATOR (U+2028) and PARAGRAPH SEPARATOR
// (U+2029).
inline bool IsBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}
// The length of the line break that starts at i: 2 for CR LF, 1 for any
// other break, 0 when none starts there.
qsizetype BreakAt(const QString& text, qsizetype i);
// Where the first line ends: the index of the first break, -1 for a text of
// one line.
qsizetype FirstBreak(const QString& text);
// The text with each line break (CR LF counting as one) replaced by the
// given one.
QString Unified(const QString& text, const QString& lineBreak);
// The lines of the text: n breaks give n + 1 lines.
QStringList Split(const QString& text);
}
