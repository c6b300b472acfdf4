#include "support/dicomfiles.h"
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
