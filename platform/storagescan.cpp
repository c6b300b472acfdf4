#include "platform/storagescan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace DicomScan {

namespace {

constexpr uint32_t ItemTag = 0xFFFEE000;
constexpr uint32_t ItemEnd = 0xFFFEE00D;
constexpr uint32_t SequenceEnd = 0xFFFEE0DD;
constexpr uint32_t Undefined = 0xFFFFFFFF;
// Nested sequences deeper than this are not a data set this reader takes.
constexpr int MaxDepth = 16;

// The file through a buffer; skipping beyond it seeks.
class Reader {
public:
    explicit Reader(int fd) : m_fd(fd) {
        struct stat st {};
        m_size = ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    }
    // True when everything up to the file's last byte has been taken, no
    // more and no less.
    bool atEnd() const { return m_offset - (m_end - m_pos) == m_size; }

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
        m_offset += n;
        return true;  // a skip past the end shows at the next read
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
    // The next tag without taking it.
    bool peekTag(uint32_t* t) {
        if (m_end - m_pos < 4) {
            // Keep what is left and read on after it.
            std::memmove(m_buf, m_buf + m_pos, m_end - m_pos);
            m_end -= m_pos;
            m_pos = 0;
            const ssize_t got = ::pread(m_fd, m_buf + m_end, sizeof m_buf - m_end, off_t(m_offset));
            if (got <= 0 && m_end < 4) return false;
            if (got > 0) m_end += size_t(got), m_offset += uint64_t(got);
            if (m_end < 4) return false;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(m_buf + m_pos);
        *t = uint32_t(b[0] | b[1] << 8) << 16 | uint32_t(b[2] | b[3] << 8);
        return true;
    }

private:
    bool fill() {
        const ssize_t got = ::pread(m_fd, m_buf, sizeof m_buf, off_t(m_offset));
        if (got <= 0) return false;
        m_pos = 0;
        m_end = size_t(got);
        m_offset += uint64_t(got);
        return true;
    }

    int m_fd;
    char m_buf[65536];
    size_t m_pos = 0, m_end = 0;
    uint64_t m_offset = 0;  // of the byte after the buffer's end
    uint64_t m_size = 0;
};

bool longLengthVr(const char vr[2]) {
    static const char* const longer[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"};
    for (const char* v : longer)
        if (vr[0] == v[0] && vr[1] == v[1]) return true;
    return false;
}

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
    if (!r.read(h->vr, 2)) return false;
    if (h->vr[0] < 'A' || h->vr[0] > 'Z' || h->vr[1] < 'A' || h->vr[1] > 'Z') return false;
    if (longLengthVr(h->vr)) {
        uint16_t reserved;
        return r.u16(&reserved) && r.u32(&h->length);
    }
    uint16_t len;
    if (!r.u16(&len)) return false;
    h->length = len;
    return true;
}

bool skipItems(Reader& r, bool explicitVr, int depth);

// The contents of an item of undefined length, up to its end.
bool skipItemContents(Reader& r, bool explicitVr, int depth) {
    for (;;) {
        Header h;
        if (!header(r, explicitVr, &h)) return false;
        if (h.tag == ItemEnd) return true;
        if ((h.tag >> 16) == 0xFFFE) return false;
        if (h.length == Undefined) {
            // A sequence (or a UN that holds one, encoded in implicit VR).
            const bool inner = explicitVr && !(h.vr[0] == 'U' && h.vr[1] == 'N');
            if (!skipItems(r, inner, depth + 1)) return false;
        } else if (!r.skip(h.length)) {
            return false;
        }
    }
}

// The items of a sequence of undefined length, up to its end.
bool skipItems(Reader& r, bool explicitVr, int depth) {
    if (depth > MaxDepth) return false;
    for (;;) {
        Header h;
        if (!header(r, false, &h)) return false;
        if (h.tag == SequenceEnd) return true;
        if (h.tag != ItemTag) return false;
        if (h.length == Undefined) {
            if (!skipItemContents(r, explicitVr, depth)) return false;
        } else if (!r.skip(h.length)) {
            return false;
        }
    }
}

bool isBinary(const char vr[2]) {
    static const char* const binary[] = {"AT", "FD", "FL", "OB", "OD", "OF", "OL", "OV", "OW", "SL", "SQ", "SS", "SV", "UL", "UN", "US", "UV"};
    for (const char* v : binary)
        if (vr[0] == v[0] && vr[1] == v[1]) return true;
    return false;
}
}

bool ReadHead(const char* path, const std::vector<Wanted>& wanted, size_t maxValueBytes, std::vector<Value>* values,
              std::string* transferSyntax) {
    values->assign(wanted.size(), Value());
    for (size_t i = 0; i < wanted.size(); ++i) values->at(i).tag = wanted[i].tag;
    if (wanted.empty()) return true;

    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    Reader r(fd);

    char preamble[132];
    if (!r.read(preamble, sizeof preamble) || std::memcmp(preamble + 128, "DICM", 4) != 0) return false;

    // The meta header: explicit VR little endian, group 0002.
    std::string syntax;
    for (;;) {
        uint32_t next;
        if (!r.peekTag(&next)) return false;
        if ((next >> 16) != 0x0002) break;
        Header h;
        if (!header(r, true, &h) || h.length == Undefined || h.length > 1024 * 1024) return false;
        if (h.tag == 0x00020010) {
            syntax.resize(h.length);
            if (!r.read(syntax.data(), h.length)) return false;
            while (!syntax.empty() && (syntax.back() == '\0' || syntax.back() == ' ')) syntax.pop_back();
        } else if (!r.skip(h.length)) {
            return false;
        }
    }
    if (transferSyntax) *transferSyntax = syntax;
    // Big endian and deflated data sets are for the full reader.
    if (syntax == "1.2.840.10008.1.2.2" || syntax == "1.2.840.10008.1.2.1.99" || syntax.empty()) return false;
    const bool explicitVr = syntax != "1.2.840.10008.1.2";

    size_t next = 0;  // the first wanted tag not yet passed
    uint32_t previous = 0;
    bool first = true;
    for (;;) {
        uint32_t tag;
        if (!r.peekTag(&tag)) return r.atEnd();  // the data set ends here, or a stray byte or two do
        Header h;
        if (!header(r, explicitVr, &h)) return false;
        if ((h.tag >> 16) == 0xFFFE) return false;
        // An attribute repeated or out of order: which value counts is the
        // library's reader's to say.
        if (!first && h.tag <= previous) return false;
        first = false;
        previous = h.tag;
        while (next < wanted.size() && wanted[next].tag < h.tag) ++next;
        const bool isWanted = next < wanted.size() && wanted[next].tag == h.tag;
        char vr[2] = {h.vr[0], h.vr[1]};
        if (isWanted && (!explicitVr || (vr[0] == 'U' && vr[1] == 'N'))) vr[0] = wanted[next].vr[0], vr[1] = wanted[next].vr[1];
        if (h.length == Undefined) {
            const bool inner = explicitVr && !(h.vr[0] == 'U' && h.vr[1] == 'N');
            if (!skipItems(r, inner, 0)) return false;
            continue;
        }
        if (!isWanted) {
            // The rest of the data set is passed over, values unread, only
            // to see that its attributes keep their order.
            if (!r.skip(h.length)) return false;
            continue;
        }
        // Binary values other than the unsigned shorts are for the full
        // reader, which knows how to write each as text.
        if (isBinary(vr) && !(vr[0] == 'U' && vr[1] == 'S')) return false;
        Value& v = values->at(next);
        v.present = true;
        v.vr[0] = vr[0], v.vr[1] = vr[1];
        const size_t keep = std::min<size_t>(h.length, maxValueBytes);
        v.bytes.resize(keep);
        if (!r.read(v.bytes.data(), keep) || !r.skip(h.length - keep)) return false;
    }
}

}
