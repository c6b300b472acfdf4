/*
 * Makes DICOM test objects, alters them and sends them to a peer. Images start as pixel values in
 * temporary files that img2dcm or dump2dcm turn into DICOM; LosslessJpeg codes a JPEG stream
 * itself, and Element and its kin build data set bytes by hand for WriteRawFile. Modify,
 * InsertBytes and Erase change a finished file in place, while EditFragments saves the result
 * under the path it is given. Objects travel either by command line tools, run through RunPeer, or
 * over a RawAssociation, which must be opened first and can stop in the middle of an object and
 * finish it later.
 */
#include "support/dicomfiles.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmnet/assoc.h"
#include "dcmtk/dcmnet/dimse.h"
#include "dcmtk/dcmnet/dul.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace DicomTest {

// Turns the UUID's 32 hex digits into a list of decimal digits, least significant first. Leading
// zeros add nothing to the list, so the number has no leading zero, as a UID requires, and its 39
// digits at most stay well within the 64 characters a UID may have.
QString NewUid() {
    // 2.25: a UID made from a UUID.
    const QByteArray hex = QUuid::createUuid().toRfc4122().toHex();
    QString dec;
    // The 128-bit number in decimal, by long division.
    QList<int> digits;
    // Each hex digit multiplies the number so far by 16 and adds itself. For 1f the list goes from
    // [1] to 1 * 16 + 15 = 31, kept as [1, 3].
    for (char c : hex) {
        int carry = QByteArray(1, c).toInt(nullptr, 16);
        for (int& d : digits) {
            const int v = d * 16 + carry;
            d = v % 10;
            carry = v / 10;
        }
        // What is left of the carry becomes new high digits, at times two: a first digit of f
        // gives 5, then 1.
        while (carry) {
            digits << carry % 10;
            carry /= 10;
        }
    }
    for (int i = digits.size() - 1; i >= 0; --i) dec += QChar('0' + digits[i]);
    return "2.25." + (dec.isEmpty() ? QStringLiteral("0") : dec);
}

namespace {
// Writes an uncompressed 24-bit BMP whose colours follow from position and seed, so that frames
// made with neighbouring seeds differ.
bool writeBmp(const QString& path, int w, int h, int seed) {
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    const int row = (w * 3 + 3) & ~3;
    QByteArray data(row * h, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The three bytes are blue, green and red. As the height in the header is positive,
            // row 0 is the bottom of the picture.
            char* p = data.data() + y * row + x * 3;
            p[0] = char((x + seed) & 0xff);
            p[1] = char((y * 3 + seed * 7) & 0xff);
            p[2] = char((x * y + seed * 13) & 0xff);
        }
    QByteArray bmp;
    auto le32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) bmp.append(char((v >> (8 * i)) & 0xff)); };
    auto le16 = [&](quint16 v) { bmp.append(char(v & 0xff)); bmp.append(char(v >> 8)); };
    bmp.append("BM");
    // The file header takes 14 bytes and the info header 40, so the pixels start at byte 54.
    le32(54 + data.size()); le16(0); le16(0); le32(54);
    le32(40); le32(quint32(w)); le32(quint32(h)); le16(1); le16(24); le32(0); le32(data.size());
    le32(2835); le32(2835); le32(0); le32(0);
    bmp.append(data);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bmp) == bmp.size();
}
}

// Gives img2dcm one BMP per frame, at least one, each with a seed of its own, and the keys as -k
// options. The result is true only when the tool ended with code 0 within 30 seconds and the file
// is there.
bool MakeImage(const QString& path, const Keys& keys, int width, int height, int frames, int seed) {
    QTemporaryDir tmp;
    QStringList args{"-q", "-i", "BMP"};
    for (int i = 0; i < qMax(1, frames); ++i) {
        const QString bmp = tmp.filePath(QString("f%1.bmp").arg(i));
        if (!writeBmp(bmp, width, height, seed + i)) return false;
        args << bmp;
    }
    args << path;
    // Selects the newer secondary capture classes, which include the multi-frame ones.
    if (frames > 1) args << "-nsc";
    for (const auto& k : keys) args << "-k" << k.first + "=" + k.second;
    QProcess p;
    p.start("img2dcm", args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
           QFileInfo::exists(path);
}

// Blocks without running an event loop, so it suits tools that need no answer from this thread.
// The two output channels are merged so that the warning shows the tool's error text as well.
bool RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok) qWarning().noquote() << program << args.join(' ') << "failed:" << p.readAll();
    return ok;
}

