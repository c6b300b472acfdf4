#include "platform/dicomframes.h"
#include "platform/decodepool.h"
#include "platform/jpeg2000codec.h"
#include "platform/losslessjpeg.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcfcache.h"
#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcrledrg.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/dcmimage/diregist.h"  // colour images (RGB, YBR, palette)
#include "dcmtk/dcmimgle/dcmimage.h"
#include "dcmtk/dcmimgle/dipixel.h"
#include "dcmtk/dcmjpeg/djdecode.h"
#include "dcmtk/dcmjpls/djdecode.h"
#include "dcmtk/oflog/appender.h"
#include "dcmtk/oflog/logger.h"
#include "dcmtk/oflog/spi/logevent.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// ---- DicomFrame

double DicomFrame::value(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    x /= factor;
    y /= factor;
    if (colour) return qGray(rgb.pixel(x, y));
    return valueOf(levels[size_t(y) * pixelsAcross() + x]);
}

namespace {
// Monochrome levels reduced by factor: each the mean of a factor x factor
// block (fewer at the right and bottom edges).
std::vector<quint16> reduceLevels(const quint16* levels, int width, int height, int factor) {
    const int rw = (width + factor - 1) / factor, rh = (height + factor - 1) / factor;
    std::vector<quint16> out(size_t(rw) * rh);
    std::vector<quint32> sums(static_cast<size_t>(rw));
    for (int oy = 0; oy < rh; ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        const int y0 = oy * factor, y1 = std::min(height, y0 + factor);
        for (int y = y0; y < y1; ++y) {
            const quint16* line = levels + size_t(y) * width;
            for (int ox = 0; ox < rw; ++ox) {
                const int x0 = ox * factor, x1 = std::min(width, x0 + factor);
                quint32 s = 0;
                for (int x = x0; x < x1; ++x) s += line[x];
                sums[size_t(ox)] += s;
            }
        }
        quint16* dst = out.data() + size_t(oy) * rw;
        const int rows = y1 - y0;
        for (int ox = 0; ox < rw; ++ox) {
            const int columns = std::min(width, (ox + 1) * factor) - ox * factor;
            const quint32 n = quint32(rows * columns);
            dst[ox] = quint16((sums[size_t(ox)] + n / 2) / n);
        }
    }
    return out;
}
}

