#include "platform/jpeg2000codec.h"

#include <QThread>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfcache.h"
#include "dcmtk/dcmdata/dcitem.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcswap.h"
#include "dcmtk/dcmdata/dcvrpobw.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class J2kRepresentationParameter : public DcmRepresentationParameter {
public:
    DcmRepresentationParameter* clone() const override { return new J2kRepresentationParameter(*this); }
    const char* className() const override { return "J2kRepresentationParameter"; }
    OFBool operator==(const DcmRepresentationParameter& arg) const override {
        return std::strcmp(arg.className(), className()) == 0;
    }
};

class J2kCodecParameter : public DcmCodecParameter {
public:
    DcmCodecParameter* clone() const override { return new J2kCodecParameter(*this); }
    const char* className() const override { return "J2kCodecParameter"; }
};

// The geometry of the pixel data, from the data set that holds it.
struct Geometry {
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 0, bitsStored = 0, pixelRepresentation = 0, planar = 0;
    Sint32 frames = 1;
    OFString photometric;
    size_t bytesPerSample() const { return bitsAllocated > 8 ? 2 : 1; }
    size_t frameSize() const { return size_t(rows) * columns * samples * bytesPerSample(); }
    bool valid() const {
        return rows && columns && (samples == 1 || samples == 3) && bitsAllocated >= 1 && bitsAllocated <= 16 &&
               frames >= 1;
    }
};

Geometry readGeometry(DcmItem* item) {
    Geometry g;
    item->findAndGetUint16(DCM_Rows, g.rows);
    item->findAndGetUint16(DCM_Columns, g.columns);
    if (item->findAndGetUint16(DCM_SamplesPerPixel, g.samples).bad()) g.samples = 1;
    item->findAndGetUint16(DCM_BitsAllocated, g.bitsAllocated);
    item->findAndGetUint16(DCM_BitsStored, g.bitsStored);
    item->findAndGetUint16(DCM_PixelRepresentation, g.pixelRepresentation);
    if (g.samples > 1) item->findAndGetUint16(DCM_PlanarConfiguration, g.planar);
    if (item->findAndGetSint32(DCM_NumberOfFrames, g.frames).bad() || g.frames < 1) g.frames = 1;
    item->findAndGetOFString(DCM_PhotometricInterpretation, g.photometric);
    return g;
}

// JPEG 2000's colour transforms are undone by the decoder itself: what
// comes out of a YBR_RCT or YBR_ICT object is RGB.
OFString decodedColourModel(const OFString& photometric) {
    if (photometric == "YBR_RCT" || photometric == "YBR_ICT") return "RGB";
    return photometric;
}

// ---- a frame's codestream, read in parts

// The bytes of one codestream (or JP2 file), read where they lie: the
// checks below read its headers and its end, the decoder reads the rest
// straight into its own buffers, and nothing holds the whole stream
// besides.
class Bytes {
public:
    virtual ~Bytes() = default;
    virtual size_t size() const = 0;
    // n bytes from offset into to; false when they are not all there.
    virtual bool read(size_t offset, size_t n, Uint8* to) = 0;
    // n bytes from offset, valid until the next call; null when they are
    // not all there.
    const Uint8* at(size_t offset, size_t n) {
        if (offset > size() || n > size() - offset) return nullptr;
        m_view.resize(n);
        return n == 0 || read(offset, n, m_view.data()) ? m_view.data() : nullptr;
    }

private:
    std::vector<Uint8> m_view;
};

// OpenJPEG's reading of a Bytes.
struct BytesStream {
    Bytes* bytes;
    OPJ_SIZE_T pos;
};

OPJ_SIZE_T streamRead(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<BytesStream*>(user);
    const OPJ_SIZE_T size = s->bytes->size();
    if (s->pos >= size) return OPJ_SIZE_T(-1);
    const OPJ_SIZE_T take = std::min(n, size - s->pos);
    if (!s->bytes->read(s->pos, take, static_cast<Uint8*>(buffer))) return OPJ_SIZE_T(-1);
    s->pos += take;
    return take;
}

