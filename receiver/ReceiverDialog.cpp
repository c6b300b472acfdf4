#include "receiver/ReceiverDialog.h"
#include "platform/msgbox.h"
#include "platform/storagepaths.h"
#include "platform/winmsg.h"
#include "receiver/AboutDialog.h"
#include "receiver/IniFile.h"
#include "receiver/RecordReceivedImage.h"
#include "receiver/ReceiverSettingsDialog.h"
#include "receiver/Resources.h"
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QStorageInfo>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <shared_mutex>

using ReceiverResources::Font9;

int ServiceRunning = 0;

namespace {
// The main window, and a lock that keeps it alive while a receiving thread
// hands it an object.
std::shared_mutex g_mainWindowLock;
ReceiverDialog* g_mainWindow = nullptr;
}

void SetReceiverMainWindow(ReceiverDialog* dialog) {
    std::unique_lock<std::shared_mutex> lk(g_mainWindowLock);
    g_mainWindow = dialog;
}

int StoreScpCallback(int* code, ImageReceivedEvent* event) {
    std::shared_lock<std::shared_mutex> lk(g_mainWindowLock);
    // Not recorded unless a window takes it: one that has ended leaves the
    // object unacknowledged.
    return g_mainWindow ? g_mainWindow->OnImageEvent(code, event) : -1;
}

ReceiverDialog::ReceiverDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("SimSun"));
    f.setPointSize(9);
    setFont(f);
    setFixedSize(Font9.X(460), Font9.Y(192));

    m_list = new QTreeWidget(this);
    m_list->setObjectName("1006");
    m_list->setGeometry(Font9.Rect(1, 31, 457, 146));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { flushList(); });

    auto button = [this](const QString& text, const char* id, const QRect& r) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(id);
        b->setGeometry(r);
        b->setAutoDefault(false);
        return b;
    };
    m_start = button(QStringLiteral("开始接收"), "1007", Font9.Rect(356, 7, 50, 14));
    m_stop = button(QStringLiteral("断开连接"), "1011", Font9.Rect(408, 7, 50, 14));
    m_settings = button(QStringLiteral("参数设置"), "1009", Font9.Rect(1, 9, 54, 15));
    m_stop->setEnabled(false);
    connect(m_start, &QPushButton::clicked, this, [this] { OnCommand(IDC_START); });
    connect(m_stop, &QPushButton::clicked, this, [this] { OnCommand(IDC_STOP); });
    connect(m_settings, &QPushButton::clicked, this, [this] { OnCommand(IDC_SETTINGS); });

    m_trayMenu = new QMenu(this);
    m_actStart = m_trayMenu->addAction(QStringLiteral("开始接收"), this, [this] { OnCommand(ID_START); });
    m_actStop = m_trayMenu->addAction(QStringLiteral("断开连接"), this, [this] { OnCommand(ID_STOP); });
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(QStringLiteral("参数设置"), this, [this] { OnCommand(ID_SETTINGS); });
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(QStringLiteral("退出"), this, [this] { OnCommand(ID_EXIT); });
    connect(m_trayMenu, &QMenu::aboutToShow, this, [this] { UpdateTrayMenu(); });

    // A box or dialog over the window is modal to it alone: the tray icon
    // and its menu still answer while one waits, "退出" among them.
    SetMsgBoxOwner(this);

    m_registration = std::make_unique<WinMsg::WindowRegistration>(
        Caption, [this](uint32_t msg, int64_t w, int64_t l) { return windowProc(msg, w, l); });

    OnInitDialog();
}

ReceiverDialog::~ReceiverDialog() {
    {
        std::unique_lock<std::shared_mutex> lk(g_mainWindowLock);
        if (g_mainWindow == this) g_mainWindow = nullptr;
    }
    if (m_tray) m_tray->hide();
}

bool ReceiverDialog::IsRegistered() const { return m_registration && m_registration->IsRegistered(); }

