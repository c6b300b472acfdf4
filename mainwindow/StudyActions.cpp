#include "editor/DataRecord.h"
#include "editor/FrmDcmview.h"
#include "editor/ImageTree.h"
#include "editor/ReportImages.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/msgbox.h"
#include "platform/shell.h"

namespace {
// The study list's selection, checked first by every study action: the
// list must hold studies and one must be chosen. emptyTitle is the title of
// the empty-list message. Returns the chosen study's PatientUID, or 0 after
// the message.
qint64 chosenStudy(frmMain& f, const QString& emptyTitle) {
    FlexGrid* grid = f.MSHFlexGrid1();
    if (!f.ListHasRows()) {
        MsgBox(QStringLiteral("当前图像接收列表为空，操作取消"), vb::vbCritical, emptyTitle);
        return 0;
    }
    if (grid->Row() == 0) {
        MsgBox(QStringLiteral("请选择相关图像记录再进行此操作"), vb::vbCritical, QStringLiteral("提示"));
        return 0;
    }
    const QString cell = grid->TextMatrix(grid->RowSel(), frmMain::StdPatientUid).trimmed();
    bool ok = false;
    qint64 uid = cell.toLongLong(&ok);
    if (!ok) {
        // Its whole-number part, as the handle was always taken.
        const double d = cell.toDouble(&ok);
        ok = ok && d >= 1 && d < 9.2e18;
        uid = ok ? qint64(d) : 0;
    }
    return ok && uid >= 1 ? uid : 0;
}
}

// The study list's actions: browse, delete, report, and starting the receiver.
void frmMain::buttnPicview_Click() {
    const qint64 uid = chosenStudy(*this, QStringLiteral("错误"));
    if (uid <= 0) return;
    BuildViewerImageTree(uid);
    FrmDcmview::Get().Show(true);
}

void frmMain::删除图像_Click() {}
void frmMain::buttnPicreport_Click() {}

void frmMain::BuildImageTree(qint64 patientUid) { ImageTree::BuildImageTree(DataRecord::Get().TreeView1(), patientUid); }

void frmMain::BuildViewerImageTree(qint64 patientUid) {
    ImageTree::BuildImageTree(FrmDcmview::Get().TreeView1(), patientUid);
}

void frmMain::ResetImageFolder() { ReportImages::ResetImageFolder(true); }

// The receiver finds data.mdb in its working folder, so it is started in the
// program folder, whatever folder the workstation was started from. Its
// start is not waited for, and a missing program shows nothing.
void frmMain::图像接收_Click() {
    Shell::Execute(QStringLiteral("Open"), App::File(QStringLiteral("pelquin")), QString(), App::Path(),
                   Shell::SW_SHOWNORMAL);
}
