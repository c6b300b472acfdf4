#pragma once
#include <QHash>
#include <QIcon>
#include <QMenuBar>
#include <QPointer>
#include <cstdint>

// Icons for menu items, looked up by the item's name (its QAction's
// objectName).
using MenuIcons = QHash<QString, QIcon>;

// The main window's menu bar. Its nine colour properties are set by number
// (the theme table) or by name; they take effect while the bar is attached
// to its window. Attach gives the window its themed menu with the icons of
// the image list; Detach returns it to the plain look until the next Attach.
// Colours are stored values (0x00BBGGRR or a system colour).
class ThemedMenuBar : public QMenuBar {
    Q_OBJECT
public:
    enum DispId : uint32_t {
        DispIconStripColor = 0x68030000,
        DispBarColor2 = 0x68030005,
        DispBarColor1 = 0x68030006,
        DispForeColor = 0x6803000D,
        DispHighlightForeColor = 0x6803000E,
        DispMenuForeColor = 0x6803000F,
        DispHighlightBackColor = 0x68030010,
        DispMenuBackColor = 0x68030011,
        DispHighlightBorderColor = 0x68030013,
    };
    enum MethodId : uint32_t { DispAttach = 0x6003001B, DispDetach = 0x6003001C };

    explicit ThemedMenuBar(QWidget* parent = nullptr);

    void SetDispProperty(uint32_t dispId, int32_t color);
    int32_t DispProperty(uint32_t dispId) const;

    // Bar: a vertical gradient from BarColor1 (top) to BarColor2 (bottom),
    // captions in ForeColor. Drop-down menus: MenuBackColor with an icon
    // strip in IconStripColor, items in MenuForeColor. The item under the
    // pointer: HighlightBackColor framed in HighlightBorderColor, its text in
    // HighlightForeColor.
    int32_t BarColor1 = 0xF8F8F8;
    int32_t BarColor2 = 0xA0A0A0;
    int32_t ForeColor = 0x000000;
    int32_t MenuForeColor = 0x000000;
    int32_t MenuBackColor = 0xFFFFFF;
    int32_t IconStripColor = 0xA0A0A0;
    int32_t HighlightBackColor = 0x40D0FF;
    int32_t HighlightForeColor = 0x000080;
    int32_t HighlightBorderColor = 0x404080;

    void Attach(QWidget* window, const MenuIcons& images, bool subclass);
    void Detach();
    bool IsAttached() const { return m_attached; }
    QWidget* AttachedWindow() const { return m_window; }

private:
    void applyLook();
    void setLook(const QString& styleSheet);
    QString styleSheetText() const;
    bool m_attached = false;
    QPointer<QWidget> m_window;
};
