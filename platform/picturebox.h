#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

// A picture box in pixel scale with a persistent drawing: what is drawn with
// Line and Print stays until Cls or a resize, and survives every repaint.
// Colours are stored values (0x00BBGGRR or a system colour).
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void SetBackColor(int32_t color);
    int32_t BackColor() const { return m_back; }
    int32_t ForeColor = 0;
    int DrawWidth = 1;
    double CurrentX = 0, CurrentY = 0;

    // 0: no border; 1: a one-pixel frame, inside which the drawing area
    // (ScaleWidth x ScaleHeight) lies.
    int BorderStyle() const { return m_border; }
    void SetBorderStyle(int style);

    int ScaleWidth() const { return std::max(0, width() - 2 * m_border); }
    int ScaleHeight() const { return std::max(0, height() - 2 * m_border); }

    // Clears the drawing to the back colour.
    void Cls();
    // A line from (x1,y1) to (x2,y2) in ForeColor; the end point is not drawn,
    // as with the forms runtime's line statement.
    void Line(double x1, double y1, double x2, double y2);
    void Line(double x1, double y1, double x2, double y2, int32_t color);
    // Prints text at CurrentX/CurrentY in the box's font and ForeColor.
    void Print(const QString& text);
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;
    void PaintPicture(const QImage& image, double x, double y, double w = -1, double h = -1);

    // The drawing as it stands (for tests and printing).
    const QImage& Image() const;

    // Called after each resize (the box's Resize event) and when the box
    // needs painting afresh (its Paint event).
    std::function<void()> OnResize;
    std::function<void()> OnPaint;

    // Mouse events with the forms' codes: button 1 left, 2 right, 4 middle;
    // shift 1 Shift, 2 Ctrl, 4 Alt; x and y in pixels of the drawing area.
    // OnMouseDown runs for every press; OnClick when the left button is
    // released over the box it was pressed on.
    std::function<void(int button, int shift, double x, double y)> OnMouseDown;
    std::function<void()> OnClick;

    // Free text the program keeps on the box.
    QString Tag;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void ensureImage() const;
    QSize drawingSize() const;
    static void fillRun(QImage& img, const QRect& rect, QRgb pixel);
    void refresh();
    // Null while nothing is drawn, or only the runs below.
    mutable QImage m_image;
    // Straight solid lines drawn while there is no image: the pixels each
    // sets, for a drawing of m_runsSize. A box that draws many (a gradient,
    // a handler that draws at every paint) takes an image instead.
    struct Run {
        QRect rect;
        QRgb pixel;
    };
    static constexpr size_t MaxRuns = 16;
    mutable std::vector<Run> m_runs;
    QSize m_runsSize;
    bool m_painting = false;
    bool m_leftPressed = false;
    int32_t m_back = 0xF0F0F0;
    int m_border = 0;
};