namespace {
// Writes a dump file with the given lines and pixel data, and turns it into
// a DICOM file with dump2dcm.
bool dumpToDicom(const QString& path, QStringList lines, const QByteArray& pixels, const QString& pixelVr) {
    // The dump and the pixel file live in this folder, which is deleted on return, after dump2dcm
    // has read them.
    QTemporaryDir tmp;
    const QString raw = tmp.filePath("pixels.raw");
    QFile r(raw);
    if (!r.open(QIODevice::WriteOnly) || r.write(pixels) != pixels.size()) return false;
    // Closed before the tool runs, so that no bytes are left in the buffer.
    r.close();
    // In a dump, an equals sign before a UI value means a UID given by its name; in the pixel data
    // line below it means a file to read the value from.
    lines.prepend("(0008,0016) UI =SecondaryCaptureImageStorage");
    lines << "(0008,0018) UI [" + NewUid() + "]"
          << "(0008,0060) CS [OT]"
          << "(0010,0010) PN [Test^Viewer]"
          << "(0010,0020) LO [V1]"
          << "(0020,000d) UI [" + NewUid() + "]"
          << "(0020,000e) UI [" + NewUid() + "]"
          << "(7fe0,0010) " + pixelVr + " =" + raw;
    const QString dump = tmp.filePath("object.dump");
    QFile d(dump);
    if (!d.open(QIODevice::WriteOnly)) return false;
    d.write(lines.join('\n').toUtf8() + '\n');
    d.close();
    return RunTool("dump2dcm", {"-q", "+te", dump, path});
}

// Builds one colour table of 256 entries of 16 bits, low byte first. Multiplying by 257 spreads 8
// bits over 16: 255 becomes 65535 and 128 becomes 32896. A palette with fewer entries is filled up
// with black, as value() gives 0 past its end.
QByteArray lutData(const QVector<QRgb>& palette, int (*channel)(QRgb)) {
    QByteArray out;
    for (int i = 0; i < 256; ++i) {
        const quint16 v = quint16(channel(palette.value(i)) * 257);
        out.append(char(v & 0xff));
        out.append(char(v >> 8));
    }
    return out;
}
}

// Samples take one byte up to 8 allocated bits and two above, low byte first. Their number is not
// compared with width, height and frames, so matching them is up to the caller.
bool MakeMonochrome(const QString& path, const Monochrome& spec, const QVector<int>& samples) {
    const int bytes = spec.bitsAllocated > 8 ? 2 : 1;
    QByteArray pixels;
    pixels.reserve(samples.size() * bytes);
    // With 12 bits stored the mask is 0x0fff, and a sample of -1 is stored as 0x0fff. 32 bits are
    // handled apart because shifting a 32-bit value by 32 is undefined.
    const quint32 mask = spec.bitsStored >= 32 ? 0xffffffffu : (1u << spec.bitsStored) - 1;
    for (int v : samples) {
        // Stored as the low bits of each sample (two's complement when signed).
        const quint32 stored = quint32(v) & mask;
        pixels.append(char(stored & 0xff));
        if (bytes == 2) pixels.append(char((stored >> 8) & 0xff));
    }
    // DICOM values have an even length, so an odd number of 8-bit samples gets one zero byte more.
    if (pixels.size() % 2) pixels.append('\0');
    QStringList lines{
        "(0028,0002) US 1",
        "(0028,0004) CS [" + spec.photometric + "]",
        QString("(0028,0010) US %1").arg(spec.height),
        QString("(0028,0011) US %1").arg(spec.width),
        QString("(0028,0100) US %1").arg(spec.bitsAllocated),
        QString("(0028,0101) US %1").arg(spec.bitsStored),
        QString("(0028,0102) US %1").arg(spec.bitsStored - 1),
        QString("(0028,0103) US %1").arg(spec.isSigned ? 1 : 0),
    };
    if (spec.frames > 1) lines << QString("(0028,0008) IS [%1]").arg(spec.frames);
    // These must already be dump lines, as they are joined to the others unchanged.
    lines << spec.attributes;
    return dumpToDicom(path, lines, pixels, bytes == 2 ? "OW" : "OB");
}

// Sorts the colours into three planes, then joins these plane after plane or pixel by pixel. Only
// YBR_FULL converts the values; with another photometric they stay RGB, whatever the header then
// says.
bool MakeColour(const QString& path, int width, int height, const QVector<QRgb>& pixels, const QString& photometric,
                int planar) {
    const bool ybr = photometric == "YBR_FULL";
    QByteArray planes[3];
    for (QRgb c : pixels) {
        const double r = qRed(c), g = qGreen(c), b = qBlue(c);
        int s[3] = {int(r), int(g), int(b)};
        if (ybr) {
            // Full-range conversion with the colour differences centred on 128. Pure red gives 76,
            // 85 and 256 after rounding; the last is why the values are bounded to 255 below.
            s[0] = qRound(0.299 * r + 0.587 * g + 0.114 * b);
            s[1] = qRound(-0.168736 * r - 0.331264 * g + 0.5 * b + 128);
            s[2] = qRound(0.5 * r - 0.418688 * g - 0.081312 * b + 128);
        }
        for (int i = 0; i < 3; ++i) planes[i].append(char(qBound(0, s[i], 255)));
    }
    QByteArray data;
    // The same number goes into (0028,0006), so header and data agree: 1 gives RRR GGG BBB, 0
    // gives RGB RGB RGB.
    if (planar) {
        data = planes[0] + planes[1] + planes[2];
    } else {
        for (int i = 0; i < planes[0].size(); ++i)
            for (int k = 0; k < 3; ++k) data.append(planes[k][i]);
    }
    if (data.size() % 2) data.append('\0');
    const QStringList lines{
        "(0028,0002) US 3",
        "(0028,0004) CS [" + photometric + "]",
        QString("(0028,0006) US %1").arg(planar),
        QString("(0028,0010) US %1").arg(height),
        QString("(0028,0011) US %1").arg(width),
        "(0028,0100) US 8",
        "(0028,0101) US 8",
        "(0028,0102) US 7",
        "(0028,0103) US 0",
    };
    return dumpToDicom(path, lines, data, "OB");
}

