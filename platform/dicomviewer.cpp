#include "platform/dicomviewer.h"

#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t CacheBytes = 32u << 20;

// The linear VOI function: values up to the window's lower edge are black,
// above its upper edge white, and the window itself spans 0..255.
inline int windowed(double v, double center, double width) {
    // A window one value wide (or less) splits the values in two.
    if (width <= 1) return v <= center - 0.5 ? 0 : 255;
    const double low = center - 0.5 - (width - 1) / 2;
    const double high = center - 0.5 + (width - 1) / 2;
    if (v <= low) return 0;
    if (v > high) return 255;
    return std::clamp(int(((v - (center - 0.5)) / (width - 1) + 0.5) * 255 + 0.5), 0, 255);
}

// The grey of each level of a monochrome frame under a window (or through
// the frame's VOI LUT), as 0xffGGGGGG.
std::vector<QRgb> monochromeTable(const DicomFrame& f, double center, double width, bool lut, bool inverted) {
    std::vector<QRgb> table(65536);
    const int n = std::clamp(f.levelCount, 1, 65536);
    for (int q = 0; q < n; ++q) {
        int y = lut ? f.voiLutGrey(f.valueOf(q)) : windowed(f.valueOf(q), center, width);
        if (inverted) y = 255 - y;
        table[size_t(q)] = 0xff000000u | quint32(y) * 0x010101u;
    }
    std::fill(table.begin() + n, table.end(), table[size_t(n - 1)]);
    return table;
}

QImage windowColour(const QImage& source, double center, double width, bool inverted) {
    // The plain window of a colour picture leaves it as it is.
    if (center == 128 && width == 256 && !inverted) return source;
    quint8 table[256];
    for (int v = 0; v < 256; ++v) {
        const int y = windowed(v, center, width);
        table[v] = quint8(inverted ? 255 - y : y);
    }
    QImage image(source.size(), QImage::Format_RGB32);
    if (image.isNull()) return image;
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < source.width(); ++x)
            dst[x] = qRgb(table[qRed(src[x])], table[qGreen(src[x])], table[qBlue(src[x])]);
    }
    return image;
}


// The screen pixels whose centres lie on the image, for a transform from
// image to screen that scales and moves (and perhaps mirrors). An image
// narrower or lower than a screen pixel (3 x 5000 fitted to a tile) still
// shows as one line of pixels: those whose centres lie nearest its own.
QRect shownArea(const QTransform& t, int width, int height) {
    const QRectF r = t.mapRect(QRectF(0, 0, width, height));
    int left = int(std::ceil(r.left() - 0.5)), right = int(std::floor(r.right() - 0.5));
    int top = int(std::ceil(r.top() - 0.5)), bottom = int(std::floor(r.bottom() - 0.5));
    if (right < left) left = right = int(std::floor(r.center().x()));
    if (bottom < top) top = bottom = int(std::floor(r.center().y()));
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// The image's rectangle in its own pixels, for drawing through t, widened
// about its centre to one screen pixel where it is narrower or lower: the
// same line of pixels that shownArea gives.
QRectF shownRect(const QTransform& t, int width, int height) {
    QRectF r(0, 0, width, height);
    const double across = 1 / std::max(std::abs(t.m11()), 1e-9), down = 1 / std::max(std::abs(t.m22()), 1e-9);
    if (r.width() < across) r = QRectF(width / 2.0 - across / 2, r.top(), across, r.height());
    if (r.height() < down) r = QRectF(r.left(), height / 2.0 - down / 2, r.width(), down);
    return r;
}

// Where each screen column (or row) of area samples the levels: the two
// neighbours and the weight of the second (0..256) when smooth, else the
// nearest.
struct Tap {
    int first = 0, second = 0, weight = 0;
};

std::vector<Tap> taps(int start, int count, double scale, double offset, int factor, int size, bool smooth) {
    std::vector<Tap> out(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The screen pixel's centre in reduced pixels.
        const double u = ((start + i + 0.5) - offset) / (scale * factor);
        Tap& t = out[size_t(i)];
        if (smooth) {
            const double s = u - 0.5;
            const int i0 = int(std::floor(s));
            t.first = std::clamp(i0, 0, size - 1);
            t.second = std::clamp(i0 + 1, 0, size - 1);
            t.weight = int(std::lround((s - i0) * 256));
        } else {
            t.first = t.second = std::clamp(int(std::floor(u)), 0, size - 1);
        }
    }
    return out;
}

// The part area of the screen picture of a monochrome frame: levels
// (reduced by factor, lw x lh) placed by t (full-size image to screen),
// sampled bilinearly (smooth) or to the nearest pixel, then looked up in
// table. Interpolating levels before the window keeps a window change to a
// table lookup per screen pixel.
// out is reused when it has the size already.
void resample(const quint16* levels, int lw, int lh, int factor, const QTransform& t, const QRect& area,
              const std::vector<QRgb>& table, bool smooth, QImage& out) {
    if (out.size() != area.size() || out.format() != QImage::Format_RGB32)
        out = QImage(area.size(), QImage::Format_RGB32);
    if (out.isNull() || table.size() < 65536) return;
    const int aw = area.width(), ah = area.height();
    const std::vector<Tap> xs = taps(area.x(), aw, t.m11(), t.dx(), factor, lw, smooth);
    const std::vector<Tap> ys = taps(area.y(), ah, t.m22(), t.dy(), factor, lh, smooth);
    const QRgb* lut = table.data();
    const Tap* xt = xs.data();
    if (!smooth) {
        for (int j = 0; j < ah; ++j) {
            QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(j));
            const quint16* row = levels + size_t(ys[size_t(j)].first) * lw;
            for (int i = 0; i < aw; ++i) dst[i] = lut[row[xt[i].first]];
        }
        return;
    }
    // Separable: each source row is resampled across once (into levels
    // times 256), then pairs of those rows are blended down. Convex blends
    // of 16-bit levels with 8-bit weights stay within 32 unsigned bits.
    std::vector<quint32> across[2] = {std::vector<quint32>(size_t(aw)), std::vector<quint32>(size_t(aw))};
    int held[2] = {-1, -1};
    auto rowAcross = [&](int y) -> const quint32* {
        for (int k = 0; k < 2; ++k)
            if (held[k] == y) return across[k].data();
        const int k = held[0] == -1 || (held[1] != -1 && held[0] < held[1]) ? 0 : 1;
        held[k] = y;
        quint32* h = across[size_t(k)].data();
        const quint16* row = levels + size_t(y) * lw;
        for (int i = 0; i < aw; ++i) {
            const quint32 w = quint32(xt[i].weight);
            h[i] = row[xt[i].first] * (256 - w) + row[xt[i].second] * w;
        }
        return h;
    };
    for (int j = 0; j < ah; ++j) {
        const Tap& yt = ys[size_t(j)];
        const quint32* top = rowAcross(yt.first);
        const quint32* bottom = rowAcross(yt.second);
        const quint32 wy = quint32(yt.weight), wt = 256 - wy;
        QRgb* dst = reinterpret_cast<QRgb*>(out.scanLine(j));
        for (int i = 0; i < aw; ++i) dst[i] = lut[(top[i] * wt + bottom[i] * wy + 32768) >> 16];
    }
}

}  // namespace

