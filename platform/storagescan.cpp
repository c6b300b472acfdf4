#include "platform/storagescan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <iterator>

namespace DicomScan {

namespace {

constexpr uint32_t ItemTag = 0xFFFEE000;
constexpr uint32_t ItemEnd = 0xFFFEE00D;
constexpr uint32_t SequenceEnd = 0xFFFEE0DD;
constexpr uint32_t Undefined = 0xFFFFFFFF;
constexpr uint32_t PixelData = 0x7FE00010;

// The file through a buffer; skipping beyond it seeks. From a point on (the
// start of a deflated data set) the bytes may be a raw deflate stream, read
// inflated: positions then count inflated bytes, and skipping inflates what
// it passes over, a buffer at a time.
class Reader {
public:
    explicit Reader(int fd) : m_fd(fd) {
        struct stat st {};
        m_size = ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    }
    ~Reader() {
        if (m_inflating) inflateEnd(&m_z);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The bytes from position() on are a raw deflate stream.
    bool startInflating() {
        m_in.assign(InputBuffer, '\0');
        m_z = z_stream{};
        if (inflateInit2(&m_z, -MAX_WBITS) != Z_OK) return false;
        m_inflating = true;
        m_inOffset = position();
        m_pos = m_end = 0;
        m_offset = m_inOffset;
        return true;
    }

    // True when everything up to the file's last byte (the deflate stream's
    // last) has been taken, no more and no less.
    bool atEnd() {
        if (!m_inflating) return position() == m_size;
        if (m_pos != m_end) return false;
        char probe;
        return produce(&probe, 1) == 0;
    }
    // The offset of the next byte to be taken (beyond the file's end after
    // a skip past it).
    uint64_t position() const { return m_offset - (m_end - m_pos); }

    bool read(void* to, size_t n) {
        auto* out = static_cast<char*>(to);
        while (n > 0) {
            if (m_pos == m_end && !fill()) return false;
            const size_t k = std::min(n, m_end - m_pos);
            std::memcpy(out, m_buf + m_pos, k);
            m_pos += k, out += k, n -= k;
        }
        return true;
    }
    bool skip(uint64_t n) {
        const size_t inBuffer = m_end - m_pos;
        if (n <= inBuffer) {
            m_pos += size_t(n);
            return true;
        }
        n -= inBuffer;
        m_pos = m_end = 0;
        if (!m_inflating) {
            m_offset += n;
            return true;  // a skip past the end shows at the next read
        }
        while (n > 0) {
            const ssize_t got = produce(m_buf, size_t(std::min<uint64_t>(n, sizeof m_buf)));
            if (got <= 0) return false;
            n -= uint64_t(got);
        }
        return true;
    }
    bool u16(uint16_t* v) {
        unsigned char b[2];
        if (!read(b, 2)) return false;
        *v = uint16_t(b[0] | b[1] << 8);
        return true;
    }
    bool u32(uint32_t* v) {
        unsigned char b[4];
        if (!read(b, 4)) return false;
        *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool tag(uint32_t* t) {
        uint16_t g, e;
        if (!u16(&g) || !u16(&e)) return false;
        *t = uint32_t(g) << 16 | e;
        return true;
    }
    // Up to `room` of the next bytes: their count, 0 at the end, -1 on a
    // fault of the deflate stream.
    ssize_t take(char* to, size_t room) {
        if (m_pos < m_end) {
            const size_t k = std::min(room, m_end - m_pos);
            std::memcpy(to, m_buf + m_pos, k);
            m_pos += k;
            return ssize_t(k);
        }
        return produce(to, room);
    }
    // The next tag without taking it.
    bool peekTag(uint32_t* t) {
        if (m_end - m_pos < 4) {
            // Keep what is left and read on after it.
            std::memmove(m_buf, m_buf + m_pos, m_end - m_pos);
            m_end -= m_pos;
            m_pos = 0;
            while (m_end < 4) {
                const ssize_t got = produce(m_buf + m_end, sizeof m_buf - m_end);
                if (got <= 0) return false;
                m_end += size_t(got);
            }
        }
        const auto* b = reinterpret_cast<const unsigned char*>(m_buf + m_pos);
        *t = uint32_t(b[0] | b[1] << 8) << 16 | uint32_t(b[2] | b[3] << 8);
        return true;
    }

private:
    bool fill() {
        const ssize_t got = produce(m_buf, sizeof m_buf);
        if (got <= 0) return false;
        m_pos = 0;
        m_end = size_t(got);
        return true;
    }
    // The next bytes of the file (or of the inflated stream) at m_offset,
    // which moves past them: their count, 0 at the end, -1 on a fault (a
    // deflate stream that is damaged or cut short).
    ssize_t produce(char* to, size_t room) {
        if (!m_inflating) {
            const ssize_t got = ::pread(m_fd, to, room, off_t(m_offset));
            if (got > 0) m_offset += uint64_t(got);
            return got;
        }
        if (m_streamEnd) return 0;
        m_z.next_out = reinterpret_cast<Bytef*>(to);
        m_z.avail_out = uInt(room);
        while (m_z.avail_out == room && !m_streamEnd) {
            if (m_z.avail_in == 0) {
                const ssize_t got = ::pread(m_fd, m_in.data(), m_in.size(), off_t(m_inOffset));
                if (got <= 0) return -1;
                m_inOffset += uint64_t(got);
                m_z.next_in = reinterpret_cast<Bytef*>(m_in.data());
                m_z.avail_in = uInt(got);
            }
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END)
                m_streamEnd = true;
            else if (rc != Z_OK)
                return -1;
        }
        const size_t got = room - m_z.avail_out;
        m_offset += got;
        return ssize_t(got);
    }

    static constexpr size_t InputBuffer = 65536;
    int m_fd;
    char m_buf[65536];
    size_t m_pos = 0, m_end = 0;
    uint64_t m_offset = 0;  // of the byte after the buffer's end
    uint64_t m_size = 0;
    bool m_inflating = false;
    bool m_streamEnd = false;
    z_stream m_z{};
    std::string m_in;        // deflated bytes read from the file
    uint64_t m_inOffset = 0;  // the file offset of the next of them
};

bool isVr(const char vr[2], const char* const* list, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (vr[0] == list[i][0] && vr[1] == list[i][1]) return true;
    return false;
}

bool longLengthVr(const char vr[2]) {
    static const char* const longer[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    return isVr(vr, longer, std::size(longer));
}

// The VRs of the standard (PS3.5 table 6.2-1). The library reads any other
// code with a length field of its own choosing, so a file that has one is
// left to it.
bool standardVr(const char vr[2]) {
    static const char* const standard[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS", "LO", "LT",
                                           "OB", "OD", "OF", "OL", "OV", "OW", "PN", "SH", "SL", "SQ", "SS", "ST",
                                           "SV", "TM", "UC", "UI", "UL", "UN", "UR", "US", "UT", "UV"};
    return isVr(vr, standard, std::size(standard));
}

bool sameVr(const char vr[2], const char* v) { return vr[0] == v[0] && vr[1] == v[1]; }

struct Header {
    uint32_t tag;
    char vr[2];
    uint32_t length;
};

bool header(Reader& r, bool explicitVr, Header* h) {
    if (!r.tag(&h->tag)) return false;
    // Items and delimiters carry no VR in any encoding.
    if ((h->tag >> 16) == 0xFFFE || !explicitVr) {
        h->vr[0] = h->vr[1] = 0;
        return r.u32(&h->length);
    }
    if (!r.read(h->vr, 2) || !standardVr(h->vr)) return false;
    if (longLengthVr(h->vr)) {
        uint16_t reserved;
        return r.u16(&reserved) && r.u32(&h->length);
    }
    uint16_t len;
    if (!r.u16(&len)) return false;
    h->length = len;
    return true;
}

// How one data set (the file's, or an item's) is encoded.
struct Encoding {
    bool explicitVr;
    DictionaryTest dictionary;  // for implicit VR, and UN in explicit VR
    bool* tooDeep;              // set when sequences nest beyond MaxNesting
};

// The private creators one data set or item names, by block (group << 8 and
// the creator element's low byte): the library knows a private attribute's
// VR by its creator, item by item, in implicit VR and for UN in explicit VR.
class Creators {
public:
    // The block's creator; null when none is named, or when it is named in
    // a way this reader does not read as the library does (`unreadable`
    // then tells so).
    const std::string* find(uint32_t block, bool* unreadable = nullptr) const {
        if (unreadable) *unreadable = false;
        for (const auto& c : m_list)
            if (c.block == block) {
                if (unreadable) *unreadable = !c.readable;
                return c.readable ? &c.name : nullptr;
            }
        return nullptr;
    }
    // False when the block was named before in the same data set (which
    // name the library keeps is its own to say).
    bool add(uint32_t block, std::string name, bool readable = true) {
        if (std::any_of(m_list.begin(), m_list.end(), [block](const Creator& c) { return c.block == block; }))
            return false;
        m_list.push_back({block, std::move(name), readable});
        return true;
    }

private:
    struct Creator {
        uint32_t block;
        std::string name;
        bool readable;
    };
    std::vector<Creator> m_list;
};

bool isPrivateCreator(uint32_t tag) {
    const uint32_t element = tag & 0xFFFF;
    return (tag >> 16) % 2 == 1 && element >= 0x10 && element <= 0xFF;
}
bool isPrivateData(uint32_t tag) { return (tag >> 16) % 2 == 1 && (tag & 0xFFFF) >= 0x1000; }
// The block a private creator names, and the block of a private value.
uint32_t creatorBlock(uint32_t tag) { return tag >> 16 << 8 | (tag & 0xFF); }
uint32_t dataBlock(uint32_t tag) { return tag >> 16 << 8 | (tag >> 8 & 0xFF); }

// Reads a private creator's value, from the end of its header, into the
// creators of its data set; false when the library may name the block
// otherwise than this reader would.
bool readCreator(Reader& r, const Header& h, Creators& creators) {
    if (h.length > 64) return false;
    std::string name(h.length, '\0');
    if (!r.read(name.data(), h.length)) return false;
    const size_t b = name.find_first_not_of(std::string(" \0", 2));
    const size_t e = name.find_last_not_of(std::string(" \0", 2));
    if (b == std::string::npos) return true;
    name = name.substr(b, e - b + 1);
    // A name of several values, or with a NUL inside, is the library's
    // to read.
    if (name.find_first_of(std::string("\\\0", 2)) != std::string::npos) return false;
    return creators.add(creatorBlock(h.tag), std::move(name));
}

// Whether the library's dictionary may make the attribute a sequence, as it
// looks a value up that came as UN: a private one by the creator its data
// set names for the block (none when it names none). True when that cannot
// be told here.
bool mayBeSequence(uint32_t tag, const Encoding& enc, const Creators& creators) {
    if (!enc.dictionary) return true;
    const std::string* creator = nullptr;
    if (isPrivateData(tag)) {
        bool unreadable = false;
        creator = creators.find(dataBlock(tag), &unreadable);
        if (unreadable) return true;
    }
    return enc.dictionary(tag, creator ? creator->c_str() : nullptr) == DictionaryKind::Sequence;
}

// The items of a sequence from its first item on: data sets when
// `fragments` is false, the fragments of encapsulated pixel data otherwise.
// A sequence of defined length ends at `end` exactly; one of undefined
// length (end == NoEnd) at its delimiter.
constexpr uint64_t NoEnd = ~uint64_t(0);
bool readItems(Reader& r, const Encoding& enc, bool fragments, int depth, uint64_t end);

// Passes over an element's value, from the end of its header: a sequence's
// items are looked into, so that every length in it is seen to add up;
// false when the value is not one this reader can vouch for. `creators` are
// those of the element's data set.
bool skipValue(Reader& r, const Header& h, const Encoding& enc, int depth, Creators& creators) {
    if (enc.explicitVr) {
        const bool sq = sameVr(h.vr, "SQ");
        if (h.length != Undefined) {
            if (sq) return readItems(r, enc, false, depth + 1, r.position() + h.length);
            if (isPrivateCreator(h.tag)) {
                if (sameVr(h.vr, "LO")) return readCreator(r, h, creators);
                // A creator in another VR (UN among them, which the library
                // reads as LO): the library may name the block by it, this
                // reader does not.
                return creators.add(creatorBlock(h.tag), std::string(), false) && r.skip(h.length);
            }
            // The library reads a UN of defined length with the VR its
            // dictionary gives the attribute, and one it takes for a
            // sequence as one, in implicit VR: what it may refuse is its to
            // read.
            if (sameVr(h.vr, "UN") && mayBeSequence(h.tag, enc, creators)) return false;
            return r.skip(h.length);
        }
        if (sq) return readItems(r, enc, false, depth + 1, NoEnd);
        // A UN of undefined length holds a sequence in implicit VR.
        if (sameVr(h.vr, "UN")) return readItems(r, Encoding{false, enc.dictionary, enc.tooDeep}, false, depth + 1, NoEnd);
        // Encapsulated pixel data; another value of undefined length is the
        // library's to judge.
        if (h.tag == PixelData && (sameVr(h.vr, "OB") || sameVr(h.vr, "OW")))
            return readItems(r, enc, true, depth + 1, NoEnd);
        return false;
    }

    // In implicit VR the library knows a value's VR from its dictionary: by
    // the tag, and for a private attribute by the tag and the creator of its
    // block, which the same data set names before it.
    if (!enc.dictionary) return false;
    if (isPrivateCreator(h.tag) && h.length != Undefined) return readCreator(r, h, creators);
    DictionaryKind kind = DictionaryKind::Unknown;
    if (!isPrivateData(h.tag)) {
        kind = enc.dictionary(h.tag, nullptr);
    } else if (const std::string* creator = creators.find(dataBlock(h.tag))) {
        kind = enc.dictionary(h.tag, creator->c_str());
    }
    if (h.length == Undefined) {
        // A sequence, or a value the library does not know, which it reads
        // as one; any other value of undefined length is the library's to
        // judge.
        if (kind == DictionaryKind::Other || h.tag == PixelData) return false;
        return readItems(r, enc, false, depth + 1, NoEnd);
    }
    if (kind == DictionaryKind::Sequence) return readItems(r, enc, false, depth + 1, r.position() + h.length);
    return r.skip(h.length);
}

// The elements of one item up to `end`, or up to its delimiter (NoEnd).
bool readItemContents(Reader& r, const Encoding& enc, int depth, uint64_t end) {
    Creators creators;
    for (;;) {
        if (end != NoEnd && r.position() == end) return true;
        Header h;
        if (!header(r, enc.explicitVr, &h)) return false;
        if (h.tag == ItemEnd) return end == NoEnd;
        if ((h.tag >> 16) == 0xFFFE) return false;
        // An element that reaches beyond its item.
        if (end != NoEnd && h.length != Undefined && r.position() + h.length > end) return false;
        if (!skipValue(r, h, enc, depth, creators)) return false;
        if (end != NoEnd && r.position() > end) return false;
    }
}

bool readItems(Reader& r, const Encoding& enc, bool fragments, int depth, uint64_t end) {
    if (depth > MaxNesting) {
        *enc.tooDeep = true;
        return false;
    }
    for (;;) {
        if (end != NoEnd && r.position() == end) return true;
        Header h;
        if (!header(r, false, &h)) return false;
        if (h.tag == SequenceEnd) return end == NoEnd;
        if (h.tag != ItemTag) return false;
        if (h.length == Undefined) {
            if (fragments || !readItemContents(r, enc, depth, NoEnd)) return false;
        } else {
            // An item that reaches beyond its sequence.
            if (end != NoEnd && r.position() + h.length > end) return false;
            if (fragments ? !r.skip(h.length) : !readItemContents(r, enc, depth, r.position() + h.length)) return false;
        }
        if (end != NoEnd && r.position() > end) return false;
    }
}

bool isBinary(const char vr[2]) {
    static const char* const binary[] = {"AT", "FD", "FL", "OB", "OD", "OF", "OL", "OV", "OW", "SL", "SQ", "SS", "SV", "UL", "UN", "US", "UV"};
    return isVr(vr, binary, std::size(binary));
}

// The file's transfer syntax from its meta header, the reader left at the
// data set's first byte; false when the header is not one this reader reads.
bool readMeta(Reader& r, std::string* syntax) {
    char preamble[132];
    if (!r.read(preamble, sizeof preamble) || std::memcmp(preamble + 128, "DICM", 4) != 0) return false;

    // The meta header: explicit VR little endian, group 0002, its group
    // length first. The library reads as far as that length says, whatever
    // comes there; without it, it guesses where the header ends. Either is
    // its to read, so the header read here ends exactly where its length
    // says, with attributes of group 0002 in ascending order only.
    uint64_t metaEnd = NoEnd;
    uint32_t previousMeta = 0;
    for (;;) {
        if (metaEnd != NoEnd && r.position() >= metaEnd) {
            if (r.position() != metaEnd) return false;
            break;
        }
        uint32_t next;
        if (!r.peekTag(&next) || (next >> 16) != 0x0002) return false;
        Header h;
        if (!header(r, true, &h) || h.length == Undefined || h.length > 1024 * 1024) return false;
        if (metaEnd == NoEnd) {
            uint32_t groupLength;
            if (h.tag != 0x00020000 || !sameVr(h.vr, "UL") || h.length != 4 || !r.u32(&groupLength)) return false;
            metaEnd = r.position() + groupLength;
            previousMeta = h.tag;
            continue;
        }
        if (h.tag <= previousMeta) return false;
        previousMeta = h.tag;
        if (h.tag == 0x00020010) {
            syntax->resize(h.length);
            if (!r.read(syntax->data(), h.length)) return false;
            while (!syntax->empty() && (syntax->back() == '\0' || syntax->back() == ' ')) syntax->pop_back();
        } else if (!r.skip(h.length)) {
            return false;
        }
    }
    return true;
}

constexpr const char* ImplicitLittleEndian = "1.2.840.10008.1.2";
constexpr const char* BigEndian = "1.2.840.10008.1.2.2";
constexpr const char* Deflated = "1.2.840.10008.1.2.1.99";

class FileCloser {
public:
    explicit FileCloser(int fd) : m_fd(fd) {}
    ~FileCloser() {
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    int m_fd;
};

bool readHead(const char* path, const std::vector<Wanted>& wanted, size_t maxValueBytes, std::vector<Value>* values,
              std::string* transferSyntax, DictionaryTest dictionary, bool* tooDeep) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const FileCloser closer(fd);
    Reader r(fd);
    std::string syntax;
    if (!readMeta(r, &syntax)) return false;
    if (transferSyntax) *transferSyntax = syntax;
    // Big endian data sets are for the full reader.
    if (syntax == BigEndian || syntax.empty()) return false;
    // A deflated data set is read as it inflates, a buffer at a time, up to
    // its pixel data, which is not inflated at all: the library's reader
    // would inflate all of it into memory, and a megabyte on the wire can
    // inflate to gigabytes.
    const bool deflated = syntax == Deflated;
    if (deflated && !r.startInflating()) return false;
    const bool explicitVr = syntax != ImplicitLittleEndian;
    const Encoding enc{explicitVr, dictionary, tooDeep};
    Creators creators;

    size_t next = 0;  // the first wanted tag not yet passed
    uint32_t previous = 0;
    bool first = true;
    for (;;) {
        uint32_t tag;
        if (!r.peekTag(&tag)) return r.atEnd();  // the data set ends here, or a stray byte or two do
        Header h;
        if (!header(r, explicitVr, &h)) return false;
        // Meta header attributes in the data set: the library does not take
        // them for the header's, but what it makes of them is its own.
        if ((h.tag >> 16) == 0xFFFE || (h.tag >> 16) == 0x0002) return false;
        // An attribute repeated or out of order: which value counts is the
        // library's reader's to say.
        if (!first && h.tag <= previous) return false;
        first = false;
        previous = h.tag;
        while (next < wanted.size() && wanted[next].tag < h.tag) ++next;
        if (deflated && h.tag >= PixelData) return true;
        const bool isWanted = next < wanted.size() && wanted[next].tag == h.tag;
        char vr[2] = {h.vr[0], h.vr[1]};
        if (isWanted && (!explicitVr || (vr[0] == 'U' && vr[1] == 'N'))) vr[0] = wanted[next].vr[0], vr[1] = wanted[next].vr[1];
        if (h.length == Undefined || !isWanted) {
            // The rest of the data set is passed over, values unread, only
            // to see that its attributes keep their order and that the
            // lengths inside its sequences add up.
            if (!skipValue(r, h, enc, 0, creators)) return false;
            continue;
        }
        // Binary values other than the unsigned shorts are for the full
        // reader, which knows how to write each as text.
        if (isBinary(vr) && !(vr[0] == 'U' && vr[1] == 'S')) return false;
        Value& v = values->at(next);
        v.present = true;
        v.length = h.length;
        v.vr[0] = vr[0], v.vr[1] = vr[1];
        const size_t keep = std::min<size_t>(h.length, maxValueBytes);
        v.bytes.resize(keep);
        if (!r.read(v.bytes.data(), keep) || !r.skip(h.length - keep)) return false;
    }
}

// Counts the places where an item's tag may begin in what is left of the
// reader's bytes, in either byte order, and the bytes themselves.
bool countItemTags(Reader& r, Extent* e) {
    static constexpr uint32_t LittleEndianItem = 0xFEFF00E0, BigEndianItem = 0xFFFEE000;
    std::vector<char> buf(1 << 16);
    uint32_t window = 0;  // the last four bytes, the latest lowest
    for (;;) {
        const ssize_t got = r.take(buf.data(), buf.size());
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t i = 0; i < got; ++i) {
            window = window << 8 | static_cast<unsigned char>(buf[size_t(i)]);
            if (window == LittleEndianItem || window == BigEndianItem) ++e->itemTags;
        }
        e->bytes += uint64_t(got);
    }
}
}

Outcome ReadHead(const char* path, const std::vector<Wanted>& wanted, size_t maxValueBytes, std::vector<Value>* values,
                 std::string* transferSyntax, DictionaryTest dictionary) {
    values->assign(wanted.size(), Value());
    for (size_t i = 0; i < wanted.size(); ++i) values->at(i).tag = wanted[i].tag;
    if (wanted.empty()) return Outcome::Read;
    bool tooDeep = false;
    const bool read = readHead(path, wanted, maxValueBytes, values, transferSyntax, dictionary, &tooDeep);
    return tooDeep ? Outcome::TooDeep : read ? Outcome::Read : Outcome::Library;
}

Extent MeasureDataSet(const char* path) {
    Extent e;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return e;
    const FileCloser closer(fd);
    {
        Reader r(fd);
        std::string syntax;
        if (readMeta(r, &syntax)) {
            e.deflated = syntax == Deflated;
            if (e.deflated && !r.startInflating()) return e;
            e.readable = countItemTags(r, &e);
            return e;
        }
    }
    // A header the library reads in its own way: every byte counts.
    Reader r(fd);
    e.readable = countItemTags(r, &e);
    return e;
}

}
