// Two reading rooms and the receiver on one data.mdb, as a department runs
// them: pelquin takes small objects from storescu without pause, and two
// workstations (this program started twice with --room) save new reports
// with two pictures, modify one report they share and delete each other's
// reports through the real editor. It reports how long each program held the
// database for writing at most, against the receiver's wait (a workstation
// holding the database for 5 s or more makes the receiver refuse objects):
//
//   receiver alone      the longest span in which a probe connection could
//                       not take the write lock while only pelquin wrote
//   all three           the same while the rooms wrote too (any program)
//   each room           the room's own longest hold (begin to end of a
//                       transaction, or a statement that changed rows)
//
// and what the rooms saw: operations, message boxes, boxes with English and
// no Chinese line before it, questions about a report changed elsewhere;
// and whether pelquin recorded every object sent.
//
//   two_rooms_bench [--seconds N] [--bin FOLDER]
#include "bench/support.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "editor/DataRecord.h"
#include "editor/ReportImages.h"
#include "editor/ReportLoader.h"
#include "editor/ReportStore.h"
#include "platform/app.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDate>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>

using namespace Mmain;

namespace {
void fail(const QString& what) {
    std::fprintf(stderr, "two_rooms_bench: %s\n", qPrintable(what));
    std::exit(1);
}

// --------------------------------------------------------------- a room

QByteArray picture(int seed) {
    QImage img(320, 320, QImage::Format_RGB32);
    img.fill(QColor::fromHsv((seed * 53) % 360, 60, 180));
    QPainter p(&img);
    p.drawText(20, 160, QString::number(seed));
    p.end();
    return Bench::JpegBytes(img, 85);
}

void fill(DataRecord& f, const QString& room, int n) {
    f.SetEditFieldsEnabled(true);
    f.Text1()->SetText(QString("%1-%2").arg(room).arg(n));
    f.Text2()->SetText("病人" + QString::number(n));
    f.Text3()->SetText("男");
    f.Text4()->SetText("45");
    f.ComboAge()->SetText("岁");
    f.Text9()->SetText(QDate::currentDate().toString(Qt::ISODate));
    f.Text10()->SetText("1");
    f.Text12()->SetText("王医生");
    f.Combopart()->SetText("胸部");
    f.Text15()->SetText("两肺纹理清晰，心影不大。");
    f.Text16()->SetText("胸部未见异常。");
}

// English words in a box whose first line is not Chinese.
bool englishWithoutChinese(const QString& prompt) {
    static const QRegularExpression words("[A-Za-z]{4,}");
    const QString first = prompt.section('\n', 0, 0);
    bool chinese = false;
    for (QChar c : first) chinese = chinese || c.unicode() >= 0x3000;
    return prompt.contains(words) && !chinese;
}

int room(const QString& folder, const QString& name, int seconds, qint64 shared) {
    Bench::OpenProgramFolder(folder);
    LoadThemePalette(1);
    CurrentUserName = QStringLiteral("王医生");
    UserRights.fill(true);
    MainListMode = 1;
    int boxes = 0, english = 0, questions = 0;
    QMap<QString, int> said;
    MsgBoxTest::Install([&](const MsgBoxRecord& r) {
        ++boxes;
        ++said[r.Prompt.section('\n', 0, 0).trimmed()];
        if (englishWithoutChinese(r.Prompt)) {
            ++english;
            std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(r.Prompt));
        }
        // Overwrite knowingly when the shared report changed elsewhere.
        if (r.Prompt.startsWith("该报告已被其他工作站修改")) {
            ++questions;
            return int(vb::vbYes);
        }
        return MsgBoxTest::DefaultAnswer(r.Buttons);
    });
    const QList<QByteArray> jpegs{picture(name.size()), picture(name.size() + 7)};
    DataRecord& f = DataRecord::Get();
    f.FacilityName = name;
    int saved = 0, modified = 0, deleted = 0;
    QElapsedTimer clock;
    clock.start();
    // The longest hold of each kind of change.
    double longest[3] = {0, 0, 0};
    auto measured = [&](int kind, const std::function<void()>& change) {
        ModADOconnect::ResetLongestWriteHold();
        change();
        longest[kind] = std::max(longest[kind], ModADOconnect::LongestWriteHoldMs());
    };
    for (int n = 0; clock.elapsed() < seconds * 1000; ++n) {
        // A new report with two pictures.
        fill(f, name, n);
        f.EmptyImageSlots();
        for (int k = 0; k < 2; ++k) {
            QFile out(ReportImages::ImageSlotFile(k + 1));
            out.open(QIODevice::WriteOnly);
            out.write(jpegs[k]);
            out.close();
            f.LoadImageSlot(k, out.fileName());
        }
        f.Savebj = "insert";
        f.UpdateId.clear();
        f.UpdateTable = false;
        measured(0, [&] { f.ButtnSave_Click(); });
        if (!f.UpdateId.isEmpty()) ++saved;
        // The report both rooms keep changing.
        if (LoadReportIntoEditor(QString::number(shared), ReportHandOff::MainModify)) {
            f.Text16()->SetText(QString("%1 的第 %2 次修改").arg(name).arg(n));
            measured(1, [&] { f.ButtnSave_Click(); });
            if (!f.Text1()->isEnabled()) ++modified;
        }
        // One of the other room's reports.
        const QueryResult other = ModADOconnect::OpenQuery(
            "select max(ctid) from reports where facility<>? and ctid<>?", {name, shared});
        if (other.ErrorNumber() == 0 && !other.Data()->IsNull(0))
            measured(2, [&] { deleted += ReportStore::DeleteReport(other.Data()->Text(0)) ? 1 : 0; });
        QCoreApplication::processEvents();
    }
    for (auto it = said.begin(); it != said.end(); ++it)
        std::fprintf(stderr, "  %s was told %d times: %s\n", qPrintable(name), it.value(), qPrintable(it.key()));
    std::fprintf(stderr, "  %s longest hold: new report %.1f ms, changed report %.1f ms, report delete %.1f ms\n",
                 qPrintable(name), longest[0], longest[1], longest[2]);
    std::printf("%s %d %d %d %d %d %d %.1f\n", qPrintable(name), saved, modified, deleted, boxes, english, questions,
                std::max({longest[0], longest[1], longest[2]}));
    std::fflush(stdout);
    f.ButtnSave()->setEnabled(false);
    f.Unload();
    return 0;
}