DicomViewer::DicomViewer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    setMouseTool(WindowLevelTool);
    updateCacheLimit();
    // A tile's frame decoded on a worker thread is shown when it comes.
    m_stack.setReadyNotice([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_tilesWaiting > 0) update();
            },
            Qt::QueuedConnection);
    });
}

DicomViewer::~DicomViewer() = default;

// ---- what is shown

QString DicomViewer::file() const { return m_current >= 0 ? m_stack.fileOf(m_current) : QString(); }

void DicomViewer::clearView() {
    m_stack.close();
    m_openFault = DicomFault::None;
    m_lensFrame.reset();
    m_lensIndex = -1;
    m_current = -1;
    m_prefetchedFrom = -1;
    m_userWindow.reset();
    m_autoWindows.clear();
    m_pan = {};
    m_measurements.clear();
    m_rendered.clear();
    m_lastAlone = -1;
    m_tileReductions.clear();
    m_pageLike.reset();
    m_spareImages.clear();
    m_dragging = false;
}

void DicomViewer::setFile(const QString& path, const QStringList& series) {
    clearView();
    // A series in tiles: its first page is decoded side by side, each frame
    // at the reduction it is shown at, not the opened one whole first.
    // In one tile a file alone is decoded now, so that one that cannot be
    // shown is refused at once (its hosts say so as they open it); the
    // opened frame of a series is read now only where reading it decodes
    // nothing, else it is decoded on the decoding threads and drawn when it
    // comes, the window black until then.
    const bool single = m_rows * m_columns == 1;
    const bool alone = series.size() < 2 || !series.contains(path);
    if (m_stack.open(path, series, single && alone)) {
        m_current = m_stack.openedIndex();
        if (single && !alone && m_stack.storedUncompressed(m_current)) m_stack.frame(m_current);
    } else {
        m_openFault = m_stack.openFault();
    }
    update();
}

QString DicomViewer::faultText(DicomFault fault) {
    switch (fault) {
    case DicomFault::None: return {};
    case DicomFault::Unreadable: return QStringLiteral("无法显示此图像\n无法读取文件");
    case DicomFault::Damaged: return QStringLiteral("无法显示此图像\n数据已损坏");
    case DicomFault::Unsupported: return QStringLiteral("无法显示此图像\n不支持的压缩格式");
    }
    return {};
}

QString DicomViewer::message() const {
    if (m_current < 0) return faultText(m_openFault);
    if (shownFrame(m_current)) return {};
    return faultText(m_stack.fault(m_current));
}

