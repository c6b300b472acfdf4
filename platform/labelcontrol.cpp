#include "platform/labelcontrol.h"
#include <QFontMetrics>
#include <QMouseEvent>
#include <memory>

LabelControl::LabelControl(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void LabelControl::SetCaption(const QString& caption) {
    setText(caption);
    if (m_autoSize) fit();
}

void LabelControl::SetAutoSize(bool on) {
    m_autoSize = on;
    if (on) fit();
}

namespace {
// Caption widths by font; a table that grows past its bound starts afresh.
constexpr qsizetype WidthsKept = 50000;
QHash<QString, int>* widthsFor(const QFont& font) {
    static QHash<QString, std::shared_ptr<QHash<QString, int>>> tables;
    std::shared_ptr<QHash<QString, int>>& t = tables[font.key()];
    if (!t) t = std::make_shared<QHash<QString, int>>();
    return t.get();
}
}

void LabelControl::fit() {
    const QFontMetrics fm(font());
    if (!m_widths) m_widths = widthsFor(font());
    const QString caption = text();
    auto it = m_widths->constFind(caption);
    int width = 0;
    if (it != m_widths->constEnd()) {
        width = it.value();
    } else {
        width = fm.horizontalAdvance(caption);
        if (m_widths->size() >= WidthsKept) m_widths->clear();
        m_widths->insert(caption, width);
    }
    resize(width, fm.height());
}

void LabelControl::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        m_widths = nullptr;
        if (m_autoSize) fit();
    }
}

void LabelControl::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    if (OnClick) OnClick();
    Q_EMIT Click();
}