OPJ_OFF_T streamSkip(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<BytesStream*>(user);
    const OPJ_SIZE_T size = s->bytes->size();
    if (n < 0) {
        const OPJ_SIZE_T back = std::min<OPJ_SIZE_T>(OPJ_SIZE_T(-n), s->pos);
        s->pos -= back;
        return -OPJ_OFF_T(back);
    }
    const OPJ_SIZE_T take = std::min<OPJ_SIZE_T>(OPJ_SIZE_T(n), size - std::min(s->pos, size));
    s->pos += take;
    return OPJ_OFF_T(take);
}

OPJ_BOOL streamSeek(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<BytesStream*>(user);
    if (n < 0 || OPJ_SIZE_T(n) > s->bytes->size()) return OPJ_FALSE;
    s->pos = OPJ_SIZE_T(n);
    return OPJ_TRUE;
}

void quiet(const char*, void*) {}

// The threads a decode of this thread may use; 0 for as many as suit the
// machine.
thread_local int threadsPerDecode = 0;

int decoderThreads() {
    static const int n = std::clamp(QThread::idealThreadCount(), 1, 4);
    return threadsPerDecode > 0 ? std::min(threadsPerDecode, n) : n;
}

// ---- the codestream's main header, read before OpenJPEG reads it
//
// OpenJPEG trusts the main header: reading it allocates the coding
// parameters of every tile the image size (SIZ) divides into, some 10 KB
// each, before anything can be compared with the object's header (a 20 KB
// stream of 1 x 1 tiles costs more than 600 MB), and decoding allocates the
// whole picture the header claims. So the header is read here first, and a
// stream that disagrees with the object is damaged.

Uint16 be16(const Uint8* p) { return Uint16(p[0] << 8 | p[1]); }
Uint32 be32(const Uint8* p) { return Uint32(p[0]) << 24 | Uint32(p[1]) << 16 | Uint32(p[2]) << 8 | p[3]; }

// The codestream itself, from base on for n bytes: the data, or the
// contents of a JP2 file's codestream box ("jp2c"). False when there is
// none.
bool codestreamOf(Bytes& d, size_t& base, size_t& n) {
    base = 0;
    n = d.size();
    const Uint8* start = d.at(0, 2);
    if (start && start[0] == 0xFF && start[1] == 0x4F) return true;
    size_t i = 0;
    while (i + 8 <= n) {
        const Uint8* box = d.at(i, 8);
        if (!box) return false;
        std::uint64_t length = be32(box);
        const bool codestream = std::memcmp(box + 4, "jp2c", 4) == 0;
        size_t header = 8;
        if (length == 1) {  // the length in the next 8 bytes
            const Uint8* wide = d.at(i + 8, 8);
            if (!wide) return false;
            length = std::uint64_t(be32(wide)) << 32 | be32(wide + 4);
            header = 16;
        } else if (length == 0) {  // to the end of the file
            length = n - i;
        }
        if (length < header || length > n - i) return false;
        if (codestream) {
            base = i + header;
            n = size_t(length) - header;
            const Uint8* soc = d.at(base, 2);
            return n >= 2 && soc && soc[0] == 0xFF && soc[1] == 0x4F;
        }
        i += size_t(length);
    }
    return false;
}

// What OpenJPEG 2.5 holds for each tile from the main header on: its coding
// parameters, about 9 KB, and 1 KB more for each component.
constexpr std::uint64_t HeaderBytesPerTile = 9 * 1024, HeaderBytesPerTileComponent = 1100;
// The tiles' parameters may cost this much whatever the picture's size, and
// otherwise at most a few times the picture's own memory.
constexpr std::uint64_t HeaderBytesAlways = 8u << 20;
constexpr std::uint64_t HeaderBytesPerPictureByte = 4;