void DicomViewer::drawMessage(QPainter& p, const QRect& area, DicomFault fault) const {
    const QString text = faultText(fault);
    if (text.isEmpty()) return;
    p.save();
    p.setClipRect(area);
    QFont font = p.font();
    font.setPixelSize(std::clamp(std::min(area.width() / 12, area.height() / 6), 9, 16));
    p.setFont(font);
    p.setPen(QColor(220, 220, 220));
    p.drawText(area.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, text);
    p.restore();
}

int DicomViewer::frameIndex() const { return m_current + 1; }
int DicomViewer::frameCount() const { return m_stack.count(); }

void DicomViewer::setFrameIndex(int frame) {
    const int n = m_stack.count();
    if (n == 0) return;
    const int index = std::clamp(frame, 1, n) - 1;
    if (index == m_current) return;
    m_direction = index > m_current ? 1 : -1;
    m_current = index;
    if (!m_keepWindow) m_userWindow.reset();
    update();
}

void DicomViewer::stepFrame(int delta) {
    const int n = m_stack.count();
    if (n == 0) return;
    setFrameIndex(((m_current + delta) % n + n) % n + 1);
    if (delta) m_direction = delta > 0 ? 1 : -1;
}

void DicomViewer::reset(int value) {
    if (value != -1) return;
    clearView();
    update();
}

// ---- how it is shown

void DicomViewer::setDisplayMode(int mode) {
    if (mode != 1 && mode != 2 && mode != -1 && mode != -2) return;
    // Inverting keeps a window set by hand; changing the kind of window
    // drops it.
    if (std::abs(mode) != std::abs(m_displayMode)) m_userWindow.reset();
    m_displayMode = mode;
    update();
}

DicomViewer::Window DicomViewer::windowFor(int index, const DicomFrame& f) const {
    if (m_userWindow && m_userWindow->colour == f.colour) return *m_userWindow;
    Window w;
    w.colour = f.colour;
    if (f.colour) {
        if (std::abs(m_displayMode) == 2) {
            const auto [center, width] = f.histogramWindow();
            w.center = center;
            w.width = width;
        } else {
            w.center = 128;
            w.width = 256;
        }
        return w;
    }
    if (std::abs(m_displayMode) == 1 && f.hasWindow) {
        w.center = f.windowCenter;
        w.width = f.windowWidth;
        return w;
    }
    if (std::abs(m_displayMode) == 1 && f.hasVoiLut()) {
        // Shown through the table; a drag starts from the span it maps.
        w.lut = true;
        w.width = double(f.voiLut.size());
        w.center = f.voiLutFirst + w.width / 2;
        return w;
    }
    // A window worked out from the values is worked out once for an object,
    // from the first of its frames shown, so that stepping through its
    // frames keeps their contrast.
    const QString key = m_stack.fileOf(index) + QLatin1Char('\n') + QString::number(std::abs(m_displayMode));
    const auto known = m_autoWindows.constFind(key);
    if (known != m_autoWindows.constEnd()) return *known;
    if (std::abs(m_displayMode) == 2) {
        const auto [center, width] = f.histogramWindow();
        w.center = center;
        w.width = width;
    } else {
        // The linear function of this window takes the lowest value to
        // black and the highest to white, whatever the values' step.
        const double low = f.minValue(), high = f.maxValue();
        w.center = (low + high) / 2 + 0.5;
        w.width = high - low + 1;
    }
    if (index >= 0) m_autoWindows.insert(key, w);
    return w;
}

bool DicomViewer::invertedFor(const DicomFrame& f) const { return (m_displayMode < 0) != f.inverted; }

double DicomViewer::windowCenter() const {
    const DicomFramePtr f = shownFrame(m_current);
    return f ? windowFor(m_current, *f).center : 0;
}

double DicomViewer::windowWidth() const {
    const DicomFramePtr f = shownFrame(m_current);
    return f ? windowFor(m_current, *f).width : 0;
}

void DicomViewer::setWindow(double center, double width) {
    const DicomFramePtr f = shownFrame(m_current);
    if (!f || !std::isfinite(center) || !std::isfinite(width)) return;
    m_userWindow = Window{center, std::max(1.0, width), f->colour};
    update();
}

void DicomViewer::setFitToWindow(bool fit) {
    m_fit = fit;
    m_pan = {};
    update();
}

void DicomViewer::setZoom(int percent) {
    m_zoom = std::clamp(percent, 10, 1000);
    m_pan = {};
    update();
}

void DicomViewer::setMouseTool(int tool) {
    if (tool < WindowLevelTool || tool > MeasureTool) return;
    m_tool = tool;
    m_dragging = false;
    switch (tool) {
    case PanTool: setCursor(Qt::OpenHandCursor); break;
    case RegionWindowTool:
    case MeasureTool: setCursor(Qt::CrossCursor); break;
    default: setCursor(Qt::ArrowCursor); break;
    }
    update();
}

