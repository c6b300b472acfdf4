#include "platform/picturebox.h"
#include "core/Mmain.h"
#include <QPainter>
#include <QResizeEvent>

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    ensureImage();
}

void PictureBox::ensureImage() {
    const QSize s(std::max(1, width()), std::max(1, height()));
    if (m_image.size() == s) return;
    QImage img(s, QImage::Format_RGB32);
    img.fill(Mmain::ToQColor(m_back));
    m_image = img;
}

void PictureBox::SetBackColor(int32_t color) {
    m_back = color;
    // Setting the back colour clears the drawing, as it does for a picture box.
    Cls();
}

void PictureBox::Cls() {
    ensureImage();
    m_image.fill(Mmain::ToQColor(m_back));
    CurrentX = CurrentY = 0;
    refresh();
}

void PictureBox::Line(double x1, double y1, double x2, double y2) { Line(x1, y1, x2, y2, ForeColor); }

void PictureBox::Line(double x1, double y1, double x2, double y2, int32_t color) {
    ensureImage();
    QPainter p(&m_image);
    QPen pen(Mmain::ToQColor(color));
    pen.setWidth(DrawWidth);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    const int ix1 = qRound(x1), iy1 = qRound(y1), ix2 = qRound(x2), iy2 = qRound(y2);
    if (ix1 == ix2 && iy1 == iy2) {
        p.drawPoint(ix1, iy1);
    } else if (iy1 == iy2) {
        // Horizontal: pixels from x1 up to, not including, x2.
        const int a = std::min(ix1, ix2), b = std::max(ix1, ix2) - 1;
        p.drawLine(ix1 <= ix2 ? a : a + 1, iy1, ix1 <= ix2 ? b : b + 1, iy1);
    } else if (ix1 == ix2) {
        const int a = std::min(iy1, iy2), b = std::max(iy1, iy2) - 1;
        p.drawLine(ix1, iy1 <= iy2 ? a : a + 1, ix1, iy1 <= iy2 ? b : b + 1);
    } else {
        p.drawLine(ix1, iy1, ix2, iy2);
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
    p.drawText(QPointF(CurrentX, CurrentY + fm.ascent()), text);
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
    p.drawImage(0, 0, m_image);
}

void PictureBox::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The drawing is kept where it fits; new area takes the back colour.
    QImage img(QSize(std::max(1, width()), std::max(1, height())), QImage::Format_RGB32);
    img.fill(Mmain::ToQColor(m_back));
    {
        QPainter p(&img);
        p.drawImage(0, 0, m_image);
    }
    m_image = img;
    if (OnResize) OnResize();
    refresh();
}
