#include "core/Mmain.h"
#include "editor/DataRecord.h"
#include "mainwindow/frmMain.h"
#include <QDate>

using namespace Mmain;

// The report list's actions: new, view, modify, delete, copy and print.

// A new report is dated today when it is saved, so the list turns to today
// first; then the editor opens empty, with its defaults, ready for entry.
void frmMain::新建报告_Click() {
    const QDate today = QDate::currentDate();
    if (DTPicker1()->Value() != today) {
        DTPicker1()->SetValue(today);
        FillReportList(ReportSelect());
    }
    DataRecord& f = DataRecord::Get();
    f.SetEditFieldsEnabled(true);
    f.Addpic()->SetDispProperty(ThemedButton::DispEnabled, -1);
    for (ThemedButton* b : {f.ButtnNew(), f.ButtnEnable(), f.ButtnDel(), f.ButtnCopy(), f.ButtnPrint()})
        b->SetDispProperty(ThemedButton::DispEnabled, 0);
    for (int i = 0; i < 4; ++i) ImageSlotFlags[i] = false;
    f.SetViewSytle(QStringLiteral("0"));
    f.UpdateTable = true;
    f.Savebj = QStringLiteral("insert");
    f.UpdateId = QString();
    f.Show(true);
}

void frmMain::查看报告_Click() {}
void frmMain::修改报告_Click() {}
void frmMain::删除报告_Click() {}
void frmMain::复制报告_Click() {}
void frmMain::打印报告_Click() {}
