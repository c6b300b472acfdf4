#pragma once
#include <QIcon>
#include <QRect>

// The receiver's icons and dialog geometry.
namespace ReceiverResources {
QIcon ProgramIcon();       // 128: the window and the about box
QIcon TrayStoppedIcon();   // 132: the service is stopped
QIcon TrayRunningIcon();   // 133: the service runs

// Dialog units to pixels for a dialog font whose average character is cx
// pixels wide and cy pixels high (4 units across a character, 8 down).
struct DialogUnits {
    double cx, cy;
    int X(double u) const { return int(u * cx / 4.0 + 0.5); }
    int Y(double u) const { return int(u * cy / 8.0 + 0.5); }
    QRect Rect(double x, double y, double w, double h) const { return QRect(X(x), Y(y), X(w), Y(h)); }
};
// 9-point and 10-point 宋体 at 96 dots per inch.
constexpr DialogUnits Font9{6, 12};
constexpr DialogUnits Font10{7, 14};
}
