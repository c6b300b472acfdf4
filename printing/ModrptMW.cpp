/*
 * Turns Qt wheel events into the packed message form that the preview's wheel handler takes. The
 * application-wide filter picks out events whose widget belongs to the window in PreviewHwnd,
 * packs delta and position, and passes them through PreviewWheelProc to ScrollPreviewByWheel,
 * which moves the bar. While PreviewHwnd is null, events pass untouched.
 */
#include "printing/ModrptMW.h"
#include "printing/Frmreport.h"
#include <QApplication>
#include <QPointer>
#include <QWheelEvent>

namespace ModrptMW {
namespace {
// Sees the wheel events of every widget of the preview window: a wheel turn
// over the zoom list or a button scrolls the paper as well.
class WheelHook : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Wheel || !PreviewHwnd) return false;
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->window() != PreviewHwnd) return false;
        const auto* we = static_cast<QWheelEvent*>(e);
        const int delta = std::clamp(we->angleDelta().y(), -32768, 32767);
        const QPoint at = we->position().toPoint();
        // The uint16_t step keeps a negative delta's bits: -120 is packed as 0xFF880000, unpacks
        // to -120 again and raises the bar's value by 1.
        const int32_t first = int32_t(uint32_t(uint16_t(int16_t(delta))) << 16);
        const int32_t second = int32_t((uint32_t(uint16_t(at.y())) << 16) | uint16_t(at.x()));
        // True stops the event, so a list under the pointer keeps its pick.
        return PreviewWheelProc(PreviewHwnd, WM_MOUSEWHEEL, first, second);
    }
};
QPointer<WheelHook> g_hook;
}

void HookPreviewWheel() {
    if (g_hook || !qApp) return;
    g_hook = new WheelHook;
    qApp->installEventFilter(g_hook);
}

void UnhookPreviewWheel() {
    if (!g_hook) return;
    qApp->removeEventFilter(g_hook);
    delete g_hook;
}

bool PreviewWheelProc(QWidget* window, int message, int32_t first, int32_t second) {
    if (message != WM_MOUSEWHEEL) return false;
    ScrollPreviewByWheel(first, second);
    return true;
}

void ScrollPreviewByWheel(int32_t& first, int32_t& second) {
    Frmreport& f = Frmreport::Get();
    if (!f.IsLoaded()) return;
    const int16_t delta = int16_t(uint32_t(first) >> 16);
    const int steps = delta / 120;
    ThemedScrollBar* bar = f.VScroll1();
    if (bar) bar->SetValue(bar->Value() - steps);
}
}
