// Receiving speed of pelquin against a bare DCMTK storescp.
//
// Makes 1,000 objects (most about 0.5 MB, some about 10 MB), then sends all
// of them with storescu, first from one sender and then from four senders at
// once, to storescp (writing into study folders under a fresh folder) and to
// the pelquin program of the build (a fresh program folder with the delivered
// data.mdb each time, recording every object). TCP_NODELAY=1 is set for every
// program. Prints images per second for both and pelquin's share.
//
// usage: receive_bench [--small N] [--large N] [--rounds N] [--bin FOLDER] [--only storescp|pelquin]
#include "receiver/ReceiverDialog.h"
#include "platform/winmsg.h"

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
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

QString g_bin;

void fail(const QString& what) {
    std::fprintf(stderr, "receive_bench: %s\n", qPrintable(what));
    std::exit(1);
}

int freePort() {
    QTcpServer s;
    s.listen(QHostAddress::Any, 0);
    return s.serverPort();
}

bool writeBmp(const QString& path, int w, int h) {
    const int row = (w * 3 + 3) & ~3;
    QByteArray data(row * h, '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char* p = data.data() + y * row + x * 3;
            p[0] = char(x), p[1] = char(y), p[2] = char(x ^ y);
        }
    QByteArray bmp("BM");
    auto le32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) bmp.append(char(v >> (8 * i))); };
    auto le16 = [&](quint16 v) { bmp.append(char(v)), bmp.append(char(v >> 8)); };
    le32(54 + data.size()), le16(0), le16(0), le32(54);
    le32(40), le32(w), le32(h), le16(1), le16(24), le32(0), le32(data.size()), le32(2835), le32(2835), le32(0), le32(0);
    bmp.append(data);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bmp) == bmp.size();
}

// The objects: copies of two img2dcm objects, each with its own instance,
// in studies of 50 objects.
QStringList makeObjects(const QString& dir, int small, int large) {
    QDir().mkpath(dir);
    const QString smallBase = dir + "/small.dcm", largeBase = dir + "/large.dcm";
    // 410 x 410 RGB is about 0.5 MB, 1830 x 1830 about 10 MB.
    for (auto [file, side] : {std::pair{smallBase, 410}, std::pair{largeBase, 1830}}) {
        const QString bmp = file + ".bmp";
        if (!writeBmp(bmp, side, side)) fail("cannot write " + bmp);
        if (QProcess::execute("img2dcm", {"-q", "-i", "BMP", bmp, file, "-k", "Modality=CR"}) != 0)
            fail("img2dcm failed");
        QFile::remove(bmp);
    }
    QStringList out;
    const int total = small + large;
    char study[100] = {}, series[100] = {}, uid[100] = {};
    for (int i = 0; i < total; ++i) {
        // Spread the large ones among the small ones.
        const int every = large > 0 ? std::max(1, total / large) : 0;
        const bool isLarge = every > 0 && i % every == 0 && i / every < large;
        DcmFileFormat ff;
        if (ff.loadFile((isLarge ? largeBase : smallBase).toStdString().c_str()).bad()) fail("cannot read base object");
        DcmDataset* ds = ff.getDataset();
        if (i % 50 == 0) dcmGenerateUniqueIdentifier(study, SITE_STUDY_UID_ROOT);
        if (i % 10 == 0) dcmGenerateUniqueIdentifier(series, SITE_SERIES_UID_ROOT);
        dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
        ds->putAndInsertString(DCM_StudyInstanceUID, study);
        ds->putAndInsertString(DCM_SeriesInstanceUID, series);
        ds->putAndInsertString(DCM_SOPInstanceUID, uid);
        ds->putAndInsertString(DCM_PatientID, QString("B%1").arg(i / 50).toLatin1().constData());
        ds->putAndInsertString(DCM_PatientName, QString("Bench^%1").arg(i / 50).toLatin1().constData());
        ds->putAndInsertString(DCM_SeriesNumber, QByteArray::number(i / 10 % 5 + 1).constData());
        ds->putAndInsertString(DCM_InstanceNumber, QByteArray::number(i % 10 + 1).constData());
        const QString path = QString("%1/%2%3.dcm").arg(dir).arg(isLarge ? "L" : "S").arg(i, 4, 10, QChar('0'));
        if (ff.saveFile(path.toStdString().c_str(), EXS_LittleEndianExplicit).bad()) fail("cannot write " + path);
        out << path;
    }
    QFile::remove(smallBase);
    QFile::remove(largeBase);
    return out;
}

QProcessEnvironment environment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TCP_NODELAY", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// Sends the files from `senders` storescu at once; the time until the last ends.
double send(int port, const QString& calledAe, const QStringList& files, int senders) {
    // Every run starts with the previous run's files on the disk, not still
    // being written back while this one runs.
    QProcess::execute("sync", {});
    QList<QProcess*> procs;
    QElapsedTimer t;
    t.start();
    for (int s = 0; s < senders; ++s) {
        QStringList args{"-q", "-aec", calledAe, "localhost", QString::number(port)};
        for (int i = s; i < files.size(); i += senders) args << files[i];
        auto* p = new QProcess;
        p->setProcessEnvironment(environment());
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
        echo.setProcessEnvironment(environment());
        echo.start("echoscu", {"-q", "localhost", QString::number(port)});
        if (echo.waitForFinished(5000) && echo.exitCode() == 0) return true;
        QThread::msleep(50);
    }
    return false;
}