// ------------------------------------------------------------ the probe

// Takes the write lock every half millisecond and lets it go at once; the
// longest span in which it could not is the longest hold of another program.
class Probe {
public:
    explicit Probe(const QString& db) : m_db(db) {}
    void start() {
        m_stop = false;
        m_longestNs = 0;
        m_thread = QThread::create([this] { run(); });
        m_thread->start();
    }
    double stop() {
        m_stop = true;
        m_thread->wait();
        delete m_thread;
        return m_longestNs / 1e6;
    }

private:
    void run() {
        sqlite3* h = nullptr;
        sqlite3_open_v2(m_db.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(h, 0);
        QElapsedTimer clock;
        clock.start();
        qint64 heldSince = -1;
        while (!m_stop) {
            const qint64 now = clock.nsecsElapsed();
            if (sqlite3_exec(h, "begin immediate", nullptr, nullptr, nullptr) == SQLITE_OK) {
                sqlite3_exec(h, "rollback", nullptr, nullptr, nullptr);
                if (heldSince >= 0) m_longestNs = std::max<qint64>(m_longestNs, now - heldSince);
                heldSince = -1;
            } else if (heldSince < 0) {
                heldSince = now;
            }
            QThread::usleep(500);
        }
        sqlite3_close(h);
    }
    QString m_db;
    QThread* m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_longestNs{0};
};

// ------------------------------------------------------------ the sender

// Small objects (about 10 KB), ten to a series, fifty to a study.
QStringList makeObjects(const QString& dir, int count) {
    QDir().mkpath(dir);
    DcmDataset base;
    base.putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    base.putAndInsertString(DCM_Modality, "CT");
    base.putAndInsertString(DCM_StudyDate, "20240105");
    base.putAndInsertString(DCM_PatientSex, "M");
    base.putAndInsertString(DCM_PatientAge, "045Y");
    Bench::PutPixels(base, 64, std::vector<Uint16>(64 * 64, 100));
    QStringList out;
    if (const QString f = Bench::WriteStudies(base, dir, 0, count, "R", "Room", out); !f.isEmpty())
        fail("cannot write " + f);
    return out;
}

// Sends the objects a few at a time until stopped, at about `perMinute`.
class Sender {
public:
    Sender(int port, QStringList files, int perMinute) : m_port(port), m_files(std::move(files)), m_rate(perMinute) {}
    // Sends until the clock passes untilMs; returns the objects sent.
    int sendUntil(const QElapsedTimer& clock, qint64 untilMs) {
        const int batch = 6;
        const qint64 gapMs = qint64(batch) * 60000 / m_rate;
        while (clock.elapsed() < untilMs && m_next + batch <= m_files.size()) {
            const qint64 began = clock.elapsed();
            QStringList args{"-q", "-aec", "PELQUIN", "localhost", QString::number(m_port)};
            args << m_files.mid(m_next, batch);
            QProcess p;
            p.setProcessEnvironment(Bench::PeerEnvironment());
            p.start("storescu", args);
            if (!p.waitForFinished(60000) || p.exitCode() != 0) ++m_failedRuns;
            m_next += batch;
            const qint64 rest = gapMs - (clock.elapsed() - began);
            if (rest > 0) Bench::Wait(int(rest));
        }
        return m_next;
    }
    int failedRuns() const { return m_failedRuns; }

private:
    int m_port;
    QStringList m_files;
    int m_rate;
    int m_next = 0;
    int m_failedRuns = 0;
};

qint64 count(sqlite3* h, const char* sql) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
    const qint64 n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
}
}

