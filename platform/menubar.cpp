/*
 * Dresses a menu bar in nine stored colours by turning them into one Qt style sheet. Setting a
 * colour by number stores it and, while the bar is attached, rebuilds the whole sheet. Attaching
 * first walks the menus to hand out icons and the bar's font, then applies the sheet; detaching
 * takes the sheet away but keeps the colours for the next attach.
 */
#include "platform/menubar.h"
#include "platform/flexgrid.h"
#include <QMenu>

namespace {
QString css(int32_t color) { return FlexGrid::ColorOf(color).name(); }

// The drop-down menus are windows of their own, which take no font from the
// bar: they are given the bar's, so that items read in the same face.
void setIcons(QMenu* menu, const MenuIcons& images, const QFont& font) {
    menu->setFont(font);
    for (QAction* a : menu->actions()) {
        // A submenu is walked first, then its own entry is looked up like any other item, so it
        // can carry an icon too. Items with no match keep the icon they had.
        if (a->menu()) setIcons(a->menu(), images, font);
        const auto it = images.find(a->objectName());
        if (it != images.end()) a->setIcon(*it);
    }
}
}

// A native menu bar, as on macOS, is drawn by the system and would ignore the style sheet.
ThemedMenuBar::ThemedMenuBar(QWidget* parent) : QMenuBar(parent) { setNativeMenuBar(false); }

void ThemedMenuBar::SetDispProperty(uint32_t id, int32_t c) {
    switch (id) {
    case DispIconStripColor: IconStripColor = c; break;
    case DispBarColor2: BarColor2 = c; break;
    case DispBarColor1: BarColor1 = c; break;
    case DispForeColor: ForeColor = c; break;
    case DispHighlightForeColor: HighlightForeColor = c; break;
    case DispMenuForeColor: MenuForeColor = c; break;
    case DispHighlightBackColor: HighlightBackColor = c; break;
    case DispMenuBackColor: MenuBackColor = c; break;
    case DispHighlightBorderColor: HighlightBorderColor = c; break;
    // An unknown number changes nothing, so the restyling below is skipped.
    default: return;
    }
    if (m_attached) applyLook();
}

int32_t ThemedMenuBar::DispProperty(uint32_t id) const {
    switch (id) {
    case DispIconStripColor: return IconStripColor;
    case DispBarColor2: return BarColor2;
    case DispBarColor1: return BarColor1;
    case DispForeColor: return ForeColor;
    case DispHighlightForeColor: return HighlightForeColor;
    case DispMenuForeColor: return MenuForeColor;
    case DispHighlightBackColor: return HighlightBackColor;
    case DispMenuBackColor: return MenuBackColor;
    case DispHighlightBorderColor: return HighlightBorderColor;
    // An unknown number reads as 0, the same value as black.
    default: return 0;
    }
}

// Arguments fill the places by position, so %6, the highlight border, also colours the menu's
// frame and separators. The stops at 0.09 and 0.0901 nearly coincide, which gives the icon strip a
// sharp edge: in a menu 300 pixels wide it ends at about pixel 27.
QString ThemedMenuBar::styleSheetText() const {
    return QStringLiteral(
               "QMenuBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2); color: %3; }"
               "QMenuBar::item { background: transparent; padding: 3px 8px; margin: 1px; }"
               "QMenuBar::item:selected, QMenuBar::item:pressed { background: %4; color: %5; border: 1px solid %6; }"
               "QMenuBar::item:disabled { color: #909090; }"
               "QMenu { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %7, stop:0.09 %7, "
               "stop:0.0901 %8, stop:1 %8); color: %9; border: 1px solid %6; }"
               "QMenu::item { padding: 4px 24px 4px 30px; background: transparent; }"
               "QMenu::item:selected { background: %4; color: %5; border: 1px solid %6; }"
               "QMenu::item:disabled { color: #a0a0a0; }"
               "QMenu::separator { height: 1px; background: %6; margin: 3px 4px 3px 30px; }")
        .arg(css(BarColor1), css(BarColor2), css(ForeColor), css(HighlightBackColor), css(HighlightForeColor),
             css(HighlightBorderColor), css(IconStripColor), css(MenuBackColor), css(MenuForeColor));
}

void ThemedMenuBar::setLook(const QString& styleSheet) {
    // Taking a style sheet away gives the bar the application's font rather
    // than its window's, so its captions would change face at every theme
    // switch: the bar keeps the font it had when the look was set.
    const QFont own = font();
    setStyleSheet(styleSheet);
    setFont(own);
}

void ThemedMenuBar::applyLook() { setLook(styleSheetText()); }

// Only menus present now get icons and the font; one added later needs another Attach. The last
// argument is ignored.
void ThemedMenuBar::Attach(QWidget* window, const MenuIcons& images, bool) {
    m_window = window;
    m_attached = true;
    for (QAction* a : actions())
        if (a->menu()) setIcons(a->menu(), images, font());
    applyLook();
}

// Icons and fonts given to the menus stay.
void ThemedMenuBar::Detach() {
    m_attached = false;
    m_window = nullptr;
    setLook(QString());
}
