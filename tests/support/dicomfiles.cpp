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

namespace DicomTest {

QString NewUid() {
    // 2.25: a UID made from a UUID.
    const QByteArray hex = QUuid::createUuid().toRfc4122().toHex();
    QString dec;
    // The 128-bit number in decimal, by long division.
    QList<int> digits;
    for (char c : hex) {
        int carry = QByteArray(1, c).toInt(nullptr, 16);
        for (int& d : digits) {
            const int v = d * 16 + carry;
            d = v % 10;
            carry = v / 10;
        }
        while (carry) {
            digits << carry % 10;
            carry /= 10;
        }
    }
    for (int i = digits.size() - 1; i >= 0; --i) dec += QChar('0' + digits[i]);
    return "2.25." + (dec.isEmpty() ? QStringLiteral("0") : dec);
}

namespace {
bool writeBmp(const QString& path, int w, int h, int seed) {
    const int row = (w * 3 + 3) & ~3;
    QByteArray data(row * h, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char* p = data.data() + y * row + x * 3;
            p[0] = char((x + seed) & 0xff);
            p[1] = char((y * 3 + seed * 7) & 0xff);
            p[2] = char((x * y + seed * 13) & 0xff);
        }
    QByteArray bmp;
    auto le32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) bmp.append(char((v >> (8 * i)) & 0xff)); };
    auto le16 = [&](quint16 v) { bmp.append(char(v & 0xff)); bmp.append(char(v >> 8)); };
    bmp.append("BM");
    le32(54 + data.size()); le16(0); le16(0); le32(54);
    le32(40); le32(quint32(w)); le32(quint32(h)); le16(1); le16(24); le32(0); le32(data.size());
    le32(2835); le32(2835); le32(0); le32(0);
    bmp.append(data);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bmp) == bmp.size();
}
}

bool MakeImage(const QString& path, const Keys& keys, int width, int height, int frames, int seed) {
    QTemporaryDir tmp;
    QStringList args{"-q", "-i", "BMP"};
    for (int i = 0; i < qMax(1, frames); ++i) {
        const QString bmp = tmp.filePath(QString("f%1.bmp").arg(i));
        if (!writeBmp(bmp, width, height, seed + i)) return false;
        args << bmp;
    }
    args << path;
    if (frames > 1) args << "-nsc";
    for (const auto& k : keys) args << "-k" << k.first + "=" + k.second;
    QProcess p;
    p.start("img2dcm", args);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
           QFileInfo::exists(path);
}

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
    QTemporaryDir tmp;
    const QString raw = tmp.filePath("pixels.raw");
    QFile r(raw);
    if (!r.open(QIODevice::WriteOnly) || r.write(pixels) != pixels.size()) return false;
    r.close();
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

bool MakeMonochrome(const QString& path, const Monochrome& spec, const QVector<int>& samples) {
    const int bytes = spec.bitsAllocated > 8 ? 2 : 1;
    QByteArray pixels;
    pixels.reserve(samples.size() * bytes);
    const quint32 mask = spec.bitsStored >= 32 ? 0xffffffffu : (1u << spec.bitsStored) - 1;
    for (int v : samples) {
        // Stored as the low bits of each sample (two's complement when signed).
        const quint32 stored = quint32(v) & mask;
        pixels.append(char(stored & 0xff));
        if (bytes == 2) pixels.append(char((stored >> 8) & 0xff));
    }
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
    lines << spec.attributes;
    return dumpToDicom(path, lines, pixels, bytes == 2 ? "OW" : "OB");
}

