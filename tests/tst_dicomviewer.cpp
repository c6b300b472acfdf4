// The DICOM viewer control with objects made by DCMTK's and GDCM's own
// tools: every pixel format and transfer syntax, frames of multi-frame
// objects and series, window/level, display modes, flips, zoom, tiles, the
// mouse tools and writing the shown image.
#include "platform/decodepool.h"
#include "platform/dicomframes.h"
#include "platform/dicomviewer.h"
#include "support/dicomfiles.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <array>
#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using DicomTest::Monochrome;

namespace {

constexpr int W = 16, H = 12;  // every single-frame test object
constexpr int Scale = 10;      // a 160 x 120 viewer shows it 10 times over

// Stored values of the CT-like object (signed, rescale intercept -1024).
int ctStored(int x, int y) { return (x * 37 + y * 101) % 3000 - 1000; }
int ctValue(int x, int y) { return ctStored(x, y) - 1024; }
// The 12-bit MONOCHROME1 object.
int crValue(int x, int y) { return (x * 53 + y * 211) % 4096; }
// The 8-bit object: a smooth ramp (kind to lossy coders).
int mono8Value(int x, int y) { return x * 12 + y * 4; }
QRgb colourAt(int x, int y) { return qRgb(x * 16, y * 20, 255 - x * 8 - y * 6); }
QRgb paletteColour(int i) { return qRgb(i, 255 - i, (i * 3) % 256); }
int paletteIndex(int x, int y) { return (x * 7 + y * 13) % 256; }

QVector<int> samples(int (*f)(int, int)) {
    QVector<int> out;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) out << f(x, y);
    return out;
}

// The grey shown for image pixel (x, y) in a 160 x 120 viewer that fits a
// 16 x 12 image: the centre of its 10 x 10 block.
int shownGrey(const QImage& shown, int x, int y) { return qRed(shown.pixel(x * Scale + Scale / 2, y * Scale + Scale / 2)); }

void prepare(DicomViewer& v) {
    v.resize(W * Scale, H * Scale);
    v.setInterpolation(0);
}

// The lines shown in place of a picture.
const QString Damaged = QStringLiteral("无法显示此图像\n数据已损坏");
const QString Unreadable = QStringLiteral("无法显示此图像\n无法读取文件");
const QString Unsupported = QStringLiteral("无法显示此图像\n不支持的压缩格式");

// Pixels of area lit by a drawn line of text.
int litPixels(const QImage& image, const QRect& area) {
    int lit = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) lit += qGray(image.pixel(x, y)) > 128;
    return lit;
}

// Files that are pipes held shut: a reader of one waits in its open until
// the pipes are let go, then reads nothing (its tile then says the file
// cannot be read). They are let go when the test says so, or when the
// test's own thread (the viewer's) waits for one of them: a viewer that
// reads them on its own thread then shows the fault at once, and the test
// that looks for it fails instead of hanging.
class HeldPipes {
public:
    explicit HeldPipes(const QStringList& paths) : m_paths(paths) {
        for (const QString& p : paths) {
            QFile::remove(p);
            m_made = m_made && ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0;
        }
        m_thread = std::thread([this] { serve(); });
    }
    // Lets go, and keeps letting go until no reader is left (a reader that
    // comes after the pipes are gone finds no file).
    ~HeldPipes() {
        m_letGo = true;
        waitForNoReader();
        for (const QString& p : m_paths) QFile::remove(p);
        waitForNoReader();
        m_done = true;
        m_thread.join();
    }
    bool made() const { return m_made; }
    void letGo() { m_letGo = true; }
    // Lets go after ms unless let go before: the bound of a wait that the
    // test measures.
    void letGoAfter(int ms) { m_deadline = QDateTime::currentMSecsSinceEpoch() + ms; }
    bool letGoAlready() const { return m_letGo; }
    bool letGoForTheTestThread() const { return m_forTestThread; }
    // The threads of this process waiting in the open of a pipe.
    static int readersWaiting() {
        int n = 0;
        for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            n += waitsForPipe(task);
        return n;
    }

private:
    static bool waitsForPipe(const QString& task) {
        QFile wchan("/proc/self/task/" + task + "/wchan");
        return wchan.open(QIODevice::ReadOnly) && wchan.readAll().trimmed() == "wait_for_partner";
    }
    void serve() {
        const QString testThread = QString::number(::getpid());
        while (!m_done) {
            if (!m_letGo && waitsForPipe(testThread)) {
                m_forTestThread = true;
                m_letGo = true;
            }
            if (!m_letGo && m_deadline && QDateTime::currentMSecsSinceEpoch() > m_deadline) m_letGo = true;
            if (m_letGo) {
                int readers = 0;
                for (const QString& p : m_paths) {
                    const int fd = ::open(QFile::encodeName(p).constData(), O_WRONLY | O_NONBLOCK);
                    if (fd >= 0) {
                        ++readers;
                        ::close(fd);
                    }
                }
                m_readers = readers;
                ++m_rounds;
            }
            QThread::msleep(1);
        }
    }
    // Until 50 rounds of letting go in a row found no reader.
    void waitForNoReader() {
        int quiet = 0, seen = m_rounds;
        while (quiet < 50) {
            QThread::msleep(1);
            if (m_rounds == seen) continue;
            seen = m_rounds;
            quiet = m_readers == 0 ? quiet + 1 : 0;
        }
    }

    const QStringList m_paths;
    bool m_made = true;
    std::atomic<bool> m_letGo{false}, m_forTestThread{false}, m_done{false};
    std::atomic<qint64> m_deadline{0};
    std::atomic<int> m_readers{0}, m_rounds{0};
    std::thread m_thread;
};

// Whether state comes about within ms while events are processed (a bound
// that only keeps a test that fails from hanging: a busy machine still
// comes to it in seconds).
bool comes(const std::function<bool()>& state, int ms = 30000) { return QTest::qWaitFor(state, ms); }

// A monochrome object of side x side uniform values, with a window that
// shows value v as ((v - 1999.5) / 3999 + 0.5) x 255.
bool makeUniform(const QString& file, int side, int value) {
    Monochrome m;
    m.width = m.height = side;
    m.attributes = {"(0028,1050) DS [2000]", "(0028,1051) DS [4000]"};
    return DicomTest::MakeMonochrome(file, m, QVector<int>(side * side, value));
}
int uniformGrey(int value) { return std::clamp(int(((value - 1999.5) / 3999 + 0.5) * 255 + 0.5), 0, 255); }

// A 12-bit monochrome object of side x side values about value (a little
// noise, kind to nothing), with the window of makeUniform; coded by coder
// (a program and its options) unless it is empty.
bool makeNoisy(const QString& file, int side, int value, const QStringList& coder = {}) {
    Monochrome m;
    m.width = m.height = side;
    m.bitsStored = 12;
    m.attributes = {"(0028,1050) DS [2000]", "(0028,1051) DS [4000]"};
    QVector<int> samples(side * side);
    quint32 noise = quint32(value);
    for (int& v : samples) {
        noise = noise * 1664525u + 1013904223u;
        v = value + int(noise >> 29) - 4;
    }
    if (coder.isEmpty()) return DicomTest::MakeMonochrome(file, m, samples);
    const QString plain = file + ".plain.dcm";
    return DicomTest::MakeMonochrome(plain, m, samples) && DicomTest::RunTool(coder[0], coder.mid(1) << plain << file);
}

// Decodes of the test's own on the decoding threads, held there until the
// test lets them go or a deadline passes (the bound of a wait that the test
// measures): every thread, so that a frame asked for waits for one, or one
// thread holding the decoders' whole memory budget, so that a frame's
// decode waits on its thread for room.
class HeldDecodes {
public:
    enum Hold { Threads, Memory };
    explicit HeldDecodes(Hold hold) : m_state(std::make_shared<State>()), m_queue(nullptr) {
        m_state->count = hold == Threads ? DecodePool::Now().threads : 1;
        QList<std::pair<qint64, DecodePool::Decode>> decodes;
        for (int k = 0; k < m_state->count; ++k)
            decodes.append({k, [state = m_state, hold](DecodeTicket& ticket) -> DecodePool::Result {
                                DecodeBooking booking(ticket);
                                if (hold == Memory && !booking.book(DecodeBudget::Bytes)) return nullptr;
                                ++state->holding;
                                while (!state->letGo) {
                                    const qint64 deadline = state->deadline;
                                    if (deadline && QDateTime::currentMSecsSinceEpoch() > deadline) state->letGo = true;
                                    QThread::msleep(1);
                                }
                                --state->holding;
                                return nullptr;
                            }});
        m_queue.want(decodes);
    }
    // Lets go, and waits until they have ended.
    ~HeldDecodes() {
        m_state->letGo = true;
        QTest::qWaitFor([&] { return m_state->holding == 0 && DecodePool::Now().running == 0; }, 30000);
    }
    // Whether every one of them holds what it holds.
    bool holding() const { return m_state->holding == m_state->count; }
    void letGo() { m_state->letGo = true; }
    void letGoAfter(int ms) { m_state->deadline = QDateTime::currentMSecsSinceEpoch() + ms; }
    bool letGoAlready() const { return m_state->letGo; }

private:
    struct State {
        int count = 0;
        std::atomic<int> holding{0};
        std::atomic<bool> letGo{false};
        std::atomic<qint64> deadline{0};
    };
    const std::shared_ptr<State> m_state;
    DecodePool::Queue m_queue;
};

// The most threads the process had at once while it was watched, its task
// list looked at every half millisecond: a thread that lives for a few
// milliseconds (OpenJPEG's, for the frames of a decode) is seen.
class ThreadWatch {
public:
    ThreadWatch() {
        m_thread = std::thread([this] {
            while (!m_done) {
                m_most = std::max(m_most.load(), count());
                ::usleep(500);
            }
        });
        QTest::qWaitFor([&] { return m_most > 0; }, 30000);
    }
    ~ThreadWatch() {
        m_done = true;
        m_thread.join();
    }
    // Counts from now on.
    void restart() {
        m_most = 0;
        QTest::qWaitFor([&] { return m_most > 0; }, 30000);
    }
    int most() const { return m_most; }
    static int count() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }

private:
    std::atomic<bool> m_done{false};
    std::atomic<int> m_most{0};
    std::thread m_thread;
};

}  // namespace

class TestDicomViewer : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_ct, m_cr, m_mono8, m_rgb, m_rgbPlanar, m_ybr, m_palette;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // A file of this data row's own, named after it.
    QString rowFile(const QString& prefix) const {
        return path(QString("%1-%2.dcm").arg(prefix, QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9.-]"), "_"));
    }

    // The peak memory of this process (KB) when the test case started.
    long m_peakAtStart = 0;
    static long peakKb() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    // original (a kind of initTestCase's, "frames" or "ct128", a 128 x 128
    // monochrome object) coded by program
    // with its options, made once.
    QString coded(const QString& original, const QStringList& program) {
        QString source = path(original + ".dcm");
        if (original == "frames" && !QFile::exists(source) && !makeFiveFrames(source)) return {};
        if (original == "ct128" && !QFile::exists(source)) {
            Monochrome m;
            m.width = m.height = 128;
            QVector<int> values;
            for (int i = 0; i < 128 * 128; ++i) values << (i * 7) % 4096;
            if (!DicomTest::MakeMonochrome(source, m, values)) return {};
        }
        if (program.isEmpty()) return source;
        const QString file = path(QString("coded-%1-%2.dcm").arg(original, program.join('_').remove('-').remove('+')));
        if (QFile::exists(file)) return file;
        QStringList args = program.mid(1);
        if (program[0] == "gdcmconv") args << "--quiet";
        return DicomTest::RunTool(program[0], args << source << file) ? file : QString();
    }

    // A monochrome object of five frames; frame k is uniform k * 100. The
    // file's window shows them as five distinct greys.
    bool makeFiveFrames(const QString& file, int frames = 5, int size = 8) {
        Monochrome m;
        m.width = m.height = size;
        m.frames = frames;
        m.bitsStored = 12;
        m.attributes = {"(0028,1050) DS [250]", "(0028,1051) DS [500]"};
        QVector<int> values;
        for (int f = 0; f < frames; ++f)
            for (int i = 0; i < size * size; ++i) values << (f * 100) % 4096;
        return DicomTest::MakeMonochrome(file, m, values);
    }

private Q_SLOTS:
    void initTestCase();
    void formats_data();
    void formats();
    void colourStreamsSayingPlanar_data();
    void colourStreamsSayingPlanar();
    void pictures_data();
    void pictures();
    void pathsInChinese();
    void jpeg2000ObjectDecodedWhole_data();
    void jpeg2000ObjectDecodedWhole();
    void failedLoadShowsNothing_data();
    void failedLoadShowsNothing();
    void unshownFramesSayWhy_data();
    void unshownFramesSayWhy();
    void corpusAsDcmtkShowsIt_data();
    void corpusAsDcmtkShowsIt();
    void paddedStreams_data();
    void paddedStreams();
    void damagedFiles_data();
    void damagedFiles();
    void codedDataShortOfItsFrame_data();
    void codedDataShortOfItsFrame();
    void firstWindow_data();
    void firstWindow();
    void shownAsDcmtkShowsIt_data();
    void shownAsDcmtkShowsIt();
    void oddWidthYbr422AsDcmtkShowsIt_data();
    void oddWidthYbr422AsDcmtkShowsIt();
    void narrowImagesShow_data();
    void narrowImagesShow();
    void fractionalRescaleKept_data();
    void fractionalRescaleKept();
    void windowLevel();
    void windowChangeNeedsNoFile();
    void inversionAndModes();
    void flips_data();
    void flips();
    void zoom_data();
    void zoom();
    void multiFrame_data();
    void multiFrame();
    void fragmentedFrames_data();
    void fragmentedFrames();
    void longStackDecodesOnlyWhatIsShown();
    void series();
    void steppingDecodesAhead();
    void tiles();
    void tilesShowAsTheyCome();
    void seriesSwitchedWhileDecoding_data();
    void seriesSwitchedWhileDecoding();
    void closingWaitsForNoDecode();
    void pagingWaitsForNoDecode();
    void pagingKeepsToTheCores();
    void givenUpReadsKeepTheirThreads();
    void pagingOneTileWaitsForNoDecode_data();
    void pagingOneTileWaitsForNoDecode();
    void openingInOneTile_data();
    void openingInOneTile();
    void captureOfAFrameStillToCome();
    void largeFramesTiledInBands_data();
    void largeFramesTiledInBands();
    void jpeg2000TilesAtTheirResolution_data();
    void jpeg2000TilesAtTheirResolution();
    void fileAloneTiledWithoutWholeDecode();
    void mouseWindowTools();
    void panAndMagnifier();
    void measure_data();
    void measure();
    void saveImage_data();
    void saveImage();
    void saveImageNeedsAPicture();
    void reset();
};

void TestDicomViewer::initTestCase() {
    // Registering the decoders (first thing at start-up, before Qt's own
    // start reads the environment) leaves the environment as it found it.
    const bool dictionarySet = qEnvironmentVariableIsSet("DCMDICTPATH");
    const QByteArray dictionary = qgetenv("DCMDICTPATH");
    DicomFrameStack::RegisterDecoders();
    QCOMPARE(qEnvironmentVariableIsSet("DCMDICTPATH"), dictionarySet);
    QCOMPARE(qgetenv("DCMDICTPATH"), dictionary);

    QVERIFY(m_dir.isValid());
    m_peakAtStart = peakKb();
    m_ct = path("ct.dcm");
    m_cr = path("cr.dcm");
    m_mono8 = path("mono8.dcm");
    m_rgb = path("rgb.dcm");
    m_rgbPlanar = path("rgbplanar.dcm");
    m_ybr = path("ybr.dcm");
    m_palette = path("palette.dcm");

    Monochrome ct;
    ct.width = W;
    ct.height = H;
    ct.isSigned = true;
    ct.attributes = {"(0028,1052) DS [-1024]", "(0028,1053) DS [1]"};
    QVERIFY(DicomTest::MakeMonochrome(m_ct, ct, samples(ctStored)));

    Monochrome cr;
    cr.width = W;
    cr.height = H;
    cr.bitsStored = 12;
    cr.photometric = "MONOCHROME1";
    QVERIFY(DicomTest::MakeMonochrome(m_cr, cr, samples(crValue)));

    Monochrome mono8;
    mono8.width = W;
    mono8.height = H;
    mono8.bitsAllocated = mono8.bitsStored = 8;
    QVERIFY(DicomTest::MakeMonochrome(m_mono8, mono8, samples(mono8Value)));

    QVector<QRgb> colours;
    QVector<int> indices;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            colours << colourAt(x, y);
            indices << paletteIndex(x, y);
        }
    QVERIFY(DicomTest::MakeColour(m_rgb, W, H, colours));
    QVERIFY(DicomTest::MakeColour(m_rgbPlanar, W, H, colours, "RGB", 1));
    QVERIFY(DicomTest::MakeColour(m_ybr, W, H, colours, "YBR_FULL"));
    QVector<QRgb> palette;
    for (int i = 0; i < 256; ++i) palette << paletteColour(i);
    QVERIFY(DicomTest::MakePalette(m_palette, W, H, indices, palette));
}

