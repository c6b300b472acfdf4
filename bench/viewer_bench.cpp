// Viewer benchmark: the DICOM viewer control against bare DCMTK, each
// measurement beside its peer in the same run, on files it makes:
//
//  (a) first display of a 512 x 512 16-bit CT image: viewer_show opening the
//      file offscreen, showing it once and exiting, timed as a whole
//      process, against dcm2pnm converting the same file to an 8-bit PGM
//      with the file's window (target: at most 1.0 x);
//  (b) a 300-image series of such images stepped through in one process,
//      every frame shown, against DicomImage and getOutputData decoding the
//      same 300 files to 8-bit output in one process (target: at most
//      1.5 x), with the peak memory of both processes;
//  (c) one window/level step on a 3000 x 3000 16-bit image against the
//      first display of that image (target: at most 0.25 x);
//  (e) what the user waits for at each click: in the running image
//      browser, from a click on an image node of another series than the
//      one shown to the painted image, against dcm2pnm's whole process on
//      the same file (target: at most 0.5 x);
//  (d) a series of 3000 x 3000 16-bit images in the largest layout, 5 x 6
//      tiles: the time until the first page is painted whole, its tiles
//      drawn as their frames come (target: at most 1000 ms), and the viewer
//      process's peak memory (target: at most 150 MB), with the next page
//      for scale;
//  (h) a page of 3 x 3 tiles of 3000 x 3000 16-bit images, the same nine
//      images uncompressed, in JPEG 2000 (lossless, made by gdcmconv) and in
//      lossless JPEG (made by dcmcjpeg), in turn: the time until the page is
//      painted whole and the viewer process's peak memory; for each
//      compressed page (targets: at most 150 MB, and at most 2 x the time
//      of the uncompressed page); one of the lossless JPEG frames decoded
//      on one core by our decoder and by DCMTK's (target: about 50 ms or
//      less); then, with the JPEG 2000 frames, what closing the viewer
//      takes while its page is being decoded, and what the paint takes that
//      moves at once to the last page (a tile alone, of a tenth frame) and
//      until it is drawn;
//  (f) four damaged 9,200 x 9,200 colour JPEG objects (a few KB each: the
//      frame header claims the size, the data ends early in its end marker)
//      as a series in 2 x 2 tiles: the viewer process's peak memory (target:
//      at most 600 MB), beside a valid 9,200 x 9,200 colour JPEG object
//      shown alone (it must still be shown);
//  (g) small JPEG 2000 objects whose stream's SIZ segment claims what the
//      data does not hold (made by gdcmconv from a 128 x 128 image, then
//      the segment changed): 255 x 256 in 65,280 tiles of 1 x 1, the
//      picture itself in 16,384 tiles of 1 x 1, a stream
//      of 6,815,872 columns, 11,000 x 11,000 said by the object as well, in
//      tiles of 128 the data holds one of; each alone and four as a series
//      in 2 x 2 tiles: the viewer process's peak memory (target: each
//      refused at under 100 MB).
//
//  (p) paging quickly: a series of 45 3000 x 3000 12-bit JPEG 2000 frames
//      (made by gdcmconv) in 3 x 3 tiles of a 600 x 600 viewer, 100 pages
//      turned one every 20 ms: the process's peak memory (target: at most
//      300 MB), its memory 4 s later against one page shown (target: within
//      60 MB) and its threads then (target: at most cores + 12), and the
//      longest page turn on the window thread (target: at most 120 ms); then
//      200 viewers opened on such a page and closed, against 10 (targets: at
//      most 50 MB more, and no more threads). With --old-show PROGRAM (a
//      viewer_show built from other code) the same runs of that program are
//      printed beside.
//  (s) paging in one tile: the series of (p), and the same images in
//      lossless JPEG (made by dcmcjpeg +e1), in one tile of a 600 x 600
//      viewer, PageDown held for 100 pages (a key every 20 ms, round the
//      series, each key delivered whatever the window thread is doing):
//      the longest the window thread spends on one event (target: at most
//      120 ms) and the longest a key waits for it, the keys still to be
//      handled when the key is released (the backlog) and the pages drawn
//      after it, the time from the release to the last page drawn, the
//      process's peak memory (target: at most 300 MB) and its threads 4 s
//      later (target: at most cores + 12); beside the same runs of
//      --old-show PROGRAM when given.
//
//   viewer_bench [--runs N] [--dir DIR] [--only LETTERS] [--old-show PROGRAM]
//
// Every program runs as a child process of its own, so that each peak
// memory (VmHWM, from wait4) is that program's alone. The machine's load
// (its one-minute average) is printed before and after, since times taken
// on a busy machine say little alone.
#include "bench/support.h"
#include "editor/FrmDcmview.h"
#include "platform/dicomframes.h"
#include "platform/dicomviewer.h"
#include "platform/losslessjpeg.h"
#include "platform/treeview.h"

#include <QApplication>
#include <QThread>
#include <QWindow>
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcdict.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmimgle/dcmimage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// ---- test images

std::string newUid() {
    char uid[100];
    return dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
}

// A CT slice of a body-like phantom: air, an elliptic body of soft tissue
// with two lungs and a spine, and some noise; values in stored units
// (Hounsfield units + 1024).
std::vector<Uint16> phantom(int w, int h, int slice) {
    std::vector<Uint16> px(size_t(w) * h);
    quint32 noise = 12345u + quint32(slice) * 7919u;
    const double cx = w / 2.0, cy = h / 2.0;
    const double grow = 1 + 0.1 * std::sin(slice / 40.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x - cx) / (0.42 * w * grow), dy = (y - cy) / (0.32 * h * grow);
            int hu = -1000;
            if (dx * dx + dy * dy < 1) {
                hu = 40;
                const double lx = (std::abs(x - cx) - 0.18 * w) / (0.12 * w), ly = (y - cy + 0.02 * h) / (0.2 * h);
                if (lx * lx + ly * ly < 1) hu = -820;
                const double sx = (x - cx) / (0.05 * w), sy = (y - cy - 0.2 * h) / (0.05 * h);
                if (sx * sx + sy * sy < 1) hu = 700;
            }
            noise = noise * 1664525u + 1013904223u;
            hu += int(noise >> 27) - 16;
            px[size_t(y) * w + x] = Uint16(std::clamp(hu + 1024, 0, 4095));
        }
    return px;
}

