#include "platform/labelcontrol.h"
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <cmath>
#include <memory>

LabelControl::LabelControl(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void LabelControl::SetCaption(const QString& caption) {
    if (caption == m_caption) return;
    m_caption = caption;
    if (m_autoSize) fit();
    if (isVisible())
        syncText(true);
    else
        m_textBehind = true;
}

void LabelControl::SetAutoSize(bool on) {
    m_autoSize = on;
    if (on) fit();
}

// What is remembered of captions in one font: their widths, and their
// texts laid out. A table that grows past its bound starts afresh.
struct LabelControl::CaptionCache {
    // The height of the font, and that of one line of text as the style
    // places it.
    int height = 0;
    qreal lineHeight = 0;
    QHash<QString, int> widths;
    QHash<QString, QStaticText> layouts;
};
namespace {
constexpr qsizetype WidthsKept = 50000;
constexpr qsizetype LayoutsKept = 5000;
}

LabelControl::CaptionCache* LabelControl::cacheFor(const QFont& font) {
    static QHash<QString, std::shared_ptr<CaptionCache>> tables;
    std::shared_ptr<CaptionCache>& t = tables[font.key()];
    if (!t) {
        t = std::make_shared<CaptionCache>();
        t->height = QFontMetrics(font).height();
        const QFontMetricsF fm(font);
        t->lineHeight = std::ceil(fm.ascent() + fm.descent());
    }
    return t.get();
}

void LabelControl::fit() {
    if (!m_cache) m_cache = cacheFor(font());
    QHash<QString, int>& widths = m_cache->widths;
    auto it = widths.constFind(m_caption);
    int width = 0;
    if (it != widths.constEnd()) {
        width = it.value();
    } else {
        width = QFontMetrics(font()).horizontalAdvance(m_caption);
        if (widths.size() >= WidthsKept) widths.clear();
        widths.insert(m_caption, width);
    }
    if (const QSize size(width, m_cache->height); size != this->size()) resize(size);
}

// Gives the label's text the caption. The label's own update would make it
// one more widget that the next paint clips against each of its siblings (a
// thousand in the suggestion panel); the parent repaints the label's place
// instead, which paints the label with it.
void LabelControl::syncText(bool repaint) {
    m_textBehind = false;
    if (text() == m_caption) return;
    const bool blocked = testAttribute(Qt::WA_UpdatesDisabled);
    setAttribute(Qt::WA_UpdatesDisabled, true);
    QLabel::setText(m_caption);
    setAttribute(Qt::WA_UpdatesDisabled, blocked);
    if (!repaint || !isVisible()) return;
    if (QWidget* p = parentWidget(); p && !isWindow())
        p->update(geometry());
    else
        update();
}

void LabelControl::showEvent(QShowEvent* e) {
    QLabel::showEvent(e);
    if (m_textBehind) syncText(true);
}

// A caption drawn as QLabel draws plain text on one line, through the
// style's item text, whose look depends on nothing else: enabled, no frame,
// margin or indent, no style sheet, left to right.
bool LabelControl::drawsPlainly() const {
    const Qt::Alignment h = alignment() & (Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute);
    return isEnabled() && textFormat() == Qt::PlainText && !wordWrap() && frameShape() == QFrame::NoFrame &&
           margin() == 0 && indent() <= 0 && !testAttribute(Qt::WA_StyleSheet) &&
           layoutDirection() == Qt::LeftToRight && h == Qt::AlignLeft && !m_caption.isRightToLeft() &&
           text() == m_caption;
}

const QStaticText& LabelControl::layout() {
    if (!m_cache) m_cache = cacheFor(font());
    QHash<QString, QStaticText>& layouts = m_cache->layouts;
    auto it = layouts.find(m_caption);
    if (it == layouts.end()) {
        if (layouts.size() >= LayoutsKept) layouts.clear();
        QStaticText t(m_caption);
        t.setTextFormat(Qt::PlainText);
        t.prepare(QTransform(), font());
        it = layouts.insert(m_caption, t);
    }
    return it.value();
}

// The line's place in the label as the style places one line of text.
QPointF LabelControl::captionAt() {
    if (!m_cache) m_cache = cacheFor(font());
    const qreal lineHeight = m_cache->lineHeight;
    const QRect r = contentsRect();
    qreal y = r.y();
    if (alignment() & Qt::AlignBottom)
        y += r.height() - lineHeight;
    else if (alignment() & Qt::AlignVCenter)
        y += (r.height() - lineHeight) / 2;
    return QPointF(r.x(), y);
}

namespace {
QSet<const QWidget*>& captionParents() {
    static QSet<const QWidget*> parents;
    return parents;
}
}

void LabelControl::SetCaptionsPaintedBy(QWidget* parent) {
    if (!parent || captionParents().contains(parent)) return;
    captionParents().insert(parent);
    QObject::connect(parent, &QObject::destroyed, [parent] { captionParents().remove(parent); });
}

bool LabelControl::PaintsCaptions(const QWidget* parent) { return captionParents().contains(parent); }

void LabelControl::PaintChildCaptions(QWidget* parent, QPainter& p) {
    QFont font;
    QBrush brush;
    bool first = true;
    for (QObject* o : parent->children()) {
        if (!o->isWidgetType() || static_cast<QWidget*>(o)->isHidden()) continue;
        auto* l = qobject_cast<LabelControl*>(o);
        if (!l || l->isWindow()) continue;
        if (l->m_textBehind) l->syncText(false);
        if (l->m_caption.isEmpty() || !l->drawsPlainly()) continue;
        // The pen and font the label's own painter would start with.
        const QBrush& b = l->palette().brush(l->foregroundRole());
        if (first || !(b == brush)) p.setPen(QPen(b, 1)), brush = b;
        if (first || !(l->font() == font)) p.setFont(l->font()), font = l->font();
        first = false;
        p.drawStaticText(l->captionAt() + QPointF(l->pos()), l->layout());
    }
}

void LabelControl::paintEvent(QPaintEvent* e) {
    if (m_textBehind) syncText(false);
    if (!drawsPlainly()) {
        QLabel::paintEvent(e);
        return;
    }
    // Its parent has drawn it.
    if (m_caption.isEmpty() || (!isWindow() && PaintsCaptions(parentWidget()))) return;
    // A widget's painter starts with the pen that the style gives item
    // text: the label's foreground brush, one pixel wide.
    QPainter p(this);
    p.drawStaticText(captionAt(), layout());
}

void LabelControl::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        m_cache = nullptr;
        if (m_autoSize) fit();
    }
}

void LabelControl::mouseReleaseEvent(QMouseEvent* e) {
    QLabel::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    if (OnClick) OnClick();
    Q_EMIT Click();
}
