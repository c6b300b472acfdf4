#include "platform/losslessjpeg.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace LosslessJpeg {
namespace {

// A difference is decoded by a look-up of the next LookBits bits of the
// stream: most codes and their extra bits together fit in them.
constexpr int LookBits = 11;

// The bytes of a stream read from a source at a time.
constexpr std::size_t WindowBytes = 256 << 10;

// One entry of the look-up. Complete: length bits (a code of code bits and
// its extra bits) give diff. Partial: length bits are the code, and extra
// bits more follow it. Length 0: a code longer than LookBits, or none,
// found bit by bit.
struct Entry {
    std::int16_t diff = 0;  // modulo 2^16, as the samples are reconstructed
    std::uint8_t length = 0;
    std::uint8_t code : 4 = 0;
    std::uint8_t extra : 4 = 0;
};

// A Huffman table as its segment defines it, and what decoding needs of it.
struct Table {
    bool defined = false;
    std::uint8_t counts[17] = {};  // the codes of each length, 1 to 16
    std::uint8_t values[256] = {};
    int symbols = 0;
    std::int32_t maxcode[18] = {};   // the largest code of each length; -1 for none
    std::int32_t valoffset[17] = {};  // a code's value index less the code
    Entry look[1 << LookBits];
};

// The difference that s extra bits r stand for.
inline int extend(std::uint32_t r, int s) { return r < (1u << (s - 1)) ? int(r) - (1 << s) + 1 : int(r); }

// Derives the decoding tables; false when the code lengths overflow (more
// codes of a length than there are codes left).
bool derive(Table& t) {
    int sizes[257];
    std::uint32_t codes[257];
    int p = 0;
    for (int l = 1; l <= 16; ++l)
        for (int i = 0; i < t.counts[l]; ++i) sizes[p++] = l;
    sizes[p] = 0;
    std::uint32_t code = 0;
    int si = sizes[0];
    p = 0;
    while (sizes[p]) {
        while (sizes[p] == si) {
            codes[p++] = code;
            ++code;
        }
        // One more than the last code of length si: the codes of that
        // length must fit in it (the code of all ones included).
        if (code > (1u << si)) return false;
        code <<= 1;
        ++si;
    }
    p = 0;
    for (int l = 1; l <= 16; ++l) {
        if (t.counts[l]) {
            t.valoffset[l] = p - std::int32_t(codes[p]);
            p += t.counts[l];
            t.maxcode[l] = std::int32_t(codes[p - 1]);
        } else {
            t.maxcode[l] = -1;
        }
    }
    t.maxcode[17] = 0xFFFFF;
    std::fill(std::begin(t.look), std::end(t.look), Entry{});
    p = 0;
    for (int l = 1; l <= 16; ++l) {
        for (int i = 0; i < t.counts[l]; ++i, ++p) {
            if (l > LookBits) continue;
            const int s = t.values[p];
            const int base = int(codes[p]) << (LookBits - l), span = 1 << (LookBits - l);
            if (s > 16) continue;  // found the slow way, and refused there
            if (s == 0 || s == 16) {
                const Entry e{std::int16_t(s == 0 ? 0 : -32768), std::uint8_t(l), std::uint8_t(l), 0};
                std::fill(t.look + base, t.look + base + span, e);
            } else if (l + s <= LookBits) {
                const int sub = 1 << (LookBits - l - s);
                for (std::uint32_t r = 0; r < (1u << s); ++r)
                    std::fill(t.look + base + int(r) * sub, t.look + base + int(r + 1) * sub,
                              Entry{std::int16_t(extend(r, s)), std::uint8_t(l + s), std::uint8_t(l), 0});
            } else {
                std::fill(t.look + base, t.look + base + span, Entry{0, std::uint8_t(l), std::uint8_t(l), std::uint8_t(s)});
            }
        }
    }
    t.symbols = p;
    return true;
}

// The coded data of the scan, read a byte at a time into the top of a
// 64-bit buffer: a stuffed FF 00 is one FF byte, and a marker (an FF
// followed by anything else) or the stream's end stops the data. Past it
// the buffer is filled with zero bits, counted in padded, so that taking
// more bits than the data holds is found after the row.
//
// The stream is either all in memory, or read from a source into a window
// of its bytes as they are needed.
struct Reader {
    const std::uint8_t* p = nullptr;
    const std::uint8_t* end = nullptr;
    long long padded = 0;  // zero bits put in since the data stopped
    bool atMarker = false;  // p is on an FF of the marker that stopped the data
    Source* source = nullptr;  // none: the stream is all in [p, end)
    std::vector<std::uint8_t> window;
    bool exhausted = true;

