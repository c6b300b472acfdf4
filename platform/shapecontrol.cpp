/*
 * Each setter stores its value and calls update(), so a change shows only when Qt next runs
 * paintEvent, which paints the fill before the frame.
 */
#include "platform/shapecontrol.h"
#include "platform/flexgrid.h"
#include <QPainter>

ShapeControl::ShapeControl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void ShapeControl::SetBorderColor(int32_t c) {
    m_border = c;
    update();
}
void ShapeControl::SetBorderWidth(int w) {
    // A negative width is stored as 0, which draws no frame.
    m_borderWidth = std::max(0, w);
    update();
}
void ShapeControl::SetFillColor(int32_t c) {
    m_fill = c;
    update();
}
void ShapeControl::SetFillStyle(int s) {
    m_fillStyle = s;
    update();
}

void ShapeControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_fillStyle == vbFSSolid) p.fillRect(rect(), FlexGrid::ColorOf(m_fill));
    const QColor border = FlexGrid::ColorOf(m_border);
    // One ring per pass, stopping at the middle of the shorter side: with height 5 and border
    // width 10, i takes only 0, 1 and 2.
    for (int i = 0; i < m_borderWidth && 2 * i < std::min(width(), height()); ++i) {
        const QRect r = rect().adjusted(i, i, -i - 1, -i - 1);
        p.fillRect(QRect(r.left(), r.top(), r.width() + 1, 1), border);
        p.fillRect(QRect(r.left(), r.bottom(), r.width() + 1, 1), border);
        p.fillRect(QRect(r.left(), r.top(), 1, r.height() + 1), border);
        p.fillRect(QRect(r.right(), r.top(), 1, r.height() + 1), border);
    }
}
