/*
 * Keeps a line's two points in container coordinates and derives the widget's geometry from them
 * and the pen width. New points or widths go through place(), while painting shifts the points
 * into the widget's own coordinates.
 */
#include "platform/linecontrol.h"
#include "core/Mmain.h"
#include <QPainter>

LineControl::LineControl(QWidget* container) : QWidget(container) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    place();
}

void LineControl::SetPoints(int x1, int y1, int x2, int y2) {
    m_x1 = x1, m_y1 = y1, m_x2 = x2, m_y2 = y2;
    place();
}

void LineControl::SetBorderColor(int32_t color) {
    m_color = color;
    update();
}

void LineControl::SetBorderWidth(int w) {
    m_width = std::max(1, w);
    place();
}

void LineControl::place() {
    // The widget spans the line's bounding box, widened by the pen.
    const int half = (m_width - 1) / 2;
    // With width 4, half is 1: a vertical line at x = 10 gets columns 9 to 12.
    const int left = std::min(m_x1, m_x2) - half, top = std::min(m_y1, m_y2) - half;
    const int right = std::max(m_x1, m_x2) + (m_width - 1 - half), bottom = std::max(m_y1, m_y2) + (m_width - 1 - half);
    setGeometry(left, top, right - left + 1, bottom - top + 1);
    // Swapping the two points keeps the geometry but moves the undrawn end, so a repaint is needed
    // even then.
    update();
}

void LineControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QColor c = Mmain::ToQColor(m_color);
    const QPoint o = geometry().topLeft();
    const QPoint a(m_x1 - o.x(), m_y1 - o.y()), b(m_x2 - o.x(), m_y2 - o.y());
    if (m_width == 1 && (a.x() == b.x() || a.y() == b.y())) {
        // Straight lines pixel by pixel, without the end point.
        if (a == b) return;
        // The pixel left out is b's, whichever way the line runs: 2 to 6 fills 2 to 5, 6 to 2
        // fills 3 to 6.
        if (a.y() == b.y()) {
            const int from = std::min(a.x(), b.x()) + (a.x() > b.x() ? 1 : 0);
            const int to = std::max(a.x(), b.x()) - (a.x() < b.x() ? 1 : 0);
            p.fillRect(QRect(QPoint(from, a.y()), QPoint(to, a.y())), c);
        } else {
            const int from = std::min(a.y(), b.y()) + (a.y() > b.y() ? 1 : 0);
            const int to = std::max(a.y(), b.y()) - (a.y() < b.y() ? 1 : 0);
            p.fillRect(QRect(QPoint(a.x(), from), QPoint(a.x(), to)), c);
        }
        return;
    }
    QPen pen(c);
    pen.setWidth(m_width);
    p.setPen(pen);
    p.drawLine(a, b);
}
