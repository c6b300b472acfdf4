#include "platform/jpeg2000codec.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dccodec.h"
#include "dcmtk/dcmdata/dcdeftag.h"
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
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 0, pixelRepresentation = 0, planar = 0;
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

// ---- OpenJPEG reading from memory

struct MemoryStream {
    const Uint8* data;
    OPJ_SIZE_T size;
    OPJ_SIZE_T pos;
};

OPJ_SIZE_T streamRead(void* buffer, OPJ_SIZE_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    if (s->pos >= s->size) return OPJ_SIZE_T(-1);
    const OPJ_SIZE_T take = std::min(n, s->size - s->pos);
    std::memcpy(buffer, s->data + s->pos, take);
    s->pos += take;
    return take;
}

OPJ_OFF_T streamSkip(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    if (n < 0) {
        const OPJ_SIZE_T back = std::min<OPJ_SIZE_T>(OPJ_SIZE_T(-n), s->pos);
        s->pos -= back;
        return -OPJ_OFF_T(back);
    }
    const OPJ_SIZE_T take = std::min<OPJ_SIZE_T>(OPJ_SIZE_T(n), s->size - std::min(s->pos, s->size));
    s->pos += take;
    return OPJ_OFF_T(take);
}

OPJ_BOOL streamSeek(OPJ_OFF_T n, void* user) {
    auto* s = static_cast<MemoryStream*>(user);
    if (n < 0 || OPJ_SIZE_T(n) > s->size) return OPJ_FALSE;
    s->pos = OPJ_SIZE_T(n);
    return OPJ_TRUE;
}

void quiet(const char*, void*) {}

int decoderThreads() {
    static const int n = int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    return n;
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

// Decodes one JPEG 2000 codestream (or JP2 file) into out: the frame's
// samples, pixel-interleaved, one or two bytes each in host order.
OFCondition decodeCodestream(const Uint8* data, size_t size, const Geometry& g, Uint8* out) {
    static const Uint8 jp2Signature[] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
    const bool jp2 = size >= sizeof jp2Signature && std::memcmp(data, jp2Signature, sizeof jp2Signature) == 0;
    opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    if (!codec) return EC_MemoryExhausted;
    opj_set_error_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_info_handler(codec, quiet, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    MemoryStream memory{data, size, 0};
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_image_t* image = nullptr;
    OFCondition result = EC_CannotChangeRepresentation;
    if (stream) {
        opj_stream_set_user_data(stream, &memory, nullptr);
        opj_stream_set_user_data_length(stream, size);
        opj_stream_set_read_function(stream, streamRead);
        opj_stream_set_skip_function(stream, streamSkip);
        opj_stream_set_seek_function(stream, streamSeek);
        if (opj_setup_decoder(codec, &parameters)) {
            opj_codec_set_threads(codec, decoderThreads());
            // The stream's header must describe the frame the object says
            // before anything is decoded: every component a full-size
            // plane. A stream that says more would be decoded into buffers
            // of its own size and written past the frame's.
            if (opj_read_header(stream, codec, &image) && fitsFrame(image, g) && opj_decode(codec, stream, image) &&
                opj_end_decompress(codec, stream))
                result = EC_Normal;
        }
    }
    if (result.good()) {
        for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
            if (!image->comps[c].data) result = EC_CannotChangeRepresentation;
    }
    if (result.good()) {
        const size_t pixels = size_t(g.rows) * g.columns;
        const int samples = g.samples;
        // Values are held to what the allocated bits can carry.
        const bool signedValues = g.pixelRepresentation == 1;
        const int bits = g.bitsAllocated > 8 ? 16 : 8;
        const OPJ_INT32 lo = signedValues ? -(1 << (bits - 1)) : 0;
        const OPJ_INT32 hi = signedValues ? (1 << (bits - 1)) - 1 : (1 << bits) - 1;
        for (int c = 0; c < samples; ++c) {
            const OPJ_INT32* src = image->comps[c].data;
            if (bits == 8) {
                Uint8* dst = out + c;
                for (size_t i = 0; i < pixels; ++i, dst += samples)
                    *dst = Uint8(std::clamp(src[i], lo, hi) & 0xff);
            } else {
                Uint16* dst = reinterpret_cast<Uint16*>(out) + c;
                for (size_t i = 0; i < pixels; ++i, dst += samples)
                    *dst = Uint16(std::clamp(src[i], lo, hi) & 0xffff);
            }
        }
    }
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return result;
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

bool fragment(DcmPixelSequence* seq, Uint32 index, const Uint8*& data, Uint32& length) {
    DcmPixelItem* item = nullptr;
    Uint8* bytes = nullptr;
    if (seq->getItem(item, index).bad() || !item) return false;
    length = item->getLength();
    if (length == 0) {
        data = nullptr;
        return true;
    }
    if (item->getUint8Array(bytes).bad() || !bytes) return false;
    data = bytes;
    return true;
}

// A codestream ends with the EOC marker (FFD9), perhaps followed by the
// pad byte that keeps a fragment's length even.
bool endsCodestream(const std::vector<Uint8>& s) {
    size_t n = s.size();
    if (n >= 3 && s[n - 1] == 0) --n;
    return n >= 2 && s[n - 2] == 0xFF && s[n - 1] == 0xD9;
}

// Collects the fragments of one frame from startFragment on, and leaves
// startFragment at the first fragment of the next frame.
void collectFrame(DcmPixelSequence* seq, Sint32 frames, Uint32& startFragment, std::vector<Uint8>& out) {
    out.clear();
    const Uint32 items = Uint32(seq->card());
    // One fragment per frame when the counts say so; else up to the end
    // of the codestream (or of the data, for a single frame).
    const bool oneEach = frames > 1 && items == Uint32(frames) + 1;
    while (startFragment < items) {
        const Uint8* data = nullptr;
        Uint32 length = 0;
        if (!fragment(seq, startFragment, data, length)) break;
        ++startFragment;
        if (data) out.insert(out.end(), data, data + length);
        if (frames > 1 && (oneEach || endsCodestream(out))) break;
    }
}

OFCondition findFrame(DcmPixelSequence* seq, Sint32 frames, Uint32 frameNo, Uint32& startFragment) {
    if (startFragment != 0) return EC_Normal;
    if (DcmCodec::determineStartFragment(frameNo, frames, seq, startFragment).good() && startFragment > 0)
        return EC_Normal;
    // No usable offset table: walk the codestreams from the start.
    startFragment = 1;
    std::vector<Uint8> skipped;
    for (Uint32 f = 0; f < frameNo; ++f) {
        collectFrame(seq, frames, startFragment, skipped);
        if (skipped.empty()) return EC_CannotChangeRepresentation;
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
        std::vector<Uint8> codestream;
        Uint32 fragmentIndex = 1;
        for (Sint32 f = 0; f < g.frames && result.good(); ++f) {
            collectFrame(pixSeq, g.frames, fragmentIndex, codestream);
            if (!endsCodestream(codestream)) return EC_CannotChangeRepresentation;
            result = decodeCodestream(codestream.data(), codestream.size(), g, bytes + size_t(f) * frameSize);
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
        std::vector<Uint8> codestream;
        collectFrame(fromPixSeq, g.frames, startFragment, codestream);
        // A stream cut short is a damaged frame, not one to show in part.
        if (!endsCodestream(codestream)) return EC_CannotChangeRepresentation;
        result = decodeCodestream(codestream.data(), codestream.size(), g, static_cast<Uint8*>(buffer));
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

}  // namespace Jpeg2000Codec
