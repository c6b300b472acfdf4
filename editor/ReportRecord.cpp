#include "editor/ReportRecord.h"
#include "platform/themedtextbox.h"
#include <QRegularExpression>
#include <cmath>

namespace ReportRecord {
namespace {
QVariant null() { return QVariant(QMetaType(QMetaType::QString)); }

// A number as the box holds it: digits with an optional sign and decimal
// point, blanks around it allowed; no thousands separators, no exponent.
bool readNumber(const QString& text, double* out) {
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)\\s*$"));
    if (!number.match(text).hasMatch()) return false;
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

QVariant numberVariant(double d) {
    // Whole numbers are stored as integers, so that 1 reads back as "1".
    if (std::floor(d) == d && std::fabs(d) < 9.0e15) return QVariant(qint64(d));
    return QVariant(d);
}
}

QVariant TextValue(const QString& boxText) {
    // The boxes keep typed and pasted text free of control characters; a
    // text that reached a box otherwise (an older row shown again) loses
    // them here, since a NUL in a column hides every word after it from the
    // query's LIKE.
    const QString text = TextBoxInput::Lines(boxText);
    return text.isEmpty() ? null() : QVariant(text);
}

QVariant FeeValue(const QString& boxText) {
    if (boxText.isEmpty()) return QVariant(qint64(0));
    double d = 0;
    return readNumber(boxText, &d) ? numberVariant(d) : null();
}

QVariant NumberValue(const QString& boxText) {
    double d = 0;
    return readNumber(boxText, &d) ? numberVariant(d) : null();
}

QVariant FacilityValue(const QString& machine) { return QVariant(machine.isNull() ? QStringLiteral("") : machine); }

QVariant StudyValue(qint64 patientUid) { return QVariant(patientUid > 0 ? patientUid : qint64(0)); }

QString IsoDate(const QDate& date) { return date.toString(Qt::ISODate); }

QDate ParseDate(const QString& boxText) {
    static const QRegularExpression date(QStringLiteral("^\\s*(\\d{4})([-/.])(\\d{1,2})\\2(\\d{1,2})\\s*$"));
    const QRegularExpressionMatch m = date.match(boxText);
    if (!m.hasMatch()) return {};
    return QDate(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
}

QVariant DateValue(const QString& boxText) {
    const QDate d = ParseDate(boxText);
    return d.isValid() ? QVariant(IsoDate(d)) : null();
}

QString FieldText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QString();
    if (value.typeId() == QMetaType::Double) return QString::number(value.toDouble(), 'g', 15);
    return value.toString();
}

QString FeeText(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QString();
    double d = 0;
    if (!readNumber(value.toString(), &d)) return QString();
    return QString::number(d, 'f', 2);
}

QString DateText(const QVariant& value) {
    const QString stored = FieldText(value);
    const QDate d = QDate::fromString(stored.trimmed().left(10), Qt::ISODate);
    return d.isValid() ? IsoDate(d) : stored;
}

QString ImageSourceRef(const QString& path, const QString& frame) { return path + QLatin1Char('|') + frame; }

bool SplitImageSourceRef(const QString& ref, QString* path, QString* frame) {
    const QStringList parts = ref.split(QLatin1Char('|'));
    if (parts.size() != 2) return false;
    *path = parts.at(0);
    *frame = parts.at(1);
    return true;
}
}
