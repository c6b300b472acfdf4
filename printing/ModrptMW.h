#pragma once
#include <cstdint>

class QWidget;

// The preview window's mouse wheel: every wheel turn anywhere in the window
// scrolls its vertical bar, one step (10 mm of paper) per notch.
namespace ModrptMW {
constexpr int WM_MOUSEWHEEL = 0x20A;
// The preview's window, stored by the form before it hooks.
inline QWidget* PreviewHwnd = nullptr;
void HookPreviewWheel();
void UnhookPreviewWheel();
// Takes the wheel messages of the preview window: first holds the wheel's
// delta in its high 16 bits (120 a notch, positive away from the user).
// True when the message was taken.
bool PreviewWheelProc(QWidget* window, int message, int32_t first, int32_t second);
// Moves the preview's vertical bar by the whole notches of the delta.
void ScrollPreviewByWheel(int32_t& first, int32_t& second);
}
