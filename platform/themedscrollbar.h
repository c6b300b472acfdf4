#pragma once
#include <QScrollBar>
#include <cstdint>
#include <functional>

// The maker's scroll bar: a value from 0 to its maximum, moved by the arrows,
// the track (LargeChange) and the thumb. OnChange runs whenever the value
// changes, also when the program sets it. A maximum below 0 is kept as given
// (the bar then offers only 0); a value set outside the range is held at its
// nearest end.
class ThemedScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit ThemedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    int Value() const { return value(); }
    void SetValue(int v);
    int Max() const { return m_max; }
    void SetMax(int m);
    int LargeChange() const { return pageStep(); }
    void SetLargeChange(int v) { setPageStep(std::max(1, v)); }
    // The bar's colour (a stored colour, 0x00BBGGRR).
    void SetColor(int32_t color);
    int32_t Color() const { return m_color; }

    std::function<void()> OnChange;

private:
    int m_max = 10;
    int32_t m_color = 0xE0E0E0;
};