// Each pixel format in each transfer syntax decodes to the values of the
// original (lossless syntaxes exactly), and the viewer shows it.
void TestDicomViewer::formats_data() {
    QTest::addColumn<QString>("kind");      // ct, cr, mono8, rgb, rgbplanar, ybr, palette
    QTest::addColumn<QString>("program");   // empty: the original as made
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("syntax");    // the transfer syntax the tool wrote
    QTest::addColumn<int>("maxError");      // per sample; -1 unchecked
    QTest::addColumn<double>("meanError");  // per sample

    const QStringList none;
    QTest::newRow("16-bit signed, rescaled, explicit little") << "ct" << "" << none << "1.2.840.10008.1.2.1" << 0 << 0.0;
    QTest::newRow("16-bit signed, implicit") << "ct" << "dcmconv" << QStringList{"+ti"} << "1.2.840.10008.1.2" << 0 << 0.0;
    QTest::newRow("16-bit signed, big endian") << "ct" << "dcmconv" << QStringList{"+tb"} << "1.2.840.10008.1.2.2" << 0 << 0.0;
    QTest::newRow("16-bit signed, deflated") << "ct" << "dcmconv" << QStringList{"+td"} << "1.2.840.10008.1.2.1.99" << 0 << 0.0;
    QTest::newRow("16-bit signed, RLE") << "ct" << "dcmcrle" << none << "1.2.840.10008.1.2.5" << 0 << 0.0;
    QTest::newRow("16-bit signed, JPEG lossless SV1") << "ct" << "dcmcjpeg" << QStringList{"+e1"} << "1.2.840.10008.1.2.4.70" << 0 << 0.0;
    QTest::newRow("16-bit signed, JPEG lossless") << "ct" << "dcmcjpeg" << QStringList{"+el"} << "1.2.840.10008.1.2.4.57" << 0 << 0.0;
    QTest::newRow("16-bit signed, JPEG-LS lossless") << "ct" << "dcmcjpls" << QStringList{"+el"} << "1.2.840.10008.1.2.4.80" << 0 << 0.0;
    QTest::newRow("16-bit signed, JPEG 2000 lossless") << "ct" << "gdcmconv" << QStringList{"--j2k"} << "1.2.840.10008.1.2.4.90" << 0 << 0.0;
    QTest::newRow("16-bit signed, JPEG 2000 lossless in 8 x 4 tiles")
        << "ct" << "gdcmconv" << QStringList{"--j2k", "-t", "8,4", "-n", "2"} << "1.2.840.10008.1.2.4.90" << 0 << 0.0;
    QTest::newRow("12-bit MONOCHROME1, explicit little") << "cr" << "" << none << "1.2.840.10008.1.2.1" << 0 << 0.0;
    QTest::newRow("12-bit MONOCHROME1, JPEG extended") << "cr" << "dcmcjpeg" << QStringList{"+ee"} << "1.2.840.10008.1.2.4.51" << -1 << 5.0;
    QTest::newRow("12-bit MONOCHROME1, JPEG-LS near-lossless") << "cr" << "dcmcjpls" << QStringList{"+en"} << "1.2.840.10008.1.2.4.81" << 2 << 2.0;
    QTest::newRow("12-bit MONOCHROME1, JPEG-LS lossless") << "cr" << "dcmcjpls" << none << "1.2.840.10008.1.2.4.80" << 0 << 0.0;
    QTest::newRow("12-bit MONOCHROME1, JPEG 2000 lossless") << "cr" << "gdcmconv" << QStringList{"--j2k"} << "1.2.840.10008.1.2.4.90" << 0 << 0.0;
    QTest::newRow("8-bit, explicit little") << "mono8" << "" << none << "1.2.840.10008.1.2.1" << 0 << 0.0;
    QTest::newRow("8-bit, JPEG baseline") << "mono8" << "dcmcjpeg" << QStringList{"+eb"} << "1.2.840.10008.1.2.4.50" << -1 << 2.0;
    QTest::newRow("8-bit, JPEG 2000") << "mono8" << "gdcmconv" << QStringList{"--j2k", "--lossy", "-q", "40"} << "1.2.840.10008.1.2.4.91" << -1 << 4.0;
    QTest::newRow("8-bit, RLE") << "mono8" << "dcmcrle" << none << "1.2.840.10008.1.2.5" << 0 << 0.0;
    QTest::newRow("RGB, explicit little") << "rgb" << "" << none << "1.2.840.10008.1.2.1" << 0 << 0.0;
    QTest::newRow("RGB planar, explicit little") << "rgbplanar" << "" << none << "1.2.840.10008.1.2.1" << 0 << 0.0;
    QTest::newRow("RGB, RLE") << "rgb" << "dcmcrle" << none << "1.2.840.10008.1.2.5" << 0 << 0.0;
    QTest::newRow("RGB, JPEG baseline") << "rgb" << "dcmcjpeg" << QStringList{"+eb"} << "1.2.840.10008.1.2.4.50" << -1 << 4.0;
    QTest::newRow("RGB, JPEG lossless") << "rgb" << "dcmcjpeg" << QStringList{"+e1"} << "1.2.840.10008.1.2.4.70" << 0 << 0.0;
    QTest::newRow("RGB, JPEG-LS lossless") << "rgb" << "dcmcjpls" << none << "1.2.840.10008.1.2.4.80" << 0 << 0.0;
    QTest::newRow("RGB, JPEG 2000 lossless") << "rgb" << "gdcmconv" << QStringList{"--j2k"} << "1.2.840.10008.1.2.4.90" << 0 << 0.0;
    QTest::newRow("RGB, JPEG 2000") << "rgb" << "gdcmconv" << QStringList{"--j2k", "--lossy", "-q", "40"} << "1.2.840.10008.1.2.4.91" << -1 << 4.0;
    // YCbCr holds RGB to within rounding.
    QTest::newRow("YBR_FULL, explicit little") << "ybr" << "" << none << "1.2.840.10008.1.2.1" << 3 << 1.0;
    // Colour JPEG lossless other than RGB goes to DCMTK's decoder.
    QTest::newRow("YBR_FULL, JPEG lossless") << "ybr" << "dcmcjpeg" << QStringList{"+e1"} << "1.2.840.10008.1.2.4.70" << 3 << 1.0;
    QTest::newRow("palette, explicit little") << "palette" << "" << none << "1.2.840.10008.1.2.1" << 0 << 0.0;
    QTest::newRow("palette, RLE") << "palette" << "dcmcrle" << none << "1.2.840.10008.1.2.5" << 0 << 0.0;
}

void TestDicomViewer::formats() {
    QFETCH(QString, kind);
    QFETCH(QString, program);
    QFETCH(QStringList, options);
    QFETCH(QString, syntax);
    QFETCH(int, maxError);
    QFETCH(double, meanError);

    const QString original = path(kind + ".dcm");
    QString file = original;
    if (!program.isEmpty()) {
        file = path(QString("%1-%2.dcm").arg(kind).arg(QTest::currentDataTag()).replace(' ', '_').replace(',', ""));
        QStringList args = options;
        if (program == "gdcmconv") args << "--quiet";
        QVERIFY(DicomTest::RunTool(program, args << original << file));
    }
    QProcess dump;
    dump.start("dcmdump", {"-q", "-Un", "+P", "0002,0010", file});
    QVERIFY(dump.waitForFinished());
    const QByteArray written = dump.readAll();
    QVERIFY2(written.contains("[" + syntax.toLatin1() + "]"), written.constData());

    DicomFrameStack stack;
    QVERIFY(stack.open(file));
    QCOMPARE(stack.count(), 1);
    const DicomFramePtr f = stack.frame(0);
    QVERIFY(f);
    QCOMPARE(f->width, W);
    QCOMPARE(f->height, H);

    // Every sample against what the original holds.
    const bool colour = kind == "rgb" || kind == "rgbplanar" || kind == "ybr" || kind == "palette";
    QCOMPARE(f->colour, colour);
    int worst = 0;
    double sum = 0;
    int n = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (colour) {
                const QRgb want = kind == "palette" ? paletteColour(paletteIndex(x, y)) : colourAt(x, y);
                const QRgb got = f->rgb.pixel(x, y);
                for (int d : {qRed(got) - qRed(want), qGreen(got) - qGreen(want), qBlue(got) - qBlue(want)}) {
                    worst = std::max(worst, std::abs(d));
                    sum += std::abs(d);
                    ++n;
                }
            } else {
                const int want = kind == "ct" ? ctValue(x, y) : kind == "cr" ? crValue(x, y) : mono8Value(x, y);
                const int d = int(std::lround(f->value(x, y))) - want;
                worst = std::max(worst, std::abs(d));
                sum += std::abs(d);
                ++n;
            }
        }
    if (maxError >= 0) QVERIFY2(worst <= maxError, qPrintable(QString("largest error %1").arg(worst)));
    QVERIFY2(sum / n <= meanError, qPrintable(QString("mean error %1").arg(sum / n)));
    QCOMPARE(f->inverted, kind == "cr");

    // The viewer shows it; a lossless copy looks exactly like the original.
    DicomViewer viewer, reference;
    prepare(viewer);
    prepare(reference);
    viewer.setFile(file);
    reference.setFile(original);
    QCOMPARE(viewer.file(), file);
    QCOMPARE(viewer.frameCount(), 1);
    QCOMPARE(viewer.frameIndex(), 1);
    const QImage shown = viewer.shownImage(), expected = reference.shownImage();
    QCOMPARE(shown.size(), QSize(W * Scale, H * Scale));
    QSet<QRgb> distinct;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const QPoint p(x * Scale + 5, y * Scale + 5);
            distinct << shown.pixel(p);
            if (maxError == 0) QCOMPARE(shown.pixel(p), expected.pixel(p));
        }
    QVERIFY2(distinct.size() > 20, "the picture is shown");
}

// Colour streams whose object says planar configuration 1 (colour by
// plane) though the stream is coded pixel by pixel show the colours coded,
// as DCMTK's own decoders show them. (RLE codes each plane apart and is
// handed over as the object says, whichever it is.)
void TestDicomViewer::colourStreamsSayingPlanar_data() {
    QTest::addColumn<QStringList>("coder");
    QTest::newRow("JPEG lossless") << QStringList{"dcmcjpeg", "+e1"};
    QTest::newRow("JPEG-LS") << QStringList{"dcmcjpls"};
    QTest::newRow("RLE") << QStringList{"dcmcrle"};
    QTest::newRow("JPEG 2000 lossless") << QStringList{"gdcmconv", "--j2k"};
}

void TestDicomViewer::colourStreamsSayingPlanar() {
    QFETCH(QStringList, coder);
    const QString source = coded("rgb", coder);
    QVERIFY(!source.isEmpty());
    const QString file = path("planar-" + coder[0] + ".dcm");
    QFile::remove(file);
    QVERIFY(QFile::copy(source, file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(DicomTest::Modify(file, {"PlanarConfiguration=1"}));
    DicomFrameStack stack;
    QVERIFY(stack.open(file));
    const DicomFramePtr f = stack.frame(0);
    QVERIFY(f);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) QCOMPARE(f->rgb.pixel(x, y), colourAt(x, y));
}

// JPEG and BMP files (report images) show as pictures of one frame.
void TestDicomViewer::pictures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("JPEG") << "picture.jpg" << QByteArray("JPG");
    QTest::newRow("BMP") << "picture.bmp" << QByteArray("BMP");
    QTest::newRow("JPEG named .dat") << "picture.dat" << QByteArray("JPG");
}

void TestDicomViewer::pictures() {
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    QImage picture(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) picture.setPixel(x, y, colourAt(x, y));
    const QString file = path(name);
    QVERIFY(picture.save(file, format, 100));

    DicomViewer v;
    prepare(v);
    v.setFile(file);
    QCOMPARE(v.file(), file);
    QCOMPARE(v.frameCount(), 1);
    const QImage shown = v.shownImage();
    for (const QPoint& p : {QPoint(1, 1), QPoint(8, 6), QPoint(14, 10)}) {
        const QRgb got = shown.pixel(p * Scale + QPoint(5, 5)), want = colourAt(p.x(), p.y());
        QVERIFY2(std::abs(qRed(got) - qRed(want)) <= 12 && std::abs(qGreen(got) - qGreen(want)) <= 12 &&
                     std::abs(qBlue(got) - qBlue(want)) <= 12,
                 qPrintable(QString("pixel %1,%2").arg(p.x()).arg(p.y())));
    }
}

// Folders and files named in Chinese, as a receive folder may be.
void TestDicomViewer::pathsInChinese() {
    QVERIFY(QDir(m_dir.path()).mkpath("图像/张三"));
    const QString dicom = path("图像/张三/胸部.dcm"), picture = path("图像/张三/报告图像.jpg");
    QVERIFY(QFile::copy(m_ct, dicom));
    QVERIFY(QImage(W, H, QImage::Format_RGB32).save(picture));
    DicomViewer v;
    for (const QString& file : {dicom, picture}) {
        v.setFile(file);
        QCOMPARE(v.file(), file);
        QCOMPARE(v.frameCount(), 1);
    }
    v.setFile(dicom, {dicom, m_ct});
    QCOMPARE(v.frameCount(), 2);
}

// Converting a JPEG 2000 object to an uncompressed one (the decoder's
// whole-object path) gives back the original's pixel data byte for byte.
void TestDicomViewer::jpeg2000ObjectDecodedWhole_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("16-bit signed") << "ct";
    QTest::newRow("12-bit") << "cr";
    QTest::newRow("RGB") << "rgb";
    QTest::newRow("several frames") << "frames";
}

void TestDicomViewer::jpeg2000ObjectDecodedWhole() {
    QFETCH(QString, kind);
    const QString original = path(kind + ".dcm");
    if (kind == "frames" && !QFile::exists(original)) QVERIFY(makeFiveFrames(original));
    const QString j2k = path(kind + "-whole.j2k.dcm"), plain = path(kind + "-whole.plain.dcm");
    QFile::remove(j2k);
    QFile::remove(plain);
    QVERIFY(DicomTest::RunTool("gdcmconv", {"--j2k", "--quiet", original, j2k}));
    DicomFrameStack::RegisterDecoders();
    DcmFileFormat file;
    QVERIFY(file.loadFile(QFile::encodeName(j2k).constData()).good());
    QVERIFY(file.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    QVERIFY(file.saveFile(QFile::encodeName(plain).constData(), EXS_LittleEndianExplicit).good());

    auto pixels = [](const QString& name, OFString& photometric) {
        DcmFileFormat f;
        if (f.loadFile(QFile::encodeName(name).constData()).bad()) return QByteArray();
        f.getDataset()->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
        DcmElement* element = nullptr;
        Uint8* bytes = nullptr;
        if (f.getDataset()->findAndGetElement(DCM_PixelData, element).bad() || element->getUint8Array(bytes).bad() ||
            !bytes)
            return QByteArray();
        return QByteArray(reinterpret_cast<const char*>(bytes), int(element->getLength()));
    };
    OFString before, after;
    const QByteArray want = pixels(original, before), got = pixels(plain, after);
    QVERIFY(!want.isEmpty());
    QCOMPARE(got.size(), want.size());
    QVERIFY(got == want);
    QCOMPARE(QString(after.c_str()), QString(before.c_str()));
}

// A file that cannot be shown leaves the viewer empty but for a line that
// says why, also after a file that could; an empty path shows nothing.
void TestDicomViewer::failedLoadShowsNothing_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << "missing" << Unreadable;
    QTest::newRow("empty path") << "empty" << QString();
    QTest::newRow("text file") << "text" << Unreadable;
    QTest::newRow("DICOM without pixel data") << "nopixels" << Damaged;
    QTest::newRow("DICOM cut short") << "truncated" << Damaged;
}

void TestDicomViewer::failedLoadShowsNothing() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QString file = path("bad-" + kind + ".dcm");
    if (kind == "empty") file.clear();
    if (kind == "text") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is no image at all\n");
    }
    if (kind == "nopixels") {
        QVERIFY(QFile::copy(m_ct, file));
        QVERIFY(DicomTest::Erase(file, {"PixelData"}));
    }
    if (kind == "truncated") {
        QFile in(m_ct);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray all = in.readAll();
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(all.left(all.size() - 200));
    }

    DicomViewer v;
    prepare(v);
    v.setFile(m_ct);
    QCOMPARE(v.frameCount(), 1);
    v.setFile(file);
    QCOMPARE(v.file(), QString());
    QCOMPARE(v.frameCount(), 0);
    QCOMPARE(v.frameIndex(), 0);
    QVERIFY(v.shownImage().isNull());
    QCOMPARE(v.message(), message);
    const QImage grabbed = v.grab().toImage();
    if (message.isEmpty())
        QCOMPARE(litPixels(grabbed, grabbed.rect()), 0);
    else
        QVERIFY2(litPixels(grabbed, grabbed.rect()) > 20, "the line is drawn");
    // A file that can be shown again drops the line.
    v.setFile(m_ct);
    QCOMPARE(v.message(), QString());
}

// A frame that cannot be shown says why in its place, whether alone, in a
// series (whose other files are still stepped to) or in a tile.
void TestDicomViewer::unshownFramesSayWhy_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("JPEG cut short, its end marker kept") << "damaged" << Damaged;
    QTest::newRow("compressed in a syntax nothing decodes") << "part2" << Unsupported;
}

void TestDicomViewer::unshownFramesSayWhy() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString source = coded("mono8", {"dcmcjpeg", "+eb"});
    QVERIFY(!source.isEmpty());
    const QString file = path("unshown-" + kind + ".dcm");
    QFile::remove(file);
    if (kind == "damaged") {
        QVERIFY(DicomTest::EditFragments(source, file, [](QList<QByteArray>& items) {
            items[1].truncate(items[1].size() / 2);
            items[1].append("\xff\xd9");
        }));
    } else {
        // The same stream said to be JPEG 2000 Part 2 (multi-component),
        // whose UID has the length of baseline's.
        QFile in(source);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        const qsizetype at = bytes.indexOf("1.2.840.10008.1.2.4.50");
        QVERIFY(at > 0);
        bytes.replace(at, 22, "1.2.840.10008.1.2.4.92");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    DicomViewer v;
    prepare(v);
    v.setFile(file);
    QCOMPARE(v.frameCount(), 0);
    QCOMPARE(v.message(), message);

    // A series opened at it can be stepped to its other files and back.
    v.setFile(file, {file, m_ct});
    QCOMPARE(v.frameCount(), 2);
    QCOMPARE(v.file(), file);
    QCOMPARE(v.message(), message);
    const QImage unshown = v.shownImage();
    QVERIFY2(litPixels(unshown, unshown.rect()) > 20, "the line is drawn");
    // Found damaged once, it is not decoded again at each paint.
    const int decoded = v.decodeCount();
    QCOMPARE(v.shownImage(), unshown);
    QCOMPARE(v.decodeCount(), decoded);
    v.stepFrame(1);
    QCOMPARE(v.file(), m_ct);
    QCOMPARE(v.message(), QString());
    DicomViewer ct;
    prepare(ct);
    ct.setFile(m_ct);
    QCOMPARE(v.shownImage(), ct.shownImage());
    v.stepFrame(1);
    QCOMPARE(v.file(), file);
    QCOMPARE(v.message(), message);

    // Side by side: the line in its tile, the picture in the other.
    v.setFile(m_ct, {m_ct, file});
    v.setTileLayout(1, 2);
    const QImage tiles = v.shownImage();
    const QRect left(0, 0, tiles.width() / 2, tiles.height()), right(tiles.width() / 2, 0, tiles.width() / 2, tiles.height());
    QVERIFY2(litPixels(tiles, right) > 20, "the line is drawn in the second tile");
    QVERIFY2(litPixels(tiles, left) > 20, "the first tile shows its picture");
    QCOMPARE(v.message(), QString());
}

// Images of python3-pydicom's test data that DCMTK shows, against
// dcmj2pnm's rendering of them (at their own size, no window given: the
// full range).
void TestDicomViewer::corpusAsDcmtkShowsIt_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("uncompressed YBR_FULL_422") << "SC_ybr_full_422_uncompressed.dcm";
    QTest::newRow("JPEG extended, a pad byte FF after the end marker") << "JPGExtended.dcm";
    QTest::newRow("JPEG lossy 12-bit, a pad byte FF after the end marker") << "JPEG-lossy.dcm";
}