std::shared_ptr<const DicomFrame> DicomFrame::reduced(int by) const {
    auto r = std::make_shared<DicomFrame>();
    r->width = width;
    r->height = height;
    r->colour = colour;
    r->factor = std::max(1, by) * factor;
    r->levelCount = levelCount;
    r->offset = offset;
    r->step = step;
    r->inverted = inverted;
    r->hasWindow = hasWindow;
    r->windowCenter = windowCenter;
    r->windowWidth = windowWidth;
    r->voiLut = voiLut;
    r->voiLutFirst = voiLutFirst;
    r->voiLutBits = voiLutBits;
    r->rowSpacing = rowSpacing;
    r->columnSpacing = columnSpacing;
    if (by <= 1) {
        r->levels = levels;
        r->rgb = rgb;
    } else if (colour) {
        r->rgb = rgb.scaled(r->pixelsAcross(), r->pixelsDown(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        r->levels = reduceLevels(levels.data(), pixelsAcross(), pixelsDown(), by);
    }
    return r;
}

int DicomFrame::voiLutGrey(double value) const {
    if (voiLut.empty()) return 0;
    // As DCMTK maps a value through a VOI LUT onto 8 bits.
    const double v = std::floor(value) - voiLutFirst;
    const size_t k = v <= 0 ? 0 : std::min(size_t(v), voiLut.size() - 1);
    return std::clamp(int(voiLut[k] * 256.0 / double(1u << voiLutBits)), 0, 255);
}

size_t DicomFrame::byteSize() const {
    return sizeof(DicomFrame) + (levels.size() + voiLut.size()) * sizeof(quint16) + size_t(rgb.sizeInBytes());
}

std::pair<double, double> DicomFrame::histogramWindow() const {
    if (m_histogramWindow) return *m_histogramWindow;
    std::vector<quint32> histogram;
    size_t total = 0;
    if (colour) {
        histogram.assign(256, 0);
        for (int y = 0; y < rgb.height(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) ++histogram[qGray(line[x])];
        }
        total = size_t(rgb.width()) * rgb.height();
    } else {
        histogram.assign(size_t(std::max(levelCount, 1)), 0);
        for (quint16 q : levels) ++histogram[q];
        total = levels.size();
    }
    // The 1st and the 99th percentile.
    const size_t lowCount = total / 100;
    const size_t highCount = total - total / 100;
    size_t running = 0;
    int low = 0, high = int(histogram.size()) - 1;
    bool lowFound = false;
    for (size_t q = 0; q < histogram.size(); ++q) {
        running += histogram[q];
        if (!lowFound && running > lowCount) {
            low = int(q);
            lowFound = true;
        }
        if (running >= highCount) {
            high = int(q);
            break;
        }
    }
    const double lowValue = colour ? low : valueOf(low);
    const double highValue = colour ? high : valueOf(high);
    // As the full range: the lower percentile black, the upper white.
    const double width = highValue - lowValue + 1;
    m_histogramWindow = std::make_pair((lowValue + highValue) / 2 + 0.5, width);
    return *m_histogramWindow;
}

// ---- decoding

namespace {

bool isDicomFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(132);
    return head.size() == 132 && head.mid(128, 4) == "DICM";
}

double firstValue(DcmItem* item, const DcmTagKey& tag, unsigned long pos, bool& found) {
    Float64 v = 0;
    found = item->findAndGetFloat64(tag, v, pos).good();
    if (!found) found = item->findAndGetFloat64(tag, v, pos, OFTrue).good();  // functional groups
    return v;
}

void readSpacing(DcmItem* item, DicomFrame& f) {
    for (const DcmTagKey& tag : {DCM_PixelSpacing, DCM_ImagerPixelSpacing}) {
        bool rowFound = false, columnFound = false;
        const double row = firstValue(item, tag, 0, rowFound);
        const double column = firstValue(item, tag, 1, columnFound);
        if (rowFound && columnFound && row > 0 && column > 0) {
            f.rowSpacing = row;
            f.columnSpacing = column;
            return;
        }
    }
}

void readWindow(DcmItem* item, DicomFrame& f) {
    bool centerFound = false, widthFound = false;
    const double center = firstValue(item, DCM_WindowCenter, 0, centerFound);
    const double width = firstValue(item, DCM_WindowWidth, 0, widthFound);
    // A window that is not a number or infinite is no window.
    if (centerFound && widthFound && std::isfinite(center) && std::isfinite(width) && width >= 1) {
        f.hasWindow = true;
        f.windowCenter = center;
        f.windowWidth = width;
    }
}

// The object's first VOI LUT, read as DCMTK reads it: the descriptor gives
// the number of entries (0 for 65536), the first value mapped and the bits
// of an entry (8 to 16, else as many as the largest entry needs); entries
// of 8 bits may come two to a word.
void readVoiLut(DcmItem* dataset, bool signedValues, DicomFrame& f) {
    DcmItem* lut = nullptr;
    if (dataset->findAndGetSequenceItem(DCM_VOILUTSequence, lut, 0).bad() || !lut) return;
    Uint16 descriptor[3] = {0, 0, 0};
    for (unsigned long k = 0; k < 3; ++k) {
        if (lut->findAndGetUint16(DCM_LUTDescriptor, descriptor[k], k).bad()) {
            Sint16 value = 0;
            if (lut->findAndGetSint16(DCM_LUTDescriptor, value, k).bad()) return;
            descriptor[k] = Uint16(value);
        }
    }
    const Uint16* data = nullptr;
    unsigned long words = 0;
    if (lut->findAndGetUint16Array(DCM_LUTData, data, &words).bad() || !data || words == 0) return;
    size_t count = descriptor[0] == 0 ? 65536 : descriptor[0];
    std::vector<quint16> entries;
    if (words != count && words == (count + 1) / 2) {
        const auto* bytes = reinterpret_cast<const Uint8*>(data);
        entries.assign(bytes, bytes + count);
    } else {
        count = std::min<size_t>(count, words);
        entries.assign(data, data + count);
    }
    int bits = descriptor[2];
    if (bits < 8 || bits > 16) {
        const quint16 largest = *std::max_element(entries.begin(), entries.end());
        bits = 8;
        while (bits < 16 && (largest >> bits) != 0) ++bits;
    }
    f.voiLut = std::move(entries);
    f.voiLutFirst = signedValues ? int(Sint16(descriptor[1])) : int(descriptor[1]);
    f.voiLutBits = bits;
}

// A rescale that DCMTK's modality transform would round to whole numbers
// (slope 0.001 leaves five values of 4096): applied here instead, to the
// stored values. None when DCMTK's own holds the values.
struct Rescale {
    double slope = 1, intercept = 0;
};

std::optional<Rescale> fractionalRescale(DcmItem* dataset) {
    Float64 slope = 1, intercept = 0;
    dataset->findAndGetFloat64(DCM_RescaleSlope, slope);
    dataset->findAndGetFloat64(DCM_RescaleIntercept, intercept);
    if (!std::isfinite(slope) || !std::isfinite(intercept) || slope == 0) return std::nullopt;
    if (slope == std::trunc(slope) && intercept == std::trunc(intercept)) return std::nullopt;
    if (dataset->tagExists(DCM_ModalityLUTSequence)) return std::nullopt;
    return Rescale{slope, intercept};
}

template <typename T>
void toLevels(const T* src, size_t n, double offset, double step, quint16* dst) {
    if (step == 1) {
        const qint64 base = qint64(offset);
        for (size_t i = 0; i < n; ++i) dst[i] = quint16(qint64(src[i]) - base);
    } else {
        const double scale = 1 / step;
        for (size_t i = 0; i < n; ++i)
            dst[i] = quint16(std::clamp(std::lround((double(src[i]) - offset) * scale), 0L, 65535L));
    }
}

// Stored values to levels: the distance from base (upwards, or downwards for
// a negative slope), counted in groups of stored values.
template <typename T>
void storedToLevels(const T* src, size_t n, qint64 base, bool downwards, qint64 group, quint16* dst) {
    for (size_t i = 0; i < n; ++i) {
        const qint64 d = downwards ? base - qint64(src[i]) : qint64(src[i]) - base;
        dst[i] = quint16(d / group);
    }
}

// The frame's levels from the image's values: modality values, or the stored
// values when the rescale is applied here.
// Sums rows of levels into blocks of factor x factor and gives their means:
// a frame reduced as it is converted, without the frame's own levels.
class BlockMeans {
public:
    BlockMeans(int width, int height, int factor, std::vector<quint16>& out)
        : m_width(width), m_height(height), m_factor(factor), m_across((width + factor - 1) / factor),
          m_sums(size_t(m_across)), m_out(out) {
        m_out.assign(size_t(m_across) * ((height + factor - 1) / factor), 0);
    }
    void addRow(const quint16* row) {
        quint32* sum = m_sums.data();
        for (int x0 = 0; x0 < m_width; x0 += m_factor, ++sum) {
            const quint16* p = row + x0;
            const quint16* end = row + std::min(m_width, x0 + m_factor);
            quint32 s = 0;
            while (p < end) s += *p++;
            *sum += s;
        }
        if (++m_y % m_factor == 0 || m_y == m_height) flush();
    }

private:
    void flush() {
        const int rows = (m_y - 1) % m_factor + 1;
        quint16* dst = m_out.data() + size_t((m_y - 1) / m_factor) * m_across;
        for (int ox = 0; ox < m_across; ++ox) {
            const quint32 n = quint32(rows * (std::min(m_width, (ox + 1) * m_factor) - ox * m_factor));
            dst[ox] = quint16((m_sums[size_t(ox)] + n / 2) / n);
        }
        std::fill(m_sums.begin(), m_sums.end(), 0);
    }
    int m_width, m_height, m_factor, m_across, m_y = 0;
    std::vector<quint32> m_sums;
    std::vector<quint16>& m_out;
};

// The frame's levels from the image's values (modality values, or the
// stored values when the rescale is applied here), reduced by factor.
std::shared_ptr<DicomFrame> monochromeFrame(DicomImage& image, const std::optional<Rescale>& rescale, int factor) {
    const DiPixel* inter = image.getInterData();
    if (!inter || !inter->getData()) return nullptr;
    auto f = std::make_shared<DicomFrame>();
    f->width = int(image.getWidth());
    f->height = int(image.getHeight());
    f->factor = std::max(1, factor);
    const size_t n = size_t(f->width) * f->height;
    if (inter->getCount() < n) return nullptr;
    double lo = 0, hi = 0;
    if (!image.getMinMaxValues(lo, hi)) return nullptr;
    lo = std::floor(lo);
    hi = std::ceil(hi);
    // Converts n values from src on into levels at dst.
    std::function<void(const void*, size_t, quint16*)> convert;
    const EP_Representation representation = inter->getRepresentation();
    auto typed = [&](auto body) -> bool {
        switch (representation) {
        case EPR_Uint8: convert = [body](const void* p, size_t k, quint16* d) { body(static_cast<const Uint8*>(p), k, d); }; return true;
        case EPR_Sint8: convert = [body](const void* p, size_t k, quint16* d) { body(static_cast<const Sint8*>(p), k, d); }; return true;
        case EPR_Uint16: convert = [body](const void* p, size_t k, quint16* d) { body(static_cast<const Uint16*>(p), k, d); }; return true;
        case EPR_Sint16: convert = [body](const void* p, size_t k, quint16* d) { body(static_cast<const Sint16*>(p), k, d); }; return true;
        case EPR_Uint32: convert = [body](const void* p, size_t k, quint16* d) { body(static_cast<const Uint32*>(p), k, d); }; return true;
        case EPR_Sint32: convert = [body](const void* p, size_t k, quint16* d) { body(static_cast<const Sint32*>(p), k, d); }; return true;
        default: return false;
        }
    };
    bool known = false;
    if (rescale) {
        // One level per stored value (or per group of them, beyond 65536):
        // level q stands for exactly the value of its stored value.
        const qint64 low = qint64(lo), high = qint64(hi);
        const qint64 group = (high - low) / 65536 + 1;
        const bool downwards = rescale->slope < 0;
        f->levelCount = int((high - low) / group) + 1;
        f->step = std::abs(rescale->slope) * double(group);
        f->offset = double(downwards ? high : low) * rescale->slope + rescale->intercept;
        const qint64 base = downwards ? high : low;
        known = typed([=](auto* src, size_t k, quint16* dst) { storedToLevels(src, k, base, downwards, group, dst); });
    } else {
        const double span = hi - lo;
        f->offset = lo;
        f->step = span <= 65535 ? 1 : span / 65535;
        f->levelCount = int(std::lround(span / f->step)) + 1;
        const double offset = f->offset, step = f->step;
        known = typed([=](auto* src, size_t k, quint16* dst) { toLevels(src, k, offset, step, dst); });
    }
    if (!known) return nullptr;
    const auto* data = static_cast<const Uint8*>(inter->getData());
    const size_t sampleSize = representation == EPR_Uint8 || representation == EPR_Sint8     ? 1
                              : representation == EPR_Uint16 || representation == EPR_Sint16 ? 2
                                                                                              : 4;
    if (f->factor == 1) {
        f->levels.resize(n);
        convert(data, n, f->levels.data());
    } else {
        std::vector<quint16> row(static_cast<size_t>(f->width));
        BlockMeans means(f->width, f->height, f->factor, f->levels);
        for (int y = 0; y < f->height; ++y) {
            convert(data + size_t(y) * f->width * sampleSize, size_t(f->width), row.data());
            means.addRow(row.data());
        }
    }
    f->inverted = image.getPhotometricInterpretation() == EPI_Monochrome1;
    return f;
}

// The frame's colours, reduced by factor as they are converted: a tile of a
// large picture never holds the picture itself beside DCMTK's copies.
std::shared_ptr<DicomFrame> colourFrame(DicomImage& image, int factor) {
    const int w = int(image.getWidth()), h = int(image.getHeight());
    const auto* data = static_cast<const Uint8*>(image.getOutputData(8, 0, 0));
    if (!data || w <= 0 || h <= 0) return nullptr;
    auto f = std::make_shared<DicomFrame>();
    f->width = w;
    f->height = h;
    f->colour = true;
    f->factor = std::max(1, factor);
    const int across = f->pixelsAcross(), down = f->pixelsDown();
    f->rgb = QImage(across, down, QImage::Format_RGB32);
    if (f->rgb.isNull()) return nullptr;
    if (f->factor == 1) {
        for (int y = 0; y < h; ++y) {
            const Uint8* src = data + size_t(y) * w * 3;
            QRgb* dst = reinterpret_cast<QRgb*>(f->rgb.scanLine(y));
            for (int x = 0; x < w; ++x, src += 3) dst[x] = qRgb(src[0], src[1], src[2]);
        }
        image.deleteOutputData();
        return f;
    }
    std::vector<quint32> sums(size_t(across) * 3);
    for (int oy = 0; oy < down; ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        const int y0 = oy * f->factor, y1 = std::min(h, y0 + f->factor);
        for (int y = y0; y < y1; ++y) {
            const Uint8* src = data + size_t(y) * w * 3;
            for (int x = 0; x < w; ++x, src += 3) {
                quint32* sum = sums.data() + size_t(x / f->factor) * 3;
                sum[0] += src[0];
                sum[1] += src[1];
                sum[2] += src[2];
            }
        }
        QRgb* dst = reinterpret_cast<QRgb*>(f->rgb.scanLine(oy));
        for (int ox = 0; ox < across; ++ox) {
            const quint32 n = quint32((y1 - y0) * (std::min(w, (ox + 1) * f->factor) - ox * f->factor));
            const quint32* sum = sums.data() + size_t(ox) * 3;
            dst[ox] = qRgb(int((sum[0] + n / 2) / n), int((sum[1] + n / 2) / n), int((sum[2] + n / 2) / n));
        }
    }
    image.deleteOutputData();
    return f;
}

// ---- what the decoders will read, checked before they read it
//
// A damaged or hostile file must never reach a decoder with sizes, offsets
// or counts that disagree with its header: DCMTK's frame decoders trust
// them (its RLE decoder reads wherever the segment offsets point). Each
// object is checked once when it is opened (its geometry and the number of
// frames its data can hold) and each compressed frame before it is decoded
// (its fragments and the header of its stream).

// No frame larger than this is decoded (8192 x 8192 16-bit samples, or a
// colour picture of a little more than 9000 x 9000): the decoders and the
// viewer each hold a few copies of a frame.
constexpr quint64 MaxFrameBytes = 256ull << 20;

struct PixelLayout {
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 0;
    Sint32 frames = 1;  // as the object says
    E_TransferSyntax syntax = EXS_Unknown;
    DcmElement* pixelData = nullptr;
    DcmPixelSequence* fragments = nullptr;  // compressed data only
    // Uncompressed YBR_FULL_422 or YBR_PARTIAL_422: two pixels side by side
    // share one Cb and one Cr, so a pair of pixels takes four samples. A
    // frame takes two samples a pixel, as DCMTK reads it, also with an odd
    // number of columns (the last pixel of a row then pairs with the first
    // of the next).
    bool sharedChroma = false;

    quint64 frameBits() const {
        if (sharedChroma) return quint64(rows) * columns * 2 * bitsAllocated;
        return quint64(rows) * columns * samples * bitsAllocated;
    }
    quint64 frameBytes() const { return (frameBits() + 7) / 8; }
    bool rle() const { return syntax == EXS_RLELossless; }
    bool jpegLs() const { return syntax == EXS_JPEGLSLossless || syntax == EXS_JPEGLSLossy; }
    bool jpeg2000() const { return syntax == EXS_JPEG2000LosslessOnly || syntax == EXS_JPEG2000; }
    bool jpeg() const { return syntax >= EXS_JPEGProcess1 && syntax <= EXS_JPEGProcess14SV1; }
};

// The layout of a data set's pixel data; false when the header cannot
// describe a picture of a size we decode.
bool readLayout(DcmDataset* dataset, PixelLayout& l) {
    if (dataset->findAndGetUint16(DCM_Rows, l.rows).bad() || dataset->findAndGetUint16(DCM_Columns, l.columns).bad() ||
        dataset->findAndGetUint16(DCM_BitsAllocated, l.bitsAllocated).bad())
        return false;
    if (dataset->findAndGetUint16(DCM_SamplesPerPixel, l.samples).bad()) l.samples = 1;
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, l.frames).bad() || l.frames < 1) l.frames = 1;
    if (l.rows == 0 || l.columns == 0 || (l.samples != 1 && l.samples != 3) || l.bitsAllocated == 0 ||
        l.bitsAllocated > 32)
        return false;
    if (l.frameBytes() > MaxFrameBytes) return false;
    if (dataset->findAndGetElement(DCM_PixelData, l.pixelData).bad() || !l.pixelData) return false;
    l.syntax = dataset->getOriginalXfer();
    OFString photometric;
    dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    l.sharedChroma = l.samples == 3 && !DcmXfer(l.syntax).isEncapsulated() &&
                     (photometric == "YBR_FULL_422" || photometric == "YBR_PARTIAL_422");
    if (DcmXfer(l.syntax).isEncapsulated()) {
        if (l.pixelData->ident() != EVR_PixelData) return false;
        DcmPixelSequence* sequence = nullptr;
        if (static_cast<DcmPixelData*>(l.pixelData)->getEncapsulatedRepresentation(l.syntax, nullptr, sequence).bad() ||
            !sequence)
            return false;
        l.fragments = sequence;
    }
    return true;
}

// The number of frames the object holds, checked against its data: the
// data of every frame its header counts must be there (for compressed data,
// at least one fragment per frame). 0 when they are not, or when the
// object's pixel data cannot be decoded at all; fault then says why.
int checkedFrameCount(DcmDataset* dataset, DicomFault* fault = nullptr) {
    if (fault) *fault = DicomFault::Damaged;
    PixelLayout l;
    if (!dataset || !readLayout(dataset, l)) return 0;
    if (!l.fragments) {
        const quint64 bits = quint64(l.pixelData->getLength()) * 8;
        return bits >= l.frameBits() * quint64(l.frames) ? int(l.frames) : 0;
    }
    if (!l.rle() && !l.jpeg() && !l.jpegLs() && !l.jpeg2000()) {
        if (fault) *fault = DicomFault::Unsupported;
        return 0;
    }
    // Item 0 is the offset table.
    const quint64 fragments = l.fragments->card();
    return fragments >= 1 + quint64(l.frames) ? int(l.frames) : 0;
}