double runStorescp(const QString& work, const QStringList& files, int senders) {
    const QString out = work + "/storescp-out";
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    const int port = freePort();
    QProcess scp;
    scp.setProcessEnvironment(environment());
    // One process per association, as pelquin has one thread per association;
    // each study in a folder of its own.
    scp.start("storescp", {"--fork", "-od", out, "-su", "st", QString::number(port)});
    if (!scp.waitForStarted(5000) || !waitForPort(port, 10000)) fail("storescp did not start");
    const double secs = send(port, "STORESCP", files, senders);
    scp.kill();
    scp.waitForFinished(5000);
    const int n = filesUnder(out);
    QDir(out).removeRecursively();
    if (n != files.size()) fail(QString("storescp stored %1 of %2").arg(n).arg(files.size()));
    return secs;
}

double runPelquin(const QString& work, const QStringList& files, int senders) {
    const QString folder = work + "/pelquin-folder";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (const char* f : {"pelquin", "data.mdb", "options.ini"})
        if (!QFile::copy(g_bin + "/" + f, folder + "/" + f)) fail(QString("cannot copy ") + f);
    QFile::setPermissions(folder + "/pelquin", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(folder + "/data.mdb", QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(folder + "/options.ini", QFile::ReadOwner | QFile::WriteOwner);
    const int port = freePort();
    {
        QFile ini(folder + "/options.ini");
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail("cannot write options.ini");
        ini.write(QString("[input]\niport=%1\nAEtitle=PELQUIN\ndir=dicom\n").arg(port).toUtf8());
    }
    QProcessEnvironment env = environment();
    const QByteArray scope = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    env.insert("KELVORA_WINMSG_SCOPE", QString::fromLatin1(scope));
    qputenv("KELVORA_WINMSG_SCOPE", scope);
    QProcess pelquin;
    pelquin.setProcessEnvironment(env);
    pelquin.setWorkingDirectory(folder);
    pelquin.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    pelquin.start(folder + "/pelquin", {});
    if (!pelquin.waitForStarted(5000)) fail("pelquin did not start");
    WinMsg::Window w;
    for (int i = 0; i < 200 && !w; ++i) {
        QThread::msleep(50);
        w = WinMsg::FindWindow(ReceiverDialog::Caption);
    }
    if (!w || !WinMsg::SendMessage(w, ReceiverDialog::WM_COMMAND, ReceiverDialog::IDC_START, 0, nullptr, 10000) ||
        !waitForPort(port, 10000))
        fail("pelquin's service did not start");

    const double secs = send(port, "PELQUIN", files, senders);

    WinMsg::SendMessage(w, ReceiverDialog::WM_COMMAND, ReceiverDialog::ID_EXIT, 0, nullptr, 10000);
    if (!pelquin.waitForFinished(20000)) pelquin.kill();
    int rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench");
        db.setDatabaseName(folder + "/data.mdb");
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("select count(*) from dcmImage") && q.next()) rows = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase("bench");
    const int n = filesUnder(folder + "/dicom");
    QDir(folder).removeRecursively();
    if (n != files.size() || rows != files.size())
        fail(QString("pelquin stored %1 files and %2 rows of %3").arg(n).arg(rows).arg(files.size()));
    return secs;
}
}

int main(int argc, char** argv) {
    setenv("TCP_NODELAY", "1", 1);
    QCoreApplication app(argc, argv);
    int small = 900, large = 100, rounds = 1;
    QString only;
    g_bin = QCoreApplication::applicationDirPath();
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--small") small = args[i + 1].toInt();
        else if (args[i] == "--large") large = args[i + 1].toInt();
        else if (args[i] == "--rounds") rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--bin") g_bin = args[i + 1];
        else if (args[i] == "--only") only = args[i + 1];
    }
    if (!QFile::exists(g_bin + "/pelquin")) fail("no pelquin in " + g_bin + " (use --bin)");

    QTemporaryDir work;
    std::printf("making %d objects of about 0.5 MB and %d of about 10 MB...\n", small, large);
    std::fflush(stdout);
    const QStringList files = makeObjects(work.path() + "/src", small, large);
    qint64 bytes = 0;
    for (const QString& f : files) bytes += QFileInfo(f).size();
    std::printf("%d objects, %.0f MB\n\n", int(files.size()), bytes / 1e6);

    std::printf("%-10s %8s %14s %14s %8s\n", "senders", "round", "storescp img/s", "pelquin img/s", "ratio");
    for (int senders : {1, 4}) {
        double bestScp = 0, bestPel = 0;
        for (int r = 1; r <= rounds; ++r) {
            const double scp = only == "pelquin" ? 0 : files.size() / runStorescp(work.path(), files, senders);
            const double pel = only == "storescp" ? 0 : files.size() / runPelquin(work.path(), files, senders);
            bestScp = std::max(bestScp, scp);
            bestPel = std::max(bestPel, pel);
            std::printf("%-10d %8d %14.1f %14.1f %8.2f\n", senders, r, scp, pel, pel / scp);
            std::fflush(stdout);
        }
        if (rounds > 1)
            std::printf("%-10d %8s %14.1f %14.1f %8.2f\n", senders, "best", bestScp, bestPel, bestPel / bestScp);
    }
    return 0;
}