void TestDicomViewer::corpusAsDcmtkShowsIt() {
    QFETCH(QString, name);
    const QString file = "/usr/lib/python3/dist-packages/pydicom/data/test_files/" + name;
    if (!QFile::exists(file)) QSKIP("python3-pydicom's test data is not installed");
    const QString out = path(name + ".ppm");
    QFile::remove(out);
    QVERIFY(DicomTest::RunTool("dcmj2pnm", {"-q", "+Wm", file, out}));
    const QImage want = QImage(out).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!want.isNull());

    DicomViewer v;
    v.resize(want.size());
    v.setInterpolation(0);
    v.setFile(file);
    QCOMPARE(v.frameCount(), 1);
    QCOMPARE(v.message(), QString());
    const QImage shown = v.shownImage();
    QCOMPARE(shown.size(), want.size());
    int worst = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            const QRgb a = shown.pixel(x, y), b = want.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    QVERIFY2(worst <= 2, qPrintable(QString("samples differ by up to %1").arg(worst)));
}

// Bytes after a stream's end marker in its last fragment (writers pad with
// FF as well as 00) leave the frame as it is.
void TestDicomViewer::paddedStreams_data() {
    QTest::addColumn<QString>("original");
    QTest::addColumn<QStringList>("coder");
    QTest::addColumn<QByteArray>("pad");
    QTest::newRow("JPEG baseline, FF") << "mono8" << QStringList{"dcmcjpeg", "+eb"} << QByteArray("\xff");
    QTest::newRow("JPEG lossless, FF FF") << "ct" << QStringList{"dcmcjpeg", "+el"} << QByteArray("\xff\xff");
    QTest::newRow("JPEG-LS, FF") << "ct" << QStringList{"dcmcjpls"} << QByteArray("\xff");
    QTest::newRow("JPEG lossless, 00 FF 00") << "ct" << QStringList{"dcmcjpeg", "+el"} << QByteArray("\x00\xff\x00", 3);
}

void TestDicomViewer::paddedStreams() {
    QFETCH(QString, original);
    QFETCH(QStringList, coder);
    QFETCH(QByteArray, pad);
    const QString source = coded(original, coder);
    QVERIFY(!source.isEmpty());
    const QString file = rowFile("padded");
    QFile::remove(file);
    QVERIFY(DicomTest::EditFragments(source, file, [&](QList<QByteArray>& items) {
        // Without the zero the helper may have added before.
        while (items.last().endsWith('\0')) items.last().chop(1);
        items.last().append(pad);
    }));
    DicomViewer v, unpadded;
    prepare(v);
    prepare(unpadded);
    v.setFile(file);
    unpadded.setFile(source);
    QCOMPARE(v.frameCount(), 1);
    QCOMPARE(v.shownImage(), unpadded.shownImage());
}

// Damaged and extreme files, made here from good ones: none may crash or
// hang the viewer, none shows a picture (each says it is damaged; so does a
// damaged frame of an object whose other frames are sound), and memory
// stays bounded whatever the header claims. What is done to the coded file,
// in order:
//   "word I K V"   RLE header word K of fragment I := V ("end": the
//                  fragment's length, "end+1" one past it)
//   "cut I N"      fragment I cut to N bytes ("half": half its length)
//   "garble I"     the middle fifth of fragment I scrambled
//   "head I"       the first 40 bytes after fragment I's first two scrambled
//   "drop I"       fragment I removed
//   "end I"        an end marker (FF D9) added to fragment I
//   "cutdata I"    fragment I cut a quarter into its coded data (after
//                  the JPEG stream's start of scan)
//   "siz I F V"    field F (Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz
//                  or YTOsiz) of the SIZ segment of fragment I's JPEG 2000
//                  stream := V
//   "set T=V"      attribute T := V (dcmodify)
void TestDicomViewer::damagedFiles_data() {
    QTest::addColumn<QString>("original");
    QTest::addColumn<QStringList>("coder");
    QTest::addColumn<QStringList>("damage");
    // "nothing"; "any" when a decoder may still make a picture of the data
    // (scrambled entropy-coded data); or "frames N black K" for an object
    // of N frames whose frame K (from 1) is damaged.
    QTest::addColumn<QString>("expect");

    const QStringList rle{"dcmcrle"}, jpeg{"dcmcjpeg", "+el"}, baseline{"dcmcjpeg", "+eb"}, jpegLs{"dcmcjpls"},
        j2k{"gdcmconv", "--j2k"}, native;
    const QStringList huge{"set Rows=65535", "set Columns=65535"};
    const QStringList manyFrames{"set NumberOfFrames=100000"};

    // RLE: what DCMTK's frame decoder trusts.
    QTest::newRow("RLE: segment offset 0x7fffffff") << "ct" << rle << QStringList{"word 1 2 2147483647"} << "nothing";
    QTest::newRow("RLE: segment offset just past the fragment") << "ct" << rle << QStringList{"word 1 2 end+1"} << "nothing";
    QTest::newRow("RLE: segment offset at the fragment's end") << "ct" << rle << QStringList{"word 1 2 end"} << "nothing";
    QTest::newRow("RLE: offsets descending") << "ct" << rle << QStringList{"word 1 1 200", "word 1 2 64"} << "nothing";
    QTest::newRow("RLE: first offset inside the header") << "ct" << rle << QStringList{"word 1 1 8"} << "nothing";
    QTest::newRow("RLE: no segments") << "ct" << rle << QStringList{"word 1 0 0"} << "nothing";
    QTest::newRow("RLE: 16 segments") << "ct" << rle << QStringList{"word 1 0 16"} << "nothing";
    QTest::newRow("RLE: segments of another sample size") << "ct" << rle << QStringList{"word 1 0 3"} << "nothing";
    QTest::newRow("RLE: fragment shorter than its header") << "ct" << rle << QStringList{"cut 1 40"} << "nothing";
    QTest::newRow("RLE: fragment cut short") << "ct" << rle << QStringList{"cut 1 half"} << "nothing";
    QTest::newRow("RLE: no fragment") << "ct" << rle << QStringList{"drop 1"} << "nothing";
    QTest::newRow("RLE: more rows than the segments hold") << "ct" << rle << QStringList{"set Rows=24"} << "nothing";
    QTest::newRow("RLE: Rows and Columns 65535") << "ct" << rle << huge << "nothing";
    QTest::newRow("RLE colour: segment offset past the fragment") << "rgb" << rle << QStringList{"word 1 3 end+1"} << "nothing";
    QTest::newRow("RLE: NumberOfFrames far above the fragments") << "frames" << rle << manyFrames << "nothing";
    QTest::newRow("RLE multi-frame: one frame's offset past its fragment")
        << "frames" << rle << QStringList{"word 3 2 end+1"} << "frames 5 black 3";
    // JPEG, JPEG-LS and JPEG 2000 streams.
    QTest::newRow("JPEG lossless: stream cut short") << "ct" << jpeg << QStringList{"cut 1 half"} << "nothing";
    QTest::newRow("JPEG lossless: header scrambled") << "ct" << jpeg << QStringList{"head 1"} << "nothing";
    QTest::newRow("JPEG lossless: data scrambled") << "ct" << jpeg << QStringList{"garble 1"} << "any";
    QTest::newRow("JPEG lossless: stream larger than the header says")
        << "ct" << jpeg << QStringList{"set Rows=6", "set Columns=8"} << "nothing";
    QTest::newRow("JPEG lossless: 16-bit stream in 8-bit samples")
        << "ct" << jpeg << QStringList{"set BitsAllocated=8", "set BitsStored=8", "set HighBit=7"} << "nothing";
    QTest::newRow("JPEG lossless: Rows and Columns 65535") << "ct" << jpeg << huge << "nothing";
    QTest::newRow("JPEG baseline: stream cut short") << "mono8" << baseline << QStringList{"cut 1 half"} << "nothing";
    QTest::newRow("JPEG baseline: data scrambled") << "mono8" << baseline << QStringList{"garble 1"} << "any";
    // Cut short but ending in an end marker: libjpeg finds the data
    // missing, goes on and only says so.
    const QStringList cutEnded{"cutdata 1", "end 1"};
    QTest::newRow("JPEG baseline: data cut short, end marker kept") << "mono8" << baseline << cutEnded << "nothing";
    QTest::newRow("JPEG lossless: data cut short, end marker kept") << "ct" << jpeg << cutEnded << "nothing";
    QTest::newRow("JPEG baseline colour: data cut short, end marker kept") << "rgb" << baseline << cutEnded << "nothing";
    QTest::newRow("JPEG multi-frame: one frame cut short")
        << "frames" << jpeg << QStringList{"cut 2 half"} << "frames 5 black 2";
    QTest::newRow("JPEG multi-frame: NumberOfFrames far above the fragments") << "frames" << jpeg << manyFrames << "nothing";
    QTest::newRow("JPEG-LS: stream cut short") << "ct" << jpegLs << QStringList{"cut 1 half"} << "nothing";
    QTest::newRow("JPEG-LS: header scrambled") << "ct" << jpegLs << QStringList{"head 1"} << "nothing";
    QTest::newRow("JPEG-LS: data scrambled") << "ct" << jpegLs << QStringList{"garble 1"} << "any";
    QTest::newRow("JPEG-LS: stream larger than the header says")
        << "ct" << jpegLs << QStringList{"set Rows=6", "set Columns=8"} << "nothing";
    QTest::newRow("JPEG-LS: Rows and Columns 65535") << "ct" << jpegLs << huge << "nothing";
    QTest::newRow("JPEG 2000: stream cut short") << "ct" << j2k << QStringList{"cut 1 half"} << "nothing";
    QTest::newRow("JPEG 2000: header scrambled") << "ct" << j2k << QStringList{"head 1"} << "nothing";
    QTest::newRow("JPEG 2000: data scrambled") << "ct" << j2k << QStringList{"garble 1"} << "any";
    QTest::newRow("JPEG 2000: stream larger than the header says")
        << "ct" << j2k << QStringList{"set Rows=6", "set Columns=8"} << "nothing";
    QTest::newRow("JPEG 2000: Rows and Columns 65535") << "ct" << j2k << huge << "nothing";
    QTest::newRow("JPEG 2000 colour: stream cut short") << "rgb" << j2k << QStringList{"cut 1 half"} << "nothing";
    QTest::newRow("JPEG 2000: NumberOfFrames far above the fragments") << "frames" << j2k << manyFrames << "nothing";
    // JPEG 2000 main headers that claim what the stream does not hold.
    // OpenJPEG allocates some 10 KB for each tile while it reads the header,
    // and decodes a picture of the size the header says.
    const QStringList pointTiles{"siz 1 XTsiz 1", "siz 1 YTsiz 1"};
    QTest::newRow("JPEG 2000: SIZ says 255 x 256 in 65,280 tiles of 1 x 1")
        << "ct" << j2k << QStringList{"siz 1 Xsiz 255", "siz 1 Ysiz 256"} + pointTiles << "nothing";
    QTest::newRow("JPEG 2000: 128 x 128 in 16,384 tiles of 1 x 1") << "ct128" << j2k << pointTiles << "nothing";
    QTest::newRow("JPEG 2000: 16 x 12 in tiles of 1 x 1, data for one") << "ct" << j2k << pointTiles << "nothing";
    QTest::newRow("JPEG 2000: SIZ says 6,815,872 columns")
        << "ct" << j2k << QStringList{"siz 1 Xsiz 6815872", "siz 1 XTsiz 128"} << "nothing";
    QTest::newRow("JPEG 2000: SIZ and the object say 11,000 x 11,000, data for one tile")
        << "ct" << j2k
        << QStringList{"siz 1 Xsiz 11000", "siz 1 Ysiz 11000", "siz 1 XTsiz 128", "siz 1 YTsiz 128", "set Rows=11000",
                       "set Columns=11000"}
        << "nothing";
    QTest::newRow("JPEG 2000: 16-bit stream in 8-bit samples")
        << "ct" << j2k << QStringList{"set BitsAllocated=8", "set BitsStored=8", "set HighBit=7"} << "nothing";
    // Uncompressed data.
    QTest::newRow("Rows and Columns 65535 with a few hundred bytes") << "ct" << native << huge << "nothing";
    QTest::newRow("NumberOfFrames far above the data") << "frames" << native << manyFrames << "nothing";
    QTest::newRow("NumberOfFrames 2147483647") << "frames" << native << QStringList{"set NumberOfFrames=2147483647"}
                                               << "nothing";
    QTest::newRow("32 bits allocated on 16-bit data")
        << "ct" << native << QStringList{"set BitsAllocated=32", "set BitsStored=32", "set HighBit=31"} << "nothing";
    QTest::newRow("three samples on monochrome data") << "ct" << native << QStringList{"set SamplesPerPixel=3"} << "nothing";
}