// A fragment's bytes; false when it cannot be read.
bool fragmentBytes(DcmPixelSequence* sequence, Uint32 index, const Uint8*& data, Uint32& length) {
    DcmPixelItem* item = nullptr;
    if (sequence->getItem(item, index).bad() || !item) return false;
    length = item->getLength();
    data = nullptr;
    if (length == 0) return true;
    Uint8* bytes = nullptr;
    if (item->getUint8Array(bytes).bad() || !bytes) return false;
    data = bytes;
    return true;
}

// How many bytes an RLE segment decodes to, counting no further than
// enough.
size_t rleSegmentOutput(const Uint8* p, size_t n, size_t enough) {
    size_t out = 0, i = 0;
    while (i < n && out < enough) {
        const int c = static_cast<Sint8>(p[i++]);
        if (c >= 0) {
            const size_t literal = std::min(size_t(c) + 1, n - i);
            i += literal;
            out += literal;
        } else if (c != -128) {
            if (i >= n) break;
            ++i;
            out += size_t(1 - c);
        }
    }
    return out;
}

// An RLE frame, which DCMTK's frame decoder reads from one fragment: a
// header of 1 to 15 segments, one per byte of each sample, at ascending
// offsets inside the fragment, each decoding to a whole plane.
bool checkRleFrame(const PixelLayout& l, const Uint8* data, Uint32 length) {
    if (l.bitsAllocated % 8 != 0 || length < 64 || !data) return false;
    Uint32 header[16];
    for (int k = 0; k < 16; ++k)
        header[k] = Uint32(data[4 * k]) | Uint32(data[4 * k + 1]) << 8 | Uint32(data[4 * k + 2]) << 16 |
                    Uint32(data[4 * k + 3]) << 24;
    const Uint32 segments = header[0];
    if (segments < 1 || segments > 15 || segments != Uint32(l.bitsAllocated / 8) * l.samples) return false;
    const size_t plane = size_t(l.rows) * l.columns;
    for (Uint32 s = 1; s <= segments; ++s) {
        const Uint32 start = header[s];
        const Uint32 end = s < segments ? header[s + 1] : length;
        if (start < 64 || start >= end || end > length) return false;
        if (rleSegmentOutput(data + start, end - start, plane) < plane) return false;
    }
    return true;
}

// The frame header (SOF) of a JPEG or JPEG-LS stream.
struct StreamHeader {
    int marker = 0, precision = 0, rows = 0, columns = 0, components = 0;
    struct Component {
        int id = 0, across = 1, down = 1;  // its sampling factors
    };
    std::vector<Component> sampling;  // those the header holds whole
};

// Steps from d[i] to the next marker segment of a JPEG or JPEG-LS stream,
// passing over fill bytes and the markers that have no segment: its marker
// in m, and i at its length field. False at anything else: no marker at i,
// the stream's end, or a marker that begins or ends an image.
bool nextSegment(const Uint8* d, size_t n, size_t& i, Uint8& m) {
    while (i + 2 <= n && d[i] == 0xFF) {
        m = d[i + 1];
        if (m == 0xFF) {  // a fill byte
            ++i;
            continue;
        }
        i += 2;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
        return m != 0xD8 && m != 0xD9 && i + 2 <= n;
    }
    return false;
}

bool readJpegHeader(const Uint8* d, size_t n, StreamHeader& h) {
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    size_t i = 2;
    Uint8 m = 0;
    while (nextSegment(d, n, i, m)) {
        if (m == 0xDA) return false;  // no frame header before the data
        const size_t length = size_t(d[i]) << 8 | d[i + 1];
        if (length < 2) return false;
        const bool frameHeader = (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) || m == 0xF7;
        if (frameHeader) {
            if (length < 8 || i + 8 > n) return false;
            h.marker = m;
            h.precision = d[i + 2];
            h.rows = int(d[i + 3]) << 8 | d[i + 4];
            h.columns = int(d[i + 5]) << 8 | d[i + 6];
            h.components = d[i + 7];
            for (int k = 0; k < h.components && 8 + 3 * size_t(k) + 3 <= length && i + 8 + 3 * size_t(k) + 3 <= n; ++k) {
                const Uint8* c = d + i + 8 + 3 * k;
                h.sampling.push_back({c[0], c[1] >> 4, c[1] & 0x0F});
            }
            return true;
        }
        i += length;
    }
    return false;
}

// Whether a fragment begins a new codestream (a JPEG or JPEG-LS SOI, a
// JPEG 2000 SOC or JP2 signature).
bool beginsCodestream(const Uint8* d, Uint32 n) {
    if (!d || n < 2 || d[0] != 0xFF) return n >= 4 && d && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 0x0C;
    return d[1] == 0xD8 || d[1] == 0x4F;
}

// Whether a codestream's last fragment holds its end marker (FFD9, EOI or
// EOC), perhaps followed by padding: writers pad with 00 or FF, and both
// decoders stop at the marker. Coded data never holds FF D9 (a coded FF is
// followed by 00 in JPEG, by a byte below 80 or 90 hex in JPEG-LS and JPEG
// 2000); a
// stream cut short inside a marker segment that happens to hold them is
// left to the decoder, which finds it damaged.
bool endsCodestream(const Uint8* d, Uint32 n) {
    for (Uint32 k = n; k >= 2; --k)
        if (d[k - 2] == 0xFF && d[k - 1] == 0xD9) return true;
    return false;
}

// Whether a Huffman-coded JPEG stream (sequential, progressive or lossless)
// holds at least as many bits of coded data as its frame has 8 x 8 blocks
// (lossless: samples). Every block of a component costs at least one bit in
// the first scan that codes its DC coefficient (the shortest Huffman code
// is one bit long), every lossless sample one bit in its scan: a stream
// with fewer is damaged, and libjpeg would otherwise make a whole frame of
// grey out of a few bytes (hundreds of megabytes and seconds of work for a
// header that claims 9,200 x 9,200). Arithmetic coding can code a flat
// block in less than a bit, and JPEG-LS a flat run in a few bits; neither
// comes here.
//
// The coded data counted is every byte of every scan between its header
// and the next marker, stuffed zeros and restart markers included: never
// less than what a decoder reads; a marker segment running past the
// stream's end ends the count. A frame header without every component's
// sampling factors is left to the decoder, which refuses it.
bool holdsItsBlocks(const Uint8* d, size_t n, const StreamHeader& h) {
    const bool lossless = h.marker == 0xC3, progressive = h.marker == 0xC2;
    if (h.marker != 0xC0 && h.marker != 0xC1 && !progressive && !lossless) return true;
    if (int(h.sampling.size()) != h.components || h.components < 1) return true;
    int acrossMax = 1, downMax = 1;
    for (const StreamHeader::Component& c : h.sampling) {
        if (c.across < 1 || c.across > 4 || c.down < 1 || c.down > 4) return true;
        acrossMax = std::max(acrossMax, c.across);
        downMax = std::max(downMax, c.down);
    }
    const quint64 unit = lossless ? 1 : 8;  // a block's side
    auto up = [](quint64 a, quint64 b) { return (a + b - 1) / b; };
    // The units of component c that a scan codes: in a scan of that
    // component alone those covering its own samples; in a scan of several
    // every unit of every MCU, those past the frame's right and bottom edges
    // included.
    auto units = [&](const StreamHeader::Component& c, bool alone) -> quint64 {
        if (alone)
            return up(up(quint64(h.columns) * c.across, acrossMax), unit) *
                   up(up(quint64(h.rows) * c.down, downMax), unit);
        return up(h.columns, unit * acrossMax) * up(h.rows, unit * downMax) * quint64(c.across * c.down);
    };
    std::vector<bool> counted(h.sampling.size(), false);
    quint64 needed = 0, coded = 0;
    size_t i = 2;
    Uint8 m = 0;
    while (nextSegment(d, n, i, m)) {
        const size_t length = size_t(d[i]) << 8 | d[i + 1];
        if (length < 2 || i + length > n) break;
        if (m == 0xDA) {
            const int count = d[i + 2];
            if (length < 6 + 2 * size_t(count)) break;
            const Uint8* tail = d + i + 3 + 2 * count;  // Ss, Se, Ah and Al
            // A progressive frame codes the DC coefficients first, in scans
            // of Ss 0 and Ah 0; its other scans may take less than a bit a
            // block.
            if (!progressive || (tail[0] == 0 && (tail[2] >> 4) == 0)) {
                for (int k = 0; k < count; ++k) {
                    const int id = d[i + 3 + 2 * k];
                    for (size_t c = 0; c < h.sampling.size(); ++c) {
                        if (h.sampling[c].id != id || counted[c]) continue;
                        counted[c] = true;
                        needed += units(h.sampling[c], count == 1);
                        break;
                    }
                }
            }
            // The coded data runs to the next marker: an FF followed by
            // neither a stuffed 00 nor a restart marker.
            i += length;
            size_t end = i;
            for (;;) {
                const void* ff = end < n ? std::memchr(d + end, 0xFF, n - end) : nullptr;
                end = ff ? size_t(static_cast<const Uint8*>(ff) - d) : n;
                if (end + 1 >= n) {
                    end = n;
                    break;
                }
                const Uint8 next = d[end + 1];
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                    end += 2;
                } else if (next == 0xFF) {
                    ++end;
                } else {
                    break;
                }
            }
            coded += end - i;
            i = end;
            continue;
        }
        i += length;
    }
    return coded * 8 >= needed;
}

// A JPEG or JPEG-LS frame: its stream begins with a frame header that
// matches the object's geometry (the decoders write as many samples as the
// stream says), holds coded data enough for its size, and ends with its end
// marker (a stream cut short is a damaged frame, not a frame to show in
// part).
bool checkJpegFrame(const PixelLayout& l, Uint32 first, Uint32 last) {
    if (l.bitsAllocated != 8 && l.bitsAllocated != 16) return false;
    // The stream: its one fragment, or its fragments joined.
    const Uint8* stream = nullptr;
    Uint32 streamLength = 0;
    std::vector<Uint8> joined;
    if (first == last) {
        if (!fragmentBytes(l.fragments, first, stream, streamLength)) return false;
    } else {
        for (Uint32 k = first; k <= last; ++k) {
            const Uint8* data = nullptr;
            Uint32 length = 0;
            if (!fragmentBytes(l.fragments, k, data, length)) return false;
            if (data) joined.insert(joined.end(), data, data + length);
        }
        stream = joined.data();
        streamLength = Uint32(std::min<size_t>(joined.size(), 0xFFFFFFFFu));
    }
    StreamHeader h;
    if (!stream || !readJpegHeader(stream, streamLength, h)) return false;
    if (l.jpegLs() != (h.marker == 0xF7)) return false;
    if (h.rows != l.rows || h.columns != l.columns || h.components != l.samples) return false;
    if (h.precision < 2 || h.precision > 16 || (h.precision > 8 && l.bitsAllocated < 16)) return false;
    if (!holdsItsBlocks(stream, streamLength, h)) return false;
    const Uint8* data = nullptr;
    Uint32 length = 0;
    if (!fragmentBytes(l.fragments, last, data, length) || !data) return false;
    return endsCodestream(data, length);
}

