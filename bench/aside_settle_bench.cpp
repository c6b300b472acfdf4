// Start-up beside an archive: how long each program's start takes beside a
// receive folder of 0, 200,000 and 1,000,000 images (2 a series, two series
// a patient, as X-ray studies come), against the same start beside none.
//
// For each size it keeps a program folder of its own (made once, reused by
// later runs): the delivered data.mdb with a Patient, Study and dcmImage row
// for every image, options.ini naming the receive folder, the receive folder
// in the receiver's layout (Modality/PatientID/SeriesNumber/SOPInstanceUID.dcm,
// empty files) and a copy of pelquin. Then, in rounds that take the sizes in
// turn, it times:
//   - the settling of interrupted deletes as both programs' starts run it
//     (ReceivedFiles::SettleSetAside with the database and receive folder
//     that the start gives it), with nothing pending: the usual start;
//   - kelvora's start-up (Startup::Begin, up to its sign-in form shown), in
//     this process;
//   - a real pelquin started in the program folder, until its window is
//     there to be found;
//   - the settling after a delete killed before its commit and one killed
//     after it (a study of 2 series of 2 images each, its record left).
// It prints the medians, each size's ratio to the start beside none, and the
// machine's load before and after.
//
//   aside_settle_bench [--folder DIR] [--sizes 0,200000,1000000]
//                      [--per-series N] [--rounds N] [--pelquin FILE] [--remove]
//
// The folders are left for the next run unless --remove is given. --pelquin
// starts another build's receiver in them (to compare builds).
#include "bench/support.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "core/Startup.h"
#include "platform/app.h"
#include "platform/forms.h"
#include "platform/storageaside.h"
#include "platform/storagepaths.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QUuid>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

