/*
 * Draws a button from colours and flags set by number or directly, and builds tool-bar buttons of
 * that kind. The numbered property setter and the mouse handlers store state and request a
 * repaint; paintEvent then picks the colours from that state and paints face, frame, picture,
 * caption and focus line in that order. The public fields hold the same values, but writing one
 * directly requests no repaint. Pressing, clicking and the shortcut are left to the base class.
 */
#include "platform/themedbutton.h"
#include "core/Mmain.h"
#include "platform/forms.h"
#include "platform/icons.h"
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOption>
#include <QPainter>

ThemedButton::ThemedButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void ThemedButton::SetDispProperty(uint32_t id, int32_t v) {
    switch (id) {
    case DispEnabled: setEnabled(v != 0); break;
    case DispValue: Value = v; break;
    case DispFontBold: FontBold = v; break;
    case DispBorderStyle: BorderStyle = v; break;
    case DispForeColor: ForeColor = v; break;
    case DispHoverForeColor: HoverForeColor = v; break;
    case DispDownForeColor: DownForeColor = v; break;
    case DispBorderColor: BorderColor = v; break;
    case DispHoverBackColor1: HoverBackColor1 = v; break;
    case DispHoverBackColor2: HoverBackColor2 = v; break;
    case DispBackColor1: BackColor1 = v; break;
    case DispBackColor2: BackColor2 = v; break;
    case DispDownBackColor1: DownBackColor1 = v; break;
    case DispDownBackColor2: DownBackColor2 = v; break;
    default: return;
    }
    update();
}

void ThemedButton::SetDispText(uint32_t id, const QString& value) {
    if (id == DispCaption) SetCaption(value);
    else if (id == DispText) SetText2(value);
}

int32_t ThemedButton::DispProperty(uint32_t id) const {
    switch (id) {
    // True reads back as -1, all bits set; SetDispProperty takes any non-zero value as enabled, so
    // a value read here can be written back.
    case DispEnabled: return isEnabled() ? -1 : 0;
    case DispValue: return Value;
    case DispFontBold: return FontBold;
    case DispBorderStyle: return BorderStyle;
    case DispForeColor: return ForeColor;
    case DispHoverForeColor: return HoverForeColor;
    case DispDownForeColor: return DownForeColor;
    case DispBorderColor: return BorderColor;
    case DispHoverBackColor1: return HoverBackColor1;
    case DispHoverBackColor2: return HoverBackColor2;
    case DispBackColor1: return BackColor1;
    case DispBackColor2: return BackColor2;
    case DispDownBackColor1: return DownBackColor1;
    case DispDownBackColor2: return DownBackColor2;
    default: return 0;
    }
}

void ThemedButton::SetCaption(const QString& caption) {
    m_caption = caption;
    // The access key works as on any button: Alt with the marked letter.
    setText(caption);
    update();
}

void ThemedButton::SetPicture(const QPixmap& p) {
    m_picture = p;
    update();
}

QSize ThemedButton::sizeHint() const {
    QFontMetrics fm(font());
    QString plain = m_caption;
    plain.remove('&');
    // A pixmap's size counts device pixels; 64 wide at a ratio of 2 takes 32 in the layout.
    // paintEvent divides the same way, and the two must agree.
    const QSize ps = m_picture.isNull() ? QSize() : m_picture.size() / std::max(1, int(m_picture.devicePixelRatio()));
    if (PictureAbove && !m_picture.isNull())
        return {std::max(fm.horizontalAdvance(plain), ps.width()) + 16, fm.height() + ps.height() + 10};
    // Side by side the widths add up: a caption of 50 and a picture of 16 give 50 + 16 + 16 + 4 =
    // 86. With the picture above, the wider of the two counts and the heights add up instead.
    int w = fm.horizontalAdvance(plain) + 16 + (m_picture.isNull() ? 0 : ps.width() + 4);
    int h = std::max(fm.height(), m_picture.isNull() ? 0 : ps.height()) + 8;
    return {w, h};
}

void ThemedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool down = isDown();
    const bool hover = m_hover && isEnabled();
    int32_t c1 = BackColor1, c2 = BackColor2, fg = ForeColor;
    // Pressed is tested first, since a button held down is usually under the mouse as well.
    if (down) c1 = DownBackColor1, c2 = DownBackColor2, fg = DownForeColor;
    else if (hover) c1 = HoverBackColor1, c2 = HoverBackColor2, fg = HoverForeColor;
    const bool framed = BorderStyle != 0 || down || hover || Value != 0;
    // The face, one colour per row: the first colour on its top row, the
    // second on its bottom row (inside the frame when there is one).
    const QRect face = framed ? rect().adjusted(1, 1, -1, -1) : rect();
    const QColor top = Mmain::ToQColor(c1), bottom = Mmain::ToQColor(c2);
    p.fillRect(rect(), top);
    const int rows = face.height();
    for (int i = 0; i < rows; ++i) {
        // Dividing by rows - 1 puts the second colour exactly on the last row; a single row would
        // divide by zero, so it takes the first colour. From 255 to 198 over 5 rows, row 2 has t =
        // 0.5 and mix gives 227 (226.5 rounded up).
        const double t = rows > 1 ? double(i) / (rows - 1) : 0.0;
        auto mix = [t](int a, int b) { return int(a + (b - a) * t + 0.5); };
        p.fillRect(QRect(face.left(), face.top() + i, face.width(), 1),
                   QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue())));
    }
    if (framed) {
        p.setPen(Mmain::ToQColor(BorderColor));
        // A one-pixel pen draws the right and bottom edges just outside the rectangle's size,
        // hence one less to stay inside the widget. No brush is set, so the gradient is kept.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        if (Value != 0) p.drawRect(rect().adjusted(1, 1, -2, -2));
    }
    QRect area = rect().adjusted(4, 2, -4, -2);
    // Picture and caption move together, by one pixel even when the button is both selected and
    // pressed; the frames use rect() and stay in place.
    if (Value != 0 || down) area.translate(0, 1);
    // Must come before the picture is placed: the caption's height below it is measured with the
    // painter's font.
    if (FontBold != 0) {
        QFont f = p.font();
        f.setBold(true);
        p.setFont(f);
    }
    if (!m_picture.isNull()) {
        // A disabled button shows its picture greyed, as its caption is.
        QStyleOption opt;
        opt.initFrom(this);
        const QPixmap pm = isEnabled() ? m_picture : style()->generatedIconPixmap(QIcon::Disabled, m_picture, &opt);
        const int dpr = std::max(1, int(pm.devicePixelRatio()));
        const QSize ps = pm.size() / dpr;
        if (m_caption.isEmpty()) {
            p.drawPixmap(area.center() - QPoint(ps.width() / 2, ps.height() / 2), pm);
        } else if (PictureAbove) {
            // Picture and caption as one block, centred in the button.
            const int th = p.fontMetrics().height();
            // With an area 54 high, a picture of 32 and a caption of 14, the picture starts (54 -
            // 32 - 2 - 14) / 2 = 3 below the area's top and the caption at 37. A block too tall
            // starts at the top and runs over at the bottom.
            const int top = area.top() + std::max(0, (area.height() - ps.height() - 2 - th) / 2);
            p.drawPixmap(area.center().x() - ps.width() / 2 + 1, top, pm);
            // Narrows the area to the caption's strip, so the drawing of the caption below needs
            // no case for where the picture stands.
            area = QRect(area.left(), top + ps.height() + 2, area.width(), th);
        } else {
            p.drawPixmap(area.left(), area.center().y() - ps.height() / 2, pm);
            area.setLeft(area.left() + ps.width() + 4);
        }
    }
    if (!m_caption.isEmpty()) {
        p.setPen(isEnabled() ? Mmain::ToQColor(fg) : QColor(150, 150, 150));
        p.drawText(area, Qt::AlignCenter | Qt::TextShowMnemonic, m_caption);
    }
    if (hasFocus() && BorderStyle != 0) {
        p.setPen(QPen(Mmain::ToQColor(BorderColor), 1, Qt::DotLine));
        // Lies just inside the second frame of a selected button, so the two do not cover each
        // other.
        p.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

void ThemedButton::enterEvent(QEnterEvent* e) {
    // Set whether or not the button is enabled; paintEvent tests that itself, while IsHovered
    // gives the flag as it is.
    m_hover = true;
    update();
    QAbstractButton::enterEvent(e);
}
void ThemedButton::leaveEvent(QEvent* e) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(e);
}
void ThemedButton::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Clicks on the key press and returns, so the base class does not handle the same key
        // again.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

ThemedButton* MakeToolButton(QWidget* bar, const char* name, int left, const char* caption, const char* tip,
                             int altKey, const char* icon, int iconSize) {
    // The bar is the parent and deletes the button with itself; the caller must not count on the
    // pointer after that.
    auto* b = new ThemedButton(bar);
    b->setObjectName(QString::fromUtf8(name));
    // The caption first: setting it sets the button's shortcut from its
    // marked letter, which the Alt key then replaces.
    b->SetCaption(QString::fromUtf8(caption));
    if (tip) b->setToolTip(QString::fromUtf8(tip));
    if (altKey) b->setShortcut(QKeySequence(Qt::ALT | altKey));
    if (icon) b->SetPicture(Icons::Pixmap(QString::fromLatin1(icon), iconSize));
    b->PictureAbove = true;
    b->setGeometry(Twips::ToPx(QRect(left, 60, 870, 870)));
    // Undoes the constructor's StrongFocus, so clicking a tool leaves the focus in the field being
    // edited.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}