// Up to n bytes of fragment k, from its start (or up to its end, with
// tail), read where they lie: a fragment not loaded is not loaded for them.
// n becomes the bytes read; false when they cannot be read.
bool fragmentEdge(DcmPixelSequence* sequence, Uint32 k, bool tail, Uint8* to, Uint32& n, DcmFileCache& cache) {
    DcmPixelItem* item = nullptr;
    if (sequence->getItem(item, k).bad() || !item) return false;
    const Uint32 length = item->getLength();
    n = std::min(n, length);
    return n == 0 || item->getPartialValue(to, tail ? length - n : 0, n, &cache).good();
}

// Whether fragment k (after the first of the frames) begins a frame, where
// the offset table does not say: it begins a codestream (a JPEG or JPEG-LS
// SOI, a JPEG 2000 SOC or JP2 signature) and the fragment before it ends
// one (an EOI or EOC in its last bytes, perhaps followed by padding). Coded
// data never holds FF D9, nor a JPEG or JPEG-LS SOI; in JPEG 2000's coded
// data FF 4F may begin a fragment, but not follow the end of a codestream.
bool beginsFrame(DcmPixelSequence* sequence, Uint32 k, DcmFileCache& cache) {
    Uint8 head[4];
    Uint32 n = sizeof head;
    if (!fragmentEdge(sequence, k, false, head, n, cache) || !beginsCodestream(head, n)) return false;
    Uint8 tail[16];
    n = sizeof tail;
    return fragmentEdge(sequence, k - 1, true, tail, n, cache) && n >= 2 && endsCodestream(tail, n);
}

// The fragments (first to last) of frame index of a compressed object: one
// each when there are as many fragments as frames, else from the offset
// table; with an empty table, each frame from the fragment where its
// codestream begins up to the next frame's (as a reader is to find them:
// DCMTK's decoders do not).
bool frameFragments(const PixelLayout& l, Uint32 index, Uint32& first, Uint32& last) {
    const Uint32 items = Uint32(l.fragments->card());
    if (items < 2 || index >= Uint32(l.frames)) return false;
    if (l.frames == 1) {
        first = 1;
        last = items - 1;
        return true;
    }
    if (items == Uint32(l.frames) + 1) {
        first = last = index + 1;
        return true;
    }
    const bool lastFrame = index + 1 == Uint32(l.frames);
    Uint32 next = 0;
    if (DcmCodec::determineStartFragment(index, l.frames, l.fragments, first).good() &&
        (lastFrame || DcmCodec::determineStartFragment(index + 1, l.frames, l.fragments, next).good())) {
        last = lastFrame ? items - 1 : next - 1;
        return first >= 1 && first <= last && last < items;
    }
    // The frames' starts, up to the one after this frame.
    DcmFileCache cache;
    Uint32 frame = 0;
    first = 1;
    for (Uint32 k = 2; k < items; ++k) {
        if (!beginsFrame(l.fragments, k, cache)) continue;
        if (frame == index) {
            last = k - 1;
            return !lastFrame;  // the last frame has no start after it
        }
        ++frame;
        first = k;
    }
    last = items - 1;
    return frame == index && lastFrame;
}

// Whether frame index (from 0) of a data set whose frame count was checked
// may be handed to a decoder.
bool checkFrame(DcmDataset* dataset, unsigned long index) {
    PixelLayout l;
    if (!readLayout(dataset, l) || index >= static_cast<unsigned long>(l.frames)) return false;
    if (!l.fragments) return true;  // its length was checked with the frame count
    // Our own decoder's check of its streams, made before DCMTK allocates
    // the frame that a damaged header may claim.
    if (l.jpeg2000()) return Jpeg2000Codec::FrameFits(dataset, l.fragments, index);
    Uint32 first = 0, last = 0;
    if (!frameFragments(l, Uint32(index), first, last)) return false;
    if (l.rle()) {
        const Uint8* data = nullptr;
        Uint32 length = 0;
        return fragmentBytes(l.fragments, first, data, length) && checkRleFrame(l, data, length);
    }
    return checkJpegFrame(l, first, last);
}

// ---- what the decoders report

// Set on a thread whose decoder has reported damaged data since it was last
// cleared. DCMTK's JPEG decoders go on past damaged data (filling the rest
// of the frame with grey) and only report it through their log.
thread_local bool decoderFoundDamage = false;

// Listens to DCMTK's JPEG decoders for libjpeg's reports of damaged data
// ("Corrupt JPEG data: ...", "Premature end of JPEG file"), which it logs
// as warnings on the decoding thread.
class DecoderReports : public dcmtk::log4cplus::Appender {
public:
    ~DecoderReports() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override {
        const OFString& message = event.getMessage();
        if (message.find("Corrupt JPEG data") != OFString_npos || message.find("Premature end of JPEG") != OFString_npos)
            decoderFoundDamage = true;
    }
};

void listenToDecoders() {
    dcmtk::log4cplus::Logger jpeg = dcmtk::log4cplus::Logger::getInstance("dcmtk.dcmjpeg");
    // Warnings must reach the listener whatever the program's log level.
    if (jpeg.getChainedLogLevel() > dcmtk::log4cplus::WARN_LOG_LEVEL)
        jpeg.setLogLevel(dcmtk::log4cplus::WARN_LOG_LEVEL);
    jpeg.addAppender(dcmtk::log4cplus::SharedAppenderPtr(new DecoderReports));
}

// A large monochrome frame shown reduced is converted a band of rows at a
// time, each band summed into the reduced frame as it comes: a tile then
// holds a band of about this size and DCMTK's copies of it, not the whole
// frame three times over, so that a page of large frames is decoded on
// every core within the memory of a few frames. Uncompressed values are
// read from the file band by band; compressed ones (but JPEG 2000's, which
// are decoded at a lower resolution) are decoded whole, as their decoders
// decode, and converted from there.
constexpr quint64 BandBytes = 1u << 20;

// Whether frame data of this layout is converted in bands at factor:
// 8- or 16-bit monochrome values, reduced, and mapped to modality values by
// a linear rescale or none (the extremes of the bands then give those of the
// frame; a modality LUT need not map them so).
bool decodedInBands(DcmDataset* dataset, const PixelLayout& l, int factor) {
    if (factor < 2 || l.jpeg2000() || l.samples != 1 || (l.bitsAllocated != 8 && l.bitsAllocated != 16)) return false;
    OFString photometric;
    dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    if (photometric != "MONOCHROME1" && photometric != "MONOCHROME2") return false;
    return !dataset->tagExists(DCM_ModalityLUTSequence);
}

// Rows in a band at factor: whole blocks of factor rows.
int bandRows(const PixelLayout& l, int factor) {
    const quint64 rowBytes = quint64(l.columns) * l.bitsAllocated / 8;
    const int rows = int(std::clamp<quint64>(BandBytes / rowBytes, 1, l.rows));
    return std::max(factor, rows / factor * factor);
}

// The bytes of frame index's compressed data (its fragments), read from
// the items' lengths without loading them; 0 for uncompressed data.
quint64 compressedBytes(const PixelLayout& l, unsigned long index) {
    Uint32 first = 0, last = 0;
    if (!l.fragments || !frameFragments(l, Uint32(index), first, last)) return 0;
    quint64 bytes = 0;
    for (Uint32 k = first; k <= last; ++k) {
        DcmPixelItem* item = nullptr;
        if (l.fragments->getItem(item, k).good() && item) bytes += item->getLength();
    }
    return bytes;
}

// Whether frame index of this layout is decoded at a reduced resolution by
// the JPEG 2000 decoder itself, when shown reduced by factor.
bool decodedReduced(const PixelLayout& l, int factor) { return factor >= 2 && l.jpeg2000(); }

// The wavelet levels a JPEG 2000 frame is decoded at for factor: the most
// that leave no more than factor frame pixels to a decoded one.
int reductionLevels(int factor) {
    int levels = 0;
    while (levels < 30 && (2 << levels) <= factor) ++levels;
    return levels;
}

// What decoding frame index of this layout at factor holds at once, as each
// decoder holds it:
//  - in bands: a band of values, DCMTK's copies of it and the block sums,
//    and for compressed data the frame decoded with what its decoder holds;
//  - at a reduced resolution (JPEG 2000): OpenJPEG's copy of the
//    codestream (read from where it lies) and the reduced frame a few
//    times;
//  - whole: DCMTK's buffer of the frame, then either the decoder's own
//    (OpenJPEG: the codestream and every sample as 32 bits; DCMTK's JPEG
//    decoders: a progressive frame's coefficients, 16 bits a sample) or
//    DCMTK's intermediate copy and a colour frame's 8-bit rendering; the
//    frame we keep (reduced); and the fragments DCMTK's decoders load and
//    hold throughout.
// Our lossless JPEG decoder (ownLossless) reads the fragments from where
// they lie a window at a time, and holds two rows; in bands it decodes each
// band as it is converted, whole it decodes into a frame that DCMTK reads
// as uncompressed data (its buffer of the frame beside ours).
quint64 decodeBytes(DcmDataset* dataset, const PixelLayout& l, unsigned long index, int factor,
                    bool ownLossless = false) {
    const quint64 samples = quint64(l.rows) * l.columns * l.samples;
    const quint64 kept = samples / (quint64(factor) * factor) * 2 + 1;
    if (ownLossless) {
        const quint64 stream = 4 * quint64(l.columns) * l.samples + (1u << 20);
        if (decodedInBands(dataset, l, factor)) {
            const quint64 band = quint64(bandRows(l, factor)) * l.columns * 2;
            const quint64 sums = quint64((l.columns + factor - 1) / factor) * ((l.rows + factor - 1) / factor) * 8;
            return stream + 4 * band + sums;
        }
        const quint64 intermediate = samples * 2 + (l.samples == 3 ? samples : 0);
        return stream + 2 * l.frameBytes() + intermediate + kept;
    }
    const quint64 compressed = compressedBytes(l, index);
    if (decodedInBands(dataset, l, factor)) {
        const quint64 band = quint64(bandRows(l, factor)) * l.columns * 2;
        const quint64 sums = quint64((l.columns + factor - 1) / factor) * ((l.rows + factor - 1) / factor) * 8;
        if (!l.fragments) return 4 * band + sums;
        // The fragments loaded, the frame decoded, and what its decoder
        // holds besides: a progressive frame's coefficients, JPEG-LS's
        // copy of the frame.
        const bool progressive = l.syntax == EXS_JPEGProcess6_8 || l.syntax == EXS_JPEGProcess10_12;
        const quint64 decoder = progressive ? 2 * samples : l.jpegLs() ? l.frameBytes() : 0;
        return compressed + l.frameBytes() + decoder + 4 * band + sums + (1u << 20);
    }
    if (decodedReduced(l, factor)) {
        // The levels OpenJPEG decodes: those wanted, or as many as the
        // codestream has (a stream of one level decodes an 8000 x 8000
        // frame at 4000 x 4000, whatever the tile).
        int levels = reductionLevels(factor);
        const int streamLevels = Jpeg2000Codec::Levels(dataset, l.fragments, index);
        if (streamLevels >= 0) levels = std::min(levels, streamLevels);
        const quint64 reduced = ((quint64(l.rows) + (1u << levels) - 1) >> levels) *
                                ((quint64(l.columns) + (1u << levels) - 1) >> levels) * l.samples;
        // Measured with OpenJPEG 2.5 (12-bit lossless frames of 3000 x 3000
        // and 8000 x 8000, one to five levels down): the codestream, read
        // whole, then 6 to 7 bytes a decoded sample with our copies of
        // them, beside the code-blocks of the whole frame (some 350 bytes
        // each of 4096 samples) and a megabyte or two. An 8000 x 8000 frame
        // holds 50 MB five levels down, 142 MB one level down.
        return compressed + 8 * reduced + samples / 10 + kept + (2u << 20);
    }
    const quint64 stored = l.bitsAllocated <= 8 ? 1 : l.bitsAllocated <= 16 ? 2 : 4;
    const quint64 buffer = std::max<quint64>(l.frameBytes(), samples * stored);
    const quint64 intermediate = samples * (l.bitsAllocated > 16 ? 4 : 2) + (l.samples == 3 ? samples : 0);
    quint64 decoder = 0, loaded = 0;
    if (l.jpeg2000()) {
        decoder = compressed + 4 * samples;
    } else if (l.fragments) {
        decoder = 2 * samples;
        loaded = compressed;
    }
    return loaded + buffer + std::max(decoder, intermediate) + kept;
}