bool MakeColour(const QString& path, int width, int height, const QVector<QRgb>& pixels, const QString& photometric,
                int planar) {
    const bool ybr = photometric == "YBR_FULL";
    QByteArray planes[3];
    for (QRgb c : pixels) {
        const double r = qRed(c), g = qGreen(c), b = qBlue(c);
        int s[3] = {int(r), int(g), int(b)};
        if (ybr) {
            s[0] = qRound(0.299 * r + 0.587 * g + 0.114 * b);
            s[1] = qRound(-0.168736 * r - 0.331264 * g + 0.5 * b + 128);
            s[2] = qRound(0.5 * r - 0.418688 * g - 0.081312 * b + 128);
        }
        for (int i = 0; i < 3; ++i) planes[i].append(char(qBound(0, s[i], 255)));
    }
    QByteArray data;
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

bool MakePalette(const QString& path, int width, int height, const QVector<int>& indices,
                 const QVector<QRgb>& palette) {
    QTemporaryDir tmp;
    const QString red = tmp.filePath("red.raw"), green = tmp.filePath("green.raw"), blue = tmp.filePath("blue.raw");
    const QPair<QString, QByteArray> luts[] = {{red, lutData(palette, qRed)},
                                               {green, lutData(palette, qGreen)},
                                               {blue, lutData(palette, qBlue)}};
    for (const auto& lut : luts) {
        QFile f(lut.first);
        if (!f.open(QIODevice::WriteOnly) || f.write(lut.second) != lut.second.size()) return false;
    }
    QByteArray data;
    for (int i : indices) data.append(char(i & 0xff));
    if (data.size() % 2) data.append('\0');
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

bool EditFragments(const QString& from, const QString& to, const std::function<void(QList<QByteArray>&)>& edit) {
    DcmFileFormat file;
    if (file.loadFile(QFile::encodeName(from).constData()).bad()) return false;
    DcmDataset* dataset = file.getDataset();
    const E_TransferSyntax syntax = dataset->getOriginalXfer();
    DcmElement* element = nullptr;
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
        if (length > 0 && (item->getUint8Array(bytes).bad() || !bytes)) return false;
        items << QByteArray(reinterpret_cast<const char*>(bytes), int(length));
    }
    edit(items);
    auto* edited = new DcmPixelSequence(DcmTag(DCM_PixelData, EVR_OB));
    for (QByteArray bytes : items) {
        if (bytes.size() % 2) bytes.append('\0');
        auto* item = new DcmPixelItem(DcmTag(DCM_Item, EVR_OB));
        item->putUint8Array(reinterpret_cast<const Uint8*>(bytes.constData()), Uint32(bytes.size()));
        edited->insert(item);
    }
    pixelData->putOriginalRepresentation(syntax, nullptr, edited);
    return file.saveFile(QFile::encodeName(to).constData(), syntax).good();
}

// Runs dcmodify on the file in place with the given options.
static bool dcmodify(const QString& path, QStringList options) {
    QProcess p;
    p.start("dcmodify", QStringList{"-q", "-nb"} + options << path);
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

bool Modify(const QString& path, const QStringList& insertions) {
    QStringList options;
    for (const QString& i : insertions) options << "-i" << i;
    return dcmodify(path, options);
}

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

QList<bool> PeerResult::responses() const {
    QList<bool> out;
    static const QRegularExpression re("Received Store Response \\(([^)]*)\\)");
    auto it = re.globalMatch(output);
    while (it.hasNext()) out << it.next().captured(1).startsWith("Success");
    return out;
}
int PeerResult::successes() const { return int(responses().count(true)); }
int PeerResult::failures() const { return int(responses().count(false)); }

PeerResult RunPeer(const QString& program, const QStringList& args, int timeoutMs) {
    PeerResult r;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TCP_NODELAY", "1");
    p.setProcessEnvironment(env);
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    p.start(program, args);
    if (p.state() != QProcess::NotRunning || p.waitForStarted(5000)) loop.exec();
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

PeerResult Send(int port, const QStringList& files, int timeoutMs) {
    QStringList args{"-v", "-nh", "-aec", "PELQUIN", "localhost", QString::number(port)};
    args << files;
    return RunPeer("storescu", args, timeoutMs);
}

PeerResult Echo(int port, int timeoutMs) {
    return RunPeer("echoscu", {"-aec", "PELQUIN", "localhost", QString::number(port)}, timeoutMs);
}

int FreePort() {
    QTcpServer s;
    if (!s.listen(QHostAddress::Any, 0)) return 0;
    return s.serverPort();
}
}