// The colour tables become raw files that the dump names, so their folder has to outlive the call
// to dumpToDicom. Only the low 8 bits of an index are kept.
bool MakePalette(const QString& path, int width, int height, const QVector<int>& indices,
                 const QVector<QRgb>& palette) {
    QTemporaryDir tmp;
    const QString red = tmp.filePath("red.raw"), green = tmp.filePath("green.raw"), blue = tmp.filePath("blue.raw");
    const QPair<QString, QByteArray> luts[] = {{red, lutData(palette, qRed)},
                                               {green, lutData(palette, qGreen)},
                                               {blue, lutData(palette, qBlue)}};
    for (const auto& lut : luts) {
        // The file closes at the end of each turn, so the tables are on disk before dump2dcm reads
        // them.
        QFile f(lut.first);
        if (!f.open(QIODevice::WriteOnly) || f.write(lut.second) != lut.second.size()) return false;
    }
    QByteArray data;
    for (int i : indices) data.append(char(i & 0xff));
    if (data.size() % 2) data.append('\0');
    // Each descriptor says 256 entries, the first for pixel value 0, of 16 bits each, which is
    // what lutData writes.
    const QStringList lines{
        "(0028,0002) US 1",
        "(0028,0004) CS [PALETTE COLOR]",
        QString("(0028,0010) US %1").arg(height),
        QString("(0028,0011) US %1").arg(width),
        "(0028,0100) US 8",
        "(0028,0101) US 8",
        "(0028,0102) US 7",
        "(0028,0103) US 0",
        "(0028,1101) US 256\\0\\16",
        "(0028,1102) US 256\\0\\16",
        "(0028,1103) US 256\\0\\16",
        "(0028,1201) OW =" + red,
        "(0028,1202) OW =" + green,
        "(0028,1203) OW =" + blue,
    };
    return dumpToDicom(path, lines, data, "OB");
}

// Hands the items of the pixel sequence to edit and builds a new sequence from what comes back.
// The first item is the offset table, not image data. It is not recalculated, so an edit that
// changes lengths has to see to the offsets itself.
bool EditFragments(const QString& from, const QString& to, const std::function<void(QList<QByteArray>&)>& edit) {
    DcmFileFormat file;
    if (file.loadFile(QFile::encodeName(from).constData()).bad()) return false;
    DcmDataset* dataset = file.getDataset();
    const E_TransferSyntax syntax = dataset->getOriginalXfer();
    DcmElement* element = nullptr;
    // Only an element of this kind is a DcmPixelData, so the check has to come before the cast.
    // Missing pixel data ends here too.
    if (dataset->findAndGetElement(DCM_PixelData, element).bad() || !element || element->ident() != EVR_PixelData)
        return false;
    auto* pixelData = static_cast<DcmPixelData*>(element);
    DcmPixelSequence* sequence = nullptr;
    if (pixelData->getEncapsulatedRepresentation(syntax, nullptr, sequence).bad() || !sequence) return false;
    QList<QByteArray> items;
    for (unsigned long i = 0; i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* bytes = nullptr;
        if (sequence->getItem(item, i).bad() || !item) return false;
        const Uint32 length = item->getLength();
        // An empty item, as the offset table often is, has no array to fetch and becomes an empty
        // QByteArray.
        if (length > 0 && (item->getUint8Array(bytes).bad() || !bytes)) return false;
        items << QByteArray(reinterpret_cast<const char*>(bytes), int(length));
    }
    edit(items);
    auto* edited = new DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB));
    for (QByteArray bytes : items) {
        // Fragments need an even length. The zero byte goes into the loop's own copy, so items
        // stays as edit left it.
        if (bytes.size() % 2) bytes.append('\0');
        auto* item = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
        item->putUint8Array(reinterpret_cast<const Uint8*>(bytes.constData()), Uint32(bytes.size()));
        edited->insert(item);
    }
    // The element takes over the new sequence and drops the old one. Saving in the syntax the file
    // was read with keeps the fragments from being decoded or coded again.
    pixelData->putOriginalRepresentation(syntax, nullptr, edited);
    return file.saveFile(QFile::encodeName(to).constData(), syntax).good();
}

namespace {
// Bits written most significant first, a coded FF followed by a stuffed 00.
struct BitWriter {
    QByteArray& out;
    // The bits that do not yet fill a byte, with count saying how many, from 0 to 7 between calls.
    quint32 bits = 0;
    int count = 0;
    // Writes only the low length bits of value, so put(5, 3) gives 1, 0, 1 and a length of 0
    // writes nothing.
    void put(quint32 value, int length) {
        for (int k = length - 1; k >= 0; --k) {
            bits = bits << 1 | ((value >> k) & 1);
            if (++count == 8) {
                out.append(char(bits));
                if (bits == 0xFF) out.append('\0');
                bits = 0;
                count = 0;
            }
        }
    }
    // The last byte filled with one bits.
    void flush() {
        while (count) put(1, 1);
    }
};

// A Huffman table of the differences' sizes 0 to 16: the code length of
// each size, given in order of length.
struct HuffmanTable {
    // All 17 must be given, since the constructor copies just what its list holds.
    int lengths[17];
    quint32 codes[17] = {};
    HuffmanTable(std::initializer_list<int> l) {
        std::copy(l.begin(), l.end(), lengths);
        // Canonical codes: sizes ordered by length, then by size.
        quint32 code = 0;
        // Each code is one more than the last and gains a zero bit when the length grows. Lengths
        // 2, 3, 3, 3, 3, 3, 4 give 00, 010, 011, 100, 101, 110 and 1110.
        for (int length = 1; length <= 16; ++length) {
            for (int s = 0; s <= 16; ++s)
                if (lengths[s] == length) codes[s] = code++;
            code <<= 1;
        }
    }
    // The table as a DHT segment carries it: the slot, sixteen counts of codes by length, then the
    // sizes in the order of their codes. A decoder rebuilds the codes from these alone, so the
    // order must be the constructor's.
    QByteArray segment(int slot) const {
        QByteArray t;
        t.append(char(slot));
        for (int length = 1; length <= 16; ++length)
            t.append(char(std::count(lengths, lengths + 17, length)));
        for (int length = 1; length <= 16; ++length)
            for (int s = 0; s <= 16; ++s)
                if (lengths[s] == length) t.append(char(s));
        return t;
    }
};

// The length counts its own two bytes but not the marker, so a body of 9 bytes gives 11. With
// fill, two more FF bytes come before the marker, which JPEG allows and a reader has to skip.
QByteArray markerSegment(quint8 marker, const QByteArray& body, bool fill) {
    QByteArray m;
    if (fill) m.append("\xff\xff");
    m.append(char(0xFF));
    m.append(char(marker));
    const int length = int(body.size()) + 2;
    m.append(char(length >> 8));
    m.append(char(length & 0xFF));
    return m + body;
}
}  // namespace