// Reads n bytes of a frame's values, from offset on within the frame, into
// to; false when they cannot be read.
using FrameValues = std::function<bool(Uint32 offset, Uint32 n, void* to)>;

// A data set's attributes without its pixel data and its frame count: a
// picture of other values is put in their place.
void copyAttributes(DcmDataset* dataset, DcmDataset& to) {
    for (unsigned long k = 0; k < dataset->card(); ++k) {
        DcmElement* e = dataset->getElement(k);
        if (e && e->getTag() != DCM_PixelData && e->getTag() != DCM_NumberOfFrames)
            to.insert(static_cast<DcmElement*>(e->clone()));
    }
}

// The frame whose values frameValues reads, of a data set whose data
// decodedInBands() takes, converted a band at a time at factor, as
// monochromeFrame() would make it from the whole frame: null with fault
// set when it cannot be read, null with fault None when its values span
// more levels than bands can sum exactly (it is then decoded whole), and
// null when ticket is abandoned.
std::shared_ptr<DicomFrame> monochromeFrameInBands(DcmDataset* dataset, const FrameValues& frameValues,
                                                   const PixelLayout& l, const std::optional<Rescale>& rescale,
                                                   unsigned long flags, int factor,
                                                   EP_Representation& representation, const DecodeTicket& ticket,
                                                   DicomFault& fault) {
    fault = DicomFault::Damaged;
    // The object's attributes with a band's values in place of the frames.
    DcmDataset band;
    copyAttributes(dataset, band);
    auto* bandData = new DcmPixelData(DcmTag(DCM_PixelData, l.bitsAllocated == 16 ? EVR_OW : EVR_OB));
    band.insert(bandData);
    const int width = l.columns, height = l.rows, rows = bandRows(l, factor);
    const int across = (width + factor - 1) / factor, down = (height + factor - 1) / factor;
    const Uint32 rowBytes = Uint32(width) * l.bitsAllocated / 8;
    std::vector<qint64> sums(size_t(across) * down, 0);
    double lo = 0, hi = 0;
    bool inverted = false;
    void* values = nullptr;  // the band's values, made anew only for a shorter last band
    int valueRows = 0;
    for (int y0 = 0; y0 < height; y0 += rows) {
        // A result nobody wants is not finished.
        if (ticket.abandoned) return nullptr;
        const int n = std::min(rows, height - y0);
        if (n != valueRows) {
            valueRows = n;
            if (l.bitsAllocated == 16) {
                Uint16* words = nullptr;
                if (bandData->createUint16Array(Uint32(n) * width, words).bad()) return nullptr;
                values = words;
            } else {
                Uint8* bytes = nullptr;
                if (bandData->createUint8Array((Uint32(n) * width + 1) & ~1u, bytes).bad()) return nullptr;
                values = bytes;
            }
            band.putAndInsertUint16(DCM_Rows, Uint16(n));
        }
        if (!frameValues(Uint32(y0) * rowBytes, Uint32(n) * rowBytes, values)) return nullptr;
        DicomImage image(&band, EXS_LittleEndianExplicit, flags & ~CIF_UsePartialAccessToPixelData, 0, 1);
        if (image.getStatus() != EIS_Normal || !image.isMonochrome()) return nullptr;
        const DiPixel* inter = image.getInterData();
        double bandLo = 0, bandHi = 0;
        if (!inter || !inter->getData() || inter->getCount() < size_t(n) * width || !image.getMinMaxValues(bandLo, bandHi))
            return nullptr;
        // DCMTK holds each band's values in the narrowest type that takes
        // them (a band of air in 8 bits, the rest in 16); the frame's values
        // are signed when any band's are.
        const EP_Representation bandRepresentation = inter->getRepresentation();
        if (y0 == 0 || bandRepresentation == EPR_Sint8 || bandRepresentation == EPR_Sint16 ||
            bandRepresentation == EPR_Sint32)
            representation = bandRepresentation;
        lo = y0 == 0 ? bandLo : std::min(lo, bandLo);
        hi = y0 == 0 ? bandHi : std::max(hi, bandHi);
        inverted = image.getPhotometricInterpretation() == EPI_Monochrome1;
        // Each row's values summed into the blocks of its band of blocks
        // (bands hold whole blocks of rows).
        auto sumRows = [&](auto* src) {
            for (int y = 0; y < n; ++y, src += width) {
                qint64* blockSums = sums.data() + size_t((y0 + y) / factor) * across;
                for (int x0 = 0, ox = 0; x0 < width; x0 += factor, ++ox) {
                    qint64 s = 0;
                    for (int x = x0, end = std::min(width, x0 + factor); x < end; ++x) s += qint64(src[x]);
                    blockSums[ox] += s;
                }
            }
        };
        switch (bandRepresentation) {
        case EPR_Uint8: sumRows(static_cast<const Uint8*>(inter->getData())); break;
        case EPR_Sint8: sumRows(static_cast<const Sint8*>(inter->getData())); break;
        case EPR_Uint16: sumRows(static_cast<const Uint16*>(inter->getData())); break;
        case EPR_Sint16: sumRows(static_cast<const Sint16*>(inter->getData())); break;
        case EPR_Uint32: sumRows(static_cast<const Uint32*>(inter->getData())); break;
        case EPR_Sint32: sumRows(static_cast<const Sint32*>(inter->getData())); break;
        default: return nullptr;
        }
    }
    // The levels as monochromeFrame() makes them: a block's level is the
    // rounded mean of its pixels' levels, each its value less the base
    // (or the base less it, downwards), one level a value.
    lo = std::floor(lo);
    hi = std::ceil(hi);
    auto f = std::make_shared<DicomFrame>();
    f->width = width;
    f->height = height;
    f->factor = factor;
    f->inverted = inverted;
    bool downwards = false;
    qint64 base = qint64(lo);
    if (rescale) {
        if ((qint64(hi) - qint64(lo)) / 65536 + 1 != 1) {
            fault = DicomFault::None;
            return nullptr;
        }
        downwards = rescale->slope < 0;
        base = downwards ? qint64(hi) : qint64(lo);
        f->levelCount = int(qint64(hi) - qint64(lo)) + 1;
        f->step = std::abs(rescale->slope);
        f->offset = double(base) * rescale->slope + rescale->intercept;
    } else {
        if (hi - lo > 65535) {
            fault = DicomFault::None;
            return nullptr;
        }
        f->offset = lo;
        f->step = 1;
        f->levelCount = int(std::lround(hi - lo)) + 1;
    }
    f->levels.resize(sums.size());
    for (int oy = 0; oy < down; ++oy) {
        const qint64 blockRows = std::min(height, (oy + 1) * factor) - oy * factor;
        for (int ox = 0; ox < across; ++ox) {
            const qint64 count = blockRows * (std::min(width, (ox + 1) * factor) - ox * factor);
            const size_t k = size_t(oy) * across + ox;
            const qint64 levels = downwards ? count * base - sums[k] : sums[k] - count * base;
            f->levels[k] = quint16((levels + count / 2) / count);
        }
    }
    fault = DicomFault::None;
    return f;
}

// Frame index of a JPEG 2000 object decoded by OpenJPEG at the lower
// resolution level nearest factor (each sample the wavelet's low-pass
// value for a block of 2^levels frame pixels), converted as a frame is;
// its factor is 2^levels. Null when the codestream cannot be decoded so
// (it is then decoded whole).
std::shared_ptr<DicomFrame> jpeg2000FrameReduced(DcmDataset* dataset, unsigned long index, const PixelLayout& l,
                                                 const std::optional<Rescale>& rescale, unsigned long flags,
                                                 int factor, EP_Representation& representation) {
    int levels = reductionLevels(factor);
    std::vector<unsigned char> samples;
    int columns = 0, rows = 0;
    std::string colourModel;
    if (!Jpeg2000Codec::DecodeReduced(dataset, l.fragments, index, levels, samples, columns, rows, colourModel) ||
        levels < 1)
        return nullptr;
    // The object's attributes with the reduced samples in place of its
    // frames, read by DCMTK as any uncompressed picture.
    DcmDataset part;
    copyAttributes(dataset, part);
    part.putAndInsertUint16(DCM_Rows, Uint16(rows));
    part.putAndInsertUint16(DCM_Columns, Uint16(columns));
    if (l.samples == 3) {
        part.putAndInsertString(DCM_PhotometricInterpretation, colourModel.c_str());
        part.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    }
    auto* values = new DcmPixelData(DcmTag(DCM_PixelData, l.bitsAllocated > 8 ? EVR_OW : EVR_OB));
    part.insert(values);
    const OFCondition put =
        l.bitsAllocated > 8
            ? values->putUint16Array(reinterpret_cast<const Uint16*>(samples.data()), Uint32(samples.size() / 2))
            : values->putUint8Array(samples.data(), Uint32(samples.size()));
    samples = {};
    if (put.bad()) return nullptr;
    DicomImage image(&part, EXS_LittleEndianExplicit, flags & ~CIF_UsePartialAccessToPixelData, 0, 1);
    if (image.getStatus() != EIS_Normal) return nullptr;
    std::shared_ptr<DicomFrame> f = image.isMonochrome() ? monochromeFrame(image, rescale, 1) : colourFrame(image, 1);
    if (!f) return nullptr;
    if (const DiPixel* inter = image.getInterData()) representation = inter->getRepresentation();
    f->width = l.columns;
    f->height = l.rows;
    f->factor = 1 << levels;
    return f;
}