void ReceiverDialog::OnInitDialog() {
    m_list->setHeaderLabels({QStringLiteral("接收文件"), QStringLiteral("接收时间"), QStringLiteral("接收线程")});
    m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // 160 pixels hold the receive time in a narrow font only: the column
    // takes the time's whole width where that is more, from the file
    // column, so that the thread column stays in view.
    const int timeWidth = qMax(160, receiveTimeWidth());
    m_list->setColumnWidth(0, qMax(200, 400 - (timeWidth - 160)));
    m_list->setColumnWidth(1, timeWidth);
    m_list->setColumnWidth(2, 100);

    LoadSettings();

    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) { OnTrayNotify(r); });
    setTray(132, TipStopped);
    m_trayShown = true;
    if (QSystemTrayIcon::isSystemTrayAvailable()) m_tray->show();

    m_statusBar = new QStatusBar(this);
    m_statusBar->setSizeGripEnabled(false);
    const int barHeight = m_statusBar->sizeHint().height();
    m_statusBar->setGeometry(0, height() - barHeight, width(), barHeight);
    for (QLabel*& pane : m_panes) {
        pane = new QLabel(m_statusBar);
        pane->setTextFormat(Qt::PlainText);
    }
    m_panes[0]->setFixedWidth(qMax(0, width() - 250));
    m_panes[1]->setFixedWidth(100);
    m_panes[1]->setText(QStringLiteral("类型：X线"));
    m_panes[2]->setText(QStringLiteral("Pelquin 1.0"));
    m_statusBar->addWidget(m_panes[0]);
    m_statusBar->addWidget(m_panes[1]);
    m_statusBar->addWidget(m_panes[2], 1);
    m_panes[0]->setText(TipStopped);

    setWindowIcon(ReceiverResources::ProgramIcon());
    UpdateTrayMenu();
    m_list->setFocus();
}

void ReceiverDialog::LoadSettings() {
    IniFile ini;
    AeTitle = ini.ReadString("input", "AEtitle", IniFile::FileName);
    ListenPort = ini.ReadInt("input", "iport", IniFile::FileName);
    ReceiveFolder = ini.ReadString("input", "dir", IniFile::FileName);
}

QString ReceiverDialog::StatusPane(int i) const { return i >= 0 && i < 3 && m_panes[i] ? m_panes[i]->text() : QString(); }

void ReceiverDialog::setTray(int iconId, const QString& tip) {
    m_trayIconId = iconId;
    m_trayTip = tip;
    m_tray->setIcon(iconId == 133 ? ReceiverResources::TrayRunningIcon() : ReceiverResources::TrayStoppedIcon());
    m_tray->setToolTip(tip);
}

void ReceiverDialog::setRunningState(bool running) {
    m_start->setEnabled(!running);
    m_settings->setEnabled(!running);
    m_stop->setEnabled(running);
    m_panes[0]->setText(running ? TipRunning : TipStopped);
    UpdateTrayMenu();
}

void ReceiverDialog::UpdateTrayMenu() {
    m_actStart->setEnabled(ServiceRunning != 1);
    m_actStop->setEnabled(ServiceRunning == 1);
}

void ReceiverDialog::OnStartReceive() {
    dicom_storescp_execute(ListenPort, AeTitle, ReceivedFiles::ReceiveFolderPath(ReceiveFolder), StoreScpCallback);
    if (dicom_storescp_isrunning()) {
        ServiceRunning = 1;
        setRunningState(true);
        setTray(133, TipRunning);
        warnIfLowOnSpace();
    } else {
        ServiceRunning = 0;
        setRunningState(false);
        MsgBox(StartFailedText, vb::vbOKOnly | vb::vbExclamation);
    }
}

void ReceiverDialog::warnIfLowOnSpace() {
    const QStorageInfo disk(ReceivedFiles::ReceiveFolderPath(ReceiveFolder));
    if (!disk.isValid() || !disk.isReady()) return;
    const qint64 free = disk.bytesAvailable();
    if (free < 0 || free >= MinFreeBytes) return;
    setStatusLine(LowSpaceText.arg(free / (1024 * 1024)));
}

void ReceiverDialog::OnStopReceive() {
    dicom_storescp_terminate();
    if (dicom_storescp_isrunning()) {
        ServiceRunning = 1;
        setRunningState(true);
    } else {
        ServiceRunning = 0;
        setRunningState(false);
        setTray(132, TipStopped);
    }
    {
        std::lock_guard<std::mutex> lk(m_pendingMutex);
        m_pending.clear();
    }
    m_list->clear();
}

void ReceiverDialog::OnSettings() {
    ReceiverSettingsDialog dlg(this);
    dlg.setWindowModality(Qt::WindowModal);
    if (dlg.exec() == QDialog::Accepted) LoadSettings();
}

