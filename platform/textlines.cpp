/*
 * Finds, replaces and cuts at line breaks. Unified and Split both step through the text by what
 * BreakAt returns, so CR LF counts once in either.
 */
#include "platform/textlines.h"
#include <algorithm>

namespace TextLines {

qsizetype BreakAt(const QString& text, qsizetype i) {
    if (i < 0 || i >= text.size() || !IsBreak(text.at(i))) return 0;
    // In "a\r\nb" index 1 gives 2, while index 2, asked for by itself, gives 1.
    return text.at(i) == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n' ? 2 : 1;
}

qsizetype FirstBreak(const QString& text) {
    const auto it = std::find_if(text.begin(), text.end(), IsBreak);
    return it == text.end() ? -1 : qsizetype(it - text.begin());
}

QString Unified(const QString& text, const QString& lineBreak) {
    qsizetype i = FirstBreak(text);
    if (i < 0) return text;
    QString out = text.left(i);
    out.reserve(text.size() + text.size() / 8);
    while (i < text.size()) {
        if (const qsizetype n = BreakAt(text, i)) {
            out += lineBreak;
            i += n;
        } else {
            out += text.at(i++);
        }
    }
    return out;
}

QStringList Split(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (const qsizetype n = BreakAt(text, i)) {
            lines << text.mid(start, i - start);
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    // Runs even when start is at the end: "a\n" gives "a" and "", and an empty text gives one
    // empty line.
    lines << text.mid(start);
    return lines;
}
}
