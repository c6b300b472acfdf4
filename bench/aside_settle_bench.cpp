// Start-up settling benchmark: how long each program's start spends on the
// files that interrupted study deletes left aside (ReceivedFiles::
// SettleSetAside), on a receive folder of many images.
//
// It makes, in a temporary folder, a receive folder in the receiver's layout
// (Modality/PatientID/SeriesNumber/SOPInstanceUID.dcm) and a copy of the
// delivered data.mdb with a Patient, Study and dcmImage row for every image,
// and times:
//   - the usual start, with nothing aside (the walk alone);
//   - a start after a delete killed before its commit (one study's files
//     aside, its rows there: all put back) and after its commit (rows gone:
//     all removed with their folders).
// It prints the medians.
//
//   aside_settle_bench [--images N] [--per-series N] [--runs N]
#include "bench/support.h"
#include "platform/storageaside.h"
#include "platform/storagepaths.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

namespace {
struct Image {
    QString patient, series, sop;
};

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The catalogue rows of the images, two series of a study per patient.
bool fillCatalogue(const QString& path, const std::vector<Image>& images) {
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
    auto bind = [](sqlite3_stmt* st, int i, const QString& v) {
        const QByteArray b = v.toUtf8();
        sqlite3_bind_text(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    };
    QString last;
    for (const Image& im : images) {
        const QString studyUid = "1.2.826." + im.patient.mid(1);
        if (im.patient != last) {
            last = im.patient;
            bind(patient, 1, im.patient);
            ok = ok && sqlite3_step(patient) == SQLITE_DONE;
            sqlite3_reset(patient);
            bind(study, 1, im.patient);
            bind(study, 2, studyUid);
            sqlite3_bind_int64(study, 3, sqlite3_last_insert_rowid(db));
            ok = ok && sqlite3_step(study) == SQLITE_DONE;
            sqlite3_reset(study);
        }
        bind(image, 1, im.sop);
        bind(image, 2, studyUid + "." + im.series);
        bind(image, 3, studyUid);
        bind(image, 4, im.series);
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

bool makeFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, "DICM", 4) == 4;
    ::close(fd);
    return ok;
}
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({"images", "images in the receive folder", "N", "100000"});
    cli.addOption({"per-series", "images in each series (two series a patient)", "N", "50"});
    cli.addOption({"runs", "runs of each", "N", "5"});
    cli.process(app);
    const int count = cli.value("images").toInt();
    const int perSeries = std::max(1, cli.value("per-series").toInt());
    const int runs = std::max(1, cli.value("runs").toInt());

    QTemporaryDir dir;
    const QString db = dir.filePath("data.mdb");
    if (!Bench::CopyDelivered("data.mdb", dir.path())) {
        std::fprintf(stderr, "no delivered data.mdb at %s\n", qPrintable(QCoreApplication::applicationDirPath()));
        return 1;
    }
    const QString recv = dir.filePath("dicom");
    std::vector<Image> images;
    for (int i = 0; i < count; ++i) {
        const int series = i / perSeries;
        images.push_back({QStringLiteral("P%1").arg(series / 2 + 1, 6, 10, QLatin1Char('0')),
                          QString::number(series % 2 + 1), QStringLiteral("1.2.826.9.%1").arg(i + 1)});
    }
    QElapsedTimer made;
    made.start();
    for (const Image& im : images) {
        const QString path = ReceivedFiles::ImagePath(recv, "CR", im.patient, im.series, im.sop);
        if (!QFileInfo::exists(QFileInfo(path).absolutePath())) QDir().mkpath(QFileInfo(path).absolutePath());
        if (!makeFile(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    if (!fillCatalogue(db, images)) {
        std::fprintf(stderr, "cannot fill the catalogue\n");
        return 1;
    }
    std::printf("receive folder: %d images, %d a series, in %s (made in %.1f s)\n", count, perSeries,
                qPrintable(recv), made.elapsed() / 1000.0);

    std::vector<double> nothing;
    for (int r = 0; r < runs; ++r)
        nothing.push_back(Bench::TimeMs([&] { ReceivedFiles::SettleSetAside(db, recv); }));
    std::printf("start with nothing aside:             %8.1f ms (median of %d)\n", Bench::Median(nothing), runs);

    // A patient's study (its two series) set aside as a delete does.
    auto studyOf = [&](const QString& patient) {
        QStringList files;
        for (const Image& im : images)
            if (im.patient == patient) files << ReceivedFiles::ImagePath(recv, "CR", im.patient, im.series, im.sop);
        return files;
    };
    auto setAside = [&](const QStringList& files) {
        const QString tag = ReceivedFiles::NewAsideTag();
        for (const QString& f : files) QFile::rename(f, ReceivedFiles::AsidePath(f, tag));
    };
    std::vector<double> back;
    ReceivedFiles::Settled settled;
    const QStringList first = studyOf(images.front().patient);
    for (int r = 0; r < runs; ++r) {
        setAside(first);
        back.push_back(Bench::TimeMs([&] { settled = ReceivedFiles::SettleSetAside(db, recv); }));
    }
    std::printf("start after a kill before the commit: %8.1f ms (median of %d; %d files put back)\n",
                Bench::Median(back), runs, settled.putBack);

    // After the commit: the study's rows are gone. Each run takes another
    // patient's study.
    std::vector<double> gone;
    sqlite3* h = nullptr;
    sqlite3_open_v2(db.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    for (int r = 0; r < runs; ++r) {
        const QString patient = QStringLiteral("P%1").arg(r + 2, 6, 10, QLatin1Char('0'));
        const QByteArray drop =
            QStringLiteral("delete from dcmImage where StudyInstanceUID='1.2.826.%1'").arg(patient.mid(1)).toUtf8();
        exec(h, drop.constData());
        setAside(studyOf(patient));
        gone.push_back(Bench::TimeMs([&] { settled = ReceivedFiles::SettleSetAside(db, recv); }));
    }
    sqlite3_close(h);
    std::printf("start after a kill after the commit:  %8.1f ms (median of %d; %d files removed)\n",
                Bench::Median(gone), runs, settled.removed);
    return 0;
}
