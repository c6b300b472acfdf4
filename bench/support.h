#pragma once
// What the benchmarks share: where they run (offscreen unless a display is
// given, in a program folder of their own made from the build's), how they
// time (a call in milliseconds, the median of the runs) and the bare query
// that they measure the program against.
#include "core/ModADOconnect.h"
#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdatset.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "platform/app.h"
#include "platform/msgbox.h"
#include "platform/winmsg.h"
#include "receiver/ReceiverDialog.h"
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>
#include <vector>

namespace Bench {

// Windows go offscreen unless the run is given a display (or a platform).
inline void OffscreenUnlessDisplay() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// How long the call takes, in milliseconds.
inline double TimeMs(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

// A file of the build's program folder (the folder of the benchmark itself)
// copied into folder, writable, in place of any copy there; false when the
// build has no such file.
inline bool CopyDelivered(const QString& name, const QString& folder) {
    const QString to = folder + "/" + name;
    QFile::remove(to);
    if (!QFile::copy(QCoreApplication::applicationDirPath() + "/" + name, to)) return false;
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

// The program works in folder, on its data.mdb, from now on.
inline void OpenProgramFolder(const QString& folder) {
    App::SetPath(folder);
    ModADOconnect::SetDatabasePath(folder + "/data.mdb");
    ModADOconnect::OpenConnection();
}

// A program folder in folder made from the build's (its data.mdb and
// options.ini, an empty img/) and opened. False, with a message, when the
// build has neither file.
inline bool MakeProgramFolder(const QString& folder) {
    if (!CopyDelivered("data.mdb", folder) || !CopyDelivered("options.ini", folder)) {
        std::fprintf(stderr, "the program folder %s lacks data.mdb or options.ini\n",
                     qPrintable(QCoreApplication::applicationDirPath()));
        return false;
    }
    QDir(folder).mkpath("img");
    OpenProgramFolder(folder);
    return true;
}

// Every message box is answered with its default button and its text
// printed, so that a run never waits and a message is never missed.
inline void PrintMessages() {
    MsgBoxTest::Install([](const MsgBoxRecord& r) {
        std::fprintf(stderr, "message: %s\n", qPrintable(r.Prompt));
        return MsgBoxTest::DefaultAnswer(r.Buttons);
    });
}

// The image as JPEG bytes of that quality.
inline QByteArray JpegBytes(const QImage& img, int quality) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", quality);
    return bytes;
}

// The bare query on an open handle: prepare, bind each value as text, step
// every row and read every column as text. Returns the milliseconds taken;
// rows, when given, gets the number of rows.
inline double BareQuery(sqlite3* db, const QString& sql, const QStringList& params, int* rows) {
    QElapsedTimer t;
    t.start();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr);
    for (int i = 0; i < params.size(); ++i) {
        const QByteArray v = params[i].toUtf8();
        sqlite3_bind_text(st, i + 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    }
    const int n = sqlite3_column_count(st);
    int count = 0;
    size_t bytes = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < n; ++c) {
            const unsigned char* v = sqlite3_column_text(st, c);
            if (v) bytes += v[0];
        }
        ++count;
    }
    sqlite3_finalize(st);
    const double ms = t.nsecsElapsed() / 1e6;
    if (rows) *rows = count;
    if (bytes == size_t(-1)) std::printf(" ");  // keeps the reads
    return ms;
}