// Whether a codestream (or JP2 file) may be handed to OpenJPEG for a frame
// of geometry g:
//  - its image and size segment (SIZ), which comes first, gives the frame's
//    columns and rows, its samples as components, none sub-sampled and none
//    of more bits than the samples are allocated;
//  - its tiles are no more than their parameters' memory allows;
//  - its main header holds a coding style (COD) within the standard's
//    bounds;
//  - every tile has a tile-part (a stream whose header claims more tiles
//    than it holds is a few bytes decoded into a whole picture of grey).
//    A last tile-part cut short is left to the decoder.
bool headerFits(Bytes& bytes, const Geometry& g) {
    size_t base = 0, n = 0;
    if (!codestreamOf(bytes, base, n)) return false;
    // n bytes of the codestream from offset i.
    auto at = [&](size_t i, size_t length) { return i <= n && length <= n - i ? bytes.at(base + i, length) : nullptr; };
    // SIZ: length, capabilities, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz,
    // XTOsiz, YTOsiz, Csiz, then Ssiz, XRsiz and YRsiz of each component.
    const Uint8* d = at(0, 6);
    if (!d || be16(d + 2) != 0xFF51) return false;
    const size_t sizLength = be16(d + 4);
    if (sizLength < 41 || 4 + sizLength > n) return false;
    const Uint8* s = at(6, sizLength - 2);
    if (!s) return false;
    const std::uint64_t x = be32(s + 2), y = be32(s + 6), x0 = be32(s + 10), y0 = be32(s + 14);
    const std::uint64_t tileWidth = be32(s + 18), tileHeight = be32(s + 22), tileX0 = be32(s + 26), tileY0 = be32(s + 30);
    const Uint16 components = be16(s + 34);
    if (sizLength != 38 + 3 * size_t(components) || components != g.samples) return false;
    if (x <= x0 || y <= y0 || x - x0 != g.columns || y - y0 != g.rows) return false;
    const int bits = g.bitsAllocated > 8 ? 16 : 8;
    for (Uint16 c = 0; c < components; ++c) {
        const Uint8* comp = s + 36 + 3 * c;
        if ((comp[0] & 0x7F) + 1 > bits || comp[1] != 1 || comp[2] != 1) return false;
    }
    if (tileWidth == 0 || tileHeight == 0 || tileX0 > x0 || tileY0 > y0 || tileX0 + tileWidth <= x0 ||
        tileY0 + tileHeight <= y0)
        return false;
    const std::uint64_t tiles =
        ((x - tileX0 + tileWidth - 1) / tileWidth) * ((y - tileY0 + tileHeight - 1) / tileHeight);
    if (tiles > 65535) return false;  // the standard's limit: tile numbers are 16 bits
    const std::uint64_t headerBytes = tiles * (HeaderBytesPerTile + HeaderBytesPerTileComponent * components);
    if (headerBytes > std::max(HeaderBytesAlways, HeaderBytesPerPictureByte * g.frameSize())) return false;

    // The rest of the main header, up to the first tile-part (SOT).
    size_t i = 4 + sizLength;
    bool codingStyle = false;
    for (;;) {
        const Uint8* m = at(i, 4);
        if (!m || m[0] != 0xFF) return false;
        const Uint8 marker = m[1];
        if (marker == 0x90) break;
        const size_t length = be16(m + 2);
        if (length < 2 || i + 2 + length > n) return false;
        if (marker == 0x52) {
            // COD: Scod, progression order, layers, colour transform,
            // decomposition levels, code-block width and height (as
            // exponents less 2), code-block style, wavelet, then a
            // precinct size for each resolution when Scod says so.
            if (length < 12) return false;
            const Uint8* c = at(i + 4, 10);
            if (!c) return false;
            const int levels = c[5];
            if (c[1] > 4 || be16(c + 2) == 0 || c[4] > 1 || (c[4] == 1 && components < 3) || levels > 32 ||
                c[6] > 8 || c[7] > 8 || c[6] + c[7] > 8 || c[9] > 1 || length < 12 + size_t((c[0] & 1) ? levels + 1 : 0))
                return false;
            codingStyle = true;
        }
        i += 2 + length;
    }
    if (!codingStyle) return false;

    // The tile-parts: SOT's length (10), tile number, tile-part length
    // (from its SOT on; 0 for the last, which runs to the end), then the
    // tile-part's number and count.
    std::vector<bool> seen(size_t(tiles), false);
    size_t seenCount = 0;
    while (i + 12 <= n) {
        const Uint8* t = at(i, 12);
        if (!t || t[0] != 0xFF || t[1] != 0x90) break;
        if (be16(t + 2) != 10) return false;
        const Uint16 tile = be16(t + 4);
        const Uint32 partLength = be32(t + 6);
        if (tile >= tiles) return false;
        if (!seen[tile]) {
            seen[tile] = true;
            ++seenCount;
        }
        if (partLength == 0 || partLength > n - i) break;
        if (partLength < 14) return false;
        i += partLength;
    }
    return seenCount == tiles;
}