void DicomViewer::setTileLayout(int rows, int columns, int frameStep, int gap) {
    m_rows = std::clamp(rows, 1, 6);
    m_columns = std::clamp(columns, 1, 6);
    m_frameStep = std::max(1, frameStep);
    m_gap = std::clamp(gap, 0, 16);
    updateCacheLimit();
    update();
}

// The frames themselves: the one shown and the one before or after it,
// within the budget. The tiles keep their own reduced frames, and no frame
// beyond the budget is kept beside them: a page of large frames holds only
// the one being decoded.
void DicomViewer::updateCacheLimit() { m_stack.setCacheLimit(CacheBytes, m_rows * m_columns > 1 ? 0 : 2); }

void DicomViewer::setHorizontalFlip(bool on) {
    m_flipH = on;
    update();
}

void DicomViewer::setVerticalFlip(bool on) {
    m_flipV = on;
    update();
}

void DicomViewer::setInterpolation(int mode) {
    m_interpolation = mode ? 1 : 0;
    update();
}

void DicomViewer::setAnnotations(bool on) {
    m_annotations = on;
    update();
}

void DicomViewer::setKeepWindowAcrossFrames(bool on) { m_keepWindow = on; }

// ---- geometry

QRect DicomViewer::tileRect(int tile, QSize canvas) const {
    const int row = tile / m_columns, column = tile % m_columns;
    const double tw = (canvas.width() - m_gap * (m_columns - 1)) / double(m_columns);
    const double th = (canvas.height() - m_gap * (m_rows - 1)) / double(m_rows);
    const int x0 = int(std::lround(column * (tw + m_gap))), x1 = int(std::lround(column * (tw + m_gap) + tw));
    const int y0 = int(std::lround(row * (th + m_gap))), y1 = int(std::lround(row * (th + m_gap) + th));
    return QRect(x0, y0, std::max(1, x1 - x0), std::max(1, y1 - y0));
}

int DicomViewer::tileAt(QPoint pos) const {
    for (int t = 0; t < m_rows * m_columns; ++t)
        if (tileRect(t, size()).contains(pos)) return t;
    return -1;
}

int DicomViewer::frameOfTile(int tile) const {
    if (m_current < 0 || tile < 0) return -1;
    const int index = m_current + tile * m_frameStep;
    return index < m_stack.count() ? index : -1;
}

QTransform DicomViewer::imageTransform(const QRect& tile, const DicomFrame& f) const {
    const double aspect = f.rowSpacing > 0 && f.columnSpacing > 0 ? f.rowSpacing / f.columnSpacing : 1;
    const double sx = m_fit ? std::min(tile.width() / double(f.width), tile.height() / (f.height * aspect))
                            : m_zoom / 100.0;
    const double sy = sx * aspect;
    const double dw = f.width * sx, dh = f.height * sy;
    // Whole pixels, so that an image at 100 % lies on the screen's grid.
    const double x = std::floor(tile.x() + (tile.width() - dw) / 2 + m_pan.x());
    const double y = std::floor(tile.y() + (tile.height() - dh) / 2 + m_pan.y());
    QTransform t;
    t.translate(x, y);
    if (m_flipH) {
        t.translate(dw, 0);
        t.scale(-1, 1);
    }
    if (m_flipV) {
        t.translate(0, dh);
        t.scale(1, -1);
    }
    t.scale(sx, sy);
    return t;
}

// ---- rendering

int DicomViewer::reductionFor(const QTransform& t) {
    // Shrunk by a whole factor to no less than the shown size, so that
    // drawing samples an averaged picture.
    const double scale = std::max(std::abs(t.m11()), std::abs(t.m22()));
    return scale < 1 ? std::max(1, int(1 / scale)) : 1;
}

DicomViewer::Rendered& DicomViewer::prepared(int frameIndex, const DicomFramePtr& f, int factor) const {
    Rendered& r = m_rendered[frameIndex];
    if (r.frame != f || r.factor != factor) {
        // Only the reduced frame is kept, not the frame it was made from.
        r = Rendered{};
        r.index = frameIndex;
        r.factor = factor;
        r.frame = f->factor == 1 && factor > 1 ? f->reduced(factor) : f;
    }
    applyWindow(r);
    return r;
}

DicomFramePtr DicomViewer::shownFrame(int index) const {
    if (index < 0) return nullptr;
    const auto it = m_rendered.constFind(index);
    if (it != m_rendered.constEnd() && it->frame) return it->frame;
    return m_stack.frame(index);
}

DicomFramePtr DicomViewer::drawnFrame(int index) const {
    if (index < 0) return nullptr;
    const auto it = m_rendered.constFind(index);
    if (it != m_rendered.constEnd() && it->frame) return it->frame;
    return m_stack.frameAtHand(index);
}