// The bare side's one connection to the database file, read-only, kept for
// the whole run as the program keeps its own: each bare query finds the
// schema loaded and the pages it read before in the connection's cache.
class BareDb {
public:
    explicit BareDb(const QString& path) : m_path(path) { Reopen(); }
    ~BareDb() { sqlite3_close(m_db); }
    // A new connection in place of the one kept (an empty cache).
    void Reopen() {
        sqlite3_close(m_db);
        m_db = nullptr;
        if (sqlite3_open_v2(m_path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "bare: %s\n", sqlite3_errmsg(m_db));
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    BareDb(const BareDb&) = delete;
    BareDb& operator=(const BareDb&) = delete;
    sqlite3* Handle() const { return m_db; }
    double Query(const QString& sql, const QStringList& params, int* rows) const {
        return BareQuery(m_db, sql, params, rows);
    }

private:
    QString m_path;
    sqlite3* m_db = nullptr;
};

// ---------------------------------------------------------------- peers

// Waits ms milliseconds handling this thread's events.
inline void Wait(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A TCP port that is free at this moment.
inline int FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::Any, 0);
    return s.serverPort();
}

// The environment of every program a benchmark starts: Nagle off, as the
// receiver has it, and no display needed.
inline QProcessEnvironment PeerEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TCP_NODELAY", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// The build's pelquin, data.mdb and options.ini copied from bin into folder,
// writable, pelquin runnable. Returns the first file that could not be
// copied, empty when all were.
inline QString CopyReceiver(const QString& bin, const QString& folder) {
    for (const char* f : {"pelquin", "data.mdb", "options.ini"})
        if (!QFile::copy(bin + "/" + f, folder + "/" + f)) return f;
    QFile::setPermissions(folder + "/pelquin", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(folder + "/data.mdb", QFile::ReadOwner | QFile::WriteOwner);
    QFile::setPermissions(folder + "/options.ini", QFile::ReadOwner | QFile::WriteOwner);
    return QString();
}

// Starts the pelquin of folder, working there and in this run's window
// scope, and its service: its window looked for by caption for up to ten
// seconds (this thread's events handled meanwhile) and sent the start
// command. Returns the window; false when the program or its service did not
// start.
inline WinMsg::Window StartReceiver(QProcess& process, const QString& folder) {
    QProcessEnvironment env = PeerEnvironment();
    env.insert("KELVORA_WINMSG_SCOPE", QString::fromLatin1(qgetenv("KELVORA_WINMSG_SCOPE")));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(folder + "/pelquin", {});
    if (!process.waitForStarted(5000)) return {};
    WinMsg::Window window;
    for (int i = 0; i < 200 && !window; ++i) {
        Wait(50);
        window = WinMsg::FindWindow(ReceiverDialog::Caption);
    }
    if (!window ||
        !WinMsg::SendMessage(window, ReceiverDialog::WM_COMMAND, ReceiverDialog::IDC_START, 0, nullptr, 10000))
        return {};
    return window;
}

// ------------------------------------------------------------- objects

// The pixels of a monochrome image of side x side, 12 bits stored in 16,
// put into ds with the attributes that describe them.
inline void PutPixels(DcmDataset& ds, int side, const std::vector<Uint16>& pixels) {
    ds.putAndInsertUint16(DCM_Rows, Uint16(side));
    ds.putAndInsertUint16(DCM_Columns, Uint16(side));
    ds.putAndInsertUint16(DCM_BitsAllocated, 16);
    ds.putAndInsertUint16(DCM_BitsStored, 12);
    ds.putAndInsertUint16(DCM_HighBit, 11);
    ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), unsigned(pixels.size()));
}

// count objects made from base and numbered from first on, saved in dir as
// files named by their six-digit number and their paths added to out:
// studies of 50 objects of a patient each (ID idPrefix and the study's
// number, name namePrefix^number), in series of 10 numbered 1 to 5, each
// object its own instance; more, when given, adds to the object of that
// number. Returns the file that could not be written, empty when all were.
inline QString WriteStudies(DcmDataset& base, const QString& dir, int first, int count, const QString& idPrefix,
                            const QString& namePrefix, QStringList& out,
                            const std::function<void(DcmDataset&, int)>& more = {}) {
    char study[100] = {}, series[100] = {}, uid[100] = {};
    for (int n = first; n < first + count; ++n) {
        if (n % 50 == 0 || n == first) dcmGenerateUniqueIdentifier(study, SITE_STUDY_UID_ROOT);
        if (n % 10 == 0 || n == first) dcmGenerateUniqueIdentifier(series, SITE_SERIES_UID_ROOT);
        dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
        DcmFileFormat ff(&base);
        DcmDataset* ds = ff.getDataset();
        ds->putAndInsertString(DCM_StudyInstanceUID, study);
        ds->putAndInsertString(DCM_SeriesInstanceUID, series);
        ds->putAndInsertString(DCM_SOPInstanceUID, uid);
        ds->putAndInsertString(DCM_PatientID, (idPrefix + QString::number(n / 50)).toLatin1().constData());
        ds->putAndInsertString(DCM_PatientName, (namePrefix + "^" + QString::number(n / 50)).toLatin1().constData());
        ds->putAndInsertString(DCM_SeriesNumber, QByteArray::number(n / 10 % 5 + 1).constData());
        if (more) more(*ds, n);
        const QString path = QString("%1/%2.dcm").arg(dir).arg(n, 6, 10, QChar('0'));
        if (ff.saveFile(path.toStdString().c_str(), EXS_LittleEndianExplicit).bad()) return path;
        out << path;
    }
    return QString();
}

// Ends that pelquin by its exit command; killed when it has not ended
// within twenty seconds.
inline void StopReceiver(QProcess& process, const WinMsg::Window& window) {
    WinMsg::SendMessage(window, ReceiverDialog::WM_COMMAND, ReceiverDialog::ID_EXIT, 0, nullptr, 10000);
    if (!process.waitForFinished(20000)) process.kill();
}
}
