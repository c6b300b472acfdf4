// Receiving speed of pelquin against DCMTK's storescp, measured as a device
// sees it: the time from the first storescu's start until the last one ends.
//
// Each comparison runs in alternating rounds (the peer first in odd rounds,
// pelquin first in even ones), so that whatever else the machine is doing
// weighs on both alike; every round prints both rates and their ratio, and
// the median ratio is reported. TCP_NODELAY=1 is set for every program and
// the PDU is 131072 bytes on both sides (pelquin always offers it; storescp
// and storescu are told so). pelquin runs from a fresh program folder with
// the delivered data.mdb each time and must have recorded every object.
//
// Every run is long enough to show the sustained rate, not a burst: the
// catalogue's log is copied into the database (a checkpoint) every 2,000
// objects or so, and a run of 1,000 would end before the first.
//
//   ct      3,000 CT objects of 525 KB (512 x 512, 16 bits), studies of 50:
//           1 sender against storescp (target 1.0), 4 senders against
//           storescp --fork (0.9), 1 sender against storescp --fork --ignore,
//           the network alone (0.6)
//   small   10,000 objects of 10 KB, 1 sender, against storescp (0.7)
//   slow    4 senders of the CT objects to a pelquin whose workstation
//           answers each new-study notice after 1 s, against one with none
//   soak    one pelquin takes N objects of 10 KB in chunks of 10,000: images
//           per second and pelquin's resident memory after each chunk
//
// usage: receive_bench [--rounds N] [--ct N] [--small N] [--soak N] [--only ct,small,slow,soak] [--bin FOLDER]
// (7 rounds by default)
#include "bench/support.h"
#include "platform/winmsg.h"
#include "receiver/ReceiverDialog.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

QString g_bin;
const QString Pdu = QStringLiteral("131072");

void fail(const QString& what) {
    std::fprintf(stderr, "receive_bench: %s\n", qPrintable(what));
    std::exit(1);
}

// ------------------------------------------------------------------ objects

// CT objects of side x side 12-bit pixels in 16, studies of 50 objects in
// series of 10, each with its own instance; `first` numbers them so that
// every call makes new objects.
QStringList makeObjects(const QString& dir, int count, int side, int first = 0) {
    QDir().mkpath(dir);
    DcmDataset base;
    base.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    base.putAndInsertString(DCM_SpecificCharacterSet, "ISO_IR 100");
    base.putAndInsertString(DCM_Modality, "CT");
    base.putAndInsertString(DCM_StudyDate, "20240105");
    base.putAndInsertString(DCM_StudyTime, "101500");
    base.putAndInsertString(DCM_StudyDescription, "CT CHEST");
    base.putAndInsertString(DCM_SeriesDescription, "AXIAL 5MM");
    base.putAndInsertString(DCM_BodyPartExamined, "CHEST");
    base.putAndInsertString(DCM_Manufacturer, "BENCH");
    base.putAndInsertString(DCM_InstitutionName, "BENCH HOSPITAL");
    base.putAndInsertString(DCM_PatientSex, "M");
    base.putAndInsertString(DCM_PatientAge, "045Y");
    base.putAndInsertString(DCM_KVP, "120");
    base.putAndInsertString(DCM_SliceThickness, "5");
    base.putAndInsertString(DCM_PixelSpacing, "0.7\\0.7");
    base.putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    base.putAndInsertString(DCM_RescaleIntercept, "-1024");
    base.putAndInsertString(DCM_RescaleSlope, "1");
    base.putAndInsertString(DCM_WindowCenter, "40");
    base.putAndInsertString(DCM_WindowWidth, "400");
    std::vector<Uint16> pixels(size_t(side) * side);
    Uint32 x = 12345;
    for (Uint16& p : pixels) p = Uint16((x = x * 1103515245u + 12345u) >> 20);
    Bench::PutPixels(base, side, pixels);

    QStringList out;
    const QString f = Bench::WriteStudies(base, dir, first, count, "B", "Bench", out, [](DcmDataset& ds, int n) {
        ds.putAndInsertString(DCM_InstanceNumber, QByteArray::number(n % 10 + 1).constData());
        ds.putAndInsertString(DCM_ImagePositionPatient, QString("0\\0\\%1").arg(n % 10 * 5).toLatin1().constData());
    });
    if (!f.isEmpty()) fail("cannot write " + f);
    return out;
}