void DicomViewer::applyWindow(Rendered& r) const {
    const Window w = windowFor(r.index, *r.frame);
    const bool inverted = invertedFor(*r.frame);
    if (r.hasWindow && r.center == w.center && r.windowWidth == w.width && r.lut == w.lut && r.inverted == inverted)
        return;
    if (r.frame->colour)
        r.windowed = windowColour(r.frame->rgb, w.center, w.width, inverted);
    else
        r.table = monochromeTable(*r.frame, w.center, w.width, w.lut, inverted);
    r.hasWindow = true;
    r.center = w.center;
    r.windowWidth = w.width;
    r.lut = w.lut;
    r.inverted = inverted;
    r.imageValid = false;
}

void DicomViewer::drawFrame(QPainter& p, const QRect& clip, int frameIndex, const DicomFramePtr& f,
                            const QTransform& t) const {
    Rendered& r = prepared(frameIndex, f, reductionFor(t));
    const DicomFrame& shown = *r.frame;
    const bool smooth = m_interpolation == 1;
    if (shown.colour) {
        p.save();
        p.setClipRect(clip);
        p.setTransform(t);
        p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        p.drawImage(shownRect(t, shown.width, shown.height), r.windowed, QRectF(r.windowed.rect()));
        p.restore();
        return;
    }
    // Monochrome: each screen pixel sampled from the levels and looked up.
    const QRect area = shownArea(t, shown.width, shown.height).intersected(clip);
    if (area.isEmpty()) return;
    if (!r.imageValid || r.area != area || r.transform != t || r.smooth != smooth) {
        if (r.image.isNull()) {
            // A picture of a frame no longer shown, when it has the size.
            for (int i = 0; i < m_spareImages.size(); ++i)
                if (m_spareImages[i].size() == area.size()) {
                    r.image = m_spareImages.takeAt(i);
                    break;
                }
        }
        resample(shown.levels.data(), shown.pixelsAcross(), shown.pixelsDown(), shown.factor, t, area, r.table, smooth,
                 r.image);
        r.area = area;
        r.transform = t;
        r.smooth = smooth;
        r.imageValid = true;
    }
    p.drawImage(area.topLeft(), r.image);
}

void DicomViewer::dropUnusedRenderings(const QList<int>& shownFrames) const {
    for (auto it = m_rendered.begin(); it != m_rendered.end();) {
        if (shownFrames.contains(it.key())) {
            ++it;
        } else {
            if (!it->image.isNull() && m_spareImages.size() < m_rows * m_columns) m_spareImages << it->image;
            it = m_rendered.erase(it);
        }
    }
}

double DicomViewer::measuredLength(const DicomFrame& f, const QLineF& line, bool* millimetres) const {
    const bool mm = f.rowSpacing > 0 && f.columnSpacing > 0;
    if (millimetres) *millimetres = mm;
    if (!mm) return line.length();
    return std::hypot(line.dx() * f.columnSpacing, line.dy() * f.rowSpacing);
}

