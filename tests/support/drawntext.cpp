/*
 * Renders a widget onto a paint device that has no pixels and keeps the text the painter passes
 * down. Of gives a Device the widget's size and renders into it. The Recorder behind it appends a
 * Run for each text item and ignores shapes and images. Within then works on that list alone, so
 * one rendering can answer questions about many boxes.
 */
#include "support/drawntext.h"
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QWidget>
#include <algorithm>
#include <climits>

namespace DrawnText {
namespace {
// A paint engine that keeps the text items it is given and draws nothing.
class Recorder : public QPaintEngine {
public:
    Recorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        // Text items come in the painter's current coordinates, so the latest transform is kept to
        // map them. Under a shift of (40, 10) a text at (2, 12) is recorded at (42, 22).
        if (state.state() & QPaintEngine::DirtyTransform) m_transform = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        runs.append({item.text(), m_transform.map(p), item.width()});
    }
    Type type() const override { return QPaintEngine::User; }
    QList<Run> runs;

private:
    QTransform m_transform;
};

class Device : public QPaintDevice {
public:
    explicit Device(const QSize& size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    Recorder& engine() { return m_engine; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        // Millimetres at 96 dots per inch in whole numbers: 960 pixels give 254 mm, which agrees
        // with the dpi answers below.
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QSize m_size;
    mutable Recorder m_engine;
};
}

QList<Run> Of(QWidget* widget) {
    Device device(widget->size());
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.engine().runs;
}

QString Within(const QList<Run>& runs, const QRectF& box) {
    QList<Run> inside;
    for (const Run& r : runs)
        if (box.contains(r.Origin)) inside.append(r);
    // Only x is compared, so the box should cover a single line of text. Runs that start at the
    // same x stay in the order drawn.
    std::stable_sort(inside.begin(), inside.end(), [](const Run& a, const Run& b) { return a.Origin.x() < b.Origin.x(); });
    QString text;
    for (const Run& r : inside) text += r.Text;
    return text;
}
}
