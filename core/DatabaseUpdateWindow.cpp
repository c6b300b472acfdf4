/*
 * Shows a small fixed-size progress window: a panel with a gradient title, one line of text and a
 * bar that the caller moves on with SetDone. Colours and title height are read from the theme
 * palette once, in the constructor, so the palette must be loaded before the window is made.
 */
#include "core/DatabaseUpdateWindow.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "platform/forms.h"
#include "platform/picturebox.h"
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

using namespace Mmain;

namespace {
constexpr int Width = 360, Height = 110;
}

DatabaseUpdateWindow::DatabaseUpdateWindow(int steps)
    : DatabaseUpdateWindow(steps, QStringLiteral("数据库更新"), Text) {}

DatabaseUpdateWindow::DatabaseUpdateWindow(int steps, const QString& title, const QString& line)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("DatabaseUpdateWindow"));
    setWindowTitle(QStringLiteral("Kelvora"));
    setFixedSize(Width, Height);
    // Drawn as the forms' titled panels are, in the theme start-up has read.
    auto* panel = new PictureBox(this);
    panel->setGeometry(0, 0, Width, Height);
    panel->SetBackColor(ThemePalette[PanelBackColor]);
    // Set before the title is drawn, because the caption is measured in the panel's font to centre
    // it.
    panel->setFont(Forms::DesignFont());
    FormChrome::DrawGradientTitle(panel, title);
    const int top = ThemePalette[TitleBarHeight];
    m_label = new QLabel(line, panel);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setFont(Forms::DesignFont());
    // Label and bar hang below the title band: with a band of 24 the label starts at 38 and the
    // bar at 68, ending at 84 of the 110 pixels.
    m_label->setGeometry(20, top + 14, Width - 40, 22);
    QPalette p = m_label->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    m_label->setPalette(p);
    m_bar = new QProgressBar(panel);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    // A range of 0 to 0 would turn the bar into Qt's endless busy display, so no steps counts as
    // one.
    m_bar->setRange(0, qMax(1, steps));
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setGeometry(20, top + 44, Width - 40, 16);
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - QPoint(Width / 2, Height / 2));
}

// QProgressBar ignores a value outside its range; bounded, 7 of 5 steps shows a full bar.
void DatabaseUpdateWindow::SetDone(int done) { m_bar->setValue(qBound(0, done, m_bar->maximum())); }
int DatabaseUpdateWindow::Done() const { return m_bar->value(); }
QString DatabaseUpdateWindow::Line() const { return m_label->text(); }

// The work cannot be stopped half-way from here; the window goes when it ends.
void DatabaseUpdateWindow::closeEvent(QCloseEvent* e) { e->ignore(); }