void DicomViewer::paintTiles(QPainter& p, QSize canvas, bool interactive) const {
    p.fillRect(QRect(QPoint(0, 0), canvas), Qt::black);
    if (interactive) m_tilesWaiting = 0;
    if (m_current < 0) {
        m_rendered.clear();
        drawMessage(p, QRect(QPoint(0, 0), canvas), m_openFault);
        return;
    }
    QList<int> shown;
    const int tiles = m_rows * m_columns;
    // The frame of each tile as it was last drawn serves as long as it is
    // drawn at the same reduction: a tile keeps only what it shows, and a
    // new window or a repaint reads nothing again.
    auto keptFor = [&](int t) -> DicomFramePtr {
        const int index = frameOfTile(t);
        const auto kept = m_rendered.constFind(index);
        if (index < 0 || kept == m_rendered.constEnd() || !kept->frame) return nullptr;
        return reductionFor(imageTransform(tileRect(t, canvas), *kept->frame)) == kept->factor ? kept->frame : nullptr;
    };
    // Several tiles are decoded side by side, each straight to the reduction
    // it is shown at; that of a frame already known stands for the others
    // (the frames of a series are mostly of one size).
    int hint = 0;
    QList<int> missing;
    // On the screen a page of tiles is drawn as its frames come: those still
    // being decoded are left black and drawn by the paint that follows each.
    const bool asTheyCome = interactive && tiles > 1;
    int waiting = 0;
    // The hint is the least reduction that a frame of that size needs in
    // any tile (tiles differ by a pixel), so that it stays the same from
    // paint to paint while the page comes, and serves every tile.
    auto pageReduction = [&](const DicomFrame& like) {
        int least = 0;
        for (int t = 0; t < tiles; ++t) {
            const int r = reductionFor(imageTransform(tileRect(t, canvas), like));
            least = least ? std::min(least, r) : r;
        }
        return least;
    };
    // On the screen a frame that could not be decoded shows why in its
    // tile and is not asked for again (its file is looked for again when
    // the stack is opened anew, or drawn off the screen).
    auto knownFault = [&](int index) { return asTheyCome ? m_stack.fault(index) : DicomFault::None; };
    if (tiles > 1) {
        for (int t = 0; t < tiles; ++t) {
            const int index = frameOfTile(t);
            if (index < 0) continue;
            const auto kept = m_rendered.constFind(index);
            if (kept != m_rendered.constEnd() && kept->frame && !hint) {
                hint = pageReduction(*kept->frame);
                m_pageLike = kept->frame;
            }
            if (!keptFor(t) && knownFault(index) == DicomFault::None) missing << index;
        }
        // Nothing of this page drawn yet: the reduction of a frame like
        // the last page's, else the one the headers give.
        if (!hint && m_pageLike) hint = pageReduction(*m_pageLike);
        for (int t = 0; t < tiles && !hint; ++t) {
            const int index = frameOfTile(t);
            if (const DicomFramePtr outline = index >= 0 ? m_stack.outline(index) : nullptr) {
                hint = pageReduction(*outline);
                m_pageLike = outline;
            }
        }
    }
    // The frames not kept are decoded on the worker threads, each at the
    // reduction its tile needs when a frame of another size than the
    // hint's has shown it, else at the hint's. On the screen the viewer's
    // own thread decodes none of them: it draws those that have come and
    // leaves the others black, to be drawn by the paint that follows each.
    auto reductionOf = [&](int index) { return m_tileReductions.value(index, hint); };
    QList<std::pair<int, int>> asked;
    if (hint && !missing.isEmpty() && (asTheyCome || missing.size() > 1)) {
        for (int index : missing) asked.append({index, reductionOf(index)});
        m_stack.prefetch(asked);
    }
    bool askAgain = false;
    // On the screen one tile's frame is drawn when it is at hand, never
    // decoded nor waited for here: until it comes the frame drawn before
    // stays (the same frame drawn at another size, else the one of the step
    // before), and the paint that follows its decode draws it.
    const bool alone = interactive && tiles == 1;
    for (int t = 0; t < tiles; ++t) {
        const QRect tile = tileRect(t, canvas);
        int index = frameOfTile(t);
        if (index < 0) continue;
        DicomFramePtr f = keptFor(t);
        if (!f && knownFault(index) != DicomFault::None) {
            drawMessage(p, tile, knownFault(index));
            continue;
        }
        if (!f && alone) {
            f = m_stack.frameAtHand(index);
            if (!f) {
                const bool coming = m_stack.decodingAhead(index);
                const DicomFault fault = m_stack.fault(index);
                if (!coming && fault != DicomFault::None) {
                    drawMessage(p, tile, fault);
                    continue;
                }
                if (!coming) {
                    // Asked for at the step, but its decode was given up
                    // or taken for a picture written since: asked again.
                    QList<int> again{index};
                    const int n = m_stack.count();
                    const int next = ((index + m_direction) % n + n) % n;
                    if (next != index && m_stack.fault(next) == DicomFault::None) again << next;
                    m_stack.prefetch(again);
                }
                ++waiting;
                auto before = m_rendered.constFind(index);
                if (before == m_rendered.constEnd() || !before->frame) before = m_rendered.constFind(m_lastAlone);
                if (before == m_rendered.constEnd() || !before->frame) continue;
                index = before.key();
                f = before->frame;
            }
            m_lastAlone = index;
        }
        if (!f) {
            if (asTheyCome && hint && m_stack.decodingAhead(index, reductionOf(index))) {
                ++waiting;
                continue;
            }
            f = m_stack.frame(index, hint ? reductionOf(index) : 1);
            if (!f) {
                drawMessage(p, tile, m_stack.fault(index));
                continue;
            }
            const int needed = reductionFor(imageTransform(tile, *f));
            if (tiles > 1 && !hint) {
                hint = pageReduction(*f);
                m_pageLike = f;
            }
            // A frame reduced a little less than its tile needs is drawn as
            // it is; one of another size than the hint's at its own
            // reduction.
            const bool nearly = f->factor < needed && needed < 2 * f->factor;
            if (f->factor != needed && f->factor > 1 && !nearly) {
                if (needed % f->factor == 0) {
                    f = f->reduced(needed / f->factor);
                } else if (asTheyCome) {
                    m_tileReductions[index] = needed;
                    for (auto& frame : asked)
                        if (frame.first == index) frame.second = needed;
                    askAgain = true;
                    ++waiting;
                    continue;
                } else if (DicomFramePtr own = m_stack.frame(index, needed)) {
                    f = own;
                }
            }
        }
        shown << index;
        const QTransform transform = imageTransform(tile, *f);
        drawFrame(p, tile, index, f, transform);

        p.save();
        p.setClipRect(tile);
        // The distances measured on this frame.
        QPen pen(QColor(255, 220, 0));
        pen.setWidth(1);
        p.setPen(pen);
        for (const Measurement& m : m_measurements) {
            if (m.frame != index + 1) continue;
            const QLineF line = transform.map(m.line);
            p.drawLine(line);
            const QString text = QString::number(m.length, 'f', 1) + (m.millimetres ? " mm" : " 像素");
            p.drawText(line.p2() + QPointF(6, -6), text);
        }
        if (interactive && m_dragging && m_dragTile == t) {
            if (m_tool == MeasureTool) {
                p.drawLine(QLineF(m_pressPos, m_lastPos));
            } else if (m_tool == RegionWindowTool) {
                p.setPen(QPen(Qt::white, 1, Qt::DashLine));
                p.drawRect(QRect(m_pressPos, m_lastPos).normalized());
            } else if (m_tool == MagnifierTool) {
                // A lens of twice the shown scale around the pointer,
                // rendered from the frame's own pixels.
                const int side = std::clamp(std::min(tile.width(), tile.height()) / 3, 64, 256);
                const QRect lens(m_lastPos.x() - side / 2, m_lastPos.y() - side / 2, side, side);
                const QPointF c = m_lastPos;
                const QTransform lensTransform = transform * QTransform::fromTranslate(-c.x(), -c.y()) *
                                                 QTransform::fromScale(2, 2) * QTransform::fromTranslate(c.x(), c.y());
                p.setClipRect(lens.intersected(tile));
                p.fillRect(lens, Qt::black);
                if (f->colour) {
                    const Window w = windowFor(index, *f);
                    p.save();
                    p.setTransform(lensTransform);
                    p.setRenderHint(QPainter::SmoothPixmapTransform, m_interpolation == 1);
                    p.drawImage(shownRect(lensTransform, f->width, f->height),
                                windowColour(f->rgb, w.center, w.width, invertedFor(*f)));
                    p.restore();
                } else {
                    // From the frame's own levels, whatever the reduction.
                    const QRect area = shownArea(lensTransform, f->width, f->height).intersected(lens).intersected(tile);
                    // The frame itself when at hand, else as the tile keeps it.
                    const Rendered& r = m_rendered[index];
                    if (m_lensIndex != index) {
                        m_lensFrame = m_stack.frame(index);
                        m_lensIndex = index;
                    }
                    const DicomFramePtr full = m_lensFrame;
                    const DicomFrame& lensFrame = full ? *full : r.frame ? *r.frame : *f;
                    if (!area.isEmpty()) {
                        QImage part;
                        resample(lensFrame.levels.data(), lensFrame.pixelsAcross(), lensFrame.pixelsDown(),
                                 lensFrame.factor, lensTransform, area, r.table, m_interpolation == 1, part);
                        p.drawImage(area.topLeft(), part);
                    }
                }
                p.setClipRect(tile);
                p.setPen(QPen(Qt::white, 1));
                p.drawRect(lens.adjusted(0, 0, -1, -1));
            }
        }
        if (m_annotations) {
            const Window w = windowFor(index, *f);
            p.setPen(Qt::white);
            p.drawText(tile.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignTop,
                       QString("%1/%2\nW %3  L %4")
                           .arg(index + 1)
                           .arg(m_stack.count())
                           .arg(w.width, 0, 'f', 0)
                           .arg(w.center, 0, 'f', 0));
        }
        p.restore();
    }
    if (tiles > 1) {
        // Tile borders.
        p.setPen(QColor(64, 64, 64));
        for (int t = 0; t < tiles; ++t) p.drawRect(tileRect(t, canvas).adjusted(0, 0, -1, -1));
    }
    if (askAgain) {
        // Those still to come, with the reductions found since.
        QList<std::pair<int, int>> still;
        for (const auto& frame : asked)
            if (!shown.contains(frame.first)) still.append(frame);
        m_stack.prefetch(still);
    }
    dropUnusedRenderings(shown);
    if (interactive) m_tilesWaiting = waiting;
    m_pageReduction = hint;
}