// ------------------------------------------------------------------ peers

// Sends the files from `senders` storescu at once; the time until the last ends.
double send(int port, const QString& calledAe, const QStringList& files, int senders) {
    // Every run starts with the previous run's files on the disk, not still
    // being written back while this one runs.
    QProcess::execute("sync", {});
    QList<QProcess*> procs;
    QElapsedTimer t;
    t.start();
    for (int s = 0; s < senders; ++s) {
        QStringList args{"-q", "-pdu", Pdu, "-aec", calledAe, "localhost", QString::number(port)};
        for (int i = s; i < files.size(); i += senders) args << files[i];
        auto* p = new QProcess;
        p->setProcessEnvironment(Bench::PeerEnvironment());
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start("storescu", args);
        procs << p;
    }
    bool ok = true;
    for (QProcess* p : procs) {
        ok = p->waitForFinished(-1) && p->exitCode() == 0 && ok;
        delete p;
    }
    const double secs = t.nsecsElapsed() / 1e9;
    if (!ok) fail("a storescu failed");
    return secs;
}

int filesUnder(const QString& dir) {
    int n = 0;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) it.next(), ++n;
    return n;
}

bool waitForPort(int port, int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QProcess echo;
        echo.setProcessEnvironment(Bench::PeerEnvironment());
        echo.start("echoscu", {"-q", "localhost", QString::number(port)});
        if (echo.waitForFinished(5000) && echo.exitCode() == 0) return true;
        QThread::msleep(50);
    }
    return false;
}

enum class Storescp { Plain, Fork, Ignore };