// The fewest wavelet decomposition levels of any component, as the main
// header's coding styles (COD, and COC for a component of its own) give
// them: the lowest resolution OpenJPEG can decode is 2^levels smaller. -1
// when the header cannot be read.
int mainHeaderLevels(Bytes& bytes) {
    size_t base = 0, n = 0;
    if (!codestreamOf(bytes, base, n)) return -1;
    auto at = [&](size_t i, size_t length) { return i <= n && length <= n - i ? bytes.at(base + i, length) : nullptr; };
    // SOC, then SIZ: its marker and length, capabilities, eight sizes and
    // offsets of 4 bytes each, the number of components.
    const Uint8* siz = at(0, 42);
    if (!siz || be16(siz + 2) != 0xFF51) return -1;
    const Uint16 components = be16(siz + 40);
    size_t i = 4 + be16(siz + 4);
    int levels = -1;
    for (;;) {
        const Uint8* m = at(i, 4);
        if (!m || m[0] != 0xFF) return -1;
        if (m[1] == 0x90) return levels;  // the first tile-part
        const size_t length = be16(m + 2);
        if (length < 2) return -1;
        // COD: Scod, progression order, layers (2), colour transform, then
        // the levels; COC: the component (1 or 2 bytes), Scoc, then the
        // levels.
        const size_t offset = m[1] == 0x52 ? 5 : m[1] == 0x53 ? (components < 257 ? 2 : 3) : 0;
        if (offset) {
            const Uint8* l = at(i + 4 + offset, 1);
            if (!l || offset + 1 > length - 2) return -1;
            levels = levels < 0 ? l[0] : std::min<int>(levels, l[0]);
        }
        i += 2 + length;
    }
}

bool fitsFrame(const opj_image_t* image, const Geometry& g) {
    if (!image || image->numcomps != g.samples || image->x1 <= image->x0 || image->y1 <= image->y0 ||
        image->x1 - image->x0 != g.columns || image->y1 - image->y0 != g.rows)
        return false;
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        if (comp.w != g.columns || comp.h != g.rows || comp.dx != 1 || comp.dy != 1 || comp.prec < 1 ||
            comp.prec > 16)
            return false;
    }
    return true;
}

// What OpenJPEG made of one codestream, given back with it.
class OpenJpegDecode {
public:
    ~OpenJpegDecode() {
        if (image) opj_image_destroy(image);
        if (stream) opj_stream_destroy(stream);
        if (codec) opj_destroy_codec(codec);
    }
    opj_codec_t* codec = nullptr;
    opj_stream_t* stream = nullptr;
    opj_image_t* image = nullptr;
    BytesStream reading{nullptr, 0};
};

// The fewest resolution levels that the main header gives a component:
// the codestream can be decoded at 1/2^(levels - 1) of its size at most.
int resolutionLevels(opj_codec_t* codec, OPJ_UINT32 components) {
    opj_codestream_info_v2_t* info = opj_get_cstr_info(codec);
    if (!info) return 1;
    int levels = 0;
    if (info->m_default_tile_info.tccp_info)
        for (OPJ_UINT32 c = 0; c < components; ++c) {
            const int n = int(info->m_default_tile_info.tccp_info[c].numresolutions);
            levels = c == 0 ? n : std::min(levels, n);
        }
    opj_destroy_cstr_info(&info);
    return std::max(levels, 1);
}