// For each block of to frame pixels along a line of size pixels, the
// pixels of a frame reduced by from that it shares frame pixels with, and
// how many.
std::vector<std::vector<std::pair<int, quint32>>> overlaps(int size, int from, int to) {
    std::vector<std::vector<std::pair<int, quint32>>> out(size_t((size + to - 1) / to));
    for (size_t k = 0; k < out.size(); ++k) {
        const int begin = int(k) * to, end = std::min(size, begin + to);
        for (int i = begin / from; i * from < end; ++i) {
            const int shared = std::min(end, (i + 1) * from) - std::max(begin, i * from);
            if (shared > 0) out[k].emplace_back(i, quint32(shared));
        }
    }
    return out;
}

// A frame held reduced by some factor, reduced by another (a multiple of it
// or not): each block's value the mean of the held pixels it overlaps,
// weighted by the frame pixels they share (for a multiple, the mean of the
// held pixels it holds).
std::shared_ptr<const DicomFrame> reducedTo(const DicomFrame& f, int factor) {
    if (!f.colour && factor % f.factor == 0) return f.reduced(factor / f.factor);
    auto r = std::make_shared<DicomFrame>(f);
    r->factor = factor;
    r->levels.clear();
    r->rgb = QImage();
    const auto across = overlaps(f.width, f.factor, factor), down = overlaps(f.height, f.factor, factor);
    const int held = f.pixelsAcross();
    // The weighted mean of channel value(x, y) of the held pixels, for each
    // block in turn, handed to put(k, mean).
    auto means = [&](auto value, auto put) {
        std::vector<quint64> sums(across.size());
        for (size_t oy = 0; oy < down.size(); ++oy) {
            std::fill(sums.begin(), sums.end(), 0);
            quint64 rowsWeight = 0;
            for (const auto& [y, wy] : down[oy]) {
                for (size_t ox = 0; ox < across.size(); ++ox) {
                    quint64 s = 0;
                    for (const auto& [x, wx] : across[ox]) s += quint64(value(x, y)) * wx;
                    sums[ox] += s * wy;
                }
                rowsWeight += wy;
            }
            for (size_t ox = 0; ox < across.size(); ++ox) {
                quint64 n = 0;
                for (const auto& shared : across[ox]) n += shared.second;
                n *= rowsWeight;
                put(oy * across.size() + ox, int((sums[ox] + n / 2) / n));
            }
        }
    };
    if (!f.colour) {
        r->levels.assign(across.size() * down.size(), 0);
        means([&](int x, int y) { return f.levels[size_t(y) * held + x]; },
              [&](size_t k, int mean) { r->levels[k] = quint16(mean); });
        return r;
    }
    r->rgb = QImage(int(across.size()), int(down.size()), QImage::Format_RGB32);
    if (r->rgb.isNull()) return nullptr;
    r->rgb.fill(Qt::black);
    QRgb* out = reinterpret_cast<QRgb*>(r->rgb.bits());
    const int stride = int(r->rgb.bytesPerLine() / 4);
    const size_t w = across.size();
    for (int channel : {16, 8, 0})
        means([&](int x, int y) { return (f.rgb.pixel(x, y) >> channel) & 0xff; },
              [&](size_t k, int mean) { out[(k / w) * stride + k % w] |= QRgb(mean) << channel; });
    return r;
}

// ---- lossless JPEG frames, decoded by our own decoder
//
// DCMTK's decoder of lossless JPEG takes some 200 ms for a 3000 x 3000 frame
// and decodes it whole before the first band can be converted; ours gives
// the same samples in a fraction of that, a row at a time, straight into
// the band being converted. What it does not read (a form of stream it
// leaves to others) goes to DCMTK's decoder as before.

// The stream of a frame read from its fragments where they lie (in the
// file, unless the object was read whole), a window at a time: the frame's
// compressed data is never held whole.
class FragmentSource : public LosslessJpeg::Source {
public:
    FragmentSource(DcmPixelSequence* fragments, Uint32 first, Uint32 last)
        : m_fragments(fragments), m_item(first), m_last(last) {}
    size_t read(std::uint8_t* to, size_t max) override {
        while (m_item <= m_last) {
            DcmPixelItem* item = nullptr;
            if (m_fragments->getItem(item, m_item).bad() || !item) return 0;
            const Uint32 length = item->getLength();
            if (m_offset < length) {
                const Uint32 n = Uint32(std::min<size_t>(max, length - m_offset));
                if (item->getPartialValue(to, m_offset, n, &m_cache).bad()) return 0;
                m_offset += n;
                return n;
            }
            ++m_item;
            m_offset = 0;
        }
        return 0;
    }

private:
    DcmPixelSequence* m_fragments;
    Uint32 m_item, m_last, m_offset = 0;
    DcmFileCache m_cache;
};

// A frame's stream opened by our decoder.
struct OwnLossless {
    std::optional<FragmentSource> source;
    LosslessJpeg::Decoder decoder;
};

// Opens frame index of a data set for our decoder: Decodable when it reads
// it, NotOurs when DCMTK's decoder is to (after checkFrame()), Damaged when
// the stream's header contradicts the object's or its data are too few for
// its samples. Monochrome frames and RGB ones (DCMTK's decoder converts
// YCbCr to RGB on the way; ours leaves those to it). Checked as
// checkFrame() checks a frame for DCMTK's decoder, without reading its
// data: the geometry of its stream, its end marker in the last bytes of its
// last fragment, and data enough for a bit a sample (taking fewer than its
// bits, our decoder would find it damaged within the row).
LosslessJpeg::Verdict openLossless(DcmDataset* dataset, unsigned long index, OwnLossless& own) {
    using LosslessJpeg::Verdict;
    PixelLayout l;
    if (!readLayout(dataset, l) || !l.fragments || index >= static_cast<unsigned long>(l.frames) ||
        (l.syntax != EXS_JPEGProcess14 && l.syntax != EXS_JPEGProcess14SV1))
        return Verdict::NotOurs;
    if (l.samples != 1) {
        OFString photometric;
        dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
        if (photometric != "RGB") return Verdict::NotOurs;
    }
    Uint32 first = 0, last = 0;
    if (!frameFragments(l, Uint32(index), first, last)) return Verdict::NotOurs;
    DcmPixelItem* lastItem = nullptr;
    if (l.fragments->getItem(lastItem, last).bad() || !lastItem) return Verdict::NotOurs;
    {
        Uint8 tail[4096];
        const Uint32 length = lastItem->getLength(), n = std::min<Uint32>(length, sizeof tail);
        DcmFileCache cache;
        if (n < 2 || lastItem->getPartialValue(tail, length - n, n, &cache).bad() || !endsCodestream(tail, n))
            return Verdict::NotOurs;
    }
    own.source.emplace(l.fragments, first, last);
    const Verdict verdict = own.decoder.open(*own.source, {l.rows, l.columns, l.samples, l.bitsAllocated});
    if (verdict != Verdict::Decodable) return verdict;
    const quint64 compressed = compressedBytes(l, index);
    const quint64 coded = compressed - std::min<quint64>(compressed, own.decoder.headerBytes());
    if (coded * 8 < quint64(l.rows) * l.columns * l.samples) return Verdict::Damaged;
    return Verdict::Decodable;
}

// Frame index decoded whole by our decoder (opened on it) into a data set
// of the object's attributes and the frame's samples as uncompressed data,
// for DCMTK to read as any uncompressed picture; false when the stream is
// found damaged.
bool decodeLosslessInto(DcmDataset* dataset, const PixelLayout& l, OwnLossless& own, DcmDataset& part) {
    copyAttributes(dataset, part);
    if (l.samples == 3) part.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    auto* values = new DcmPixelData(DcmTag(DCM_PixelData, l.bitsAllocated > 8 ? EVR_OW : EVR_OB));
    part.insert(values);
    const quint64 bytes = l.frameBytes();
    void* to = nullptr;
    if (l.bitsAllocated > 8) {
        Uint16* words = nullptr;
        if (values->createUint16Array(Uint32(bytes / 2), words).bad()) return false;
        to = words;
    } else {
        Uint8* octets = nullptr;
        if (values->createUint8Array(Uint32((bytes + 1) & ~quint64(1)), octets).bad()) return false;
        to = octets;
    }
    return own.decoder.decodeRows(l.rows, to);
}

// Whether frame index of this layout is one that DCMTK's decoders cannot
// find: its offset table is empty (or unusable) and its frames take
// several fragments.
bool foundOnlyByItsStart(const PixelLayout& l, unsigned long index) {
    Uint32 first = 0;
    return l.fragments && l.frames > 1 &&
           DcmCodec::determineStartFragment(Uint32(index), l.frames, l.fragments, first).bad();
}

// Frame index of a compressed object as an object of its own: the object's
// attributes and the frame's fragments (read where they lie), which every
// decoder reads as it reads any object of one frame. False when its
// fragments cannot be found or read.
bool frameAlone(DcmDataset* dataset, const PixelLayout& l, unsigned long index, DcmDataset& alone) {
    Uint32 first = 0, last = 0;
    if (!frameFragments(l, Uint32(index), first, last)) return false;
    copyAttributes(dataset, alone);
    auto* sequence = new DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB));
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(l.syntax, nullptr, sequence);
    alone.insert(pixelData);
    sequence->insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB)));  // an empty offset table
    DcmFileCache cache;
    for (Uint32 k = first; k <= last; ++k) {
        DcmPixelItem* item = nullptr;
        if (l.fragments->getItem(item, k).bad() || !item) return false;
        const Uint32 length = item->getLength();
        auto* copy = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
        sequence->insert(copy);
        Uint8* bytes = nullptr;
        if (length == 0) continue;
        if (copy->createUint8Array(length, bytes).bad() || !bytes ||
            item->getPartialValue(bytes, 0, length, &cache).bad())
            return false;
    }
    alone.updateOriginalXfer();
    return alone.getOriginalXfer() == l.syntax;
}

