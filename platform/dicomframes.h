#pragma once
#include <QImage>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <QList>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class DcmFileFormat;

// One decoded frame, ready to be windowed and drawn.
struct DicomFrame {
    int width = 0;
    int height = 0;
    bool colour = false;
    // The pixels below (levels or rgb) hold the picture reduced by this
    // factor: each is the mean of a block of factor x factor pixels of the
    // frame (fewer at the right and bottom edges), in
    // pixelsAcross() x pixelsDown(). 1 for the frame itself.
    int factor = 1;
    int pixelsAcross() const { return (width + factor - 1) / factor; }
    int pixelsDown() const { return (height + factor - 1) / factor; }

    // Monochrome: the level of each pixel, row by row. A level q stands for
    // the value offset + q * step in the units after the modality rescale
    // (Hounsfield units for CT); step is 1 unless the values span more than
    // 65536 levels.
    std::vector<quint16> levels;
    int levelCount = 0;
    double offset = 0;
    double step = 1;
    // MONOCHROME1: the lowest value is shown white.
    bool inverted = false;

    // Colour: the pixels as 0xffRRGGBB.
    QImage rgb;

    // The object's own window (its first VOI window), when it has one.
    bool hasWindow = false;
    double windowCenter = 0;
    double windowWidth = 0;

    // The object's first VOI LUT, when it has one: the entry for each value
    // from voiLutFirst on (the first and the last entry also stand for the
    // values below and above), of voiLutBits bits each.
    std::vector<quint16> voiLut;
    int voiLutFirst = 0;
    int voiLutBits = 0;
    bool hasVoiLut() const { return !voiLut.empty(); }
    // The grey (0..255) that the VOI LUT gives a value.
    int voiLutGrey(double value) const;

    // Millimetres between the centres of adjacent rows and of adjacent
    // columns, from Pixel Spacing or else Imager Pixel Spacing; 0 when the
    // object gives neither.
    double rowSpacing = 0;
    double columnSpacing = 0;

    double minValue() const { return offset; }
    double maxValue() const { return offset + (levelCount > 0 ? levelCount - 1 : 0) * step; }
    double valueOf(int level) const { return offset + level * step; }
    // The value at a pixel of the frame: the modality value, or the grey of
    // a colour pixel (0..255).
    double value(int x, int y) const;
    // The frame reduced by factor (above); the frame itself for factor 1.
    std::shared_ptr<const DicomFrame> reduced(int factor) const;
    size_t byteSize() const;

    // The "enhanced" window: the span between the 1st and the 99th
    // percentile of the pixel values, computed once.
    std::pair<double, double> histogramWindow() const;

private:
    mutable std::optional<std::pair<double, double>> m_histogramWindow;
};

using DicomFramePtr = std::shared_ptr<const DicomFrame>;

// Why a file or a frame cannot be shown.
enum class DicomFault {
    None,
    Unreadable,   // no file, or neither DICOM nor a picture
    Damaged,      // its header and data disagree, or its decoder found the data damaged
    Unsupported,  // compressed in a way no decoder of ours reads
};

// What the viewer shows: a stack of frames from one file or from a series.
//
// A file is a DICOM object (its frames), or a JPEG or BMP picture (one
// frame). A series of two or more files is a stack of one frame per file,
// in the order given: frame k is the first frame of the k-th file.
//
// Frames are decoded when asked for and kept in a small cache of recently
// used frames, so that opening a long series or a large multi-frame object
// reads only what is shown. The frames about to be shown can be decoded
// ahead on the decoding threads (prefetch, DecodePool), so that stepping through a series
// overlaps decoding the next frame with drawing this one, and the tiles of a
// page are decoded side by side.
//
// The stack belongs to one thread (the viewer's), which never waits for a
// decode it will not show: frames are decoded ahead on threads shared by
// every stack, and what a stack gives up (closed, or opened on something
// else) ends there unseen, holding its thread until it ends. What has come
// is taken without waiting (frameAtHand); frame() decodes on the stack's
// own thread, or waits for the decode ahead, only for who needs the pixels
// at once.
class DicomFrameStack {
public:
    DicomFrameStack();
    ~DicomFrameStack();
    DicomFrameStack(const DicomFrameStack&) = delete;
    DicomFrameStack& operator=(const DicomFrameStack&) = delete;