// Processor time of a process so far, user and system, in seconds.
struct Cpu {
    double user = 0, system = 0;
};
Cpu cpuOf(qint64 pid) {
    QFile f(QString("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    // The fields after the command's closing parenthesis; utime and stime
    // are the 14th and 15th of the line.
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double tick = double(sysconf(_SC_CLK_TCK));
    return {fields.value(11).toDouble() / tick, fields.value(12).toDouble() / tick};
}
// Processor time per object of storescp (one process) and of pelquin, over
// the runs of 1 sender, by the size of the objects.
struct CpuPerObject {
    double user = 0, system = 0;
    int objects = 0;
};
std::map<QString, CpuPerObject> g_storescpCpu, g_pelquinCpu;
void addCpu(std::map<QString, CpuPerObject>& to, const QStringList& files, const Cpu& used) {
    CpuPerObject& c = to[QString("%1 KB").arg(QFileInfo(files.value(0)).size() / 1024)];
    c.user += used.user, c.system += used.system, c.objects += int(files.size());
}

// images per second of storescp in the given form.
double runStorescp(const QString& work, const QStringList& files, int senders, Storescp kind) {
    const QString out = work + "/storescp-out";
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const int port = Bench::FreePort();
    QStringList args{"-pdu", Pdu};
    if (kind != Storescp::Plain) args << "--fork";
    if (kind == Storescp::Ignore)
        args << "--ignore";
    else
        // Each study in a folder of its own, as pelquin files each series.
        args << "-od" << out << "-su" << "st";
    args << QString::number(port);
    QProcess scp;
    scp.setProcessEnvironment(Bench::PeerEnvironment());
    scp.start("storescp", args);
    if (!scp.waitForStarted(5000) || !waitForPort(port, 10000)) fail("storescp did not start");
    const double secs = send(port, "STORESCP", files, senders);
    if (kind == Storescp::Plain && senders == 1) addCpu(g_storescpCpu, files, cpuOf(scp.processId()));
    scp.kill();
    scp.waitForFinished(5000);
    if (kind != Storescp::Ignore) {
        const int n = filesUnder(out);
        if (n != files.size()) fail(QString("storescp stored %1 of %2").arg(n).arg(files.size()));
    }
    QDir(out).removeRecursively();
    return files.size() / secs;
}

// A window captioned as the workstation's that takes each notice and answers
// it after a while, on a thread of its own.
class SlowWorkstation {
public:
    explicit SlowWorkstation(int answerAfterMs) {
        m_thread.reset(QThread::create([this, answerAfterMs] {
            WinMsg::WindowRegistration reg("Kelvora", [this, answerAfterMs](uint32_t msg, int64_t, int64_t) -> int64_t {
                if (msg == 0x466) {
                    ++m_notices;
                    QThread::msleep(answerAfterMs);
                }
                return 0;
            });
            m_up = reg.IsRegistered() ? 1 : -1;
            QEventLoop loop;
            QTimer check;
            QObject::connect(&check, &QTimer::timeout, &loop, [&] {
                if (m_stop) loop.quit();
            });
            check.start(20);
            loop.exec();
        }));
        m_thread->start();
        while (m_up == 0) QThread::msleep(5);
        if (m_up < 0) fail("the stand-in workstation could not register");
    }
    ~SlowWorkstation() {
        m_stop = true;
        m_thread->wait();
    }
    int notices() const { return m_notices; }

private:
    std::unique_ptr<QThread> m_thread;
    std::atomic<int> m_up{0};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_notices{0};
};

// A pelquin of the build in a fresh program folder, its service started.
class Pelquin {
public:
    explicit Pelquin(const QString& work) : m_folder(work + "/pelquin-folder") {
        QDir(m_folder).removeRecursively();
        QDir().mkpath(m_folder);
        if (const QString f = Bench::CopyReceiver(g_bin, m_folder); !f.isEmpty()) fail("cannot copy " + f);
        port = Bench::FreePort();
        {
            QFile ini(m_folder + "/options.ini");
            if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail("cannot write options.ini");
            ini.write(QString("[input]\niport=%1\nAEtitle=PELQUIN\ndir=dicom\n").arg(port).toUtf8());
        }
        m_window = Bench::StartReceiver(m_process, m_folder);
        if (!m_window || !waitForPort(port, 10000)) fail("pelquin or its service did not start");
    }
    // Ends the program and checks that every object was filed and recorded.
    void finish(int expected) {
        Bench::StopReceiver(m_process, m_window);
        int rows = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
            db.setDatabaseName(m_folder + "/data.mdb");
            if (db.open()) {
                QSqlQuery q(db);
                if (q.exec("select count(*) from dcmImage") && q.next()) rows = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase("bench");
        const int n = filesUnder(m_folder + "/dicom");
        QDir(m_folder).removeRecursively();
        if (n != expected || rows != expected)
            fail(QString("pelquin stored %1 files and %2 rows of %3").arg(n).arg(rows).arg(expected));
    }
    Cpu cpu() const { return cpuOf(m_process.processId()); }
    // Resident memory in MB.
    double residentMb() const {
        QFile f(QString("/proc/%1/status").arg(m_process.processId()));
        if (!f.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
        return 0;
    }
    int port = 0;

private:
    QString m_folder;
    QProcess m_process;
    WinMsg::Window m_window;
};

void newScope() { qputenv("KELVORA_WINMSG_SCOPE", QUuid::createUuid().toByteArray(QUuid::WithoutBraces)); }

double runPelquin(const QString& work, const QStringList& files, int senders, int workstationAnswerMs = -1) {
    newScope();
    std::unique_ptr<SlowWorkstation> workstation;
    if (workstationAnswerMs >= 0) workstation = std::make_unique<SlowWorkstation>(workstationAnswerMs);
    Pelquin p(work);
    const Cpu before = p.cpu();
    const double secs = send(p.port, "PELQUIN", files, senders);
    if (senders == 1 && workstationAnswerMs < 0) {
        const Cpu after = p.cpu();
        addCpu(g_pelquinCpu, files, {after.user - before.user, after.system - before.system});
    }
    p.finish(int(files.size()));
    return files.size() / secs;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Result {
    QString what;
    double ratio;
    QString target;  // ">= x" or "<= x"
};

// Whether the figure meets its target.
QString verdict(double figure, const QString& target) {
    const double bound = target.mid(2).trimmed().toDouble();
    const bool met = target.startsWith(">=") ? figure >= bound : figure <= bound;
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}
QList<Result> g_results;

// The machine's load, to tell what else ran alongside.
QString loadAverage() {
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QString();
}

// One comparison in alternating rounds; the median ratio is kept.
void compare(const QString& what, const QString& peerName, const QString& target, int rounds,
             const std::function<double()>& peer, const std::function<double()>& ours,
             const QString& ourName = QStringLiteral("pelquin")) {
    std::printf("\n%s (target: ratio %s)\n%-8s %24s %24s %8s\n", qPrintable(what), qPrintable(target), "round",
                qPrintable(peerName + " img/s"), qPrintable(ourName + " img/s"), "ratio");
    std::vector<double> ratios;
    for (int r = 1; r <= rounds; ++r) {
        double a = 0, b = 0;
        if (r % 2) {
            a = peer();
            b = ours();
        } else {
            b = ours();
            a = peer();
        }
        ratios.push_back(b / a);
        std::printf("%-8d %24.1f %24.1f %8.2f\n", r, a, b, b / a);
        std::fflush(stdout);
    }
    const double m = median(ratios);
    std::printf("%-8s %24s %24s %8.2f  %s\n", "median", "", "", m, qPrintable(verdict(m, target)));
    g_results << Result{what, m, target};
}

// A day's traffic and more to one pelquin. Each chunk is preceded by
// storescp taking a fixed set of 2,000 objects, so that a change of pace
// that comes from the machine (other programs' builds) shows in both and can
// be told apart from one that comes from pelquin.
void soak(const QString& work, int total) {
    constexpr int chunk = 10000;
    std::printf("\nsoak: %d objects of 10 KB to one pelquin, 1 sender, in chunks of %d\n", total, chunk);
    std::printf("%10s %10s %14s %10s %16s %12s %10s\n", "objects", "img/s", "storescp img/s", "vs first",
                "vs first, paced", "resident MB", "growth MB");
    const QStringList reference = makeObjects(work + "/soak-reference", 2000, 64, 10000000);
    newScope();
    Pelquin p(work);
    const double atStart = p.residentMb();
    double firstRate = 0, firstPaced = 0, firstMb = 0, lastRate = 0, lastPaced = 0;
    for (int done = 0; done < total; done += chunk) {
        const int n = std::min(chunk, total - done);
        const QString dir = work + "/soak-src";
        const QStringList files = makeObjects(dir, n, 64, done);
        const double pace = runStorescp(work, reference, 1, Storescp::Plain);
        const double rate = n / send(p.port, "PELQUIN", files, 1);
        QDir(dir).removeRecursively();
        const double mb = p.residentMb();
        if (done == 0) firstRate = rate, firstPaced = rate / pace, firstMb = mb;
        lastRate = rate, lastPaced = rate / pace;
        std::printf("%10d %10.1f %14.1f %10.2f %16.2f %12.1f %10.1f\n", done + n, rate, pace, rate / firstRate,
                    rate / pace / firstPaced, mb, mb - atStart);
        std::fflush(stdout);
    }
    QThread::sleep(5);
    const double idle = p.residentMb();
    std::printf("resident before the first object %.1f MB, after the first chunk %.1f MB, 5 s after the last %.1f MB\n",
                atStart, firstMb, idle);
    std::fflush(stdout);
    p.finish(total);
    g_results << Result{QString("soak: img/s of the last %1 / of the first").arg(chunk), lastRate / firstRate, ">= 0.9"};
    g_results << Result{QString("soak: the same, each against storescp at that moment"), lastPaced / firstPaced, ">= 0.9"};
    g_results << Result{QString("soak: memory growth over %1 objects (MB)").arg(total), idle - atStart, "<= 10"};
}
}

int main(int argc, char** argv) {
    setenv("TCP_NODELAY", "1", 1);
    QCoreApplication app(argc, argv);
    int rounds = 7, soakObjects = 100000, ctObjects = 3000, smallObjects = 10000;
    QStringList only{"ct", "small", "slow", "soak"};
    g_bin = QCoreApplication::applicationDirPath();
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rounds") rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--soak") soakObjects = std::max(0, args[i + 1].toInt());
        else if (args[i] == "--ct") ctObjects = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--small") smallObjects = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--only") only = args[i + 1].split(',');
        else if (args[i] == "--bin") g_bin = args[i + 1];
    }
    if (!QFile::exists(g_bin + "/pelquin")) fail("no pelquin in " + g_bin + " (use --bin)");

    QTemporaryDir work;
    std::printf("load average at the start: %s\n", qPrintable(loadAverage()));
    std::printf("making the objects...\n");
    std::fflush(stdout);
    const QStringList ct = only.contains("ct") || only.contains("slow") ? makeObjects(work.path() + "/ct", ctObjects, 512)
                                                                         : QStringList();
    const QStringList small = only.contains("small") ? makeObjects(work.path() + "/small", smallObjects, 64) : QStringList();
    if (!ct.isEmpty()) std::printf("%d CT objects of %lld bytes\n", int(ct.size()), QFileInfo(ct[0]).size());
    if (!small.isEmpty()) std::printf("%d small objects of %lld bytes\n", int(small.size()), QFileInfo(small[0]).size());
    const QString w = work.path();

    if (only.contains("ct")) {
        compare("1 sender, CT 525 KB", "storescp", ">= 1.0", rounds,
                [&] { return runStorescp(w, ct, 1, Storescp::Plain); }, [&] { return runPelquin(w, ct, 1); });
        compare("4 senders, CT 525 KB", "storescp --fork", ">= 0.9", rounds,
                [&] { return runStorescp(w, ct, 4, Storescp::Fork); }, [&] { return runPelquin(w, ct, 4); });
        compare("1 sender, CT 525 KB, against the network alone", "--fork --ignore", ">= 0.6", rounds,
                [&] { return runStorescp(w, ct, 1, Storescp::Ignore); }, [&] { return runPelquin(w, ct, 1); });
    }
    if (only.contains("small"))
        compare("1 sender, 10 KB", "storescp", ">= 0.7", rounds, [&] { return runStorescp(w, small, 1, Storescp::Plain); },
                [&] { return runPelquin(w, small, 1); });
    if (only.contains("slow"))
        compare("4 senders, CT 525 KB, workstation answering each notice after 1 s", "pelquin, no workstation", ">= 0.9",
                rounds, [&] { return runPelquin(w, ct, 4); }, [&] { return runPelquin(w, ct, 4, 1000); },
                "pelquin, slow workstation");
    if (only.contains("soak") && soakObjects > 0) soak(w, soakObjects);

    std::printf("\nload average at the end: %s\n", qPrintable(loadAverage()));
    // Processor time per object hardly depends on what else the machine
    // runs, unlike the rates.
    std::printf("\nprocessor time per object, 1 sender %17s %12s %12s %8s\n", "user ms", "system ms", "total ms", "ratio");
    for (const auto& [size, peer] : g_storescpCpu) {
        const auto it = g_pelquinCpu.find(size);
        if (it == g_pelquinCpu.end() || peer.objects == 0 || it->second.objects == 0) continue;
        const CpuPerObject& ours = it->second;
        auto ms = [](double s, int n) { return 1000 * s / n; };
        const double peerTotal = ms(peer.user + peer.system, peer.objects);
        const double ourTotal = ms(ours.user + ours.system, ours.objects);
        std::printf("%-36s %12.3f %12.3f %12.3f\n", qPrintable("storescp, " + size), ms(peer.user, peer.objects),
                    ms(peer.system, peer.objects), peerTotal);
        std::printf("%-36s %12.3f %12.3f %12.3f %8.2f\n", qPrintable("pelquin, " + size), ms(ours.user, ours.objects),
                    ms(ours.system, ours.objects), ourTotal, ourTotal / peerTotal);
    }
    std::printf("\n%-70s %10s %10s\n", "summary", "measured", "target");
    for (const Result& r : g_results)
        std::printf("%-70s %10.2f %10s  %s\n", qPrintable(r.what), r.ratio, qPrintable(r.target),
                    qPrintable(verdict(r.ratio, r.target)));
    return 0;
}
