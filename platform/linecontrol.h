#pragma once
#include <QWidget>
#include <cstdint>

// The Line control: a straight line between two points of its container,
// in the container's pixel coordinates. It takes no input; the widget covers
// just the line's extent. The end point (X2, Y2) is not drawn, as with the
// picture box's line statement.
class LineControl : public QWidget {
    Q_OBJECT
public:
    explicit LineControl(QWidget* container = nullptr);

    int X1() const { return m_x1; }
    int Y1() const { return m_y1; }
    int X2() const { return m_x2; }
    int Y2() const { return m_y2; }
    void SetX1(int v) { SetPoints(v, m_y1, m_x2, m_y2); }
    void SetY1(int v) { SetPoints(m_x1, v, m_x2, m_y2); }
    void SetX2(int v) { SetPoints(m_x1, m_y1, v, m_y2); }
    void SetY2(int v) { SetPoints(m_x1, m_y1, m_x2, v); }
    void SetPoints(int x1, int y1, int x2, int y2);

    // A stored colour (0x00BBGGRR or a system colour).
    void SetBorderColor(int32_t color);
    int32_t BorderColor() const { return m_color; }
    void SetBorderWidth(int w);
    int BorderWidth() const { return m_width; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void place();
    int m_x1 = 0, m_y1 = 0, m_x2 = 0, m_y2 = 0;
    int32_t m_color = 0;
    int m_width = 1;
};
