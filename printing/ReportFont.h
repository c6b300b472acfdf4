#pragma once
#include <QString>
#include <cstdint>

// One of the nine report fonts ([font1] .. [font9] of options.ini).
struct ReportFontSetting {
    float Size = 0;
    QString Name;
    int32_t Color = 0;
    bool Bold = false;
    bool Italic = false;
    bool Strikethru = false;
    bool Underline = false;
};