void TestDicomViewer::damagedFiles() {
    QFETCH(QString, original);
    QFETCH(QStringList, coder);
    QFETCH(QStringList, damage);
    QFETCH(QString, expect);

    const QString source = coded(original, coder);
    QVERIFY(!source.isEmpty());
    const QString file = rowFile("damaged");
    QFile::remove(file);
    QVERIFY(QFile::copy(source, file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    for (const QString& step : damage) {
        const QStringList w = step.split(' ');
        if (w[0] == "set") {
            QVERIFY(DicomTest::Modify(file, {w[1]}));
            continue;
        }
        bool done = false;
        QVERIFY(DicomTest::EditFragments(file, file, [&](QList<QByteArray>& items) {
            const int i = w[1].toInt();
            if (i >= items.size()) return;
            QByteArray& f = items[i];
            if (w[0] == "word") {
                const int k = w[2].toInt();
                const quint32 v = w[3] == "end" ? quint32(f.size()) : w[3] == "end+1" ? quint32(f.size() + 1) : w[3].toUInt();
                if (f.size() < 4 * k + 4) return;
                for (int b = 0; b < 4; ++b) f[4 * k + b] = char((v >> (8 * b)) & 0xff);
            } else if (w[0] == "cut") {
                f.truncate(w[2] == "half" ? f.size() / 2 : w[2].toInt());
            } else if (w[0] == "garble") {
                for (int b = f.size() * 2 / 5; b < f.size() * 3 / 5; ++b) f[b] = char(f[b] ^ (0x5A + b * 7));
            } else if (w[0] == "head") {
                for (int b = 2; b < 42 && b < f.size(); ++b) f[b] = char(f[b] ^ (0xA5 + b * 13));
            } else if (w[0] == "drop") {
                items.removeAt(i);
            } else if (w[0] == "cutdata") {
                qsizetype data = f.indexOf("\xff\xda");  // SOS, its length after it
                if (data >= 0 && data + 4 <= f.size())
                    data += 2 + ((uchar(f[data + 2]) << 8) | uchar(f[data + 3]));
                if (data < 0 || data >= f.size()) return;
                f.truncate(data + std::max<qsizetype>(1, (f.size() - data) / 4));
            } else if (w[0] == "end") {
                f.append("\xff\xd9");
            } else if (w[0] == "siz") {
                // After the marker, the segment's length and capabilities.
                static const QStringList fields{"Xsiz", "Ysiz", "XOsiz", "YOsiz", "XTsiz", "YTsiz", "XTOsiz", "YTOsiz"};
                const qsizetype at = f.indexOf("\xff\x51") + 6 + 4 * fields.indexOf(w[2]);
                if (f.indexOf("\xff\x51") < 0 || !fields.contains(w[2]) || at + 4 > f.size()) return;
                const quint32 v = w[3].toUInt();
                for (int b = 0; b < 4; ++b) f[at + b] = char((v >> (24 - 8 * b)) & 0xff);
            }
            done = true;
        }));
        QVERIFY2(done, qPrintable(step));
    }

    // Alone, stepped through, and as a file of a series.
    DicomViewer v;
    prepare(v);
    v.setFile(file);
    if (expect == "nothing") {
        QCOMPARE(v.file(), QString());
        QCOMPARE(v.frameCount(), 0);
        QVERIFY(v.shownImage().isNull());
        QCOMPARE(v.message(), Damaged);
    } else if (expect.startsWith("frames")) {
        // The sound frames show as the undamaged object's; the damaged one
        // is black.
        const QStringList w = expect.split(' ');
        DicomViewer sound;
        prepare(sound);
        sound.setFile(source);
        QCOMPARE(v.frameCount(), w[1].toInt());
        for (int k = 1; k <= v.frameCount(); ++k) {
            v.setFrameIndex(k);
            sound.setFrameIndex(k);
            const QImage shown = v.shownImage();
            if (k == w[3].toInt()) {
                QCOMPARE(v.message(), Damaged);
                QVERIFY(sound.shownImage().pixel(80, 60) != qRgb(0, 0, 0));
            } else {
                QCOMPARE(shown, sound.shownImage());
            }
        }
    }
    for (int step : {1, 1, -1, 3}) {
        v.stepFrame(step);
        v.shownImage();
    }
    if (expect == "nothing") {
        // In tiles a file alone is decoded where it is shown, at its tile's
        // reduction: what the checks before decoding find refuses it at
        // once, what only its decoder finds shows in its tile; either way
        // it says why and shows no picture.
        DicomViewer tiled;
        prepare(tiled);
        tiled.setTileLayout(2, 2);
        tiled.setFile(file);
        const QImage shown = tiled.shownImage();
        QCOMPARE(tiled.message(), Damaged);
        if (!shown.isNull()) QCOMPARE(litPixels(shown, QRect(0, 0, 80, 60)) > 0, true);
    }
    v.setFile(m_ct, {m_ct, file});
    QCOMPARE(v.frameCount(), 2);
    v.stepFrame(1);
    QCOMPARE(v.file(), file);
    if (expect == "nothing") QCOMPARE(v.message(), Damaged);
    if (expect.startsWith("frames")) QCOMPARE(v.shownImage().pixel(80, 60), qRgb(0, 0, 0));  // its first frame
    v.stepFrame(1);
    QCOMPARE(v.file(), m_ct);

    // Decoded ahead on the stack's worker as well.
    DicomFrameStack stack;
    if (stack.open(file)) {
        QList<int> all;
        for (int k = 0; k < stack.count() && k < 16; ++k) all << k;
        stack.prefetch(all);
        for (int k : all) stack.frame(k);
    }
    const long grown = peakKb() - m_peakAtStart;
    QVERIFY2(grown < 256 * 1024, qPrintable(QString("peak memory grew by %1 MB").arg(grown / 1024)));
}

// A Huffman-coded JPEG frame holding fewer bits of coded data than its
// frame has 8 x 8 blocks (lossless: samples) is damaged, and refused before
// a decoder is handed it: a few KB claiming 9,200 x 9,200 would otherwise be
// decoded whole. Flat pictures, whose data come nearest to that (a lossless
// one to a bit a sample), are shown.
//   source  "dcmcjpeg OPTION": a flat colour object coded so; "mono
//           dcmcjpeg OPTION": a flat 12-bit monochrome one; "img2dcm" and
//           "img2dcm progressive": a flat 4:2:0 JPEG written here, wrapped
//   damage  "claims 9200": the stream up to its first scan's header, its
//           frame header and the object saying 9,200 x 9,200, then 3 KB of
//           garbage and the end marker; "short": the data's last 1% dropped
void TestDicomViewer::codedDataShortOfItsFrame_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("shown");
    QTest::newRow("baseline claiming 9200 x 9200") << "dcmcjpeg +eb" << "claims 9200" << false;
    QTest::newRow("progressive claiming 9200 x 9200") << "dcmcjpeg +ep" << "claims 9200" << false;
    QTest::newRow("lossless claiming 9200 x 9200") << "dcmcjpeg +el" << "claims 9200" << false;
    QTest::newRow("lossless SV1, flat, data 1% short") << "dcmcjpeg +e1" << "short" << false;
    QTest::newRow("baseline, flat") << "dcmcjpeg +eb" << "" << true;
    QTest::newRow("extended, flat") << "dcmcjpeg +ee" << "" << true;
    QTest::newRow("spectral selection, flat") << "dcmcjpeg +es" << "" << true;
    QTest::newRow("progressive, flat") << "dcmcjpeg +ep" << "" << true;
    QTest::newRow("lossless, flat") << "dcmcjpeg +el" << "" << true;
    QTest::newRow("lossless SV1, flat") << "dcmcjpeg +e1" << "" << true;
    QTest::newRow("lossless SV1, flat monochrome") << "mono dcmcjpeg +e1" << "" << true;
    QTest::newRow("baseline 4:2:0 from a JPEG, flat") << "img2dcm" << "" << true;
    QTest::newRow("progressive 4:2:0 from a JPEG, flat") << "img2dcm progressive" << "" << true;
}

void TestDicomViewer::codedDataShortOfItsFrame() {
    QFETCH(QString, source);
    QFETCH(QString, damage);
    QFETCH(bool, shown);
    // Sides that are no multiple of any MCU's.
    constexpr int Across = 203, Down = 121;
    const QRgb flat = qRgb(90, 160, 40);
    const bool mono = source.startsWith("mono ");
    const QString original = rowFile("flat-original"), file = rowFile("flat");
    QFile::remove(original);
    QFile::remove(file);
    if (source.startsWith("img2dcm")) {
        const QString jpeg = rowFile("flat") + ".jpg";
        QImage picture(Across, Down, QImage::Format_RGB32);
        picture.fill(flat);
        QImageWriter writer(jpeg, "jpg");
        writer.setQuality(90);
        writer.setProgressiveScanWrite(source.endsWith("progressive"));
        QVERIFY(writer.write(picture));
        QVERIFY(DicomTest::RunTool("img2dcm", {jpeg, file}));
    } else {
        if (mono) {
            Monochrome m;
            m.width = Across;
            m.height = Down;
            m.bitsStored = 12;
            QVERIFY(DicomTest::MakeMonochrome(original, m, QVector<int>(Across * Down, 1234)));
        } else {
            QVERIFY(DicomTest::MakeColour(original, Across, Down, QVector<QRgb>(Across * Down, flat)));
        }
        const QStringList coder = source.split(' ').mid(mono ? 1 : 0);
        QVERIFY(DicomTest::RunTool(coder[0], {coder[1], original, file}));
    }
    if (!damage.isEmpty()) {
        bool done = false;
        QVERIFY(DicomTest::EditFragments(file, file, [&](QList<QByteArray>& items) {
            QByteArray& f = items[1];
            if (damage == "short") {
                const qsizetype end = f.lastIndexOf("\xff\xd9");
                if (end < 200) return;
                f.remove(end - (end - 200) / 100, (end - 200) / 100);
                done = true;
                return;
            }
            // The frame header's sides, then the data after the first scan's
            // header replaced.
            qsizetype sof = -1;
            for (const char* marker : {"\xff\xc0", "\xff\xc2", "\xff\xc3"})
                if (sof < 0) sof = f.indexOf(marker);
            const qsizetype sos = f.indexOf("\xff\xda");
            if (sof < 0 || sos < 0) return;
            for (int at : {5, 7}) {
                f[sof + at] = char(9200 >> 8);
                f[sof + at + 1] = char(9200 & 0xff);
            }
            f.truncate(sos + 2 + ((uchar(f[sos + 2]) << 8) | uchar(f[sos + 3])));
            quint32 noise = 1;
            for (int k = 0; k < 3000; ++k) {
                noise = noise * 1664525u + 1013904223u;
                f.append(char((noise >> 24) % 0xFF));  // never a marker's FF
            }
            f.append("\xff\xd9");
            done = true;
        }));
        QVERIFY(done);
        if (damage == "claims 9200") QVERIFY(DicomTest::Modify(file, {"Rows=9200", "Columns=9200"}));
    }

    // Alone: the picture, or the line saying it is damaged.
    DicomViewer v;
    v.resize(Across, Down);
    v.setInterpolation(0);
    v.setFile(file);
    if (shown) {
        QCOMPARE(v.frameCount(), 1);
        QCOMPARE(v.message(), QString());
        const QRgb centre = v.shownImage().pixel(Across / 2, Down / 2);
        if (mono) {
            QCOMPARE(qRed(centre), qGreen(centre));
        } else {
            QVERIFY2(std::abs(qRed(centre) - qRed(flat)) <= 6 && std::abs(qGreen(centre) - qGreen(flat)) <= 6 &&
                         std::abs(qBlue(centre) - qBlue(flat)) <= 6,
                     qPrintable(QString::number(centre, 16)));
        }
    } else {
        QCOMPARE(v.frameCount(), 0);
        QCOMPARE(v.message(), Damaged);
    }

    // In a series: refused without a decoder being handed the frame.
    DicomFrameStack stack;
    QVERIFY(stack.open(m_ct, {file, m_ct}));
    const DicomFramePtr frame = stack.frame(0);
    QCOMPARE(bool(frame), shown);
    if (frame && mono) QCOMPARE(frame->value(Across / 2, Down / 2), 1234.0);
    QCOMPARE(stack.fault(0), shown ? DicomFault::None : DicomFault::Damaged);
    QCOMPARE(stack.decoderRuns(), shown ? 2 : 1);
}

// The first window is the object's own, else its full range.
void TestDicomViewer::firstWindow_data() {
    QTest::addColumn<QStringList>("attributes");
    QTest::addColumn<double>("center");
    QTest::addColumn<double>("width");
    // Values 0 .. 1000 in 11 steps.
    QTest::newRow("no window: minimum to maximum") << QStringList{} << 500.5 << 1001.0;
    QTest::newRow("the object's window") << QStringList{"(0028,1050) DS [300]", "(0028,1051) DS [200]"} << 300.0 << 200.0;
    QTest::newRow("the first of several windows")
        << QStringList{"(0028,1050) DS [40\\300]", "(0028,1051) DS [400\\1500]"} << 40.0 << 400.0;
    QTest::newRow("a window in rescaled values")
        << QStringList{"(0028,1050) DS [-200]", "(0028,1051) DS [100]", "(0028,1052) DS [-1000]", "(0028,1053) DS [1]"}
        << -200.0 << 100.0;
    QTest::newRow("a width below 1 is no window") << QStringList{"(0028,1050) DS [300]", "(0028,1051) DS [0]"} << 500.5 << 1001.0;
}

void TestDicomViewer::firstWindow() {
    QFETCH(QStringList, attributes);
    QFETCH(double, center);
    QFETCH(double, width);
    Monochrome m;
    m.width = 11;
    m.height = 1;
    m.attributes = attributes;
    QVector<int> values;
    for (int i = 0; i <= 10; ++i) values << i * 100;
    const QString file = path("window.dcm");
    QFile::remove(file);
    QVERIFY(DicomTest::MakeMonochrome(file, m, values));
    DicomViewer v;
    v.setFile(file);
    QCOMPARE(v.windowCenter(), center);
    QCOMPARE(v.windowWidth(), width);
}

namespace {
// What dcmj2pnm makes of frame (from 1) of file with the given VOI options,
// as 8-bit greys.
// Frame frame (from 1) of file as dcmj2pnm renders it with options.
QImage dcmtkPicture(const QString& file, const QStringList& options, int frame = 1) {
    const QString out = file + ".pnm";
    QFile::remove(out);
    if (!DicomTest::RunTool("dcmj2pnm", QStringList{"-q", "+F", QString::number(frame)} + options << file << out))
        return {};
    return QImage(out, "PNM");
}

QImage dcmtkGreys(const QString& file, const QStringList& options, int frame = 1) {
    return dcmtkPicture(file, options, frame).convertToFormat(QImage::Format_Grayscale8);
}

// A VOI LUT Sequence of one table, as dump lines.
QStringList voiLut(const QString& descriptor, const QList<int>& entries) {
    QStringList values;
    for (int e : entries) values << QString::number(e);
    return {"(0028,3010) SQ (Sequence with undefined length)", "(fffe,e000) na (Item with undefined length)",
            "(0028,3002) US " + descriptor, "(0028,3006) US " + values.join('\\'),
            "(fffe,e00d) na (ItemDelimitationItem)", "(fffe,e0dd) na (SequenceDelimitationItem)"};
}
}

// The cases in which the viewer's grey values once parted from DCMTK's,
// compared pixel by pixel with dcmj2pnm: VOI LUTs, windows one value wide,
// windows that are no numbers, one window for all frames of an object.
void TestDicomViewer::shownAsDcmtkShowsIt_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QVector<int>>("values");  // frame by frame
    QTest::addColumn<QStringList>("attributes");
    QTest::addColumn<int>("frame");             // shown after the first
    QTest::addColumn<QStringList>("dcmtk");     // dcmj2pnm's VOI options for the same picture

    QVector<int> ramp;  // 0 .. 2999
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) ramp << (x * 37 + y * 101) % 3000;
    QList<int> curve;  // 1001 entries from value 1000 on, rising ever faster
    for (int i = 0; i <= 1000; ++i) curve << int(std::lround(65535.0 * i * i / 1e6));
    QList<int> falling;  // 256 entries of 8 bits, white to black
    for (int i = 0; i < 256; ++i) falling << 255 - i;
    const QSize size(W, H);

    QTest::newRow("a VOI LUT and no window") << size << ramp << voiLut("1001\\1000\\16", curve) << 1 << QStringList{"+Wl", "1"};
    QTest::newRow("a VOI LUT of 8-bit entries")
        << size << ramp << voiLut("256\\1400\\8", falling) << 1 << QStringList{"+Wl", "1"};
    QTest::newRow("a window before a VOI LUT")
        << size << ramp << (QStringList{"(0028,1050) DS [1500]", "(0028,1051) DS [1000]"} + voiLut("1001\\1000\\16", curve))
        << 1 << QStringList{"+Wi", "1"};
    QTest::newRow("all pixels equal") << size << QVector<int>(W * H, 700) << QStringList{} << 1 << QStringList{"+Wm"};
    QTest::newRow("all pixels zero") << size << QVector<int>(W * H, 0) << QStringList{} << 1 << QStringList{"+Wm"};
    QTest::newRow("one pixel") << QSize(1, 1) << QVector<int>{1234} << QStringList{} << 1 << QStringList{"+Wm"};
    QTest::newRow("window centre not a number")
        << size << ramp << QStringList{"(0028,1050) DS [NaN]", "(0028,1051) DS [400]"} << 1 << QStringList{"+Wm"};
    QTest::newRow("window width infinite")
        << size << ramp << QStringList{"(0028,1050) DS [40]", "(0028,1051) DS [inf]"} << 1 << QStringList{"+Wm"};
    QTest::newRow("window centre minus infinity")
        << size << ramp << QStringList{"(0028,1050) DS [-inf]", "(0028,1051) DS [400]"} << 1 << QStringList{"+Wm"};
    // Five frames without a window: frame 1 spans 0..4000, frame 5 only
    // 1000..1800; frame 5 is shown in frame 1's window.
    QVector<int> frames;
    for (int k = 0; k < 5; ++k)
        for (int i = 0; i < W * H; ++i) frames << (k == 0 ? (i * 4000) / (W * H - 1) : 1000 + (i * 800) / (W * H - 1) + k);
    QTest::newRow("frames of an object without a window")
        << size << frames << QStringList{} << 5 << QStringList{"+Ww", "2000.5", "4001"};
}

void TestDicomViewer::shownAsDcmtkShowsIt() {
    QFETCH(QSize, size);
    QFETCH(QVector<int>, values);
    QFETCH(QStringList, attributes);
    QFETCH(int, frame);
    QFETCH(QStringList, dcmtk);
    Monochrome m;
    m.width = size.width();
    m.height = size.height();
    m.frames = int(values.size()) / (m.width * m.height);
    m.attributes = attributes;
    const QString file = path("asdcmtk.dcm");
    QFile::remove(file);
    QVERIFY(DicomTest::MakeMonochrome(file, m, values));
    const QImage want = dcmtkGreys(file, dcmtk, frame);
    QCOMPARE(want.size(), size);

    DicomViewer v;
    v.resize(m.width * Scale, m.height * Scale);
    v.setInterpolation(0);
    v.setFile(file);
    QCOMPARE(v.frameCount(), m.frames);
    v.shownImage();  // the first frame shown
    v.setFrameIndex(frame);
    const QImage shown = v.shownImage();
    int worst = 0;
    for (int y = 0; y < m.height; ++y)
        for (int x = 0; x < m.width; ++x)
            worst = std::max(worst, std::abs(shownGrey(shown, x, y) - qGray(want.pixel(x, y))));
    QVERIFY2(worst <= 1, qPrintable(QString("greys differ by up to %1").arg(worst)));
    QVERIFY(std::isfinite(v.windowCenter()) && std::isfinite(v.windowWidth()));
}

// Uncompressed YBR_FULL_422 and YBR_PARTIAL_422 with an odd number of
// columns: DCMTK reads two samples a pixel (rows x columns x 2, pixel pairs
// running on from one row into the next), and each frame shows as it does.
// (Of a frame of an odd number of pixels DCMTK leaves the last one
// undefined, so every frame here has an even number.)
void TestDicomViewer::oddWidthYbr422AsDcmtkShowsIt_data() {
    QTest::addColumn<QString>("photometric");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("frames");
    QTest::newRow("YBR_FULL_422, 5 x 2") << "YBR_FULL_422" << QSize(5, 2) << 1;
    QTest::newRow("YBR_PARTIAL_422, 5 x 2") << "YBR_PARTIAL_422" << QSize(5, 2) << 1;
    QTest::newRow("YBR_FULL_422, 5 x 2, two frames") << "YBR_FULL_422" << QSize(5, 2) << 2;
    QTest::newRow("YBR_PARTIAL_422, 3 x 4, two frames") << "YBR_PARTIAL_422" << QSize(3, 4) << 2;
}

void TestDicomViewer::oddWidthYbr422AsDcmtkShowsIt() {
    QFETCH(QString, photometric);
    QFETCH(QSize, size);
    QFETCH(int, frames);
    const QString file = rowFile("ybr422");
    QFile::remove(file);
    // Y1 Y2 Cb Cr for each pair of pixels; each frame other values.
    const int bytes = size.width() * size.height() * 2 * frames;
    QByteArray pixels;
    for (int k = 0; k < bytes; ++k) pixels.append(char(k % 4 < 2 ? 40 + (k * 23) % 180 : 128 + ((k * 41) % 90) - 45));
    DcmFileFormat object;
    DcmDataset* ds = object.getDataset();
    QVERIFY(ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage).good());
    ds->putAndInsertString(DCM_SOPInstanceUID, DicomTest::NewUid().toLatin1().constData());
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 3);
    ds->putAndInsertString(DCM_PhotometricInterpretation, photometric.toLatin1().constData());
    ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds->putAndInsertUint16(DCM_Rows, Uint16(size.height()));
    ds->putAndInsertUint16(DCM_Columns, Uint16(size.width()));
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    if (frames > 1) ds->putAndInsertString(DCM_NumberOfFrames, QByteArray::number(frames).constData());
    QVERIFY(ds->putAndInsertUint8Array(DCM_PixelData, reinterpret_cast<const Uint8*>(pixels.constData()),
                                       Uint32(pixels.size()))
                .good());
    QVERIFY(object.saveFile(QFile::encodeName(file).constData(), EXS_LittleEndianExplicit).good());

    DicomViewer v;
    v.resize(size * Scale);
    v.setInterpolation(0);
    v.setFile(file);
    QCOMPARE(v.message(), QString());
    QCOMPARE(v.frameCount(), frames);
    for (int frame = 1; frame <= frames; ++frame) {
        const QImage want = dcmtkPicture(file, {}, frame).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(want.size(), size);
        v.setFrameIndex(frame);
        const QImage shown = v.shownImage();
        QCOMPARE(v.message(), QString());
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                QVERIFY2(shown.pixel(x * Scale + Scale / 2, y * Scale + Scale / 2) == want.pixel(x, y),
                         qPrintable(QString("frame %1, pixel %2,%3: %4 for %5")
                                        .arg(frame).arg(x).arg(y)
                                        .arg(shown.pixel(x * Scale + Scale / 2, y * Scale + Scale / 2), 0, 16)
                                        .arg(want.pixel(x, y), 0, 16)));
    }
}

// A picture far narrower or lower than the viewer (3 x 5000 fitted to it
// is a tenth of a pixel wide) still shows, as one line of pixels, whatever
// its coding.
void TestDicomViewer::narrowImagesShow_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("colour");
    QTest::addColumn<QStringList>("coder");
    QTest::newRow("3 x 5000") << QSize(3, 5000) << false << QStringList{};
    QTest::newRow("5000 x 3") << QSize(5000, 3) << false << QStringList{};
    QTest::newRow("3 x 5000, RLE") << QSize(3, 5000) << false << QStringList{"dcmcrle"};
    QTest::newRow("3 x 5000 colour") << QSize(3, 5000) << true << QStringList{};
    QTest::newRow("5000 x 3 colour") << QSize(5000, 3) << true << QStringList{};
}

void TestDicomViewer::narrowImagesShow() {
    QFETCH(QSize, size);
    QFETCH(bool, colour);
    QFETCH(QStringList, coder);
    const int n = size.width() * size.height();
    QString file = rowFile("narrow");
    QFile::remove(file);
    if (colour) {
        QVERIFY(DicomTest::MakeColour(file, size.width(), size.height(), QVector<QRgb>(n, qRgb(200, 220, 240))));
    } else {
        // Bright but for one dark pixel, so that the full range shows it white.
        QVector<int> values(n, 4000);
        values[0] = 0;
        Monochrome m;
        m.width = size.width();
        m.height = size.height();
        m.bitsStored = 12;
        QVERIFY(DicomTest::MakeMonochrome(file, m, values));
    }
    if (!coder.isEmpty()) {
        const QString coded = rowFile("narrow-coded");
        QFile::remove(coded);
        QVERIFY(DicomTest::RunTool(coder[0], coder.mid(1) << file << coded));
        file = coded;
    }
    DicomViewer v;
    prepare(v);
    v.setFile(file);
    QCOMPARE(v.frameCount(), 1);
    QCOMPARE(v.message(), QString());
    // A line of lit pixels across the viewer (or down it), in the middle.
    const QImage grabbed = v.grab().toImage();
    const QRect middle = size.width() < size.height() ? QRect(W * Scale / 2 - 2, 0, 4, H * Scale)
                                                      : QRect(0, H * Scale / 2 - 2, W * Scale, 4);
    const int along = std::max(middle.width(), middle.height());
    QVERIFY2(litPixels(grabbed, middle) >= along - 2, qPrintable(QString("%1 pixels lit").arg(litPixels(grabbed, middle))));
    QCOMPARE(litPixels(grabbed, grabbed.rect()), litPixels(grabbed, middle));
}

