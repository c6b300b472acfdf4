// The new-study feed, end to end: storescu sends new studies to the real
// pelquin of the build, which announces each one to the real main window of
// the workstation in this process; the time from each notice reaching the
// main window to the study's "新" row in its study list is measured.
//
//   single   one new study at a time, ten times, a second apart
//   burst    twenty new studies sent at once by one storescu
//   stream   a new study every 100 ms for five seconds (one storescu each)
//
// For each: the number of rows, the least, median and largest time from
// notice to row, and (for the stream) how many rows were listed while the
// stream still lasted. The main window's timer ticks every 250 ms; a row is
// due at most one interval after its notice.
//
// usage: feed_bench [--bin FOLDER]
#include "bench/support.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/flexgrid.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/winmsg.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void fail(const QString& what) {
    std::fprintf(stderr, "feed_bench: %s\n", qPrintable(what));
    std::exit(1);
}

// Small objects, each of a study of its own.
QStringList makeStudies(const QString& dir, int count) {
    QDir().mkpath(dir);
    DcmDataset base;
    base.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    base.putAndInsertString(DCM_Modality, "CT");
    base.putAndInsertString(DCM_PatientSex, "F");
    base.putAndInsertString(DCM_PatientAge, "032Y");
    base.putAndInsertString(DCM_SeriesNumber, "1");
    base.putAndInsertString(DCM_InstanceNumber, "1");
    Bench::PutPixels(base, 16, std::vector<Uint16>(16 * 16, 100));
    QStringList out;
    static int serial = 0;
    for (int i = 0; i < count; ++i, ++serial) {
        char uid[100];
        DcmFileFormat ff(&base);
        DcmDataset* ds = ff.getDataset();
        ds->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT));
        ds->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
        ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
        ds->putAndInsertString(DCM_PatientID, QString("F%1").arg(serial).toLatin1().constData());
        ds->putAndInsertString(DCM_PatientName, QString("Feed^%1").arg(serial).toLatin1().constData());
        const QString path = QString("%1/%2.dcm").arg(dir).arg(serial, 5, 10, QChar('0'));
        if (ff.saveFile(path.toStdString().c_str(), EXS_LittleEndianExplicit).bad()) fail("cannot write " + path);
        out << path;
    }
    return out;
}

// Runs storescu for each group of files, the n-th group `spacingMs` x n
// after the start, on a thread of its own: starting a process takes the
// starting thread away for milliseconds, which the main window's thread
// must not lose.
void send(int port, const QList<QStringList>& groups, int spacingMs) {
    std::unique_ptr<QThread> t(QThread::create([&] {
        QElapsedTimer clock;
        clock.start();
        QList<QProcess*> running;
        for (int i = 0; i < groups.size(); ++i) {
            while (clock.elapsed() < i * spacingMs) QThread::msleep(1);
            auto* p = new QProcess;
            p->setProcessEnvironment(Bench::PeerEnvironment());
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start("storescu", QStringList{"-q", "-aec", "PELQUIN", "localhost", QString::number(port)} + groups[i]);
            running << p;
        }
        for (QProcess* p : running) {
            p->waitForFinished(30000);
            delete p;
        }
    }));
    t->start();
    while (!t->isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    t->wait();
}

// Watches the main window: when each notice arrived (the feed's own record
// of it, read at every turn of the event loop) and when each study's row
// appeared (right after each tick of the feed's timer).
class Watch : public QObject {
public:
    explicit Watch(frmMain& m) : m_main(m) {
        m_poll.setInterval(0);
        connect(&m_poll, &QTimer::timeout, this, [this] { look(); });
        m_poll.start();
        connect(m.Timer1(), &QTimer::timeout, this, [this] {
            look();
            FlexGrid* g = m_main.MSHFlexGrid1();
            if (g->HighLight() == 0) return;
            for (int r = 1; r < g->Rows(); ++r) {
                const QString id = g->TextMatrix(r, 0);
                if (!rows.contains(id)) rows.insert(id, m_main.FeedClock.elapsed());
            }
        });
    }
    QHash<QString, qint64> notices, rows;

private:
    void look() {
        for (auto it = m_main.PendingSince.cbegin(); it != m_main.PendingSince.cend(); ++it)
            if (!notices.contains(it.key())) notices.insert(it.key(), it.value());
    }
    frmMain& m_main;
    QTimer m_poll;
};

struct Outcome {
    int rows = 0, unseen = 0;
    qint64 least = 0, median = 0, most = 0;
};

// The rows listed for the given studies (by the PatientUIDs that the
// catalogue gave them) and their times after the notices.
Outcome measure(const Watch& w, const QStringList& ids) {
    std::vector<qint64> late;
    Outcome o;
    for (const QString& id : ids) {
        if (!w.rows.contains(id)) continue;
        ++o.rows;
        if (!w.notices.contains(id)) {
            ++o.unseen;
            continue;
        }
        late.push_back(w.rows.value(id) - w.notices.value(id));
    }
    std::sort(late.begin(), late.end());
    if (!late.empty()) o.least = late.front(), o.median = late[late.size() / 2], o.most = late.back();
    return o;
}

void print(const char* what, int studies, const Outcome& o, const QString& more = QString()) {
    std::printf("%-8s %8d %6d %10lld %10lld %10lld   %s\n", what, studies, o.rows, o.least, o.median, o.most,
                qPrintable(more));
    std::fflush(stdout);
}

// The PatientUIDs of the studies received since the given one.
QStringList newStudies(qint64* after) {
    QStringList out;
    const QueryResult r =
        ModADOconnect::OpenQuery("select PatientUID from Patient where PatientUID>? order by PatientUID", {*after});
    if (!r.HasData()) return out;
    for (RecordsetPtr d = r.Data(); !d->Eof(); d->MoveNext()) {
        out << d->Text(0);
        *after = std::max(*after, d->Fields(0).toLongLong());
    }
    return out;
}
}

