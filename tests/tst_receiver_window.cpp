// The receiver's window, settings dialog and start-up, in this process, with
// storescu as the sending device.
#include "core/ModADOconnect.h"
#include "platform/app.h"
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
#include "support/dicomfiles.h"
#include "support/fixture.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUuid>
#include <QtTest>
#include <memory>

namespace {
QString ini(const QString& key) { return Profile::GetString("input", key, IniFile::PathOf("options.ini"), 254); }

// Runs code once the modal dialog of the given type is up.
template <class Dialog>
void whenModal(std::function<void(Dialog*)> f) {
    QTimer::singleShot(0, [f] {
        auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!d) {
            // Not up yet.
            whenModal<Dialog>(f);
            return;
        }
        f(d);
    });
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

private Q_SLOTS:
    void initTestCase() {
        qputenv("KELVORA_WINMSG_SCOPE", QUuid::createUuid().toByteArray(QUuid::WithoutBraces));
        SetMsgBoxAppTitle("Pelquin");
    }
    void init() {
        m_folder = std::make_unique<ProgramFolder>();
        QVERIFY(m_folder->ok());
        m_folder->openDatabase();
        MsgBoxTest::Install();
        MsgBoxTest::Clear();
        ServiceRunning = 0;
    }
    void cleanup() {
        dicom_storescp_terminate();
        // Objects on their way to a window are answered while we wait.
        for (int i = 0; i < 500 && !dicom_storescp_wait(10); ++i) QCoreApplication::processEvents();
        SetReceiverMainWindow(nullptr);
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
        QCOMPARE(list->columnWidth(0), 400);
        QCOMPARE(list->columnWidth(1), 160);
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
        QCOMPARE(list->topLevelItemCount(), 2);
        // The newest row is on top.
        QVERIFY(list->topLevelItem(0)->text(0).endsWith("/CR/W1/2/" + QFileInfo(list->topLevelItem(0)->text(0)).fileName()));
        QVERIFY(list->topLevelItem(1)->text(0).contains("/CR/W1/1/"));
        QVERIFY(QFile::exists(list->topLevelItem(0)->text(0)));
        static const QRegularExpression time("^\\d{4}-\\d\\d-\\d\\d-(Mon|Tue|Wed|Thu|Fri|Sat|Sun) \\d\\d:\\d\\d:\\d\\d$");
        QVERIFY2(time.match(list->topLevelItem(0)->text(1)).hasMatch(), qPrintable(list->topLevelItem(0)->text(1)));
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

    // An object whose rows cannot be written stays listed, its sender is
    // refused, and sent again later it is recorded.
    void unrecordedObjectIsRefused() {
        auto d = window();
        const QString a = make("a.dcm", {{"PatientID", "F1"}, {"Modality", "CR"}});
        QVERIFY(!a.isEmpty());
        d->OnStartReceive();
        QCOMPARE(ModADOconnect::ExecuteSql("alter table Series rename to SeriesAway").ErrorNumber(), 0);
        QCOMPARE(DicomTest::Send(m_port, {a}).responses(), QList<bool>({false}));
        QCOMPARE(d->List()->topLevelItemCount(), 1);
        QCOMPARE(MsgBoxTest::Records().size(), 1);
        QCOMPARE(RowCount("Patient"), 0);
        QCOMPARE(ModADOconnect::ExecuteSql("alter table SeriesAway rename to Series").ErrorNumber(), 0);
        QCOMPARE(DicomTest::Send(m_port, {a}).responses(), QList<bool>({true}));
        QCOMPARE(RowCount("dcmImage"), 1);
        QCOMPARE(d->List()->topLevelItemCount(), 2);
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
        QCOMPARE(d->List()->topLevelItemCount(), 2);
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
        QCOMPARE(d->List()->topLevelItemCount(), 1);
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
        whenModal<ReceiverSettingsDialog>([](ReceiverSettingsDialog* s) {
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
        whenModal<ReceiverSettingsDialog>([](ReceiverSettingsDialog* s) {
            s->Edit1000()->setText("OTHER");
            s->Edit1002()->setText("5000");
            s->ButtonQuit()->click();
        });
        d->OnCommand(ReceiverDialog::ID_SETTINGS);
        QCOMPARE(ini("iport"), before);
        QCOMPARE(ini("AEtitle"), QString("PELQUIN"));
        QCOMPARE(d->ListenPort, m_port);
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
                QTimer::singleShot(10, pickItem);
                return;
            }
            for (QAction* a : menu->actions()) items << a->text();
            whenModal<AboutDialog>([&](AboutDialog* about) {
                shown = about->windowTitle();
                about->accept();
            });
            menu->actions().value(0)->trigger();
            menu->close();
        };
        QTimer::singleShot(0, pickItem);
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
        QCOMPARE(d->List()->topLevelItemCount(), 0);
        QCOMPARE(ModADOconnect::OpenQuery("select count(*) from dcmImage").Data()->Text(0), QString("0"));
        code = StorageEvent::ImageStored;
        QCOMPARE(d->OnImageEvent(&code, &event), 0);
        QCOMPARE(d->List()->topLevelItemCount(), 1);
        QCOMPARE(ModADOconnect::OpenQuery("select count(*) from dcmImage").Data()->Text(0), QString("1"));
    }

    // Start-up: data.mdb is looked for in the working folder only and never
    // made; a second copy shows the first and ends without the database.
    void startUpWithoutDatabase() {
        ModADOconnect::CloseConnection();
        QTemporaryDir cwd;
        const QString old = QDir::currentPath();
        QDir::setCurrent(cwd.path());
        ReceiverApp app;
        QCOMPARE(app.InitInstance(), false);
        QDir::setCurrent(old);
        QCOMPARE(MsgBoxTest::Records().size(), 1);
        QCOMPARE(MsgBoxTest::Records()[0].Prompt, ReceiverApp::DbOpenFailedText);
        QCOMPARE(MsgBoxTest::Records()[0].Title, QString("Pelquin"));
        QVERIFY(!QFile::exists(cwd.filePath("data.mdb")));
        QVERIFY(!WinMsg::FindWindow("DICOM图像接收"));
    }
    void secondCopyShowsTheFirst() {
        ModADOconnect::CloseConnection();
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
        QVERIFY(!ModADOconnect::IsOpen());
    }
    // A whole run: the window opens from the working folder's database, takes
    // objects, and "退出" ends the run with the service stopped.
    void wholeRun() {
        ModADOconnect::CloseConnection();
        m_port = DicomTest::FreePort();
        Profile::WriteString("input", "iport", QString::number(m_port), IniFile::PathOf("options.ini"));
        Profile::WriteString("input", "dir", "dicom", IniFile::PathOf("options.ini"));
        const QString a = make("a.dcm", {{"PatientID", "R1"}, {"Modality", "CR"}, {"SeriesNumber", "1"}});
        const QString old = QDir::currentPath();
        QDir::setCurrent(m_folder->path());
        bool shown = false, found = false;
        QList<bool> responses;
        QTimer::singleShot(0, [&] {
            ReceiverDialog* d = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* r = qobject_cast<ReceiverDialog*>(w)) d = r;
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
};

QTEST_MAIN(TestReceiverWindow)
#include "tst_receiver_window.moc"