bool writeCt(const QString& path, int w, int h, int slice, const std::string& study, const std::string& series) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, newUid().c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, study.c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, series.c_str());
    ds->putAndInsertString(DCM_Modality, "CT");
    ds->putAndInsertString(DCM_PatientID, "BENCH");
    ds->putAndInsertString(DCM_PatientName, "Bench^Viewer");
    ds->putAndInsertString(DCM_InstanceNumber, QByteArray::number(slice + 1).constData());
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds->putAndInsertUint16(DCM_Rows, Uint16(h));
    ds->putAndInsertUint16(DCM_Columns, Uint16(w));
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_RescaleIntercept, "-1024");
    ds->putAndInsertString(DCM_RescaleSlope, "1");
    ds->putAndInsertString(DCM_WindowCenter, "40");
    ds->putAndInsertString(DCM_WindowWidth, "400");
    ds->putAndInsertString(DCM_PixelSpacing, "0.7\\0.7");
    const std::vector<Uint16> px = phantom(w, h, slice);
    ds->putAndInsertUint16Array(DCM_PixelData, px.data(), Uint32(px.size()));
    return file.saveFile(QFile::encodeName(path).constData(), EXS_LittleEndianExplicit).good();
}

// A colour object of one JPEG baseline frame: stream, whose frame header
// says columns x rows.
bool writeJpegObject(const QString& path, const QByteArray& stream, int columns, int rows) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    ds->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, newUid().c_str());
    ds->putAndInsertString(DCM_StudyInstanceUID, newUid().c_str());
    ds->putAndInsertString(DCM_SeriesInstanceUID, newUid().c_str());
    ds->putAndInsertString(DCM_Modality, "OT");
    ds->putAndInsertString(DCM_PatientID, "BENCH");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 3);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "YBR_FULL_422");
    ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds->putAndInsertUint16(DCM_Rows, Uint16(rows));
    ds->putAndInsertUint16(DCM_Columns, Uint16(columns));
    ds->putAndInsertUint16(DCM_BitsAllocated, 8);
    ds->putAndInsertUint16(DCM_BitsStored, 8);
    ds->putAndInsertUint16(DCM_HighBit, 7);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    auto* sequence = new DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB));
    sequence->insert(new DcmPixelItem(DcmTag(DCM_Item, EVR_OB)));  // the offset table, empty
    QByteArray even = stream;
    if (even.size() % 2) even.append('\0');
    auto* fragment = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
    fragment->putUint8Array(reinterpret_cast<const Uint8*>(even.constData()), Uint32(even.size()));
    sequence->insert(fragment);
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(EXS_JPEGProcess1, nullptr, sequence);
    ds->insert(pixelData);
    return file.saveFile(QFile::encodeName(path).constData(), EXS_JPEGProcess1).good();
}

// A small colour JPEG whose frame header is made to claim side x side: its
// data ends, in its end marker, long before the frame does.
QByteArray damagedJpeg(int side, int seed) {
    QImage small(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) small.setPixel(x, y, qRgb((x * 4 + seed * 40) % 256, y * 4, (x + y) * 2));
    QByteArray jpeg = Bench::JpegBytes(small, 90);
    const int sof = int(jpeg.indexOf("\xff\xc0"));
    if (sof < 0) return {};
    jpeg[sof + 5] = char(side >> 8);
    jpeg[sof + 6] = char(side & 0xff);
    jpeg[sof + 7] = char(side >> 8);
    jpeg[sof + 8] = char(side & 0xff);
    return jpeg;
}

// A copy of the JPEG 2000 object source whose stream's SIZ segment has the
// fields given (by their order in the segment: 0 Xsiz, 1 Ysiz, 2 XOsiz,
// 3 YOsiz, 4 XTsiz, 5 YTsiz), and whose header says rows x columns when
// they are above 0.
bool writeJ2kClaim(const QString& source, const QString& path, const std::vector<std::pair<int, Uint32>>& fields,
                   int rows = 0, int columns = 0) {
    DcmFileFormat file;
    if (file.loadFile(QFile::encodeName(source).constData()).bad()) return false;
    DcmDataset* ds = file.getDataset();
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    DcmPixelItem* item = nullptr;
    Uint8* bytes = nullptr;
    const E_TransferSyntax syntax = ds->getOriginalXfer();
    if (ds->findAndGetElement(DCM_PixelData, element).bad() ||
        static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(syntax, nullptr, sequence).bad() ||
        !sequence || sequence->getItem(item, 1).bad() || item->getUint8Array(bytes).bad() || !bytes)
        return false;
    const Uint32 length = item->getLength();
    Uint32 siz = 0;
    while (siz + 2 < length && !(bytes[siz] == 0xFF && bytes[siz + 1] == 0x51)) ++siz;
    for (const auto& [field, value] : fields) {
        const Uint32 at = siz + 6 + 4 * Uint32(field);
        if (at + 4 > length) return false;
        for (int b = 0; b < 4; ++b) bytes[at + b] = Uint8(value >> (24 - 8 * b));
    }
    if (rows > 0) ds->putAndInsertUint16(DCM_Rows, Uint16(rows));
    if (columns > 0) ds->putAndInsertUint16(DCM_Columns, Uint16(columns));
    return file.saveFile(QFile::encodeName(path).constData(), syntax).good();
}

// ---- child processes

struct Run {
    double ms = 0;
    long peakKb = 0;
    bool ok = false;
    QByteArray out;
    double value(const char* key) const {
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith(QByteArray(key) + ' ')) return line.mid(int(qstrlen(key)) + 1).toDouble();
        return -1;
    }
};

QByteArray loadAverage() {
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0) : QByteArray("?");
}

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