int ReceiverDialog::OnImageEvent(int* code, ImageReceivedEvent* event) {
    if (code && *code == StorageEvent::NotWritten && event) {
        m_inFailedRun = true;
        const int error = event->WriteError;
        QMetaObject::invokeMethod(this, [this, error] { OnNotWritten(error); }, Qt::QueuedConnection);
        return 0;
    }
    if (!code || *code != StorageEvent::ImageStored || !event) return 0;
    QString why;
    // Recorded first, so that the list names the file where the catalogue
    // has put it.
    const bool recorded = RecordReceivedImage(event->Attributes, &why, event);
    queueListRow(QString::fromStdString(event->FileName), event->ThreadNumber);
    if (recorded) {
        if (m_inFailedRun) QMetaObject::invokeMethod(this, [this] { OnRecordSucceeded(); }, Qt::QueuedConnection);
        return 0;
    }
    m_inFailedRun = true;
    QMetaObject::invokeMethod(this, [this, why] { OnRecordFailed(why); }, Qt::QueuedConnection);
    return 1;
}

QString ReceiverDialog::formatReceiveTime(const QDateTime& t) {
    // The weekday as a Chinese system names it (周日), whatever the locale
    // the program was started in; the rest is digits in every locale.
    static const QLocale chinese(QLocale::Chinese, QLocale::China);
    return chinese.toString(t, QStringLiteral("yyyy-MM-dd-ddd HH:mm:ss"));
}

int ReceiverDialog::receiveTimeWidth() const {
    const QFontMetrics fm(m_list->font());
    int widest = 0;
    for (int day = 0; day < 7; ++day)
        widest = qMax(widest, fm.horizontalAdvance(formatReceiveTime(QDateTime(QDate(2088, 8, 22).addDays(day), QTime(18, 58, 58)))));
    // The item's text margins on both sides, and a little room.
    const int margin = m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 1;
    return widest + 2 * margin + 4;
}

void ReceiverDialog::queueListRow(const QString& file, int threadNumber) {
    const QString time = formatReceiveTime(QDateTime::currentDateTime());
    {
        std::lock_guard<std::mutex> lk(m_pendingMutex);
        m_pending.push_back({file, time, threadNumber});
        if (int(m_pending.size()) > MaxListRows) m_pending.pop_front();
    }
    if (m_flushQueued.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            const qint64 wait = m_lastFlush.isValid() ? ListFlushMs - m_lastFlush.elapsed() : 0;
            if (wait <= 0)
                flushList();
            else if (!m_flushTimer.isActive())
                m_flushTimer.start(int(wait));
        },
        Qt::QueuedConnection);
}

// Adds the waiting rows on top, newest first, in one insertion, and lets the
// oldest go beyond the bound: the list's cost stays the same all day.
void ReceiverDialog::flushList() {
    m_flushQueued = false;
    std::deque<PendingRow> rows;
    {
        std::lock_guard<std::mutex> lk(m_pendingMutex);
        rows.swap(m_pending);
    }
    m_lastFlush.restart();
    if (rows.empty()) return;
    QList<QTreeWidgetItem*> items;
    items.reserve(qsizetype(rows.size()));
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, it->file);
        item->setText(1, it->time);
        item->setText(2, QString::number(it->thread));
        items << item;
    }
    m_list->setUpdatesEnabled(false);
    m_list->insertTopLevelItems(0, items);
    for (int n = m_list->topLevelItemCount(); n > MaxListRows; --n) delete m_list->takeTopLevelItem(n - 1);
    m_list->setUpdatesEnabled(true);
}

void ReceiverDialog::setStatusLine(const QString& text) {
    m_panes[0]->setText(m_panes[0]->fontMetrics().elidedText(text, Qt::ElideRight, m_panes[0]->width()));
    m_panes[0]->setToolTip(text);
}

void ReceiverDialog::OnRecordFailed(const QString& why) {
    ++m_failedInRun;
    m_inFailedRun = true;
    // The count first; the reason as far as the pane holds it.
    setStatusLine(QStringLiteral("%1 个图像未能登记：%2").arg(m_failedInRun).arg(why));
    // One box for a run of refusals, and never two at once: the count goes
    // on in the status bar while the box waits for its OK.
    if (m_runBoxShown || m_boxOpen || m_ending) return;
    m_runBoxShown = true;
    m_boxOpen = true;
    MsgBox(why, vb::vbOKOnly | vb::vbExclamation);
    m_boxOpen = false;
}

