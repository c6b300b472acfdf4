#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "mainwindow/frmMain.h"
#include "platform/msgbox.h"
#include "printing/Frmreport.h"
#include "printing/ReportText.h"

// Printing the report on view: every page as one document on the
// application's printer, then the printed mark in the database and the
// worklist's "完成".
void Frmreport::CmdPrint_Click() {
    Printer& printer = Printer::Instance();
    if (!printer.HasDevice() || Printer::Count() == 0) {
        MsgBox(QStringLiteral("没有安装打印机，请安装后再进行此操作"), vb::vbInformation, QStringLiteral("提示"));
        return;
    }
    // 1. The printer that the settings chose keeps it; each value it refuses
    // leaves that property as it was.
    Settings.ApplyTo(printer);

    // 2. A report is marked printed only when the whole document went to the
    // printer: a render that failed (and said why) marks nothing.
    if (!RenderReport(PrintMode, 0)) return;

    // 3. The mark, for the report the window was opened for.
    FlexGrid* grid = nullptr;
    frmMain& main = frmMain::Get();
    if (main.IsLoaded()) grid = main.MSHFlexGrid1();
    QString key;
    if (OpenStatus == QLatin1String("datarecord"))
        key = EditorKey;
    else if (OpenStatus == QLatin1String("frmmain") && grid)
        key = grid->TextMatrix(grid->RowSel(), frmMain::RptKey);
    else
        return;
    const QueryResult r =
        ModADOconnect::ExecuteSql(QStringLiteral("update reports set obligate8='Y' where ctid=?"), {key});
    // 4.
    if (r.ErrorNumber() != 0) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    // A report deleted meanwhile has no row to mark and none to show.
    if (r.RowsAffected() == 0 || Mmain::MainListMode != 1 || !grid) return;
    const int row = grid->RowSel();
    if (OpenStatus == QLatin1String("frmmain") ||
        grid->TextMatrix(row, frmMain::RptKey).trimmed() == EditorKey.trimmed())
        grid->SetTextMatrix(row, frmMain::RptPrinted, QStringLiteral("完成"));
}