    // Reads more of the stream after end into the window, keeping [p, end);
    // false when there is no more.
    bool more() {
        if (exhausted) return false;
        const std::size_t keep = std::size_t(end - p);
        if (keep >= window.size()) return false;
        std::memmove(window.data(), p, keep);
        p = window.data();
        end = p + keep;
        const std::size_t got = source->read(window.data() + keep, window.size() - keep);
        if (got == 0 || got > window.size() - keep) {
            exhausted = true;
            return false;
        }
        end += got;
        return true;
    }
    // With p on an FF: the first byte after it and the fill bytes FF that
    // follow it (p then on the last of them), or null at the stream's end.
    const std::uint8_t* pastFill() {
        const std::uint8_t* q = p + 1;
        for (;;) {
            while (q < end && *q == 0xFF) ++q;
            if (q < end) return q;
            p = q - 1;  // the fill bytes but one need not be kept
            if (!more()) return nullptr;
            q = p + 1;
        }
    }
};

inline bool holdsFF(std::uint64_t v) {
    const std::uint64_t x = ~v;
    return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
}

__attribute__((noinline)) void refillSlowly(std::uint64_t& buf, int& count, Reader& r) {
    buf &= count ? ~0ull << (64 - count) : 0;
    if (!r.atMarker && r.end - r.p < 64) r.more();
    while (count <= 56) {
        if (!r.atMarker) {
            if (r.p == r.end) r.more();
            if (r.p < r.end) {
                const std::uint8_t b = *r.p;
                if (b != 0xFF) {
                    ++r.p;
                    buf |= std::uint64_t(b) << (56 - count);
                    count += 8;
                    continue;
                }
                // FF: a stuffed FF 00 (after any fill bytes FF), or a marker.
                const std::uint8_t* q = r.pastFill();
                if (q && *q == 0) {
                    r.p = q + 1;
                    buf |= std::uint64_t(0xFF) << (56 - count);
                    count += 8;
                    continue;
                }
            }
            r.atMarker = true;
        }
        count += 8;
        r.padded += 8;
    }
}

// At least 32 bits in the buffer (at most 63): eight bytes at once when
// none of them is FF.
inline void refill(std::uint64_t& buf, int& count, Reader& r) {
    if (r.end - r.p >= 8) {
        std::uint64_t v;
        std::memcpy(&v, r.p, 8);
        if (!holdsFF(v)) {
            // The bits past the bytes counted are those of the next byte,
            // which the next fill puts in the same place.
            buf |= __builtin_bswap64(v) >> count;
            const int n = (63 - count) >> 3;
            r.p += n;
            count += n << 3;
            return;
        }
    }
    refillSlowly(buf, count, r);
}

// DCMTK's decoder reads the coded data into a 32-bit buffer, filling it
// to at least 25 bits whenever a step needs more than it holds: before a
// code, when fewer than 8 bits are left; before a code's ninth bit and
// each one after (its codes of more than 8 bits are read bit by bit); before
// extra bits, when fewer than them are left. What it holds is followed
// here (held), so that the data it leaves unread at the scan's end, which
// it reports as damage, is known; it empties the buffer at each restart.
inline int filled(int held) { return held + ((32 - held) & ~7); }
inline void heldCode(int& held, int length) {
    if (held < 8) held = filled(held);
    if (length <= 8) {
        held -= length;
        return;
    }
    if (held < 9) held = filled(held);
    held -= 9;
    const int rest = length - 9;  // read a bit at a time: filled when none is left
    held = held < rest ? held + 32 - rest : held - rest;
}
inline void heldExtra(int& held, int extra) {
    if (held < extra) held = filled(held);
    held -= extra;
}

// A difference found bit by bit: a code longer than the look-up, a code
// whose value no difference has, or none at all (bad set).
__attribute__((noinline)) int decodeSlowly(std::uint64_t& buf, int& count, int& held, const Table& t, bool& bad) {
    for (int l = 1; l <= 16; ++l) {
        const std::int32_t code = std::int32_t(buf >> (64 - l));
        if (code > t.maxcode[l]) continue;
        const std::int32_t index = code + t.valoffset[l];
        if (index < 0 || index >= t.symbols) break;
        const int s = t.values[index];
        buf <<= l;
        count -= l;
        heldCode(held, l);
        if (s == 0) return 0;
        if (s == 16) return 32768;
        if (s > 16) break;
        const std::uint32_t r = std::uint32_t(buf >> (64 - s));
        buf <<= s;
        count -= s;
        heldExtra(held, s);
        return extend(r, s);
    }
    bad = true;
    return 0;
}

// The next difference; the buffer holds at least 31 bits (a code of 16 and
// 15 extra bits).
inline int decodeDiff(std::uint64_t& buf, int& count, int& held, const Table& t, bool& bad) {
    const Entry e = t.look[buf >> (64 - LookBits)];
    if (__builtin_expect(e.length != 0, 1)) {
        buf <<= e.length;
        count -= e.length;
        heldCode(held, e.code);
        if (e.extra == 0) {
            heldExtra(held, e.length - e.code);
            return e.diff;
        }
        const int s = e.extra;
        const std::uint32_t r = std::uint32_t(buf >> (64 - s));
        buf <<= s;
        count -= s;
        heldExtra(held, s);
        return extend(r, s);
    }
    return decodeSlowly(buf, count, held, t, bad);
}

// The prediction of a sample from the one before it (a), above it (b) and
// above that (c).
template <int Predictor>
inline int predict(int a, int b, int c) {
    if constexpr (Predictor == 1) return a;
    if constexpr (Predictor == 2) return b;
    if constexpr (Predictor == 3) return c;
    if constexpr (Predictor == 4) return a + b - c;
    if constexpr (Predictor == 5) return a + ((b - c) >> 1);
    if constexpr (Predictor == 6) return b + ((a - c) >> 1);
    if constexpr (Predictor == 7) return (a + b) >> 1;
    return 0;
}
}  // namespace