void ReceiverDialog::OnNotWritten(int writeError) {
    m_inFailedRun = true;
    // Told once for a run: a full disk refuses every object that follows,
    // and a box would wait for someone who may not be there.
    if (m_notWrittenInRun) return;
    m_notWrittenInRun = true;
    const QString text = StorageEvent::OutOfSpace(writeError) ? NoSpaceText : NotWrittenText;
    setStatusLine(text);
    if (m_tray->isVisible()) m_tray->showMessage(Caption, text, QSystemTrayIcon::Warning);
}

void ReceiverDialog::OnRecordSucceeded() {
    m_inFailedRun = false;
    if (m_failedInRun == 0 && !m_notWrittenInRun) return;
    m_failedInRun = 0;
    m_notWrittenInRun = false;
    m_runBoxShown = false;
    m_panes[0]->setText(ServiceRunning ? TipRunning : TipStopped);
    m_panes[0]->setToolTip(QString());
}

void ReceiverDialog::OnTrayNotify(int reason) {
    if (reason == QSystemTrayIcon::Trigger) ShowFromTray();
    // The right button's menu is opened by the tray icon itself; a shown
    // window comes to the front with it, a hidden one stays hidden.
    if (reason == QSystemTrayIcon::Context && isVisible() && !isMinimized()) {
        raise();
        activateWindow();
    }
}

void ReceiverDialog::ShowFromTray() {
    showNormal();
    raise();
    activateWindow();
}

void ReceiverDialog::OnClose() {
    // Without a tray to come back from, the window only goes to the task bar.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void ReceiverDialog::DestroyWindow() {
    m_ending = true;
    m_tray->hide();
    m_trayShown = false;
    QDialog::done(QDialog::Rejected);
    // A box or dialog open over the window (a refusal, the settings, the
    // about box) holds the program in a loop of its own until it is
    // answered; each is closed unanswered, so that the program ends now
    // whatever is open.
    for (QWidget* popup = QApplication::activePopupWidget(), *last = nullptr; popup && popup != last;
         last = popup, popup = QApplication::activePopupWidget())
        popup->close();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d != this && d->isVisible()) d->done(QDialog::Rejected);
}

void ReceiverDialog::OnAbout() {
    AboutDialog about(this);
    about.setWindowModality(Qt::WindowModal);
    about.exec();
}

void ReceiverDialog::OnCommand(int id) {
    switch (id) {
    case IDC_START:
    case ID_START: OnStartReceive(); break;
    case IDC_STOP:
    case ID_STOP: OnStopReceive(); break;
    case IDC_SETTINGS:
    case ID_SETTINGS: OnSettings(); break;
    case ID_EXIT:
    case IDOK:
    case IDCANCEL: DestroyWindow(); break;
    default: break;
    }
}

int64_t ReceiverDialog::windowProc(uint32_t msg, int64_t wParam, int64_t) {
    switch (msg) {
    case WM_SHOW_RECEIVER: ShowFromTray(); return 1;
    case WM_CLOSE: OnClose(); return 0;
    case WM_COMMAND: OnCommand(int(wParam & 0xffff)); return 0;
    default: return 0;
    }
}

void ReceiverDialog::closeEvent(QCloseEvent* e) {
    e->ignore();
    if (!m_ending) OnClose();
}

void ReceiverDialog::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter on a button presses it; anywhere else it is the dialog's OK,
        // which ends the program.
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isEnabled())
            b->click();
        else
            accept();
        return;
    case Qt::Key_Escape: reject(); return;
    default: QDialog::keyPressEvent(e);
    }
}

void ReceiverDialog::contextMenuEvent(QContextMenuEvent* e) {
    // Qt cannot add an item to the window manager's system menu, so the
    // about box is offered in the window's own context menu.
    QMenu menu(this);
    menu.addAction(QStringLiteral("关于 Pelquin(&A)..."), this, [this] { OnAbout(); });
    menu.exec(e->globalPos());
}

void ReceiverDialog::reject() { DestroyWindow(); }
void ReceiverDialog::accept() { DestroyWindow(); }