void bind(sqlite3_stmt* st, int i, const QString& v) {
    const QByteArray b = v.toUtf8();
    sqlite3_bind_text(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

QString patientOf(int image, int perSeries) {
    return QStringLiteral("P%1").arg(image / perSeries / 2 + 1, 7, 10, QLatin1Char('0'));
}
QString seriesOf(int image, int perSeries) { return QString::number(image / perSeries % 2 + 1); }
QString sopOf(int image) { return QStringLiteral("1.2.826.9.%1").arg(image + 1); }
QString studyUidOf(const QString& patient) { return "1.2.826." + patient.mid(1); }

// The catalogue rows of `count` images, one study of two series a patient.
bool fillCatalogue(const QString& path, int count, int perSeries) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return false;
    bool ok = exec(db, "begin");
    sqlite3_stmt *patient = nullptr, *study = nullptr, *image = nullptr;
    sqlite3_prepare_v2(db, "insert into Patient (PatientID) values (?)", -1, &patient, nullptr);
    sqlite3_prepare_v2(db, "insert into Study (PatientID,StudyInstanceUID,PatientUID) values (?,?,?)", -1, &study,
                       nullptr);
    sqlite3_prepare_v2(db,
                       "insert into dcmImage (SOPInstanceUID,SeriesInstanceUID,StudyInstanceUID,Modality,SeriesNumber) "
                       "values (?,?,?,'CR',?)",
                       -1, &image, nullptr);
    QString last;
    for (int i = 0; i < count && ok; ++i) {
        const QString p = patientOf(i, perSeries), studyUid = studyUidOf(p), series = seriesOf(i, perSeries);
        if (p != last) {
            last = p;
            bind(patient, 1, p);
            ok = ok && sqlite3_step(patient) == SQLITE_DONE;
            sqlite3_reset(patient);
            bind(study, 1, p);
            bind(study, 2, studyUid);
            sqlite3_bind_int64(study, 3, sqlite3_last_insert_rowid(db));
            ok = ok && sqlite3_step(study) == SQLITE_DONE;
            sqlite3_reset(study);
        }
        bind(image, 1, sopOf(i));
        bind(image, 2, studyUid + "." + series);
        bind(image, 3, studyUid);
        bind(image, 4, series);
        ok = ok && sqlite3_step(image) == SQLITE_DONE;
        sqlite3_reset(image);
    }
    sqlite3_finalize(patient);
    sqlite3_finalize(study);
    sqlite3_finalize(image);
    ok = ok && exec(db, "commit");
    sqlite3_close(db);
    return ok;
}

bool makeEmptyFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// A program folder beside `count` images: made once, reused while its mark
// says it holds them.
bool makeProgramFolder(const QString& folder, int count, int perSeries) {
    const QString mark = folder + "/made";
    const QByteArray want = QByteArray::number(count) + " " + QByteArray::number(perSeries);
    QFile m(mark);
    if (m.open(QIODevice::ReadOnly) && m.readAll() == want) return true;
    m.close();
    QDir(folder).removeRecursively();
    const QString bin = QCoreApplication::applicationDirPath();
    if (!QDir().mkpath(folder + "/dicom") || !QDir().mkpath(folder + "/img")) return false;
    if (const QString missing = Bench::CopyReceiver(bin, folder); !missing.isEmpty()) {
        std::fprintf(stderr, "cannot copy %s from %s\n", qPrintable(missing), qPrintable(bin));
        return false;
    }
    QElapsedTimer t;
    t.start();
    const QString recv = folder + "/dicom";
    QString lastFolder;
    for (int i = 0; i < count; ++i) {
        const QString path = ReceivedFiles::ImagePath(recv, "CR", patientOf(i, perSeries), seriesOf(i, perSeries),
                                                      sopOf(i));
        const QString dir = QFileInfo(path).absolutePath();
        if (dir != lastFolder && !QDir().mkpath(dir)) return false;
        lastFolder = dir;
        if (!makeEmptyFile(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return false;
        }
        if ((i + 1) % 100000 == 0) {
            std::printf("  %s: %d images made (%.0f s)\n", qPrintable(folder), i + 1, t.elapsed() / 1000.0);
            std::fflush(stdout);
        }
    }
    if (!fillCatalogue(folder + "/data.mdb", count, perSeries)) {
        std::fprintf(stderr, "cannot fill the catalogue of %s\n", qPrintable(folder));
        return false;
    }
    Modini::WriteIni("input", "dir", recv, folder + "/options.ini");
    std::printf("  %s: %d images and their rows made in %.1f s\n", qPrintable(folder), count, t.elapsed() / 1000.0);
    return m.open(QIODevice::WriteOnly) && m.write(want) == want.size();
}

QString loadAverage() {
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QString("?");
}

// kelvora's start-up in the program folder, to its sign-in form; then every
// form goes and the connection closes again.
double kelvoraStart(const QString& folder) {
    App::SetPath(folder);
    ModADOconnect::SetDatabasePath(folder + "/data.mdb");
    const double ms = Bench::TimeMs([] {
        if (Startup::Begin() != Startup::Started) std::fprintf(stderr, "kelvora did not start\n");
    });
    for (Form* f : Form::LoadedForms()) f->Unload(Form::vbAppWindows);
    QCoreApplication::processEvents();
    ModADOconnect::CloseConnection();
    Startup::ReleaseGuard();
    return ms;
}

// A real pelquin started in the program folder, until its window can be
// found; then it is told to end.
double pelquinStart(const QString& folder) {
    QProcess p;
    QProcessEnvironment env = Bench::PeerEnvironment();
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(folder + "/pelquin", {});
    if (!p.waitForStarted(10000)) return -1;
    WinMsg::Window window;
    while (!window && t.elapsed() < 60000) {
        window = WinMsg::FindWindow(ReceiverDialog::Caption);
        if (!window) ::usleep(2000);
    }
    const double ms = t.nsecsElapsed() / 1e6;
    if (window) WinMsg::SendMessage(window, ReceiverDialog::WM_COMMAND, ReceiverDialog::ID_EXIT, 0, nullptr, 10000);
    if (!p.waitForFinished(20000)) p.kill();
    return window ? ms : -1;
}

// A study of two series of `perSeries` images beside the archive, with its
// rows and files; its entries as a delete records them.
QList<ReceivedFiles::AsideEntry> addStudy(const QString& folder, const QString& patient, int perSeries) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((folder + "/data.mdb").toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    const QString study = studyUidOf(patient) + ".77";
    QList<ReceivedFiles::AsideEntry> entries;
    exec(db, "begin immediate");
    exec(db, QStringLiteral("insert into Patient (PatientID) values ('%1')").arg(patient).toUtf8().constData());
    exec(db, QStringLiteral("insert into Study (PatientID,StudyInstanceUID,PatientUID) values ('%1','%2',%3)")
                 .arg(patient, study)
                 .arg(sqlite3_last_insert_rowid(db))
                 .toUtf8()
                 .constData());
    for (int i = 0; i < 2 * perSeries; ++i) {
        const QString series = QString::number(i / perSeries + 1), sop = study + "." + QString::number(i + 1);
        exec(db, QStringLiteral("insert into dcmImage (SOPInstanceUID,SeriesInstanceUID,StudyInstanceUID,Modality,"
                                "SeriesNumber) values ('%1','%2.%3','%2','CR','%3')")
                     .arg(sop, study, series)
                     .toUtf8()
                     .constData());
        const QString key = ReceivedFiles::ImageKey("CR", patient, series, sop);
        const QString path = ReceivedFiles::Join(folder + "/dicom", key + ".dcm");
        QDir().mkpath(QFileInfo(path).absolutePath());
        makeEmptyFile(path);
        entries << ReceivedFiles::AsideEntry{key, {sop}};
    }
    exec(db, "commit");
    sqlite3_close(db);
    return entries;
}

void dropStudyRows(const QString& folder, const QString& patient) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((folder + "/data.mdb").toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db, 5000);
    const QString study = studyUidOf(patient) + ".77";
    exec(db, QStringLiteral("begin immediate;delete from dcmImage where StudyInstanceUID='%1';"
                            "delete from Study where StudyInstanceUID='%1';delete from Patient where PatientID='%2';"
                            "commit")
                 .arg(study, patient)
                 .toUtf8()
                 .constData());
    sqlite3_close(db);
}

struct Times {
    std::vector<double> settle, kelvora, pelquin, before, after;
};
}