// Frame index (from 0) of a DICOM data set, decoded alone; null with the
// fault when it cannot be, and null with fault None when ticket was
// abandoned before it was. handed counts the frames given to the decoder.
std::shared_ptr<const DicomFrame> decodeDicom(DcmDataset* dataset, unsigned long index, int factor, DicomFault& fault,
                                              std::atomic<int>& handed, DecodeTicket& ticket) {
    fault = DicomFault::Damaged;
    if (!dataset) return nullptr;
    // A frame DCMTK's decoders cannot find is decoded from an object of its
    // own.
    DcmDataset alone;
    {
        PixelLayout l;
        if (readLayout(dataset, l) && foundOnlyByItsStart(l, index)) {
            if (!frameAlone(dataset, l, index, alone)) return nullptr;
            dataset = &alone;
            index = 0;
        }
    }
    OwnLossless own;
    const LosslessJpeg::Verdict lossless = openLossless(dataset, index, own);
    if (lossless == LosslessJpeg::Verdict::Damaged) return nullptr;
    const bool ours = lossless == LosslessJpeg::Verdict::Decodable;
    if (!ours && !checkFrame(dataset, index)) return nullptr;
    PixelLayout l;
    readLayout(dataset, l);
    DecodeBooking booking(ticket);
    const bool inBands = decodedInBands(dataset, l, factor);
    const bool reduced = decodedReduced(l, factor);
    if (!booking.book(decodeBytes(dataset, l, index, factor, ours))) {
        fault = DicomFault::None;
        return nullptr;
    }
    const std::optional<Rescale> rescale = fractionalRescale(dataset);
    unsigned long flags = CIF_UsePartialAccessToPixelData | CIF_NeverAccessEmbeddedOverlays;
    if (rescale) flags |= CIF_IgnoreModalityTransformation;
    decoderFoundDamage = false;
    ++handed;
    std::shared_ptr<DicomFrame> f;
    EP_Representation representation = EPR_Uint16;
    if (inBands && ours) {
        // Decoded a band at a time as it is converted.
        const Uint32 rowBytes = Uint32(l.columns) * l.bitsAllocated / 8;
        const FrameValues values = [&](Uint32 offset, Uint32 n, void* to) {
            if (n % rowBytes != 0 || offset != Uint32(own.decoder.rowsDecoded()) * rowBytes) return false;
            return own.decoder.decodeRows(int(n / rowBytes), to);
        };
        f = monochromeFrameInBands(dataset, values, l, rescale, flags, factor, representation, ticket, fault);
        if (ticket.abandoned) fault = DicomFault::None;
        if (!f && fault != DicomFault::None) return nullptr;
        // Decoded again, whole, below.
        if (!f && openLossless(dataset, index, own) != LosslessJpeg::Verdict::Decodable) {
            fault = DicomFault::Damaged;
            return nullptr;
        }
    } else if (inBands && l.fragments) {
        // Decoded whole by its decoder, then converted a band at a time.
        std::vector<Uint8> decoded((l.frameBytes() + 1) & ~quint64(1));
        Uint32 startFragment = 0;
        OFString colourModel;
        DcmFileCache cache;
        if (static_cast<DcmPixelData*>(l.pixelData)
                ->getUncompressedFrame(dataset, Uint32(index), startFragment, decoded.data(), Uint32(decoded.size()),
                                       colourModel, &cache)
                .bad() ||
            decoderFoundDamage)
            return nullptr;
        const FrameValues values = [&](Uint32 offset, Uint32 n, void* to) {
            if (offset > decoded.size() || n > decoded.size() - offset) return false;
            std::memcpy(to, decoded.data() + offset, n);
            return true;
        };
        f = monochromeFrameInBands(dataset, values, l, rescale, flags, factor, representation, ticket, fault);
        if (ticket.abandoned) fault = DicomFault::None;
        if (!f && fault != DicomFault::None) return nullptr;
    } else if (inBands) {
        // Read from the file a band at a time.
        const Uint32 frameOffset = Uint32(index * l.frameBytes());
        DcmFileCache cache;
        const FrameValues values = [&](Uint32 offset, Uint32 n, void* to) {
            return l.pixelData->getPartialValue(to, frameOffset + offset, n, &cache).good();
        };
        f = monochromeFrameInBands(dataset, values, l, rescale, flags, factor, representation, ticket, fault);
        if (ticket.abandoned) fault = DicomFault::None;
        if (!f && fault != DicomFault::None) return nullptr;
    } else if (reduced) {
        f = jpeg2000FrameReduced(dataset, index, l, rescale, flags, factor, representation);
    }
    DcmDataset part;  // a frame decoded by our lossless JPEG decoder, as uncompressed data
    std::optional<DicomImage> image;
    if (!f) {
        // Decoded whole: its values span more levels than bands can sum, or
        // its codestream has no lower resolution to decode.
        if ((inBands || reduced) && !booking.book(decodeBytes(dataset, l, index, 1, ours))) {
            fault = DicomFault::None;
            return nullptr;
        }
        if (ticket.abandoned) {
            fault = DicomFault::None;
            return nullptr;
        }
        if (ours) {
            fault = DicomFault::Damaged;
            if (!decodeLosslessInto(dataset, l, own, part)) return nullptr;
            // Read as the frame of a file is, its samples only (not the byte
            // that pads an odd number of them).
            image.emplace(&part, EXS_LittleEndianExplicit, flags, 0, 1);
        } else {
            image.emplace(dataset, dataset->getOriginalXfer(), flags, index, 1);
        }
        if (decoderFoundDamage || image->getStatus() != EIS_Normal || image->getFrameCount() < 1) return nullptr;
        f = image->isMonochrome() ? monochromeFrame(*image, rescale, factor) : colourFrame(*image, factor);
        if (!f) return nullptr;
        const DiPixel* inter = image->getInterData();
        if (inter) representation = inter->getRepresentation();
    }
    fault = DicomFault::None;
    readSpacing(dataset, *f);
    if (!f->colour) {
        readWindow(dataset, *f);
        // The table's first value mapped is signed when the values are.
        const EP_Representation r = representation;
        readVoiLut(dataset, r == EPR_Sint8 || r == EPR_Sint16 || r == EPR_Sint32 || f->minValue() < 0, *f);
    }
    if (f->factor != factor) return reducedTo(*f, factor);
    return f;
}

std::shared_ptr<DicomFrame> decodePicture(const QString& path) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) return nullptr;
    auto f = std::make_shared<DicomFrame>();
    f->width = image.width();
    f->height = image.height();
    f->colour = true;
    f->rgb = image.convertToFormat(QImage::Format_RGB32);
    return f;
}

std::unique_ptr<DcmFileFormat> loadDicom(const QString& path, bool wholeFile) {
    auto file = std::make_unique<DcmFileFormat>();
    const Uint32 maxReadLength = wholeFile ? 0xFFFFFFFEu : DCM_MaxReadLength;
    const OFCondition status = file->loadFile(OFFilename(QFile::encodeName(path).constData()), EXS_Unknown,
                                              EGL_noChange, maxReadLength, ERM_autoDetect);
    if (status.bad() || !file->getDataset() || !file->getDataset()->tagExists(DCM_PixelData)) return nullptr;
    return file;
}

}  // namespace

// ---- the source of a stack and its decoding

// What a stack was opened on; fixed once opened, and shared with the
// worker, which may still decode from it after the stack has moved on.
struct DicomFrameStack::Source {
    QStringList files;  // one per frame (a series) or the file alone
    bool series = false;
    bool picture = false;  // a JPEG or BMP file
    int frames = 0;
    std::unique_ptr<DcmFileFormat> object;  // the file alone, when DICOM
    std::mutex objectMutex;                 // one decoder at a time in object
    bool objectUncompressed = false;        // as object's data set says, read when it was opened
    // The file alone's frames without their pixels, read when it was
    // opened: asked for while its frames are decoded, it waits for none.
    DicomFramePtr outline;
    std::atomic<int> decodes{0};
    std::atomic<int> decoderRuns{0};  // those of them handed to a decoder
    mutable std::mutex faultsMutex;
    std::map<int, DicomFault> faults;  // the frames that could not be decoded

    DicomFault faultOf(int index) const {
        std::lock_guard<std::mutex> lock(faultsMutex);
        const auto it = faults.find(index);
        return it == faults.end() ? DicomFault::None : it->second;
    }

    // Frame index reduced by factor (1: the frame itself); null, and the
    // fault noted, when it cannot be decoded; null, and nothing noted,
    // when the ticket is abandoned before it is.
    DicomFramePtr decode(int index, int factor, DecodeTicket& ticket) {
        ++decodes;
        DicomFault fault = DicomFault::None;
        DicomFramePtr f = decodeOrFault(index, factor, ticket, fault);
        if (!f && ticket.abandoned) return nullptr;
        std::lock_guard<std::mutex> lock(faultsMutex);
        if (!f)
            faults[index] = fault == DicomFault::None ? DicomFault::Damaged : fault;
        else
            faults.erase(index);  // a file that has come since
        return f;
    }
    DicomFramePtr decodeOrFault(int index, int factor, DecodeTicket& ticket, DicomFault& fault) {
        if (picture) return picturePart(files.value(0), factor, fault);
        if (!series) {
            std::lock_guard<std::mutex> lock(objectMutex);
            if (ticket.abandoned) return nullptr;
            return object ? decodeDicom(object->getDataset(), unsigned(index), factor, fault, decoderRuns, ticket)
                          : nullptr;
        }
        const QString path = files.value(index);
        const bool dicom = isDicomFile(path);
        if (!dicom && !QImageReader::imageFormat(path).isEmpty()) return picturePart(path, factor, fault);
        if (ticket.abandoned) return nullptr;
        // A large file's pixel data is read frame by frame, straight into
        // the decoder; a frame shown reduced is read as it is decoded, so
        // that a page of tiles never holds its files' data beside it.
        std::unique_ptr<DcmFileFormat> file = loadDicom(path, factor == 1 && QFileInfo(path).size() < (16 << 20));
        if (!file) {
            fault = dicom ? DicomFault::Damaged : DicomFault::Unreadable;
            return nullptr;
        }
        if (checkedFrameCount(file->getDataset(), &fault) < 1) return nullptr;
        return decodeDicom(file->getDataset(), 0, factor, fault, decoderRuns, ticket);
    }
    // Frame index without its pixels, from a data set's header or a
    // picture's.
    static DicomFramePtr outlineOf(DcmDataset* dataset, const QString& picture) {
        auto f = std::make_shared<DicomFrame>();
        if (dataset) {
            PixelLayout l;
            if (!readLayout(dataset, l)) return nullptr;
            f->width = l.columns;
            f->height = l.rows;
            readSpacing(dataset, *f);
        } else {
            const QSize size = QImageReader(picture).size();
            if (size.isEmpty()) return nullptr;
            f->width = size.width();
            f->height = size.height();
        }
        return f;
    }
    DicomFramePtr outlineOf(int index) const {
        if (!series) return outline;
        const QString path = files.value(index);
        if (isDicomFile(path) || QImageReader::imageFormat(path).isEmpty()) {
            std::unique_ptr<DcmFileFormat> file = loadDicom(path, false);
            return file ? outlineOf(file->getDataset(), {}) : nullptr;
        }
        return outlineOf(nullptr, path);
    }
    DicomFramePtr picturePart(const QString& path, int factor, DicomFault& fault) {
        ++decoderRuns;
        DicomFramePtr f = reducedBy(decodePicture(path), factor);
        if (!f) fault = DicomFault::Damaged;
        return f;
    }
    static DicomFramePtr reducedBy(const DicomFramePtr& f, int factor) {
        return f && factor > 1 ? f->reduced(factor) : f;
    }
};

// A stack's frames decoded ahead on the pool's threads, in the order asked
// for. A frame being decoded when the stack asks for it is waited for;
// results for a source no longer open, or for frames no longer asked for,
// are dropped. Frames are asked for by key: the frame's index and the
// reduction wanted; a key belongs to the source it was asked for. Used
// only on the stack's own thread.
class DicomFrameStack::Worker {
public:
    explicit Worker(std::function<void()> ready) : m_queue(std::move(ready)) {}

    // The keys of source wanted now, in order: those not being decoded nor
    // decoded wait for a thread in place of those that waited before, and
    // the decodes of keys no longer wanted are given up.
    void request(const std::shared_ptr<Source>& source, const QList<qint64>& keys) {
        if (source != m_source) reset(source);
        QList<std::pair<qint64, DecodePool::Decode>> decodes;
        for (qint64 key : keys)
            decodes.append({key, [source, key](DecodeTicket& ticket) {
                                // The pool's threads are the decodes side by side: each
                                // decodes on its own thread alone.
                                Jpeg2000Codec::SetThreadsPerDecode(1);
                                return source->decode(int(key >> 16), int(key & 0xffff), ticket);
                            }});
        m_queue.want(decodes);
    }

