// Our lossless JPEG decoder against DCMTK's on streams that DCMTK's and
// GDCM's encoders and a test encoder of forms they do not write make; the
// viewer's frames of such objects against those of the same pictures
// uncompressed; and damaged streams.
#include "platform/dicomframes.h"
#include "platform/dicomviewer.h"
#include "platform/losslessjpeg.h"
#include "support/dicomfiles.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/oflog/appender.h"
#include "dcmtk/oflog/logger.h"
#include "dcmtk/oflog/spi/logevent.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <vector>

using DicomTest::Monochrome;

namespace {

// The pictures the streams are made of, Width x Height (sides that are no
// multiple of anything) unless said otherwise.
constexpr int Width = 97, Height = 61;

struct Picture {
    int width = Width;
    int height = Height;
    QVector<int> samples;  // pixel-interleaved
    int components = 1;
    int bitsAllocated = 16;
    int bitsStored = 16;
    bool isSigned = false;
};

// kind: "ct" (12 bits: a body of soft tissue in air, with noise), "full16"
// (16 bits, values anywhere from 0 to 65535: differences of every size,
// 32768 among them), "signed16" (16 bits signed, -2000 to 2000), "mono8"
// (8 bits), "two" (2 bits in 8) or "rgb" (8-bit RGB).
Picture picture(const QString& kind, int width = Width, int height = Height) {
    Picture p;
    p.width = width;
    p.height = height;
    quint32 noise = 12345;
    auto next = [&] {
        noise = noise * 1664525u + 1013904223u;
        return noise >> 8;
    };
    if (kind == "rgb") p.components = 3;
    if (kind == "mono8" || kind == "two" || kind == "rgb") p.bitsAllocated = p.bitsStored = 8;
    if (kind == "two") p.bitsStored = 2;
    if (kind == "ct") p.bitsStored = 12;
    p.isSigned = kind == "signed16";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double dx = (x - width / 2.0) / (0.4 * width), dy = (y - height / 2.0) / (0.35 * height);
            const bool body = dx * dx + dy * dy < 1;
            const int wobble = int(next() % 33) - 16;
            if (kind == "ct") {
                p.samples << std::clamp((body ? 1064 : 24) + wobble, 0, 4095);
            } else if (kind == "full16") {
                p.samples << int(next() % 65536);
            } else if (kind == "signed16") {
                p.samples << std::clamp((body ? 1500 : -1800) + wobble * 20, -2000, 2000);
            } else if (kind == "mono8") {
                p.samples << std::clamp((body ? 180 : 20) + wobble, 0, 255);
            } else if (kind == "two") {
                p.samples << int(next() % 4);
            } else {
                p.samples << std::clamp(x * 2 + wobble, 0, 255) << std::clamp(y * 4 + wobble, 0, 255)
                          << (body ? 200 : 30);
            }
        }
    return p;
}

// The picture as an uncompressed object.
bool writePicture(const QString& file, const Picture& p) {
    if (p.components == 3) {
        QVector<QRgb> pixels;
        for (int k = 0; k < p.samples.size(); k += 3)
            pixels << qRgb(p.samples[k], p.samples[k + 1], p.samples[k + 2]);
        return DicomTest::MakeColour(file, p.width, p.height, pixels);
    }
    Monochrome m;
    m.width = p.width;
    m.height = p.height;
    m.bitsAllocated = p.bitsAllocated;
    m.bitsStored = p.bitsStored;
    m.isSigned = p.isSigned;
    m.attributes = {"(0028,1050) DS [1000]", "(0028,1051) DS [3000]"};
    return DicomTest::MakeMonochrome(file, m, p.samples);
}

// The stream of the first frame of a compressed object (its fragments
// joined), and what it holds.
struct Coded {
    DcmFileFormat file;
    DcmDataset* dataset = nullptr;
    DcmPixelData* pixelData = nullptr;
    QByteArray stream;
    LosslessJpeg::Picture picture;