// Writes the headers, then codes each sample as its difference from a prediction: the Huffman code
// of the difference's size, followed by the bits that tell it from others of that size. Padding,
// restarts and separate tables change the form of the stream but not the picture it decodes to; a
// point transform drops low bits.
QByteArray LosslessJpeg(const LosslessStream& spec, const QVector<int>& samples) {
    // Short codes for the small sizes; the other with the longest codes
    // there can be, that of all ones included.
    static const HuffmanTable usual{2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    static const HuffmanTable longest{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16};
    const int n = spec.components;
    QByteArray out("\xff\xd8", 2);
    if (spec.padded) {
        out += markerSegment(0xE0, QByteArray("JFIF\0\1\2\0\0\1\0\1\0\0", 14), true);
        out += markerSegment(0xFE, "made for a test", false);
    }
    QByteArray sof;
    sof.append(char(spec.precision));
    // Height comes before width, each with its high byte first.
    for (int v : {spec.height, spec.width}) {
        sof.append(char(v >> 8));
        sof.append(char(v & 0xFF));
    }
    sof.append(char(n));
    // Components are numbered from 1, sampled 1 by 1, with quantisation table 0, which lossless
    // coding does not use.
    for (int c = 0; c < n; ++c) sof.append(char(c + 1)).append(char(0x11)).append('\0');
    out += markerSegment(0xC3, sof, spec.padded);
    QByteArray tables = usual.segment(0);
    // The longest codes go into the last slot: 2 with three components, 1 with one or two. All
    // tables share one segment.
    if (spec.ownTables) tables += (n > 2 ? usual.segment(1) : QByteArray()) + longest.segment(n > 2 ? 2 : 1);

    out += markerSegment(0xC4, tables, false);
    if (spec.restartRows) {
        // The interval counts pixels, because a unit of this interleaved scan is one sample of
        // each component. It has to fit 16 bits: 2 rows of 300 make 600, written as 02 58.
        const int interval = spec.restartRows * spec.width;
        out += markerSegment(0xDD, QByteArray(1, char(interval >> 8)) + char(interval & 0xFF), spec.padded);
    }
    QByteArray sos;
    sos.append(char(n));
    const int lastSlot = n > 2 ? 2 : 1;
    // The slot goes into the high four bits, so slot 2 is written as 0x20. The choice has to match
    // the table picked for each component in the coding loop.
    for (int c = 0; c < n; ++c)
        sos.append(char(c + 1)).append(char(!spec.ownTables ? 0 : (c == n - 1 ? lastSlot : c) << 4));
    // In a lossless scan these three bytes are the predictor, a zero and the point transform.
    sos.append(char(spec.predictor)).append('\0').append(char(spec.pointTransform));
    out += markerSegment(0xDA, sos, false);

    BitWriter w{out};
    // Samples are shifted before they are predicted or compared, as a decoder knows only the
    // shifted ones. Past the end of the list a sample counts as 0.
    auto at = [&](int x, int y, int c) { return samples.value((y * spec.width + x) * n + c) >> spec.pointTransform; };
    int interval = 0;
    for (int y = 0; y < spec.height; ++y) {
        if (spec.restartRows && y > 0 && y % spec.restartRows == 0) {
            // A marker has to start on a byte boundary, hence the flush. The markers run from D0
            // to D7 and begin again, so the ninth is D0.
            w.flush();
            if (spec.padded) out.append(char(0xFF));
            out.append(char(0xFF));
            out.append(char(0xD0 + (interval++ & 7)));
        }
        // After a restart the prediction begins anew as at the top of the image, since nothing
        // before the marker may be used.
        const bool first = spec.restartRows ? y % spec.restartRows == 0 : y == 0;
        for (int x = 0; x < spec.width; ++x)
            for (int c = 0; c < n; ++c) {
                int prediction = 0;
                if (first) {
                    // The very first sample is predicted as half the range: 128 for 8 bits, or 512
                    // for 12 bits with a point transform of 2. The rest of this row uses the left
                    // neighbour, whatever predictor is set.
                    prediction = x == 0 ? 1 << (spec.precision - spec.pointTransform - 1) : at(x - 1, y, c);
                } else if (x == 0) {
                    // The first column has no left neighbour and takes the sample above, again
                    // whatever the predictor.
                    prediction = at(x, y - 1, c);
                } else {
                    const int a = at(x - 1, y, c), b = at(x, y - 1, c), cc = at(x - 1, y - 1, c);
                    // Here a is the sample to the left, b the one above and cc the one above left.
                    // The shifts round down for negative values too: a difference of -3 gives -2,
                    // where a division would give -1.
                    switch (spec.predictor) {
                    case 1: prediction = a; break;
                    case 2: prediction = b; break;
                    case 3: prediction = cc; break;
                    case 4: prediction = a + b - cc; break;
                    case 5: prediction = a + ((b - cc) >> 1); break;
                    case 6: prediction = b + ((a - cc) >> 1); break;
                    default: prediction = (a + b) >> 1; break;
                    }
                }
                // The difference modulo 2^16, from -32767 to 32768.
                int d = (at(x, y, c) - prediction) & 0xFFFF;
                if (d > 32768) d -= 65536;
                // The number of bits the absolute value needs: 0 for 0, 3 for 5 and for -5, and 16
                // only for 32768.
                int size = 0;
                while (size < 16 && (1 << size) <= std::abs(d)) ++size;
                const HuffmanTable& t = !spec.ownTables ? usual : c == n - 1 ? longest : usual;
                w.put(t.codes[size], t.lengths[size]);
                // A positive difference is written as it is, a negative one with 2^size - 1 added.
                // For size 3, 5 is 101 and -5 becomes 2, or 010, so the first bit tells the sign.
                // Size 16 stands for a single value and needs no bits after its code.
                if (size > 0 && size < 16) w.put(quint32(d >= 0 ? d : d + (1 << size) - 1), size);
            }
    }
    w.flush();
    if (spec.padded) out.append(char(0xFF));
    out.append("\xff\xd9", 2);
    return out;
}

// Runs dcmodify on the file in place with the given options.
static bool dcmodify(const QString& path, QStringList options) {
    QProcess p;
    // Without -nb dcmodify would leave a backup beside the file. The path has to come after the
    // options.
    p.start("dcmodify", QStringList{"-q", "-nb"} + options << path);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// Each insertion is a tag path, an equals sign and a value. They all go into one run, so one that
// fails makes the whole call false.
bool Modify(const QString& path, const QStringList& insertions) {
    QStringList options;
    for (const QString& i : insertions) options << "-i" << i;
    return dcmodify(path, options);
}

// The value travels in a file, so it can hold bytes that a command line cannot carry, such as NUL.
// An odd length is filled up with a space.
bool InsertBytes(const QString& path, const QString& tag, QByteArray bytes) {
    if (bytes.size() % 2) bytes.append(' ');
    QTemporaryDir tmp;
    const QString value = tmp.filePath("value");
    QFile f(value);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
    f.close();
    return dcmodify(path, {"-if", tag + "=" + value});
}

bool Erase(const QString& path, const QStringList& tags) {
    QStringList options;
    for (const QString& t : tags) options << "-e" << t;
    return dcmodify(path, options);
}

// Picks the response lines out of storescu's verbose output, one entry each in the order they
// came. Only a text that begins with Success is true, so a warning counts as a failure.
QList<bool> PeerResult::responses() const {
    QList<bool> out;
    static const QRegularExpression re("Received Store Response \\(([^)]*)\\)");
    auto it = re.globalMatch(output);
    while (it.hasNext()) out << it.next().captured(1).startsWith("Success");
    return out;
}
int PeerResult::successes() const { return int(responses().count(true)); }
int PeerResult::failures() const { return int(responses().count(false)); }

// Runs the program under a local event loop rather than waitForFinished, so that a server living
// in this thread can go on answering it. The loop ends when the process does, on an error or when
// the time is up, and only then is the output read.
PeerResult RunPeer(const QString& program, const QStringList& args, int timeoutMs) {
    PeerResult r;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // DCMTK's tools read this variable; 1 turns off the delay that gathers small packets.
    env.insert("TCP_NODELAY", "1");
    p.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so a timer still pending on return goes with it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    p.start(program, args);
    // A quit that comes before exec is lost. The loop is therefore entered only when the process
    // is starting or running; otherwise it would sit out the whole timeout.
    if (p.state() != QProcess::NotRunning || p.waitForStarted(5000)) loop.exec();
    // Still running here means that it did not end in time. It is killed, and finished and
    // exitCode keep their defaults.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(2000);
    } else {
        r.finished = p.exitStatus() == QProcess::NormalExit;
        r.exitCode = p.exitCode();
    }
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

// -v makes storescu print the lines that responses() looks for, and -nh makes it go on after a
// refused file, so that the later files are sent too.
PeerResult Send(int port, const QStringList& files, int timeoutMs) {
    QStringList args{"-v", "-nh", "-aec", "PELQUIN", "localhost", QString::number(port)};
    args << files;
    return RunPeer("storescu", args, timeoutMs);
}

// An echo prints no store responses, so its outcome is in the exit code, not in successes() or
// failures().
PeerResult Echo(int port, int timeoutMs) {
    return RunPeer("echoscu", {"-aec", "PELQUIN", "localhost", QString::number(port)}, timeoutMs);
}

// Listening on port 0 lets the system choose. The socket closes on return, so nothing holds the
// port until the caller uses it. 0 means that listening failed.
int FreePort() {
    QTcpServer s;
    if (!s.listen(QHostAddress::Any, 0)) return 0;
    return s.serverPort();
}

namespace {
void put16(QByteArray& b, quint16 v) {
    b.append(char(v & 0xff));
    b.append(char(v >> 8));
}
void put32(QByteArray& b, quint32 v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff));
}
// The bytes go through uchar, as a signed char of 0x80 or more would spread its sign over the
// result. 34 12 reads as 0x1234. The caller has to check that the bytes exist.
quint16 get16(const QByteArray& b, qsizetype at) { return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8); }
quint32 get32(const QByteArray& b, qsizetype at) { return quint32(get16(b, at)) | quint32(get16(b, at + 2)) << 16; }

