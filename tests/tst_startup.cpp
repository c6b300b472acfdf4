// Start-up: the single-copy guard (with a real second process), the
// connection failure, the settings loaded before the sign-in form, and the
// program's end when its last form unloads.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "core/Startup.h"
#include "core/login.h"
#include "platform/app.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include <QProcess>
#include <QtTest>
#include <cstdio>
#include <cstdlib>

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

class TestStartup : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;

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