    bool load(const QString& path) {
        if (file.loadFile(QFile::encodeName(path).constData()).bad()) return false;
        dataset = file.getDataset();
        Uint16 rows = 0, columns = 0, samples = 1, bits = 0;
        dataset->findAndGetUint16(DCM_Rows, rows);
        dataset->findAndGetUint16(DCM_Columns, columns);
        dataset->findAndGetUint16(DCM_SamplesPerPixel, samples);
        dataset->findAndGetUint16(DCM_BitsAllocated, bits);
        picture = {rows, columns, samples, bits};
        DcmElement* element = nullptr;
        if (dataset->findAndGetElement(DCM_PixelData, element).bad() || !element) return false;
        pixelData = static_cast<DcmPixelData*>(element);
        DcmPixelSequence* sequence = nullptr;
        if (pixelData->getEncapsulatedRepresentation(dataset->getOriginalXfer(), nullptr, sequence).bad() || !sequence)
            return false;
        for (unsigned long i = 1; i < sequence->card(); ++i) {
            DcmPixelItem* item = nullptr;
            Uint8* bytes = nullptr;
            if (sequence->getItem(item, i).bad() || item->getUint8Array(bytes).bad() || !bytes) return false;
            stream.append(reinterpret_cast<const char*>(bytes), int(item->getLength()));
        }
        return true;
    }
    size_t frameBytes() const {
        return size_t(picture.rows) * picture.columns * picture.components * (picture.bitsAllocated / 8);
    }
    // The frame as DCMTK's decoder gives it; empty when it finds it damaged.
    QByteArray byDcmtk() {
        QByteArray out(int((frameBytes() + 1) & ~size_t(1)), '\0');
        Uint32 start = 0;
        OFString colourModel;
        if (pixelData->getUncompressedFrame(dataset, 0, start, out.data(), Uint32(out.size()), colourModel).bad())
            return {};
        return out.left(int(frameBytes()));
    }
};

// Whether DCMTK's JPEG decoder reported damaged data since it was last
// cleared: it goes on past such data, and says so only in its log.
bool dcmtkReported = false;
class DamageReports : public dcmtk::log4cplus::Appender {
public:
    ~DamageReports() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override {
        const OFString& message = event.getMessage();
        if (message.find("Corrupt JPEG data") != OFString_npos || message.find("Premature end of JPEG") != OFString_npos)
            dcmtkReported = true;
    }
};

// A stream handed over in pieces of 1 to 13 bytes.
class Pieces : public LosslessJpeg::Source {
public:
    explicit Pieces(const QByteArray& bytes) : m_bytes(bytes) {}
    size_t read(std::uint8_t* to, size_t max) override {
        m_seed = m_seed * 1103515245u + 12345u;
        const size_t n = std::min({max, size_t(m_bytes.size() - m_at), size_t(1 + (m_seed >> 16) % 13)});
        std::memcpy(to, m_bytes.constData() + m_at, n);
        m_at += int(n);
        return n;
    }

private:
    QByteArray m_bytes;
    int m_at = 0;
    quint32 m_seed = 7;
};

}  // namespace

class TestLosslessJpeg : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString rowFile(const QString& prefix) const {
        return m_dir.filePath(QString("%1-%2.dcm").arg(prefix, QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9.-]"), "_"));
    }
    // The picture of kind coded as coder says: a tool and its options, or
    // "ours" and the test encoder's settings (restart=R, predictor=P,
    // pt=T, tables, padded).
    QString codedPicture(const QString& kind, const QStringList& coder, Picture* original = nullptr, int width = Width,
                         int height = Height) {
        const Picture p = picture(kind, width, height);
        if (original) *original = p;
        const QString plain = rowFile("plain"), file = rowFile("coded");
        if (!writePicture(plain, p)) return {};
        if (coder.value(0) != "ours") {
            QStringList args = coder.mid(1);
            if (coder[0] == "gdcmconv") args << "--quiet";
            return DicomTest::RunTool(coder[0], args << plain << file) ? file : QString();
        }
        DicomTest::LosslessStream spec;
        spec.width = width;
        spec.height = height;
        spec.components = p.components;
        spec.precision = p.bitsAllocated == 8 ? std::max(2, p.bitsStored) : 16;
        for (const QString& s : coder.mid(1)) {
            const QString value = s.section('=', 1);
            if (s.startsWith("restart=")) spec.restartRows = value.toInt();
            if (s.startsWith("predictor=")) spec.predictor = value.toInt();
            if (s.startsWith("pt=")) spec.pointTransform = value.toInt();
            if (s == "tables") spec.ownTables = true;
            if (s == "padded") spec.padded = true;
        }
        QVector<int> stored = p.samples;
        for (int& v : stored) v &= 0xFFFF;  // signed samples as they are stored
        const QByteArray stream = DicomTest::LosslessJpeg(spec, stored);
        // An object of the picture in the lossless syntax, its stream ours.
        if (!DicomTest::RunTool("dcmcjpeg", {"+el", plain, file})) return {};
        return DicomTest::EditFragments(file, file, [&](QList<QByteArray>& items) { items = {QByteArray(), stream}; })
                   ? file
                   : QString();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        DicomFrameStack::RegisterDecoders();
        dcmtk::log4cplus::Logger::getInstance("dcmtk.dcmjpeg")
            .addAppender(dcmtk::log4cplus::SharedAppenderPtr(new DamageReports));
    }