int main(int argc, char** argv) {
    Bench::OffscreenUnlessDisplay();
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({"seconds", "how long the rooms write", "n", "60"});
    cli.addOption({"bin", "the build's program folder", "folder", QCoreApplication::applicationDirPath() + "/../bin"});
    cli.addOption({"room", "run as one room: folder,name,seconds,shared report", "spec"});
    cli.process(app);
    if (cli.isSet("room")) {
        const QStringList spec = cli.value("room").split(',');
        if (spec.size() != 4) fail("--room folder,name,seconds,shared");
        return room(spec[0], spec[1], spec[2].toInt(), spec[3].toLongLong());
    }
    const int seconds = std::max(10, cli.value("seconds").toInt());
    const QString bin = QDir(cli.value("bin")).absolutePath();

    QTemporaryDir work;
    const QString folder = work.filePath("prog");
    QDir().mkpath(folder + "/img");
    if (const QString f = Bench::CopyReceiver(bin, folder); !f.isEmpty()) fail("cannot copy " + f + " from " + bin);
    const int port = Bench::FreePort();
    {
        QFile ini(folder + "/options.ini");
        if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail("cannot write options.ini");
        ini.write(QString("[input]\niport=%1\nAEtitle=PELQUIN\ndir=dicom\n").arg(port).toUtf8());
    }
    const QString db = folder + "/data.mdb";
    sqlite3* h = nullptr;
    sqlite3_open_v2(db.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(h, 5000);
    sqlite3_exec(h, "pragma journal_mode=wal", nullptr, nullptr, nullptr);
    sqlite3_exec(h,
                 "insert into reports (obligate5,brname,sex,age,ageunit,pgdate,rpdate,rpdr,obligate1,part,checksymptom,"
                 "checkconclusion,facility) values ('S-1','共享','男',50,'岁',date('now'),date('now'),'王医生',1,"
                 "'胸部','所见','结论','共享')",
                 nullptr, nullptr, nullptr);
    const qint64 shared = sqlite3_last_insert_rowid(h);

    // About 360 objects a minute for the whole run.
    const int perMinute = 360;
    const int objects = (seconds + seconds / 3 + 30) * perMinute / 60 + 12;
    const QStringList files = makeObjects(work.filePath("objects"), objects);

    QProcess receiver;
    const WinMsg::Window window = Bench::StartReceiver(receiver, folder);
    if (!window) fail("pelquin did not start");
    Sender sender(port, files, perMinute);
    Probe probe(db);
    QElapsedTimer clock;
    clock.start();

    // The receiver alone.
    probe.start();
    sender.sendUntil(clock, qint64(seconds) * 1000 / 3);
    const double receiverAlone = probe.stop();

    // The receiver and the two rooms.
    QList<QProcess*> rooms;
    for (const char* name : {"一号机", "二号机"}) {
        auto* p = new QProcess;
        p->setProcessEnvironment(Bench::PeerEnvironment());
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--room", QString("%1,%2,%3,%4").arg(folder, QString::fromUtf8(name)).arg(seconds).arg(shared)});
        rooms << p;
    }
    probe.start();
    const qint64 roomsFrom = clock.elapsed();
    const int sent = sender.sendUntil(clock, roomsFrom + qint64(seconds) * 1000);
    for (QProcess* p : rooms) p->waitForFinished(120000);
    const double allThree = probe.stop();
    Bench::Wait(2000);
    Bench::StopReceiver(receiver, window);

    std::printf("two rooms and the receiver on one database, %d s of rooms, %d objects a minute\n", seconds,
                perMinute);
    std::printf("  longest hold of the database for writing (the receiver waits up to 5000 ms):\n");
    std::printf("    receiver alone (probe):            %8.1f ms\n", receiverAlone);
    std::printf("    receiver and both rooms (probe):   %8.1f ms\n", allThree);
    for (QProcess* p : rooms) {
        const QStringList f = QString::fromUtf8(p->readAllStandardOutput()).trimmed().split(' ');
        if (f.size() != 8) {
            std::printf("    a room ended without its figures (exit %d)\n", p->exitCode());
            continue;
        }
        std::printf("    room %s (its own count):         %8.1f ms\n", qPrintable(f[0]), f[7].toDouble());
        std::printf("      saved %s, modified the shared report %s, deleted %s; boxes %s, English without a "
                    "Chinese line %s, asked about a change elsewhere %s\n",
                    qPrintable(f[1]), qPrintable(f[2]), qPrintable(f[3]), qPrintable(f[4]), qPrintable(f[5]),
                    qPrintable(f[6]));
        delete p;
    }
    const qint64 recorded = count(h, "select count(*) from dcmImage");
    std::printf("  objects sent %d, recorded %lld, storescu runs that failed %d\n", sent, recorded,
                sender.failedRuns());
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "pragma integrity_check", -1, &st, nullptr);
    std::printf("  integrity_check: %s\n",
                sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "?");
    sqlite3_finalize(st);
    sqlite3_close(h);
    return 0;
}
