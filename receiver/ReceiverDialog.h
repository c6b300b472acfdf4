#pragma once
#include "platform/storage.h"
#include <QDialog>
#include <QElapsedTimer>
#include <QIcon>
#include <QString>
#include <QTimer>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

class QAction;
class QDateTime;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTreeWidget;
namespace WinMsg {
class WindowRegistration;
}

// 1 while the last start or stop found the storage service running. Used on
// the window thread only.
extern int ServiceRunning;

// The receiver's window: the list of stored objects, start, stop and
// settings, and the tray icon it hides behind when closed.
class ReceiverDialog : public QDialog {
    Q_OBJECT
public:
    // Window messages (dialog-private ones from WM_USER + 100 on).
    enum : uint32_t {
        WM_CLOSE = 0x0010,
        WM_COMMAND = 0x0111,
        WM_IMAGE_EVENT = 0x0464,
        WM_TRAY_NOTIFY = 0x0465,
        WM_SHOW_RECEIVER = 0x0467,  // a second copy of the program asks to be shown
    };
    // Commands: buttons and tray menu items.
    enum : int {
        IDOK = 1,
        IDCANCEL = 2,
        IDC_START = 1007,
        IDC_STOP = 1011,
        IDC_SETTINGS = 1009,
        ID_START = 32771,
        ID_STOP = 32772,
        ID_EXIT = 32775,
        ID_SETTINGS = 32776,
    };
    static inline const QString Caption = QStringLiteral("DICOM图像接收");
    static inline const QString StartFailedText = QStringLiteral("接收程序启动失败，请重新设置参数!");
    static inline const QString TipStopped = QStringLiteral("DICOM接收(未启动)");
    static inline const QString TipRunning = QStringLiteral("DICOM接收(运行中)");
    // Status lines for objects whose file the receive folder did not take.
    static inline const QString NoSpaceText = QStringLiteral("磁盘空间不足，图像未能保存");
    static inline const QString NotWrittenText = QStringLiteral("接收文件夹无法写入，图像未能保存");
    // The status line of a start on a disk with less room than a study
    // needs; %1 is the room left in MB.
    static inline const QString LowSpaceText = QStringLiteral("接收文件夹所在磁盘仅剩 %1 MB，图像可能无法保存");
    // The room a study needs: several hundred MB for the largest an X-ray
    // department sends (a long fluoroscopy run, a thin-slice CT), with the
    // database's growth on top. Tests change it.
    static inline qint64 MinFreeBytes = qint64(1) << 30;

    explicit ReceiverDialog(QWidget* parent = nullptr);
    ~ReceiverDialog() override;

    int ListenPort = 0;
    QString AeTitle;
    QString ReceiveFolder;

    // False when another window already holds the caption.
    bool IsRegistered() const;

    void OnStartReceive();
    void OnStopReceive();
    void OnSettings();
    // One stored object, on the receiving thread that stored it: recorded,
    // its file put where the catalogue's rows have it, then listed (the row
    // reaches the list a moment later, on the window thread), refused or
    // not. 0 when it has been recorded. A refusal is told on the window
    // thread, never while the sender waits for its answer.
    int OnImageEvent(int* code, ImageReceivedEvent* event);
    // On the window thread: an object was refused or recorded. A run of
    // refusals shows one message box (at most one at a time) and a count in
    // the status bar; a recorded object ends the run.
    void OnRecordFailed(const QString& why);
    void OnRecordSucceeded();
    // On the window thread: an object's file could not be written. The
    // status bar says so, without a box, until an object is recorded.
    void OnNotWritten(int writeError);
    // Objects refused since the last one recorded.
    int FailedInRun() const { return m_failedInRun; }

    // The list keeps the newest rows only: a day's traffic must not grow it.
    static constexpr int MaxListRows = 1000;
    // Rows that arrive together are added together, at most this often.
    static constexpr int ListFlushMs = 250;
    // Left click on the tray icon shows the window; the right button opens
    // the tray menu.
    void OnTrayNotify(int reason);
    // Close box: into the tray (minimised where the desktop has no tray).
    void OnClose();
    // "退出": removes the tray icon and ends the window, and the program.
    void DestroyWindow();
    void OnAbout();
    // A command as the buttons and the tray menu send it.
    void OnCommand(int id);
    // Brings the window back from the tray to the top.
    void ShowFromTray();

    // Controls, for the program's own use and for tests.
    QTreeWidget* List() const { return m_list; }
    QPushButton* ButtonStart() const { return m_start; }
    QPushButton* ButtonStop() const { return m_stop; }
    QPushButton* ButtonSettings() const { return m_settings; }
    QStatusBar* StatusBar() const { return m_statusBar; }
    QString StatusPane(int i) const;
    QSystemTrayIcon* TrayIcon() const { return m_tray; }
    QMenu* TrayMenu() const { return m_trayMenu; }
    // The tray state as set: the icon number (132 stopped, 133 running) and tip.
    int TrayIconId() const { return m_trayIconId; }
    QString TrayTip() const { return m_trayTip; }
    bool TrayShown() const { return m_trayShown; }
    // Greys the tray menu items for the service state.
    void UpdateTrayMenu();

    // The receive time of a list row, "2026-12-13-周日 10:34:56".
    static QString formatReceiveTime(const QDateTime& t);

    // Reads [input] of options.ini into the three settings.
    void LoadSettings();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void reject() override;
    void accept() override;

private:
    void OnInitDialog();
    // The width the receive time column needs for its longest text.
    int receiveTimeWidth() const;
    void setTray(int iconId, const QString& tip);
    void setRunningState(bool running);
    // Pane 0 with a text that may be longer than the pane: shown as far as
    // it fits, whole in its tip.
    void setStatusLine(const QString& text);
    // Pane 0 warns when the receive folder's disk has less room than a study needs.
    void warnIfLowOnSpace();
    int64_t windowProc(uint32_t msg, int64_t wParam, int64_t lParam);
    // Rows of stored objects on their way to the list.
    void queueListRow(const QString& file, int threadNumber);
    void flushList();

    QTreeWidget* m_list = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_settings = nullptr;
    QStatusBar* m_statusBar = nullptr;
    QLabel* m_panes[3] = {};
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    QAction* m_actStart = nullptr;
    QAction* m_actStop = nullptr;
    int m_trayIconId = 0;
    QString m_trayTip;
    bool m_trayShown = false;
    bool m_ending = false;
    struct PendingRow {
        QString file, time;
        int thread;
    };
    std::mutex m_pendingMutex;
    std::deque<PendingRow> m_pending;
    std::atomic<bool> m_flushQueued{false};
    QElapsedTimer m_lastFlush;
    QTimer m_flushTimer;
    // The run of refused objects: its length, and whether its box has been
    // shown; read by the receiving threads to know whether a recorded object
    // ends a run.
    int m_failedInRun = 0;
    std::atomic<bool> m_inFailedRun{false};
    bool m_runBoxShown = false;
    bool m_notWrittenInRun = false;
    bool m_boxOpen = false;
    std::unique_ptr<WinMsg::WindowRegistration> m_registration;
};

// The storage service's callback, on the receiving thread: has the main
// window list the object and waits until it has been recorded.
int StoreScpCallback(int* code, ImageReceivedEvent* event);
// The window that StoreScpCallback delivers to (the application's main
// window). Setting another waits until no callback uses the old one.
void SetReceiverMainWindow(ReceiverDialog* dialog);
