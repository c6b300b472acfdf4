// Start-up: the single-copy guard (with a real second process), the
// connection failure, the settings loaded before the sign-in form, and the
// program's end when its last form unloads.
#include "core/DatabaseUpdateWindow.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "core/Startup.h"
#include "core/login.h"
#include "platform/app.h"
#include "support/databasefiles.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include <QProcess>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <sqlite3.h>

using namespace Mmain;

namespace {
// The second copy: started by the test with the first copy's program
// folder; prints each message box it shows and ends with the outcome at
// once, as a killed program would, leaving whatever it held behind.
int runSecondCopy(int argc, char** argv) {
    QApplication app(argc, argv);
    App::SetPath(QString::fromLocal8Bit(argv[2]));
    MsgBoxTest::Install();
    const int outcome = Startup::Begin();
    for (const MsgBoxRecord& r : MsgBoxTest::Records())
        std::printf("%s|%s|%d\n", r.Prompt.toUtf8().constData(), r.Title.toUtf8().constData(), r.Buttons);
    std::printf("loaded=%d\n", int(Form::LoadedForms().size()));
    std::fflush(stdout);
    std::_Exit(outcome);
}
}

// What the update window showed while start-up ran: looked at from the
// event loop, as a user would see it.
struct UpdateWindowSeen {
    QTimer timer;
    bool shown = false;
    QString line;
    QList<int> done;
    // Run on each look while the window shows.
    std::function<void()> whileShown;
    UpdateWindowSeen() {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* u = qobject_cast<DatabaseUpdateWindow*>(w);
                if (!u || !u->isVisible()) continue;
                shown = true;
                line = u->Line();
                if (done.isEmpty() || done.last() != u->Done()) done << u->Done();
                if (whileShown) whileShown();
            }
        });
        timer.start();
    }
};

class TestStartup : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;

    // Leaves the program folder's database as an older version left it,
    // without the indexes named.
    void dropIndexes(const QStringList& names) {
        folder->openDatabase();
        for (const QString& n : names) QCOMPARE(ModADOconnect::ExecuteSql("drop index " + n).ErrorNumber(), 0);
        ModADOconnect::CloseConnection();
    }
    static bool hasIndex(const QString& name) {
        return DbValue("select count(*) from sqlite_master where type='index' and name=?", {name}) == "1";
    }

    QProcess* startSecondCopy() {
        auto* p = new QProcess(this);
        p->start(QCoreApplication::applicationFilePath(), {"--second-copy", folder->path()});
        return p;
    }