int main(int argc, char** argv) {
    setenv("TCP_NODELAY", "1", 1);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString bin = QCoreApplication::applicationDirPath();
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2)
        if (args[i] == "--bin") bin = args[i + 1];
    if (!QFile::exists(bin + "/pelquin")) fail("no pelquin in " + bin + " (use --bin)");

    // A program folder of the bench's own, for both programs.
    QTemporaryDir work;
    const QString folder = work.path() + "/program";
    QDir().mkpath(folder + "/img");
    if (const QString f = Bench::CopyReceiver(bin, folder); !f.isEmpty()) fail("cannot copy " + f);
    const int port = Bench::FreePort();
    if (!Profile::WriteString("input", "iport", QString::number(port), folder + "/options.ini") ||
        !Profile::WriteString("input", "dir", "dicom", folder + "/options.ini"))
        fail("cannot write options.ini");
    qputenv("KELVORA_WINMSG_SCOPE", QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
    qputenv("ODBCINI", (folder + "/odbc.ini").toUtf8());
    App::SetPath(folder);
    ModADOconnect::SetDatabasePath(folder + "/data.mdb");
    ModADOconnect::OpenConnection();
    MsgBoxTest::Install();  // no box may stop the bench

    // The main window as after a sign-in with every right, on the study list.
    Mmain::CurrentUserName = QStringLiteral("王医生");
    for (auto& r : Mmain::UserRights) r = true;
    Mmain::CurrentSkinId = 1;
    Mmain::LoadThemePalette(1);
    Mmain::MainListMode = 2;
    frmMain& m = frmMain::Get();
    m.Show();
    Bench::Wait(500);

    QProcess pelquin;
    const WinMsg::Window receiver = Bench::StartReceiver(pelquin, folder);
    if (!receiver) fail("pelquin or its service did not start");
    Bench::Wait(500);

    Watch watch(m);
    qint64 last = 0;
    std::printf("%-8s %8s %6s %10s %10s %10s   (ms from notice to row)\n", "", "studies", "rows", "least", "median",
                "most");

    // Single studies, a second apart.
    {
        const QStringList files = makeStudies(work.path() + "/single", 10);
        for (const QString& f : files) {
            send(port, {{f}}, 0);
            Bench::Wait(1000);
        }
        print("single", 10, measure(watch, newStudies(&last)));
    }
    // A burst: twenty studies at once.
    {
        send(port, {makeStudies(work.path() + "/burst", 20)}, 0);
        Bench::Wait(1500);
        print("burst", 20, measure(watch, newStudies(&last)));
    }
    // A stream: one new study every 100 ms for five seconds.
    {
        QList<QStringList> groups;
        for (const QString& f : makeStudies(work.path() + "/stream", 50)) groups << QStringList{f};
        send(port, groups, 100);
        const qint64 streamEnd = m.FeedClock.elapsed();
        Bench::Wait(1500);
        const QStringList ids = newStudies(&last);
        int during = 0;
        qint64 firstRow = -1;
        for (const QString& id : ids)
            if (watch.rows.contains(id)) {
                if (watch.rows.value(id) <= streamEnd) ++during;
                if (firstRow < 0 || watch.rows.value(id) < firstRow) firstRow = watch.rows.value(id);
            }
        qint64 firstNotice = -1;
        for (const QString& id : ids)
            if (watch.notices.contains(id) && (firstNotice < 0 || watch.notices.value(id) < firstNotice))
                firstNotice = watch.notices.value(id);
        print("stream", 50, measure(watch, ids),
              QString("%1 rows while the stream lasted; first row %2 ms after the first notice")
                  .arg(during)
                  .arg(firstRow - firstNotice));
    }

    Bench::StopReceiver(pelquin, receiver);
    m.Unload();
    ModADOconnect::CloseConnection();
    return 0;
}