// Decodes one JPEG 2000 codestream (or JP2 file) of a frame of geometry g
// into d.image, at 1/2^reduce of the frame's size (0: the frame itself);
// reduce is lowered to what the codestream's wavelet levels allow (false
// when they allow none of a reduce asked for). Every
// component then is a plane of the frame's size so reduced, each side
// rounded up. False when it cannot be decoded.
bool decodeImage(Bytes& bytes, const Geometry& g, int& reduce, int threads, OpenJpegDecode& d) {
    if (!headerFits(bytes, g)) return false;
    static const Uint8 jp2Signature[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
    const Uint8* start = bytes.at(0, sizeof jp2Signature);
    const bool jp2 = start && std::memcmp(start, jp2Signature, sizeof jp2Signature) == 0;
    d.codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!d.codec) return false;
    opj_set_error_handler(d.codec, quiet, nullptr);
    opj_set_warning_handler(d.codec, quiet, nullptr);
    opj_set_info_handler(d.codec, quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    d.reading = BytesStream{&bytes, 0};
    d.stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    if (!d.stream) return false;
    opj_stream_set_user_data(d.stream, &d.reading, nullptr);
    opj_stream_set_user_data_length(d.stream, bytes.size());
    opj_stream_set_read_function(d.stream, streamRead);
    opj_stream_set_skip_function(d.stream, streamSkip);
    opj_stream_set_seek_function(d.stream, streamSeek);
    if (!opj_setup_decoder(d.codec, &parameters)) return false;
    if (threads > 1) opj_codec_set_threads(d.codec, threads);
    // The image OpenJPEG made of the header must be the frame the object
    // says too: every component a full-size plane. A stream that says more
    // would be decoded into buffers of its own size and written past the
    // frame's.
    if (!opj_read_header(d.stream, d.codec, &d.image) || !fitsFrame(d.image, g)) return false;
    const int wanted = reduce;
    reduce = std::clamp(reduce, 0, resolutionLevels(d.codec, d.image->numcomps) - 1);
    if (wanted > 0 && reduce == 0) return false;  // no lower level to decode
    if (reduce > 0 && !opj_set_decoded_resolution_factor(d.codec, OPJ_UINT32(reduce))) return false;
    if (!opj_decode(d.codec, d.stream, d.image) || !opj_end_decompress(d.codec, d.stream)) return false;
    const OPJ_UINT32 columns = (OPJ_UINT32(g.columns) + (1u << reduce) - 1) >> reduce;
    const OPJ_UINT32 rows = (OPJ_UINT32(g.rows) + (1u << reduce) - 1) >> reduce;
    for (OPJ_UINT32 c = 0; c < d.image->numcomps; ++c) {
        const opj_image_comp_t& comp = d.image->comps[c];
        if (!comp.data || comp.w != columns || comp.h != rows) return false;
    }
    return true;
}

// A plane decoded at 1/2^levels of its size holds the low-pass value of
// each block of 2^levels frame pixels a side (fewer at the right and
// bottom edges of a frame of size frame pixels across and down) centred
// on the block's first pixel, short of the block's centre by half the
// block less half a pixel. Moved to the centres: each value interpolated
// between it and the next across, then down; the last of a line, short of
// its own (perhaps smaller) block's centre, continues the line from the
// value before it, held to the values that the stored bits carry (a rise to
// the largest value at the edge would otherwise pass it, and the value,
// read in the stored bits only, wraps round to a dark one). Codestreams of
// 12-bit values are often written with a precision of 16.
void centreOnBlocks(opj_image_comp_t& plane, int levels, size_t across, size_t down, int bitsStored) {
    if (levels < 1) return;
    const double block = double(1u << levels);
    const int precision = std::clamp(bitsStored >= 1 ? std::min(bitsStored, int(plane.prec)) : int(plane.prec), 1, 31);
    const double lo = plane.sgnd ? -std::ldexp(1.0, precision - 1) : 0.0;
    const double hi = plane.sgnd ? std::ldexp(1.0, precision - 1) - 1 : std::ldexp(1.0, precision) - 1;
    auto line = [&](OPJ_INT32* d, size_t n, size_t stride, size_t size) {
        if (n < 2) return;
        const double t = (block - 1) / (2 * block);
        const double last = double(size - (n - 1) * size_t(block) - 1) / (2 * block);
        const double before = d[(n - 2) * stride], end = d[(n - 1) * stride];
        for (size_t k = 0; k + 1 < n; ++k)
            d[k * stride] = OPJ_INT32(std::lround(d[k * stride] + t * (d[(k + 1) * stride] - d[k * stride])));
        d[(n - 1) * stride] = OPJ_INT32(std::lround(std::clamp(end + last * (end - before), lo, hi)));
    };
    const size_t w = plane.w, h = plane.h;
    for (size_t y = 0; y < h; ++y) line(plane.data + y * w, w, 1, across);
    for (size_t x = 0; x < w; ++x) line(plane.data + x, h, w, down);
}

// The decoded planes of image into out: its samples pixel-interleaved, one
// or two bytes each in host order, held to what the allocated bits carry.
void copySamples(const opj_image_t* image, const Geometry& g, Uint8* out) {
    const size_t pixels = size_t(image->comps[0].w) * image->comps[0].h;
    const int samples = g.samples;
    const bool signedValues = g.pixelRepresentation == 1;
    const int bits = g.bitsAllocated > 8 ? 16 : 8;
    const OPJ_INT32 lo = signedValues ? -(1 << (bits - 1)) : 0;
    const OPJ_INT32 hi = signedValues ? (1 << (bits - 1)) - 1 : (1 << bits) - 1;
    for (int c = 0; c < samples; ++c) {
        const OPJ_INT32* src = image->comps[c].data;
        if (bits == 8) {
            Uint8* dst = out + c;
            for (size_t i = 0; i < pixels; ++i, dst += samples) *dst = Uint8(std::clamp(src[i], lo, hi) & 0xff);
        } else {
            Uint16* dst = reinterpret_cast<Uint16*>(out) + c;
            for (size_t i = 0; i < pixels; ++i, dst += samples) *dst = Uint16(std::clamp(src[i], lo, hi) & 0xffff);
        }
    }
}

// Decodes one JPEG 2000 codestream (or JP2 file) into out: the frame's
// samples, pixel-interleaved, one or two bytes each in host order.
OFCondition decodeCodestream(Bytes& bytes, const Geometry& g, Uint8* out) {
    OpenJpegDecode d;
    int whole = 0;
    if (!decodeImage(bytes, g, whole, decoderThreads(), d)) return EC_CannotChangeRepresentation;
    copySamples(d.image, g, out);
    return EC_Normal;
}

// Rearranges a frame of pixel-interleaved samples (RGBRGB...) into planes
// (RR...GG...BB...).
void toPlanes(Uint8* frame, const Geometry& g) {
    const size_t pixels = size_t(g.rows) * g.columns, bytes = g.bytesPerSample(), samples = g.samples;
    const std::vector<Uint8> interleaved(frame, frame + g.frameSize());
    for (size_t p = 0; p < pixels; ++p)
        for (size_t c = 0; c < samples; ++c)
            std::memcpy(frame + (c * pixels + p) * bytes, interleaved.data() + (p * samples + c) * bytes, bytes);
}

// ---- fragments

// The codestream of one frame as it lies in its fragments, read in parts:
// a value DCMTK has not loaded is read from the file, not loaded.
class FrameBytes : public Bytes {
public:
    // Takes the frame whose fragments begin at startFragment, and leaves
    // startFragment at the first fragment of the next frame: one fragment
    // per frame when the counts say so, else up to the end of the
    // codestream (or of the data, for a single frame). False when the
    // stream does not end as a codestream does (it was cut short).
    bool take(DcmPixelSequence* seq, Sint32 frames, Uint32& startFragment) {
        m_items.clear();
        m_size = 0;
        const Uint32 items = Uint32(seq->card());
        const bool oneEach = frames > 1 && items == Uint32(frames) + 1;
        while (startFragment < items) {
            DcmPixelItem* item = nullptr;
            if (seq->getItem(item, startFragment).bad() || !item) break;
            ++startFragment;
            if (item->getLength() > 0) {
                m_items.push_back({item, m_size});
                m_size += item->getLength();
            }
            if (frames > 1 && (oneEach || ends())) break;
        }
        return ends();
    }

    size_t size() const override { return m_size; }

    bool read(size_t offset, size_t n, Uint8* to) override {
        if (offset > m_size || n > m_size - offset) return false;
        // The fragment that holds offset, then those after it.
        auto it = std::upper_bound(m_items.begin(), m_items.end(), offset,
                                   [](size_t o, const Part& p) { return o < p.start; });
        for (--it; n > 0; ++it) {
            const size_t within = offset - it->start;
            const size_t take = std::min<size_t>(n, it->item->getLength() - within);
            if (it->item->getPartialValue(to, Uint32(within), Uint32(take), &m_cache).bad()) return false;
            to += take;
            offset += take;
            n -= take;
        }
        return true;
    }

private:
    // A codestream ends with the EOC marker (FFD9), perhaps followed by the
    // pad byte that keeps a fragment's length even.
    bool ends() {
        const size_t n = std::min<size_t>(m_size, 3);
        const Uint8* tail = at(m_size - n, n);
        if (!tail || n < 2) return false;
        if (n == 3 && tail[2] == 0) return tail[0] == 0xFF && tail[1] == 0xD9;
        return tail[n - 2] == 0xFF && tail[n - 1] == 0xD9;
    }

    struct Part {
        DcmPixelItem* item;
        size_t start;  // in the codestream
    };
    std::vector<Part> m_items;
    size_t m_size = 0;
    DcmFileCache m_cache;
};

OFCondition findFrame(DcmPixelSequence* seq, Sint32 frames, Uint32 frameNo, Uint32& startFragment) {
    if (startFragment != 0) return EC_Normal;
    if (DcmCodec::determineStartFragment(frameNo, frames, seq, startFragment).good() && startFragment > 0)
        return EC_Normal;
    // No usable offset table: walk the codestreams from the start.
    startFragment = 1;
    for (Uint32 f = 0; f < frameNo; ++f) {
        FrameBytes skipped;
        skipped.take(seq, frames, startFragment);
        if (skipped.size() == 0) return EC_CannotChangeRepresentation;
    }
    return EC_Normal;
}

class Jpeg2000Decoder : public DcmCodec {
public:
    OFBool canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const override {
        const bool fromJ2k = oldRepType == EXS_JPEG2000LosslessOnly || oldRepType == EXS_JPEG2000;
        return fromJ2k && DcmXfer(newRepType).isNotEncapsulated();
    }

    OFCondition decode(const DcmRepresentationParameter*, DcmPixelSequence* pixSeq,
                       DcmPolymorphOBOW& uncompressedPixelData, const DcmCodecParameter*, const DcmStack& objStack,
                       OFBool&) const override {
        DcmStack stack(objStack);
        stack.pop();  // the pixel data element
        DcmObject* parent = stack.pop();
        if (!pixSeq || !parent || (parent->ident() != EVR_dataset && parent->ident() != EVR_item))
            return EC_InvalidTag;
        auto* dataset = static_cast<DcmItem*>(parent);
        const Geometry g = readGeometry(dataset);
        if (!g.valid()) return EC_CannotChangeRepresentation;
        const size_t frameSize = g.frameSize();
        const size_t total = frameSize * size_t(g.frames);
        if (total > 0xFFFFFFF0u) return EC_MemoryExhausted;
        Uint16* words = nullptr;
        OFCondition result = uncompressedPixelData.createUint16Array(Uint32((total + 1) / 2), words);
        if (result.bad()) return result;
        auto* bytes = reinterpret_cast<Uint8*>(words);
        if (total % 2) bytes[total] = 0;
        Uint32 fragmentIndex = 1;
        for (Sint32 f = 0; f < g.frames && result.good(); ++f) {
            FrameBytes stream;
            if (!stream.take(pixSeq, g.frames, fragmentIndex)) return EC_CannotChangeRepresentation;
            result = decodeCodestream(stream, g, bytes + size_t(f) * frameSize);
        }
        if (result.bad()) return result;
        if (g.bytesPerSample() == 1)
            swapIfNecessary(gLocalByteOrder, EBO_LittleEndian, words, Uint32((total + 1) / 2 * 2), sizeof(Uint16));
        // The data set now describes what was decoded.
        const OFString colour = decodedColourModel(g.photometric);
        if (colour != g.photometric) dataset->putAndInsertString(DCM_PhotometricInterpretation, colour.c_str());
        if (g.samples > 1) dataset->putAndInsertUint16(DCM_PlanarConfiguration, 0);
        return EC_Normal;
    }

    OFCondition decodeFrame(const DcmRepresentationParameter*, DcmPixelSequence* fromPixSeq,
                            const DcmCodecParameter*, DcmItem* dataset, Uint32 frameNo, Uint32& startFragment,
                            void* buffer, Uint32 bufSize, OFString& decompressedColorModel) const override {
        if (!fromPixSeq || !dataset || !buffer) return EC_IllegalParameter;
        const Geometry g = readGeometry(dataset);
        if (!g.valid() || frameNo >= Uint32(g.frames)) return EC_IllegalParameter;
        if (bufSize < g.frameSize()) return EC_IllegalCall;
        OFCondition result = findFrame(fromPixSeq, g.frames, frameNo, startFragment);
        if (result.bad()) return result;
        // A stream cut short is a damaged frame, not one to show in part.
        FrameBytes stream;
        if (!stream.take(fromPixSeq, g.frames, startFragment)) return EC_CannotChangeRepresentation;
        result = decodeCodestream(stream, g, static_cast<Uint8*>(buffer));
        if (result.bad()) return result;
        // Whoever asked for the frame reads it by the object's planar
        // configuration, which some writers give as 1 (colour by plane)
        // though the stream holds no such thing: the samples decoded pixel
        // by pixel are then handed over plane by plane.
        if (g.samples > 1 && g.planar == 1) toPlanes(static_cast<Uint8*>(buffer), g);
        decompressedColorModel = decodedColourModel(g.photometric);
        return result;
    }

    OFCondition encode(const Uint16*, const Uint32, const DcmRepresentationParameter*, DcmPixelSequence*&,
                       const DcmCodecParameter*, DcmStack&, OFBool&) const override {
        return EC_IllegalCall;
    }

    OFCondition encode(const E_TransferSyntax, const DcmRepresentationParameter*, DcmPixelSequence*,
                       const DcmRepresentationParameter*, DcmPixelSequence*&, const DcmCodecParameter*, DcmStack&,
                       OFBool&) const override {
        return EC_IllegalCall;
    }

    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter*, DcmPixelSequence*,
                                                const DcmCodecParameter*, DcmItem* dataset,
                                                OFString& decompressedColorModel) const override {
        if (!dataset) return EC_IllegalParameter;
        OFString photometric;
        OFCondition result = dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
        if (result.good()) decompressedColorModel = decodedColourModel(photometric);
        return result;
    }
};

}  // namespace

