#include "platform/picturebox.h"
#include "platform/labelcontrol.h"
#include "core/Mmain.h"
#include <QMouseEvent>
#include <algorithm>
#include <QPainter>
#include <QResizeEvent>

// A box that nothing has been drawn on holds no image: it paints its back
// colour. A box that only carries controls (a panel of a thousand suggestion
// labels, resized at every keystroke) thus never allocates and clears a
// drawing the size of itself. Nor does a box that only has straight lines
// in solid colours drawn on it (a panel's frame, a tool bar's bottom line):
// it keeps the lines' pixel runs and paints them over its back colour,
// until something else is drawn or its drawing is read.
PictureBox::PictureBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void PictureBox::SetBorderStyle(int style) {
    m_border = style == 1 ? 1 : 0;
    m_image = QImage();
    m_runs.clear();
    refresh();
}

QSize PictureBox::drawingSize() const { return {std::max(1, ScaleWidth()), std::max(1, ScaleHeight())}; }

void PictureBox::ensureImage() const {
    const QSize s = drawingSize();
    if (m_image.size() == s) return;
    QImage img(s, QImage::Format_RGB32);
    img.fill(Mmain::ToQColor(m_back));
    // The lines kept so far go into the drawing they were drawn on; a
    // drawing of another size starts afresh, as an image would.
    if (m_image.isNull() && m_runsSize == s)
        for (const Run& r : m_runs) fillRun(img, r.rect, r.pixel);
    m_runs.clear();
    m_image = img;
}

void PictureBox::fillRun(QImage& img, const QRect& rect, QRgb pixel) {
    const QRect fill = rect & img.rect();
    for (int y = fill.top(); y <= fill.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(img.scanLine(y)) + fill.left(), fill.width(), pixel);
}

const QImage& PictureBox::Image() const {
    ensureImage();
    return m_image;
}

void PictureBox::SetBackColor(int32_t color) {
    m_back = color;
    // Setting the back colour clears the drawing, as it does for a picture box.
    Cls();
}

void PictureBox::Cls() {
    if (!m_image.isNull()) m_image.fill(Mmain::ToQColor(m_back));
    m_runs.clear();
    CurrentX = CurrentY = 0;
    refresh();
}

void PictureBox::Line(double x1, double y1, double x2, double y2) { Line(x1, y1, x2, y2, ForeColor); }

void PictureBox::Line(double x1, double y1, double x2, double y2, int32_t color) {
    const QColor c = Mmain::ToQColor(color);
    const int ix1 = qRound(x1), iy1 = qRound(y1), ix2 = qRound(x2), iy2 = qRound(y2);
    // Straight lines are filled pixel by pixel, from the start point up to,
    // not including, the end point; a wider pen widens them about their
    // middle. (A painter's line would drop one more pixel with flat caps.)
    const int w = std::max(1, DrawWidth);
    const int before = (w - 1) / 2, after = w - 1 - before;
    QRect fill;
    if (ix1 == ix2 && iy1 == iy2) {
        fill = QRect(QPoint(ix1 - before, iy1 - before), QPoint(ix1 + after, iy1 + after));
    } else if (iy1 == iy2) {
        const int from = ix1 <= ix2 ? ix1 : ix2 + 1, to = ix1 <= ix2 ? ix2 - 1 : ix1;
        fill = QRect(QPoint(from, iy1 - before), QPoint(to, iy1 + after));
    } else if (ix1 == ix2) {
        const int from = iy1 <= iy2 ? iy1 : iy2 + 1, to = iy1 <= iy2 ? iy2 - 1 : iy1;
        fill = QRect(QPoint(ix1 - before, from), QPoint(ix1 + after, to));
    }
    const bool run = fill.isValid() && c.alpha() == 255;
    if (run && m_image.isNull() && m_runs.size() < MaxRuns) {
        // Kept as a run until the box needs its drawing. Runs kept for a
        // drawing of another size are dropped, as that drawing would be.
        const QSize s = drawingSize();
        if (m_runsSize != s) m_runs.clear();
        m_runsSize = s;
        fill &= QRect(QPoint(0, 0), s);
        if (!fill.isEmpty()) m_runs.push_back({fill, c.rgba()});
        CurrentX = x2;
        CurrentY = y2;
        refresh();
        return;
    }
    ensureImage();
    if (run && m_image.format() == QImage::Format_RGB32) {
        // A straight line in a solid colour is a run of pixels set: the
        // panels' title bands are drawn a line at a time, and a painter
        // opened on the drawing for each would cost more than the line.
        fillRun(m_image, fill, c.rgba());
    } else {
        QPainter p(&m_image);
        if (fill.isValid()) {
            p.fillRect(fill, c);
        } else {
            QPen pen(c);
            pen.setWidth(w);
            p.setPen(pen);
            p.drawLine(ix1, iy1, ix2, iy2);
        }
    }
    CurrentX = x2;
    CurrentY = y2;
    refresh();
}

