// The receiver's window, settings dialog and start-up, in this process, with
// storescu as the sending device.
#include "core/ModADOconnect.h"
#include "platform/app.h"
#include "platform/gbk.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/storage.h"
#include "platform/storagepaths.h"
#include "platform/winmsg.h"
#include "receiver/AboutDialog.h"
#include "receiver/IniFile.h"
#include "receiver/ReceiverApp.h"
#include "receiver/ReceiverDialog.h"
#include "receiver/ReceiverSettingsDialog.h"
#include "receiver/RecordReceivedImage.h"
#include "support/databasefiles.h"
#include "support/dicomfiles.h"
#include "support/fixture.h"
#include "support/receiver.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QProcess>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStatusBar>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeView>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <csignal>
#include <limits>
#include <memory>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>

namespace {
QString ini(const QString& key) { return Profile::GetString("input", key, IniFile::PathOf("options.ini"), 254); }

// Runs statements on a database file of its own (made when missing); the
// error text, or empty.
QString sqlite3Run(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    QString error;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) error = "open";
    char* msg = nullptr;
    if (error.isEmpty() && sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) error = QString::fromUtf8(msg);
    sqlite3_free(msg);
    sqlite3_close(db);
    return error;
}

// The receiver's own threads and those of the libraries: counted to see
// that no receiving thread is left behind.
int threadCount() { return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size()); }
// What the count settles at once the service has no connection: every
// receiving thread of the stopped connections has ended.
int threadsAtRest() {
    int last = -1;
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(20);
        const int now = threadCount();
        if (now == last) return now;
        last = now;
    }
    return last;
}

// Runs code once the modal dialog of the given type is up; gives up when
// scope goes (the test that waited has ended).
template <class Dialog>
void whenModal(QObject* scope, std::function<void(Dialog*)> f) {
    QTimer::singleShot(0, scope, [scope, f] {
        auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!d) {
            // Not up yet.
            whenModal<Dialog>(scope, f);
            return;
        }
        f(d);
    });
}

// The window of a run of the program (ReceiverApp::InitInstance).
ReceiverDialog* runningWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* r = qobject_cast<ReceiverDialog*>(w)) return r;
    return nullptr;
}

struct ButtonStates {
    bool start, stop, settings;
};
}

class TestReceiverWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> m_folder;
    QTemporaryDir m_files;
    int m_port = 0;

    QString make(const QString& name, const DicomTest::Keys& keys, int seed = 0) {
        const QString path = m_files.filePath(name);
        return DicomTest::MakeImage(path, keys, 32, 24, 1, seed) ? path : QString();
    }
    // A window whose service listens on a free port and stores under the
    // program folder's dicom/.
    std::unique_ptr<ReceiverDialog> window() {
        m_port = DicomTest::FreePort();
        Profile::WriteString("input", "iport", QString::number(m_port), IniFile::PathOf("options.ini"));
        Profile::WriteString("input", "dir", m_folder->file("dicom"), IniFile::PathOf("options.ini"));
        auto dlg = std::make_unique<ReceiverDialog>();
        SetReceiverMainWindow(dlg.get());
        return dlg;
    }
    static void checkState(ReceiverDialog& d, bool running) {
        QCOMPARE(d.ButtonStart()->isEnabled(), !running);
        QCOMPARE(d.ButtonStop()->isEnabled(), running);
        QCOMPARE(d.ButtonSettings()->isEnabled(), !running);
        QCOMPARE(d.TrayIconId(), running ? 133 : 132);
        QCOMPARE(d.TrayTip(), running ? ReceiverDialog::TipRunning : ReceiverDialog::TipStopped);
        QCOMPARE(ServiceRunning, running ? 1 : 0);
        d.UpdateTrayMenu();
        const QList<QAction*> acts = d.TrayMenu()->actions();
        QCOMPARE(acts.size(), 6);
        QCOMPARE(acts[0]->text(), QString("开始接收"));
        QCOMPARE(acts[0]->isEnabled(), !running);
        QCOMPARE(acts[1]->text(), QString("断开连接"));
        QCOMPARE(acts[1]->isEnabled(), running);
        QVERIFY(acts[2]->isSeparator());
        QCOMPARE(acts[3]->text(), QString("参数设置"));
        QVERIFY(acts[3]->isEnabled());
        QVERIFY(acts[4]->isSeparator());
        QCOMPARE(acts[5]->text(), QString("退出"));
    }
    // A whole run of the program from the test's program folder, with real
    // boxes: once its window is up, `open` opens a box or dialog over it and
    // `whileOpen` runs in that box's loop, which is to end the run. The run
    // must end with the window gone and no dialog left; a box still open
    // long after is answered, so that the test fails instead of hanging.
    void runWithABoxOpen(const std::function<void(ReceiverDialog*)>& open,
                         const std::function<void(ReceiverDialog*, QDialog*)>& whileOpen) {
        ModADOconnect::CloseConnection();
        Catalogue::Close();
        const QString old = QDir::currentPath();
        QDir::setCurrent(m_folder->path());
        const auto back = qScopeGuard([&old] { QDir::setCurrent(old); });
        // Real boxes, each in a loop of its own.
        MsgBoxTest::Uninstall();
        QString shownBox;
        QObject scope;
        QTimer::singleShot(0, &scope, [&] {
            ReceiverDialog* d = runningWindow();
            if (!d) return;
            whenModal<QDialog>(&scope, [&, d](QDialog* box) {
                shownBox = box->metaObject()->className();
                whileOpen(d, box);
            });
            open(d);
        });
        bool answeredByGuard = false;
        QTimer guard;
        guard.setInterval(20000);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QDialog*>(w); box && box->isVisible() && !qobject_cast<ReceiverDialog*>(w)) {
                    answeredByGuard = true;
                    box->done(QDialog::Accepted);
                }
        });
        guard.start();
        ReceiverApp app;
        QCOMPARE(app.InitInstance(), false);
        guard.stop();
        QVERIFY(!shownBox.isEmpty());
        QVERIFY2(!answeredByGuard, qPrintable(shownBox));
        QVERIFY(!WinMsg::FindWindow("DICOM图像接收"));
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!(qobject_cast<QDialog*>(w) && w->isVisible()), w->metaObject()->className());
    }

