/*
 * Builds a small box of fixed size entirely in its constructor, with an icon, two lines of text
 * and one button. The widgets are children of the dialog, which deletes them with itself.
 */
#include "receiver/AboutDialog.h"
#include "receiver/Resources.h"
#include <QLabel>
#include <QPushButton>

using ReceiverResources::Font9;

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于 Pelquin"));
    // This replaces the whole set of flags, so the close button has to be named along with the
    // title bar.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("SimSun"));
    f.setPointSize(9);
    setFont(f);
    setFixedSize(Font9.X(235), Font9.Y(55));

    auto* icon = new QLabel(this);
    icon->setPixmap(ReceiverResources::ProgramIcon().pixmap(32, 32));
    icon->setGeometry(Font9.Rect(11, 17, 20, 20));

    auto* line1 = new QLabel(QStringLiteral("Pelquin 1.0 版"), this);
    line1->setTextFormat(Qt::PlainText);
    line1->setGeometry(Font9.Rect(40, 10, 119, 8));
    auto* line2 = new QLabel(QStringLiteral("DICOM 图像接收程序"), this);
    line2->setTextFormat(Qt::PlainText);
    line2->setGeometry(Font9.Rect(40, 25, 119, 8));

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName("IDOK");
    ok->setDefault(true);
    ok->setGeometry(Font9.Rect(178, 7, 50, 14));
    // Accepting ends a running exec(); Escape ends it too, but as rejected.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
