#pragma once
#include "platform/dicomframes.h"

#include <QHash>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

// The DICOM viewer control of the report editor's picture page and of the
// image browser. It shows a DICOM object (every frame of it), a JPEG or BMP
// picture, or a series as a stack of frames, in one tile or a grid of
// tiles, with window/level, zoom, flips and the mouse tools, and writes what
// it shows to a JPEG or BMP file.
//
// Frames are decoded only when they are shown (see DicomFrameStack); a
// change of window, display mode, zoom or flip renders the decoded frame
// again without reading the file. On the screen the window thread decodes
// no frame of a page it turns to: it asks for them on the decoding threads
// and draws each when it comes. What needs the pixels at once reads them
// there: a picture written (saveImage, shownImage), the window of the
// frame shown (windowCenter, windowWidth, setWindow), message(), a file
// alone as it is opened in one tile, and the magnifier.
class DicomViewer : public QWidget {
    Q_OBJECT
public:
    explicit DicomViewer(QWidget* parent = nullptr);
    ~DicomViewer() override;

    // ---- what is shown

    // The file of the frame shown (in the first tile); empty when nothing
    // is shown. Setting it loads and shows the file; a file that cannot be
    // read or decoded leaves the viewer empty but for a short line that says
    // why (message()). Given a series (the files of one series in their
    // order) that holds the file, frame k is the k-th file of the series and
    // the file's own position is shown, whether or not it can be decoded: a
    // tile whose frame cannot be shows the line in its place. In one tile a
    // series' frame that must be decoded is drawn when it comes, the
    // viewer black until then; an uncompressed one is read at once.
    QString file() const;
    void setFile(const QString& path, const QStringList& series = {});
    // The line shown in place of the first tile's picture (or of the file
    // that could not be opened): "无法显示此图像" and the reason on a second
    // line; empty when there is a picture or nothing was asked for.
    QString message() const;

    // The frame shown in the first tile, from 1; 0 when nothing is shown.
    // A number outside 1..frameCount() shows the nearest frame. On the
    // screen one tile keeps the frame drawn before until the new one comes
    // (tilesWaiting()); the mouse tools act only on the frame asked for,
    // once it is drawn.
    int frameIndex() const;
    void setFrameIndex(int frame);
    int frameCount() const;
    // Moves by delta frames, from the last frame round to the first and
    // back.
    void stepFrame(int delta);

    // Writing -1 empties the viewer; other values do nothing.
    void reset(int value);

    // ---- how it is shown

    // 1 plain ("黑白": the object's own window, else its VOI LUT, else its
    // full range), 2 enhanced ("增强": the span of the 1st to 99th
    // percentile of the values); -1 and -2 the same inverted. A window
    // worked out from the values is worked out once for each object, from
    // the first of its frames shown. Inverting keeps a window set by
    // hand; going from plain to enhanced or back drops it.
    int displayMode() const { return m_displayMode; }
    void setDisplayMode(int mode);

    // The window of the first tile's frame, in the object's values after the
    // modality rescale (0..255 per channel for colour). A window set here or
    // with the mouse applies to every tile until another file is opened,
    // the display mode goes from plain to enhanced or back, or the viewer
    // is reset (and, with keepWindowAcrossFrames off, until the frame
    // changes).
    double windowCenter() const;
    double windowWidth() const;
    void setWindow(double center, double width);

    // True: each frame fills its tile; false: zoom applies (percent of the
    // image's own pixels; 10 to 1000).
    bool fitToWindow() const { return m_fit; }
    void setFitToWindow(bool fit);
    int zoom() const { return m_zoom; }
    void setZoom(int percent);

    // Mouse tools (left button):
    enum MouseTool {
        WindowLevelTool = 1,  // drag: right widens the window, down raises the level
        RegionWindowTool = 2, // drag a rectangle: the window spans its values
        MagnifierTool = 3,    // a lens of twice the scale while pressed
        PanTool = 4,          // drag the image
        MeasureTool = 5,      // drag a line: its length in mm (pixels without spacing)
    };
    int mouseTool() const { return m_tool; }
    void setMouseTool(int tool);

    // Tiles: rows x columns (1 to 6 each); tile t (row by row) shows frame
    // frameIndex() + t * frameStep. The gap is the space between tiles in
    // pixels.
    void setTileLayout(int rows, int columns, int frameStep = 1, int gap = 0);
    int tileRows() const { return m_rows; }
    int tileColumns() const { return m_columns; }

    // Mirror images left to right (horizontal) and top to bottom (vertical).
    bool horizontalFlip() const { return m_flipH; }
    void setHorizontalFlip(bool on);
    bool verticalFlip() const { return m_flipV; }
    void setVerticalFlip(bool on);

    // The hosts set the viewer up with interpolation 1, annotations off,
    // keepWindowAcrossFrames on, fitToWindow on and verticalFlip off.

    // Scaling: 0 nearest pixel, 1 smooth.
    int interpolation() const { return m_interpolation; }
    void setInterpolation(int mode);
    // Frame number and window written in the corner of each tile.
    bool annotations() const { return m_annotations; }
    void setAnnotations(bool on);
    // True: a window set by hand stays when the frame changes; false: each
    // frame starts from its own window.
    bool keepWindowAcrossFrames() const { return m_keepWindow; }
    void setKeepWindowAcrossFrames(bool on);