void DicomViewer::paintEvent(QPaintEvent*) {
    // After a step, decode ahead what the next step the same way will show:
    // a single frame while this picture is drawn, the tiles of the next page
    // once this page is drawn (only then is their reduction known; decoded
    // whole, they would each hold the frame itself).
    const bool tiled = m_rows * m_columns > 1;
    if (!tiled) prefetchAhead();
    QPainter p(this);
    paintTiles(p, size(), true);
    if (tiled && m_tilesWaiting == 0) prefetchAhead();
}

void DicomViewer::prefetchAhead() {
    const int n = m_stack.count();
    if (n > 1 && m_current >= 0 && m_current != m_prefetchedFrom) {
        const int next = ((m_current + m_direction) % n + n) % n;
        // Those drawn now are kept by their tiles; tiles are decoded at the
        // reduction they are shown at.
        QList<int> ahead;
        int factor = 1;
        const bool tiled = m_rows * m_columns > 1;
        // In one tile the frame about to be drawn is asked for here (it may
        // be the one decoded ahead at the step before, still on its way: it
        // stays asked for); a file not found is looked for again at each
        // step to it.
        if (!tiled && !m_rendered.contains(m_current)) ahead << m_current;
        // A frame that could not be decoded is tried again only when shown.
        for (int t = 0; t < m_rows * m_columns && next + t * m_frameStep < n && ahead.size() < 4; ++t) {
            const int index = next + t * m_frameStep;
            if (!m_rendered.contains(index) && m_stack.fault(index) == DicomFault::None && !ahead.contains(index))
                ahead << index;
        }
        if (tiled) {
            // Nothing drawn (the page's frames could not be decoded): their
            // reduction is not known.
            if (m_rendered.isEmpty() || !m_pageReduction) return;
            factor = m_pageReduction;
        }
        m_prefetchedFrom = m_current;
        QList<std::pair<int, int>> frames;
        for (int index : ahead) frames.append({index, tiled ? m_tileReductions.value(index, factor) : 1});
        m_stack.prefetch(frames);
    }
}