namespace Jpeg2000Codec {

void SetThreadsPerDecode(int threads) { threadsPerDecode = std::max(0, threads); }

void Register() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Held for the whole run: DCMTK keeps pointers to them.
        static Jpeg2000Decoder decoder;
        static J2kRepresentationParameter representation;
        static J2kCodecParameter parameter;
        DcmCodecList::registerCodec(&decoder, &representation, &parameter);
    });
}

namespace {
// The geometry of a data set and the codestream of its frame index.
bool frameStream(DcmItem* dataset, DcmPixelSequence* fragments, unsigned long index, Geometry& g, FrameBytes& stream) {
    if (!dataset || !fragments) return false;
    g = readGeometry(dataset);
    if (!g.valid() || index >= static_cast<unsigned long>(g.frames)) return false;
    Uint32 startFragment = 0;
    if (findFrame(fragments, g.frames, Uint32(index), startFragment).bad()) return false;
    return stream.take(fragments, g.frames, startFragment);
}
}  // namespace

bool FrameFits(DcmItem* dataset, DcmPixelSequence* fragments, unsigned long index) {
    Geometry g;
    FrameBytes stream;
    return frameStream(dataset, fragments, index, g, stream) && headerFits(stream, g);
}

int Levels(DcmItem* dataset, DcmPixelSequence* fragments, unsigned long index) {
    Geometry g;
    FrameBytes stream;
    return frameStream(dataset, fragments, index, g, stream) ? mainHeaderLevels(stream) : -1;
}

bool DecodeReduced(DcmItem* dataset, DcmPixelSequence* fragments, unsigned long index, int& levels,
                   std::vector<unsigned char>& samples, int& columns, int& rows, std::string& colourModel) {
    Geometry g;
    FrameBytes stream;
    if (!frameStream(dataset, fragments, index, g, stream)) return false;
    OpenJpegDecode d;
    // One thread: the frames of a page are decoded side by side.
    if (!decodeImage(stream, g, levels, 1, d)) return false;
    for (OPJ_UINT32 c = 0; c < d.image->numcomps; ++c) centreOnBlocks(d.image->comps[c], levels, g.columns, g.rows, g.bitsStored);
    columns = int(d.image->comps[0].w);
    rows = int(d.image->comps[0].h);
    samples.assign(size_t(columns) * rows * g.samples * g.bytesPerSample(), 0);
    copySamples(d.image, g, samples.data());
    colourModel = decodedColourModel(g.photometric).c_str();
    return true;
}

}  // namespace Jpeg2000Codec
