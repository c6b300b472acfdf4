#include "platform/labelcontrol.h"
#include <QMouseEvent>

LabelControl::LabelControl(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void LabelControl::SetCaption(const QString& caption) {
    setText(caption);
    if (m_autoSize) fit();
}

void LabelControl::SetAutoSize(bool on) {
    m_autoSize = on;
    if (on) fit();
}

void LabelControl::fit() {
    const QFontMetrics fm(font());
    resize(fm.horizontalAdvance(text()), fm.height());
}

void LabelControl::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    if (OnClick) OnClick();
    Q_EMIT Click();
}
