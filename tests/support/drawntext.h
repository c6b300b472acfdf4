#pragma once
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

class QWidget;

// The texts a widget hands to its painter, with where they start: what a
// screen shows in words, without reading pixels. A text drawn past its
// clip is recorded whole, at the place it starts, so a text cut at its left
// shows as one that starts left of its cell.
namespace DrawnText {
struct Run {
    QString Text;
    // The start of the run's base line, in the widget's coordinates.
    QPointF Origin;
    // How far the run advances along its base line.
    qreal Width = 0;
};
// Paints the widget once and returns the runs in the order drawn. A text
// set in more than one font (Latin and Chinese, a fallback for "…") comes
// as several runs.
QList<Run> Of(QWidget* widget);
// The runs that start inside the box, joined left to right.
QString Within(const QList<Run>& runs, const QRectF& box);
}