// A fractional rescale keeps every stored value apart: the values are the
// stored ones times the slope plus the intercept, and the picture is that of
// the same object with a whole-number rescale of the same shape (which
// DCMTK renders exactly).
void TestDicomViewer::fractionalRescaleKept_data() {
    QTest::addColumn<double>("slope");
    QTest::addColumn<double>("intercept");
    QTest::addColumn<QString>("same");  // a whole-number rescale that is the same up to scale: slope\intercept
    QTest::newRow("slope 0.001") << 0.001 << 0.0 << "1\\0";
    QTest::newRow("slope -0.001, intercept 5") << -0.001 << 5.0 << "-1\\5000";
    QTest::newRow("slope 0.5, intercept 0.25") << 0.5 << 0.25 << "2\\1";
}

void TestDicomViewer::fractionalRescaleKept() {
    QFETCH(double, slope);
    QFETCH(double, intercept);
    QFETCH(QString, same);
    QVector<int> stored;
    for (int i = 0; i < W * H; ++i) stored << i * 21;  // 0 .. 4011
    Monochrome m;
    m.width = W;
    m.height = H;
    m.attributes = {QString("(0028,1052) DS [%1]").arg(intercept), QString("(0028,1053) DS [%1]").arg(slope)};
    const QString file = path("fraction.dcm"), whole = path("fraction-whole.dcm");
    QFile::remove(file);
    QFile::remove(whole);
    QVERIFY(DicomTest::MakeMonochrome(file, m, stored));
    m.attributes = {"(0028,1052) DS [" + same.section('\\', 1) + "]", "(0028,1053) DS [" + same.section('\\', 0, 0) + "]"};
    QVERIFY(DicomTest::MakeMonochrome(whole, m, stored));

    DicomFrameStack stack;
    QVERIFY(stack.open(file));
    const DicomFramePtr f = stack.frame(0);
    QVERIFY(f);
    for (int i = 0; i < W * H; ++i)
        QVERIFY(std::abs(f->value(i % W, i / W) - (stored[i] * slope + intercept)) < 1e-9);

    DicomViewer v;
    prepare(v);
    v.setFile(file);
    const QImage shown = v.shownImage(), want = dcmtkGreys(whole, {"+Wm"});
    QCOMPARE(want.size(), QSize(W, H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            QVERIFY2(std::abs(shownGrey(shown, x, y) - qGray(want.pixel(x, y))) <= 1,
                     qPrintable(QString("%1,%2: %3 for %4, window %5 %6").arg(x).arg(y).arg(shownGrey(shown, x, y)).arg(qGray(want.pixel(x, y))).arg(v.windowCenter()).arg(v.windowWidth())));
}

// A window maps the decoded values to greys: below black, above white,
// linear between.
void TestDicomViewer::windowLevel() {
    DicomViewer v;
    prepare(v);
    v.setFile(m_ct);
    // A threshold at the value of pixel (7, 5).
    const int threshold = ctValue(7, 5);
    // A window one value wide splits the values: up to center - 0.5 black,
    // above it white.
    v.setWindow(threshold, 1);
    QImage shown = v.shownImage();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) QCOMPARE(shownGrey(shown, x, y), ctValue(x, y) >= threshold ? 255 : 0);

    // A window 256 wide from L shows value L + k as grey k.
    const int low = -1500;
    v.setWindow(low + 128, 256);
    QCOMPARE(v.windowCenter(), double(low + 128));
    QCOMPARE(v.windowWidth(), 256.0);
    shown = v.shownImage();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) QCOMPARE(shownGrey(shown, x, y), std::clamp(ctValue(x, y) - low, 0, 255));

    // MONOCHROME1 shows low values white.
    DicomViewer cr;
    prepare(cr);
    cr.setFile(m_cr);
    cr.setWindow(1000 + 128, 256);
    shown = cr.shownImage();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) QCOMPARE(shownGrey(shown, x, y), 255 - std::clamp(crValue(x, y) - 1000, 0, 255));
}

// A window change renders the decoded frame again: the file is not read.
void TestDicomViewer::windowChangeNeedsNoFile() {
    const QString file = path("gone.dcm");
    QVERIFY(QFile::copy(m_ct, file));
    DicomViewer v;
    prepare(v);
    v.setFile(file);
    const QImage before = v.shownImage();
    QVERIFY(QFile::remove(file));
    v.setWindow(ctValue(3, 3), 1);
    const QImage after = v.shownImage();
    QVERIFY(before != after);
    QCOMPARE(shownGrey(after, 3, 3), 255);
    v.setDisplayMode(-1);
    QCOMPARE(shownGrey(v.shownImage(), 3, 3), 0);
}

void TestDicomViewer::inversionAndModes() {
    DicomViewer v;
    prepare(v);
    v.setFile(m_ct);
    const QImage plain = v.shownImage();
    const double plainWidth = v.windowWidth();

    // -1: the same window inverted.
    v.setDisplayMode(-1);
    QImage shown = v.shownImage();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) QCOMPARE(shownGrey(shown, x, y), 255 - shownGrey(plain, x, y));

    // 2: a narrower window over the bulk of the values, so that the darkest
    // and brightest one per cent are clipped.
    v.setDisplayMode(2);
    QVERIFY(v.windowWidth() < plainWidth);
    QVERIFY(v.windowWidth() > plainWidth * 0.9);
    const QImage enhanced = v.shownImage();
    QVERIFY(enhanced != plain);
    v.setDisplayMode(-2);
    shown = v.shownImage();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) QCOMPARE(shownGrey(shown, x, y), 255 - shownGrey(enhanced, x, y));

    // Inverting keeps a window set by hand; another kind of window drops it.
    v.setDisplayMode(1);
    v.setWindow(100, 50);
    v.setDisplayMode(-1);
    QCOMPARE(v.windowCenter(), 100.0);
    v.setDisplayMode(2);
    QVERIFY(v.windowCenter() != 100.0);
    v.setDisplayMode(7);  // not a mode
    QCOMPARE(v.displayMode(), 2);

    // MONOCHROME1 inverted shows high values white.
    DicomViewer cr;
    prepare(cr);
    cr.setFile(m_cr);
    cr.setDisplayMode(-1);
    cr.setWindow(1000 + 128, 256);
    shown = cr.shownImage();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) QCOMPARE(shownGrey(shown, x, y), std::clamp(crValue(x, y) - 1000, 0, 255));
}

void TestDicomViewer::flips_data() {
    QTest::addColumn<bool>("horizontal");
    QTest::addColumn<bool>("vertical");
    QTest::newRow("left to right") << true << false;
    QTest::newRow("top to bottom") << false << true;
    QTest::newRow("both") << true << true;
}

void TestDicomViewer::flips() {
    QFETCH(bool, horizontal);
    QFETCH(bool, vertical);
    DicomViewer v;
    prepare(v);
    v.setFile(m_ct);
    const QImage plain = v.shownImage();
    v.setHorizontalFlip(horizontal);
    v.setVerticalFlip(vertical);
    QCOMPARE(v.horizontalFlip(), horizontal);
    QCOMPARE(v.verticalFlip(), vertical);
    const QImage flipped = v.shownImage();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            QCOMPARE(shownGrey(flipped, horizontal ? W - 1 - x : x, vertical ? H - 1 - y : y), shownGrey(plain, x, y));
    // Toggled back, the picture is the plain one again.
    v.setHorizontalFlip(false);
    v.setVerticalFlip(false);
    QCOMPARE(v.shownImage(), plain);
}

// Zoom shows each image pixel as a block of zoom/100 screen pixels, centred.
void TestDicomViewer::zoom_data() {
    QTest::addColumn<int>("percent");
    QTest::newRow("100 %") << 100;
    QTest::newRow("200 %") << 200;
    QTest::newRow("400 %") << 400;
}

void TestDicomViewer::zoom() {
    QFETCH(int, percent);
    DicomViewer v;
    prepare(v);
    v.setFile(m_ct);
    const QImage fitted = v.shownImage();
    v.setFitToWindow(false);
    v.setZoom(percent);
    const QImage shown = v.shownImage();
    const int block = percent / 100;
    const QPoint origin((W * Scale - W * block) / 2, (H * Scale - H * block) / 2);
    for (const QPoint& p : {QPoint(0, 0), QPoint(5, 7), QPoint(W - 1, H - 1)})
        QCOMPARE(qRed(shown.pixel(origin + p * block)), shownGrey(fitted, p.x(), p.y()));
    // Outside the image: the background.
    QCOMPARE(shown.pixel(origin - QPoint(1, 1)), qRgb(0, 0, 0));
    // Smooth scaling blends the four nearest pixels: at 100 % it is the
    // picture itself; above, the last screen pixel of a pixel's block lies
    // (block - 1) / (2 block) of the way to the next pixel across and down.
    // (The window here is linear over all values, so greys blend as values.)
    v.setInterpolation(1);
    const QImage smooth = v.shownImage();
    if (percent == 100) {
        QCOMPARE(smooth, shown);
    } else {
        const double f = (block - 1) / (2.0 * block);
        for (const QPoint& a : {QPoint(5, 7), QPoint(0, 0), QPoint(10, 3)}) {
            const double g00 = shownGrey(fitted, a.x(), a.y()), g10 = shownGrey(fitted, a.x() + 1, a.y());
            const double g01 = shownGrey(fitted, a.x(), a.y() + 1), g11 = shownGrey(fitted, a.x() + 1, a.y() + 1);
            const double want = (1 - f) * (1 - f) * g00 + f * (1 - f) * (g10 + g01) + f * f * g11;
            const int got = qRed(smooth.pixel(origin + a * block + QPoint(block - 1, block - 1)));
            QVERIFY2(std::abs(got - want) <= 2, qPrintable(QString("%1 for %2").arg(got).arg(want)));
        }
    }
    v.setInterpolation(0);
    v.setFitToWindow(true);
    QCOMPARE(v.shownImage(), fitted);
}

// A multi-frame object is a stack of its frames, in every transfer syntax.
void TestDicomViewer::multiFrame_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("uncompressed") << "" << QStringList{};
    QTest::newRow("RLE") << "dcmcrle" << QStringList{};
    QTest::newRow("JPEG lossless") << "dcmcjpeg" << QStringList{"+e1"};
    QTest::newRow("JPEG-LS") << "dcmcjpls" << QStringList{};
    QTest::newRow("JPEG 2000") << "gdcmconv" << QStringList{"--j2k", "--quiet"};
    QTest::newRow("deflated") << "dcmconv" << QStringList{"+td"};
}

void TestDicomViewer::multiFrame() {
    QFETCH(QString, program);
    QFETCH(QStringList, options);
    const QString original = path("frames.dcm");
    if (!QFile::exists(original)) QVERIFY(makeFiveFrames(original));
    QString file = original;
    if (!program.isEmpty()) {
        file = path(QString("frames-%1.dcm").arg(program));
        QFile::remove(file);
        QVERIFY(DicomTest::RunTool(program, options << original << file));
    }
    DicomViewer v;
    v.resize(80, 80);
    v.setFile(file);
    QCOMPARE(v.frameCount(), 5);
    QCOMPARE(v.frameIndex(), 1);
    QCOMPARE(v.file(), file);

    auto grey = [&] { return qRed(v.shownImage().pixel(40, 40)); };
    // Each frame shows its own value through the object's window.
    QList<int> greys;
    for (int k = 1; k <= 5; ++k) {
        v.setFrameIndex(k);
        QCOMPARE(v.frameIndex(), k);
        greys << grey();
    }
    for (int k = 1; k < 5; ++k) QVERIFY2(greys[k] > greys[k - 1], "frames in order");

    // Stepping wraps round; out-of-range numbers show the nearest frame.
    v.setFrameIndex(5);
    v.stepFrame(1);
    QCOMPARE(v.frameIndex(), 1);
    QCOMPARE(grey(), greys[0]);
    v.stepFrame(-1);
    QCOMPARE(v.frameIndex(), 5);
    QCOMPARE(grey(), greys[4]);
    v.stepFrame(-2);
    QCOMPARE(v.frameIndex(), 3);
    v.setFrameIndex(0);
    QCOMPARE(v.frameIndex(), 1);
    v.setFrameIndex(99);
    QCOMPARE(v.frameIndex(), 5);
    QCOMPARE(v.file(), file);
}

// A multi-frame object whose frames each take one fragment or several, with
// the offset table filled in or left empty (as DICOM allows: a reader then
// finds each frame where its codestream starts), in each compression the
// tools write: every frame is shown, and equals the original within the
// codec's loss, whole and reduced.
void TestDicomViewer::fragmentedFrames_data() {
    QTest::addColumn<QStringList>("program");
    QTest::addColumn<bool>("several");  // fragments a frame
    QTest::addColumn<bool>("table");    // the offset table filled in
    QTest::addColumn<double>("loss");   // the largest difference from the original; -1: lossy, by the mean
    struct Codec {
        const char* name;
        QStringList program;
        double loss;
        bool split;  // frames in several fragments allowed
    };
    const QList<Codec> codecs{
        {"JPEG lossless", {"dcmcjpeg", "+el"}, 0, true},
        {"JPEG lossless SV1", {"dcmcjpeg", "+e1"}, 0, true},
        {"JPEG extended", {"dcmcjpeg", "+ee"}, -1, true},
        {"JPEG-LS lossless", {"dcmcjpls"}, 0, true},
        {"JPEG-LS near-lossless", {"dcmcjpls", "+en"}, 2, true},
        // RLE frames are one fragment each.
        {"RLE", {"dcmcrle"}, 0, false},
        {"JPEG 2000 lossless", {"gdcmconv", "--j2k"}, 0, true},
    };
    for (const Codec& c : codecs)
        for (bool several : {false, true})
            for (bool table : {true, false}) {
                if (several && !c.split) continue;
                QTest::newRow(qPrintable(QString("%1, %2, table %3")
                                             .arg(c.name, several ? "several fragments a frame" : "one fragment a frame",
                                                  table ? "filled in" : "empty")))
                    << c.program << several << table << c.loss;
            }
}

void TestDicomViewer::fragmentedFrames() {
    QFETCH(QStringList, program);
    QFETCH(bool, several);
    QFETCH(bool, table);
    QFETCH(double, loss);
    // Four frames of 64 x 64 12-bit values, each its own level and a
    // little noise (a frame codes to several kilobytes).
    constexpr int Side = 64, Frames = 4;
    auto original = [](int frame, int x, int y) {
        quint32 noise = quint32(frame * 4096 + y * Side + x) * 2654435761u;
        return frame * 700 + x * 8 + y * 4 + int(noise >> 26);
    };
    const QString plain = path("fragmented-original.dcm");
    if (!QFile::exists(plain)) {
        Monochrome m;
        m.width = m.height = Side;
        m.frames = Frames;
        m.bitsStored = 12;
        QVector<int> values;
        for (int f = 0; f < Frames; ++f)
            for (int y = 0; y < Side; ++y)
                for (int x = 0; x < Side; ++x) values << original(f, x, y);
        QVERIFY(DicomTest::MakeMonochrome(plain, m, values));
    }
    const QString file = rowFile("fragmented");
    QFile::remove(file);
    if (program[0] == "gdcmconv") {
        // GDCM writes a fragment a frame and no table: the fragments cut in
        // pieces of 1000 bytes, and the table filled in, here.
        const QString coded = file + ".coded.dcm";
        QVERIFY(DicomTest::RunTool("gdcmconv", program.mid(1) << "--quiet" << plain << coded));
        QVERIFY(DicomTest::EditFragments(coded, file, [&](QList<QByteArray>& items) {
            QList<QByteArray> out{QByteArray()};
            QByteArray offsets;
            quint32 at = 0;
            for (int k = 1; k < items.size(); ++k) {
                for (int b = 0; b < 4; ++b) offsets.append(char((at >> (8 * b)) & 0xff));
                QByteArray frame = items[k];
                if (frame.size() % 2) frame.append('\0');
                const int piece = several ? 1000 : int(frame.size());
                for (int p = 0; p < frame.size(); p += piece) {
                    out << frame.mid(p, piece);
                    at += 8 + quint32(out.last().size());
                }
            }
            if (table) out[0] = offsets;
            items = out;
        }));
    } else {
        QStringList args = program.mid(1);
        if (several) args << "+fs" << "1";
        if (!table) args << "-ot";
        QVERIFY(DicomTest::RunTool(program[0], args << plain << file));
    }
    DicomFrameStack stack;
    QVERIFY(stack.open(file));
    QCOMPARE(stack.count(), Frames);
    for (int k = 0; k < Frames; ++k) {
        const DicomFramePtr f = stack.frame(k);
        QVERIFY2(f, qPrintable(QString("frame %1 not shown (fault %2)").arg(k + 1).arg(int(stack.fault(k)))));
        QCOMPARE(f->width, Side);
        double largest = 0, sum = 0;
        for (int y = 0; y < Side; ++y)
            for (int x = 0; x < Side; ++x) {
                const double d = std::abs(f->value(x, y) - original(k, x, y));
                largest = std::max(largest, d);
                sum += d;
            }
        if (loss >= 0)
            QVERIFY2(largest <= loss, qPrintable(QString("frame %1: %2 off").arg(k + 1).arg(largest)));
        else
            QVERIFY2(sum / (Side * Side) <= 12, qPrintable(QString("frame %1: %2 off on average").arg(k + 1).arg(sum / (Side * Side))));
        // Reduced, as a tile shows it.
        const DicomFramePtr reduced = stack.frame(k, 4);
        QVERIFY2(reduced, qPrintable(QString("frame %1 not shown reduced").arg(k + 1)));
        QVERIFY(std::abs(reduced->value(Side / 2, Side / 2) - original(k, Side / 2, Side / 2)) < 80);
    }
    // The viewer on the last frame.
    DicomViewer v;
    v.resize(64, 64);
    v.setFile(file);
    v.setFrameIndex(Frames);
    v.shownImage();
    QCOMPARE(v.message(), QString());
}

// Opening a long stack decodes only the frames shown.
void TestDicomViewer::longStackDecodesOnlyWhatIsShown() {
    const QString file = path("long.dcm");
    QVERIFY(makeFiveFrames(file, 1000, 4));
    QElapsedTimer t;
    t.start();
    DicomViewer v;
    v.resize(64, 64);
    v.setFile(file);
    QCOMPARE(v.frameCount(), 1000);
    v.shownImage();
    QCOMPARE(v.decodeCount(), 1);
    v.setFrameIndex(700);
    v.shownImage();
    QCOMPARE(v.decodeCount(), 2);
    v.setTileLayout(2, 2);
    v.shownImage();
    QCOMPARE(v.decodeCount(), 5);
    QVERIFY2(t.elapsed() < 30000, qPrintable(QString("%1 ms").arg(t.elapsed())));
}

