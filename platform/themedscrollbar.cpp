/*
 * Keeps Qt's range and palette in step with a maximum and a colour stored beside them, and passes
 * changes of value on to OnChange.
 */
#include "platform/themedscrollbar.h"
#include <QPalette>

ThemedScrollBar::ThemedScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {
    setRange(0, m_max);
    setSingleStep(1);
    setPageStep(1);
    connect(this, &QAbstractSlider::valueChanged, this, [this] {
        if (OnChange) OnChange();
    });
}

void ThemedScrollBar::SetValue(int v) { setValue(std::clamp(v, 0, std::max(0, m_max))); }

void ThemedScrollBar::SetMax(int m) {
    m_max = m;
    // A maximum lowered below the current value makes Qt pull the value down, which runs OnChange
    // too.
    setRange(0, std::max(0, m));
}

void ThemedScrollBar::SetColor(int32_t color) {
    m_color = color;
    // Red is the lowest byte: 0x0000FF gives pure red.
    const QColor c(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Button, c);
    pal.setColor(QPalette::Base, c);
    setPalette(pal);
    setAutoFillBackground(true);
}
