#include "receiver/ReceiverApp.h"
#include "platform/msgbox.h"
#include "platform/storageaside.h"
#include "platform/storagepaths.h"
#include "platform/storage.h"
#include "platform/winmsg.h"
#include "receiver/IniFile.h"
#include "receiver/ReceiverDialog.h"
#include "receiver/RecordReceivedImage.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>

namespace {
// Shows the running copy's window, wherever it is.
bool showRunningCopy() {
    const WinMsg::Window w = WinMsg::FindWindow(ReceiverDialog::Caption);
    if (!w) return false;
    WinMsg::SendMessage(w, ReceiverDialog::WM_SHOW_RECEIVER, 0, 0);
    return true;
}
}

bool ReceiverApp::InitInstance() {
    m_threadsLeft = false;
    SetMsgBoxAppTitle(Title);
    if (showRunningCopy()) return false;

    // data.mdb is the one in the working folder, as a program started
    // without a folder of its own finds it; it is never created, and one
    // that the catalogue cannot use is left as it is.
    const QString database = QDir::current().absoluteFilePath(QStringLiteral("data.mdb"));
    const QString problem = Catalogue::Open(database);
    if (!problem.isEmpty()) {
        MsgBox(DbOpenFailedText + QStringLiteral("\n") + problem, vb::vbOKOnly | vb::vbExclamation);
        return false;
    }
    // The files that a study delete ending half-way left aside go back or go.
    const QString dir = IniFile().ReadString("input", "dir", IniFile::FileName).trimmed();
    if (!dir.isEmpty())
        ReceivedFiles::SettleSetAside(database, ReceivedFiles::ReceiveFolderPath(dir));

    {
        ReceiverDialog dlg;
        if (!dlg.IsRegistered()) {
            // Another copy started at the same moment and won.
            showRunningCopy();
            Catalogue::Close();
            return false;
        }
        SetReceiverMainWindow(&dlg);
        QEventLoop loop;
        QObject::connect(&dlg, &QDialog::finished, &loop, &QEventLoop::quit);
        dlg.show();
        loop.exec();

        // Stop accepting; objects already on their way to the window are
        // still recorded while the receiving threads end.
        dicom_storescp_terminate();
        QElapsedTimer t;
        t.start();
        bool done = dicom_storescp_wait(0);
        while (!done && t.elapsed() < ExitWaitMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            done = dicom_storescp_wait(20);
        }
        SetReceiverMainWindow(nullptr);
        m_threadsLeft = !done;
    }
    Catalogue::Close();
    return false;
}