Run run(const QStringList& argv) {
    Run r;
    int fds[2];
    if (pipe(fds) != 0) return r;
    std::vector<QByteArray> storage;
    for (const QString& a : argv) storage.push_back(QFile::encodeName(a));
    std::vector<char*> cargs;
    for (QByteArray& a : storage) cargs.push_back(a.data());
    cargs.push_back(nullptr);
    const double start = now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execvp(cargs[0], cargs.data());
        _exit(127);
    }
    close(fds[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) r.out.append(buffer, int(n));
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.ms = now() - start;
    r.peakKb = usage.ru_maxrss;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// The peer of (b): the bare DCMTK calls on each file of the list.
int peerDecode(const QString& listFile) {
    QFile list(listFile);
    if (!list.open(QIODevice::ReadOnly)) return 2;
    const QList<QByteArray> files = list.readAll().split('\n');
    const double start = now();
    unsigned sum = 0;
    int decoded = 0;
    for (const QByteArray& f : files) {
        if (f.trimmed().isEmpty()) continue;
        DicomImage image(f.trimmed().constData());
        if (image.getStatus() != EIS_Normal) return 1;
        image.setWindow(0);
        const auto* out = static_cast<const Uint8*>(image.getOutputData(8));
        if (!out) return 1;
        for (unsigned long i = 0; i < image.getWidth() * image.getHeight(); i += 997) sum += out[i];
        ++decoded;
    }
    std::printf("loop_ms %.1f\nchecksum %u\nfiles %d\n", now() - start, sum, decoded);
    return 0;
}

// The child of (e): the image browser on the receive folder dir, whose
// tree holds two series: the 512 x 512 image alone and the 300-image
// series. Each round clicks an image node of the series not shown and
// paints; prints the median "click_ms".
int browserClicks(int argc, char** argv) {
    DicomFrameStack::RegisterDecoders();
    Bench::OffscreenUnlessDisplay();
    QApplication app(argc, argv);
    const QString dir = app.arguments().value(2);
    const int rounds = std::max(2, app.arguments().value(3).toInt());
    QTemporaryDir folder;
    if (!Bench::MakeProgramFolder(folder.path())) return 2;
    FrmDcmview& form = FrmDcmview::Get();
    TreeView* tree = form.TreeView1();  // loads the window
    form.ReceiveFolder = dir;
    tree->Add({}, TreeView::tvwLast, "top1", QStringLiteral("图象信息"), 1);
    tree->Add("top1", TreeView::tvwChild, "rootA", QStringLiteral("序列 1"), 2);
    tree->Add("rootA", TreeView::tvwChild, "ct512", "Image1", 3)->Tag = "1";
    tree->Add("top1", TreeView::tvwChild, "rootB", QStringLiteral("序列 2"), 2);
    for (int i = 0; i < 300; ++i)
        tree->Add("rootB", TreeView::tvwChild, QString("series/%1").arg(i, 3, 10, QChar('0')), QString("Image%1").arg(i + 1), 3)
            ->Tag = QString::number(i + 1);
    form.Show(false);
    DicomViewer* viewer = form.dicomViewer1();
    while (!viewer->windowHandle() && !form.window()->windowHandle()) app.processEvents();
    while (!form.window()->windowHandle()->isExposed()) app.processEvents(QEventLoop::WaitForMoreEvents);
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        TreeNode* node = tree->Node(i % 2 ? QString("series/%1").arg((i * 37) % 300, 3, 10, QChar('0')) : QString("ct512"));
        if (!node) return 1;
        times.push_back(Bench::TimeMs([&] {
            form.TreeView1_NodeClick(node);
            viewer->repaint();
        }));
        if (viewer->frameCount() < 1) return 1;
        app.processEvents();
    }
    std::printf("click_ms %.2f\n", Bench::Median(times));
    std::fflush(stdout);
    _exit(0);
}

// The series of 45 3000 x 3000 12-bit images of (p) and (s), coded by tool
// (a program and its options) as dir/paging/PREFIXk.dcm; made once.
QStringList pagingSeries(const QString& dir, const std::string& study, const QString& prefix, const QStringList& tool) {
    QDir().mkpath(dir + "/paging");
    const std::string series = newUid();
    QStringList files;
    for (int i = 0; i < 45; ++i) {
        const QString plain = QString("%1/paging/u%2.dcm").arg(dir).arg(i);
        const QString f = QString("%1/paging/%2%3.dcm").arg(dir, prefix).arg(i);
        if (!QFile::exists(f)) {
            if (!writeCt(plain, 3000, 3000, i * 7, study, series)) return {};
            QProcess coder;
            coder.start(tool[0], tool.mid(1) << plain << f);
            if (!coder.waitForFinished(300000) || coder.exitCode() != 0) {
                std::fprintf(stderr, "%s failed\n", qPrintable(tool[0]));
                return {};
            }
            QFile::remove(plain);
        }
        files << f;
    }
    return files;
}

bool writeList(const QString& name, const QStringList& files) {
    QFile list(name);
    return list.open(QIODevice::WriteOnly) && list.write(files.join('\n').toUtf8()) >= 0;
}