// A series is a stack of one frame per file, in the order given.
void TestDicomViewer::series() {
    QStringList files;
    for (int i = 0; i < 6; ++i) {
        const QString file = path(QString("series-%1.dcm").arg(i));
        Monochrome m;
        m.width = m.height = 4;
        m.attributes = {"(0028,1050) DS [300]", "(0028,1051) DS [600]"};
        QVERIFY(DicomTest::MakeMonochrome(file, m, QVector<int>(16, i * 100)));
        files << file;
    }
    DicomViewer v;
    v.resize(40, 40);
    auto grey = [&] { return qRed(v.shownImage().pixel(20, 20)); };

    v.setFile(files[0], files);
    QCOMPARE(v.frameCount(), 6);
    QCOMPARE(v.frameIndex(), 1);
    QCOMPARE(v.file(), files[0]);
    QCOMPARE(v.decodeCount(), 1);
    QList<int> greys;
    for (int k = 1; k <= 6; ++k) {
        v.setFrameIndex(k);
        // The file shown is the k-th of the series.
        QCOMPARE(v.file(), files[k - 1]);
        greys << grey();
    }
    for (int k = 1; k < 6; ++k) QVERIFY2(greys[k] > greys[k - 1], "files in the order given");
    v.stepFrame(1);
    QCOMPARE(v.frameIndex(), 1);
    v.stepFrame(-1);
    QCOMPARE(v.file(), files[5]);

    // Opening a file of the series shows its own position.
    v.setFile(files[3], files);
    QCOMPARE(v.frameIndex(), 4);
    QCOMPARE(grey(), greys[3]);
    // A file alone, or one not in the series given, is a stack of its own.
    v.setFile(files[3]);
    QCOMPARE(v.frameCount(), 1);
    v.setFile(m_ct, files);
    QCOMPARE(v.frameCount(), 1);
    QCOMPARE(v.file(), m_ct);

    // A file of the series that cannot be read shows why in its place;
    // the others still show.
    QStringList broken = files;
    broken[2] = path("series-missing.dcm");
    v.setFile(broken[0], broken);
    v.setFrameIndex(3);
    QCOMPARE(v.file(), broken[2]);
    QCOMPARE(v.message(), Unreadable);
    v.setFrameIndex(4);
    QCOMPARE(grey(), greys[3]);
}

// Shown on the screen, each step decodes the next frame ahead on a worker
// thread; every frame shown is still the right one, either way round, after
// a wrap, and after another file is opened in the middle of it.
void TestDicomViewer::steppingDecodesAhead() {
    QStringList files;
    QList<int> values;
    for (int i = 0; i < 8; ++i) {
        const QString file = path(QString("ahead-%1.dcm").arg(i));
        Monochrome m;
        m.width = m.height = 4;
        m.attributes = {"(0028,1050) DS [400]", "(0028,1051) DS [800]"};
        QVERIFY(DicomTest::MakeMonochrome(file, m, QVector<int>(16, i * 100)));
        files << file;
    }
    const QString frames = path("ahead-frames.dcm");
    QVERIFY(makeFiveFrames(frames, 8));
    DicomViewer v;
    v.resize(40, 40);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    auto grey = [&] { return qRed(v.grab().toImage().pixel(20, 20)); };

    for (const QString& kind : {QString("series"), QString("multi-frame")}) {
        if (kind == "series")
            v.setFile(files[0], files);
        else
            v.setFile(frames);
        QCOMPARE(v.frameCount(), 8);
        QList<int> greys;
        for (int k = 1; k <= 8; ++k) {
            DicomViewer single;
            single.resize(40, 40);
            single.setFile(kind == "series" ? files[k - 1] : frames);
            single.setFrameIndex(k);
            greys << qRed(single.shownImage().pixel(20, 20));
        }
        const QList<int> steps{1, 1, 1, -1, -1, -1, -1, 1, 1, 1, 1, 1, 1, 1, 1};
        int expected = 1;
        for (int step : steps) {
            v.stepFrame(step);
            expected = (expected - 1 + step + 8) % 8 + 1;
            QCOMPARE(v.frameIndex(), expected);
            // Drawn when it comes: the step does not wait for it.
            QTRY_COMPARE_WITH_TIMEOUT(grey(), greys[expected - 1], 30000);
        }
        // Decoding stays close to what is shown: no more than one frame
        // ahead of each step.
        QVERIFY2(v.decodeCount() <= int(steps.size()) + 2, qPrintable(QString::number(v.decodeCount())));
    }
    // Another file while a frame is being decoded ahead shows that file.
    v.setFile(files[0], files);
    v.stepFrame(1);
    v.repaint();
    v.setFile(m_ct);
    QCOMPARE(v.frameCount(), 1);
    QCOMPARE(v.grab().toImage(), [&] {
        DicomViewer other;
        other.resize(40, 40);
        other.setFile(m_ct);
        return other.shownImage();
    }());
}

// Tiles show consecutive frames, row by row, from the current one.
void TestDicomViewer::tiles() {
    const QString file = path("tiles.dcm");
    QVERIFY(makeFiveFrames(file));
    DicomViewer single, v;
    single.resize(100, 100);
    v.resize(200, 200);
    single.setFile(file);
    v.setFile(file);
    QList<int> greys;
    for (int k = 1; k <= 5; ++k) {
        single.setFrameIndex(k);
        greys << qRed(single.shownImage().pixel(50, 50));
    }
    v.setTileLayout(2, 2);
    QCOMPARE(v.tileRows(), 2);
    QCOMPARE(v.tileColumns(), 2);
    QImage shown = v.shownImage();
    const QPoint centres[] = {{50, 50}, {150, 50}, {50, 150}, {150, 150}};
    for (int t = 0; t < 4; ++t) QCOMPARE(qRed(shown.pixel(centres[t])), greys[t]);
    // From frame 3: frames 3, 4, 5 and an empty tile.
    v.setFrameIndex(3);
    shown = v.shownImage();
    QCOMPARE(qRed(shown.pixel(centres[0])), greys[2]);
    QCOMPARE(qRed(shown.pixel(centres[2])), greys[4]);
    QCOMPARE(shown.pixel(centres[3]), qRgb(0, 0, 0));
    // Every second frame.
    v.setFrameIndex(1);
    v.setTileLayout(1, 3, 2);
    shown = v.shownImage();
    QCOMPARE(qRed(shown.pixel(33, 100)), greys[0]);
    QCOMPARE(qRed(shown.pixel(100, 100)), greys[2]);
    QCOMPARE(qRed(shown.pixel(166, 100)), greys[4]);
    // The largest layout.
    v.setTileLayout(5, 6);
    QCOMPARE(v.tileRows(), 5);
    QCOMPARE(v.tileColumns(), 6);

    // Tiles of a long series keep what they show: a new window or a
    // repaint decodes nothing again, and each tile shows its frame.
    QStringList files;
    for (int i = 0; i < 40; ++i) {
        const QString f = path(QString("tiles-series-%1.dcm").arg(i));
        Monochrome m;
        m.width = m.height = 64;
        m.attributes = {"(0028,1050) DS [2000]", "(0028,1051) DS [4000]"};
        QVERIFY(DicomTest::MakeMonochrome(f, m, QVector<int>(64 * 64, i * 100)));
        files << f;
    }
    DicomViewer series;
    series.resize(120, 100);
    series.setInterpolation(0);
    series.setTileLayout(5, 6);
    series.setFile(files[0], files);
    const QImage page = series.shownImage();
    const int decoded = series.decodeCount();
    QVERIFY2(decoded <= 31, qPrintable(QString::number(decoded)));
    series.setWindow(2000, 3000);
    series.shownImage();
    series.setWindow(2000, 4000);
    QCOMPARE(series.shownImage(), page);
    QCOMPARE(series.decodeCount(), decoded);
    for (int t = 0; t < 30; ++t) {
        const QPoint centre(20 * (t % 6) + 10, 20 * (t / 6) + 10);
        // Window 2000 / 4000: value v shows ((v - 1999.5) / 3999 + 0.5) x 255.
        QCOMPARE(qRed(page.pixel(centre)), std::clamp(int(((t * 100 - 1999.5) / 3999 + 0.5) * 255 + 0.5), 0, 255));
    }
}

// On the screen a page of tiles is drawn as its frames come: a tile whose
// frame is still being read is left black while the others are drawn, and
// is drawn once it comes; no frame is decoded twice on the way.
void TestDicomViewer::tilesShowAsTheyCome() {
    // Frame 4 is a pipe: reading it waits until the test lets it go (empty,
    // so that its tile then says it cannot be read).
    QStringList files;
    for (int i = 0; i < 6; ++i) files << path(QString("coming-%1.dcm").arg(i));
    DicomViewer v;
    // Let go before the viewer goes, should it wait for its decodes.
    HeldPipes pipe({files[4]});
    QVERIFY(pipe.made());
    for (int i = 0; i < 6; ++i)
        if (i != 4) QVERIFY(makeUniform(files[i], 64, 1000 + i * 300));

    v.resize(120, 80);  // tiles of 40 x 40
    v.setInterpolation(0);
    v.setTileLayout(2, 3);
    v.setFile(files[0], files);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    auto centre = [](int t) { return QPoint(40 * (t % 3) + 20, 40 * (t / 3) + 20); };
    // The frames that can be read show while the pipe is still being read.
    QImage shown;
    QVERIFY(comes([&] {
        shown = v.grab().toImage();
        return v.tilesWaiting() == 1 && qRed(shown.pixel(centre(5))) == uniformGrey(2500);
    }));
    for (int t : {0, 1, 2, 3, 5}) QCOMPARE(qRed(shown.pixel(centre(t))), uniformGrey(1000 + t * 300));
    QVERIFY2(!pipe.letGoForTheTestThread(), "the viewer's own thread read the pipe");
    QVERIFY(!pipe.letGoAlready());
    const QRect pipeTile(40, 40, 40, 40);
    QCOMPARE(litPixels(shown, pipeTile.adjusted(1, 1, -1, -1)), 0);
    // Each frame read once, for its tile.
    QCOMPARE(v.decodeCount(), 6);

    // Its tile is drawn when it comes, without another paint being asked.
    pipe.letGo();
    QVERIFY(comes([&] { return v.tilesWaiting() == 0; }));
    shown = v.grab().toImage();
    QVERIFY2(litPixels(shown, pipeTile) > 10, "the pipe's tile says why it shows nothing");
    for (int t : {0, 1, 2, 3, 5}) QCOMPARE(qRed(shown.pixel(centre(t))), uniformGrey(1000 + t * 300));
}

// Another series opened while the tiles of the one before are still being
// decoded: every tile of the new series is drawn as its frame comes,
// without a paint being asked for, and shows its own frame. A decode for
// the series closed neither keeps the new one's frame of the same place
// from being decoded nor stands in for it.
void TestDicomViewer::seriesSwitchedWhileDecoding_data() {
    QTest::addColumn<bool>("held");  // the first series' reads held until the second is drawn
    QTest::addColumn<int>("rounds");
    QTest::newRow("first series' reads held") << true << 1;
    // Lossless JPEG frames, decoded for some tens of milliseconds each.
    QTest::newRow("opened 20 to 60 ms after") << false << 3;
}

void TestDicomViewer::seriesSwitchedWhileDecoding() {
    QFETCH(bool, held);
    QFETCH(int, rounds);
    // Five held reads leave a decoding thread free for the second series
    // only on six cores or more (givenUpReadsKeepTheirThreads: the others
    // wait for the held reads).
    if (held && QThread::idealThreadCount() < 6) QSKIP("the held reads take every decoding thread");
    const QString kind = held ? "held" : "timed";
    // Two series of six frames of one size, each frame its own grey (with a
    // little noise, kind to nothing). With held, all but the first of the
    // first series (whose header gives the tiles' reduction) are pipes.
    const int side = held ? 256 : 1200;
    QStringList first, second;
    QList<int> values;
    for (int i = 0; i < 6; ++i) {
        first << path(QString("switch-%1-a%2.dcm").arg(kind).arg(i));
        second << path(QString("switch-%1-b%2.dcm").arg(kind).arg(i));
        values << 1000 + i * 300;
    }
    DicomViewer v;
    // Let go before the viewer goes, should it wait for its decodes.
    std::optional<HeldPipes> pipes;
    if (held) {
        pipes.emplace(first.mid(1));
        QVERIFY(pipes->made());
    }
    auto make = [&](const QString& file, int value) {
        return makeNoisy(file, side, value, held ? QStringList() : QStringList{"dcmcjpeg", "+e1"});
    };
    for (int i = 0; i < 6; ++i) {
        if (!held || i == 0) QVERIFY(make(first[i], values[5 - i]));
        QVERIFY(make(second[i], values[i]));
    }

    v.resize(300, 200);  // tiles of 100 x 100
    v.setInterpolation(0);
    v.setTileLayout(2, 3);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    // The paints of the viewer, all of its own asking.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++count;
            return false;
        }
    } paints;
    v.installEventFilter(&paints);
    auto centre = [](int t) { return QPoint(100 * (t % 3) + 50, 100 * (t / 3) + 50); };
    for (int round = 0; round < rounds; ++round) {
        v.setFile(first[0], first);
        if (held) {
            // The first series' frames are being read: their decodes wait
            // in the pipes.
            const int readers = std::min(5, QThread::idealThreadCount());
            QVERIFY(comes([&] { return HeldPipes::readersWaiting() >= readers; }));
        } else {
            QTest::qWait(20 + QRandomGenerator::global()->bounded(41));
        }
        v.setFile(second[0], second);
        const int before = paints.count;
        QVERIFY2(comes([&] { return paints.count > before && v.tilesWaiting() == 0; }),
                 qPrintable(QString("round %1: %2 tiles never drawn").arg(round).arg(v.tilesWaiting())));
        if (held) QVERIFY(!pipes->letGoAlready());
        const QImage shown = v.grab().toImage();
        for (int t = 0; t < 6; ++t)
            QVERIFY2(std::abs(qRed(shown.pixel(centre(t))) - uniformGrey(values[t])) <= 1,
                     qPrintable(QString("round %1, tile %2: grey %3, not %4")
                                    .arg(round)
                                    .arg(t)
                                    .arg(qRed(shown.pixel(centre(t))))
                                    .arg(uniformGrey(values[t]))));
    }
    if (held) {
        // The first series' decodes end unseen.
        pipes->letGo();
        QVERIFY(comes([] { return HeldPipes::readersWaiting() == 0; }));
        const QImage shown = v.grab().toImage();
        for (int t = 0; t < 6; ++t) QVERIFY(std::abs(qRed(shown.pixel(centre(t))) - uniformGrey(values[t])) <= 1);
    }
}

// Closing the viewer while its tiles are being decoded returns at once:
// what it gave up ends on its own threads, unseen.
void TestDicomViewer::closingWaitsForNoDecode() {
    QStringList files;
    for (int i = 0; i < 6; ++i) files << path(QString("closing-%1.dcm").arg(i));
    HeldPipes pipes(files.mid(1));
    QVERIFY(pipes.made());
    QVERIFY(makeUniform(files[0], 64, 1000));
    auto* v = new DicomViewer;
    v->resize(120, 80);
    v->setTileLayout(2, 3);
    v->setFile(files[0], files);
    v->show();
    QVERIFY(QTest::qWaitForWindowExposed(v));
    QVERIFY(comes([] { return HeldPipes::readersWaiting() >= std::min(5, QThread::idealThreadCount()); }));
    // A viewer that waits for its decodes would wait for the pipes: they are
    // let go after 10 s, far beyond any frame's time.
    pipes.letGoAfter(10000);
    QElapsedTimer t;
    t.start();
    delete v;
    const qint64 closing = t.elapsed();
    QVERIFY2(closing < 3000, qPrintable(QString("closing took %1 ms").arg(closing)));
    QVERIFY(!pipes.letGoAlready());
}

// Moving to a page whose frames are still to be read draws what it can at
// once: the viewer's own thread reads no frame of its tiles, and a tile is
// drawn when its frame comes.
void TestDicomViewer::pagingWaitsForNoDecode() {
    // Thirteen frames in 2 x 3 tiles: the third page holds the last alone, a
    // pipe (not among the frames decoded ahead of the first page).
    QStringList files;
    for (int i = 0; i < 13; ++i) files << path(QString("paging-%1.dcm").arg(i));
    DicomViewer v;
    // Let go before the viewer goes, should it wait for its decodes.
    HeldPipes pipe({files[12]});
    QVERIFY(pipe.made());
    for (int i = 0; i < 12; ++i) QVERIFY(makeUniform(files[i], 64, 1000 + i * 200));
    v.resize(120, 80);
    v.setInterpolation(0);
    v.setTileLayout(2, 3);
    v.setFile(files[0], files);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QVERIFY(comes([&] { return v.decodeCount() >= 6 && v.tilesWaiting() == 0; }));

    v.setFrameIndex(13);
    QVERIFY(comes([&] { return HeldPipes::readersWaiting() == 1 || pipe.letGoAlready(); }));
    QVERIFY2(!pipe.letGoForTheTestThread(), "the viewer's own thread read the page's frame");
    QVERIFY(!pipe.letGoAlready());
    QCOMPARE(v.tilesWaiting(), 1);
    pipe.letGo();
    QVERIFY(comes([&] { return v.tilesWaiting() == 0; }));
    QVERIFY2(litPixels(v.grab().toImage(), QRect(0, 0, 40, 40)) > 10, "the frame's tile says why it shows nothing");
}

// Pages turned quickly while every frame of them is still being read: the
// reads given up keep their threads until they end, no more frames are read
// at once than the machine has cores however many pages are turned, and no
// thread is made for them.
void TestDicomViewer::pagingKeepsToTheCores() {
    const int cores = QThread::idealThreadCount();
    const int tiles = 6, pages = 12;  // 2 x 3
    QStringList files;
    for (int i = 0; i < tiles * pages; ++i) files << path(QString("fast-%1.dcm").arg(i));
    DicomViewer v;
    // The first frame is a file (its header gives the tiles' reduction);
    // every other frame is a pipe. Let go before the viewer goes.
    HeldPipes pipes(files.mid(1));
    QVERIFY(pipes.made());
    QVERIFY(makeUniform(files[0], 64, 1000));
    auto threads = [] { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); };
    v.resize(120, 80);
    v.setTileLayout(2, 3);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    const int threadsBefore = threads();
    v.setFile(files[0], files);
    v.repaint();
    for (int page = 1; page < pages; ++page) {
        v.setFrameIndex(page * tiles + 1);
        v.repaint();
        QTest::qWait(5);
    }
    QVERIFY(comes([&] { return HeldPipes::readersWaiting() >= std::min(cores, tiles * pages - 1); }));
    // Time enough for more reads to start, were they to.
    QTest::qWait(300);
    QVERIFY2(HeldPipes::readersWaiting() <= cores,
             qPrintable(QString("%1 frames read at once on %2 cores").arg(HeldPipes::readersWaiting()).arg(cores)));
    QVERIFY2(threads() <= threadsBefore, qPrintable(QString("%1 threads, %2 before").arg(threads()).arg(threadsBefore)));
    QCOMPARE(v.tilesWaiting(), tiles);
    QVERIFY2(!pipes.letGoForTheTestThread(), "the viewer's own thread read a page's frame");
    // The reads end: the last page is drawn, each tile saying why.
    pipes.letGo();
    QVERIFY(comes([&] { return v.tilesWaiting() == 0; }));
    QVERIFY(threads() <= threadsBefore);
}