    // Every sample as DCMTK's decoder gives it, whole and with the stream
    // handed over in small pieces; the samples of the original picture
    // (shifted by the point transform) are what both give.
    void sameSamplesAsDcmtk_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("coder");
        QTest::addColumn<int>("pointTransform");
        for (const QString kind : {"ct", "full16", "signed16", "mono8", "rgb"}) {
            QTest::addRow("%s, SV1", qPrintable(kind)) << kind << QStringList{"dcmcjpeg", "+e1"} << 0;
            for (int sv = 1; sv <= 7; ++sv)
                QTest::addRow("%s, selection value %d", qPrintable(kind), sv)
                    << kind << QStringList{"dcmcjpeg", "+el", "+sv", QString::number(sv)} << 0;
        }
        QTest::newRow("ct, point transform 3") << "ct" << QStringList{"dcmcjpeg", "+el", "+sv", "4", "+pt", "3"} << 3;
        QTest::newRow("mono8, point transform 1") << "mono8" << QStringList{"dcmcjpeg", "+el", "+pt", "1"} << 1;
        QTest::newRow("ct, in fragments of 1 KB") << "ct" << QStringList{"dcmcjpeg", "+e1", "+fs", "1"} << 0;
        QTest::newRow("ct, GDCM") << "ct" << QStringList{"gdcmconv", "--jpeg"} << 0;
        QTest::newRow("signed16, GDCM") << "signed16" << QStringList{"gdcmconv", "--jpeg"} << 0;
        QTest::newRow("rgb, GDCM") << "rgb" << QStringList{"gdcmconv", "--jpeg"} << 0;
        QTest::newRow("2 bits") << "two" << QStringList{"ours"} << 0;
        QTest::newRow("ct, restart every row") << "ct" << QStringList{"ours", "restart=1", "predictor=7"} << 0;
        QTest::newRow("ct, restart every 5 rows, padded")
            << "ct" << QStringList{"ours", "restart=5", "predictor=4", "padded"} << 0;
        QTest::newRow("full16, codes of 16 bits, restart every 7 rows")
            << "full16" << QStringList{"ours", "restart=7", "predictor=6", "tables"} << 0;
        QTest::newRow("full16, point transform 15") << "full16" << QStringList{"ours", "predictor=5", "pt=15"} << 15;
        QTest::newRow("rgb, a table each, restart every 2 rows")
            << "rgb" << QStringList{"ours", "restart=2", "predictor=3", "tables", "padded"} << 0;
        QTest::newRow("mono8, predictor 2") << "mono8" << QStringList{"ours", "predictor=2"} << 0;
    }
    void sameSamplesAsDcmtk() {
        QFETCH(QString, kind);
        QFETCH(QStringList, coder);
        QFETCH(int, pointTransform);
        Picture original;
        const QString file = codedPicture(kind, coder, &original);
        QVERIFY(!file.isEmpty());
        Coded coded;
        QVERIFY(coded.load(file));
        const QByteArray dcmtk = coded.byDcmtk();
        QCOMPARE(dcmtk.size(), qsizetype(coded.frameBytes()));

        QByteArray ours(int(coded.frameBytes()), '\x55');
        QCOMPARE(LosslessJpeg::Decode(reinterpret_cast<const std::uint8_t*>(coded.stream.constData()),
                                      size_t(coded.stream.size()), coded.picture, ours.data(), size_t(ours.size())),
                 LosslessJpeg::Verdict::Decodable);
        QCOMPARE(ours, dcmtk);

        Pieces pieces(coded.stream);
        LosslessJpeg::Decoder decoder;
        QCOMPARE(decoder.open(pieces, coded.picture), LosslessJpeg::Verdict::Decodable);
        QByteArray streamed(int(coded.frameBytes()), '\x55');
        const int rowBytes = int(coded.frameBytes()) / Height;
        // Rows in bands of uneven sizes, as the viewer asks for them.
        for (int y = 0, n = 1; y < Height; n += 3) {
            const int take = std::min(n, Height - y);
            QVERIFY(decoder.decodeRows(take, streamed.data() + y * rowBytes));
            y += take;
        }
        QCOMPARE(streamed, dcmtk);
        QVERIFY(!decoder.decodeRows(1, streamed.data()));  // no row past the last

        // Lossless: the picture itself (shifted right and back by the point
        // transform).
        const int sampleBytes = original.bitsAllocated / 8;
        for (int k = 0; k < original.samples.size(); ++k) {
            const int expected = ((original.samples[k] & 0xFFFF) >> pointTransform) << pointTransform;
            const int got = sampleBytes == 2 ? reinterpret_cast<const quint16*>(ours.constData())[k]
                                             : quint8(ours.constData()[k]);
            if (got != (expected & (sampleBytes == 2 ? 0xFFFF : 0xFF)))
                QFAIL(qPrintable(QString("sample %1: %2, not %3").arg(k).arg(got).arg(expected)));
        }
    }

    // The viewer's frames of a lossless JPEG object are those of the same
    // picture uncompressed, shown whole and reduced (monochrome ones then
    // decoded a band at a time as they are converted), read from a file
    // alone and from a series (the frame's data read from the file as it
    // is decoded).
    void viewerFramesAsUncompressed_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("coder");
        QTest::addColumn<int>("size");
        for (const QString kind : {"ct", "signed16", "mono8", "rgb"})
            QTest::addRow("%s", qPrintable(kind)) << kind << QStringList{"dcmcjpeg", "+e1"} << 0;
        QTest::newRow("ct, selection value 6") << "ct" << QStringList{"dcmcjpeg", "+el"} << 0;
        QTest::newRow("ct, in fragments of 1 KB") << "ct" << QStringList{"dcmcjpeg", "+e1", "+fs", "1"} << 0;
        QTest::newRow("ct, restart every 3 rows") << "ct" << QStringList{"ours", "restart=3", "predictor=5"} << 0;
        QTest::newRow("ct, 1200 x 1000, in bands") << "ct" << QStringList{"dcmcjpeg", "+e1"} << 1200;
        QTest::newRow("full16, 1200 x 1000, restart every 50 rows")
            << "full16" << QStringList{"ours", "restart=50", "predictor=7", "tables"} << 1200;
    }
    void viewerFramesAsUncompressed() {
        QFETCH(QString, kind);
        QFETCH(QStringList, coder);
        QFETCH(int, size);
        const int width = size ? size : Width, height = size ? size * 5 / 6 : Height;
        const QString file = codedPicture(kind, coder, nullptr, width, height), plain = rowFile("plain");
        QVERIFY(!file.isEmpty());
        for (bool alone : {true, false}) {
            for (int factor : {1, 3}) {
                DicomFrameStack coded, uncompressed;
                QVERIFY(alone ? coded.open(file) : coded.open(file, {file, plain}));
                QVERIFY(uncompressed.open(plain));
                const DicomFramePtr a = coded.frame(0, factor), b = uncompressed.frame(0, factor);
                QVERIFY2(a && b, qPrintable(QString("factor %1%2").arg(factor).arg(alone ? ", alone" : "")));
                QCOMPARE(a->width, b->width);
                QCOMPARE(a->height, b->height);
                QCOMPARE(a->factor, b->factor);
                QCOMPARE(a->colour, b->colour);
                QVERIFY(a->levels == b->levels);
                QCOMPARE(a->levelCount, b->levelCount);
                QCOMPARE(a->offset, b->offset);
                QCOMPARE(a->step, b->step);
                QCOMPARE(a->rgb, b->rgb);
                QCOMPARE(coded.fault(0), DicomFault::None);
            }
        }
    }

    // A multi-frame object: each frame its own stream, decoded from its own
    // fragment.
    void framesOfOneObject() {
        Monochrome m;
        m.width = 40;
        m.height = 30;
        m.frames = 3;
        m.bitsStored = 12;
        QVector<int> values;
        for (int f = 0; f < m.frames; ++f)
            for (int i = 0; i < m.width * m.height; ++i) values << (i * (f + 3) + f * 1000) % 4096;
        const QString plain = m_dir.filePath("frames.dcm"), file = m_dir.filePath("frames-coded.dcm");
        QVERIFY(DicomTest::MakeMonochrome(plain, m, values));
        QVERIFY(DicomTest::RunTool("dcmcjpeg", {"+e1", plain, file}));
        DicomFrameStack coded;
        QVERIFY(coded.open(file));
        QCOMPARE(coded.count(), 3);
        for (int f = 0; f < 3; ++f) {
            const DicomFramePtr frame = coded.frame(f);
            QVERIFY(frame);
            for (int i : {0, 77, m.width * m.height - 1})
                QCOMPARE(frame->value(i % m.width, i / m.width), double(values[f * m.width * m.height + i]));
        }
    }

    // A damaged stream is a damaged frame ("数据已损坏" in the viewer), in a
    // series and alone, never a crash; a flipped byte of coded data may
    // still decode (to other samples).
    //   base    "sv1": DCMTK's SV1 stream of "ct"; "restarts": ours, a
    //           restart every 5 rows
    //   damage  what is done to the stream
    //   result  "damaged", or "any"
    void damagedStreams_data() {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("result");
        QTest::newRow("cut in the frame header") << "sv1" << "cut SOF" << "damaged";
        QTest::newRow("cut in the tables, end marker kept") << "sv1" << "cut DHT" << "damaged";
        QTest::newRow("cut in the scan header, end marker kept") << "sv1" << "cut SOS" << "damaged";
        QTest::newRow("cut in the data, end marker kept") << "sv1" << "cut data" << "damaged";
        QTest::newRow("last bytes of the data dropped") << "sv1" << "cut end" << "damaged";
        QTest::newRow("end marker dropped") << "sv1" << "no EOI" << "damaged";
        QTest::newRow("frame header's rows") << "sv1" << "SOF rows" << "damaged";
        QTest::newRow("frame header's precision") << "sv1" << "SOF precision" << "damaged";
        QTest::newRow("a table's count of codes") << "sv1" << "DHT count" << "damaged";
        QTest::newRow("a table's codes overflowing") << "sv1" << "DHT overflow" << "damaged";
        QTest::newRow("scan header's table not defined") << "sv1" << "SOS table" << "damaged";
        QTest::newRow("scan header's predictor 0") << "sv1" << "SOS predictor" << "damaged";
        QTest::newRow("data left after the last sample") << "sv1" << "data after" << "damaged";
        QTest::newRow("stuffed zero dropped") << "sv1" << "unstuff" << "damaged";
        QTest::newRow("a byte of the data flipped") << "sv1" << "flip data" << "any";
        QTest::newRow("restart marker renumbered") << "restarts" << "RST number" << "damaged";
        QTest::newRow("restart marker dropped") << "restarts" << "RST dropped" << "damaged";
        QTest::newRow("a byte before a restart marker") << "restarts" << "RST late" << "damaged";
        QTest::newRow("a byte of the data flipped, with restarts") << "restarts" << "flip data" << "any";
    }
    void damagedStreams() {
        QFETCH(QString, base);
        QFETCH(QString, damage);
        QFETCH(QString, result);
        const QString file = codedPicture("ct", base == "sv1" ? QStringList{"dcmcjpeg", "+e1"}
                                                             : QStringList{"ours", "restart=5", "predictor=1"});
        QVERIFY(!file.isEmpty());
        bool done = false;
        QVERIFY(DicomTest::EditFragments(file, file, [&](QList<QByteArray>& items) {
            QByteArray& f = items[1];
            const qsizetype end = f.lastIndexOf("\xff\xd9");
            const qsizetype sof = f.indexOf("\xff\xc3"), dht = f.indexOf("\xff\xc4"), sos = f.indexOf("\xff\xda");
            if (end < 0 || sof < 0 || dht < 0 || sos < 0) return;
            const qsizetype data = sos + 2 + ((uchar(f[sos + 2]) << 8) | uchar(f[sos + 3]));
            const QByteArray eoi("\xff\xd9", 2);
            const qsizetype rst = f.indexOf("\xff\xd2", data);
            done = true;
            if (damage == "cut SOF") f.truncate(sof + 6);
            else if (damage == "cut DHT") f = f.left(dht + 12) + eoi;
            else if (damage == "cut SOS") f = f.left(sos + 5) + eoi;
            else if (damage == "cut data") f = f.left((data + end) / 2) + eoi;
            else if (damage == "cut end") f.remove(end - 3, 3);
            else if (damage == "no EOI") f.truncate(end);
            else if (damage == "data after") {
                qsizetype last = end;  // after the data, before the fill bytes
                while (uchar(f[last - 1]) == 0xFF) --last;
                f.insert(last, QByteArray("\x12\x34\x56\x78\x1a\xbc\xde\x70\x12\x34", 10));
            }
            else if (damage == "SOF rows") f[sof + 6] = char(uchar(f[sof + 6]) + 1);
            else if (damage == "SOF precision") f[sof + 4] = char(17);
            else if (damage == "DHT count") f[dht + 5 + 3] = char(uchar(f[dht + 5 + 3]) + 1);
            else if (damage == "DHT overflow") f[dht + 5] = char(3);  // three codes of one bit
            else if (damage == "SOS table") f[sos + 6] = char(0x30);
            else if (damage == "SOS predictor") f[sos + 7] = char(0);
            else if (damage == "unstuff") {
                const qsizetype stuffed = f.indexOf(QByteArray("\xff\x00", 2), data);
                if (stuffed < 0) done = false;
                else f.remove(stuffed + 1, 1);
            } else if (damage == "flip data") f[(data + end) / 2] = char(~uchar(f[(data + end) / 2]));
            else if (damage == "RST number") rst < 0 ? void(done = false) : void(f[rst + 1] = char(0xD5));
            else if (damage == "RST dropped") rst < 0 ? void(done = false) : void(f.remove(rst, 2));
            else if (damage == "RST late") rst < 0 ? void(done = false) : void(f.insert(rst, char(0x55)));
            else done = false;
        }));
        QVERIFY(done);

        DicomFrameStack series;
        QVERIFY(series.open(file, {file, file}));
        const DicomFramePtr frame = series.frame(0);
        if (result == "damaged") {
            QVERIFY(!frame);
            QCOMPARE(series.fault(0), DicomFault::Damaged);
        } else {
            QCOMPARE(series.fault(0), frame ? DicomFault::None : DicomFault::Damaged);
        }
        DicomViewer v;
        v.resize(Width, Height);
        v.setFile(file);
        if (result == "damaged") {
            QCOMPARE(v.frameCount(), 0);
            QCOMPARE(v.message(), QStringLiteral("无法显示此图像\n数据已损坏"));
        }
    }

    // Bytes left after the last sample's data: DCMTK's decoder reports those
    // that it has not taken into its bit buffer by then, and takes no
    // others for damage; ours finds damage in the same streams, so that a
    // stream one decoder shows the other shows too.
    void trailingBytesAsDcmtk_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("coder");
        for (const QString kind : {"ct", "signed16", "mono8", "full16"}) {
            QTest::addRow("%s, SV1", qPrintable(kind)) << kind << QStringList{"dcmcjpeg", "+e1"};
            QTest::addRow("%s, selection value 4", qPrintable(kind)) << kind << QStringList{"dcmcjpeg", "+el", "+sv", "4"};
            QTest::addRow("%s, restart every 3 rows", qPrintable(kind)) << kind << QStringList{"ours", "restart=3"};
        }
    }
    void trailingBytesAsDcmtk() {
        QFETCH(QString, kind);
        QFETCH(QStringList, coder);
        const QString file = codedPicture(kind, coder);
        QVERIFY(!file.isEmpty());
        for (int k = 0; k <= 6; ++k) {
            const QString extra = rowFile(QString("trailing-%1").arg(k));
            QVERIFY(DicomTest::EditFragments(file, extra, [&](QList<QByteArray>& items) {
                QByteArray& f = items.last();
                qsizetype end = f.lastIndexOf("\xff\xd9");
                while (end > 0 && uchar(f[end - 1]) == 0xFF) --end;  // after the data, before any fill bytes
                for (int j = 0; j < k; ++j) f.insert(end + j, char(0x12 + 3 * j));
            }));
            Coded coded;
            QVERIFY(coded.load(extra));
            QByteArray out(int(coded.frameBytes()), '\0');
            const bool ours = LosslessJpeg::Decode(reinterpret_cast<const std::uint8_t*>(coded.stream.constData()),
                                                   size_t(coded.stream.size()), coded.picture, out.data(),
                                                   size_t(out.size())) != LosslessJpeg::Verdict::Decodable;
            dcmtkReported = false;
            const bool dcmtk = coded.byDcmtk().isEmpty() || dcmtkReported;
            if (ours != dcmtk)
                QFAIL(qPrintable(QString("%1 bytes left: ours %2, DCMTK's %3")
                                     .arg(k)
                                     .arg(ours ? "damaged" : "whole")
                                     .arg(dcmtk ? "damaged" : "whole")));
            if (k == 0) QVERIFY(!ours);
        }
    }

    // The stream cut at every byte before its coded data ends, the end
    // marker put after: never taken for the whole picture; and each byte
    // flipped in turn: decoded or refused, never read or written out of
    // bounds (under the sanitizers).
    void everyCutAndFlip_data() {
        QTest::addColumn<QStringList>("coder");
        QTest::newRow("SV1") << QStringList{"dcmcjpeg", "+e1"};
        QTest::newRow("RGB, restarts") << QStringList{"ours", "restart=2", "predictor=6", "tables"};
    }
    void everyCutAndFlip() {
        QFETCH(QStringList, coder);
        const QString file = codedPicture(coder[0] == "ours" ? "rgb" : "ct", coder);
        QVERIFY(!file.isEmpty());
        Coded coded;
        QVERIFY(coded.load(file));
        const QByteArray stream = coded.stream;
        // Where the coded data ends: at the end marker and the fill bytes FF
        // before it.
        qsizetype end = stream.lastIndexOf("\xff\xd9");
        QVERIFY(end > 0);
        while (uchar(stream[end - 1]) == 0xFF) --end;
        QByteArray out(int(coded.frameBytes()), '\0');
        auto decode = [&](const QByteArray& s) {
            return LosslessJpeg::Decode(reinterpret_cast<const std::uint8_t*>(s.constData()), size_t(s.size()),
                                        coded.picture, out.data(), size_t(out.size()));
        };
        QCOMPARE(decode(stream), LosslessJpeg::Verdict::Decodable);
        for (qsizetype k = 0; k < end; ++k) {
            if (decode(stream.left(k) + QByteArray("\xff\xd9", 2)) == LosslessJpeg::Verdict::Decodable)
                QFAIL(qPrintable(QString("cut at %1 of %2 taken for whole").arg(k).arg(end)));
        }
        int decoded = 0;
        for (qsizetype k = 0; k < stream.size(); ++k) {
            QByteArray flipped = stream;
            flipped[k] = char(uchar(flipped[k]) ^ (1 << (k % 8)));
            decoded += decode(flipped) == LosslessJpeg::Verdict::Decodable;
        }
        QVERIFY(decoded < stream.size());
    }
};

QTEST_MAIN(TestLosslessJpeg)
#include "tst_losslessjpeg.moc"
