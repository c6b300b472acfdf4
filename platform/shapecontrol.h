#pragma once
#include <QWidget>
#include <cstdint>

// The rectangle shape of the forms: a frame in BorderColor, BorderWidth
// pixels wide, drawn inside its area, over a fill in FillColor unless the
// fill is transparent. It takes no input. Colours are stored values
// (0x00BBGGRR or a system colour).
class ShapeControl : public QWidget {
    Q_OBJECT
public:
    enum FillStyleValue { vbFSSolid = 0, vbFSTransparent = 1 };
    explicit ShapeControl(QWidget* parent = nullptr);

    int32_t BorderColor() const { return m_border; }
    void SetBorderColor(int32_t c);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int w);
    int32_t FillColor() const { return m_fill; }
    void SetFillColor(int32_t c);
    int FillStyle() const { return m_fillStyle; }
    void SetFillStyle(int s);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int32_t m_border = 0;
    int m_borderWidth = 1;
    int32_t m_fill = 0;
    int m_fillStyle = vbFSTransparent;
};