    // Opens path. With a series that holds path among two or more files the
    // stack is that series, else the frames of path alone. The frame of
    // path (the first frame of the stack for a file alone) is decoded at
    // once. For a file alone: false when it cannot be read or decoded, and
    // the stack is then empty (openFault() says why). A series stays open
    // whatever its files hold, so that the others can be stepped to. With
    // decodeOpened false the frame of path is left to be decoded when
    // asked for (at the reduction it is shown at); a file alone is then
    // refused only for what its header and its frame's data tell without
    // decoding it.
    bool open(const QString& path, const QStringList& series = {}, bool decodeOpened = true);
    DicomFault openFault() const { return m_openFault; }
    void close();

    bool isEmpty() const { return count() == 0; }
    int count() const;
    // The position of the opened file in the stack (0 for a file alone).
    int openedIndex() const { return m_openedIndex; }
    // The file that frame index (from 0) comes from.
    QString fileOf(int index) const;

    // Frame index (from 0), decoded now unless it is in the cache or was
    // decoded ahead; null when it cannot be decoded or is outside the stack.
    // With a factor above 1 the frame reduced by it (DicomFrame::factor),
    // made as it is decoded, without the frame itself.
    // A frame found damaged is not decoded again; one whose file could not
    // be read is looked for again.
    DicomFramePtr frame(int index, int factor = 1);
    // Frame index (reduced by factor) when it is at hand: in the cache, or
    // decoded ahead and done. It is neither decoded nor waited for: null
    // while it is still to come (decodingAhead()), and when it could not be
    // decoded (fault()) or was not asked for.
    DicomFramePtr frameAtHand(int index, int factor = 1);
    // Whether frame index is stored uncompressed in a DICOM file, so that
    // reading it decodes nothing; its file's header is read (for a
    // series).
    bool storedUncompressed(int index) const;
    // Frame index without its pixels: its size and pixel spacing as its
    // header gives them, read without decoding it; null when they cannot
    // be read.
    DicomFramePtr outline(int index) const;
    // Why frame index could not be decoded; None when it was or has not
    // been tried.
    DicomFault fault(int index) const;
    // Starts decoding these frames (reduced by factor) on the decoding
    // threads (DecodePool), unless they are in the cache already. A new call
    // replaces the frames still waiting, and gives up the decodes of those it
    // does not name: they stop at their next step, or end unseen; until they
    // end they keep their thread and what they booked of the decoders'
    // memory.
    void prefetch(const QList<int>& indices, int factor = 1);
    // The same for frames each with its own reduction: (index, factor).
    void prefetch(const QList<std::pair<int, int>>& frames);
    // Whether frame index (reduced by factor) is waiting for a decoding
    // thread or being decoded on one: frame() would wait for it, and
    // frameAtHand() says it is still to come.
    bool decodingAhead(int index, int factor = 1) const;
    // ready is called on a decoding thread each time a frame decoded ahead
    // from what is open is ready to be taken. Set it before prefetching.
    void setReadyNotice(std::function<void()> ready);

    // The cache keeps at most about maxBytes of decoded frames, but never
    // fewer than minFrames of the most recently used ones (none larger than
    // maxBytes with minFrames 0).
    void setCacheLimit(size_t maxBytes, int minFrames);
    // Frames decoded since the stack was made, ahead or not (a diagnostic).
    int decodeCount() const;
    // Those of them handed to a decoder: a frame the checks before decoding
    // refuse is not (a diagnostic).
    int decoderRuns() const;

    // Registers DCMTK's JPEG, JPEG-LS and RLE decoders and ours for JPEG
    // 2000, starts reading DCMTK's data dictionary on a thread of its own
    // and starts the decoding threads. Call once at start-up, first thing;
    // later calls do nothing. The environment is left as it is.
    static void RegisterDecoders();

    struct Source;
    class Worker;

private:
    void remember(qint64 key, const DicomFramePtr& frame);
    bool cached(qint64 key) const;
    // The frame of key in the cache, made the most recently used; null
    // when it is not there.
    DicomFramePtr fromCache(qint64 key);

    std::shared_ptr<Source> m_source;
    int m_openedIndex = 0;
    DicomFault m_openFault = DicomFault::None;
    std::unique_ptr<Worker> m_worker;
    std::function<void()> m_ready;

    std::list<std::pair<qint64, DicomFramePtr>> m_cache;  // by key, most recent first
    size_t m_cacheBytes = 0;
    size_t m_maxBytes = 64u << 20;
    int m_minFrames = 2;
};