// Every decoding thread held by a read of a page given up: the next page's
// frames wait for a thread rather than being read beside them, and each
// thread that a given-up read leaves goes to them; the one still held keeps
// its thread.
void TestDicomViewer::givenUpReadsKeepTheirThreads() {
    const int cores = QThread::idealThreadCount();
    // Enough tiles that a page's pipes take every thread.
    int side = 1;
    while (side * side < cores + 1) ++side;
    if (side > 6) QSKIP("more cores than a page has tiles");
    const int tiles = side * side;
    QStringList files;
    QList<int> values;
    for (int i = 0; i < 2 * tiles; ++i) files << path(QString("kept-%1.dcm").arg(i));
    DicomViewer v;
    // The first page: a file (for the tiles' reduction), then a pipe for
    // each thread, one of which is let go only at the end, then files. The
    // second page: files.
    HeldPipes lastPipe({files[cores]});
    HeldPipes pipes(files.mid(1, cores - 1));
    QVERIFY(pipes.made() && lastPipe.made());
    QVERIFY(makeUniform(files[0], 64, 1000));
    for (int i = cores + 1; i < tiles; ++i) QVERIFY(makeUniform(files[i], 64, 1000));
    for (int i = tiles; i < 2 * tiles; ++i) {
        values << 500 + (i - tiles) * 100;
        QVERIFY(makeUniform(files[i], 64, values.last()));
    }
    v.resize(40 * side, 40 * side);
    v.setInterpolation(0);
    v.setTileLayout(side, side);
    v.setFile(files[0], files);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QVERIFY(comes([&] { return HeldPipes::readersWaiting() == cores; }));

    v.setFrameIndex(tiles + 1);
    v.repaint();
    // Time enough for the new page to be read, were it read beside them.
    QTest::qWait(300);
    QCOMPARE(v.tilesWaiting(), tiles);
    QCOMPARE(HeldPipes::readersWaiting(), cores);
    // All but one of the reads given up end: their threads read the page.
    pipes.letGo();
    QVERIFY(comes([&] { return v.tilesWaiting() == 0; }));
    QCOMPARE(HeldPipes::readersWaiting(), 1);
    QVERIFY(!lastPipe.letGoAlready());
    const QImage shown = v.grab().toImage();
    for (int t = 0; t < tiles; ++t)
        QCOMPARE(qRed(shown.pixel(40 * (t % side) + 20, 40 * (t / side) + 20)), uniformGrey(values[t]));
    QVERIFY2(!pipes.letGoForTheTestThread() && !lastPipe.letGoForTheTestThread(),
             "the viewer's own thread read a page's frame");
}

// Pages turned in one tile while their frames are still to be decoded,
// every decoding thread held or the decoders' memory: each turn returns at
// once with the frame before still drawn, the window thread neither decodes
// them nor waits for them nor makes a thread (OpenJPEG's would be seen),
// and once the decodes are let go the last page asked for is drawn, the
// pages turned past never decoded.
void TestDicomViewer::pagingOneTileWaitsForNoDecode_data() {
    QTest::addColumn<QString>("hold");
    QTest::addColumn<QStringList>("coder");
    for (const char* hold : {"threads", "memory"}) {
        QTest::addRow("%s held, JPEG 2000", hold) << QString(hold) << QStringList{"gdcmconv", "--j2k", "--quiet"};
        QTest::addRow("%s held, lossless JPEG", hold) << QString(hold) << QStringList{"dcmcjpeg", "+e1"};
    }
}

void TestDicomViewer::pagingOneTileWaitsForNoDecode() {
    QFETCH(QString, hold);
    QFETCH(QStringList, coder);
    constexpr int Frames = 12;
    QStringList files;
    QList<int> values;
    for (int i = 0; i < Frames; ++i) {
        files << path(QString("one-tile-%1-%2.dcm").arg(coder[0]).arg(i));
        values << 1000 + i * 200;
        if (!QFile::exists(files.last())) QVERIFY(makeNoisy(files.last(), 512, values.last(), coder));
    }
    DicomViewer v;
    v.resize(100, 100);
    v.setInterpolation(0);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    auto drawn = [&](int frame) {
        return std::abs(qRed(v.grab().toImage().pixel(50, 50)) - uniformGrey(values[frame - 1])) <= 1;
    };
    v.setFile(files[0], files);
    QVERIFY(comes([&] { return v.tilesWaiting() == 0 && drawn(1); }));
    // The frame after it decoded ahead, and the threads at rest.
    QVERIFY(comes([] { return DecodePool::Now().running == 0; }));

    ThreadWatch watch;
    HeldDecodes held(hold == "threads" ? HeldDecodes::Threads : HeldDecodes::Memory);
    QVERIFY(comes([&] { return held.holding(); }));
    // A window thread that waited for the held decodes would wait until
    // then, far beyond any frame's time.
    held.letGoAfter(10000);
    const int threadsBefore = ThreadWatch::count();
    watch.restart();
    const int decodedBefore = v.decodeCount();

    // The frame decoded ahead is drawn at once.
    v.stepFrame(1);
    v.repaint();
    QCOMPARE(v.tilesWaiting(), 0);
    QVERIFY(drawn(2));
    // PageDown held: pages whose frames are still to come.
    for (int page = 3; page < Frames; ++page) {
        v.stepFrame(1);
        v.repaint();
        QVERIFY2(!held.letGoAlready(), qPrintable(QString("the turn to page %1 waited for the held decodes").arg(page)));
        QCOMPARE(v.frameIndex(), page);
        QCOMPARE(v.tilesWaiting(), 1);
        QVERIFY2(drawn(2), "the frame drawn before stays until the new one comes");
    }
    QVERIFY2(watch.most() <= threadsBefore,
             qPrintable(QString("%1 threads while paging, %2 before").arg(watch.most()).arg(threadsBefore)));
    // Every thread held: nothing was decoded, here nor there.
    if (hold == "threads") QCOMPARE(v.decodeCount(), decodedBefore);
    // The memory held: the decodes given up while they waited for room end
    // (each counted as it started).
    QVERIFY(comes([] { return DecodePool::Now().givenUp == 0; }));
    const int decodedHeld = v.decodeCount();

    held.letGo();
    QVERIFY(comes([&] { return v.tilesWaiting() == 0 && drawn(Frames - 1); }));
    // The last page asked for and the one after it, no more: the pages
    // turned past are not worked through.
    QVERIFY2(v.decodeCount() - decodedHeld <= 2,
             qPrintable(QString("%1 frames decoded once let go").arg(v.decodeCount() - decodedHeld)));
    QVERIFY(watch.most() <= threadsBefore);
}

// Opening in one tile while every decoding thread is held: a file alone is
// decoded as it is opened (one that cannot be shown is refused at once); a
// series' opened frame is read at once where reading it decodes nothing,
// else decoded on the decoding threads, the window black until it comes.
void TestDicomViewer::openingInOneTile_data() {
    QTest::addColumn<QStringList>("coder");
    QTest::addColumn<bool>("alone");
    QTest::addColumn<bool>("atOnce");
    const QStringList j2k{"gdcmconv", "--j2k", "--quiet"};
    QTest::newRow("series of JPEG 2000 frames") << j2k << false << false;
    QTest::newRow("series of lossless JPEG frames") << QStringList{"dcmcjpeg", "+e1"} << false << false;
    QTest::newRow("series of uncompressed frames") << QStringList{} << false << true;
    QTest::newRow("JPEG 2000 file alone") << j2k << true << true;
}

void TestDicomViewer::openingInOneTile() {
    QFETCH(QStringList, coder);
    QFETCH(bool, alone);
    QFETCH(bool, atOnce);
    QStringList files;
    QList<int> values;
    for (int i = 0; i < 3; ++i) {
        files << rowFile(QString("opening-%1").arg(i));
        values << 1500 + i * 500;
        QFile::remove(files.last());
        QVERIFY(makeNoisy(files.last(), 128, values.last(), coder));
    }
    DicomViewer v;
    v.resize(100, 100);
    v.setInterpolation(0);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    QVERIFY(comes([] { return DecodePool::Now().running == 0; }));
    HeldDecodes held(HeldDecodes::Threads);
    QVERIFY(comes([&] { return held.holding(); }));
    held.letGoAfter(10000);

    if (alone)
        v.setFile(files[0]);
    else
        v.setFile(files[0], files);
    v.repaint();
    QVERIFY(!held.letGoAlready());
    QCOMPARE(v.frameIndex(), 1);
    QCOMPARE(v.file(), files[0]);
    const QImage shown = v.grab().toImage();
    if (atOnce) {
        QCOMPARE(v.tilesWaiting(), 0);
        QVERIFY(std::abs(qRed(shown.pixel(50, 50)) - uniformGrey(values[0])) <= 1);
    } else {
        QCOMPARE(v.tilesWaiting(), 1);
        QCOMPARE(litPixels(shown, shown.rect()), 0);
        QCOMPARE(shown.pixel(50, 50), qRgb(0, 0, 0));
    }
    held.letGo();
    QVERIFY(comes([&] {
        return v.tilesWaiting() == 0 && std::abs(qRed(v.grab().toImage().pixel(50, 50)) - uniformGrey(values[0])) <= 1;
    }));
}

// The picture written (image capture) while the frame asked for is still
// to come is of that frame, not of the one still drawn; the window draws it
// from then on.
void TestDicomViewer::captureOfAFrameStillToCome() {
    QStringList files;
    QList<int> values;
    for (int i = 0; i < 3; ++i) {
        files << path(QString("capture-%1.dcm").arg(i));
        values << 1500 + i * 500;
        QVERIFY(makeNoisy(files.last(), 128, values.last(), {"gdcmconv", "--j2k", "--quiet"}));
    }
    DicomViewer v;
    v.resize(100, 100);
    v.setInterpolation(0);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    auto grey = [](const QImage& image) { return qRed(image.pixel(50, 50)); };
    v.setFile(files[0], files);
    QVERIFY(comes([&] { return v.tilesWaiting() == 0 && std::abs(grey(v.grab().toImage()) - uniformGrey(values[0])) <= 1; }));
    QVERIFY(comes([] { return DecodePool::Now().running == 0; }));
    HeldDecodes held(HeldDecodes::Threads);
    QVERIFY(comes([&] { return held.holding(); }));
    held.letGoAfter(10000);

    v.setFrameIndex(3);
    v.repaint();
    QCOMPARE(v.tilesWaiting(), 1);
    QVERIFY(std::abs(grey(v.grab().toImage()) - uniformGrey(values[0])) <= 1);
    const QString shot = path("capture-still-to-come.bmp");
    QVERIFY(v.saveImage(shot));
    QVERIFY(std::abs(grey(QImage(shot)) - uniformGrey(values[2])) <= 1);
    v.repaint();
    QCOMPARE(v.tilesWaiting(), 0);
    QVERIFY(std::abs(grey(v.grab().toImage()) - uniformGrey(values[2])) <= 1);
    QVERIFY(!held.letGoAlready());
}

// A large uncompressed monochrome frame shown in a tile is decoded a band
// of rows at a time: the tile shows exactly what the whole frame reduced
// shows, and decoding it holds far less than the frame itself.
void TestDicomViewer::largeFramesTiledInBands_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("bits");        // allocated; stored 12 for 16
    QTest::addColumn<bool>("isSigned");
    QTest::addColumn<QString>("photometric");
    QTest::addColumn<QStringList>("attributes");  // name=value
    QTest::addColumn<int>("factor");
    // Several bands (of about a megabyte), blocks cut at the edges.
    QTest::newRow("CT, rescale -1024") << 1001 << 1603 << 16 << false << "MONOCHROME2"
                                      << QStringList{"RescaleIntercept=-1024", "RescaleSlope=1", "WindowCenter=40",
                                                     "WindowWidth=400", "PixelSpacing=0.5\\0.7"}
                                      << 7;
    QTest::newRow("signed") << 900 << 1500 << 16 << true << "MONOCHROME2" << QStringList{} << 3;
    QTest::newRow("8-bit") << 1500 << 1400 << 8 << false << "MONOCHROME2" << QStringList{} << 4;
    QTest::newRow("MONOCHROME1") << 1000 << 1200 << 16 << false << "MONOCHROME1" << QStringList{} << 5;
    QTest::newRow("fractional slope") << 800 << 1400 << 16 << false << "MONOCHROME2"
                                      << QStringList{"RescaleIntercept=-3.5", "RescaleSlope=0.25"} << 6;
    QTest::newRow("negative slope") << 800 << 1400 << 16 << true << "MONOCHROME2"
                                    << QStringList{"RescaleIntercept=100", "RescaleSlope=-0.5"} << 2;
    // 32 MB of pixels: the memory a tile of it holds is measured.
    QTest::newRow("4000 x 4000") << 4000 << 4000 << 16 << false << "MONOCHROME2" << QStringList{} << 16;
}

void TestDicomViewer::largeFramesTiledInBands() {
    QFETCH(int, columns);
    QFETCH(int, rows);
    QFETCH(int, bits);
    QFETCH(bool, isSigned);
    QFETCH(QString, photometric);
    QFETCH(QStringList, attributes);
    QFETCH(int, factor);

    // Written with DCMTK's own calls: dump2dcm would take a dump of
    // millions of values.
    const QString file = rowFile("banded");
    {
        DcmFileFormat ff;
        DcmDataset* ds = ff.getDataset();
        char uid[100];
        ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
        ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
        ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        ds->putAndInsertString(DCM_PhotometricInterpretation, photometric.toLatin1().constData());
        ds->putAndInsertUint16(DCM_Rows, Uint16(rows));
        ds->putAndInsertUint16(DCM_Columns, Uint16(columns));
        ds->putAndInsertUint16(DCM_BitsAllocated, Uint16(bits));
        ds->putAndInsertUint16(DCM_BitsStored, Uint16(bits == 16 ? 12 : 8));
        ds->putAndInsertUint16(DCM_HighBit, Uint16(bits == 16 ? 11 : 7));
        ds->putAndInsertUint16(DCM_PixelRepresentation, isSigned ? 1 : 0);
        for (const QString& a : attributes) {
            DcmTag tag;
            const QString name = a.section('=', 0, 0);
            QVERIFY2(DcmTag::findTagFromName(name.toLatin1().constData(), tag).good(), qPrintable(name));
            ds->putAndInsertString(tag, a.section('=', 1).toLatin1().constData());
        }
        // Values over most of the stored range, varying across bands,
        // blocks and rows.
        quint32 noise = 99;
        auto value = [&](int x, int y) {
            noise = noise * 1664525u + 1013904223u;
            const int span = bits == 16 ? 4096 : 256;
            int v = (x * 7 + y * 3 + int(noise >> 28)) % span;
            if (isSigned) v -= span / 2;
            return v;
        };
        const size_t n = size_t(columns) * rows;
        if (bits == 16) {
            std::vector<Uint16> px(n);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x) px[size_t(y) * columns + x] = Uint16(value(x, y) & 0x0fff);
            ds->putAndInsertUint16Array(DCM_PixelData, px.data(), Uint32(n));
        } else {
            std::vector<Uint8> px(n);
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x) px[size_t(y) * columns + x] = Uint8(value(x, y));
            ds->putAndInsertUint8Array(DCM_PixelData, px.data(), Uint32(n));
        }
        QVERIFY(ff.saveFile(QFile::encodeName(file).constData(), EXS_LittleEndianExplicit).good());
    }

    // The large frame second in a series, so that opening the stack does
    // not decode it.
    DicomFrameStack stack;
    QVERIFY(stack.open(m_ct, {m_ct, file}));
    const bool measured = columns * rows >= 4000 * 4000;
    auto peakNowKb = [] {
        QFile status("/proc/self/status");
        if (!status.open(QIODevice::ReadOnly)) return -1L;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
        return -1L;
    };
    long before = 0;
    if (measured) {
        // Linux sets the peak back to what the process holds now.
        QFile clear("/proc/self/clear_refs");
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            QSKIP("the process's peak memory cannot be set back here");
        clear.close();
        before = peakNowKb();
    }
    const DicomFramePtr tile = stack.frame(1, factor);
    QVERIFY(tile);
    QCOMPARE(tile->factor, factor);
    if (measured) {
        // Decoded whole, the frame's 32 MB of values and the decoder's copy
        // of them are held at once (53 MB here); in bands, a few MB (about
        // 30 under the address sanitizer, whose allocator keeps freed blocks
        // for a while).
        const long grown = peakNowKb() - before;
        QVERIFY2(grown < 40 * 1024, qPrintable(QString("decoding the tile held %1 MB").arg(grown / 1024)));
        // Its pixels are those of the smaller ones above; decoding it whole
        // beside them would only raise the peak that other cases measure.
        return;
    }
    const DicomFramePtr whole = stack.frame(1, 1);
    QVERIFY(whole);
    const DicomFramePtr reduced = whole->reduced(factor);
    QCOMPARE(tile->width, columns);
    QCOMPARE(tile->height, rows);
    QCOMPARE(tile->factor, factor);
    QCOMPARE(tile->levelCount, reduced->levelCount);
    QCOMPARE(tile->offset, reduced->offset);
    QCOMPARE(tile->step, reduced->step);
    QCOMPARE(tile->inverted, reduced->inverted);
    QCOMPARE(tile->hasWindow, reduced->hasWindow);
    QCOMPARE(tile->windowCenter, reduced->windowCenter);
    QCOMPARE(tile->windowWidth, reduced->windowWidth);
    QCOMPARE(tile->rowSpacing, reduced->rowSpacing);
    QCOMPARE(tile->columnSpacing, reduced->columnSpacing);
    QVERIFY(tile->levels == reduced->levels);
}

