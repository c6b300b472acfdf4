// Backup, restore and clearing of the database from the main window's
// maintenance menu, with the file dialog answered by the test; the receiver
// pelquin runs for real where the database must stay whole while it writes.
#include "core/DatabaseUpdateWindow.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "mainwindow/Maintenance.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/filedialog.h"
#include "platform/profile.h"
#include "platform/winmsg.h"
#include "platform/worklock.h"
#include "receiver/ReceiverDialog.h"
#include "support/dicomfiles.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include "support/sharelocks.h"

#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QProcess>
#include <QThread>
#include <QUuid>
#include <QtTest>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Mmain;
using ModADOconnect::ExecuteSql;
using ModADOconnect::OpenQuery;

namespace {
const QString Cancelled = QStringLiteral("操作取消");

// Answers the file dialogs in order (the empty text cancels) and keeps
// every request.
class DialogScript {
public:
    DialogScript() {
        FileDialog::SetHandler([this](const FileDialog::Request& r) {
            requests << r;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
    }
    ~DialogScript() { FileDialog::SetHandler({}); }
    QStringList answers;
    QList<FileDialog::Request> requests;
};

// A database file read apart from the shared connection: the first column
// of each row of the first statement, or the error text.
QStringList column(const QString& file, const QString& sql) {
    sqlite3* h = nullptr;
    QStringList out;
    if (sqlite3_open_v2(file.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        return {"cannot open"};
    }
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(h, sql.toUtf8().constData(), -1, &st, nullptr);
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            out << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    if (rc != SQLITE_DONE) out = QStringList{QString::fromUtf8(sqlite3_errmsg(h))};
    sqlite3_finalize(st);
    sqlite3_close(h);
    return out;
}
bool exec(const QString& file, const QString& sql) {
    sqlite3* h = nullptr;
    const bool ok = sqlite3_open_v2(file.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                    sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(h);
    return ok;
}

qint64 addReport(const QString& name, const QString& text = QString()) {
    return ReportTest::AddReport({{"brname", name}, {"rpdate", "2024-05-06"}, {"checksymptom", text}});
}

// What the shared connection sees of the reports and studies.
QString liveState() {
    QStringList parts;
    for (const QString& sql : {QStringLiteral("select group_concat(ctid||':'||brname, ',') from reports"),
                               QStringLiteral("select group_concat(PatientUID||':'||ifnull(Status,'-'), ',') from Study"),
                               QStringLiteral("select count(*) from Patient"), QStringLiteral("select count(*) from user")}) {
        const QueryResult r = OpenQuery(sql);
        parts << (r.HasData() ? r.Data()->Text(0) : "error " + r.ErrorDescription());
    }
    return parts.join(" | ");
}

QStringList reportNames() {
    QStringList out;
    const QueryResult r = OpenQuery("select brname from reports order by ctid");
    for (RecordsetPtr d = r.Data(); d && !d->Eof(); d->MoveNext()) out << d->Text(0);
    return out;
}

QByteArray fileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

// The files of the program folder that are not SQLite's own companions of
// data.mdb: a maintenance run must leave nothing else behind.
QStringList programFiles(const QString& folder) {
    QStringList out;
    for (const QString& f : FilesUnder(folder))
        if (!f.endsWith("data.mdb-wal") && !f.endsWith("data.mdb-shm") && !f.startsWith(folder + "/img/")) out << f;
    return out;
}

// The files of the folder that its backups and restores work in, by their
// names: SQLite's copies and companions of the live database left out.
QStringList workFiles(const QString& folder) {
    QStringList out;
    for (const QString& f : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (f.startsWith('.')) out << f;
    return out;
}

// A workstation in the middle of a restore, held there: started by the test
// with the test's program folder and a backup, it restores the backup as a
// user does and, once the copy of the live database is being written, says
// so and waits until it is killed.
int runRestoreOwner(int argc, char** argv) {
    QApplication app(argc, argv);
    OwnWindowScope();
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString backup = QString::fromLocal8Bit(argv[3]);
    App::SetPath(folder);
    ModADOconnect::SetDatabasePath(folder + "/data.mdb");
    ModADOconnect::OpenConnection();
    SignIn(QStringLiteral("王医生"));
    MsgBoxTest::Install();
    FileDialog::SetHandler([backup](const FileDialog::Request&) { return backup; });
    frmMain& m = frmMain::Get();
    m.Show();
    QTimer hold;
    hold.setInterval(0);
    QObject::connect(&hold, &QTimer::timeout, [&] {
        const QStringList files = workFiles(folder);
        if (files.filter(QRegularExpression("^\\.data\\.mdb-before-restore-.*-journal$")).isEmpty()) return;
        std::printf("holding\n");
        std::fflush(stdout);
        for (;;) ::pause();
    });
    hold.start();
    m.还原数据()->trigger();
    std::printf("restore ended\n");
    std::fflush(stdout);
    std::_Exit(1);
}

// In a file made with the online backup, every object has all of its rows.
QString orphans(const QString& file) {
    const QStringList n = column(
        file,
        "select (select count(*) from dcmImage i where not exists (select 1 from Series s where "
        "s.SeriesInstanceUID=i.SeriesInstanceUID) or not exists (select 1 from Study t where "
        "t.StudyInstanceUID=i.StudyInstanceUID)) || ',' || (select count(*) from Series s where not exists (select 1 "
        "from Study t where t.StudyInstanceUID=s.ReferencedStudyComponent)) || ',' || (select count(*) from Study t "
        "where not exists (select 1 from Patient p where p.PatientUID=t.PatientUID))");
    return n.value(0);
}
}

class TestMaintenance : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;
    std::unique_ptr<DialogScript> dialog;
    QByteArray m_scope;

    frmMain& main() { return frmMain::Get(); }
    void trigger(const QString& action) {
        QAction* a = main().window()->findChild<QAction*>(action);
        QVERIFY2(a, qPrintable(action));
        a->trigger();
    }
    // A backup through the menu into file; true when no message was shown.
    bool backup(const QString& file) {
        const int before = boxes->count();
        dialog->answers << file;
        main().备份数据()->trigger();
        if (boxes->count() != before) qWarning() << "backup:" << boxes->last().Prompt;
        return boxes->count() == before;
    }
    bool restore(const QString& file) {
        const int before = boxes->count();
        dialog->answers << file;
        main().还原数据()->trigger();
        return boxes->count() == before;
    }

    // pelquin in the program folder, with its options.ini listening on port.
    void startReceiver(QProcess& p, int port) {
        const QString exe = folder->file("pelquin");
        QVERIFY(folder->CopyReceiver());
        QVERIFY(Profile::WriteString("input", "iport", QString::number(port), folder->file("options.ini")));
        QVERIFY(Profile::WriteString("input", "dir", "dicom", folder->file("options.ini")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KELVORA_WINMSG_SCOPE", QString::fromLatin1(m_scope));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder->path());
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(exe, {});
        QVERIFY(p.waitForStarted(15000));
        QTRY_VERIFY_WITH_TIMEOUT(bool(WinMsg::FindWindow(ReceiverDialog::Caption)), 10000);
        QVERIFY(receiverCommand(ReceiverDialog::IDC_START));
        QTRY_COMPARE_WITH_TIMEOUT(DicomTest::Echo(port).exitCode, 0, 10000);
    }
    static bool receiverCommand(int id) {
        const WinMsg::Window w = WinMsg::FindWindow(ReceiverDialog::Caption);
        return w && WinMsg::SendMessage(w, ReceiverDialog::WM_COMMAND, id, 0, nullptr, 10000);
    }
    static void stopReceiver(QProcess& p) {
        if (p.state() == QProcess::NotRunning) return;
        receiverCommand(ReceiverDialog::ID_EXIT);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    // count objects of one patient: a study of every ten, two series in each.
    static QStringList makeObjects(const QString& dir, const QString& patient, int count) {
        const QString base = dir + "/base.dcm";
        if (!QFile::exists(base) && !DicomTest::MakeImage(base, {{"Modality", "CR"}}, 16, 16)) return {};
        QStringList out;
        QString study, series;
        for (int i = 0; i < count; ++i) {
            DcmFileFormat ff;
            if (ff.loadFile(base.toUtf8().constData()).bad()) return {};
            DcmDataset* ds = ff.getDataset();
            if (i % 10 == 0) study = DicomTest::NewUid();
            if (i % 5 == 0) series = DicomTest::NewUid();
            const QList<QPair<DcmTagKey, QString>> values{
                {DCM_PatientID, patient},
                {DCM_PatientName, patient + "^Test"},
                {DCM_StudyInstanceUID, study},
                {DCM_SeriesInstanceUID, series},
                {DCM_SeriesNumber, QString::number(i / 5 % 2 + 1)},
                {DCM_InstanceNumber, QString::number(i % 5 + 1)},
                {DCM_SOPInstanceUID, DicomTest::NewUid()}};
            for (const auto& v : values) ds->putAndInsertString(v.first, v.second.toUtf8().constData());
            const QString path = QString("%1/%2-%3.dcm").arg(dir, patient).arg(i);
            if (ff.saveFile(path.toUtf8().constData(), EXS_Unknown, EET_UndefinedLength, EGL_recalcGL, EPD_noChange, 0,
                            0, EWM_updateMeta)
                    .bad())
                return {};
            out << path;
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase() {
        m_scope = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        qputenv("KELVORA_WINMSG_SCOPE", m_scope);
    }
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        dialog = std::make_unique<DialogScript>();
        SignIn(QStringLiteral("王医生"));
        main().Show();
    }
    void cleanup() {
        EndFormTest(folder, boxes);
        dialog.reset();
    }

    // Both dialogs start in the program folder with the backup files
    // offered first; cancelling either does nothing at all.
    void cancelledDialog_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("title");
        QTest::newRow("backup") << "备份数据" << true << "备份数据库";
        QTest::newRow("restore") << "还原数据" << false << "恢复数据库";
    }
    void cancelledDialog() {
        QFETCH(QString, action);
        QFETCH(bool, save);
        QFETCH(QString, title);
        addReport("张三");
        const QString state = liveState();
        const QStringList files = programFiles(folder->path());
        trigger(action);
        QCOMPARE(dialog->requests.size(), 1);
        const FileDialog::Request& r = dialog->requests[0];
        QCOMPARE(r.Save, save);
        QCOMPARE(r.Title, title);
        QCOMPARE(r.Filter, QString("自定义数据库文件(*.BAK)|*.BAK|All Files (*.*)|*.*"));
        QCOMPARE(r.InitDir, folder->path());
        QCOMPARE(r.Flags, 0x80004);
        QCOMPARE(boxes->count(), 0);
        QVERIFY(ModADOconnect::IsOpen());
        QCOMPARE(liveState(), state);
        QCOMPARE(programFiles(folder->path()), files);
    }

    // A name must end in BAK, in any letter case; any other is refused
    // before anything is read or written.
    void nameMustEndInBak_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("backup .mdb") << "备份数据" << "copy.mdb" << "请设置备份文件的后缀名为BAK";
        QTest::newRow("backup no suffix") << "备份数据" << "copy" << "请设置备份文件的后缀名为BAK";
        QTest::newRow("backup .BAK.txt") << "备份数据" << "copy.BAK.txt" << "请设置备份文件的后缀名为BAK";
        QTest::newRow("restore .mdb") << "还原数据" << "copy.mdb" << "请选择正确的备份文件";
        QTest::newRow("restore .bk") << "还原数据" << "copy.bk" << "请选择正确的备份文件";
    }
    void nameMustEndInBak() {
        QFETCH(QString, action);
        QFETCH(QString, name);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString file = dir.filePath(name);
        addReport("旧");
        if (action == "还原数据") {
            // A good backup under the refused name: only the name stops it.
            QVERIFY(backup(dir.filePath("good.BAK")));
            QVERIFY(QFile::rename(dir.filePath("good.BAK"), file));
        }
        addReport("新");
        const QString state = liveState();
        dialog->answers << file;
        trigger(action);
        QCOMPARE(boxes->prompts(), QStringList{message});
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QCOMPARE(boxes->last().Title, Cancelled);
        QCOMPARE(liveState(), state);
        QCOMPARE(QFile::exists(file), action == "还原数据");
        QVERIFY(ModADOconnect::IsOpen());
    }

    // The backup is a whole database of its own, in one file, holding what
    // the live database holds; an existing file of the name is replaced
    // without a question, and nothing else is left in the folder.
    void backupWritesWholeDatabase_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("existing");
        QTest::newRow("upper case") << "b.BAK" << false;
        QTest::newRow("lower case") << "b.bak" << false;
        QTest::newRow("no dot") << "backupbak" << false;
        QTest::newRow("Chinese name") << "数据备份 五月.BAK" << false;
        QTest::newRow("replaces a file") << "old.BAK" << true;
    }
    void backupWritesWholeDatabase() {
        QFETCH(QString, name);
        QFETCH(bool, existing);
        QTemporaryDir dir;
        const QString file = dir.filePath(name);
        if (existing) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(100000, 'x'));
        }
        for (int i = 0; i < 40; ++i) addReport(QString("病人%1").arg(i), QString(2000, QChar(0x80ba)));
        ExecuteSql("update Study set Status='1'");
        const QStringList live = reportNames();
        QVERIFY(backup(file));
        QVERIFY(ModADOconnect::IsOpen());
        QCOMPARE(FilesUnder(dir.path()), QStringList{file});
        QCOMPARE(column(file, "pragma integrity_check"), QStringList{"ok"});
        QCOMPARE(column(file, "select brname from reports order by ctid"), live);
        QCOMPARE(column(file, "select count(*) from user"), QStringList{QString::number(RowCount("user"))});
        // A file on its own: no log, and readers of it write none.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray header = f.read(20);
        QCOMPARE(int(header[18]), 1);
        QCOMPARE(int(header[19]), 1);
        QCOMPARE(FilesUnder(dir.path()), QStringList{file});
        QCOMPARE(reportNames(), live);
    }

    // A backup that cannot be written says why; the connection stays open and
    // nothing is left behind.
    void backupErrors_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing folder") << "nope/b.BAK" << "错误 76:路径未找到";
        QTest::newRow("a folder of that name") << "d.BAK" << "错误 75:路径/文件访问错误";
        QTest::newRow("a file as folder") << "f/b.BAK" << "错误 76:路径未找到";
    }
    void backupErrors() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("d.BAK"));
        QFile f(dir.filePath("f"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QStringList before = FilesUnder(dir.path());
        QVERIFY(!backup(dir.filePath(name)));
        QCOMPARE(boxes->prompts(), QStringList{message});
        QCOMPARE(boxes->last().Title, Cancelled);
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QCOMPARE(FilesUnder(dir.path()), before);
        QVERIFY(ModADOconnect::IsOpen());
        QVERIFY(OpenQuery("select count(*) from reports").HasData());
    }

    // A restore gives the backup's data to the workstation's open connection
    // at once; the chosen file is only read, and nothing is left behind.
    // Backups made elsewhere (another page size, a log-mode file copied
    // whole while closed) are taken as well.
    void restoreGivesBackupData_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("made here") << "here";
        QTest::newRow("other page size") << "pagesize";
        QTest::newRow("log-mode file") << "wal";
    }
    void restoreGivesBackupData() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString file = dir.filePath("b.BAK");
        addReport("保留");
        const qint64 gone = addReport("将删除");
        ExecuteSql("update Study set Status=?", {QString::number(gone)});
        QVERIFY(backup(file));
        if (kind == "pagesize") {
            QVERIFY(exec(file, "PRAGMA page_size=1024; VACUUM;"));
            QCOMPARE(column(file, "PRAGMA page_size"), QStringList{"1024"});
        } else if (kind == "wal") {
            QVERIFY(exec(file, "PRAGMA journal_mode=WAL"));
        }
        const QByteArray hash = fileHash(file);
        const QString backupState = liveState();
        ExecuteSql("delete from reports where ctid=?", {gone});
        addReport("备份之后");
        const QStringList files = programFiles(folder->path());