struct Decoder::State {
    Picture picture;
    int precision = 0, predictor = 0, pointTransform = 0, restartRows = 0;
    Table tables[4];
    // For each component in the scan's order: its place in a pixel and its table.
    int place[3] = {};
    const Table* table[3] = {};
    Reader reader;
    std::uint64_t buf = 0;
    int count = 0;
    int held = 0;  // the bits DCMTK's decoder would hold in its buffer
    std::vector<std::uint16_t> rowA, rowB;  // the reconstructed samples of a row and the one above
    std::uint16_t* above = nullptr;
    std::uint16_t* current = nullptr;
    int row = 0, rowInInterval = 0, nextRestart = 0;
    std::size_t dataStart = 0;  // where the scan's coded data begins
    bool damaged = false;
    bool open = false;
    using RowDecoder = void (*)(State&, bool first);
    RowDecoder decodeRow = nullptr;

    template <int Predictor, int Components>
    static void rowOf(State& s, bool first);
    bool restart();
    bool ended();
    bool parse(const std::uint8_t* d, std::size_t n, Verdict& verdict);
    Verdict start(const Picture& picture);
};

// Reconstructs one row into current: the first row of the scan or of a
// restart interval from the row's first sample predicted as the middle of
// the range and each other from the one before it; other rows with the
// sample above the first and the scan's predictor for the others.
template <int Predictor, int Components>
void Decoder::State::rowOf(State& s, bool first) {
    std::uint64_t buf = s.buf;
    int count = s.count, held = s.held;
    Reader& r = s.reader;
    bool bad = false;
    const int width = s.picture.columns;
    std::uint16_t* cur = s.current;
    const std::uint16_t* above = s.above;
    if constexpr (Components == 1) {
        const Table& t = *s.table[0];
        if (count < 32) refill(buf, count, r);
        if (first) {
            int a = (decodeDiff(buf, count, held, t, bad) + (1 << (s.precision - s.pointTransform - 1))) & 0xFFFF;
            cur[0] = std::uint16_t(a);
            for (int x = 1; x < width; ++x) {
                if (count < 32) refill(buf, count, r);
                a = (decodeDiff(buf, count, held, t, bad) + a) & 0xFFFF;
                cur[x] = std::uint16_t(a);
            }
        } else {
            int b = above[0];
            int a = (decodeDiff(buf, count, held, t, bad) + b) & 0xFFFF;
            cur[0] = std::uint16_t(a);
            for (int x = 1; x < width; ++x) {
                const int c = b;
                b = above[x];
                if (count < 32) refill(buf, count, r);
                a = (decodeDiff(buf, count, held, t, bad) + predict<Predictor>(a, b, c)) & 0xFFFF;
                cur[x] = std::uint16_t(a);
            }
        }
    } else {
        int a[Components], b[Components], c[Components];
        for (int k = 0; k < Components; ++k) {
            const int i = s.place[k];
            if (count < 32) refill(buf, count, r);
            const int prediction = first ? 1 << (s.precision - s.pointTransform - 1) : above[i];
            b[i] = first ? 0 : above[i];
            a[i] = (decodeDiff(buf, count, held, *s.table[k], bad) + prediction) & 0xFFFF;
            cur[i] = std::uint16_t(a[i]);
        }
        for (int x = 1; x < width; ++x) {
            std::uint16_t* pixel = cur + x * Components;
            const std::uint16_t* up = above + x * Components;
            for (int k = 0; k < Components; ++k) {
                const int i = s.place[k];
                if (count < 32) refill(buf, count, r);
                const int d = decodeDiff(buf, count, held, *s.table[k], bad);
                if (first) {
                    a[i] = (d + a[i]) & 0xFFFF;
                } else {
                    c[i] = b[i];
                    b[i] = up[i];
                    a[i] = (d + predict<Predictor>(a[i], b[i], c[i])) & 0xFFFF;
                }
                pixel[i] = std::uint16_t(a[i]);
            }
        }
    }
    s.buf = buf;
    s.count = count;
    s.held = held;
    if (bad) s.damaged = true;
}