// A JPEG 2000 frame shown in a tile is decoded at a lower resolution
// level of its codestream, near the tile's: what the tile shows is what the
// whole frame reduced shows, within a grey; decoding it holds a fraction of
// the frame; and one tile at 100 % still shows every pixel of the frame.
void TestDicomViewer::jpeg2000TilesAtTheirResolution_data() {
    QTest::addColumn<bool>("colour");
    QTest::addColumn<int>("side");
    QTest::addColumn<QStringList>("coder");
    QTest::addColumn<bool>("edge");
    QTest::newRow("12-bit, lossless") << false << 1600 << QStringList{"gdcmconv", "--j2k"} << false;
    QTest::newRow("RGB, lossless") << true << 480 << QStringList{"gdcmconv", "--j2k"} << false;
    QTest::newRow("RGB, lossy") << true << 480 << QStringList{"gdcmconv", "--j2k", "--lossy", "--irreversible"} << false;
    QTest::newRow("12-bit, rising to its largest value at the edges")
        << false << 1000 << QStringList{"gdcmconv", "--j2k"} << true;
}

void TestDicomViewer::jpeg2000TilesAtTheirResolution() {
    QFETCH(bool, colour);
    QFETCH(int, side);
    QFETCH(QStringList, coder);
    QFETCH(bool, edge);
    // A smooth picture, as X-ray images mostly are (a wavelet's low-pass
    // value and a block's mean agree on smooth values, not on sharp edges);
    // or one dark but for a steep rise to the largest value that 12 bits
    // hold at its right and bottom edges.
    const QString plain = rowFile("reduced-plain"), file = rowFile("reduced");
    auto smooth = [&](int x, int y) { return 0.5 + 0.3 * std::sin(x / 230.0) * std::cos(y / 145.0) + 0.15 * x / side; };
    auto rising = [&](int x, int y) {
        const int d = std::min(side - 1 - x, side - 1 - y);
        return std::max(0, 4095 - d * d);
    };
    if (colour) {
        QVector<QRgb> pixels;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                pixels << qRgb(int(255 * smooth(x, y)), int(255 * smooth(y, x)), int(255 * smooth(side - 1 - x, y)));
        QVERIFY(DicomTest::MakeColour(plain, side, side, pixels));
    } else {
        Monochrome m;
        m.width = m.height = side;
        m.bitsStored = 12;
        m.attributes = {"(0028,1050) DS [2000]", "(0028,1051) DS [4000]"};
        QVector<int> samples;
        samples.reserve(side * side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) samples << (edge ? rising(x, y) : int(std::lround(4000 * smooth(x, y))));
        QVERIFY(DicomTest::MakeMonochrome(plain, m, samples));
    }
    QFile::remove(file);
    QVERIFY(DicomTest::RunTool(coder[0], coder.mid(1) << "--quiet" << plain << file));

    // Second in a series, so that opening the stack decodes nothing.
    DicomFrameStack stack;
    QVERIFY(stack.open(plain, {plain, file}, false));
    if (!colour) {
        // Decoded whole, the frame's values, OpenJPEG's and DCMTK's copies
        // are held at once (some 17 MB here); at a tile's resolution, the
        // codestream and little else (1 MB).
        QFile clear("/proc/self/clear_refs");
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            QSKIP("the process's peak memory cannot be set back here");
        clear.close();
        auto peakNowKb = [] {
            QFile status("/proc/self/status");
            if (!status.open(QIODevice::ReadOnly)) return -1L;
            for (const QByteArray& line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
            return -1L;
        };
        const long before = peakNowKb();
        QVERIFY(stack.frame(1, 16));
        const long grown = peakNowKb() - before;
        QVERIFY2(grown < 8 * 1024, qPrintable(QString("decoding the tile held %1 MB").arg(grown / 1024)));
    }
    const DicomFramePtr whole = stack.frame(1, 1);
    QVERIFY(whole);
    QCOMPARE(whole->factor, 1);
    // The frame reduced by factor, each block the rounded mean of its
    // pixels, as a tile of the whole frame shows it (Qt's smooth scaling
    // of a colour picture rounds otherwise).
    auto blockMeans = [&](int factor) -> DicomFramePtr {
        if (!colour) return whole->reduced(factor);
        auto r = std::make_shared<DicomFrame>(*whole);
        r->factor = factor;
        r->rgb = QImage(r->pixelsAcross(), r->pixelsDown(), QImage::Format_RGB32);
        for (int by = 0; by < r->pixelsDown(); ++by)
            for (int bx = 0; bx < r->pixelsAcross(); ++bx) {
                int sum[3] = {0, 0, 0}, n = 0;
                for (int y = by * factor; y < std::min(side, (by + 1) * factor); ++y)
                    for (int x = bx * factor; x < std::min(side, (bx + 1) * factor); ++x, ++n) {
                        const QRgb c = whole->rgb.pixel(x, y);
                        sum[0] += qRed(c);
                        sum[1] += qGreen(c);
                        sum[2] += qBlue(c);
                    }
                r->rgb.setPixel(bx, by, qRgb((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n));
            }
        return r;
    };
    // The greys a tile shows of a block: through the object's window, or as
    // they are for colour.
    auto greys = [&](const DicomFrame& f, size_t k) {
        if (colour) {
            const QRgb c = f.rgb.pixel(int(k % f.pixelsAcross()), int(k / f.pixelsAcross()));
            return std::array<int, 3>{qRed(c), qGreen(c), qBlue(c)};
        }
        const int g = std::clamp(int(((f.valueOf(f.levels[k]) - 1999.5) / 3999 + 0.5) * 255 + 0.5), 0, 255);
        return std::array<int, 3>{g, g, g};
    };
    for (int factor : {2, 3, 4, 6, 8, 11, 16}) {
        const DicomFramePtr tile = stack.frame(1, factor);
        QVERIFY(tile);
        const DicomFramePtr reduced = blockMeans(factor);
        QCOMPARE(tile->factor, factor);
        QCOMPARE(tile->width, side);
        QCOMPARE(tile->pixelsAcross(), reduced->pixelsAcross());
        QCOMPARE(tile->pixelsDown(), reduced->pixelsDown());
        QCOMPARE(tile->colour, colour);
        if (edge) {
            // A steep rise is no smooth picture: each value of the tile lies
            // within the values of its block and the blocks around it, but
            // for the wavelet's ringing of a few values, never past the
            // largest that the picture holds (which would wrap round to a
            // dark value at the edge).
            for (int by = 0; by < tile->pixelsDown(); ++by)
                for (int bx = 0; bx < tile->pixelsAcross(); ++bx) {
                    int lo = 4095, hi = 0;
                    for (int y = std::max(0, (by - 1) * factor); y < std::min(side, (by + 2) * factor); ++y)
                        for (int x = std::max(0, (bx - 1) * factor); x < std::min(side, (bx + 2) * factor); ++x) {
                            lo = std::min(lo, rising(x, y));
                            hi = std::max(hi, rising(x, y));
                        }
                    const double v = tile->valueOf(tile->levels[size_t(by) * tile->pixelsAcross() + bx]);
                    if (v < std::max(0, lo - 64) || v > std::min(4095, hi + 64))
                        QFAIL(qPrintable(QString("reduced by %1: block (%2, %3) shows %4, its neighbourhood holds %5 to %6")
                                             .arg(factor).arg(bx).arg(by).arg(v).arg(lo).arg(hi)));
                }
            continue;
        }
        const size_t blocks = size_t(reduced->pixelsAcross()) * reduced->pixelsDown();
        int worst = 0;
        double total = 0;
        for (size_t k = 0; k < blocks; ++k) {
            const auto a = greys(*tile, k), b = greys(*reduced, k);
            for (int c = 0; c < 3; ++c) {
                worst = std::max(worst, std::abs(a[c] - b[c]));
                total += std::abs(a[c] - b[c]);
            }
        }
        // Within rounding: the lossless wavelet's rounding at each level
        // (of a grey or so for 8-bit colour, a fraction of one for 12-bit
        // values), and lossy coding's own changes. A picture shifted by
        // part of a block differs by several greys on average.
        const bool lossy = coder.contains("--lossy");
        const int allowed = (colour ? 3 : 2) + (lossy ? 1 : 0);
        const double mean = colour ? 1 : 0.5;
        QVERIFY2(worst <= allowed && total / (3 * blocks) < mean,
                 qPrintable(QString("reduced by %1: greys differ by %2 at most, %3 on average")
                                .arg(factor)
                                .arg(worst)
                                .arg(total / (3 * blocks))));
    }

    // One tile at 100 %: every pixel of the frame, as the uncompressed
    // object shows it (lossless coding).
    if (!coder.contains("--lossy")) {
        DicomViewer v, original;
        for (DicomViewer* viewer : {&v, &original}) {
            viewer->resize(200, 200);
            viewer->setInterpolation(0);
            viewer->setFitToWindow(false);
            viewer->setZoom(100);
        }
        v.setFile(file);
        original.setFile(plain);
        QCOMPARE(v.shownImage(), original.shownImage());
    }
}

// A large file alone in tiles is decoded in its tiles, at their reduction
// (in bands for uncompressed values), not whole when it is opened; its
// tiles show what it shows as a file of a series.
void TestDicomViewer::fileAloneTiledWithoutWholeDecode() {
    const QString file = path("alone-large.dcm");
    Monochrome m;
    m.width = 2000;
    m.height = 1500;
    m.bitsStored = 12;
    m.frames = 2;
    m.attributes = {"(0028,1050) DS [2000]", "(0028,1051) DS [4000]"};
    QVector<int> samples;
    samples.reserve(2 * 2000 * 1500);
    for (int f = 0; f < 2; ++f)
        for (int y = 0; y < 1500; ++y)
            for (int x = 0; x < 2000; ++x) samples << (x * 2 + y + f * 1000) % 4096;
    QVERIFY(DicomTest::MakeMonochrome(file, m, samples));

    DicomViewer v;
    v.resize(200, 200);
    v.setInterpolation(0);
    v.setTileLayout(2, 2);
    v.setFile(file);
    QCOMPARE(v.file(), file);
    QCOMPARE(v.frameCount(), 2);
    QCOMPARE(v.decodeCount(), 0);
    const QImage shown = v.shownImage();
    QCOMPARE(v.decodeCount(), 2);
    // The same frames as the files of a series.
    const QString copy = path("alone-large-copy.dcm");
    QFile::remove(copy);
    QVERIFY(QFile::copy(file, copy));
    DicomViewer series;
    series.resize(200, 200);
    series.setInterpolation(0);
    series.setTileLayout(2, 2);
    series.setFile(file, {file, copy});
    QImage expected = series.shownImage();
    QCOMPARE(shown.copy(0, 0, 100, 100), expected.copy(0, 0, 100, 100));
}

void TestDicomViewer::mouseWindowTools() {
    DicomViewer v;
    prepare(v);
    v.setFile(m_ct);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    const double center = v.windowCenter(), width = v.windowWidth();

    // Dragging right widens the window, dragging down raises the level.
    QCOMPARE(v.mouseTool(), int(DicomViewer::WindowLevelTool));
    QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(80, 60));
    QTest::mouseMove(&v, QPoint(120, 90));
    QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(120, 90));
    QVERIFY(v.windowWidth() > width);
    QVERIFY(v.windowCenter() > center);
    const double dragged = v.windowWidth();
    QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(80, 60));
    QTest::mouseMove(&v, QPoint(40, 60));
    QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(40, 60));
    QVERIFY(v.windowWidth() < dragged);

    // A region sets the window to the span of its values.
    v.setMouseTool(DicomViewer::RegionWindowTool);
    QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(2 * Scale + 2, 3 * Scale + 2));
    QTest::mouseMove(&v, QPoint(5 * Scale + 7, 4 * Scale + 7));
    QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(5 * Scale + 7, 4 * Scale + 7));
    int low = INT_MAX, high = INT_MIN;
    for (int y = 3; y <= 4; ++y)
        for (int x = 2; x <= 5; ++x) {
            low = std::min(low, ctValue(x, y));
            high = std::max(high, ctValue(x, y));
        }
    QCOMPARE(v.windowWidth(), double(high - low + 1));
    QCOMPARE(v.windowCenter(), (low + high) / 2.0 + 0.5);
    const QImage shown = v.shownImage();
    for (int y = 3; y <= 4; ++y)
        for (int x = 2; x <= 5; ++x) {
            if (ctValue(x, y) == low) QCOMPARE(shownGrey(shown, x, y), 0);
            if (ctValue(x, y) == high) QCOMPARE(shownGrey(shown, x, y), 255);
        }
}

void TestDicomViewer::panAndMagnifier() {
    DicomViewer v;
    prepare(v);
    v.setFile(m_ct);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    const QImage before = v.grab().toImage();

    // The magnifier shows a lens while pressed, and nothing after.
    v.setMouseTool(DicomViewer::MagnifierTool);
    QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(80, 60));
    const QImage lens = v.grab().toImage();
    QVERIFY(lens != before);
    // Inside the lens, image pixel (7, 5) is shown twice as large around
    // the pointer: 20 screen pixels from the pointer is 10 in the plain view.
    QCOMPARE(lens.pixel(80 + 14, 60 + 14), before.pixel(80 + 7, 60 + 7));
    QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(80, 60));
    QCOMPARE(v.grab().toImage(), before);

    // Panning moves the picture with the pointer.
    v.setMouseTool(DicomViewer::PanTool);
    QTest::mousePress(&v, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(&v, QPoint(70, 60));
    QTest::mouseRelease(&v, Qt::LeftButton, {}, QPoint(70, 60));
    const QImage moved = v.shownImage();
    for (const QPoint& p : {QPoint(5, 5), QPoint(45, 35), QPoint(85, 55)})
        QCOMPARE(moved.pixel(p + QPoint(20, 10)), before.pixel(p));
}

// Distances in millimetres from Pixel Spacing, else Imager Pixel Spacing,
// else in pixels.
void TestDicomViewer::measure_data() {
    QTest::addColumn<QStringList>("attributes");
    QTest::addColumn<double>("aspect");  // row spacing / column spacing: the shown height per pixel
    QTest::addColumn<double>("length");
    QTest::addColumn<bool>("millimetres");
    // The line runs 8 pixels across and 6 down: 10 pixels.
    QTest::newRow("pixel spacing") << QStringList{"(0028,0030) DS [0.5\\0.5]"} << 1.0 << 5.0 << true;
    QTest::newRow("imager pixel spacing") << QStringList{"(0018,1164) DS [0.2\\0.2]"} << 1.0 << 2.0 << true;
    QTest::newRow("pixel spacing before imager pixel spacing")
        << QStringList{"(0028,0030) DS [0.5\\0.5]", "(0018,1164) DS [0.2\\0.2]"} << 1.0 << 5.0 << true;
    QTest::newRow("rows and columns apart") << QStringList{"(0028,0030) DS [0.1\\0.3]"} << 1 / 3.0
                                            << std::hypot(8 * 0.3, 6 * 0.1) << true;
    QTest::newRow("no spacing") << QStringList{} << 1.0 << 10.0 << false;
}

void TestDicomViewer::measure() {
    QFETCH(QStringList, attributes);
    QFETCH(double, aspect);
    QFETCH(double, length);
    QFETCH(bool, millimetres);
    Monochrome m;
    m.width = W;
    m.height = H;
    m.attributes = attributes;
    const QString file = path("measure.dcm");
    QFile::remove(file);
    QVERIFY(DicomTest::MakeMonochrome(file, m, samples(mono8Value)));
    DicomViewer v;
    v.resize(200, 200);
    v.setFile(file);
    v.setFitToWindow(false);
    v.setZoom(400);
    v.show();
    QVERIFY(QTest::qWaitForWindowExposed(&v));
    v.setMouseTool(DicomViewer::MeasureTool);
    QCOMPARE(v.mouseTool(), int(DicomViewer::MeasureTool));
    // The picture is centred, 4 screen pixels per image pixel across and
    // 4 x aspect down.
    const double sx = 4, sy = 4 * aspect;
    const QPoint origin(int(std::floor((200 - W * sx) / 2)), int(std::floor((200 - H * sy) / 2)));
    const QPoint a = origin + QPoint(int(2 * sx), 0), b = origin + QPoint(int(10 * sx), int(std::lround(6 * sy)));
    QTest::mousePress(&v, Qt::LeftButton, {}, a);
    QTest::mouseMove(&v, b);
    QTest::mouseRelease(&v, Qt::LeftButton, {}, b);
    const QList<DicomViewer::Measurement> all = v.measurements();
    QCOMPARE(all.size(), 1);
    QCOMPARE(all[0].frame, 1);
    QCOMPARE(all[0].millimetres, millimetres);
    QVERIFY2(std::abs(all[0].length - length) < 1e-6, qPrintable(QString::number(all[0].length)));
    // The line is drawn and stays; a new file drops it.
    QCOMPARE(v.shownImage().pixel((a + b) / 2), qRgb(255, 220, 0));
    v.setFile(file);
    QVERIFY(v.measurements().isEmpty());
}

// What is shown is written as JPEG unless the name ends in .bmp.
void TestDicomViewer::saveImage_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("jpg") << "shot.jpg" << QByteArray("jpeg");
    QTest::newRow("bmp") << "shot.bmp" << QByteArray("bmp");
    QTest::newRow("BMP in capitals") << "SHOT.BMP" << QByteArray("bmp");
    QTest::newRow("no extension") << "shot" << QByteArray("jpeg");
}

void TestDicomViewer::saveImage() {
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    DicomViewer v;
    prepare(v);
    v.setFile(m_mono8);
    v.setDisplayMode(-1);
    const QString file = path(name);
    QFile::remove(file);
    QVERIFY(v.saveImage(file));
    QCOMPARE(QImageReader::imageFormat(file), format);
    const QImage written(file);
    QCOMPARE(written.size(), QSize(W * Scale, H * Scale));
    const QImage shown = v.shownImage();
    for (const QPoint& p : {QPoint(0, 0), QPoint(7, 5), QPoint(15, 11)}) {
        const int d = qRed(written.pixel(p * Scale + QPoint(5, 5))) - shownGrey(shown, p.x(), p.y());
        QVERIFY2(std::abs(d) <= (format == "bmp" ? 0 : 6), qPrintable(QString("difference %1").arg(d)));
    }
}

void TestDicomViewer::saveImageNeedsAPicture() {
    DicomViewer v;
    prepare(v);
    const QString file = path("nothing.jpg");
    QVERIFY(!v.saveImage(file));
    QVERIFY(!QFile::exists(file));
    v.setFile(m_ct);
    QVERIFY(!v.saveImage(path("no-such-folder/shot.jpg")));
    QVERIFY(!v.saveImage(QString()));
}

void TestDicomViewer::reset() {
    DicomViewer v;
    prepare(v);
    v.setFile(m_ct);
    v.reset(0);
    QCOMPARE(v.file(), m_ct);
    v.reset(-1);
    QCOMPARE(v.file(), QString());
    QCOMPARE(v.frameCount(), 0);
    QVERIFY(v.shownImage().isNull());
    // Stepping an empty viewer does nothing.
    v.stepFrame(1);
    v.setFrameIndex(2);
    QCOMPARE(v.frameIndex(), 0);
}

QTEST_MAIN(TestDicomViewer)
#include "tst_dicomviewer.moc"
