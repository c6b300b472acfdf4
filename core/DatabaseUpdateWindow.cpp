#include "core/DatabaseUpdateWindow.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "platform/forms.h"
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

using namespace Mmain;

namespace {
constexpr int Width = 360, Height = 110;
// Start-up runs before the theme may be known (an unknown skin leaves the
// palette empty): the window is then drawn in the first theme's greys
// rather than black.
int32_t colour(int slot, int32_t fallback) {
    const bool empty = ThemePalette[ThemeLineColor] == 0 && ThemePalette[PanelBackColor] == 0 &&
                       ThemePalette[GradientColor1] == 0;
    return empty ? fallback : ThemePalette[size_t(slot)];
}
int bandHeight() {
    const int t = ThemePalette[TitleBarHeight];
    return t > 4 && t < 60 ? t : 24;
}
}

DatabaseUpdateWindow::DatabaseUpdateWindow(int steps)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("DatabaseUpdateWindow"));
    setWindowTitle(QStringLiteral("Kelvora"));
    setFixedSize(Width, Height);
    const int top = bandHeight();
    m_label = new QLabel(Text, this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setFont(Forms::DesignFont());
    m_label->setGeometry(20, top + 14, Width - 40, 22);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    m_bar->setRange(0, qMax(1, steps));
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setGeometry(20, top + 44, Width - 40, 16);
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    m_label->setPalette(p);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(Width / 2, Height / 2));
}

void DatabaseUpdateWindow::SetDone(int done) { m_bar->setValue(qBound(0, done, m_bar->maximum())); }
int DatabaseUpdateWindow::Done() const { return m_bar->value(); }
QString DatabaseUpdateWindow::Line() const { return m_label->text(); }

void DatabaseUpdateWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int W = width(), H = height(), T = bandHeight();
    const int32_t line = colour(ThemeLineColor, 0x808080);
    p.fillRect(rect(), ToQColor(colour(PanelBackColor, 0xF0F0F0)));
    // The title band of the panels: the gradient between two lines.
    const int32_t g1 = colour(GradientColor1, 0xD0D0D0), g2 = colour(GradientColor2, 0xFFFFFF);
    for (int i = 1; i < T; ++i) {
        p.setPen(ToQColor(FormChrome::VerticalGradient(g1, g2, i - 1, T - 2)));
        p.drawLine(0, i, W - 1, i);
    }
    p.setPen(ToQColor(line));
    p.drawLine(0, T, W - 1, T);
    p.setFont(Forms::DesignFont());
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, W, T), Qt::AlignCenter, QStringLiteral("数据库更新"));
    p.setPen(ToQColor(line));
    p.drawRect(0, 0, W - 1, H - 1);
}

// The work cannot be stopped half-way from here; the window goes when it ends.
void DatabaseUpdateWindow::closeEvent(QCloseEvent* e) { e->ignore(); }