        QVERIFY(restore(file));
        QCOMPARE(liveState(), backupState);
        QCOMPARE(reportNames(), (QStringList{"保留", "将删除"}));
        QVERIFY(ModADOconnect::IsOpen());
        QCOMPARE(column(folder->file("data.mdb"), "pragma integrity_check"), QStringList{"ok"});
        QCOMPARE(column(folder->file("data.mdb"), "PRAGMA page_size"), QStringList{"4096"});
        QCOMPARE(column(folder->file("data.mdb"), "PRAGMA journal_mode"), QStringList{"wal"});
        QCOMPARE(programFiles(folder->path()), files);
        QCOMPARE(fileHash(file), hash);
        QCOMPARE(FilesUnder(dir.path()), QStringList{file});
    }

    // A file that is not a whole backup of this database is refused, and the
    // live database is left exactly as it was.
    void restoreRefusesBadFiles_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing" << "文件未找到";
        QTest::newRow("text") << "text" << "错误 26:所选文件不是数据库文件";
        QTest::newRow("empty") << "empty" << "错误 1:所选文件不是本系统的数据库备份，缺少数据表 reports";
        QTest::newRow("without reports") << "noreports" << "错误 1:所选文件不是本系统的数据库备份，缺少数据表 reports";
        QTest::newRow("without Study and Series") << "nostudy" << "错误 1:所选文件不是本系统的数据库备份，缺少数据表 series, study";
        QTest::newRow("without a column") << "nocolumn" << "错误 1:所选文件不是本系统的数据库备份，缺少数据列 reports.obligate8";
        QTest::newRow("without columns of two tables")
            << "nocolumns" << "错误 1:所选文件不是本系统的数据库备份，缺少数据列 reports.obligate8, user.qx8";
        QTest::newRow("damaged page") << "damaged" << "错误 11:所选备份文件已损坏";
        QTest::newRow("cut short") << "truncated" << "错误 11:所选备份文件已损坏";
        QTest::newRow("a folder") << "folder" << "文件未找到";
    }
    void restoreRefusesBadFiles() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString file = dir.filePath("b.BAK");
        for (int i = 0; i < 60; ++i) addReport(QString("病人%1").arg(i), QString(1500, 'x'));
        if (kind == "text") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("Standard Jet DB, or so it says\n").repeated(300));
        } else if (kind == "empty") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("b.BAK"));
        } else if (kind != "missing") {
            QVERIFY(backup(file));
            if (kind == "noreports") QVERIFY(exec(file, "drop table reports"));
            if (kind == "nostudy") QVERIFY(exec(file, "drop table Study; drop table Series"));
            if (kind.startsWith("nocolumn"))
                QVERIFY(exec(file, "drop index idx_reports_rpdate_obligate8; alter table reports drop column obligate8"));
            if (kind == "nocolumns") QVERIFY(exec(file, "alter table user drop column qx8"));
            if (kind == "damaged" || kind == "truncated") {
                const int root = column(file, "select rootpage from sqlite_master where name='reports'").value(0).toInt();
                QVERIFY(root > 1);
                QFile f(file);
                QVERIFY(f.open(QIODevice::ReadWrite));
                if (kind == "damaged") {
                    QVERIFY(f.seek(qint64(root - 1) * 4096));
                    f.write(QByteArray(16, '\xff'));
                } else {
                    QVERIFY(f.resize(f.size() / 2));
                }
            }
        }
        ExecuteSql("update Study set Status='7'");
        const QString state = liveState();
        const QStringList files = programFiles(folder->path());

        QVERIFY(!restore(file));
        QCOMPARE(boxes->prompts(), QStringList{message});
        QCOMPARE(boxes->last().Title, Cancelled);
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QCOMPARE(liveState(), state);
        QCOMPARE(programFiles(folder->path()), files);
        QVERIFY(ModADOconnect::IsOpen());
        QCOMPARE(column(folder->file("data.mdb"), "pragma integrity_check"), QStringList{"ok"});
    }

    // A backup written over a file keeps that file's mode; a new one gets the
    // mode of any new file of the user (the umask's), not a private one.
    void backupFileMode_data() {
        QTest::addColumn<int>("existing");
        QTest::newRow("new file") << -1;
        QTest::newRow("over a file of 0644") << 0644;
        QTest::newRow("over a file of 0660") << 0660;
        QTest::newRow("over a file of 0600") << 0600;
    }
    void backupFileMode() {
        QFETCH(int, existing);
        QTemporaryDir dir;
        const QString file = dir.filePath("b.BAK");
        const mode_t mask = ::umask(0022);
        auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
        if (existing >= 0) {
            QVERIFY(WriteFile(file, "old"));
            QCOMPARE(::chmod(file.toUtf8().constData(), mode_t(existing)), 0);
        }
        addReport("张三");
        QVERIFY(backup(file));
        struct stat st;
        QCOMPARE(::stat(file.toUtf8().constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), existing >= 0 ? existing : 0644);
        QCOMPARE(column(file, "select brname from reports"), QStringList{"张三"});
    }

    // A restore of a database of some size copies it in steps and keeps
    // the window drawn meanwhile: a window of the program's look shows how
    // far it is, and the program answers its events all along.
    void restoreShowsProgress() {
        QTemporaryDir dir;
        const QString file = dir.filePath("b.BAK");
        // About 8 MB: a few dozen steps of copying each way.
        for (int i = 0; i < 40; ++i) addReport(QString("病人%1").arg(i), QString(70000, QChar(0x80ba)));
        QVERIFY(backup(file));
        addReport("备份之后");
        struct Seen {
            bool visible = false;
            QString line;
            int done, steps;
        };
        QList<Seen> seen;
        QTimer every;
        every.setInterval(0);
        connect(&every, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<DatabaseUpdateWindow*>(w); p && p->isVisible()) {
                    const auto* bar = p->findChild<QProgressBar*>("ProgressBar1");
                    seen << Seen{true, p->Line(), p->Done(), bar ? bar->maximum() : -1};
                    return;
                }
            seen << Seen{false, {}, 0, 0};
        });
        every.start();
        QVERIFY(restore(file));
        every.stop();
        QCOMPARE(reportNames().size(), 40);
        // Events came in while the restore ran, with its window shown and
        // moving on through the copies from the start of its bar to the end.
        QList<double> done;
        for (const Seen& s : std::as_const(seen)) {
            if (!s.visible) continue;
            QCOMPARE(s.line, Maintenance::RestoreText);
            QVERIFY(s.steps > 0);
            const double part = double(s.done) / s.steps;
            if (done.isEmpty() || done.last() != part) done << part;
        }
        QVERIFY2(done.size() >= 10, qPrintable(QString::number(done.size())));
        QVERIFY(std::is_sorted(done.begin(), done.end()));
        QVERIFY(done.first() < 0.25);
        QVERIFY(done.last() > 0.75);
        // It is gone once the restore is over.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<DatabaseUpdateWindow*>(w)) QVERIFY(!p->isVisible());
    }

    // A restored database is ready for the lists at once: the indexes of
    // this version that an older backup lacks are made, and the log through
    // which the restore wrote every page does not stay as large as the
    // database.
    void restoredDatabaseIsReady() {
        QTemporaryDir dir;
        const QString file = dir.filePath("b.BAK");
        for (int i = 0; i < 30; ++i) addReport(QString("病人%1").arg(i), QString(20000, QChar(0x80ba)));
        QVERIFY(backup(file));
        QVERIFY(exec(file, "drop index idx_reports_brname; drop index idx_Study_Status"));
        QVERIFY(restore(file));
        QCOMPARE(reportNames().size(), 30);
        const QString indexes = "select name from sqlite_master where type='index' and name in "
                                "('idx_reports_brname','idx_Study_Status') order by name";
        QCOMPARE(column(folder->file("data.mdb"), indexes), (QStringList{"idx_Study_Status", "idx_reports_brname"}));
        QCOMPARE(QFileInfo(folder->file("data.mdb-wal")).size(), 0);
        QCOMPARE(column(folder->file("data.mdb"), "pragma integrity_check"), QStringList{"ok"});
    }

    // Work files that a backup or restore left when its workstation ended
    // during it go at the next start, with SQLite's companions; those of a
    // workstation that still runs (holding their lock, whatever process its
    // name gives), another host's of today and the copy that a failed
    // restore kept under its work name (read-only) stay, as does everything
    // else.
    void abandonedWorkFilesGo() {
        QProcess ended;
        ended.start("true", {});
        QVERIFY(ended.waitForFinished(10000));
        const QString host = App::HostName();
        const QString self = QString::number(QCoreApplication::applicationPid());
        const QString dead = QString::number(ended.processId());
        const QStringList gone{
            ".restore.Ab12Cd",  // from an earlier version, which named no owner
            ".data.mdb-before-restore.x1Y2z3",
            ".data.mdb-before-restore.x1Y2z3-journal",
            ".b.BAK.Qw3rT5",
            ".restore-" + host + "-" + dead + ".AAAAAA",
            ".restore-" + host + "-" + dead + ".AAAAAA-journal",
            ".data.mdb-before-restore-" + host + "-" + dead + ".BBBBBB",
            ".月报.bak-" + host + "-" + dead + ".CCCCCC",
            ".restore-otherhost-12.DDDDDD",  // untouched for two days
            ".restore-" + host + "-" + dead + ".ZZZZZZ-wal",  // without its database
        };
        const QStringList held{
            ".restore-" + host + "-" + self + ".EEEEEE",
            ".b.BAK-" + host + "-" + self + ".FFFFFF",
            ".data.mdb-before-restore-" + host + "-" + dead + ".IIIIII",
        };
        const QStringList stay = held + QStringList{
            ".restore-" + host + "-" + self + ".EEEEEE-journal",
            ".data.mdb-before-restore-" + host + "-" + dead + ".IIIIII-wal",
            ".restore-otherhost-12.GGGGGG",
            ".data.mdb-before-restore-" + host + "-" + dead + ".KKKKKK",  // kept, read-only
            "b.BAK",
            ".b.BAK",
            ".notes.txt.HHHHHH",
            "data.mdb-before-restore-20240506-101010.BAK",
        };
        for (const QString& f : gone + stay) QVERIFY(WriteFile(folder->file(f), "x"));
        QFile old(folder->file(".restore-otherhost-12.DDDDDD"));
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
        old.close();
        QCOMPARE(::chmod(QFile::encodeName(folder->file(".data.mdb-before-restore-" + host + "-" + dead + ".KKKKKK")),
                         0444),
                 0);
        std::vector<std::unique_ptr<WorkFileLock>> locks;
        for (const QString& f : held) {
            locks.push_back(std::make_unique<WorkFileLock>());
            QVERIFY(locks.back()->Take(folder->file(f)));
        }
        const QStringList before = programFiles(folder->path());
        // The next start: the main window ends with its connection, then
        // both come again.
        QVERIFY(main().Unload());
        ModADOconnect::OpenConnection();
        main().Show();
        QStringList expected = before;
        for (const QString& f : gone) expected.removeAll(folder->file(f));
        QCOMPARE(programFiles(folder->path()), expected);
        QCOMPARE(boxes->count(), 0);
    }

    // A backup onto a network share, with an NFS client's locks (flock
    // carried as a byte-range lock on the whole file, granted on a
    // descriptor open for writing only, which also meets SQLite's own locks
    // on the file) or with none at all (a share without a lock service); and
    // a restore in a program folder on a share of the first kind. The backup
    // is whole and nothing else is left beside it; the restore gives the
    // backup's data and leaves no work file. Where a lock tells a work file
    // on the share abandoned it goes at a start, one held by a running
    // workstation stays; without locks every one stays, as nothing tells.
    void onANetworkShare_data() {
        ShareLocks::AddShareRows();
    }
    void onANetworkShare() {
        QFETCH(ShareLocks::Kind, kind);
        QVERIFY2(ShareLocks::Loaded(), "the share's locks are preloaded by ctest");
        const auto disk = qScopeGuard([] { ShareLocks::Set(ShareLocks::Kind::Local, {}); });
        QTemporaryDir share;
        const QString file = share.filePath("b.BAK");
        for (int i = 0; i < 20; ++i) addReport(QString("病人%1").arg(i), QString(2000, QChar(0x80ba)));
        const QStringList live = reportNames();
        ShareLocks::Set(kind, share.path());
        QVERIFY(backup(file));
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(FilesUnder(share.path()), QStringList{file});
        ShareLocks::Set(ShareLocks::Kind::Local, {});
        QCOMPARE(column(file, "pragma integrity_check"), QStringList{"ok"});
        QCOMPARE(column(file, "select brname from reports order by ctid"), live);

        if (kind == ShareLocks::Kind::Nfs) {
            const QStringList files = programFiles(folder->path());
            ShareLocks::Set(kind, folder->path());
            addReport("备份之后");
            QVERIFY(restore(file));
            QCOMPARE(boxes->count(), 0);
            QCOMPARE(reportNames(), live);
            QCOMPARE(programFiles(folder->path()), files);
        }

        ShareLocks::Set(kind, share.path());
        QProcess ended;
        ended.start("true", {});
        QVERIFY(ended.waitForFinished(10000));
        const QString owner = App::HostName() + "-" + QString::number(ended.processId());
        const QString abandoned = share.filePath(".b.BAK-" + owner + ".AAAAAA"),
                      held = share.filePath(".c.BAK-" + owner + ".BBBBBB");
        for (const QString& f : {abandoned, abandoned + "-journal", held})
            QVERIFY(WriteFile(f, "x"));
        QProcess holder;
        if (kind != ShareLocks::Kind::None)
            QVERIFY(HoldLock(holder, held, ShareLocks::Environment(kind, {share.path()})));
        Maintenance::RemoveAbandonedFiles(share.path());
        QStringList left{file, held};
        if (kind == ShareLocks::Kind::None) left << abandoned << abandoned + "-journal";
        left.sort();
        QCOMPARE(FilesUnder(share.path()), left);
        holder.kill();
        holder.waitForFinished();
    }

    // Another workstation's start may take a work file away as abandoned in
    // the instant between its making and its owner's lock: the owner, which
    // opened it and waits for the lock, learns that it holds nothing (and
    // makes another file) instead of working on a file that is gone.
    void workFileTakenAwayBeforeItsLock() {
        const QString path = folder->file(".restore-" + App::HostName() + "-1.AbCdEf");
        QVERIFY(WriteFile(path, ""));
        WorkFileLock cleaner, owner;
        QVERIFY(cleaner.TryTake(path));
        bool took = true;
        int error = 0;
        std::unique_ptr<QThread> making(QThread::create([&] {
            took = owner.Take(path);
            error = errno;
        }));
        making->start();
        QThread::msleep(200);
        QVERIFY(!making->isFinished());
        QVERIFY(cleaner.RemoveHeld());
        cleaner.Release();
        QVERIFY(making->wait(30000));
        QVERIFY(!took);
        QCOMPARE(error, ENOENT);
        QVERIFY(!owner.Held());
    }

    // A workstation in the middle of a restore keeps its work files for as
    // long as it lives, whatever process its files are named for: in another
    // container its number is one that this workstation cannot see, or that
    // of an unrelated process here. Once it is killed, the next start removes
    // what it left, and the live database is as it was.
    void liveRestoreKeepsItsFiles_data() {
        QTest::addColumn<bool>("unseen");
        QTest::newRow("named for a process not seen here") << true;
        QTest::newRow("named for an unrelated process") << false;
    }
    void liveRestoreKeepsItsFiles() {
        QFETCH(bool, unseen);
        QTemporaryDir dir;
        const QString file = dir.filePath("b.BAK");
        // About 8 MB: the copy of the live database takes several steps.
        for (int i = 0; i < 40; ++i) addReport(QString("病人%1").arg(i), QString(70000, QChar(0x80ba)));
        QVERIFY(backup(file));
        addReport("备份之后");
        const QString state = liveState();
        const QStringList before = programFiles(folder->path());
        QProcess ended;
        ended.start("true", {});
        QVERIFY(ended.waitForFinished(10000));
        const QString namedFor = unseen ? QString::number(ended.processId()) : QStringLiteral("1");

        QProcess owner;
        owner.setProcessChannelMode(QProcess::SeparateChannels);
        owner.start(QCoreApplication::applicationFilePath(), {"--restore-owner", folder->path(), file});
        auto stop = qScopeGuard([&] {
            owner.kill();
            owner.waitForFinished(10000);
        });
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += owner.readAllStandardOutput()).contains("holding") ||
                                     owner.state() == QProcess::NotRunning,
                                 120000);
        QVERIFY2(said.contains("holding"), said.constData());
        // The copies of the backup and of the live database, with the
        // journal of the one being written, named as in another container.
        const QStringList work = workFiles(folder->path());
        QVERIFY2(work.size() >= 3, qPrintable(work.join(' ')));
        const QString own = '-' + QString::number(owner.processId()) + '.';
        QStringList renamed;
        for (const QString& f : work) {
            QVERIFY2(f.contains(own), qPrintable(f));
            renamed << QString(f).replace(own, '-' + namedFor + '.');
            QVERIFY(QFile::rename(folder->file(f), folder->file(renamed.last())));
        }

        // This workstation starts again while the other restores.
        QVERIFY(main().Unload());
        ModADOconnect::OpenConnection();
        main().Show();
        QCOMPARE(workFiles(folder->path()), renamed);
        QCOMPARE(owner.state(), QProcess::Running);

        owner.kill();
        QVERIFY(owner.waitForFinished(10000));
        QVERIFY(main().Unload());
        ModADOconnect::OpenConnection();
        main().Show();
        QCOMPARE(workFiles(folder->path()), QStringList{});
        QCOMPARE(programFiles(folder->path()), before);
        QCOMPARE(liveState(), state);
        QCOMPARE(column(folder->file("data.mdb"), "pragma integrity_check"), QStringList{"ok"});
        QCOMPARE(boxes->count(), 0);
    }

    // A backup is measured by this system's tables and columns, not by the
    // live database's: after a restore of a backup with a column or a table
    // more (of another version), a backup of this system is taken again, and
    // one without a column of the system is refused in the same words.
    void restoreMeasuredBySystemSchema_data() {
        QTest::addColumn<QString>("more");
        QTest::newRow("a column more") << "alter table reports add column extra9 text";
        QTest::newRow("a table more") << "create table notes (id integer primary key, note text)";
        QTest::newRow("both") << "alter table user add column extra9 text; create table notes (note text)";
    }
    void restoreMeasuredBySystemSchema() {
        QFETCH(QString, more);
        QTemporaryDir dir;
        addReport("原有");
        const QString plain = dir.filePath("plain.BAK"), extra = dir.filePath("extra.BAK"),
                      lacking = dir.filePath("lacking.BAK");
        QVERIFY(backup(plain));
        QVERIFY(QFile::copy(plain, extra));
        QVERIFY(exec(extra, more + "; insert into reports (brname) values ('另一版本')"));
        QVERIFY(QFile::copy(plain, lacking));
        QVERIFY(exec(lacking, "drop index idx_reports_rpdate_obligate8; alter table reports drop column obligate8"));

        QVERIFY(restore(extra));
        QCOMPARE(reportNames(), (QStringList{"原有", "另一版本"}));
        QVERIFY2(restore(plain), qPrintable(boxes->prompts().join('\n')));
        QCOMPARE(reportNames(), QStringList{"原有"});

        QVERIFY(restore(extra));
        QVERIFY(!restore(lacking));
        QCOMPARE(boxes->prompts(),
                 QStringList{"错误 1:所选文件不是本系统的数据库备份，缺少数据列 reports.obligate8"});
        QCOMPARE(reportNames(), (QStringList{"原有", "另一版本"}));
    }

    // Another program's change in progress: a backup reads past it (and
    // leaves out what it has not committed); a restore waits for it and,
    // when it does not end in time, is refused as "in use" with nothing
    // changed.
    void anotherProgramWriting() {
        QTemporaryDir dir;
        addReport("已提交");
        const QString live = folder->file("data.mdb");
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open_v2(live.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        auto closeOther = qScopeGuard([&] { sqlite3_close(other); });
        QCOMPARE(sqlite3_exec(other, "begin immediate; insert into reports (brname) values ('未提交')", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        const QString file = dir.filePath("b.BAK");
        QVERIFY(backup(file));
        QCOMPARE(column(file, "select brname from reports"), QStringList{"已提交"});
        const QString state = liveState();
        QElapsedTimer t;
        t.start();
        QVERIFY(!restore(file));
        QVERIFY(t.elapsed() >= 4000);
        QCOMPARE(boxes->prompts(), QStringList{"数据库文件正在使用中，请关闭相关的应用再进行操作"});
        QCOMPARE(boxes->last().Title, Cancelled);
        QCOMPARE(liveState(), state);
        QCOMPARE(sqlite3_exec(other, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
        QCOMPARE(reportNames(), (QStringList{"已提交", "未提交"}));
        // A change that ends while the restore waits only delays it.
        QCOMPARE(sqlite3_exec(other, "begin immediate; insert into reports (brname) values ('短暂')", nullptr,
                              nullptr, nullptr),
                 SQLITE_OK);
        std::unique_ptr<QThread> ender(QThread::create([other] {
            QThread::msleep(300);
            sqlite3_exec(other, "commit", nullptr, nullptr, nullptr);
        }));
        ender->start();
        boxes->clear();
        QVERIFY(restore(file));
        ender->wait();
        QCOMPARE(reportNames(), QStringList{"已提交"});
    }

    // Clearing asks first; Yes deletes every report and unlinks every study
    // in one change, and touches nothing else.
    void clearing_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("no") << int(vb::vbNo);
        QTest::newRow("yes") << int(vb::vbYes);
    }
    void clearing() {
        QFETCH(int, answer);
        const qint64 a = addReport("甲");
        addReport("乙");
        ExecuteSql("insert into Patient (PatientID, PatientsName) values ('P1','X')");
        ExecuteSql("insert into Study (PatientID, StudyInstanceUID, Status, PatientUID) values ('P1','1.2.3',?,1)",
                   {QString::number(a)});
        ExecuteSql("insert into Study (PatientID, StudyInstanceUID, Status, PatientUID) values ('P1','1.2.4','',1)");
        ExecuteSql("insert into Study (PatientID, StudyInstanceUID, Status, PatientUID) values ('P1','1.2.5',Null,1)");
        QMap<QString, int> counts;
        for (const char* t : {"user", "section", "doctor", "checkjs", "bodypart", "assortpart", "templet", "zymc", "cyms",
                              "bgxm", "Patient", "Study", "Series", "dcmImage"})
            counts[t] = RowCount(t);
        const QString state = liveState();
        boxes->queue({answer});
        trigger("清空数据");
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->records()[0].Prompt,
                 QString("执行此操作,将删除数据库中全部数据,数据将永远丢失,你确认清空数据库吗?"));
        QCOMPARE(boxes->records()[0].Buttons, int(vb::vbYesNo));
        QCOMPARE(boxes->records()[0].Title, QString("请注意"));
        if (answer == vb::vbNo) {
            QCOMPARE(liveState(), state);
            return;
        }
        QCOMPARE(RowCount("reports"), 0);
        QCOMPARE(RowCount("Study where Status is not null"), 0);
        for (auto it = counts.begin(); it != counts.end(); ++it) QCOMPARE(RowCount(it.key()), it.value());
    }

    // A clearing that fails half way changes nothing.
    void clearingIsWhole() {
        const qint64 a = addReport("甲");
        ExecuteSql("insert into Study (PatientID, StudyInstanceUID, Status, PatientUID) values ('P1','1.2.3',?,1)",
                   {QString::number(a)});
        QCOMPARE(ExecuteSql("create trigger keep before delete on reports begin select raise(abort, '报告被保护'); end")
                     .ErrorNumber(),
                 0);
        const QString state = liveState();
        boxes->queue({vb::vbYes});
        trigger("清空数据");
        QCOMPARE(boxes->prompts().size(), 2);
        QCOMPARE(boxes->last().Prompt, QString("报告被保护"));
        QCOMPARE(boxes->last().Title, QString("系统错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QCOMPARE(liveState(), state);
    }

    // Backups taken while the receiver records 200 objects: each is a whole
    // database in which every object has all of its rows.
    void backupWhileReceiving() {
        QTemporaryDir files, backups;
        const QStringList objects = makeObjects(files.path(), "RECV", 200);
        QCOMPARE(objects.size(), 200);
        QProcess pelquin;
        const int port = DicomTest::FreePort();
        startReceiver(pelquin, port);
        auto stop = qScopeGuard([&] { stopReceiver(pelquin); });
        if (QTest::currentTestFailed()) return;

        // Half the objects, then a backup between the two halves, so that one
        // backup holds some but not all of them whatever the machine's speed;
        // the rest arrive while a timer takes backups beside the receiver.
        QCOMPARE(DicomTest::Send(port, objects.mid(0, 100), 120000).successes(), 100);
        QStringList taken;
        QVERIFY(backup(backups.filePath("half.BAK")));
        taken << backups.filePath("half.BAK");
        QTimer every;
        every.setInterval(40);
        connect(&every, &QTimer::timeout, this, [&] {
            const QString f = backups.filePath(QString("r%1.BAK").arg(taken.size()));
            if (backup(f)) taken << f;
        });
        every.start();
        const DicomTest::PeerResult sent = DicomTest::Send(port, objects.mid(100), 120000);
        every.stop();
        QCOMPARE(sent.successes(), 100);
        QCOMPARE(boxes->count(), 0);
        QVERIFY(backup(backups.filePath("last.BAK")));
        taken << backups.filePath("last.BAK");

        int partial = 0;
        for (const QString& f : taken) {
            QCOMPARE(column(f, "pragma integrity_check"), QStringList{"ok"});
            QCOMPARE(orphans(f), QString("0,0,0"));
            const int images = column(f, "select count(*) from dcmImage").value(0).toInt();
            const int studies = column(f, "select count(*) from Study").value(0).toInt();
            QCOMPARE(studies, (images + 9) / 10);
            if (images > 0 && images < 200) ++partial;
        }
        QCOMPARE(column(taken.first(), "select count(*) from dcmImage"), QStringList{"100"});
        QCOMPARE(column(taken.last(), "select count(*) from dcmImage"), QStringList{"200"});
        QVERIFY(partial > 0);
    }

    // A restore while the receiver runs: the receiver records the next study
    // into the restored database.
    void restoreWhileReceiverRuns() {
        QTemporaryDir files, backups;
        const QStringList a = makeObjects(files.path(), "A", 3);
        const QStringList b = makeObjects(files.path(), "B", 3);
        const QStringList c = makeObjects(files.path(), "C", 3);
        QProcess pelquin;
        const int port = DicomTest::FreePort();
        startReceiver(pelquin, port);
        auto stop = qScopeGuard([&] { stopReceiver(pelquin); });
        if (QTest::currentTestFailed()) return;

        QCOMPARE(DicomTest::Send(port, a).successes(), 3);
        const QString file = backups.filePath("a.BAK");
        QVERIFY(backup(file));
        QCOMPARE(DicomTest::Send(port, b).successes(), 3);
        QCOMPARE(RowCount("dcmImage"), 6);

        QVERIFY(restore(file));
        auto patients = [] {
            QStringList l;
            const QueryResult r = OpenQuery("select PatientID from Patient order by PatientUID");
            for (RecordsetPtr d = r.Data(); d && !d->Eof(); d->MoveNext()) l << d->Text(0);
            return l;
        };
        QCOMPARE(patients(), QStringList{"A"});
        QCOMPARE(RowCount("dcmImage"), 3);

        QCOMPARE(DicomTest::Send(port, c).successes(), 3);
        QCOMPARE(pelquin.state(), QProcess::Running);
        QCOMPARE(patients(), (QStringList{"A", "C"}));
        QCOMPARE(RowCount("dcmImage"), 6);
        QCOMPARE(orphans(folder->file("data.mdb")), QString("0,0,0"));
        QCOMPARE(boxes->count(), 0);
    }

    // The dialog itself, answered by typing a name as a user does.
    void realDialog_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accept");
        QTest::newRow("save, new name") << true << "neu.BAK" << true;
        QTest::newRow("open, name that does not exist") << false << "none.BAK" << true;
        QTest::newRow("cancelled") << false << "x.BAK" << false;
    }
    void realDialog() {
        QFETCH(bool, save);
        QFETCH(QString, typed);
        QFETCH(bool, accept);
        FileDialog::SetHandler({});
        QTemporaryDir dir;
        QString title, shownDir;
        QStringList filters;
        QObject scope;
        QTimer::singleShot(0, &scope, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            title = d->windowTitle();
            filters = d->nameFilters();
            shownDir = d->directory().absolutePath();
            if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) edit->setText(typed);
            QMetaObject::invokeMethod(d, accept ? "accept" : "reject");
        });
        const QString chosen = FileDialog::Show({save, "备份数据库", "自定义数据库文件(*.BAK)|*.BAK|All Files (*.*)|*.*",
                                                 dir.path(), QString(), 0x80004});
        QCOMPARE(title, QString("备份数据库"));
        QCOMPARE(filters, (QStringList{"自定义数据库文件(*.BAK)", "All Files (*.*)"}));
        QCOMPARE(shownDir, dir.path());
        QCOMPARE(chosen, accept ? dir.filePath(typed) : QString());
    }

    void nameFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("patterns in the description") << "自定义数据库文件(*.BAK)|*.BAK|All Files (*.*)|*.*"
                                                     << QStringList{"自定义数据库文件(*.BAK)", "All Files (*.*)"};
        QTest::newRow("plain description") << "Backups|*.BAK" << QStringList{"Backups (*.BAK)"};
        QTest::newRow("several patterns") << "Pictures|*.jpg;*.bmp" << QStringList{"Pictures (*.jpg *.bmp)"};
        QTest::newRow("unpaired tail ignored") << "A|*.a|B" << QStringList{"A (*.a)"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void nameFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(FileDialog::NameFilters(filter), expected);
    }
};

int main(int argc, char** argv) {
    if (argc == 4 && qstrcmp(argv[1], "--restore-owner") == 0) return runRestoreOwner(argc, argv);
    QApplication app(argc, argv);
    TestMaintenance t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_maintenance.moc"
