#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/shell.h"

// The study list's actions: browse, delete, report, and starting the receiver.
void frmMain::buttnPicview_Click() {}
void frmMain::删除图像_Click() {}
void frmMain::buttnPicreport_Click() {}

// The receiver finds data.mdb in its working folder, so it is started in the
// program folder, whatever folder the workstation was started from. Its
// start is not waited for, and a missing program shows nothing.
void frmMain::图像接收_Click() {
    Shell::Execute(QStringLiteral("Open"), App::File(QStringLiteral("pelquin")), QString(), App::Path(),
                   Shell::SW_SHOWNORMAL);
}