    // Whether the frame is waiting or being decoded for source.
    bool pending(const std::shared_ptr<Source>& source, qint64 key) const {
        return source == m_source && m_queue.pending(key);
    }

    // The frame when it was decoded ahead (waiting for it while it is being
    // decoded); nullopt when it was not asked for.
    std::optional<DicomFramePtr> take(const std::shared_ptr<Source>& source, qint64 key) {
        if (source != m_source) return std::nullopt;
        return m_queue.take(key);
    }

    // The frame when it was decoded ahead and is done, at once; nullopt
    // while it is still to come (it goes on) or was not asked for.
    std::optional<DicomFramePtr> takeIfDone(const std::shared_ptr<Source>& source, qint64 key) {
        if (source != m_source) return std::nullopt;
        return m_queue.takeIfDone(key);
    }

    // Gives up everything asked for; source is open from now on.
    void reset(const std::shared_ptr<Source>& source) {
        m_queue.forget();
        m_source = source;
    }

private:
    DecodePool::Queue m_queue;
    std::shared_ptr<Source> m_source;  // what the keys asked for belong to
};

// ---- DicomFrameStack

DicomFrameStack::DicomFrameStack() { RegisterDecoders(); }
DicomFrameStack::~DicomFrameStack() = default;

namespace {
// Reads DCMTK's data dictionary (a few tens of milliseconds) on a thread of
// its own, beside the rest of start-up; the first reader of a DICOM file
// waits for it under the dictionary's own lock. Joined at exit, before the
// dictionary itself is destroyed.
//
// It reads the dictionaries DCMTK reads by default and leaves the
// environment alone: choosing them through DCMDICTPATH would mean changing
// the environment while other threads (the thread itself, then Qt's start
// through glib and fontconfig, which take no lock of Qt's) read it.
struct DictionaryLoader {
    DictionaryLoader()
        : thread([] {
              dcmDataDict.rdlock();
              dcmDataDict.rdunlock();
          }) {}
    ~DictionaryLoader() {
        if (thread.joinable()) thread.join();
    }
    std::thread thread;
};
}

void DicomFrameStack::RegisterDecoders() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A frame's buffers (of more than a band, 4 MB) are mapped for it
        // and given back to the system when they are freed. glibc would
        // otherwise raise its threshold to the largest block freed, then
        // serve frames from the heaps of the decoding threads, each keeping
        // what its frames freed: a page of compressed tiles held several
        // times what its decodes hold at once (300 MB for 9 frames decoded
        // within 128). The heaps keep up to what they would keep by then,
        // so that the bands' smaller blocks are not given back and mapped
        // again band after band.
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
        mallopt(M_TRIM_THRESHOLD, 32 << 20);
        static DictionaryLoader loader;
        // The decoding threads, made now, before any window asks for a frame.
        DecodePool::Start();
        listenToDecoders();
        DJDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        DcmRLEDecoderRegistration::registerCodecs();
        Jpeg2000Codec::Register();
    });
}

void DicomFrameStack::close() {
    m_source.reset();
    m_openedIndex = 0;
    m_openFault = DicomFault::None;
    if (m_worker) m_worker->reset(nullptr);
    m_cache.clear();
    m_cacheBytes = 0;
}

bool DicomFrameStack::open(const QString& path, const QStringList& series, bool decodeOpened) {
    close();
    if (path.isEmpty()) return false;
    m_openFault = DicomFault::Unreadable;
    if (!QFile::exists(path)) return false;
    auto source = std::make_shared<Source>();
    const int position = series.size() > 1 ? int(series.indexOf(path)) : -1;
    if (position >= 0) {
        source->files = series;
        source->series = true;
        source->frames = int(series.size());
        m_openedIndex = position;
    } else {
        source->files = QStringList{path};
        // A file of a few frames is read in one go; a larger one keeps its
        // pixel data on disk until a frame is asked for.
        const bool small = QFileInfo(path).size() < (16 << 20);
        if (isDicomFile(path)) {
            source->object = loadDicom(path, small);
        } else if (!QImageReader::imageFormat(path).isEmpty()) {
            source->picture = true;
        } else {
            source->object = loadDicom(path, small);  // a data set without the file header
        }
        if (source->object) {
            // As many frames as the object says, when its data holds them
            // all; else it is damaged and shows nothing.
            source->frames = checkedFrameCount(source->object->getDataset(), &m_openFault);
            source->objectUncompressed = !DcmXfer(source->object->getDataset()->getOriginalXfer()).isEncapsulated();
        } else if (source->picture) {
            source->frames = 1;
        } else if (isDicomFile(path)) {
            m_openFault = DicomFault::Damaged;  // cut short, or its header unreadable
        }
    }
    if (source->frames == 0) return false;
    if (!source->series) {
        source->outline = Source::outlineOf(source->object ? source->object->getDataset() : nullptr, path);
        if (!decodeOpened) {
            // Its frame is decoded where it is shown, at the reduction it
            // is shown at; what can be told without decoding it is told now.
            const bool fits = source->object ? checkFrame(source->object->getDataset(), 0) : bool(source->outline);
            if (!fits) {
                m_openFault = DicomFault::Damaged;
                return false;
            }
        }
    }
    m_source = source;
    if (!decodeOpened) {
        m_openFault = DicomFault::None;
        return true;
    }
    if (!frame(m_openedIndex) && !source->series) {
        const DicomFault fault = this->fault(m_openedIndex);
        close();
        m_openFault = fault;
        return false;
    }
    m_openFault = DicomFault::None;
    return true;
}

DicomFault DicomFrameStack::fault(int index) const {
    return m_source && index >= 0 && index < count() ? m_source->faultOf(index) : DicomFault::None;
}

int DicomFrameStack::count() const { return m_source ? m_source->frames : 0; }

DicomFramePtr DicomFrameStack::outline(int index) const {
    return index >= 0 && index < count() ? m_source->outlineOf(index) : nullptr;
}

int DicomFrameStack::decodeCount() const { return m_source ? m_source->decodes.load() : 0; }

int DicomFrameStack::decoderRuns() const { return m_source ? m_source->decoderRuns.load() : 0; }

QString DicomFrameStack::fileOf(int index) const {
    if (index < 0 || index >= count()) return {};
    return m_source->series ? m_source->files.value(index) : m_source->files.value(0);
}

void DicomFrameStack::setCacheLimit(size_t maxBytes, int minFrames) {
    m_maxBytes = maxBytes;
    m_minFrames = std::max(0, minFrames);
}

namespace {
// A frame's key: its index and the reduction asked for.
qint64 frameKey(int index, int factor) { return qint64(index) << 16 | qint64(std::clamp(factor, 1, 0xffff)); }
}

bool DicomFrameStack::cached(qint64 key) const {
    for (const auto& entry : m_cache)
        if (entry.first == key) return true;
    return false;
}

DicomFramePtr DicomFrameStack::fromCache(qint64 key) {
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
        if (it->first == key) {
            m_cache.splice(m_cache.begin(), m_cache, it);
            return m_cache.front().second;
        }
    }
    return nullptr;
}

DicomFramePtr DicomFrameStack::frame(int index, int factor) {
    if (index < 0 || index >= count()) return nullptr;
    factor = std::clamp(factor, 1, 0xffff);
    const qint64 key = frameKey(index, factor);
    if (DicomFramePtr kept = fromCache(key)) return kept;
    // A frame found damaged stays so, whatever its reduction (a file not
    // there yet is looked for again).
    const DicomFault known = m_source->faultOf(index);
    if (known == DicomFault::Damaged || known == DicomFault::Unsupported) return nullptr;
    std::optional<DicomFramePtr> ahead = m_worker ? m_worker->take(m_source, key) : std::nullopt;
    DicomFramePtr f;
    if (ahead) {
        f = *ahead;
    } else {
        // On the stack's own thread, which never waits for the budget. Page
        // turns in one tile never come here: this is a decode the caller
        // waits for (a file opened alone, a capture, a page of tiles whose
        // reduction is not known yet), which OpenJPEG decodes on its
        // threads, as fast as the machine allows.
        Jpeg2000Codec::SetThreadsPerDecode(0);
        DecodeTicket now;
        now.mayWait = false;
        f = m_source->decode(index, factor, now);
    }
    if (f) remember(key, f);
    return f;
}

DicomFramePtr DicomFrameStack::frameAtHand(int index, int factor) {
    if (index < 0 || index >= count()) return nullptr;
    const qint64 key = frameKey(index, std::clamp(factor, 1, 0xffff));
    if (DicomFramePtr kept = fromCache(key)) return kept;
    const std::optional<DicomFramePtr> done = m_worker ? m_worker->takeIfDone(m_source, key) : std::nullopt;
    if (!done || !*done) return nullptr;
    remember(key, *done);
    return *done;
}

bool DicomFrameStack::storedUncompressed(int index) const {
    if (index < 0 || index >= count() || m_source->picture) return false;
    if (m_source->object) return m_source->objectUncompressed;
    const QString path = m_source->files.value(index);
    if (!isDicomFile(path)) return false;
    const std::unique_ptr<DcmFileFormat> file = loadDicom(path, false);
    return file && !DcmXfer(file->getDataset()->getOriginalXfer()).isEncapsulated();
}

void DicomFrameStack::prefetch(const QList<int>& indices, int factor) {
    QList<std::pair<int, int>> frames;
    for (int index : indices) frames.append({index, factor});
    prefetch(frames);
}

void DicomFrameStack::prefetch(const QList<std::pair<int, int>>& frames) {
    if (!m_source) return;
    QList<qint64> wanted;
    for (const auto& [index, factor] : frames) {
        const qint64 key = frameKey(index, std::clamp(factor, 1, 0xffff));
        if (index < 0 || index >= count() || cached(key) || wanted.contains(key)) continue;
        // A frame found damaged stays so.
        const DicomFault known = m_source->faultOf(index);
        if (known == DicomFault::Damaged || known == DicomFault::Unsupported) continue;
        wanted << key;
    }
    if (wanted.isEmpty() && !m_worker) return;
    if (!m_worker) m_worker = std::make_unique<Worker>(m_ready);
    m_worker->request(m_source, wanted);
}

bool DicomFrameStack::decodingAhead(int index, int factor) const {
    return m_worker && m_source && m_worker->pending(m_source, frameKey(index, std::clamp(factor, 1, 0xffff)));
}

void DicomFrameStack::setReadyNotice(std::function<void()> ready) {
    m_ready = std::move(ready);
    m_worker.reset();
}

void DicomFrameStack::remember(qint64 key, const DicomFramePtr& f) {
    m_cache.emplace_front(key, f);
    m_cacheBytes += f->byteSize();
    while (int(m_cache.size()) > m_minFrames && m_cacheBytes > m_maxBytes) {
        m_cacheBytes -= m_cache.back().second->byteSize();
        m_cache.pop_back();
    }
}
