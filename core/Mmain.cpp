/*
 * Loads the workstation's settings and colour theme into the shared variables of Mmain, and does
 * the arithmetic on stored colours. LoadTheme reads the theme number and has LoadThemePalette copy
 * that theme's row into ThemePalette; PaletteColor then converts a slot each time it is asked. The
 * palette starts zeroed, so a colour fetched before the first load is black.
 */
#include "core/Mmain.h"
#include "core/Modini.h"
#include <cmath>

namespace Mmain {
namespace {
// Marks an entry whose low byte is a system colour index, not a red value; ToQColor turns SYS | 13
// into 0, 120, 215.
constexpr int32_t SYS = int32_t(0x80000000u);
// Columns of the three themes, slot 0 to 20.
constexpr int32_t Themes[3][PaletteSlotCount] = {
    {21, 0x404040, 0xA0A0A0, 0xF8F8F8, 0xA0A0A0, 0xF0F0F0, 0xC8C8C8, 0xE0E0E0, 0xF0F0F0, 0x909090,
     SYS | 22, 0x40D0FF, 0x404080, 0xE0E0E0, 0xE0E0E0, 0xFFFFFF, 0xC6C6C6, 0x000000, 0x000080, 0,
     0xE6E6E6},
    {21, 0x9C3801, 0xF2BA6F, 0xFFF7EB, 0xF2BA6F, 0xFFEDD5, 0xEED8BA, 0xFFEAD0, 0xFDF1E7, SYS | 13,
     SYS | 22, 0x90FF90, 0x006000, 0xFFEAD0, 0xFFEAD0, 0xFFFFFF, 0xF2BA6F, 0x000000, 0x802000, 0,
     0xFFF7EB},
    {21, 0x004000, 0x00D080, 0xC0FFFF, 0x00D080, 0xA0FFF0, 0xE1F1E1, 0xA0FFF0, 0xD0F0F0, 0x009000,
     0xFFFFFF, 0xC0E0FF, 0x800080, 0xA0FFF0, 0xA0FFF0, 0xFFFFFF, 0x00E096, 0x000000, 0x800080, 0,
     0xC0FFFF},
};
}

int WholeNumber(const QString& text, int fallback) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    // Tested while still a double, because converting one outside int's range is undefined:
    // "3000000000" gives fallback.
    if (!ok || !std::isfinite(d) || d > 2147483647.0 || d < -2147483648.0) return fallback;
    // A plain cast would round toward zero; floor turns "-1.5" into -2.
    return int(std::floor(d));
}

void LoadHospitalName() { HospitalName = Modini::ReadIni("system", "hname", "", Modini::IniPath()); }

// A fresh settings file may lack listindex and skinid; the workstation then
// starts with the report list and the first theme.
void LoadListIndex() { MainListMode = WholeNumber(Modini::ReadIni("system", "listindex", "", Modini::IniPath()), 1); }

void LoadTheme() {
    CurrentSkinId = WholeNumber(Modini::ReadIni("system", "skinid", "", Modini::IniPath()), 1);
    LoadThemePalette(CurrentSkinId);
}

void LoadThemePalette(const int& themeId) {
    // An unknown theme number leaves the palette as it was.
    if (themeId < 1 || themeId > 3) return;
    for (int i = 0; i < PaletteSlotCount; ++i) ThemePalette[i] = Themes[themeId - 1][i];
}

RgbParts SplitRgb(const int32_t& color) {
    RgbParts p;
    p.R = int16_t(color & 0xFF);
    // Dividing drops the red byte: 0xF2BA6F gives 0xBA6F / 256 = 0xBA.
    p.G = int16_t((color & 0xFFFF) / 256);
    p.B = int16_t(color / 65536);
    return p;
}

int32_t ColorAdd(int32_t color, int32_t delta) {
    int32_t r = (color & 0xFF) + delta;
    int32_t g = ((color / 256) % 256) + delta;
    int32_t b = ((color / 65536) % 256) + delta;
    // Unclamped, a channel's excess would carry into its neighbour when the three are recombined:
    // 0xF0 + 0x20 must stop at 255.
    if (delta > 0) {
        r = std::min(r, 255);
        g = std::min(g, 255);
        b = std::min(b, 255);
    } else if (delta < 0) {
        r = std::max(r, 0);
        g = std::max(g, 0);
        b = std::max(b, 0);
    }
    return r + g * 256 + b * 65536;
}

QColor ToQColor(int32_t color) {
    if (color & SYS) {
        switch (color & 0xFF) {
        case 13: return QColor(0, 120, 215);    // highlight
        case 22: return QColor(227, 227, 227);  // 3-D light
        case 15: return QColor(240, 240, 240);  // button face
        case 5: return QColor(255, 255, 255);   // window
        case 8: return QColor(0, 0, 0);         // window text
        default: return QColor(240, 240, 240);
        }
    }
    // Red is the lowest byte: 0x9C3801 paints as red 1, green 56, blue 156.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

QColor PaletteColor(int slot) { return ToQColor(ThemePalette[slot]); }
}
