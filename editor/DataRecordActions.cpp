// The editor's own record actions (new, edit, copy, empty, delete) and its
// print button. They move the form between its states: a new report being
// typed, a saved report being edited or viewed, and the emptied form a
// delete leaves; a state is which fields and buttons are enabled together
// with Savebj and UpdateId.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "editor/DataRecord.h"
#include "editor/ReportStore.h"
#include "mainwindow/frmMain.h"
#include "platform/msgbox.h"
#include "platform/printer.h"
#include "printing/Frmreport.h"
#include <QDate>

using namespace Mmain;

namespace {
void enable(ThemedButton* b, bool on) { b->SetDispProperty(ThemedButton::DispEnabled, on ? -1 : 0); }

// Any report with the right to edit other users' reports, otherwise only the
// user's own: the reporting doctor is the signed-in user, exactly.
bool mayChange(DataRecord& f) { return UserRights[2] || f.Text12()->Text() == CurrentUserName; }

// The buttons of a report being typed: new, copied or edited.
void editingButtons(DataRecord& f) {
    for (ThemedButton* b : {f.ButtnNew(), f.ButtnEnable(), f.ButtnDel(), f.ButtnCopy(), f.ButtnPrint()})
        enable(b, false);
    for (ThemedButton* b : {f.ButtnSave(), f.Buttnmbzr(), f.ButtnSwmb(), f.ButtnClear()}) enable(b, true);
}

// Every field empty but those with a default.
void emptyFields(DataRecord& f) {
    for (QWidget* w : f.EditFields()) {
        if (auto* t = qobject_cast<ThemedTextBox*>(w))
            t->SetText(QString());
        else if (auto* a = qobject_cast<ThemedTextArea*>(w))
            a->SetText(QString());
        else if (auto* c = qobject_cast<ComboBox*>(w))
            c->SetText(QString());
    }
    f.Text3()->SetText(QStringLiteral("男"));
    f.Text9()->SetText(QDate::currentDate().toString(Qt::ISODate));
    f.Text10()->SetText(QStringLiteral("1"));
    f.ComboAge()->SetText(QStringLiteral("岁"));
    f.Text12()->SetText(CurrentUserName);
}

// The four image slots emptied, and the viewer and the study's tree.
void emptyImageArea(DataRecord& f) {
    f.EmptyImageSlots();
    f.ClearViewer();
}
}

void DataRecord::ButtnNew_Click() {
    Savebj = QStringLiteral("insert");
    UpdateId = QString();
    SetEditFieldsEnabled(true);
    emptyFields(*this);
    enable(Addpic(), true);
    Text1()->setFocus();
    emptyImageArea(*this);
    editingButtons(*this);
}

void DataRecord::ButtnEnable_Click() {
    if (!mayChange(*this)) {
        MsgBox(QStringLiteral("你没有修改其他人所建报告的权限，操作取消"), vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    SetEditFieldsEnabled(true);
    enable(Addpic(), true);
    editingButtons(*this);
    Savebj = QStringLiteral("update");
}

void DataRecord::ButtnCopy_Click() {
    Savebj = QStringLiteral("insert");
    UpdateId = QString();
    SetEditFieldsEnabled(true);
    enable(Addpic(), true);
    Text9()->SetText(QDate::currentDate().toString(Qt::ISODate));
    Text12()->SetText(CurrentUserName);
    // The pictures, their flags and the study's tree stay: the copy is saved
    // with the same images and the same study link.
    editingButtons(*this);
}

void DataRecord::ButtnClear_Click() {
    if (!Text1()->isEnabled()) return;
    emptyFields(*this);
    Text1()->setFocus();
}

void DataRecord::ButtnDel_Click() {
    if (UpdateId.isEmpty()) {
        MsgBox(QStringLiteral("新建状态下不能删除报告记录"), vb::vbCritical, QStringLiteral("系统错误"));
        return;
    }
    if (!mayChange(*this)) {
        MsgBox(QStringLiteral("你没有删除其他人所建报告的权限，操作取消"), vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    // The report and its study's link go together; a failure changes nothing.
    const QString key = UpdateId.trimmed();
    const qint64 ctid = key.toLongLong();
    QStringList freed;
    // The report as this editor read or last saved it.
    const QByteArray shown = LoadedStampId == UpdateId ? LoadedStamp : QByteArray();
    if (!ReportStore::AskAndDelete(key, QStringLiteral("你将删除本报告,删除后将不能恢复,请确认是否删除?"), shown,
                                   [ctid](QueryResult* failed) { return ReportStore::StoredReportStamp(ctid, failed); },
                                   &freed))
        return;

    frmMain& main = frmMain::Get();
    if (UpdateTable && main.IsLoaded()) {
        if (MainListMode == 1) {
            main.RemoveListRow(main.ReportRowOf(key));
        } else if (MainListMode == 2) {
            for (const QString& uid : freed) {
                const int row = main.StudyRowOf(uid);
                if (row < 1) continue;
                main.MSHFlexGrid1()->SetTextMatrix(row, frmMain::StdStatus, QStringLiteral("新"));
                main.MSHFlexGrid1()->SetTextMatrix(row, frmMain::StdReportKey, QString());
            }
        }
    }

    SetEditFieldsEnabled(false);
    emptyFields(*this);
    enable(Addpic(), false);
    emptyImageArea(*this);
    UpdateId = QString();
    enable(ButtnNew(), MainListMode != 2);
    for (ThemedButton* b : {ButtnEnable(), ButtnDel(), ButtnPrint(), ButtnCopy()}) enable(b, false);
}

void DataRecord::ButtnPrint_Click() {
    if (Printer::Count() == 0) {
        MsgBox(QStringLiteral("未打印机，安装打印机后才能使用打印设置功能。"), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    if (Text1()->Text().isEmpty() || Text1()->isEnabled()) {
        MsgBox(QStringLiteral("新建状态或修改状态下不能进行此操作，请保存报告后打印"), vb::vbCritical,
               QStringLiteral("错误"));
        return;
    }
    Frmreport& preview = Frmreport::Get();
    preview.OpenStatus = QStringLiteral("datarecord");
    preview.EditorKey = UpdateIdout();
    preview.Show(true);
}
