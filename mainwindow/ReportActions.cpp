#include "core/Mmain.h"
#include "editor/DataRecord.h"
#include "editor/ReportLoader.h"
#include "editor/ReportStore.h"
#include "mainwindow/frmMain.h"
#include "platform/msgbox.h"
#include "platform/printer.h"
#include "printing/Frmreport.h"
#include <QDate>

using namespace Mmain;

// The report list's actions: new, view, modify, delete, copy and print, and
// the list patches that the editor's save and delete make.

namespace {
// The user may change the report of this reporting doctor: any report with
// the right to edit other users' reports, otherwise only the user's own.
bool mayChange(const QString& doctor) { return UserRights[2] || doctor == CurrentUserName; }
}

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

void frmMain::查看报告_Click() {
    if (MainListMode != 1) return;
    if (!ListHasRows()) {
        MsgBox(QStringLiteral("当前数据记录为空，不能进行查看操作"), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    FlexGrid* g = MSHFlexGrid1();
    if (!LoadReportIntoEditor(g->TextMatrix(g->RowSel(), RptKey), ReportHandOff::MainView)) return;
    DataRecord::Get().Show(true);
}

void frmMain::复制报告_Click() {
    if (MainListMode != 1) return;
    if (!ListHasRows()) {
        MsgBox(QStringLiteral("当前数据记录为空，不能进行修改操作"), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    FlexGrid* g = MSHFlexGrid1();
    if (!LoadReportIntoEditor(g->TextMatrix(g->RowSel(), RptKey), ReportHandOff::MainCopy)) return;
    DataRecord::Get().Show(true);
}

void frmMain::修改报告_Click() {
    if (MainListMode != 1) return;
    if (!ListHasRows()) {
        MsgBox(QStringLiteral("当前数据记录为空，不能进行修改操作"), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    FlexGrid* g = MSHFlexGrid1();
    if (!mayChange(g->TextMatrix(g->RowSel(), RptDoctor))) {
        MsgBox(QStringLiteral("你没有修改其他人所建报告的权限，操作取消"), vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    if (!LoadReportIntoEditor(g->TextMatrix(g->RowSel(), RptKey), ReportHandOff::MainModify)) return;
    DataRecord::Get().Show(true);
}

void frmMain::删除报告_Click() {
    if (MainListMode != 1) return;
    if (!ListHasRows()) {
        MsgBox(QStringLiteral("当前数据记录为空，不能进行删除操作"), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    FlexGrid* g = MSHFlexGrid1();
    const int row = g->RowSel();
    if (!mayChange(g->TextMatrix(row, RptDoctor))) {
        MsgBox(QStringLiteral("你没有删除其他人所建报告的权限，操作取消"), vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    const QString key = g->TextMatrix(row, RptKey);
    const QString question = QStringLiteral("你将删除X线号为 ") + g->TextMatrix(row, RptXray) +
                             QStringLiteral(" 的报告,删除后将不能恢复,请确认是否删除?");
    // The report as the row shows it; the printed mark does not make
    // another report of it.
    auto snapshot = [](const QStringList& cells) { return cells.mid(0, RptPrinted).join(QChar(0x1f)).toUtf8(); };
    QStringList shown;
    for (int c = 0; c < g->Cols(); ++c) shown << g->TextMatrix(row, c);
    const bool deleted = ReportStore::AskAndDelete(key, question, snapshot(shown), [&](QueryResult* failed) {
        const QStringList stored = StoredReportCells(key, failed);
        return stored.isEmpty() ? QByteArray() : snapshot(stored);
    });
    if (!deleted) return;
    RemoveListRow(ReportRowOf(key));
    for (int i = 0; i < 4; ++i) ImageSlotFlags[i] = false;
}

void frmMain::打印报告_Click() {
    if (Printer::Count() == 0) {
        MsgBox(QStringLiteral("没有安装打印机，请安装后再进行此操作"), vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    if (MainListMode != 1 || !ListHasRows()) {
        MsgBox(QStringLiteral("当前记录集为空，没有需要打印的报告"), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    Frmreport& preview = Frmreport::Get();
    preview.OpenStatus = QStringLiteral("frmmain");
    preview.Show(true);
}

// ------------------------------------------------------------ list patches

int frmMain::ReportRowOf(const QString& key) {
    if (!IsLoaded() || MainListMode != 1 || key.isEmpty()) return -1;
    FlexGrid* g = MSHFlexGrid1();
    if (!ListHasRows()) return -1;
    for (int r = 1; r < g->Rows(); ++r)
        if (g->TextMatrix(r, RptKey) == key) return r;
    return -1;
}

int frmMain::StudyRowOf(const QString& patientUid) {
    if (!IsLoaded() || MainListMode != 2 || patientUid.isEmpty()) return -1;
    FlexGrid* g = MSHFlexGrid1();
    if (!ListHasRows()) return -1;
    for (int r = 1; r < g->Rows(); ++r)
        if (g->TextMatrix(r, StdPatientUid) == patientUid) return r;
    return -1;
}

void frmMain::RemoveListRow(int row) {
    FlexGrid* g = MSHFlexGrid1();
    if (row < 1 || row >= g->Rows()) return;
    if (g->Rows() == 2) {
        // The grid keeps one row below its header: the list then shows that
        // blank row and counts as empty.
        g->SetRows(3);
        g->RemoveItem(row);
        SetListHasRows(g, false);
    } else {
        g->RemoveItem(row);
    }
}

void frmMain::AppendReportRow(const QStringList& cells) {
    FlexGrid* g = MSHFlexGrid1();
    if (ListHasRows())
        g->SetRows(g->Rows() + 1);
    else
        SetListHasRows(g, true);
    const int row = g->Rows() - 1;
    for (int c = 0; c < g->Cols(); ++c) g->SetTextMatrix(row, c, cells.value(c));
    g->SetRow(row);
    g->SetRowSel(row);
    g->SetCol(0);
    g->SetColSel(g->Cols() - 1);
}