// Passes the restart marker that ends an interval: the interval's data
// must end there (but for the bits that fill its last byte), and the marker
// must be the next in turn.
bool Decoder::State::restart() {
    Reader& r = reader;
    if (count < r.padded) return false;
    if ((count - r.padded) / 8 > 0) return false;  // whole bytes of data left before the marker
    if (!r.atMarker && r.end - r.p < 2) r.more();
    if (r.p >= r.end || *r.p != 0xFF) return false;
    const std::uint8_t* q = r.pastFill();
    if (!q || *q != 0xD0 + nextRestart) return false;
    r.p = q + 1;
    r.atMarker = false;
    r.padded = 0;
    buf = 0;
    count = 0;
    held = 0;
    nextRestart = (nextRestart + 1) & 7;
    return true;
}

// Whether the scan's data end with its last sample: data left over (a
// byte flipped on the way can end the picture early) is damage, as much of
// it as DCMTK's decoder reports, which is what it has not read into its
// buffer (what it holds there unused it does not see). The bits that fill
// the last byte are no data.
bool Decoder::State::ended() {
    Reader& r = reader;
    if (count < r.padded) return false;
    long long left = count - r.padded;  // bits of data not taken
    while (left <= held && !r.atMarker) {
        if (r.p == r.end && !r.more()) break;
        if (*r.p != 0xFF) {
            left += 8;
            ++r.p;
            continue;
        }
        const std::uint8_t* q = r.pastFill();
        if (!q || *q != 0) break;  // the marker that ends the data
        left += 8;
        r.p = q + 1;
    }
    return left <= held;
}

