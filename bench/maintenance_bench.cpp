// Backup and restore benchmark: how long the main window's backup and restore
// take on a large database, against the sqlite3 shell's own ".backup" and
// ".restore" of the same file and a plain copy of it.
//
// It fills a copy of the delivered data.mdb with reports that carry four
// JPEG-sized images each (the bulk of a real database), shows the main window
// (offscreen unless a display is given), and times:
//   - 备份数据 into a .BAK file, against `sqlite3 data.mdb ".backup x"` and
//     `cp data.mdb x`;
//   - 还原数据 from that file, against `sqlite3 data.mdb ".restore x"`, and how
//     long the window went at most without handling its events during the
//     restore (a timer of interval 0 runs whenever they are handled), the
//     number of positions its progress bar showed and the size of the
//     write-ahead log afterwards.
// It prints the medians and the ratios.
//
//   maintenance_bench [--reports N] [--image-kb N] [--runs N]
#include "bench/support.h"
#include "core/DatabaseUpdateWindow.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/filedialog.h"
#include "platform/msgbox.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
bool run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitCode() == 0;
}
}

int main(int argc, char** argv) {
    Bench::OffscreenUnlessDisplay();
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addOption({"reports", "reports with images", "N", "1000"});
    cli.addOption({"image-kb", "size of each of the four images", "N", "60"});
    cli.addOption({"runs", "runs of each", "N", "3"});
    cli.process(app);
    const int reports = cli.value("reports").toInt();
    const int imageKb = cli.value("image-kb").toInt();
    const int runs = std::max(1, cli.value("runs").toInt());

    QTemporaryDir dir;
    const QString db = dir.filePath("data.mdb");
    if (!Bench::CopyDelivered("data.mdb", dir.path())) {
        std::fprintf(stderr, "no delivered data.mdb at %s\n", qPrintable(QApplication::applicationDirPath()));
        return 1;
    }
    Bench::OpenProgramFolder(dir.path());

    {
        ModADOconnect::Transaction fill;
        QByteArray image(imageKb * 1024, Qt::Uninitialized);
        for (int i = 0; i < reports; ++i) {
            for (char& c : image) c = char(QRandomGenerator::global()->generate());
            ModADOconnect::ExecuteSql("insert into reports (brname, rpdate, checksymptom, picjpg1, picjpg2, picjpg3, "
                                      "picjpg4) values (?,?,?,?,?,?,?)",
                                      {QString("病人%1").arg(i), "2024-05-06", QString(400, QChar(0x80ba)), image, image,
                                       image, image});
        }
        fill.Commit();
    }
    std::printf("database: %d reports, %.0f MB\n", reports, QFileInfo(db).size() / 1048576.0 +
                                                                 QFileInfo(db + "-wal").size() / 1048576.0);

    Mmain::CurrentUserName = "bench";
    for (int i = 0; i < 8; ++i) Mmain::UserRights[i] = true;
    Mmain::CurrentSkinId = 1;
    Mmain::LoadThemePalette(1);
    Mmain::MainListMode = 1;
    frmMain& m = frmMain::Get();
    m.Show();
    MsgBoxTest::Install([](const MsgBoxRecord& r) {
        std::fprintf(stderr, "message: %s\n", qPrintable(r.Prompt));
        return 1;
    });
    QString answer;
    FileDialog::SetHandler([&](const FileDialog::Request&) { return answer; });

    const QString bak = dir.filePath("b.BAK"), peer = dir.filePath("peer.BAK"), plain = dir.filePath("plain.BAK");
    std::vector<double> ours, shell, copy, restore, shellRestore, gaps;
    std::vector<int> positions;
    double logAfter = 0;
    // Between two runs of the timer, the program handled no event.
    QElapsedTimer sinceEvents;
    double gap = 0;
    QList<int> shown;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        gap = std::max(gap, sinceEvents.nsecsElapsed() / 1e6);
        sinceEvents.start();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<DatabaseUpdateWindow*>(w); p && p->isVisible())
                if (shown.isEmpty() || shown.last() != p->Done()) shown << p->Done();
    });
    for (int r = 0; r < runs; ++r) {
        answer = bak;
        ours.push_back(Bench::TimeMs([&] { m.备份数据()->trigger(); }));
        QFile::remove(peer);
        shell.push_back(Bench::TimeMs([&] { run("sqlite3", {db, ".backup '" + peer + "'"}); }));
        QFile::remove(plain);
        copy.push_back(Bench::TimeMs([&] { run("cp", {db, plain}); }));
        gap = 0;
        shown.clear();
        watch.start();
        sinceEvents.start();
        restore.push_back(Bench::TimeMs([&] { m.还原数据()->trigger(); }));
        gap = std::max(gap, sinceEvents.nsecsElapsed() / 1e6);
        watch.stop();
        gaps.push_back(gap);
        positions.push_back(int(shown.size()));
        logAfter = QFileInfo(db + "-wal").size() / 1048576.0;
        shellRestore.push_back(Bench::TimeMs([&] { run("sqlite3", {db, ".restore '" + peer + "'"}); }));
    }
    const double o = Bench::Median(ours), s = Bench::Median(shell), c = Bench::Median(copy);
    const double rs = Bench::Median(restore), srs = Bench::Median(shellRestore);
    std::printf("backup:  ours %8.1f ms   sqlite3 .backup %8.1f ms (x%.2f)   cp %8.1f ms (x%.2f)\n", o, s, o / s, c,
                o / c);
    std::printf("restore: ours %8.1f ms   sqlite3 .restore %8.1f ms (x%.2f)\n", rs, srs, rs / srs);
    std::printf("restore: longest time without events %.1f ms (median of runs), progress bar positions %d, "
                "log afterwards %.1f MB\n",
                Bench::Median(gaps), positions.back(), logAfter);
    FileDialog::SetHandler({});
    MsgBoxTest::Uninstall();
    m.Unload();
    ModADOconnect::CloseConnection();
    return 0;
}
