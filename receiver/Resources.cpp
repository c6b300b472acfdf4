/*
 * Paints the receiver's icons at run time as one lettered, rounded badge in four sizes, so only
 * the background colour tells them apart.
 */
#include "receiver/Resources.h"
#include <QPainter>
#include <QPixmap>

namespace {
QIcon drawn(const QColor& back, const QColor& fore) {
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Integer division gives outlines of 1, 1, 2 and 3 pixels for the four sizes.
        p.setPen(QPen(back.darker(140), qMax(1, size / 16)));
        p.setBrush(back);
        p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
        QFont f;
        f.setBold(true);
        f.setPixelSize(size * 11 / 16);
        p.setFont(f);
        p.setPen(fore);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("D"));
        // Painting has to end before the icon takes the pixmap, which is still being drawn on
        // until then.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}
}

namespace ReceiverResources {
QIcon ProgramIcon() { return drawn(QColor(40, 90, 160), Qt::white); }
QIcon TrayStoppedIcon() { return drawn(QColor(150, 150, 150), Qt::white); }
QIcon TrayRunningIcon() { return drawn(QColor(40, 150, 60), Qt::white); }
}
