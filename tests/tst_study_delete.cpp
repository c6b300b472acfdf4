// The study delete when something else happens in the middle of it: the
// workstation that deletes is killed at each of its steps and the programs
// are started again, and another reading room deletes the same study while
// the receiver records it anew. Whatever happens, every image row keeps its
// file and nothing set aside is left behind.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "core/Startup.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/storagepaths.h"
#include "platform/winmsg.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QApplication>
#include <QDirIterator>
#include <QProcess>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sqlite3.h>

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
    // The receiver starting again: its window shows once it has started
    // up; then it is told to end.
    void startReceiver() {
        const QString exe = folder->file("pelquin");
        QVERIFY(folder->CopyReceiver());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder->path());
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(exe, {});
        QVERIFY(p.waitForStarted(15000));
        QTRY_VERIFY_WITH_TIMEOUT(bool(WinMsg::FindWindow(ReceiverWindow::Caption)), 30000);
        QVERIFY(ReceiverWindow::Command(ReceiverWindow::ID_EXIT));
        QVERIFY(p.waitForFinished(30000));
    }

private Q_SLOTS:
    void initTestCase() { OwnWindowScope(); }
    void init() {
        QVERIFY(StartEditorTest(folder, boxes));
        Modini::WriteIni("input", "dir", receiveFolder(), Modini::IniPath());
    }
    void cleanup() { EndEditorTest(folder, boxes); }

    // The deleting workstation killed at a step of the delete; then one of
    // the programs starts again. Before the commit the delete did not
    // happen: every row is there with its file back in place. After it the
    // delete happened: no row, no file, no folder it left empty. Nothing is
    // left aside either way, and an image that the receiver put in place
    // meanwhile, for rows of its own, stays.
    void killedWhileDeleting_data() {
        QTest::addColumn<QString>("killAt");
        QTest::addColumn<bool>("committed");
        QTest::addColumn<bool>("receivedMeanwhile");  // the receiver places image 1 before the start
        QTest::addColumn<QString>("program");         // the one that starts again
        const struct {
            const char* name;
            const char* killAt;
            bool committed, receivedMeanwhile;
        } steps[] = {
            {"after the first file set aside", "study-delete-set-aside:1", false, false},
            {"after every file set aside", "study-delete-set-aside:3", false, false},
            {"just before the commit", "study-delete-before-commit:1", false, false},
            {"just after the commit", "study-delete-committed:1", true, false},
            {"after the first removal", "study-delete-removed:1", true, false},
            {"after every removal", "study-delete-removed:3", true, false},
            {"before the commit, image received again", "study-delete-set-aside:3", false, true},
            {"after the commit, study received again", "study-delete-committed:1", true, true},
        };
        for (const auto& s : steps)
            for (const char* program : {"kelvora", "pelquin"})
                QTest::addRow("%s, %s starts", s.name, program)
                    << s.killAt << s.committed << s.receivedMeanwhile << program;
    }
    void killedWhileDeleting() {
        QFETCH(QString, killAt);
        QFETCH(bool, committed);
        QFETCH(bool, receivedMeanwhile);
        QFETCH(QString, program);
        const QString recv = receiveFolder();
        const qint64 uid = AddStudy("甲", "M", Today, Null());
        const QString study = DbValue("select StudyInstanceUID from Study where PatientUID=?", {uid});
        QStringList files;
        for (const auto& [series, sop] : {std::pair{"1", "1.2.3.1"}, {"1", "1.2.3.2"}, {"2", "1.2.3.3"}}) {
            files << AddImage(recv, uid, "CR", series, sop);
            QVERIFY(WriteFile(files.last(), sop));
        }
        // An earlier study of the same patient shares the first series' folder.
        const qint64 earlier = AddStudy("甲", "M", Today, Null());
        const QString kept = AddImage(recv, earlier, "CR", "1", "1.2.4.1");
        const QStringList foldersBefore = foldersUnder(recv);

        ModADOconnect::CloseConnection();
        QProcess deleting;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KELVORA_KILL_AT", killAt);
        deleting.setProcessEnvironment(env);
        deleting.start(QCoreApplication::applicationFilePath(), {"--delete-study", folder->path(), QString::number(uid)});
        QVERIFY(deleting.waitForFinished(60000));
        // Killed where it was told, not ended of its own.
        QCOMPARE(deleting.exitStatus(), QProcess::CrashExit);
        folder->openDatabase();
        QCOMPARE(RowCount("Study"), committed ? 1 : 2);

        if (receivedMeanwhile) {
            if (committed)
                QVERIFY(receiveAgain(study, "1.2.3.1", files[0], "fresh"));
            else
                // Its rows are there, its file is not: the receiver puts
                // the copy sent again in place.
                QVERIFY(!QFile::exists(files[0]) && WriteFile(files[0], "fresh"));
        }

        if (program == "kelvora")
            startWorkstation();
        else
            startReceiver();
        if (!ModADOconnect::IsOpen()) folder->openDatabase();

        // Rows against files: every row's file is there, every file has
        // its row, and nothing is aside.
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
                meanwhile = otherProgram(QStringLiteral("begin immediate;"
                                                        "delete from dcmImage where StudyInstanceUID='%1';"
                                                        "delete from Series where ReferencedStudyComponent='%1';"
                                                        "delete from Study where PatientUID=%2;"
                                                        "delete from Patient where PatientUID=%2;"
                                                        "commit;")
                                             .arg(study)
                                             .arg(uid)) &&
                            QFile::remove(first) && receiveAgain(study, "1.2.3.9", again, "new");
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