int main(int argc, char** argv) {
    Bench::OffscreenUnlessDisplay();
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({"folder", "where the program folders are kept between runs", "DIR", "/work/benchdata/aside_settle"});
    cli.addOption({"sizes", "images beside each start, the first the reference", "N,N,..", "0,200000,1000000"});
    cli.addOption({"per-series", "images in each series (two series a patient)", "N", "2"});
    cli.addOption({"rounds", "rounds over the sizes", "N", "11"});
    cli.addOption({"pelquin", "the receiver to start (default: the build's)", "FILE"});
    cli.addOption({"remove", "remove the program folders when done"});
    cli.process(app);
    const QString base = cli.value("folder");
    const int perSeries = std::max(1, cli.value("per-series").toInt());
    const int rounds = std::max(1, cli.value("rounds").toInt());
    std::vector<int> sizes;
    for (const QString& s : cli.value("sizes").split(',')) sizes.push_back(s.toInt());

    // The data source registration writes to an ODBC file of the run's own.
    qputenv("ODBCINI", QFile::encodeName(base + "/odbc.ini"));
    qputenv("KELVORA_WINMSG_SCOPE", QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
    MsgBoxTest::Install([](const MsgBoxRecord& r) {
        std::fprintf(stderr, "message: %s\n", qPrintable(r.Prompt));
        return MsgBoxTest::DefaultAnswer(r.Buttons);
    });

    std::printf("load before: %s (%d cores)\n", qPrintable(loadAverage()), int(sysconf(_SC_NPROCESSORS_ONLN)));
    std::vector<QString> folders;
    for (const int n : sizes) {
        folders.push_back(QStringLiteral("%1/%2-%3").arg(base).arg(n).arg(perSeries));
        if (!makeProgramFolder(folders.back(), n, perSeries)) return 1;
        const QString pelquin = cli.isSet("pelquin") ? cli.value("pelquin") : app.applicationDirPath() + "/pelquin";
        QFile::remove(folders.back() + "/pelquin");
        if (!QFile::copy(pelquin, folders.back() + "/pelquin") ||
            !QFile::setPermissions(folders.back() + "/pelquin",
                                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(pelquin));
            return 1;
        }
    }
    std::printf("pelquin: %s\n", qPrintable(cli.isSet("pelquin") ? cli.value("pelquin") : QString("the build's")));

    std::vector<Times> times(sizes.size());
    ReceivedFiles::Settled back, gone;
    for (int r = 0; r < rounds; ++r) {
        for (size_t s = 0; s < sizes.size(); ++s) {
            const QString folder = folders[s], db = folder + "/data.mdb", recv = folder + "/dicom";
            Times& t = times[s];
            t.settle.push_back(Bench::TimeMs([&] { ReceivedFiles::SettleSetAside(db, recv); }));
            t.kelvora.push_back(kelvoraStart(folder));
            t.pelquin.push_back(pelquinStart(folder));

            // A delete killed before its commit: its record left, its files
            // aside, its rows there; the start puts them back.
            const QString patient = QStringLiteral("Q%1").arg(r);
            const QList<ReceivedFiles::AsideEntry> entries = addStudy(folder, patient, perSeries);
            {
                ReceivedFiles::SetAside aside;
                aside.Record(recv, entries);
                aside.MoveAll();
            }
            t.before.push_back(Bench::TimeMs([&] { back = ReceivedFiles::SettleSetAside(db, recv); }));
            // Killed after it: the rows gone; the start removes the files.
            {
                ReceivedFiles::SetAside aside;
                aside.Record(recv, entries);
                aside.MoveAll();
            }
            dropStudyRows(folder, patient);
            t.after.push_back(Bench::TimeMs([&] { gone = ReceivedFiles::SettleSetAside(db, recv); }));
        }
    }

    std::printf("\nmedians of %d rounds, ms (ratio to the start beside %d images)\n", rounds, sizes.front());
    std::printf("%-10s %18s %18s %18s %20s %20s\n", "images", "settling (both)", "kelvora start", "pelquin start",
                "settle, killed bef.", "settle, killed aft.");
    const Times& ref = times.front();
    for (size_t s = 0; s < sizes.size(); ++s) {
        const Times& t = times[s];
        auto cell = [](const std::vector<double>& v, const std::vector<double>& r) {
            return QStringLiteral("%1 (%2x)")
                .arg(Bench::Median(v), 0, 'f', 2)
                .arg(Bench::Median(v) / std::max(1e-9, Bench::Median(r)), 0, 'f', 2);
        };
        std::printf("%-10d %18s %18s %18s %20s %20s\n", sizes[s], qPrintable(cell(t.settle, ref.settle)),
                    qPrintable(cell(t.kelvora, ref.kelvora)), qPrintable(cell(t.pelquin, ref.pelquin)),
                    qPrintable(cell(t.before, ref.before)), qPrintable(cell(t.after, ref.after)));
    }
    std::printf("last settling: %d put back, %d removed\n", back.putBack, gone.removed);
    std::printf("load after: %s\n", qPrintable(loadAverage()));
    if (cli.isSet("remove")) {
        for (const QString& f : folders) QDir(f).removeRecursively();
        QFile::remove(base + "/odbc.ini");
        QDir().rmdir(base);
    }
    return 0;
}