// In explicit VR these have two reserved bytes and a 32-bit length after the VR, a header of 12
// bytes; the others have a 16-bit length and a header of 8.
bool longLength(const char vr[2]) {
    for (const char* v : {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"})
        if (vr[0] == v[0] && vr[1] == v[1]) return true;
    return false;
}

// A UID value padded with a NUL to an even length.
QByteArray uid(const QString& value) {
    QByteArray b = value.toLatin1();
    if (b.size() % 2) b.append('\0');
    return b;
}

// One element of a command set (implicit VR little endian).
void commandElement(QByteArray& b, quint16 element, const QByteArray& value) {
    // Command sets keep this coding whatever syntax the data set has, so no VR is written. The
    // value must already have an even length.
    put16(b, 0x0000);
    put16(b, element);
    put32(b, quint32(value.size()));
    b.append(value);
}
QByteArray us(quint16 v) {
    QByteArray b;
    put16(b, v);
    return b;
}

// dataStart is the offset of the first byte after the meta header, from which send takes the data
// set.
struct Meta {
    QString sopClass, sopInstance, syntax;
    qsizetype dataStart = 0;
};

// The meta header of a Part 10 file (explicit VR little endian, group 0002),
// as far as its group length says when it has one: attributes of group 0002
// after it belong to the data set.
bool readMeta(const QByteArray& file, Meta* m) {
    // A preamble of 128 bytes comes before the letters DICM, so the elements start at 132.
    if (file.size() < 132 || file.mid(128, 4) != "DICM") return false;
    qsizetype at = 132;
    qsizetype end = file.size();
    if (at + 12 <= file.size() && get16(file, at) == 0x0002 && get16(file, at + 2) == 0x0000 && get16(file, at + 6) == 4) {
        // The group length counts from the end of its own 12 bytes: 180 puts the end at 132 + 12 +
        // 180 = 324. A value that is too large is cut to the file's size.
        end = std::min(end, at + 12 + qsizetype(get32(file, at + 8)));
        at += 12;
    }
    // Takes off the padding, since a UID with its trailing NUL or space would not equal the same
    // UID without it.
    auto text = [&file](qsizetype from, quint32 n) {
        QByteArray v = file.mid(from, n);
        while (!v.isEmpty() && (v.endsWith('\0') || v.endsWith(' '))) v.chop(1);
        return QString::fromLatin1(v);
    };
    // Without a group length the end is that of the file, and the first tag of another group stops
    // the loop.
    while (at + 8 <= end && get16(file, at) == 0x0002) {
        const quint16 element = get16(file, at + 2);
        const char vr[2] = {file[at + 4], file[at + 5]};
        qsizetype header = 8;
        quint32 length = get16(file, at + 6);
        if (longLength(vr)) {
            if (at + 12 > file.size()) return false;
            header = 12;
            length = get32(file, at + 8);
        }
        // A value that runs past the end of the file makes the whole header invalid.
        if (at + header + qsizetype(length) > file.size()) return false;
        if (element == 0x0002) m->sopClass = text(at + header, length);
        if (element == 0x0003) m->sopInstance = text(at + header, length);
        if (element == 0x0010) m->syntax = text(at + header, length);
        at += header + qsizetype(length);
    }
    m->dataStart = at;
    // A missing instance UID is let through; class and syntax are required because send chooses
    // the presentation context by them.
    return !m->sopClass.isEmpty() && !m->syntax.isEmpty();
}
}

// Codes one explicit VR element. bigEndian turns only the tag and the length, so group 0x0028
// becomes 00 28 instead of 28 00; the value is copied as it is and must already be in that order
// and of even length.
QByteArray Element(quint16 group, quint16 element, const char vr[2], const QByteArray& value, bool bigEndian) {
    QByteArray b;
    auto number = [&b, bigEndian](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.append(char(v >> (8 * (bigEndian ? bytes - 1 - i : i)) & 0xff));
    };
    number(group, 2);
    number(element, 2);
    b.append(vr, 2);
    if (longLength(vr)) {
        number(0, 2);
        number(quint32(value.size()), 4);
    } else {
        number(quint16(value.size()), 2);
    }
    b.append(value);
    return b;
}

// Writes only the header, little endian. The caller appends the content and the delimiter that
// ends it.
QByteArray UndefinedLength(quint16 group, quint16 element, const char vr[2]) {
    QByteArray b;
    put16(b, group);
    put16(b, element);
    // Items and delimiters, group fffe, have no VR even in explicit syntaxes, so their header is 8
    // bytes instead of 12.
    if (group != 0xfffe) {
        b.append(vr, 2);
        put16(b, 0);
    }
    put32(b, 0xffffffff);
    return b;
}

// With undefined set the value still follows the header, so it has to contain its own closing
// delimiter.
QByteArray ImplicitElement(quint16 group, quint16 element, const QByteArray& value, bool undefined) {
    QByteArray b;
    put16(b, group);
    put16(b, element);
    put32(b, undefined ? 0xffffffff : quint32(value.size()));
    b.append(value);
    return b;
}

// Puts a preamble and a meta header before the data set, which is written untouched. Whether it is
// really coded in transferSyntax is not checked, so the caller decides how the two fit.
bool WriteRawFile(const QString& path, const QString& sopClass, const QString& sopInstance,
                  const QString& transferSyntax, const QByteArray& dataSet) {
    QByteArray meta;
    meta += Element(0x0002, 0x0001, "OB", QByteArray("\0\1", 2));
    meta += Element(0x0002, 0x0002, "UI", uid(sopClass));
    meta += Element(0x0002, 0x0003, "UI", uid(sopInstance));
    meta += Element(0x0002, 0x0010, "UI", uid(transferSyntax));
    meta += Element(0x0002, 0x0012, "UI", uid("1.2.276.0.7230010.3.0.3.6.7"));
    QByteArray length;
    // The group length counts the bytes after its own element, so it can be made only once the
    // others are complete.
    put32(length, quint32(meta.size()));
    const QByteArray file = QByteArray(128, '\0') + "DICM" + Element(0x0002, 0x0000, "UL", length) + meta + dataSet;
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(file) == file.size();
}

// What lasts between calls: the network is kept and used again by the next open, and messageId
// goes on counting, while assoc is null whenever no association is open.
struct RawAssociation::Private {
    T_ASC_Network* network = nullptr;
    T_ASC_Association* assoc = nullptr;
    quint16 messageId = 0;
    // The object left unfinished: its file's bytes, where the data set sent
    // so far ends, and its presentation context.
    QByteArray unfinished;
    // An offset into the whole file's bytes, not into the data set.
    qsizetype sentTo = 0;
    T_ASC_PresentationContextID unfinishedId = 0;
};

RawAssociation::RawAssociation() : d(new Private) {}

// The association has to go before the network it runs on.
RawAssociation::~RawAssociation() {
    Release();
    if (d->network) ASC_dropNetwork(&d->network);
    delete d;
}

bool RawAssociation::Open(int port, const QStringList& sopClasses, const QString& calledAe, bool implicitOnly) {
    if (implicitOnly) return open(port, sopClasses, calledAe, {UID_LittleEndianImplicitTransferSyntax});
    return open(port, sopClasses, calledAe, {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax});
}

bool RawAssociation::Open(int port, const QStringList& sopClasses, const QString& calledAe, const QString& onlySyntax) {
    return open(port, sopClasses, calledAe, {onlySyntax});
}

// Proposes one presentation context per class, each with all the syntaxes, so the peer picks one
// syntax for each class. True means that the association was accepted, which does not say that a
// class was; AcceptedSyntax tells that.
bool RawAssociation::open(int port, const QStringList& sopClasses, const QString& calledAe, const QStringList& syntaxes) {
    Release();
    // Made at the first open only. A requestor listens on no port, hence the 0; the 30 is a
    // timeout in seconds.
    if (!d->network && ASC_initializeNetwork(NET_REQUESTOR, 0, 30, &d->network).bad()) return false;
    T_ASC_Parameters* params = nullptr;
    if (ASC_createAssociationParameters(&params, ASC_DEFAULTMAXPDU).bad()) return false;
    ASC_setAPTitles(params, "DEVICE", calledAe.toLatin1().constData(), nullptr);
    ASC_setPresentationAddresses(params, "localhost", QString("localhost:%1").arg(port).toLatin1().constData());
    // Owns the text that the pointers in proposed refer to, so it has to live until the last
    // context is added.
    QList<QByteArray> names;
    for (const QString& syntax : syntaxes) names << syntax.toLatin1();
    std::vector<const char*> proposed;
    for (const QByteArray& name : names) proposed.push_back(name.constData());
    T_ASC_PresentationContextID id = 1;
    for (const QString& c : sopClasses) {
        const QByteArray abstract = c.toLatin1();
        if (ASC_addPresentationContext(params, id, abstract.constData(), proposed.data(), int(proposed.size())).bad()) {
            ASC_destroyAssociationParameters(&params);
            return false;
        }
        // Context ids must be odd, so they run 1, 3, 5; being one byte, they allow 128 classes at
        // most.
        id = T_ASC_PresentationContextID(id + 2);
    }
    if (ASC_requestAssociation(d->network, params, &d->assoc).good()) return true;
    // Once an association exists it owns the parameters, and destroying it frees them. Without one
    // they are still ours to free.
    if (d->assoc) {
        ASC_dropAssociation(d->assoc);
        ASC_destroyAssociation(&d->assoc);
    } else {
        ASC_destroyAssociationParameters(&params);
    }
    return false;
}

// Empty when no association is open or the peer did not accept the class.
QString RawAssociation::AcceptedSyntax(const QString& sopClass) const {
    if (!d->assoc) return {};
    const QByteArray abstract = sopClass.toLatin1();
    const T_ASC_PresentationContextID id = ASC_findAcceptedPresentationContextID(d->assoc, abstract.constData());
    T_ASC_PresentationContext pc;
    if (id == 0 || ASC_findAcceptedPresentationContext(d->assoc->params, id, &pc).bad()) return {};
    return QString::fromLatin1(pc.acceptedTransferSyntax);
}

// Gives the status of the peer's response, 0 for success, or -1 when the object could not be sent
// or no store response came.
int RawAssociation::Store(const QString& file) { return send(file, true) ? answer() : -1; }

bool RawAssociation::StoreUnfinished(const QString& file) { return send(file, false); }

// Sends the rest of the object that StoreUnfinished began, under the same presentation context,
// and waits for the response. It gives -1 when nothing was left unfinished.
int RawAssociation::FinishStore() {
    if (!d->assoc || d->unfinished.isEmpty()) return -1;
    // Taking the bytes out clears the state first, so a second call cannot send the rest again,
    // even after a failed write.
    const QByteArray bytes = std::exchange(d->unfinished, {});
    const qsizetype fragment = qsizetype(d->assoc->sendPDVLength);
    for (qsizetype at = d->sentTo; at < bytes.size();) {
        const qsizetype n = std::min(fragment, bytes.size() - at);
        // Only the fragment that reaches the end of the file is marked as the last, which tells
        // the peer that the object is complete.
        DUL_PDV pdv{static_cast<unsigned long>(n), d->unfinishedId, DUL_DATASETPDV, OFBool(at + n >= bytes.size()),
                    const_cast<char*>(bytes.data()) + at};
        DUL_PDVLIST list{};
        list.count = 1;
        list.pdv = &pdv;
        if (DUL_WritePDVs(&d->assoc->DULassociation, &list).bad()) return -1;
        at += n;
    }
    return answer();
}

// Sends a C-STORE request by hand: the command, then the data set exactly as the file holds it,
// without any conversion. An unfinished send leaves its state in d for FinishStore and does not
// wait for a response.
bool RawAssociation::send(const QString& file, bool whole) {
    if (!d->assoc) return false;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QByteArray bytes = f.readAll();
    Meta meta;
    if (!readMeta(bytes, &meta)) return false;
    const T_ASC_PresentationContextID id = ASC_findAcceptedPresentationContextID(
        d->assoc, meta.sopClass.toLatin1().constData(), meta.syntax.toLatin1().constData());
    // 0 means that no accepted context was found for the class.
    if (id == 0) return false;

    QByteArray command;
    commandElement(command, 0x0002, uid(meta.sopClass));
    commandElement(command, 0x0100, us(0x0001));  // C-STORE-RQ
    // Counted up before use, so the first message has id 1.
    commandElement(command, 0x0110, us(++d->messageId));
    commandElement(command, 0x0700, us(0x0000));
    commandElement(command, 0x0800, us(0x0000));  // a data set follows
    commandElement(command, 0x1000, uid(meta.sopInstance));
    QByteArray length;
    // The group length covers the elements after it, so it is made last and put in front.
    put32(length, quint32(command.size()));
    QByteArray groupLength;
    commandElement(groupLength, 0x0000, length);
    command.prepend(groupLength);

    // The command, then the data set in fragments the peer takes; only its
    // first half (an even length, as every fragment has), in a fragment
    // that says more is to come, when the object is left unfinished.
    std::vector<DUL_PDV> pdvs;
    // These entries hold pointers into command and bytes, so neither may change before the writing
    // loop is done.
    pdvs.push_back({static_cast<unsigned long>(command.size()), id, DUL_COMMANDPDV, OFTrue, command.data()});
    const qsizetype fragment = qsizetype(d->assoc->sendPDVLength);
    // For a data set of 1002 bytes half is 501, and clearing the lowest bit makes it 500.
    const qsizetype end = whole ? bytes.size() : meta.dataStart + ((bytes.size() - meta.dataStart) / 2 & ~qsizetype(1));
    qsizetype at = meta.dataStart;
    // Runs at least once, so that an empty data set still sends a fragment, marked as the last
    // when the object is whole.
    do {
        const qsizetype n = std::min(fragment, end - at);
        pdvs.push_back({static_cast<unsigned long>(n), id, DUL_DATASETPDV, OFBool(whole && at + n >= end), bytes.data() + at});
        at += n;
    } while (at < end);
    for (DUL_PDV& pdv : pdvs) {
        DUL_PDVLIST list{};
        list.count = 1;
        list.pdv = &pdv;
        if (DUL_WritePDVs(&d->assoc->DULassociation, &list).bad()) return false;
    }
    if (!whole) {
        d->unfinished = bytes;
        d->sentTo = end;
        d->unfinishedId = id;
    }
    return true;
}

// Waits up to 30 seconds for the response. A message of another kind gives -1, just as a timeout
// or a lost connection does.
int RawAssociation::answer() {
    T_DIMSE_Message answer{};
    T_ASC_PresentationContextID answered = 0;
    if (DIMSE_receiveCommand(d->assoc, DIMSE_NONBLOCKING, 30, &answered, &answer, nullptr).bad()) return -1;
    if (answer.CommandField != DIMSE_C_STORE_RSP) return -1;
    return answer.msg.CStoreRSP.DimseStatus;
}

// Does nothing without an association, so it can be called repeatedly, as open and the destructor
// do. When the peer does not agree to an orderly release, the association is aborted. Destroying
// it sets the pointer to null again.
void RawAssociation::Release() {
    if (!d->assoc) return;
    if (ASC_releaseAssociation(d->assoc).bad()) ASC_abortAssociation(d->assoc);
    ASC_dropAssociation(d->assoc);
    ASC_destroyAssociation(&d->assoc);
}
}