    // ---- output

    // Writes what is shown (all tiles and measurements, at the viewer's
    // size) to path: BMP when the name ends in ".bmp", else JPEG. False
    // when nothing is shown or the file cannot be written.
    bool saveImage(const QString& path) const;
    // What is shown, as saveImage writes it.
    QImage shownImage() const;

    // The distances measured on the frames shown, in the order drawn.
    struct Measurement {
        int frame = 0;  // from 1
        QLineF line;    // image pixels
        double length = 0;
        bool millimetres = false;  // false: length in pixels
    };
    QList<Measurement> measurements() const;

    // Frames decoded so far for the current stack, those decoded ahead for
    // the next step included (a diagnostic).
    int decodeCount() const { return m_stack.decodeCount(); }
    // Tiles whose frames were still being decoded at the last paint on the
    // screen: left black, or in one tile showing the frame drawn before;
    // each is drawn when its frame comes. 0 when that paint drew the whole
    // page.
    int tilesWaiting() const { return m_tilesWaiting; }

    QSize sizeHint() const override { return {512, 512}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    struct Window {
        double center = 0;
        double width = 1;
        bool colour = false;
        bool lut = false;  // through the frame's VOI LUT rather than linear
    };
    // What is kept between paints for a frame on the screen: the frame
    // reduced to about the shown size (the frame itself is not kept), the
    // grey of each level under the window, and the last picture made of it.
    struct Rendered {
        int index = -1;
        DicomFramePtr frame;              // reduced by factor
        int factor = 0;                   // reduction: 1 is the frame itself
        std::vector<QRgb> table;          // monochrome: 0xffGGGGGG per level
        QImage windowed;                  // colour: the reduced picture windowed
        bool hasWindow = false;
        double center = 0, windowWidth = 0;
        bool lut = false;
        bool inverted = false;
        QImage image;                     // monochrome: the picture for area
        QRect area;
        QTransform transform;
        bool smooth = false;
        bool imageValid = false;
    };
    void clearView();
    static QString faultText(DicomFault fault);
    void drawMessage(QPainter& p, const QRect& area, DicomFault fault) const;
    void prefetchAhead();
    void paintTiles(QPainter& p, QSize canvas, bool interactive) const;
    QRect tileRect(int tile, QSize canvas) const;
    int tileAt(QPoint pos) const;
    int frameOfTile(int tile) const;  // from 0, -1 for none
    QTransform imageTransform(const QRect& tile, const DicomFrame& f) const;
    // The window of frame index (from 0).
    Window windowFor(int index, const DicomFrame& f) const;
    bool invertedFor(const DicomFrame& f) const;
    static int reductionFor(const QTransform& imageToScreen);
    Rendered& prepared(int frameIndex, const DicomFramePtr& f, int factor) const;
    // Frame index as last drawn (perhaps reduced), else decoded.
    DicomFramePtr shownFrame(int index) const;
    // Frame index as last drawn, else when it is at hand; never decoded:
    // what the mouse tools act on.
    DicomFramePtr drawnFrame(int index) const;
    void applyWindow(Rendered& r) const;
    void drawFrame(QPainter& p, const QRect& clip, int frameIndex, const DicomFramePtr& f, const QTransform& t) const;
    void dropUnusedRenderings(const QList<int>& shownFrames) const;
    double measuredLength(const DicomFrame& f, const QLineF& line, bool* millimetres) const;
    void updateCacheLimit();

    mutable DicomFrameStack m_stack;
    DicomFault m_openFault = DicomFault::None;  // why the file asked for shows nothing
    int m_current = -1;  // frame of the first tile, from 0
    int m_direction = 1; // of the last step: +1 or -1
    int m_prefetchedFrom = -1;
    int m_displayMode = 1;
    std::optional<Window> m_userWindow;
    // The windows worked out from the values, by object and kind.
    mutable QHash<QString, Window> m_autoWindows;
    bool m_fit = true;
    int m_zoom = 100;
    int m_tool = WindowLevelTool;
    int m_rows = 1, m_columns = 1, m_frameStep = 1, m_gap = 0;
    bool m_flipH = false, m_flipV = false;
    int m_interpolation = 1;
    bool m_annotations = false;
    bool m_keepWindow = true;
    QPointF m_pan;
    QList<Measurement> m_measurements;

    // Mouse interaction.
    bool m_dragging = false;
    int m_dragTile = -1;
    QPoint m_pressPos, m_lastPos;
    Window m_pressWindow;
    // The frame itself under the magnifier, held while it is used (the
    // stack keeps no large frame while tiles are shown).
    mutable DicomFramePtr m_lensFrame;
    mutable int m_lensIndex = -1;

    mutable QHash<int, Rendered> m_rendered;
    mutable int m_tilesWaiting = 0;
    // The frame last drawn on the screen in one tile: drawn on while the
    // next one is still to come.
    mutable int m_lastAlone = -1;
    // The reduction at which the last page of tiles was decoded.
    mutable int m_pageReduction = 0;
    // The frames of another size than the page's, by index, with the
    // reduction their tiles need.
    mutable QHash<int, int> m_tileReductions;
    // A frame (or its outline) of the size that gave the page's reduction:
    // the next page's frames are likely of that size too.
    mutable DicomFramePtr m_pageLike;
    mutable QList<QImage> m_spareImages;
};