private Q_SLOTS:
    void initTestCase() { ReceiverTest::InitProgram(); }
    void init() {
        QCOMPARE(ReceiverTest::Start(m_folder), QString());
        ServiceRunning = 0;
        // Whatever room the test machine's disk has left: the warning of a
        // low disk has a test of its own.
        ReceiverDialog::MinFreeBytes = 1;
    }
    void cleanup() {
        dicom_storescp_terminate();
        // Objects on their way to a window are answered while we wait.
        for (int i = 0; i < 2000 && !dicom_storescp_wait(10); ++i) QCoreApplication::processEvents();
        SetReceiverMainWindow(nullptr);
        QTRY_VERIFY(Catalogue::WaitForAnnouncements(0));
        Catalogue::Close();
        ReceiverSettingsDialog::SetBrowseHandler({});
        MsgBoxTest::Uninstall();
        m_folder.reset();
    }

    void opensStopped() {
        auto d = window();
        QCOMPARE(d->windowTitle(), QString("DICOM图像接收"));
        QVERIFY(d->IsRegistered());
        QTreeWidget* list = d->List();
        QCOMPARE(list->headerItem()->text(0), QString("接收文件"));
        QCOMPARE(list->headerItem()->text(1), QString("接收时间"));
        QCOMPARE(list->headerItem()->text(2), QString("接收线程"));
        // 400, 160 and 100 pixels; the time column wider where its font
        // needs it, taken from the file column.
        QVERIFY(list->columnWidth(1) >= 160);
        QCOMPARE(list->columnWidth(0) + list->columnWidth(1), 560);
        QCOMPARE(list->columnWidth(2), 100);
        QCOMPARE(d->ButtonStart()->text(), QString("开始接收"));
        QCOMPARE(d->ButtonStop()->text(), QString("断开连接"));
        QCOMPARE(d->ButtonSettings()->text(), QString("参数设置"));
        checkState(*d, false);
        QVERIFY(d->TrayShown());
        QCOMPARE(d->StatusPane(1), QString("类型：X线"));
        QCOMPARE(d->ListenPort, m_port);
        QCOMPARE(d->AeTitle, QString("PELQUIN"));
        QCOMPARE(d->ReceiveFolder, m_folder->file("dicom"));
        QCOMPARE(dicom_storescp_isrunning(), 0);
    }

    // Start, receive (listed newest first, recorded), stop (list emptied).
    void startReceiveStop() {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
        auto d = window();
        d->show();
        const QString study = DicomTest::NewUid();
        const QString a = make("a.dcm", {{"PatientID", "W1"}, {"Modality", "CR"}, {"StudyInstanceUID", study}, {"SeriesNumber", "1"}});
        const QString b = make("b.dcm", {{"PatientID", "W1"}, {"Modality", "CR"}, {"StudyInstanceUID", study}, {"SeriesNumber", "2"}}, 3);
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        d->OnCommand(ReceiverDialog::IDC_START);
        checkState(*d, true);
        QCOMPARE(d->StatusPane(0), ReceiverDialog::TipRunning);

        const DicomTest::PeerResult r = DicomTest::Send(m_port, {a, b});
        QCOMPARE(r.responses(), QList<bool>({true, true}));
        QTreeWidget* list = d->List();
        QTRY_COMPARE(list->topLevelItemCount(), 2);
        // The newest row is on top.
        QVERIFY(list->topLevelItem(0)->text(0).endsWith("/CR/W1/2/" + QFileInfo(list->topLevelItem(0)->text(0)).fileName()));
        QVERIFY(list->topLevelItem(1)->text(0).contains("/CR/W1/1/"));
        QVERIFY(QFile::exists(list->topLevelItem(0)->text(0)));
        // The weekday as a Chinese system names it, whatever the program's
        // locale (English here).
        static const QRegularExpression time("^(\\d{4}-\\d\\d-\\d\\d)-(周.) \\d\\d:\\d\\d:\\d\\d$");
        const QRegularExpressionMatch m = time.match(list->topLevelItem(0)->text(1));
        QVERIFY2(m.hasMatch(), qPrintable(list->topLevelItem(0)->text(1)));
        static const QStringList weekdays{"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
        QCOMPARE(m.captured(2), weekdays.value(QDate::fromString(m.captured(1), Qt::ISODate).dayOfWeek() - 1));
        // Shown whole, with the thread column still in view.
        const int timeShown = list->header()->sectionSize(1) - 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        QVERIFY2(QFontMetrics(list->font()).horizontalAdvance(m.captured(0)) <= timeShown, qPrintable(QString::number(timeShown)));
        QVERIFY(list->header()->sectionViewportPosition(2) + 20 < list->viewport()->width());
        QVERIFY(list->topLevelItem(0)->text(2).toInt() >= 1);
        QCOMPARE(RowCount("Patient"), 1);
        QCOMPARE(RowCount("Series"), 2);
        QCOMPARE(RowCount("dcmImage"), 2);

        d->OnCommand(ReceiverDialog::ID_STOP);
        checkState(*d, false);
        QCOMPARE(list->topLevelItemCount(), 0);
        // Nothing answers once the stopped service's threads have ended.
        QTRY_VERIFY(dicom_storescp_wait(0));
        QCOMPARE(DicomTest::Echo(m_port, 5000).exitCode == 0, false);
        QVERIFY(MsgBoxTest::Records().isEmpty());
    }

    // A relative receive folder (the delivered "dicom") lies in the program
    // folder, not in whatever folder the receiver was started from.
    void relativeReceiveFolderIsInTheProgramFolder() {
        auto d = window();
        d->ReceiveFolder = "dicom";
        QTemporaryDir elsewhere;
        const QString old = QDir::currentPath();
        QDir::setCurrent(elsewhere.path());
        d->OnCommand(ReceiverDialog::IDC_START);
        QDir::setCurrent(old);
        checkState(*d, true);
        const QString a = make("rel.dcm", {{"PatientID", "R1"}, {"Modality", "DX"}, {"SeriesNumber", "4"}});
        QCOMPARE(DicomTest::Send(m_port, {a}).responses(), QList<bool>({true}));
        QTRY_COMPARE(d->List()->topLevelItemCount(), 1);
        const QString stored = d->List()->topLevelItem(0)->text(0);
        QVERIFY2(stored.startsWith(m_folder->file("dicom/DX/R1/4/")), qPrintable(stored));
        QVERIFY(QFile::exists(stored));
        QVERIFY(QDir(elsewhere.path()).isEmpty());
    }

    // A port that cannot be used: the message, and the window stays stopped.
    void failedStart() {
        auto d = window();
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::Any, 0));
        d->ListenPort = other.serverPort();
        d->OnStartReceive();
        QCOMPARE(MsgBoxTest::Records().size(), 1);
        QCOMPARE(MsgBoxTest::Records()[0].Prompt, QString("接收程序启动失败，请重新设置参数!"));
        QCOMPARE(MsgBoxTest::Records()[0].Title, QString("Pelquin"));
        QCOMPARE(MsgBoxTest::Records()[0].Buttons, int(vb::vbOKOnly | vb::vbExclamation));
        checkState(*d, false);
    }

    // Objects whose rows cannot be written stay listed and their sender is
    // refused at once, each object answered while the one box of the run
    // still waits for its OK; the status bar counts them. Sent again once
    // the database takes them, they are recorded and the run is over.
    void refusalsDoNotWaitForTheBox() {
        auto d = window();
        QStringList files;
        for (int i = 0; i < 3; ++i) files << make(QString("f%1.dcm").arg(i), {{"PatientID", "F1"}, {"Modality", "CR"}}, i);
        d->OnStartReceive();
        QCOMPARE(ModADOconnect::ExecuteSql("alter table Series rename to SeriesAway").ErrorNumber(), 0);
        QProcess peer;
        peer.setProcessChannelMode(QProcess::MergedChannels);
        bool peerEndedUnderTheBox = false;
        MsgBoxTest::Install([&](const MsgBoxRecord&) {
            // The user takes a while to read the box.
            QElapsedTimer t;
            t.start();
            while (peer.state() != QProcess::NotRunning && t.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            peerEndedUnderTheBox = peer.state() == QProcess::NotRunning;
            return int(vb::vbOK);
        });
        peer.start("storescu", QStringList{"-v", "-nh", "-aec", "PELQUIN", "localhost", QString::number(m_port)} + files);
        QTRY_VERIFY_WITH_TIMEOUT(peer.state() == QProcess::NotRunning, 20000);
        QVERIFY(peerEndedUnderTheBox);
        const QString out = QString::fromUtf8(peer.readAll());
        QCOMPARE(out.count("Refused: OutOfResources"), 3);
        QTRY_COMPARE(d->FailedInRun(), 3);
        QCOMPARE(MsgBoxTest::Records().size(), 1);
        QVERIFY2(MsgBoxTest::Records()[0].Prompt.contains("Series"), qPrintable(MsgBoxTest::Records()[0].Prompt));
        QCOMPARE(MsgBoxTest::Records()[0].Buttons, int(vb::vbOKOnly | vb::vbExclamation));
        QVERIFY2(d->StatusPane(0).startsWith("3 "), qPrintable(d->StatusPane(0)));
        QTRY_COMPARE(d->List()->topLevelItemCount(), 3);
        QCOMPARE(RowCount("Patient"), 0);
        // The sender sends the whole object again: nothing of it stays.
        QCOMPARE(FilesUnder(m_folder->file("dicom")), QStringList());

        QCOMPARE(ModADOconnect::ExecuteSql("alter table SeriesAway rename to Series").ErrorNumber(), 0);
        QCOMPARE(DicomTest::Send(m_port, files).successes(), 3);
        QCOMPARE(RowCount("dcmImage"), 3);
        QTRY_COMPARE(d->FailedInRun(), 0);
        QCOMPARE(d->StatusPane(0), ReceiverDialog::TipRunning);
        QTRY_COMPARE(d->List()->topLevelItemCount(), 6);
        // A later run has a box of its own.
        QCOMPARE(ModADOconnect::ExecuteSql("alter table Series rename to SeriesAway").ErrorNumber(), 0);
        MsgBoxTest::Install();
        const QString other = make("g.dcm", {{"PatientID", "G1"}, {"Modality", "CR"}});
        QCOMPARE(DicomTest::Send(m_port, {other}).failures(), 1);
        QTRY_COMPARE(MsgBoxTest::Records().size(), 1);
        QCOMPARE(d->FailedInRun(), 1);
    }

    // Objects whose files the receive folder cannot take (the file size
    // limit standing in for a full disk) are refused at once and told once,
    // in the status bar, not in a box that someone must answer; nothing is
    // listed or recorded. The first object stored again ends the notice.
    void fullDiskIsToldOnTheStatusLine() {
        auto d = window();
        d->show();
        const QString a = m_files.filePath("full.dcm");
        QVERIFY(DicomTest::MakeImage(a, {{"PatientID", "D1"}, {"Modality", "CR"}}, 600, 600));
        const QString b = make("full2.dcm", {{"PatientID", "D1"}, {"Modality", "CR"}}, 2);
        d->OnStartReceive();
        QCOMPARE(d->StatusPane(0), ReceiverDialog::TipRunning);

        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit full = old;
        full.rlim_cur = rlim_t(QFileInfo(a).size() / 2);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
        const DicomTest::PeerResult refused = DicomTest::Send(m_port, {a, a});
        setrlimit(RLIMIT_FSIZE, &old);
        QCOMPARE(refused.responses(), QList<bool>({false, false}));
        QTRY_COMPARE(d->StatusPane(0), ReceiverDialog::NoSpaceText);
        QVERIFY(MsgBoxTest::Records().isEmpty());
        QCOMPARE(d->FailedInRun(), 0);
        QCOMPARE(d->List()->topLevelItemCount(), 0);
        QCOMPARE(RowCount("dcmImage"), 0);
        QCOMPARE(FilesUnder(m_folder->file("dicom")), QStringList());

        QCOMPARE(DicomTest::Send(m_port, {b, a}).responses(), QList<bool>({true, true}));
        QTRY_COMPARE(d->StatusPane(0), ReceiverDialog::TipRunning);
        QTRY_COMPARE(d->List()->topLevelItemCount(), 2);
        QCOMPARE(RowCount("dcmImage"), 2);
        QVERIFY(MsgBoxTest::Records().isEmpty());
    }

    // Starting on a disk with less room than a study needs: the service
    // runs, and the status bar says how little room is left, without a box.
    void startWarnsOfALowDisk_data() {
        QTest::addColumn<bool>("low");
        QTest::newRow("room enough") << false;
        QTest::newRow("too little room") << true;
    }
    void startWarnsOfALowDisk() {
        QFETCH(bool, low);
        const qint64 before = ReceiverDialog::MinFreeBytes;
        const auto restore = qScopeGuard([before] { ReceiverDialog::MinFreeBytes = before; });
        // More room than this disk has, or less.
        ReceiverDialog::MinFreeBytes = low ? std::numeric_limits<qint64>::max() : 1;
        auto d = window();
        d->OnStartReceive();
        checkState(*d, true);
        QVERIFY(MsgBoxTest::Records().isEmpty());
        if (!low) {
            QCOMPARE(d->StatusPane(0), ReceiverDialog::TipRunning);
            return;
        }
        static const QRegularExpression warning("^接收文件夹所在磁盘仅剩 (\\d+) MB，图像可能无法保存$");
        const QRegularExpressionMatch m = warning.match(d->StatusPane(0));
        QVERIFY2(m.hasMatch(), qPrintable(d->StatusPane(0)));
        const qint64 freeMb = QStorageInfo(m_folder->file("dicom")).bytesAvailable() / (1024 * 1024);
        QVERIFY2(qAbs(m.captured(1).toLongLong() - freeMb) <= 64, qPrintable(m.captured(1)));
    }

    // Another program holds the database for 10 s (a backup, the workstation
    // in a long change): each object is refused within the busy time-out,
    // so that the device sends it again later, and no receiving thread is
    // left waiting; once the lock is gone the same sender succeeds.
    void lockedDatabase() {
        auto d = window();
        const QString a = make("l1.dcm", {{"PatientID", "L1"}, {"Modality", "CR"}});
        const QString b = make("l2.dcm", {{"PatientID", "L1"}, {"Modality", "CR"}}, 2);
        d->OnStartReceive();
        QCOMPARE(DicomTest::Echo(m_port).exitCode, 0);
        const int before = threadsAtRest();

        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(m_folder->file("data.mdb")).constData(), &other, SQLITE_OPEN_READWRITE,
                                 nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
        // The lock is held for as long as the two objects take to be refused,
        // about 10 s.
        QElapsedTimer t;
        t.start();
        const DicomTest::PeerResult locked = DicomTest::Send(m_port, {a, b}, 30000);
        const qint64 took = t.elapsed();
        QVERIFY2(locked.responses() == QList<bool>({false, false}), qPrintable(locked.output));
        QVERIFY2(locked.output.count("Refused: OutOfResources") == 2, qPrintable(locked.output));
        // Each object is refused once it has waited the busy time-out (with
        // room for the sender's start on a busy machine).
        QVERIFY2(took >= 2 * Catalogue::BusyTimeoutMs - 500 && took < 2 * Catalogue::BusyTimeoutMs + 10000,
                 qPrintable(QString::number(took)));
        QTRY_COMPARE(MsgBoxTest::Records().size(), 1);
        QVERIFY2(MsgBoxTest::Records()[0].Prompt.contains("locked"), qPrintable(MsgBoxTest::Records()[0].Prompt));
        QTRY_COMPARE(d->FailedInRun(), 2);
        // Refused objects leave no file without rows, should the sender
        // never send them again.
        QCOMPARE(FilesUnder(m_folder->file("dicom")), QStringList());

        QCOMPARE(sqlite3_exec(other, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        QCOMPARE(DicomTest::Send(m_port, {a, b}).responses(), QList<bool>({true, true}));
        QCOMPARE(RowCount("dcmImage"), 2);
        QCOMPARE(FilesUnder(m_folder->file("dicom")).size(), 2);
        // No receiving thread is left waiting: the count comes down to what
        // it was before the lock (threads that pass meanwhile, such as a
        // closed association's, may take their time on a busy machine).
        QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= before, 60000);
    }

    // However many objects arrive, the list keeps the newest ones only, the
    // newest on top.
    void listStaysWithinItsBound() {
        auto d = window();
        const int n = ReceiverDialog::MaxListRows + 25;
        for (int i = 0; i < n; ++i) {
            const QByteArray sop = QString("1.2.3.%1").arg(i).toLatin1();
            DicomAttributeRecord record;
            record.Slots[AttributeSlot::StudyInstanceUID] = "1.2.3";
            record.Slots[AttributeSlot::SeriesInstanceUID] = "1.2.3.4";
            record.Slots[AttributeSlot::SOPInstanceUID] = sop.constData();
            ImageReceivedEvent event;
            event.Attributes = &record;
            event.FileName = QString("/x/%1.dcm").arg(i).toStdString();
            int code = StorageEvent::ImageStored;
            QCOMPARE(d->OnImageEvent(&code, &event), 0);
            // Now and then the window gets its turn, as it does while
            // objects stream in.
            if (i % 300 == 0) QCoreApplication::processEvents();
        }
        QTRY_COMPARE(d->List()->topLevelItem(0)->text(0), QString("/x/%1.dcm").arg(n - 1));
        QCOMPARE(d->List()->topLevelItemCount(), ReceiverDialog::MaxListRows);
        QCOMPARE(d->List()->topLevelItem(ReceiverDialog::MaxListRows - 1)->text(0),
                 QString("/x/%1.dcm").arg(n - ReceiverDialog::MaxListRows));
        QCOMPARE(RowCount("dcmImage"), n);
    }

    // A receive folder that cannot be made or written: the start fails
    // with its message, instead of a running state that refuses every
    // object.
    void impossibleReceiveFolder_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("below a file") << "below";
        QTest::newRow("a file") << "file";
        QTest::newRow("not writable") << "readonly";
    }
    void impossibleReceiveFolder() {
        QFETCH(QString, how);
        auto d = window();
        QFile blocker(m_folder->file("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        if (how == "below") {
            d->ReceiveFolder = m_folder->file("blocker/dicom");
        } else if (how == "file") {
            d->ReceiveFolder = m_folder->file("blocker");
        } else {
            d->ReceiveFolder = m_folder->file("locked");
            QVERIFY(QDir().mkpath(d->ReceiveFolder));
            if (!ReadOnlyFolder::Make(d->ReceiveFolder)) QSKIP("cannot make a folder that refuses writing here");
        }
        d->OnStartReceive();
        if (how == "readonly") ReadOnlyFolder::Undo(d->ReceiveFolder);
        QCOMPARE(MsgBoxTest::Records().size(), 1);
        QCOMPARE(MsgBoxTest::Records()[0].Prompt, ReceiverDialog::StartFailedText);
        checkState(*d, false);
        QCOMPARE(dicom_storescp_isrunning(), 0);
    }

    // Two devices at once: both listed and recorded.
    void twoSendersAtOnce() {
        auto d = window();
        const QString a = make("a.dcm", {{"PatientID", "T1"}, {"Modality", "CR"}});
        const QString b = make("b.dcm", {{"PatientID", "T2"}, {"Modality", "DX"}});
        d->OnStartReceive();
        QProcess p1, p2;
        p1.start("storescu", {"-aec", "PELQUIN", "localhost", QString::number(m_port), a});
        p2.start("storescu", {"-aec", "PELQUIN", "localhost", QString::number(m_port), b});
        QTRY_VERIFY_WITH_TIMEOUT(p1.state() == QProcess::NotRunning && p2.state() == QProcess::NotRunning, 15000);
        QCOMPARE(p1.exitCode(), 0);
        QCOMPARE(p2.exitCode(), 0);
        QTRY_COMPARE(d->List()->topLevelItemCount(), 2);
        QCOMPARE(RowCount("Study"), 2);
        QCOMPARE(RowCount("dcmImage"), 2);
    }

    // The close box only puts the window away (minimised where there is no
    // tray); the service goes on; the tray's left click brings it back.
    void closeKeepsRunning() {
        auto d = window();
        d->show();
        d->OnStartReceive();
        QVERIFY(!d->close());
        QVERIFY(!d->isVisible() || d->isMinimized());
        QCOMPARE(dicom_storescp_isrunning(), 1);
        QVERIFY(d->TrayShown());
        QCOMPARE(d->TrayIconId(), 133);
        const QString a = make("a.dcm", {{"PatientID", "H1"}, {"Modality", "CR"}});
        QCOMPARE(DicomTest::Send(m_port, {a}).responses(), QList<bool>({true}));
        QTRY_COMPARE(d->List()->topLevelItemCount(), 1);
        // The tray's right button offers the menu without showing the window.
        d->OnTrayNotify(QSystemTrayIcon::Context);
        QVERIFY(!d->isVisible() || d->isMinimized());
        d->OnTrayNotify(QSystemTrayIcon::Trigger);
        QVERIFY(d->isVisible());
        QVERIFY(!d->isMinimized());
        QCOMPARE(d->List()->topLevelItemCount(), 1);
    }

    // Esc, Enter outside the buttons and the tray's "退出" end the window and
    // take the tray icon away, even while the service runs; Enter on a
    // button presses it.
    void endingTheWindow_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << "esc";
        QTest::newRow("enter on the list") << "enter";
        QTest::newRow("tray exit") << "exit";
    }
    void endingTheWindow() {
        QFETCH(QString, how);
        auto d = window();
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        d->OnStartReceive();
        QSignalSpy finished(d.get(), &QDialog::finished);
        if (how == "esc") {
            QTest::keyClick(d->List(), Qt::Key_Escape);
        } else if (how == "enter") {
            // The list has the focus as the window opens.
            QCOMPARE(d->focusWidget(), static_cast<QWidget*>(d->List()));
            QTest::keyClick(d->List(), Qt::Key_Return);
        } else {
            d->TrayMenu()->actions()[5]->trigger();
        }
        QCOMPARE(finished.count(), 1);
        QVERIFY(!d->isVisible());
        QVERIFY(!d->TrayShown());
    }
    void enterOnAButtonPressesIt() {
        auto d = window();
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        QSignalSpy finished(d.get(), &QDialog::finished);
        d->ButtonStart()->setFocus();
        QTest::keyClick(d->ButtonStart(), Qt::Key_Return);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(dicom_storescp_isrunning(), 1);
        checkState(*d, true);
    }

    // Messages from other programs: a second copy asks to be shown, and the
    // commands arrive as the buttons send them.
    void windowMessages() {
        auto d = window();
        d->OnClose();
        const WinMsg::Window w = WinMsg::FindWindow("DICOM图像接收");
        QVERIFY(bool(w));
        int64_t result = 0;
        QVERIFY(WinMsg::SendMessage(w, ReceiverDialog::WM_SHOW_RECEIVER, 0, 0, &result));
        QVERIFY(d->isVisible() && !d->isMinimized());
        QVERIFY(WinMsg::SendMessage(w, ReceiverDialog::WM_COMMAND, ReceiverDialog::IDC_START, 0));
        QCOMPARE(dicom_storescp_isrunning(), 1);
        QVERIFY(WinMsg::SendMessage(w, ReceiverDialog::WM_COMMAND, ReceiverDialog::ID_STOP, 0));
        QCOMPARE(dicom_storescp_isrunning(), 0);
        checkState(*d, false);
    }

    // The settings: "保存" writes [input] of the options.ini beside the
    // program, whatever the current folder, and the window takes the new
    // values; "退出" writes nothing.
    void settingsSaved() {
        auto d = window();
        QTemporaryDir elsewhere;
        const QString old = QDir::currentPath();
        QDir::setCurrent(elsewhere.path());
        whenModal<ReceiverSettingsDialog>(d.get(), [](ReceiverSettingsDialog* s) {
            QCOMPARE(s->windowTitle(), QString("参数设置"));
            s->Edit1000()->setText("STORESCP");
            s->Edit1002()->setText("104");
            s->Edit1004()->setText("D:\\dicom");
            s->ButtonSave()->click();
        });
        d->OnCommand(ReceiverDialog::IDC_SETTINGS);
        QDir::setCurrent(old);
        QCOMPARE(ini("iport"), QString("104"));
        QCOMPARE(ini("AEtitle"), QString("STORESCP"));
        QCOMPARE(ini("dir"), QString("D:\\dicom"));
        QVERIFY(!QFile::exists(elsewhere.filePath("options.ini")));
        QCOMPARE(d->ListenPort, 104);
        QCOMPARE(d->AeTitle, QString("STORESCP"));
        QCOMPARE(d->ReceiveFolder, QString("D:\\dicom"));
    }
    void settingsQuitWritesNothing() {
        auto d = window();
        const QString before = ini("iport");
        whenModal<ReceiverSettingsDialog>(d.get(), [](ReceiverSettingsDialog* s) {
            s->Edit1000()->setText("OTHER");
            s->Edit1002()->setText("5000");
            s->ButtonQuit()->click();
        });
        d->OnCommand(ReceiverDialog::ID_SETTINGS);
        QCOMPARE(ini("iport"), before);
        QCOMPARE(ini("AEtitle"), QString("PELQUIN"));
        QCOMPARE(d->ListenPort, m_port);
    }

    // A text pasted into the title or the folder box keeps to one line, as in
    // the workstation's boxes: what the box shows is what is saved, and what
    // the window takes over.
    void settingsPastedTextIsSavedAsShown_data() {
        QTest::addColumn<QString>("box");  // title, folder
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("saved");
        QTest::newRow("title, CR LF") << "title" << "PQ\r\nX" << "PQ X";
        QTest::newRow("title, a line break at the end") << "title" << "PQ\n" << "PQ";
        QTest::newRow("title, tab and control characters") << "title" << QString("PQ\tX") + QChar(1) + QChar(0x9B)
                                                           << "PQ X";
        QTest::newRow("title, line separator") << "title" << QString("PQ") + QChar(0x2028) + "X" << "PQ X";
        QTest::newRow("folder, lines that look like keys") << "folder" << "/data/in\n[input]\ndir=/etc"
                                                           << "/data/in [input] dir=/etc";
        QTest::newRow("folder, NEL") << "folder" << QString("/data/图像") + QChar(0x85) + "in" << "/data/图像 in";
    }
    void settingsPastedTextIsSavedAsShown() {
        QFETCH(QString, box);
        QFETCH(QString, pasted);
        QFETCH(QString, saved);
        auto d = window();
        const QString key = box == "title" ? "AEtitle" : "dir";
        const QStringList before = QString::fromUtf8(ReadFile(IniFile::PathOf("options.ini"))).split('\n');
        QString shown;
        whenModal<ReceiverSettingsDialog>(d.get(), [&](ReceiverSettingsDialog* s) {
            QLineEdit* edit = box == "title" ? s->Edit1000() : s->Edit1004();
            edit->setFocus();
            edit->selectAll();
            QGuiApplication::clipboard()->setText(pasted);
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            shown = edit->text();
            s->ButtonSave()->click();
        });
        d->OnCommand(ReceiverDialog::IDC_SETTINGS);
        QCOMPARE(shown, saved);
        QCOMPARE(ini(key), saved);
        QCOMPARE(box == "title" ? d->AeTitle : d->ReceiveFolder, saved);
        // The key's line alone changed: no line, key or section was added.
        const QStringList after = QString::fromUtf8(ReadFile(IniFile::PathOf("options.ini"))).split('\n');
        QCOMPARE(after.size(), before.size());
        QStringList changed;
        for (int i = 0; i < after.size(); ++i)
            if (after[i] != before[i]) changed << after[i];
        QCOMPARE(changed, QStringList{key + "=" + saved});
    }

    // An older installation's options.ini, in the code page, with names that
    // are UTF-8 as well: the receiver reads them as the workstation does, and
    // a save keeps the file in the code page, every other line as it was.
    void settingsOfAnOlderFile() {
        const QString older =
            "[system]\nhname=市人民医院\nmachine=史强\n[input]\niport=104\nAEtitle=PELQUIN\ndir=/data/石强\n";
        QVERIFY(WriteFile(IniFile::PathOf("options.ini"), Gbk::Encode(older)));
        ReceiverDialog d;
        QCOMPARE(d.ReceiveFolder, QString("/data/石强"));
        QString shown;
        whenModal<ReceiverSettingsDialog>(&d, [&](ReceiverSettingsDialog* s) {
            shown = s->Edit1004()->text();
            s->Edit1000()->setFocus();
            s->Edit1000()->selectAll();
            QGuiApplication::clipboard()->setText("PQ\r\nX");
            QTest::keyClick(s->Edit1000(), Qt::Key_V, Qt::ControlModifier);
            s->ButtonSave()->click();
        });
        d.OnCommand(ReceiverDialog::IDC_SETTINGS);
        QCOMPARE(shown, QString("/data/石强"));
        QCOMPARE(d.ReceiveFolder, QString("/data/石强"));
        QCOMPARE(d.AeTitle, QString("PQ X"));
        QCOMPARE(ReadFile(IniFile::PathOf("options.ini")), Gbk::Encode(QString(older).replace("PELQUIN", "PQ X")));
    }

    void settingsPortMustBeAWholeNumber_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("saved");
        QTest::newRow("number") << "104" << true;
        QTest::newRow("blanks around") << " 104 " << true;
        QTest::newRow("letters") << "10a4" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("decimal") << "10.4" << false;
        QTest::newRow("beyond 32 bits") << "99999999999" << false;
    }
    void settingsPortMustBeAWholeNumber() {
        QFETCH(QString, port);
        QFETCH(bool, saved);
        ReceiverSettingsDialog s;
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        s.Edit1002()->setText(port);
        s.Edit1000()->setText("NEWAE");
        QSignalSpy done(&s, &QDialog::finished);
        s.OnOK();
        QCOMPARE(done.count(), saved ? 1 : 0);
        QCOMPARE(ini("AEtitle"), saved ? QString("NEWAE") : QString("PELQUIN"));
        if (!saved) {
            QCOMPARE(MsgBoxTest::Records().size(), 1);
            QCOMPARE(MsgBoxTest::Records()[0].Prompt, ReceiverSettingsText::NotAnInteger);
            QCOMPARE(s.focusWidget(), s.Edit1002());
        }
    }

    // A settings file that cannot be written is reported and the dialog stays.
    void settingsWriteFailure() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("options.ini"));  // a folder where the file should be
        App::SetPath(dir.path());
        ReceiverSettingsDialog s;
        QCOMPARE(s.ListenPort, 1);  // nothing to read: port 1
        QCOMPARE(s.Edit1000()->text(), QString());
        s.Edit1002()->setText("104");
        QSignalSpy done(&s, &QDialog::finished);
        s.OnOK();
        QCOMPARE(done.count(), 0);
        QCOMPARE(MsgBoxTest::Records().size(), 1);
        QCOMPARE(MsgBoxTest::Records()[0].Prompt, ReceiverSettingsText::WriteFailed);
        App::SetPath(m_folder->path());
    }

    // The folder browser opens on the folder last loaded or chosen, without a
    // final separator; cancelling changes nothing; an item without a folder
    // puts that folder back over what was typed.
    void browseFolder() {
        Profile::WriteString("input", "dir", "D:\\dicom\\", IniFile::PathOf("options.ini"));
        ReceiverSettingsDialog s;
        QString initialSeen;
        std::optional<QString> answer;
        ReceiverSettingsDialog::SetBrowseHandler([&](const QString& initial) {
            initialSeen = initial;
            return answer;
        });
        s.Edit1004()->setText("typed");
        answer = std::nullopt;
        s.ButtonBrowse()->click();
        QCOMPARE(initialSeen, QString("D:\\dicom"));
        QCOMPARE(s.Edit1004()->text(), QString("typed"));

        answer = QString();
        s.ButtonBrowse()->click();
        QCOMPARE(s.Edit1004()->text(), QString("D:\\dicom\\"));

        answer = QString("/data/incoming");
        s.Edit1004()->setText("typed again");
        s.ButtonBrowse()->click();
        QCOMPARE(s.Edit1004()->text(), QString("/data/incoming"));
        answer = std::nullopt;
        s.ButtonBrowse()->click();
        QCOMPARE(initialSeen, QString("/data/incoming"));
    }

    // The real folder browser is our own dialog, folders only, listing them
    // in Chinese whatever the system's locale.
    void browserListsFoldersInChinese() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        QString kind;
        bool foldersOnly = false;
        QObject scope;
        whenModal<QFileDialog>(&scope, [&](QFileDialog* d) {
            foldersOnly = d->fileMode() == QFileDialog::Directory && d->testOption(QFileDialog::ShowDirsOnly) &&
                          d->testOption(QFileDialog::DontUseNativeDialog);
            d->setViewMode(QFileDialog::Detail);
            auto* view = d->findChild<QTreeView*>("treeView");
            const auto sub = [view] {
                const QModelIndex root = view->rootIndex();
                for (int r = 0; r < view->model()->rowCount(root); ++r) {
                    const QModelIndex i = view->model()->index(r, 0, root);
                    if (i.data().toString() == "sub") return i;
                }
                return QModelIndex();
            };
            if (view) {
                QElapsedTimer t;
                t.start();
                while (!sub().isValid() && t.elapsed() < 15000) QTest::qWait(20);
                kind = sub().siblingAtColumn(2).data().toString();
            }
            d->reject();
        });
        QString chosen = "unchanged";
        QVERIFY(!BrowseFolder(&chosen, dir.path(), false));
        QVERIFY(foldersOnly);
        QCOMPARE(kind, QString("文件夹"));
        QCOMPARE(chosen, QString("unchanged"));
    }

    void settingsRead_data() {
        QTest::addColumn<QString>("iport");
        QTest::addColumn<int>("port");
        QTest::newRow("number") << "11112" << 11112;
        QTest::newRow("missing") << QString() << 1;
        QTest::newRow("empty") << "" << 1;
        QTest::newRow("no digits") << "abc" << 0;
        QTest::newRow("digits then text") << "104abc" << 104;
        QTest::newRow("negative") << "-5" << 0;
    }
    void settingsRead() {
        QFETCH(QString, iport);
        QFETCH(int, port);
        QFile f(IniFile::PathOf("options.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[input]\n");
        if (!iport.isNull()) f.write(("iport=" + iport + "\n").toUtf8());
        f.close();
        IniFile file;
        QCOMPARE(file.ReadInt("input", "iport", "options.ini"), port);
        QCOMPARE(file.ReadString("input", "AEtitle", "options.ini"), QString());
    }

    void aboutBox() {
        AboutDialog about;
        QCOMPARE(about.windowTitle(), QString("关于 Pelquin"));
        QStringList texts;
        for (QLabel* l : about.findChildren<QLabel*>()) texts << l->text();
        QVERIFY(texts.contains("Pelquin 1.0 版"));
        QCOMPARE(about.findChildren<QPushButton*>().value(0)->text(), QString("确定"));
    }

    // The window's context menu offers the about box.
    void aboutBoxFromTheContextMenu() {
        auto d = window();
        d->show();
        QStringList items;
        QString shown;
        std::function<void()> pickItem = [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                QTimer::singleShot(10, d.get(), pickItem);
                return;
            }
            for (QAction* a : menu->actions()) items << a->text();
            whenModal<AboutDialog>(d.get(), [&](AboutDialog* about) {
                shown = about->windowTitle();
                about->accept();
            });
            menu->actions().value(0)->trigger();
            menu->close();
        };
        QTimer::singleShot(0, d.get(), pickItem);
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), d->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(d.get(), &e);
        QTRY_COMPARE(shown, QString("关于 Pelquin"));
        QCOMPARE(items, QStringList{"关于 Pelquin(&A)..."});
    }

    // Only a stored object is listed and recorded; other events are ignored.
    void otherEventsAreIgnored() {
        auto d = window();
        DicomAttributeRecord record;
        record.Slots[AttributeSlot::StudyInstanceUID] = "1.2.3";
        record.Slots[AttributeSlot::SeriesInstanceUID] = "1.2.3.4";
        record.Slots[AttributeSlot::SOPInstanceUID] = "1.2.3.4.5";
        ImageReceivedEvent event;
        event.Attributes = &record;
        event.FileName = "/x/y.dcm";
        int code = StorageEvent::ImageStored + 1;
        QCOMPARE(d->OnImageEvent(&code, &event), 0);
        QTest::qWait(ReceiverDialog::ListFlushMs * 2);
        QCOMPARE(d->List()->topLevelItemCount(), 0);
        QCOMPARE(ModADOconnect::OpenQuery("select count(*) from dcmImage").Data()->Text(0), QString("0"));
        code = StorageEvent::ImageStored;
        QCOMPARE(d->OnImageEvent(&code, &event), 0);
        QTRY_COMPARE(d->List()->topLevelItemCount(), 1);
        QCOMPARE(ModADOconnect::OpenQuery("select count(*) from dcmImage").Data()->Text(0), QString("1"));
    }

    // Start-up: data.mdb is looked for in the working folder only and never
    // made; a second copy shows the first and ends without the database.
    void startUpWithoutDatabase() {
        ModADOconnect::CloseConnection();
        Catalogue::Close();
        QTemporaryDir cwd;
        const QString old = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        ReceiverApp app;
        QCOMPARE(app.InitInstance(), false);
        QDir::setCurrent(old);
        QCOMPARE(MsgBoxTest::Records().size(), 1);
        QCOMPARE(MsgBoxTest::Records()[0].Prompt.section('\n', 0, 0), ReceiverApp::DbOpenFailedText);
        QVERIFY(MsgBoxTest::Records()[0].Prompt.section('\n', 1).contains("data.mdb"));
        QCOMPARE(MsgBoxTest::Records()[0].Title, QString("Pelquin"));
        QVERIFY(!QFile::exists(cwd.filePath("data.mdb")));
        QVERIFY(!WinMsg::FindWindow("DICOM图像接收"));
    }

    // A data.mdb that the catalogue cannot use is refused at the start with
    // the database message and what is wrong on a second line, and is left
    // exactly as it was: nothing in it, not even its journal mode, changes.
    void unusableDatabase_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("problem");
        QTest::newRow("other tables") << "other" << "没有表 Patient";
        QTest::newRow("a column missing") << "column" << "Study 第 19 列应为 AccessDate";
        QTest::newRow("not a database") << "text" << "不是可用的数据库";
        QTest::newRow("no right to write it") << "readonly-file" << "不能读写";
        QTest::newRow("folder takes no log") << "readonly-folder" << "文件夹不能写入";
        QTest::newRow("log of another database beside it") << "foreign-log" << "没有表 Patient";
    }
    void unusableDatabase() {
        QFETCH(QString, how);
        QFETCH(QString, problem);
        ModADOconnect::CloseConnection();
        Catalogue::Close();
        QTemporaryDir cwd;
        const QString db = cwd.filePath("data.mdb");
        if (how == "other") {
            QCOMPARE(sqlite3Run(db, "create table other(a text); insert into other values ('x');"), QString());
        } else if (how == "column") {
            QVERIFY(QFile::copy(ProgramFolder::deliveredFolder() + "/data.mdb", db));
            QCOMPARE(sqlite3Run(db, "drop index idx_Study_AccessDate; alter table Study drop column AccessDate;"), QString());
        } else if (how == "text") {
            QFile f(db);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, 'x'));
        } else {
            QVERIFY(QFile::copy(ProgramFolder::deliveredFolder() + "/data.mdb", db));
        }
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
        if (how == "foreign-log") QVERIFY(PutForeignLog(db));
        const QByteArray before = Checksum(db), logBefore = Checksum(db + "-wal");
        QVERIFY(!before.isEmpty());
        if (how == "readonly-file" && !ReadOnlyFolder::MakeFile(db)) QSKIP("cannot make a file that refuses writing here");
        if (how == "readonly-folder" && !ReadOnlyFolder::Make(cwd.path()))
            QSKIP("cannot make a folder that refuses writing here");
        const QString old = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        ReceiverApp app;
        QCOMPARE(app.InitInstance(), false);
        QDir::setCurrent(old);
        if (how == "readonly-file") ReadOnlyFolder::UndoFile(db);
        if (how == "readonly-folder") ReadOnlyFolder::Undo(cwd.path());
        QCOMPARE(MsgBoxTest::Records().size(), 1);
        const QString prompt = MsgBoxTest::Records()[0].Prompt;
        QCOMPARE(prompt.section('\n', 0, 0), ReceiverApp::DbOpenFailedText);
        QVERIFY2(prompt.section('\n', 1).contains(problem), qPrintable(prompt));
        QCOMPARE(Checksum(db), before);
        QCOMPARE(Checksum(db + "-wal"), logBefore);
        QVERIFY(!Catalogue::IsOpen());
        QVERIFY(!WinMsg::FindWindow("DICOM图像接收"));
    }

    // A database that another program holds past the wait is said to be
    // held, not to be unusable, and is left as it was.
    void heldDatabaseIsSaidToBeHeld() {
        ModADOconnect::CloseConnection();
        Catalogue::Close();
        QTemporaryDir dir;
        const QString db = dir.filePath("data.mdb");
        QVERIFY(QFile::copy(ProgramFolder::deliveredFolder() + "/data.mdb", db));
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray before = Checksum(db);
        {
            DatabaseHold hold(db, "begin immediate");
            QCOMPARE(hold.Error(), QString());
            QCOMPARE(Catalogue::Open(db), QString("数据库正被其他程序使用，请稍后再试"));
            QVERIFY(!Catalogue::IsOpen());
        }
        QCOMPARE(Checksum(db), before);
        QCOMPARE(Catalogue::Open(db), QString());
        Catalogue::Close();
    }

    void secondCopyShowsTheFirst() {
        ModADOconnect::CloseConnection();
        Catalogue::Close();
        QList<uint32_t> got;
        WinMsg::WindowRegistration first("DICOM图像接收", [&](uint32_t msg, int64_t, int64_t) -> int64_t {
            got << msg;
            return 0;
        });
        QVERIFY(first.IsRegistered());
        QTemporaryDir cwd;  // no database here: the second copy must not get that far
        const QString old = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        ReceiverApp app;
        QCOMPARE(app.InitInstance(), false);
        QDir::setCurrent(old);
        QCOMPARE(got, QList<uint32_t>{ReceiverDialog::WM_SHOW_RECEIVER});
        QVERIFY(MsgBoxTest::Records().isEmpty());
        QVERIFY(!Catalogue::IsOpen());
    }
    // A whole run: the window opens from the working folder's database, takes
    // objects, and "退出" ends the run with the service stopped.
    void wholeRun() {
        ModADOconnect::CloseConnection();
        Catalogue::Close();
        m_port = DicomTest::FreePort();
        Profile::WriteString("input", "iport", QString::number(m_port), IniFile::PathOf("options.ini"));
        Profile::WriteString("input", "dir", "dicom", IniFile::PathOf("options.ini"));
        const QString a = make("a.dcm", {{"PatientID", "R1"}, {"Modality", "CR"}, {"SeriesNumber", "1"}});
        const QString old = QDir::currentPath();
        QDir::setCurrent(m_folder->path());
        bool shown = false, found = false;
        QList<bool> responses;
        QObject scope;
        QTimer::singleShot(0, &scope, [&] {
            ReceiverDialog* d = runningWindow();
            if (!d) return;
            shown = d->isVisible();
            found = bool(WinMsg::FindWindow("DICOM图像接收"));
            d->OnStartReceive();
            responses = DicomTest::Send(m_port, {a}).responses();
            d->TrayMenu()->actions()[5]->trigger();
        });
        ReceiverApp app;
        QCOMPARE(app.InitInstance(), false);
        QDir::setCurrent(old);
        QVERIFY(shown);
        QVERIFY(found);
        QCOMPARE(responses, QList<bool>({true}));
        QVERIFY(!app.ThreadsLeft());
        QCOMPARE(dicom_storescp_isrunning(), 0);
        QVERIFY(!WinMsg::FindWindow("DICOM图像接收"));
        QVERIFY(QFile::exists(m_folder->file("dicom/CR/R1/1")));
        m_folder->openDatabase();
        QCOMPARE(RowCount("dcmImage"), 1);
    }

    // Whatever box is open over the window (a refusal, the settings, the
    // about box), the exit command from another program, Esc's command and
    // the tray's "退出" end the run at once, the box closed unanswered.
    void endingWithABoxOpen_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("fromTray");
        QTest::newRow("refusal, exit command") << "refusal" << int(ReceiverDialog::ID_EXIT) << false;
        QTest::newRow("refusal, escape") << "refusal" << int(ReceiverDialog::IDCANCEL) << false;
        QTest::newRow("refusal, tray exit") << "refusal" << 0 << true;
        QTest::newRow("settings, exit command") << "settings" << int(ReceiverDialog::ID_EXIT) << false;
        QTest::newRow("about box, tray exit") << "about" << 0 << true;
    }
    void endingWithABoxOpen() {
        QFETCH(QString, box);
        QFETCH(int, command);
        QFETCH(bool, fromTray);
        std::thread sender;
        runWithABoxOpen(
            [&box](ReceiverDialog* d) {
                if (box == "refusal")
                    d->OnRecordFailed("no such table: Series");
                else if (box == "settings")
                    d->OnSettings();
                else
                    d->OnAbout();
            },
            [&](ReceiverDialog* d, QDialog*) {
                if (fromTray) {
                    d->TrayMenu()->actions()[5]->trigger();
                } else {
                    // From another program: the window takes it in the box's loop.
                    sender = std::thread([command] {
                        WinMsg::SendMessage(WinMsg::FindWindow("DICOM图像接收"), ReceiverDialog::WM_COMMAND, command, 0);
                    });
                }
            });
        if (sender.joinable()) sender.join();
    }

    // Whatever box is open (a refusal or a failed start, with the window
    // shown or hidden in the tray; the settings; the about box), it holds
    // the receiver's window only: the program's other windows, as the tray
    // icon's own is, still take the mouse, and the tray menu's "退出",
    // clicked, ends the run with the box closed unanswered.
    void trayAnswersWhateverBoxIsOpen_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("inTray");
        QTest::newRow("refusal") << "refusal" << false;
        QTest::newRow("refusal, window in the tray") << "refusal" << true;
        QTest::newRow("failed start, window in the tray") << "failed start" << true;
        QTest::newRow("settings") << "settings" << false;
        QTest::newRow("about box") << "about" << false;
    }
    void trayAnswersWhateverBoxIsOpen() {
        QFETCH(QString, box);
        QFETCH(bool, inTray);
        // A window of the program's own outside the receiver's, as the tray
        // icon's is.
        QPushButton other(QStringLiteral("tray"));
        other.setGeometry(600, 600, 40, 20);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        int otherClicks = 0;
        connect(&other, &QPushButton::clicked, [&otherClicks] { ++otherClicks; });
        bool menuShown = false;
        runWithABoxOpen(
            [&](ReceiverDialog* d) {
                if (inTray) d->hide();
                if (box == "refusal") {
                    d->OnRecordFailed("no such table: Series");
                } else if (box == "failed start") {
                    d->ListenPort = 0;
                    d->OnStartReceive();
                } else if (box == "settings") {
                    d->OnSettings();
                } else {
                    d->OnAbout();
                }
            },
            [&](ReceiverDialog* d, QDialog*) {
                QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(20, 10));
                // The menu as the tray icon opens it on a right click; "退出"
                // clicked.
                QMenu* menu = d->TrayMenu();
                menu->popup(QPoint(100, 100));
                menuShown = QTest::qWaitForWindowExposed(menu);
                QAction* exit = menu->actions().value(5);
                QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(exit).center());
            });
        QCOMPARE(otherClicks, 1);
        QVERIFY(menuShown);
    }
};

QTEST_MAIN(TestReceiverWindow)
#include "tst_receiver_window.moc"