// Reads the header up to the scan's. Forms this decoder leaves to others
// are NotOurs, however they may be damaged: their decoder decides.
bool Decoder::State::parse(const std::uint8_t* d, std::size_t n, Verdict& verdict) {
    verdict = Verdict::NotOurs;
    if (!d || n < 4 || d[0] != 0xFF || d[1] != 0xD8) return false;
    bool haveFrame = false;
    int frameIds[3] = {};
    int slots[3] = {};
    int restartInterval = 0;
    std::size_t i = 2;
    for (;;) {
        // A marker: FF, perhaps fill bytes FF, and its code.
        if (i >= n || d[i] != 0xFF) return false;
        while (i < n && d[i] == 0xFF) ++i;
        if (i + 3 > n) return false;
        const std::uint8_t marker = d[i++];
        const std::size_t length = std::size_t(d[i]) << 8 | d[i + 1];
        if (length < 2 || length > n - i) return false;
        const std::uint8_t* seg = d + i + 2;
        const std::size_t segLength = length - 2;
        i += length;
        switch (marker) {
        case 0xC3: {  // the frame header: lossless, Huffman-coded
            if (haveFrame || segLength < 6) return false;
            const int components = seg[5];
            if (segLength != 6 + 3 * std::size_t(components)) return false;
            precision = seg[0];
            const int rows = seg[1] << 8 | seg[2], columns = seg[3] << 8 | seg[4];
            if (rows != picture.rows || columns != picture.columns || components != picture.components) {
                verdict = Verdict::Damaged;
                return false;
            }
            if (precision < 2 || precision > 16) return false;
            if (picture.bitsAllocated != (precision > 8 ? 16 : 8)) return false;
            if (components != 1 && components != 3) return false;
            for (int k = 0; k < components; ++k) {
                const std::uint8_t* c = seg + 6 + 3 * k;
                frameIds[k] = c[0];
                for (int j = 0; j < k; ++j)
                    if (frameIds[j] == frameIds[k]) return false;
                if (c[1] != 0x11) return false;  // each component sampled once a pixel
            }
            haveFrame = true;
            break;
        }
        case 0xC4: {  // Huffman tables
            std::size_t k = 0;
            while (k < segLength) {
                if (segLength - k < 17) return false;
                const int kind = seg[k] >> 4, slot = seg[k] & 0x0F;
                if (kind > 1 || slot > 3) return false;
                int total = 0;
                for (int l = 1; l <= 16; ++l) total += seg[k + std::size_t(l)];
                if (total > 256 || std::size_t(total) > segLength - k - 17) return false;
                if (kind == 0) {
                    Table& t = tables[slot];
                    t.defined = true;
                    t.counts[0] = 0;
                    for (int l = 1; l <= 16; ++l) t.counts[l] = seg[k + std::size_t(l)];
                    std::memset(t.values, 0, sizeof t.values);
                    std::memcpy(t.values, seg + k + 17, std::size_t(total));
                    t.symbols = total;
                }
                k += 17 + std::size_t(total);
            }
            break;
        }
        case 0xDD:  // the restart interval
            if (segLength != 2) return false;
            restartInterval = seg[0] << 8 | seg[1];
            break;
        case 0xDA: {  // the scan: every component, interleaved
            if (!haveFrame || segLength < 1) return false;
            const int components = seg[0];
            if (components != picture.components || segLength != 1 + 2 * std::size_t(components) + 3) return false;
            for (int k = 0; k < components; ++k) {
                const int id = seg[1 + 2 * k], slot = seg[2 + 2 * k] >> 4;
                int placeOf = -1;
                for (int j = 0; j < components; ++j)
                    if (frameIds[j] == id) placeOf = j;
                for (int j = 0; j < k; ++j)
                    if (place[j] == placeOf) placeOf = -1;
                if (placeOf < 0 || slot > 3 || !tables[slot].defined) return false;
                place[k] = placeOf;
                table[k] = &tables[slot];
                slots[k] = slot;
            }
            const std::uint8_t* tail = seg + 1 + 2 * components;
            predictor = tail[0];
            pointTransform = tail[2] & 0x0F;
            if (predictor < 1 || predictor > 7 || tail[1] != 0 || (tail[2] >> 4) != 0 || pointTransform >= precision)
                return false;
            // Intervals of whole rows (a pixel is a unit).
            if (restartInterval % picture.columns != 0) return false;
            restartRows = restartInterval / picture.columns;
            for (int k = 0; k < components; ++k)
                if (!derive(tables[slots[k]])) return false;
            dataStart = i;
            verdict = Verdict::Decodable;
            return true;
        }
        case 0xDB:  // quantisation tables: no use here
        case 0xFE:  // a comment
            break;
        default:
            if (marker >= 0xE0 && marker <= 0xEF) break;  // application data
            return false;  // another kind of frame, arithmetic coding, DNL, or a marker out of place
        }
    }
}

Decoder::Decoder() : d(std::make_unique<State>()) {}
Decoder::~Decoder() = default;