private Q_SLOTS:
    void init() {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        ThemePalette.fill(0);
        HospitalName.clear();
        MainListMode = 0;
        CurrentSkinId = 0;
    }
    void cleanup() {
        UnloadAllForms();
        Form::SetOnLastFormUnloaded({});
        Startup::ReleaseGuard();
        folder.reset();
    }

    void startsWithTheSignInForm() {
        MsgBoxCatcher boxes;
        QCOMPARE(Startup::Begin(), Startup::Started);
        QCOMPARE(boxes.count(), 0);
        QVERIFY(ModADOconnect::IsOpen());
        QCOMPARE(ModADOconnect::DatabasePath(), folder->file("data.mdb"));
        QVERIFY(login::Get().Visible());
        QVERIFY(!login::Get().IsModalShowing());
        QCOMPARE(Form::LoadedForms().size(), 1);
    }

    void settingsLoadedBeforeSignIn_data() {
        QTest::addColumn<QString>("skinid");
        QTest::addColumn<QString>("listindex");
        QTest::addColumn<QString>("hname");
        QTest::addColumn<int>("skin");
        QTest::addColumn<int>("list");
        QTest::newRow("theme 2, study list") << "2" << "2" << "市第一人民医院" << 2 << 2;
        QTest::newRow("theme 3, report list") << "3" << "1" << "县医院" << 3 << 1;
        QTest::newRow("fractions are cut down") << "1.9" << "2.5" << "X" << 1 << 2;
        QTest::newRow("missing keys") << "" << "" << "" << 1 << 1;
        QTest::newRow("unknown theme leaves the palette empty") << "7" << "1" << "Y" << 7 << 1;
    }
    void settingsLoadedBeforeSignIn() {
        QFETCH(QString, skinid);
        QFETCH(QString, listindex);
        QFETCH(QString, hname);
        QFETCH(int, skin);
        QFETCH(int, list);
        const QString ini = folder->file("options.ini");
        QVERIFY(Modini::WriteIni("system", "skinid", skinid, ini));
        QVERIFY(Modini::WriteIni("system", "listindex", listindex, ini));
        QVERIFY(Modini::WriteIni("system", "hname", hname, ini));
        MsgBoxCatcher boxes;
        QCOMPARE(Startup::Begin(), Startup::Started);
        QCOMPARE(CurrentSkinId, skin);
        QCOMPARE(MainListMode, list);
        QCOMPARE(HospitalName, hname);
        const int32_t expectedBack = skin >= 1 && skin <= 3 ? std::array<int32_t, 3>{0xE0E0E0, 0xFFEAD0, 0xA0FFF0}[skin - 1] : 0;
        QCOMPARE(ThemePalette[ToolbarBackColor], expectedBack);
        // The sign-in form is painted with the loaded theme.
        QCOMPARE(login::Get().window()->BackColor(), expectedBack);
    }

    void missingDatabaseEndsWithError3000_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("missing") << "missing";
        QTest::newRow("not a database") << "garbage";
    }
    void missingDatabaseEndsWithError3000() {
        QFETCH(QString, damage);
        QFile::remove(folder->file("data.mdb"));
        if (damage == "garbage") {
            QFile f(folder->file("data.mdb"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is not a database at all, just some text that is long enough");
        }
        MsgBoxCatcher boxes;
        QCOMPARE(Startup::Begin(), Startup::NoDatabase);
        QCOMPARE(boxes.count(), 1);
        QVERIFY(boxes.last().Prompt.contains("3000"));
        QVERIFY(boxes.last().Prompt.contains("未能连接到数据库，数据库被更名或损坏！\r\n错误"));
        QCOMPARE(boxes.last().Buttons & 0x70, int(vb::vbCritical));
        QVERIFY(!login::Get().IsLoaded());
        QVERIFY(Form::LoadedForms().isEmpty());
        // No empty database was made in its place.
        if (damage == "missing") QVERIFY(!QFile::exists(folder->file("data.mdb")));
    }

    // A data.mdb that is not this system's (an older copy put back by hand,
    // the newer one's log left beside it) or that another program holds:
    // the start ends with error 3000 and a message that tells which, and
    // leaves data.mdb and the log as they were, also once the program has
    // ended. Once the cause has gone the database starts whole.
    void refusedDatabaseLeftAsItWas_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("log of another database") << "foreign log" << "未能连接到数据库，数据库被更名或损坏！\r\n错误";
        QTest::newRow("held by another program") << "held" << "数据库正被其他程序使用，请稍后再试";
    }
    void refusedDatabaseLeftAsItWas() {
        QFETCH(QString, how);
        QFETCH(QString, message);
        const QString db = folder->file("data.mdb");
        std::unique_ptr<DatabaseHold> hold;
        if (how == "foreign log") QVERIFY(PutForeignLog(db));
        if (how == "held") {
            hold = std::make_unique<DatabaseHold>(db, "begin immediate");
            QCOMPARE(hold->Error(), QString());
        }
        const QByteArray before = Checksum(db), log = Checksum(db + "-wal");
        {
            MsgBoxCatcher boxes;
            const Startup::Outcome outcome = Startup::Begin();
            // The program ends, as it does when its sign-in form is quit.
            UnloadAllForms();
            ModADOconnect::CloseConnection();
            QCOMPARE(outcome, Startup::NoDatabase);
            QCOMPARE(boxes.count(), 1);
            QCOMPARE(boxes.last().Prompt, Startup::OpenErrorText(3000, message));
        }
        hold.reset();
        QCOMPARE(Checksum(db), before);
        QCOMPARE(Checksum(db + "-wal"), log);

        if (how == "foreign log") {
            QVERIFY(QFile::remove(db + "-wal"));
            QFile::remove(db + "-shm");
        }
        Startup::ReleaseGuard();
        MsgBoxCatcher boxes;
        QCOMPARE(Startup::Begin(), Startup::Started);
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(DbValue("select userid from user where userid='admin'"), QString("admin"));
    }

    void secondCopyIsRefused() {
        MsgBoxCatcher boxes;
        QCOMPARE(Startup::Begin(), Startup::Started);
        QProcess* second = startSecondCopy();
        QVERIFY(second->waitForFinished(20000));
        const QString out = QString::fromUtf8(second->readAllStandardOutput());
        QCOMPARE(second->exitCode(), int(Startup::AlreadyRunning));
        QVERIFY2(out.contains(QString("此程式已经在执行中！|对不起|%1").arg(int(vb::vbCritical))), qPrintable(out));
        QVERIFY(out.contains("loaded=0"));
        // The first copy is untouched.
        QCOMPARE(boxes.count(), 0);
        QVERIFY(login::Get().Visible());
        QVERIFY(ModADOconnect::IsOpen());
    }

    void aCopyStartsOnceTheFirstHasEnded() {
        QProcess* first = startSecondCopy();
        QVERIFY(first->waitForFinished(20000));
        QCOMPARE(first->exitCode(), int(Startup::Started));
        // The first copy ended without giving up its lock: the lock of a
        // copy that no longer runs is taken over.
        MsgBoxCatcher boxes;
        QCOMPARE(Startup::Begin(), Startup::Started);
        QCOMPARE(boxes.count(), 0);
    }

    // An older database gets the delivered indexes before the sign-in form,
    // and meanwhile a window says so: nothing else would be on screen.
    void anOlderDatabaseIsUpdatedInAWindow() {
        dropIndexes({"idx_reports_brname", "idx_reports_pgdate"});
        MsgBoxCatcher boxes;
        UpdateWindowSeen seen;
        QCOMPARE(Startup::Begin(), Startup::Started);
        QVERIFY(seen.shown);
        QCOMPARE(seen.line, QString("正在更新数据库，请稍候…"));
        // The bar follows the indexes made.
        QCOMPARE(seen.done, (QList<int>{0, 1, 2}));
        QVERIFY(hasIndex("idx_reports_brname") && hasIndex("idx_reports_pgdate"));
        QCOMPARE(boxes.count(), 0);
        QVERIFY(login::Get().Visible());
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<DatabaseUpdateWindow*>(w) || !w->isVisible());
        // A database that has them all shows no such window.
        login::Get().Unload();
        Startup::ReleaseGuard();
        UpdateWindowSeen again;
        QCOMPARE(Startup::Begin(), Startup::Started);
        QVERIFY(!again.shown);
    }

    // Another workstation is making the indexes and holds the database
    // meanwhile: this one shows the same window while it waits, and goes on
    // once they are there.
    void waitingForAnotherWorkstationShowsTheWindow() {
        dropIndexes({"idx_reports_brname"});
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open_v2(folder->file("data.mdb").toUtf8().constData(), &other, SQLITE_OPEN_READWRITE,
                                 nullptr),
                 SQLITE_OK);
        auto exec = [other](const char* sql) { return sqlite3_exec(other, sql, nullptr, nullptr, nullptr); };
        QCOMPARE(exec("begin immediate"), SQLITE_OK);
        QCOMPARE(exec("create index idx_reports_brname on reports (brname)"), SQLITE_OK);
        MsgBoxCatcher boxes;
        UpdateWindowSeen seen;
        bool ended = false;
        QElapsedTimer waiting;
        seen.whileShown = [&] {
            if (!waiting.isValid()) waiting.start();
            // Some waiting first, then the other one is done.
            if (!ended && waiting.elapsed() > 300) ended = exec("commit") == SQLITE_OK;
        };
        QCOMPARE(Startup::Begin(), Startup::Started);
        sqlite3_close(other);
        QVERIFY(seen.shown);
        QVERIFY(ended);
        QCOMPARE(seen.line, QString("正在更新数据库，请稍候…"));
        QCOMPARE(boxes.count(), 0);
        QVERIFY(hasIndex("idx_reports_brname"));
        QVERIFY(login::Get().Visible());
    }

    void quittingTheSignInFormEndsTheProgram() {
        int ended = 0;
        Form::SetOnLastFormUnloaded([&] { ++ended; });
        MsgBoxCatcher boxes;
        QCOMPARE(Startup::Begin(), Startup::Started);
        QTest::mouseClick(login::Get().buttonquit(), Qt::LeftButton);
        ProcessPending();
        QCOMPARE(ended, 1);
    }
};

int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--second-copy") == 0) return runSecondCopy(argc, argv);
    QApplication app(argc, argv);
    TestStartup t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_startup.moc"