void report(const char* what, double value, double peer, const char* unit, double target) {
    const double ratio = peer > 0 ? value / peer : 0;
    std::printf("%-52s %9.2f %-3s vs %9.2f %-3s  ratio %.2f  (target <= %.2f)  %s\n", what, value, unit, peer, unit,
                ratio, target, ratio <= target ? "ok" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--browser-clicks") return browserClicks(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == "--peer-decode") return peerDecode(args.value(2));
    int runs = 15;
    QString dirArg, only = "abcdefghps", oldShow;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == "--runs") runs = std::max(1, args.value(++i).toInt());
        else if (args[i] == "--dir") dirArg = args.value(++i);
        else if (args[i] == "--only") only = args.value(++i);
        else if (args[i] == "--old-show") oldShow = args.value(++i);
    }
    auto wanted = [&](char c) { return only.contains(QLatin1Char(c)); };
    QTemporaryDir tmp;
    const QString dir = dirArg.isEmpty() ? tmp.path() : dirArg;
    QDir().mkpath(dir + "/series");
    const QString self = QCoreApplication::applicationFilePath();
    const QString show = QCoreApplication::applicationDirPath() + "/viewer_show";
    qputenv("QT_QPA_PLATFORM", qgetenv("DISPLAY").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));

    // The images.
    const std::string study = newUid(), series = newUid();
    const QString ct = dir + "/ct512.dcm", big = dir + "/big3000.dcm", list = dir + "/series.txt";
    if (!QFile::exists(ct) && !writeCt(ct, 512, 512, 0, study, series)) return 1;
    if (!QFile::exists(big) && !writeCt(big, 3000, 3000, 0, study, newUid())) return 1;
    QStringList seriesFiles;
    for (int i = 0; i < 300; ++i) {
        const QString f = QString("%1/series/%2.dcm").arg(dir).arg(i, 3, 10, QChar('0'));
        if (!QFile::exists(f) && !writeCt(f, 512, 512, i, study, series)) return 1;
        seriesFiles << f;
    }
    QFile listFile(list);
    if (!listFile.open(QIODevice::WriteOnly)) return 1;
    listFile.write(seriesFiles.join('\n').toUtf8());
    listFile.close();
    std::printf("files in %s; %d runs each; load %s on %d cores\n\n", qPrintable(dir), runs, loadAverage().constData(),
                QThread::idealThreadCount());

    const QStringList dcm2pnm{"dcm2pnm", "+Wi", "1", ct, dir + "/ct512.pgm"};
    if (wanted('a')) {
        // (a) first display, whole processes.
        std::vector<double> viewerTimes, peerTimes, standardTimes;
        long viewerPeak = 0;
        const QByteArray standardDictionary = QByteArray(DCM_DICT_DEFAULT_PATH).split(ENVIRONMENT_PATH_SEPARATOR).value(0);
        for (int i = 0; i < runs; ++i) {
            const Run v = run({show, ct});
            const Run p = run(dcm2pnm);
            qputenv(DCM_DICT_ENVIRONMENT_VARIABLE, standardDictionary);
            const Run s = run(dcm2pnm);
            qunsetenv(DCM_DICT_ENVIRONMENT_VARIABLE);
            if (!v.ok || !p.ok || !s.ok) {
                std::fprintf(stderr, "(a) failed: viewer %d, dcm2pnm %d %d\n", v.ok, p.ok, s.ok);
                return 1;
            }
            viewerTimes.push_back(v.ms);
            peerTimes.push_back(p.ms);
            standardTimes.push_back(s.ms);
            viewerPeak = std::max(viewerPeak, v.peakKb);
        }
        report("(a) 512x512 CT, first display, whole process (ms)", Bench::Median(viewerTimes), Bench::Median(peerTimes), "ms", 1.0);
        std::printf("    viewer process peak memory %ld KB\n", viewerPeak);
        // Both read DCMTK's standard and private dictionaries (the viewer on a
        // thread of its own); dcm2pnm with the standard one only, for scale.
        std::printf("    dcm2pnm with the standard dictionary only: %.2f ms (ratio %.2f)\n\n", Bench::Median(standardTimes),
                    Bench::Median(viewerTimes) / std::max(0.001, Bench::Median(standardTimes)));
    }

    if (wanted('e')) {
        // (e) a click in the running image browser, alternating with dcm2pnm.
        std::vector<double> clickTimes, clickPeerTimes;
        for (int i = 0; i < std::max(1, runs / 3); ++i) {
            const Run v = run({self, "--browser-clicks", dir, "20"});
            const Run p = run(dcm2pnm);
            if (!v.ok || !p.ok) {
                std::fprintf(stderr, "(e) failed: browser %d, dcm2pnm %d\n", v.ok, p.ok);
                return 1;
            }
            clickTimes.push_back(v.value("click_ms"));
            clickPeerTimes.push_back(p.ms);
        }
        report("(e) 512x512 CT, click on its node to painted (ms)", Bench::Median(clickTimes), Bench::Median(clickPeerTimes), "ms",
               0.5);
        std::printf("\n");
    }

    if (wanted('b')) {
        // (b) stepping through the series.
        std::vector<double> stepTimes, decodeTimes;
        long stepPeak = 0, decodePeak = 0;
        const int seriesRuns = std::max(1, runs / 5);
        for (int i = 0; i < seriesRuns; ++i) {
            const Run p = run({self, "--peer-decode", list});
            const Run v = run({show, "--series", list});
            if (!v.ok || !p.ok) {
                std::fprintf(stderr, "(b) failed: viewer %d, peer %d\n", v.ok, p.ok);
                return 1;
            }
            stepTimes.push_back(v.value("loop_ms"));
            decodeTimes.push_back(p.value("loop_ms"));
            stepPeak = std::max(stepPeak, v.peakKb);
            decodePeak = std::max(decodePeak, p.peakKb);
        }
        report("(b) 300-image series, every frame shown (ms)", Bench::Median(stepTimes), Bench::Median(decodeTimes), "ms", 1.5);
        std::printf("    per frame %.2f ms vs %.2f ms\n", Bench::Median(stepTimes) / 300, Bench::Median(decodeTimes) / 300);
        std::printf("    peak memory: viewer %ld KB, bare DCMTK %ld KB; the series is %lld KB of pixels\n\n", stepPeak,
                    decodePeak, 300LL * 512 * 512 * 2 / 1024);
    }

    if (wanted('c')) {
        // (c) a window step against the first display of a 3000 x 3000 image.
        std::vector<double> firstTimes, windowTimes;
        long bigPeak = 0;
        for (int i = 0; i < std::max(1, runs / 3); ++i) {
            const Run v = run({show, "--window", big, "20"});
            if (!v.ok) {
                std::fprintf(stderr, "(c) failed\n");
                return 1;
            }
            firstTimes.push_back(v.value("first_ms"));
            windowTimes.push_back(v.value("step_ms"));
            bigPeak = std::max(bigPeak, v.peakKb);
        }
        report("(c) 3000x3000, one window step vs first display (ms)", Bench::Median(windowTimes), Bench::Median(firstTimes), "ms",
               0.25);
        std::printf("    viewer process peak memory %ld KB\n\n", bigPeak);
    }

    if (wanted('d')) {
        // (d) 5 x 6 tiles over a series of 3000 x 3000 images: two pages' worth.
        QDir().mkpath(dir + "/big");
        QStringList bigFiles;
        const std::string bigSeries = newUid();
        for (int i = 0; i < 60; ++i) {
            const QString f = QString("%1/big/%2.dcm").arg(dir).arg(i, 2, 10, QChar('0'));
            if (!QFile::exists(f) && !writeCt(f, 3000, 3000, i * 5, study, bigSeries)) return 1;
            bigFiles << f;
        }
        const QString bigList = dir + "/big.txt";
        QFile bigListFile(bigList);
        if (!bigListFile.open(QIODevice::WriteOnly)) return 1;
        bigListFile.write(bigFiles.join('\n').toUtf8());
        bigListFile.close();
        std::vector<double> pageTimes, nextTimes;
        long tilesPeak = 0;
        for (int i = 0; i < std::max(1, runs / 5); ++i) {
            const Run v = run({show, "--tiles", bigList, "5", "6"});
            if (!v.ok) {
                std::fprintf(stderr, "(d) failed\n");
                return 1;
            }
            pageTimes.push_back(v.value("first_ms"));
            nextTimes.push_back(v.value("page_ms"));
            tilesPeak = std::max(tilesPeak, v.peakKb);
        }
        const double page = Bench::Median(pageTimes);
        std::printf("%-52s %9.2f ms  (target <= 1000 ms)  %s\n", "(d) 5x6 tiles of 3000x3000, first page (ms)", page,
                    page <= 1000 ? "ok" : "MISSED");
        std::printf("%-52s %9.1f MB  (target <= 150 MB)  %s\n", "    viewer process peak memory", tilesPeak / 1024.0,
                    tilesPeak <= 150 * 1024 ? "ok" : "MISSED");
        std::printf("    the next page: %.2f ms\n", Bench::Median(nextTimes));
        std::printf("    load %s after the runs\n\n", loadAverage().constData());
    }

    if (wanted('h')) {
        // (h) one page of 3 x 3 tiles: uncompressed, JPEG 2000 and lossless
        // JPEG frames of the same images, the runs alternating.
        QDir().mkpath(dir + "/page");
        const std::string pageSeries = newUid();
        struct Kind {
            const char* name;
            const char* prefix;
            QStringList tool;  // from the uncompressed file to the coded one
            QStringList files;
            std::vector<double> times;
            long peakKb = 0;
        };
        std::vector<Kind> kinds{{"uncompressed", "u", {}, {}, {}, 0},
                                {"JPEG 2000 (lossless)", "j", {"gdcmconv", "--j2k", "--quiet"}, {}, {}, 0},
                                {"lossless JPEG (process 14 SV1)", "l", {"dcmcjpeg", "+e1"}, {}, {}, 0}};
        for (int i = 0; i < 9; ++i) {
            const QString plain = QString("%1/page/u%2.dcm").arg(dir).arg(i);
            if (!QFile::exists(plain) && !writeCt(plain, 3000, 3000, i * 7, study, pageSeries)) return 1;
            for (Kind& k : kinds) {
                const QString f = QString("%1/page/%2%3.dcm").arg(dir).arg(k.prefix).arg(i);
                if (!k.tool.isEmpty() && !QFile::exists(f)) {
                    QProcess coder;
                    coder.start(k.tool[0], k.tool.mid(1) << plain << f);
                    if (!coder.waitForFinished(300000) || coder.exitCode() != 0) {
                        std::fprintf(stderr, "(h) %s failed\n", qPrintable(k.tool[0]));
                        return 1;
                    }
                }
                k.files << f;
            }
        }
        for (Kind& k : kinds) {
            QFile listFile(QString("%1/page-%2.txt").arg(dir, k.prefix));
            if (!listFile.open(QIODevice::WriteOnly)) return 1;
            listFile.write(k.files.join('\n').toUtf8());
        }
        std::printf("(h) a page of 3x3 tiles of 3000x3000 frames; load %s\n", loadAverage().constData());
        for (int i = 0; i < std::max(1, runs / 3); ++i) {
            for (Kind& k : kinds) {
                const Run v = run({show, "--tiles", QString("%1/page-%2.txt").arg(dir, k.prefix), "3", "3"});
                if (!v.ok) {
                    std::fprintf(stderr, "(h) %s failed\n", k.name);
                    return 1;
                }
                k.times.push_back(v.value("first_ms"));
                k.peakKb = std::max(k.peakKb, v.peakKb);
            }
        }
        const double plainTime = Bench::Median(kinds[0].times);
        std::printf("    %-32s %9.1f ms  peak %6.1f MB\n", kinds[0].name, plainTime, kinds[0].peakKb / 1024.0);
        for (size_t c = 1; c < kinds.size(); ++c) {
            const Kind& k = kinds[c];
            const double t = Bench::Median(k.times);
            const double ratio = plainTime > 0 ? t / plainTime : 0;
            std::printf("    %-32s %9.1f ms  peak %6.1f MB  time ratio %.2f (target <= 2.00) %s, memory (target <= 150 MB) %s\n",
                        k.name, t, k.peakKb / 1024.0, ratio, ratio <= 2 ? "ok" : "MISSED",
                        k.peakKb <= 150 * 1024 ? "ok" : "MISSED");
        }
        // One frame of the lossless JPEG page on one core: our decoder (as
        // the viewer reads a frame it shows whole, its stream given a window
        // at a time) against DCMTK's, each decoding the frame's stream into
        // its samples, the rounds alternating.
        {
            DicomFrameStack::RegisterDecoders();
            DcmFileFormat file;
            DcmElement* element = nullptr;
            DcmPixelSequence* fragments = nullptr;
            DcmPixelItem* item = nullptr;
            Uint8* stream = nullptr;
            if (file.loadFile(QFile::encodeName(kinds[2].files.value(0)).constData()).bad() ||
                file.getDataset()->findAndGetElement(DCM_PixelData, element).bad() || !element ||
                static_cast<DcmPixelData*>(element)
                    ->getEncapsulatedRepresentation(file.getDataset()->getOriginalXfer(), nullptr, fragments)
                    .bad() ||
                !fragments || fragments->getItem(item, 1).bad() || item->getUint8Array(stream).bad() || !stream) {
                std::fprintf(stderr, "(h) the lossless JPEG frame cannot be read\n");
                return 1;
            }
            // A copy: DCMTK's decoder may load the fragments again and free
            // what the item held.
            const std::vector<Uint8> coded(stream, stream + item->getLength());
            std::vector<Uint8> ours(3000 * 3000 * 2), theirs(ours.size());
            std::vector<double> ourTimes, theirTimes;
            bool same = true;
            struct Windows : LosslessJpeg::Source {
                const std::vector<Uint8>& bytes;
                size_t at = 0;
                explicit Windows(const std::vector<Uint8>& b) : bytes(b) {}
                size_t read(std::uint8_t* to, size_t max) override {
                    const size_t n = std::min(max, bytes.size() - at);
                    std::memcpy(to, bytes.data() + at, n);
                    at += n;
                    return n;
                }
            };
            for (int i = 0; i < std::max(3, runs); ++i) {
                double t = now();
                Windows source(coded);
                LosslessJpeg::Decoder decoder;
                const bool decoded = decoder.open(source, {3000, 3000, 1, 16}) == LosslessJpeg::Verdict::Decodable &&
                                     decoder.decodeRows(3000, ours.data());
                ourTimes.push_back(now() - t);
                t = now();
                Uint32 start = 0;
                OFString colourModel;
                const bool peer = static_cast<DcmPixelData*>(element)
                                      ->getUncompressedFrame(file.getDataset(), 0, start, theirs.data(),
                                                             Uint32(theirs.size()), colourModel)
                                      .good();
                theirTimes.push_back(now() - t);
                same = same && decoded && peer && ours == theirs;
            }
            const double o = Bench::Median(ourTimes), d = Bench::Median(theirTimes);
            std::printf("    one 3000x3000 lossless JPEG frame on one core: our decoder %.1f ms, DCMTK's %.1f ms "
                        "(ratio %.2f; target about 50 ms or less) %s; samples %s\n",
                        o, d, o / std::max(0.001, d), o <= 50 ? "ok" : "MISSED", same ? "identical" : "DIFFERENT");
        }
        // Closing, and moving to the last page, while a page of JPEG 2000
        // frames is being decoded.
        const QString tenth = dir + "/page/j9.dcm";
        if (!QFile::exists(tenth) && !QFile::copy(kinds[1].files.value(0), tenth)) return 1;
        const QString tenList = dir + "/page-j10.txt";
        QFile tenFile(tenList);
        if (!tenFile.open(QIODevice::WriteOnly)) return 1;
        tenFile.write((QStringList(kinds[1].files) << tenth).join('\n').toUtf8());
        tenFile.close();
        std::vector<double> closeTimes, switchTimes, drawnTimes;
        for (int i = 0; i < std::max(1, runs / 3); ++i) {
            const Run c = run({show, "--close", QString("%1/page-j.txt").arg(dir), "3", "3"});
            const Run s = run({show, "--last-page", tenList, "3", "3"});
            if (!c.ok || !s.ok) {
                std::fprintf(stderr, "(h) closing or paging failed\n");
                return 1;
            }
            closeTimes.push_back(c.value("close_ms"));
            switchTimes.push_back(s.value("switch_ms"));
            drawnTimes.push_back(s.value("drawn_ms"));
        }
        std::printf("    JPEG 2000 page being decoded: closing the viewer %.1f ms; moving to the last page %.1f ms "
                    "(drawn after %.1f ms)\n",
                    Bench::Median(closeTimes), Bench::Median(switchTimes), Bench::Median(drawnTimes));
        std::printf("    load %s after the runs\n\n", loadAverage().constData());
    }

    if (wanted('p')) {
        // (p) paging quickly through JPEG 2000 tiles, and many viewers.
        const QStringList pagingFiles = pagingSeries(dir, study, "j", {"gdcmconv", "--j2k", "--quiet"});
        const QString pagingList = dir + "/paging.txt";
        if (pagingFiles.isEmpty() || !writeList(pagingList, pagingFiles)) return 1;
        // The figures of one program: the worst of the runs.
        struct Figures {
            double pageMb = 0, peakMb = 0, restMb = 0, longestMs = 0, tenMb = 0, manyMb = 0;
            int restThreads = 0, mostThreads = 0, tenThreads = 0, manyThreads = 0;
            bool ok = true;
        };
        auto measure = [&](const QString& program) {
            Figures f;
            for (int i = 0; i < std::max(1, runs / 5); ++i) {
                const Run paging = run({program, "--paging", pagingList, "3", "3", "100", "20"});
                const Run ten = run({program, "--viewers", pagingList, "3", "3", "10"});
                const Run many = run({program, "--viewers", pagingList, "3", "3", "200"});
                f.ok = f.ok && paging.ok && ten.ok && many.ok;
                f.pageMb = std::max(f.pageMb, paging.value("page_mb"));
                f.peakMb = std::max(f.peakMb, paging.value("peak_mb"));
                f.restMb = std::max(f.restMb, paging.value("rest_mb"));
                f.longestMs = std::max(f.longestMs, paging.value("longest_turn_ms"));
                f.restThreads = std::max(f.restThreads, int(paging.value("rest_threads")));
                f.mostThreads = std::max(f.mostThreads, int(paging.value("most_threads")));
                f.tenMb = std::max(f.tenMb, ten.value("rest_mb"));
                f.tenThreads = std::max(f.tenThreads, int(ten.value("rest_threads")));
                f.manyMb = std::max(f.manyMb, many.value("rest_mb"));
                f.manyThreads = std::max(f.manyThreads, int(many.value("rest_threads")));
            }
            return f;
        };
        std::printf("(p) 100 pages every 20 ms of 3x3 tiles of 3000x3000 12-bit JPEG 2000 frames; load %s\n",
                    loadAverage().constData());
        const Figures now = measure(show);
        const bool withOld = !oldShow.isEmpty();
        const Figures old = withOld ? measure(oldShow) : Figures{};
        if (!now.ok || (withOld && !old.ok)) {
            std::fprintf(stderr, "(p) failed\n");
            return 1;
        }
        const int cores = QThread::idealThreadCount();
        std::printf("    %-46s %10s %10s  %s\n", "", "now", withOld ? "old" : "", "target");
        auto line = [&](const char* what, double value, double oldValue, const char* target, bool met) {
            std::printf("    %-46s %10.1f %10s  %-28s %s\n", what, value,
                        withOld ? qPrintable(QString::number(oldValue, 'f', 1)) : "", target, met ? "ok" : "MISSED");
        };
        line("one page shown (MB)", now.pageMb, old.pageMb, "", true);
        line("peak while paging (MB)", now.peakMb, old.peakMb, "<= 300", now.peakMb <= 300);
        line("4 s later (MB)", now.restMb, old.restMb, "<= one page + 60", now.restMb <= now.pageMb + 60);
        line("threads 4 s later", now.restThreads, old.restThreads,
             qPrintable(QString("<= cores + 12 = %1").arg(cores + 12)), now.restThreads <= cores + 12);
        line("threads at most, at a page turn", now.mostThreads, old.mostThreads, "", true);
        line("longest page turn on the window thread (ms)", now.longestMs, old.longestMs, "<= 120", now.longestMs <= 120);
        line("10 viewers opened and closed (MB)", now.tenMb, old.tenMb, "", true);
        line("200 viewers opened and closed (MB)", now.manyMb, old.manyMb, "<= 10 viewers + 50",
             now.manyMb <= now.tenMb + 50);
        line("threads after 10 viewers", now.tenThreads, old.tenThreads, "", true);
        line("threads after 200 viewers", now.manyThreads, old.manyThreads, "<= after 10",
             now.manyThreads <= now.tenThreads);
        std::printf("    load %s after the runs\n\n", loadAverage().constData());
    }

    if (wanted('s')) {
        // (s) PageDown held in one tile.
        struct Kind {
            const char* name;
            const char* prefix;
            QStringList tool;
        };
        const std::vector<Kind> kinds{{"JPEG 2000 (lossless, gdcmconv --j2k)", "j", {"gdcmconv", "--j2k", "--quiet"}},
                                      {"lossless JPEG (process 14 SV1, dcmcjpeg +e1)", "l", {"dcmcjpeg", "+e1"}}};
        // The figures of one program: the worst of the runs.
        struct Figures {
            double turnMs = 0, keyWaitMs = 0, backlog = 0, pagesAfter = 0, settleMs = 0, frameMb = 0, peakMb = 0,
                   restMb = 0, restThreads = 0, mostThreads = 0;
            bool ok = true;
        };
        auto measure = [&](const QString& program, const QString& list) {
            Figures f;
            for (int i = 0; i < std::max(1, runs / 5); ++i) {
                const Run r = run({program, "--keys", list, "100", "20"});
                f.ok = f.ok && r.ok;
                f.turnMs = std::max(f.turnMs, r.value("longest_turn_ms"));
                f.keyWaitMs = std::max(f.keyWaitMs, r.value("longest_key_wait_ms"));
                f.backlog = std::max(f.backlog, r.value("backlog_keys"));
                f.pagesAfter = std::max(f.pagesAfter, r.value("pages_after_release"));
                f.settleMs = std::max(f.settleMs, r.value("settle_ms"));
                f.frameMb = std::max(f.frameMb, r.value("frame_mb"));
                f.peakMb = std::max(f.peakMb, r.value("peak_mb"));
                f.restMb = std::max(f.restMb, r.value("rest_mb"));
                f.restThreads = std::max(f.restThreads, r.value("rest_threads"));
                f.mostThreads = std::max(f.mostThreads, r.value("most_threads"));
            }
            return f;
        };
        const int cores = QThread::idealThreadCount();
        const bool withOld = !oldShow.isEmpty();
        std::printf("(s) one tile of 600 x 600, PageDown held: 100 pages, a key every 20 ms, round a series of 45 "
                    "3000x3000 12-bit frames; the worst of %d runs; load %s\n",
                    std::max(1, runs / 5), loadAverage().constData());
        for (const Kind& k : kinds) {
            const QStringList files = pagingSeries(dir, study, k.prefix, k.tool);
            const QString list = QString("%1/paging-%2.txt").arg(dir, k.prefix);
            if (files.isEmpty() || !writeList(list, files)) return 1;
            const Figures now = measure(show, list);
            const Figures old = withOld ? measure(oldShow, list) : Figures{};
            if (!now.ok || (withOld && !old.ok)) {
                std::fprintf(stderr, "(s) %s failed\n", k.name);
                return 1;
            }
            std::printf("    %-48s %10s %10s %7s  %s\n", k.name, "now", withOld ? "old" : "", withOld ? "ratio" : "",
                        "target");
            auto line = [&](const char* what, double value, double oldValue, const QString& target, bool met) {
                const QString ratio = withOld && oldValue > 0 ? QString::number(value / oldValue, 'f', 2) : QString();
                std::printf("    %-48s %10.1f %10s %7s  %-24s %s\n", what, value,
                            withOld ? qPrintable(QString::number(oldValue, 'f', 1)) : "", qPrintable(ratio),
                            qPrintable(target), target.isEmpty() ? "" : met ? "ok" : "MISSED");
            };
            line("longest page turn on the window thread (ms)", now.turnMs, old.turnMs, "<= 120", now.turnMs <= 120);
            line("longest wait of a key (ms)", now.keyWaitMs, old.keyWaitMs, "", true);
            line("keys still to handle at the release", now.backlog, old.backlog, "", true);
            line("pages drawn after the release", now.pagesAfter, old.pagesAfter, "", true);
            line("release to the last page drawn (ms)", now.settleMs, old.settleMs, "", true);
            line("one frame shown (MB)", now.frameMb, old.frameMb, "", true);
            line("peak while paging (MB)", now.peakMb, old.peakMb, "<= 300", now.peakMb <= 300);
            line("4 s later (MB)", now.restMb, old.restMb, "", true);
            line("threads 4 s later", now.restThreads, old.restThreads, QString("<= cores + 12 = %1").arg(cores + 12),
                 now.restThreads <= cores + 12);
            line("threads at most, at a key", now.mostThreads, old.mostThreads, "", true);
        }
        std::printf("    load %s after the runs\n\n", loadAverage().constData());
    }

    if (wanted('f')) {
        // (f) damaged 9,200 x 9,200 colour JPEG objects in 2 x 2 tiles, and a
        // valid one alone.
        constexpr int Side = 9200;
        QStringList damagedFiles;
        for (int i = 0; i < 4; ++i) {
            const QString f = QString("%1/damaged9200-%2.dcm").arg(dir).arg(i);
            if (!QFile::exists(f) && !writeJpegObject(f, damagedJpeg(Side, i), Side, Side)) return 1;
            damagedFiles << f;
        }
        const QString damagedList = dir + "/damaged9200.txt";
        QFile damagedListFile(damagedList);
        if (!damagedListFile.open(QIODevice::WriteOnly)) return 1;
        damagedListFile.write(damagedFiles.join('\n').toUtf8());
        damagedListFile.close();
        const QString valid = dir + "/valid9200.dcm";
        if (!QFile::exists(valid)) {
            QImage picture(Side, Side, QImage::Format_RGB32);
            for (int y = 0; y < Side; ++y) {
                QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
                for (int x = 0; x < Side; ++x) line[x] = qRgb(x * 255 / Side, y * 255 / Side, ((x / 200 + y / 200) % 2) * 200);
            }
            if (!writeJpegObject(valid, Bench::JpegBytes(picture, 85), Side, Side)) return 1;
        }
        long damagedPeak = 0, validPeak = 0;
        std::vector<double> damagedTimes;
        bool validShown = true;
        for (int i = 0; i < std::max(1, runs / 5); ++i) {
            const Run d = run({show, "--tiles", damagedList, "2", "2"});
            const Run v = run({show, valid});
            if (!d.ok) {
                std::fprintf(stderr, "(f) failed\n");
                return 1;
            }
            validShown = validShown && v.ok;
            damagedPeak = std::max(damagedPeak, d.peakKb);
            validPeak = std::max(validPeak, v.peakKb);
            damagedTimes.push_back(d.value("first_ms"));
        }
        std::printf("%-52s %9.1f MB  (target <= 600 MB)  %s\n", "(f) 4 damaged 9200x9200 colour, 2x2 tiles, peak",
                    damagedPeak / 1024.0, damagedPeak <= 600 * 1024 ? "ok" : "MISSED");
        std::printf("    first page painted in %.0f ms\n", Bench::Median(damagedTimes));
        std::printf("%-52s %9.1f MB  %s\n", "    a valid 9200x9200 colour image alone, peak", validPeak / 1024.0,
                    validShown ? "shown" : "NOT SHOWN");
    }

    if (wanted('g')) {
        // (g) JPEG 2000 streams whose main header claims what they do not
        // hold, alone and four in 2 x 2 tiles.
        const QString plain = dir + "/j2k-source.dcm", coded = dir + "/j2k-source.j2k.dcm";
        if (!QFile::exists(coded)) {
            const std::string study = newUid();
            if (!writeCt(plain, 128, 128, 0, study, newUid())) return 1;
            QProcess gdcmconv;
            gdcmconv.start("gdcmconv", {"--j2k", "--quiet", plain, coded});
            if (!gdcmconv.waitForFinished(60000) || gdcmconv.exitCode() != 0) {
                std::fprintf(stderr, "(g) gdcmconv failed\n");
                return 1;
            }
        }
        struct Claim {
            const char* name;
            std::vector<std::pair<int, Uint32>> fields;
            int side;  // the object's rows and columns, when changed
        };
        const std::vector<Claim> claims{
            {"255x256 in 65,280 tiles of 1x1 (object 128x128)", {{0, 255}, {1, 256}, {4, 1}, {5, 1}}, 0},
            {"128x128 in 16,384 tiles of 1x1", {{4, 1}, {5, 1}}, 0},
            {"6,815,872 columns (object 128x128)", {{0, 6815872}, {4, 128}}, 0},
            {"11,000 x 11,000, object too, one tile of data", {{0, 11000}, {1, 11000}, {4, 128}, {5, 128}}, 11000},
        };
        const Run sound = run({show, coded});
        std::printf("(g) JPEG 2000 headers claiming what the data does not hold: peak memory\n");
        std::printf("%-52s %9.1f MB  %s\n", "    the 128x128 source itself", sound.peakKb / 1024.0,
                    sound.ok ? "shown" : "NOT SHOWN");
        for (size_t c = 0; c < claims.size(); ++c) {
            QStringList files;
            for (int i = 0; i < 4; ++i) {
                const QString f = QString("%1/j2k-claim%2-%3.dcm").arg(dir).arg(c).arg(i);
                if (!writeJ2kClaim(coded, f, claims[c].fields, claims[c].side, claims[c].side)) return 1;
                files << f;
            }
            const QString list = QString("%1/j2k-claim%2.txt").arg(dir).arg(c);
            QFile listFile(list);
            if (!listFile.open(QIODevice::WriteOnly)) return 1;
            listFile.write(files.join('\n').toUtf8());
            listFile.close();
            long alonePeak = 0, tilesPeak = 0;
            bool refused = true;
            for (int i = 0; i < std::max(1, runs / 5); ++i) {
                const Run alone = run({show, files[0]});
                const Run tiles = run({show, "--tiles", list, "2", "2"});
                refused = refused && !alone.ok && tiles.ok;
                alonePeak = std::max(alonePeak, alone.peakKb);
                tilesPeak = std::max(tilesPeak, tiles.peakKb);
            }
            const long worst = std::max(alonePeak, tilesPeak);
            std::printf("    %-48s alone %6.1f MB, 2x2 %6.1f MB  (target < 100 MB)  %s%s\n", claims[c].name,
                        alonePeak / 1024.0, tilesPeak / 1024.0, worst < 100 * 1024 ? "ok" : "MISSED",
                        refused ? "" : ", NOT REFUSED");
        }
    }
    return 0;
}