void PictureBox::Print(const QString& text) {
    ensureImage();
    QPainter p(&m_image);
    p.setFont(font());
    p.setPen(Mmain::ToQColor(ForeColor));
    QFontMetrics fm(font());
    // Text sits on whole pixels, so a centred caption stays crisp.
    p.drawText(QPoint(qRound(CurrentX), qRound(CurrentY) + fm.ascent()), text);
    CurrentY += fm.height();
    CurrentX = 0;
    refresh();
}

int PictureBox::TextWidth(const QString& text) const { return QFontMetrics(font()).horizontalAdvance(text); }
int PictureBox::TextHeight(const QString& text) const {
    return QFontMetrics(font()).height() * std::max<qsizetype>(1, text.count('\n') + 1);
}

void PictureBox::PaintPicture(const QImage& image, double x, double y, double w, double h) {
    ensureImage();
    QPainter p(&m_image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (w < 0) w = image.width();
    if (h < 0) h = image.height();
    p.drawImage(QRectF(x, y, w, h), image);
    refresh();
}

void PictureBox::refresh() {
    // Drawing from inside the Paint event must not ask for another paint.
    if (!m_painting) update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    if (OnPaint) {
        m_painting = true;
        OnPaint();
        m_painting = false;
    }
    QPainter p(this);
    if (m_image.isNull()) {
        p.fillRect(rect(), Mmain::ToQColor(m_back));
        for (const Run& r : m_runs) p.fillRect(r.rect.translated(m_border, m_border), QColor::fromRgb(r.pixel));
    } else {
        p.drawImage(m_border, m_border, m_image);
    }
    if (m_border) {
        p.setPen(QColor(128, 128, 128));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (LabelControl::PaintsCaptions(this)) LabelControl::PaintChildCaptions(this, p);
}

void PictureBox::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The drawing is kept where it fits; new area takes the back colour.
    if (m_image.isNull()) {
        // Kept lines stay where they fit, as they would in a drawing.
        if (!m_runs.empty()) {
            const QSize s = drawingSize();
            std::vector<Run> kept;
            for (const Run& r : m_runs)
                if (const QRect fill = r.rect & QRect(QPoint(0, 0), s); !fill.isEmpty()) kept.push_back({fill, r.pixel});
            m_runs = std::move(kept);
            m_runsSize = s;
        }
        if (OnResize) OnResize();
        refresh();
        return;
    }
    QImage img(QSize(std::max(1, ScaleWidth()), std::max(1, ScaleHeight())), QImage::Format_RGB32);
    img.fill(Mmain::ToQColor(m_back));
    {
        QPainter p(&img);
        p.drawImage(0, 0, m_image);
    }
    m_image = img;
    if (OnResize) OnResize();
    refresh();
}

namespace {
int buttonCode(Qt::MouseButton b) {
    switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
    }
}
int shiftCode(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}
}

void PictureBox::mousePressEvent(QMouseEvent* e) {
    // A box without mouse handlers leaves the press to its container.
    if (!OnMouseDown && !OnClick) return QWidget::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) m_leftPressed = true;
    if (OnMouseDown) {
        const QPointF at = e->position() - QPointF(m_border, m_border);
        OnMouseDown(buttonCode(e->button()), shiftCode(e->modifiers()), at.x(), at.y());
    }
    e->accept();
}

void PictureBox::mouseReleaseEvent(QMouseEvent* e) {
    if (!OnMouseDown && !OnClick) return QWidget::mouseReleaseEvent(e);
    const bool click = e->button() == Qt::LeftButton && m_leftPressed && rect().contains(e->position().toPoint());
    if (e->button() == Qt::LeftButton) m_leftPressed = false;
    e->accept();
    if (click && OnClick) OnClick();
}
