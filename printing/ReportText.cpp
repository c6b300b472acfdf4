/*
 * Turns stored texts into numbers, truth values and dates, and decides where a printed line may
 * end. ToNumber is the base: ToWhole rounds its result, ToInteger16 narrows that, and ToBoolean
 * uses it for texts other than True and False. Failure is reported through a flag or a fallback.
 */
#include "printing/ReportText.h"
#include "core/Modini.h"
#include "platform/profile.h"
#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace ReportText {
QString ReadSetting(const QString& section, const QString& key) {
    return Profile::GetString(section, key, Modini::IniPath(), 1 << 20);
}

double ToNumber(const QString& text, bool* ok) {
    static const QRegularExpression form(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString t = text.trimmed();
    bool good = form.match(t).hasMatch();
    double v = good ? t.toDouble(&good) : 0.0;
    if (good && !std::isfinite(v)) good = false;
    if (ok) *ok = good;
    return good ? v : 0.0;
}

qint64 ToWhole(const QString& text, bool* ok) {
    bool good = false;
    const double v = ToNumber(text, &good);
    // Up to this limit, just under 2^53, a double holds whole numbers exactly and the cast cannot
    // overflow.
    if (!good || std::fabs(v) > 9.0e15) {
        if (ok) *ok = false;
        return 0;
    }
    if (ok) *ok = true;
    return qint64(std::nearbyint(v));
}

bool ToInteger16(const QString& text, qint64* value) {
    bool ok = false;
    const qint64 v = ToWhole(text, &ok);
    // On failure value is not written, so the caller may use it only after true.
    if (!ok || v < -32768 || v > 32767) return false;
    *value = v;
    return true;
}

bool ToBoolean(const QString& text, bool fallback) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const double v = ToNumber(t, &ok);
    return ok ? v != 0 : fallback;
}

QString PlainNumber(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QString();
    bool ok = false;
    const double d = value.toString().trimmed().toDouble(&ok);
    if (!ok) return value.toString();
    // "12.50" becomes 12.5 and "30.0" becomes 30; from 1e15 on, 15 significant digits are written
    // instead.
    if (d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

QString IsoDate(const QString& stored) {
    const QString t = stored.trimmed();
    if (t.isEmpty()) return stored;
    static const QRegularExpression day(QStringLiteral("^(\\d{4})[-/.](\\d{1,2})[-/.](\\d{1,2})(?:[ T].*)?$"));
    const QRegularExpressionMatch m = day.match(t);
    if (!m.hasMatch()) return stored;
    // QDate checks the calendar: "2024/3/5 10:20" gives 2024-03-05, while "2023-2-30" is returned
    // unchanged.
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : stored;
}

bool MayBreakBetween(QChar before, QChar after) {
    static const QString closing = QStringLiteral("，。、；：？！）」』》】〉〕〗”’,.;:?!)]}");
    static const QString opening = QStringLiteral("（「『《【〈〔〖“‘([{");
    if (before.isHighSurrogate() && after.isLowSurrogate()) return false;
    return !closing.contains(after) && !opening.contains(before);
}
}
