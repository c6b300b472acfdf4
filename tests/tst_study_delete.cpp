// The study delete when something else happens in the middle of it: the
// workstation that deletes is killed at each of its steps and the programs
// are started again (and killed while they settle what it left), a delete is
// still running in another program while one starts, and another reading
// room deletes the same study while the receiver records it anew. Whatever
// happens, every image row keeps its file, nothing set aside is left behind,
// and a start removes nothing that is not a delete's own.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "core/Startup.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/storageaside.h"
#include "platform/storagepaths.h"
#include "platform/winmsg.h"
#include "support/databasefiles.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include "support/sharelocks.h"
#include <QApplication>
#include <QDirIterator>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>

using namespace ReportTest;
using ModADOconnect::OpenQuery;

namespace {
const QString Today = QDate::currentDate().toString(Qt::ISODate);

// The deleting workstation: started by the test in the test's program
// folder, it deletes the study as a user does, answering Yes, and is killed
// at the step that KELVORA_KILL_AT names.
int runDelete(int argc, char** argv) {
    QApplication app(argc, argv);
    OwnWindowScope();
    const QString folder = QString::fromLocal8Bit(argv[2]);
    App::SetPath(folder);
    ModADOconnect::SetDatabasePath(folder + "/data.mdb");
    ModADOconnect::OpenConnection();
    SignIn(QStringLiteral("王医生"));
    MsgBoxTest::Install();
    frmMain& m = ShowMainList(2);
    SelectGridRow(m.MSHFlexGrid1(), m.StudyRowOf(QString::fromLocal8Bit(argv[3])));
    m.删除图像_Click();
    for (const MsgBoxRecord& r : MsgBoxTest::Records()) std::printf("%s\n", r.Prompt.toUtf8().constData());
    std::fflush(stdout);
    std::_Exit(0);
}

// Runs statements on a connection of its own, as another program does.
bool otherProgram(const QString& sql) {
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open_v2(ModADOconnect::DatabasePath().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE,
                                    nullptr) == SQLITE_OK &&
                    sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
                    sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) qWarning() << sqlite3_errmsg(db);
    sqlite3_close(db);
    return ok;
}

// Another workstation's delete of the study's rows, all four tables at once.
bool deletedElsewhere(const QString& study, qint64 uid) {
    return otherProgram(QStringLiteral("begin immediate;"
                                       "delete from dcmImage where StudyInstanceUID='%1';"
                                       "delete from Series where ReferencedStudyComponent='%1';"
                                       "delete from Study where PatientUID=%2;"
                                       "delete from Patient where PatientUID=%2;"
                                       "commit;")
                            .arg(study)
                            .arg(uid));
}

// The receiver recording one image of a study that it has no rows of: a
// Patient and Study row, the series and the image, and the file put in
// place inside its transaction.
bool receiveAgain(const QString& study, const QString& sop, const QString& file, const QByteArray& bytes) {
    const bool rows = otherProgram(
        QStringLiteral("begin immediate;"
                       "insert into Patient (PatientID) values ('ID-甲');"
                       "insert into Study (PatientID,StudyInstanceUID,PatientUID) values ('ID-甲','%1',"
                       "last_insert_rowid());"
                       "insert into Series (Modality,SeriesInstanceUID,SeriesNumber,ReferencedStudyComponent) "
                       "values ('CR','%1.1','1','%1');"
                       "insert into dcmImage (SOPInstanceUID,SeriesInstanceUID,StudyInstanceUID,Modality,SeriesNumber) "
                       "values ('%2','%1.1','%1','CR','1');"
                       "commit;")
            .arg(study, sop));
    return rows && QDir().mkpath(QFileInfo(file).absolutePath()) && WriteFile(file, bytes);
}

// The places every image row gives its file (with its study's PatientID).
QStringList rowPlaces(const QString& receiveFolder) {
    QStringList out;
    const QueryResult r = OpenQuery("select i.Modality,s.PatientID,i.SeriesNumber,i.SOPInstanceUID from dcmImage i "
                                    "join Study s on s.StudyInstanceUID=i.StudyInstanceUID");
    for (RecordsetPtr d = r.Data(); d && !d->Eof(); d->MoveNext())
        out << ReceivedFiles::ImagePath(receiveFolder, d->Text(0), d->Text(1), d->Text(2), d->Text(3));
    out.sort();
    return out;
}

