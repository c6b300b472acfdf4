#pragma once
#include <QColor>
#include <QString>
#include <array>
#include <cstdint>

// Process-wide state shared by every form of the workstation.
namespace Mmain {

// Palette slot numbers.
enum PaletteSlot {
    TitleBarHeight = 0,
    ThemeLineColor,
    GradientColor1,
    GradientColor2,
    BarGradientColor1,
    BarGradientColor2,
    FormBackColor,
    ToolbarBackColor,
    PanelBackColor,
    MenuBarColor1,
    MenuBarColor2,
    MenuBarColor3,
    MenuBarColor4,
    ButtonColor1,
    ButtonColor2,
    ButtonColor3,
    ButtonColor4,
    ButtonColor5,
    ButtonColor6,
    ButtonColor7,
    ActiveListButtonColor,
    PaletteSlotCount
};

inline QString HospitalName;
inline int MainListMode = 0;
inline int CurrentSkinId = 0;
inline std::array<int32_t, PaletteSlotCount> ThemePalette{};

// Signed-in user (set by the sign-in form).
inline QString CurrentUserId;
inline QString CurrentUserName;
inline std::array<bool, 8> UserRights{};

// The report image slots: element k-1 is true while slot k holds a picture
// that the report editor's next save stores (element 4 is not used).
inline std::array<bool, 5> ImageSlotFlags{};

struct RgbParts {
    int16_t R = 0, G = 0, B = 0;
};

void LoadHospitalName();
void LoadListIndex();
void LoadTheme();
void LoadThemePalette(const int& themeId);
RgbParts SplitRgb(const int32_t& color);
int32_t ColorAdd(int32_t color, int32_t delta);

// A stored colour (0x00BBGGRR, or a system colour with the top bit set) as a
// colour that can be painted.
QColor ToQColor(int32_t color);
// The palette slot as a paintable colour.
QColor PaletteColor(int slot);
// Converts a setting's text as the loaders do: the greatest whole number not
// above its decimal value; absent or non-numeric text gives fallback.
int WholeNumber(const QString& text, int fallback);
}