QImage DicomViewer::shownImage() const {
    if (m_current < 0) return {};
    const QSize canvas = size().isEmpty() ? sizeHint() : size();
    QImage image(canvas, QImage::Format_RGB32);
    if (image.isNull()) return image;
    QPainter p(&image);
    paintTiles(p, canvas, false);
    return image;
}

bool DicomViewer::saveImage(const QString& path) const {
    if (m_current < 0 || path.isEmpty()) return false;
    const QImage image = shownImage();
    if (image.isNull()) return false;
    const bool bmp = path.endsWith(".bmp", Qt::CaseInsensitive);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    QImageWriter writer(&out, bmp ? "BMP" : "JPG");
    if (!bmp) writer.setQuality(95);
    if (!writer.write(image)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

QList<DicomViewer::Measurement> DicomViewer::measurements() const { return m_measurements; }

// ---- mouse tools

void DicomViewer::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const int tile = tileAt(e->position().toPoint());
    const int index = frameOfTile(tile);
    const DicomFramePtr f = drawnFrame(index);
    if (!f) return;
    m_dragging = true;
    m_dragTile = tile;
    m_pressPos = m_lastPos = e->position().toPoint();
    m_pressWindow = windowFor(index, *f);
    if (m_tool == PanTool) setCursor(Qt::ClosedHandCursor);
    update();
}

void DicomViewer::mouseMoveEvent(QMouseEvent* e) {
    if (!m_dragging) return;
    const QPoint pos = e->position().toPoint();
    switch (m_tool) {
    case WindowLevelTool: {
        const DicomFramePtr f = drawnFrame(frameOfTile(m_dragTile));
        if (!f) break;
        // Dragging across the viewer's shorter side spans the frame's range.
        const double range = f->colour ? 256 : std::max(1.0, f->maxValue() - f->minValue());
        const double perPixel = range / std::max(200, std::min(width(), height()));
        const QPoint d = pos - m_pressPos;
        Window w = m_pressWindow;
        w.lut = false;
        w.width = std::max(1.0, w.width + d.x() * perPixel);
        w.center = w.center + d.y() * perPixel;
        m_userWindow = w;
        break;
    }
    case PanTool: m_pan += QPointF(pos - m_lastPos); break;
    default: break;
    }
    m_lastPos = pos;
    update();
}

void DicomViewer::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_dragging) return;
    m_dragging = false;
    m_lastPos = e->position().toPoint();
    const int index = frameOfTile(m_dragTile);
    const DicomFramePtr f = drawnFrame(index);
    if (f && (m_tool == RegionWindowTool || m_tool == MeasureTool)) {
        const QTransform toImage = imageTransform(tileRect(m_dragTile, size()), *f).inverted();
        const QPointF a = toImage.map(QPointF(m_pressPos)), b = toImage.map(QPointF(m_lastPos));
        if (m_tool == MeasureTool && a != b) {
            Measurement m;
            m.frame = index + 1;
            m.line = QLineF(a, b);
            m.length = measuredLength(*f, m.line, &m.millimetres);
            m_measurements << m;
        } else if (m_tool == RegionWindowTool) {
            const QRect region = QRectF(a, b).normalized().toAlignedRect().intersected(QRect(0, 0, f->width, f->height));
            if (!region.isEmpty()) {
                double low = 0, high = 0;
                bool first = true;
                for (int y = region.top(); y <= region.bottom(); ++y)
                    for (int x = region.left(); x <= region.right(); ++x) {
                        const double v = f->value(x, y);
                        if (first || v < low) low = v;
                        if (first || v > high) high = v;
                        first = false;
                    }
                m_userWindow = Window{(low + high) / 2 + 0.5, high - low + 1, f->colour};
            }
        }
    }
    if (m_tool == PanTool) setCursor(Qt::OpenHandCursor);
    m_lensFrame.reset();
    m_lensIndex = -1;
    update();
}