Verdict Decoder::State::start(const Picture& p) {
    picture = p;
    if (p.rows < 1 || p.columns < 1 || (p.components != 1 && p.components != 3) ||
        (p.bitsAllocated != 8 && p.bitsAllocated != 16))
        return Verdict::NotOurs;
    Verdict verdict = Verdict::NotOurs;
    if (!parse(reader.p, std::size_t(reader.end - reader.p), verdict)) return verdict;
    reader.p += dataStart;
    using S = State;
    static const S::RowDecoder one[8] = {nullptr, S::rowOf<1, 1>, S::rowOf<2, 1>, S::rowOf<3, 1>,
                                         S::rowOf<4, 1>, S::rowOf<5, 1>, S::rowOf<6, 1>, S::rowOf<7, 1>};
    static const S::RowDecoder three[8] = {nullptr, S::rowOf<1, 3>, S::rowOf<2, 3>, S::rowOf<3, 3>,
                                           S::rowOf<4, 3>, S::rowOf<5, 3>, S::rowOf<6, 3>, S::rowOf<7, 3>};
    decodeRow = p.components == 1 ? one[predictor] : three[predictor];
    const std::size_t samples = std::size_t(p.columns) * std::size_t(p.components);
    rowA.assign(samples, 0);
    rowB.assign(samples, 0);
    current = rowA.data();
    above = rowB.data();
    open = true;
    return Verdict::Decodable;
}

Verdict Decoder::open(const std::uint8_t* data, std::size_t size, const Picture& picture) {
    d = std::make_unique<State>();
    if (!data) return Verdict::NotOurs;
    d->reader.p = data;
    d->reader.end = data + size;
    return d->start(picture);
}

Verdict Decoder::open(Source& source, const Picture& picture) {
    d = std::make_unique<State>();
    Reader& r = d->reader;
    r.source = &source;
    r.window.resize(WindowBytes);
    r.exhausted = false;
    r.p = r.end = r.window.data();
    // The header is read from the window's first fill: a stream whose
    // header does not fit in it is left to others.
    while (r.end - r.p < std::ptrdiff_t(r.window.size()) && r.more()) {
    }
    return d->start(picture);
}

bool Decoder::decodeRows(int count, void* out) {
    State& s = *d;
    if (!s.open || s.damaged || count < 0 || count > s.picture.rows - s.row) {
        s.damaged = true;
        return false;
    }
    const std::size_t samples = std::size_t(s.picture.columns) * std::size_t(s.picture.components);
    const int shift = s.pointTransform;
    for (int k = 0; k < count; ++k) {
        if (s.restartRows && s.rowInInterval == s.restartRows) {
            if (!s.restart()) {
                s.damaged = true;
                return false;
            }
            s.rowInInterval = 0;
        }
        s.decodeRow(s, s.rowInInterval == 0);
        if (s.damaged || s.count < s.reader.padded) {
            s.damaged = true;
            return false;
        }
        const std::uint16_t* row = s.current;
        if (s.picture.bitsAllocated == 16) {
            std::uint16_t* to = static_cast<std::uint16_t*>(out) + std::size_t(k) * samples;
            if (shift == 0)
                std::memcpy(to, row, samples * 2);
            else
                for (std::size_t x = 0; x < samples; ++x) to[x] = std::uint16_t(row[x] << shift);
        } else {
            std::uint8_t* to = static_cast<std::uint8_t*>(out) + std::size_t(k) * samples;
            for (std::size_t x = 0; x < samples; ++x) to[x] = std::uint8_t(row[x] << shift);
        }
        std::swap(s.current, s.above);
        ++s.row;
        ++s.rowInInterval;
        if (s.row == s.picture.rows && !s.ended()) {
            s.damaged = true;
            return false;
        }
    }
    return true;
}

int Decoder::rowsDecoded() const { return d->row; }
std::size_t Decoder::headerBytes() const { return d->dataStart; }

Verdict Decode(const std::uint8_t* data, std::size_t size, const Picture& picture, void* out, std::size_t outBytes) {
    Decoder decoder;
    const Verdict verdict = decoder.open(data, size, picture);
    if (verdict != Verdict::Decodable) return verdict;
    const std::size_t needed = std::size_t(picture.rows) * std::size_t(picture.columns) *
                               std::size_t(picture.components) * (picture.bitsAllocated == 16 ? 2 : 1);
    if (!out || outBytes < needed) return Verdict::NotOurs;
    return decoder.decodeRows(picture.rows, out) ? Verdict::Decodable : Verdict::Damaged;
}
}  // namespace LosslessJpeg