QStringList foldersUnder(const QString& folder) {
    QStringList out;
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    out.sort();
    return out;
}

// Whether the process has stopped (at a KELVORA_STOP_AT step).
bool stopped(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "T";
}

// The images of one study: two in series 1, one in series 2.
const std::pair<const char*, const char*> StudyImages[] = {{"1", "1.2.3.1"}, {"1", "1.2.3.2"}, {"2", "1.2.3.3"}};
}

class TestStudyDelete : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;

    QString receiveFolder() { return folder->file("dicom"); }

    // The workstation starting again, up to its sign-in form.
    void startWorkstation() {
        ModADOconnect::CloseConnection();
        QCOMPARE(Startup::Begin(), Startup::Started);
        UnloadAllForms();
        Startup::ReleaseGuard();
    }
    // The receiver of a program folder (the test's own unless given) set
    // going, killed at the step given, in the environment given (a share's
    // locks).
    void launchReceiver(QProcess& p, const QString& programFolder = {}, const QString& killAt = {},
                        QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
        if (programFolder.isEmpty()) QVERIFY(folder->CopyReceiver());
        const QString dir = programFolder.isEmpty() ? folder->path() : programFolder;
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (!killAt.isEmpty()) env.insert("KELVORA_KILL_AT", killAt);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(dir + "/pelquin", {});
        QVERIFY(p.waitForStarted(15000));
    }
    // Its window shows once it has started up; then it is told to end.
    void endReceiver(QProcess& p) {
        QTRY_VERIFY_WITH_TIMEOUT(bool(WinMsg::FindWindow(ReceiverWindow::Caption)), 30000);
        QVERIFY(ReceiverWindow::Command(ReceiverWindow::ID_EXIT));
        QVERIFY(p.waitForFinished(30000));
    }
    // The receiver starting again.
    void startReceiver(const QString& programFolder = {},
                       const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        QProcess p;
        launchReceiver(p, programFolder, {}, env);
        endReceiver(p);
    }
    // Either program starting again, or both at once.
    void start(const QString& program) {
        if (program == "kelvora") {
            startWorkstation();
        } else if (program == "pelquin") {
            startReceiver();
        } else {
            QProcess receiver;
            launchReceiver(receiver);
            startWorkstation();
            endReceiver(receiver);
        }
        if (!ModADOconnect::IsOpen()) folder->openDatabase();
    }

    // The deleting workstation set going on the study, with the environment
    // given (KELVORA_KILL_AT or KELVORA_STOP_AT, and a share's locks); the
    // test's connection is closed meanwhile.
    // Never leaves a delete that a test stopped behind, whatever the test
    // finds.
    static auto killedAtTheEnd(QProcess& deleting) {
        return qScopeGuard([&deleting] {
            if (deleting.state() == QProcess::NotRunning || deleting.processId() <= 0) return;
            ::kill(pid_t(deleting.processId()), SIGKILL);
            deleting.waitForFinished(30000);
        });
    }
    void launchDelete(QProcess& deleting, qint64 uid, const char* variable, const QString& step,
                      QProcessEnvironment env = QProcessEnvironment::systemEnvironment()) {
        ModADOconnect::CloseConnection();
        if (variable) env.insert(variable, step);
        deleting.setProcessEnvironment(env);
        deleting.start(QCoreApplication::applicationFilePath(), {"--delete-study", folder->path(), QString::number(uid)});
        QVERIFY(deleting.waitForStarted(15000));
    }
    // The delete killed at the step; the test's connection open again.
    void deleteKilledAt(qint64 uid, const QString& step,
                        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
        QProcess deleting;
        launchDelete(deleting, uid, "KELVORA_KILL_AT", step, env);
        QVERIFY(deleting.waitForFinished(60000));
        // Killed where it was told, not ended of its own.
        QCOMPARE(deleting.exitStatus(), QProcess::CrashExit);
        folder->openDatabase();
    }
    // Another program folder, with a database of its own, whose receive
    // folder is this one.
    static bool otherProgramFolder(const QString& other, const QString& recv) {
        const QString from = ProgramFolder::deliveredFolder();
        for (const char* name : {"data.mdb", "options.ini", "pelquin"})
            if (!QFile::copy(from + "/" + name, other + "/" + name)) return false;
        QFile::setPermissions(other + "/pelquin", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(other + "/data.mdb", QFile::ReadOwner | QFile::WriteOwner);
        QFile::setPermissions(other + "/options.ini", QFile::ReadOwner | QFile::WriteOwner);
        Modini::WriteIni("input", "dir", recv, other + "/options.ini");
        return true;
    }
    // A study of three images, the files of the rows in `files`.
    qint64 addStudy(QStringList& files, const QString& recv) {
        const qint64 uid = AddStudy("甲", "M", Today, Null());
        for (const auto& [series, sop] : StudyImages) {
            files << AddImage(recv, uid, "CR", series, sop);
            if (!WriteFile(files.last(), sop)) return 0;
        }
        return uid;
    }

private Q_SLOTS:
    void initTestCase() { OwnWindowScope(); }
    void init() {
        QVERIFY(StartEditorTest(folder, boxes));
        Modini::WriteIni("input", "dir", receiveFolder(), Modini::IniPath());
    }
    void cleanup() { EndEditorTest(folder, boxes); }

    // The deleting workstation killed at a step of the delete; then one of
    // the programs starts again, or both at once, or the receiver starts and
    // is killed itself while it settles, and the workstation starts after
    // it. Before the commit the delete did not happen: every row is there
    // with its file back in place. After it the delete happened: no row, no
    // file, no folder it left empty. Nothing is left aside and no record
    // stays either way, and an image that the receiver put in place
    // meanwhile, for rows of its own, stays. A power cut may keep the
    // commit and lose the renames before it: the files are then at their
    // places without rows, and go all the same.
    void killedWhileDeleting_data() {
        QTest::addColumn<QString>("killAt");
        QTest::addColumn<bool>("committed");
        QTest::addColumn<bool>("receivedMeanwhile");  // the receiver places image 1 before the start
        QTest::addColumn<QString>("settleKilledAt");  // where the receiver's own start is killed first
        QTest::addColumn<QString>("program");         // the one that starts (again)
        const struct {
            const char* name;
            const char* killAt;
            bool committed, receivedMeanwhile;
        } steps[] = {
            {"after its record is written", "study-delete-recorded:1", false, false},
            {"after the first file set aside", "study-delete-set-aside:1", false, false},
            {"after every file set aside", "study-delete-set-aside:3", false, false},
            {"just before the commit", "study-delete-before-commit:1", false, false},
            {"just after the commit", "study-delete-committed:1", true, false},
            {"after the first removal", "study-delete-removed:1", true, false},
            {"after every removal", "study-delete-removed:3", true, false},
            {"before its record is removed", "study-delete-finishing:1", true, false},
            {"before the commit, image received again", "study-delete-set-aside:3", false, true},
            {"after the commit, study received again", "study-delete-committed:1", true, true},
        };
        for (const auto& s : steps)
            for (const char* program : {"kelvora", "pelquin"})
                QTest::addRow("%s, %s starts", s.name, program)
                    << s.killAt << s.committed << s.receivedMeanwhile << QString() << program;
        // Killed after its record; the rows then go as its commit takes them.
        for (const char* program : {"kelvora", "pelquin"})
            QTest::addRow("commit kept, renames lost, %s starts", program)
                << "study-delete-recorded:1" << true << false << QString() << program;
        for (const auto& [name, killAt, committed] :
             {std::tuple{"before the commit", "study-delete-set-aside:3", false},
              {"after the commit", "study-delete-committed:1", true}}) {
            QTest::addRow("%s, both start at once", name) << killAt << committed << false << QString() << "both";
            for (const char* settle : {"aside-settle-entry:1", "aside-settle-finishing:1"})
                QTest::addRow("%s, pelquin killed at %s, kelvora starts", name, settle)
                    << killAt << committed << false << settle << "kelvora";
        }
    }
    void killedWhileDeleting() {
        QFETCH(QString, killAt);
        QFETCH(bool, committed);
        QFETCH(bool, receivedMeanwhile);
        QFETCH(QString, settleKilledAt);
        QFETCH(QString, program);
        const QString recv = receiveFolder();
        QStringList files;
        const qint64 uid = addStudy(files, recv);
        QVERIFY(uid > 0);
        const QString study = DbValue("select StudyInstanceUID from Study where PatientUID=?", {uid});
        // An earlier study of the same patient shares the first series' folder.
        const qint64 earlier = AddStudy("甲", "M", Today, Null());
        const QString kept = AddImage(recv, earlier, "CR", "1", "1.2.4.1");
        const QStringList foldersBefore = foldersUnder(recv);

        deleteKilledAt(uid, killAt);
        if (committed && killAt == "study-delete-recorded:1") {
            QVERIFY(deletedElsewhere(study, uid));
            // Its files at their places, as its renames had not been.
            for (const QString& f : files) QVERIFY(QFile::exists(f));
        }
        QCOMPARE(RowCount("Study"), committed ? 1 : 2);

        if (receivedMeanwhile) {
            if (committed)
                QVERIFY(receiveAgain(study, "1.2.3.1", files[0], "fresh"));
            else
                // Its rows are there, its file is not: the receiver puts
                // the copy sent again in place.
                QVERIFY(!QFile::exists(files[0]) && WriteFile(files[0], "fresh"));
        }

        if (!settleKilledAt.isEmpty()) {
            ModADOconnect::CloseConnection();
            QProcess receiver;
            launchReceiver(receiver, {}, settleKilledAt);
            QVERIFY(receiver.waitForFinished(60000));
            QCOMPARE(receiver.exitStatus(), QProcess::CrashExit);
            folder->openDatabase();
        }
        start(program);

        // Rows against files: every row's file is there, every file has
        // its row, and nothing is aside or recorded.
        QStringList places = rowPlaces(recv);
        QCOMPARE(FilesUnder(recv), places);
        if (!committed) {
            QCOMPARE(RowCount("Study"), 2);
            QCOMPARE(places, (QStringList{files[0], files[1], kept, files[2]}));
            QCOMPARE(ReadFile(files[0]), receivedMeanwhile ? QByteArray("fresh") : QByteArray("1.2.3.1"));
            QCOMPARE(ReadFile(files[1]), QByteArray("1.2.3.2"));
            QCOMPARE(ReadFile(files[2]), QByteArray("1.2.3.3"));
            QCOMPARE(foldersUnder(recv), foldersBefore);
        } else {
            QCOMPARE(DbValue("select count(*) from Study where PatientUID=?", {uid}), QString("0"));
            QCOMPARE(places, (receivedMeanwhile ? QStringList{files[0], kept} : QStringList{kept}));
            if (receivedMeanwhile) QCOMPARE(ReadFile(files[0]), QByteArray("fresh"));
            // The second series' folder held only the study's image.
            QCOMPARE(foldersUnder(recv), (QStringList{recv + "/CR", recv + "/CR/ID-甲", recv + "/CR/ID-甲/1"}));
        }
    }

    // A start removes only the folders that a delete emptied. Folders that
    // are empty for reasons of their own stay, beside the layout's and in
    // it: with the receive folder in the program folder (dir=.), its img/
    // and backup/; a user's folders; an empty folder in a patient's folder.
    // A file that an earlier version of the delete set aside without a
    // record is not looked for, so it stays as it is.
    void foldersNotADeletesOwnStay_data() {
        QTest::addColumn<QString>("dir");
        QTest::addColumn<bool>("deleteKilled");  // after its commit
        QTest::addColumn<QString>("program");
        for (const char* dir : {"dicom", "."})
            for (const bool killed : {false, true})
                for (const char* program : {"kelvora", "pelquin"})
                    QTest::addRow("dir=%s, %s, %s starts", dir, killed ? "a delete killed" : "nothing pending",
                                  program)
                        << dir << killed << program;
    }
    void foldersNotADeletesOwnStay() {
        QFETCH(QString, dir);
        QFETCH(bool, deleteKilled);
        QFETCH(QString, program);
        Modini::WriteIni("input", "dir", dir, Modini::IniPath());
        const QString recv = ReceivedFiles::ReceiveFolderPath(dir);
        QStringList files;
        const qint64 uid = addStudy(files, recv);
        QVERIFY(uid > 0);
        const QStringList own = {recv + "/img", recv + "/backup", recv + "/Desktop", recv + "/CR/新建文件夹",
                                 recv + "/CR/ID-甲/空"};
        for (const QString& f : own) QVERIFY(QDir().mkpath(f));
        const QString earlier = recv + "/CR/ID-乙/1/." + "1.2.9.dcm.deleting-" + QString(32, 'a');
        QVERIFY(Touch(earlier));

        if (deleteKilled) deleteKilledAt(uid, "study-delete-committed:1");
        start(program);

        for (const QString& f : own) QVERIFY2(QDir(f).exists(), qPrintable(f));
        QVERIFY(QFile::exists(earlier));
        QCOMPARE(rowPlaces(recv), deleteKilled ? QStringList() : files);
        for (const QString& f : files) QCOMPARE(QFile::exists(f), !deleteKilled);
        // The delete's own: the series folders it emptied.
        QCOMPARE(QDir(recv + "/CR/ID-甲/1").exists(), !deleteKilled);
        QCOMPARE(QDir(recv + "/CR/ID-甲/2").exists(), !deleteKilled);
        QVERIFY(!QDir(recv + "/.deleting").exists());
    }

    // A SOPInstanceUID that the layout cleans into its file name (a
    // separator, "..", blanks around it, a control character, more than a
    // name can hold), in rows from an older or imported database: a delete
    // killed before its commit gets the file back at the place those rows
    // give; after its commit the file goes.
    void cleanedUidSettledByItsPlace_data() {
        QTest::addColumn<QString>("sop");
        QTest::addColumn<bool>("committed");
        QTest::addColumn<QString>("program");
        const struct {
            const char* name;
            QString sop;
        } uids[] = {
            {"separator", "1.2.840/5"},
            {"dots", "1.2..840.5"},
            {"blanks", " 1.2.840.5 "},
            {"control character", QString("1.2.840" "5")},
            {"over-long", "1.2." + QString(300, '7')},
        };
        for (const auto& u : uids) {
            QTest::addRow("%s, killed before the commit, kelvora starts", u.name) << u.sop << false << "kelvora";
            QTest::addRow("%s, killed before the commit, pelquin starts", u.name) << u.sop << false << "pelquin";
            QTest::addRow("%s, killed after the commit, kelvora starts", u.name) << u.sop << true << "kelvora";
        }
    }
    void cleanedUidSettledByItsPlace() {
        QFETCH(QString, sop);
        QFETCH(bool, committed);
        QFETCH(QString, program);
        const QString recv = receiveFolder();
        const qint64 uid = AddStudy("甲", "M", Today, Null());
        const QString file = AddImage(recv, uid, "CR", "1", sop);
        QVERIFY(WriteFile(file, "image"));
        QVERIFY(QFileInfo(file).completeBaseName() != sop);

        deleteKilledAt(uid, committed ? "study-delete-committed:1" : "study-delete-set-aside:1");
        start(program);

        QCOMPARE(RowCount("dcmImage"), committed ? 0 : 1);
        QCOMPARE(FilesUnder(recv), committed ? QStringList() : QStringList{file});
        if (!committed) QCOMPARE(ReadFile(file), QByteArray("image"));
    }

    // A delete still running in another program when one starts: its
    // record is its own, and the start leaves it and its files alone, both
    // once it has committed (the start would find no rows for its files)
    // and while it holds the write lock of its database (seen by a program
    // folder of another database on the same receive folder too).
    // Afterwards it ends of its own, or is killed and settled by the next
    // start.
    void deleteRunningElsewhereIsLeftToIt_data() {
        QTest::addColumn<QString>("stopAt");
        QTest::addColumn<QString>("program");
        QTest::newRow("committed, kelvora starts") << "study-delete-committed:1" << "kelvora";
        QTest::newRow("committed, pelquin starts") << "study-delete-committed:1" << "pelquin";
        QTest::newRow("before the commit, pelquin starts") << "study-delete-set-aside:3" << "pelquin";
        QTest::newRow("before the commit, pelquin of another database starts")
            << "study-delete-set-aside:3" << "other";
    }
    void deleteRunningElsewhereIsLeftToIt() {
        QFETCH(QString, stopAt);
        QFETCH(QString, program);
        const QString recv = receiveFolder();
        QStringList files;
        const qint64 uid = addStudy(files, recv);
        QVERIFY(uid > 0);
        const QStringList foldersBefore = foldersUnder(recv);
        QProcess deleting;
        launchDelete(deleting, uid, "KELVORA_STOP_AT", stopAt);
        const auto ended = killedAtTheEnd(deleting);
        QTRY_VERIFY_WITH_TIMEOUT(stopped(deleting.processId()), 60000);
        // Its three files aside (and its record).
        const QStringList aside = FilesUnder(recv);
        for (const QString& f : files) QVERIFY(!aside.contains(f));
        QVERIFY(aside.size() >= 3);

        QTemporaryDir other;
        if (program == "other") {
            QVERIFY(otherProgramFolder(other.path(), recv));
            startReceiver(other.path());
        } else {
            folder->openDatabase();
            start(program);
        }
        QCOMPARE(FilesUnder(recv), aside);

        if (program != "other") {
            // Let go, the delete ends of its own.
            ModADOconnect::CloseConnection();
            ::kill(pid_t(deleting.processId()), SIGCONT);
            QVERIFY(deleting.waitForFinished(60000));
            QCOMPARE(deleting.exitStatus(), QProcess::NormalExit);
            folder->openDatabase();
            QCOMPARE(RowCount("Study"), 0);
            QCOMPARE(FilesUnder(recv), QStringList());
        } else {
            // Killed before its commit: the next start puts its files back.
            ::kill(pid_t(deleting.processId()), SIGKILL);
            QVERIFY(deleting.waitForFinished(30000));
            start("kelvora");
            QCOMPARE(RowCount("Study"), 1);
            QCOMPARE(FilesUnder(recv), files);
        }
        QCOMPARE(foldersUnder(recv), program == "other" ? foldersBefore : QStringList());
    }

    // The delete on a receive folder on a network share, with an NFS
    // client's locks (an exclusive lock granted on a descriptor open for
    // writing only) or without locks. A delete runs whole. One still running
    // is left to it by the start of a receiver of another database on the
    // same folder, which has no rows to tell; killed before its commit, the
    // next start puts its files back. Killed after its commit, the next start
    // removes its files where the record's lock tells that the delete ended,
    // and leaves them aside, with their record, where no lock can tell.
    void onANetworkShare_data() {
        ShareLocks::AddShareRows();
    }
    void onANetworkShare() {
        QFETCH(ShareLocks::Kind, kind);
        QVERIFY2(ShareLocks::Loaded(), "the share's locks are preloaded by ctest");
        const QString recv = receiveFolder();
        const QProcessEnvironment share = ShareLocks::Environment(kind, {recv});
        ShareLocks::Set(kind, recv);
        const auto disk = qScopeGuard([] { ShareLocks::Set(ShareLocks::Kind::Local, {}); });

        QStringList files;
        qint64 uid = addStudy(files, recv);
        QVERIFY(uid > 0);
        QProcess whole;
        launchDelete(whole, uid, nullptr, {}, share);
        QVERIFY(whole.waitForFinished(60000));
        QCOMPARE(whole.exitStatus(), QProcess::NormalExit);
        folder->openDatabase();
        QCOMPARE(RowCount("Study"), 0);
        QCOMPARE(RowCount("dcmImage"), 0);
        QCOMPARE(FilesUnder(recv), QStringList());
        QCOMPARE(foldersUnder(recv), QStringList());

        files.clear();
        uid = addStudy(files, recv);
        QVERIFY(uid > 0);
        QProcess deleting;
        launchDelete(deleting, uid, "KELVORA_STOP_AT", "study-delete-set-aside:3", share);
        const auto ended = killedAtTheEnd(deleting);
        QTRY_VERIFY_WITH_TIMEOUT(stopped(deleting.processId()), 60000);
        const QStringList aside = FilesUnder(recv);
        QVERIFY(aside.size() >= 3);
        QTemporaryDir other;
        QVERIFY(otherProgramFolder(other.path(), recv));
        startReceiver(other.path(), share);
        QCOMPARE(FilesUnder(recv), aside);
        ::kill(pid_t(deleting.processId()), SIGKILL);
        QVERIFY(deleting.waitForFinished(30000));
        start("kelvora");
        QCOMPARE(RowCount("Study"), 1);
        QCOMPARE(FilesUnder(recv), files);

        deleteKilledAt(uid, "study-delete-committed:1", share);
        QCOMPARE(RowCount("Study"), 0);
        const QStringList committed = FilesUnder(recv);
        QCOMPARE(committed.size(), 4);
        start("kelvora");
        QCOMPARE(RowCount("Study"), 0);
        if (kind == ShareLocks::Kind::None) {
            QCOMPARE(FilesUnder(recv), committed);
        } else {
            QCOMPARE(FilesUnder(recv), QStringList());
            QCOMPARE(foldersUnder(recv), QStringList());
        }
    }

    // Records that would lead a start out of the receive folder, or that do
    // not read, settle nothing: the files outside stay, the record stays
    // (counted as left) for someone to look at. A record still being
    // written when its delete ended goes: the delete had moved nothing yet.
    void recordsLeadingNowhereSettleNothing_data() {
        QTest::addColumn<QString>("record");  // its key; <uid> is the aside file's SOP instance UID
        QTest::addColumn<bool>("linked");     // the key's series folder a link to the outside folder
        QTest::addColumn<bool>("unfinished");
        QTest::newRow("key climbing out with ..") << "../outside/1/<uid>" << false << false;
        QTest::newRow("key of three names") << "outside/1/<uid>" << false << false;
        QTest::newRow("key of five names") << "CR/ID-甲/1/x/<uid>" << false << false;
        QTest::newRow("series folder a link outside") << "CR/ID-甲/9/<uid>" << true << false;
        QTest::newRow("record left half-written") << "CR/ID-甲/9/<uid>" << true << true;
    }
    void recordsLeadingNowhereSettleNothing() {
        QFETCH(QString, record);
        QFETCH(bool, linked);
        QFETCH(bool, unfinished);
        const QString recv = receiveFolder();
        QStringList files;
        QVERIFY(addStudy(files, recv) > 0);
        // Beside the receive folder: what a wrong record would reach.
        const QString outside = QFileInfo(recv).absolutePath() + "/outside/1";
        QVERIFY(QDir().mkpath(outside));
        const auto cleanOutside = qScopeGuard([&] { QDir(QFileInfo(outside).absolutePath()).removeRecursively(); });
        const QString tag = ReceivedFiles::NewAsideTag(), uid = "1.2.7";
        const QString aside = ReceivedFiles::AsidePath(outside + "/" + uid + ".dcm", tag);
        QVERIFY(WriteFile(aside, "outside"));
        if (linked) QVERIFY(QFile::link(outside, recv + "/CR/ID-甲/9"));
        QVERIFY(QDir().mkpath(recv + "/.deleting"));
        const QString recordFile = recv + "/.deleting/" + tag + (unfinished ? ".new" : "");
        QVERIFY(WriteFile(recordFile, QString(record).replace("<uid>", uid).toUtf8() + " " + uid.toUtf8() + "\n"));

        const ReceivedFiles::Settled settled = ReceivedFiles::SettleSetAside(ModADOconnect::DatabasePath(), recv);
        QCOMPARE(settled.error, QString());
        QCOMPARE(settled.putBack, 0);
        QCOMPARE(settled.removed, 0);
        QCOMPARE(settled.left, unfinished ? 0 : 1);
        QCOMPARE(ReadFile(aside), QByteArray("outside"));
        QCOMPARE(QFileInfo::exists(recordFile), !unfinished);
        for (const QString& f : files) QVERIFY(QFileInfo::exists(f));
        QCOMPARE(RowCount("dcmImage"), 3);
    }

    // A delete that cannot write its record (here a file stands where its
    // folder goes) moves no file: a file set aside without a record would
    // stay hidden should the delete end half-way. The rows go, the files
    // stay where they are and the user is told how many.
    void recordNotWritten() {
        const QString recv = receiveFolder();
        QStringList files;
        const qint64 uid = addStudy(files, recv);
        QVERIFY(uid > 0);
        QVERIFY(WriteFile(recv + "/.deleting", "not a folder"));
        frmMain& m = ShowMainList(2);
        SelectGridRow(m.MSHFlexGrid1(), m.StudyRowOf(QString::number(uid)));
        boxes->queue({vb::vbYes});
        m.删除图像_Click();
        QCOMPARE(boxes->prompts().last(), QString("有 3 个图像文件未能删除"));
        QCOMPARE(RowCount("Study"), 0);
        QCOMPARE(FilesUnder(recv), QStringList{recv + "/.deleting"} + files);
    }

    // A file that the delete cannot move (here immutable) is left, and the
    // user told; its record stays, and a start once the file can go
    // finishes the delete.
    void fileLeftByTheDeleteGoesAtAStart_data() {
        QTest::addColumn<QString>("program");
        QTest::newRow("kelvora starts") << "kelvora";
        QTest::newRow("pelquin starts") << "pelquin";
    }
    void fileLeftByTheDeleteGoesAtAStart() {
        QFETCH(QString, program);
        const QString recv = receiveFolder();
        QStringList files;
        const qint64 uid = addStudy(files, recv);
        QVERIFY(uid > 0);
        if (!ReadOnlyFolder::MakeFile(files[1])) QSKIP("no file can be made immutable here");
        const auto undo = qScopeGuard([&] { ReadOnlyFolder::UndoFile(files[1]); });
        frmMain& m = ShowMainList(2);
        SelectGridRow(m.MSHFlexGrid1(), m.StudyRowOf(QString::number(uid)));
        boxes->queue({vb::vbYes});
        m.删除图像_Click();
        QCOMPARE(boxes->prompts().last(), QString("有 1 个图像文件未能删除"));
        QCOMPARE(RowCount("Study"), 0);
        QCOMPARE(FilesUnder(recv).filter("/CR/"), QStringList{files[1]});
        QCOMPARE(FilesUnder(recv).filter("/.deleting/").size(), 1);

        ReadOnlyFolder::UndoFile(files[1]);
        UnloadAllForms();
        start(program);
        QCOMPARE(FilesUnder(recv), QStringList());
        QCOMPARE(foldersUnder(recv), QStringList());
    }

    // Another reading room deletes the study while this one's question is
    // open, and the receiver records the same study again under a new
    // PatientUID, with a new image and its file. This delete then finds its
    // study gone: it deletes nothing, the user reads why, and the list row
    // goes.
    void studyDeletedAndReceivedAgainElsewhere() {
        const QString recv = receiveFolder();
        const qint64 uid = AddStudy("甲", "M", Today, Null());
        const QString study = DbValue("select StudyInstanceUID from Study where PatientUID=?", {uid});
        const QString first = AddImage(recv, uid, "CR", "1", "1.2.3.1");
        const QString again = ReceivedFiles::ImagePath(recv, "CR", "ID-甲", "1", "1.2.3.9");
        frmMain& m = ShowMainList(2);
        SelectGridRow(m.MSHFlexGrid1(), m.StudyRowOf(QString::number(uid)));

        QStringList prompts;
        bool meanwhile = false;
        MsgBoxTest::Install([&](const MsgBoxRecord& r) {
            prompts << r.Prompt;
            if (prompts.size() == 1) {
                meanwhile = deletedElsewhere(study, uid) && QFile::remove(first) && receiveAgain(study, "1.2.3.9", again, "new");
            }
            return MsgBoxTest::DefaultAnswer(r.Buttons);
        });
        m.删除图像_Click();
        QVERIFY(meanwhile);
        QCOMPARE(prompts.size(), 2);
        QCOMPARE(prompts.last(), QString("该检查已被其他工作站删除。"));
        QCOMPARE(boxes->last().Title, QString("提示"));
        // The study recorded again keeps its rows and its file.
        QCOMPARE(RowCount("Patient"), 1);
        QCOMPARE(RowCount("Study"), 1);
        QCOMPARE(DbValue("select StudyInstanceUID from Study"), study);
        QCOMPARE(DbValue("select SOPInstanceUID from dcmImage"), QString("1.2.3.9"));
        QCOMPARE(RowCount("Series"), 1);
        QCOMPARE(FilesUnder(recv), QStringList{again});
        QCOMPARE(ReadFile(again), QByteArray("new"));
        QCOMPARE(m.StudyRowOf(QString::number(uid)), -1);
    }
};

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--delete-study") == 0) return runDelete(argc, argv);
    QApplication app(argc, argv);
    TestStudyDelete t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_study_delete.moc"
