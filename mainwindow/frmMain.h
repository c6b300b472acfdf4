#pragma once
#include "core/ModADOconnect.h"
#include "platform/datepicker.h"
#include "platform/flexgrid.h"
#include "platform/forms.h"
#include "platform/linecontrol.h"
#include "platform/menubar.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include <QAction>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <memory>

namespace WinMsg {
class WindowRegistration;
}

// The workstation's main window: maximised, captioned with the product name
// "Kelvora" (the receiver finds it by that exact caption), with the menu bar,
// the tool bar, the list panel with the two list buttons and the date, the
// worklist grid and the status line. Every other form is opened from here.
//
// Each action has one procedure, reached alike from its menu item (names
// ending in "m"), its pop-up item and its tool-bar button.
class frmMain : public Form {
    Q_OBJECT
public:
    static frmMain& Get();

    // The worklist grid's columns (report list, then study list).
    enum ReportColumn { RptXray = 0, RptName = 1, RptDoctor = 6, RptKey = 10, RptPrinted = 11 };
    enum StudyColumn { StdPatientUid = 0, StdStatus = 8, StdReportKey = 9 };
    static constexpr int32_t FilledSelColor = int32_t(0x80000010);  // button shadow

    // Controls.
    FORM_CONTROL(ThemedMenuBar, ucQLmenuBarV31)
    FORM_CONTROL(QWidget, Client)
    FORM_CONTROL(PictureBox, Pictool)
    FORM_CONTROL(ThemedButton, ButtnNew)
    FORM_CONTROL(ThemedButton, buttnview)
    FORM_CONTROL(ThemedButton, buttnfix)
    FORM_CONTROL(ThemedButton, ButtnDel)
    FORM_CONTROL(ThemedButton, ButtnPrint)
    FORM_CONTROL(ThemedButton, buttnPicview)
    FORM_CONTROL(ThemedButton, ButtnPicDel)
    FORM_CONTROL(ThemedButton, buttnPicreport)
    FORM_CONTROL(ThemedButton, ButtnFind)
    FORM_CONTROL(ThemedButton, ButtnGraph)
    FORM_CONTROL(LineControl, Linetool1)
    FORM_CONTROL(LineControl, Linetool2)
    FORM_CONTROL(PictureBox, Picgl)
    FORM_CONTROL(ThemedButton, BtnList1)
    FORM_CONTROL(ThemedButton, BtnList2)
    FORM_CONTROL(QLabel, Image3)
    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(DatePicker, DTPicker1)
    FORM_CONTROL(LineControl, Picglline)
    FORM_CONTROL(FlexGrid, MSHFlexGrid1)
    FORM_CONTROL(PictureBox, PicStatusBar)
    FORM_CONTROL(QLabel, Image1)
    FORM_CONTROL(QLabel, LabUser)
    FORM_CONTROL(QLabel, Image2)
    FORM_CONTROL(QLabel, Labreginfo)
    FORM_CONTROL(QTimer, Timer1)

    // Menus and their items.
    FORM_CONTROL(QMenu, 报告)
    FORM_CONTROL(QAction, 新建报告)
    FORM_CONTROL(QAction, 查看报告m)
    FORM_CONTROL(QAction, 修改报告m)
    FORM_CONTROL(QAction, 删除报告m)
    FORM_CONTROL(QAction, 复制报告m)
    FORM_CONTROL(QAction, 打印报告m)
    FORM_CONTROL(QMenu, 图像)
    FORM_CONTROL(QAction, 图像接收)
    FORM_CONTROL(QAction, 浏览图像m)
    FORM_CONTROL(QAction, 删除图像m)
    FORM_CONTROL(QAction, 图文报告m)
    FORM_CONTROL(QMenu, 设置)
    FORM_CONTROL(QAction, 用户设置)
    FORM_CONTROL(QAction, 科室设置)
    FORM_CONTROL(QAction, 开单医师设置)
    FORM_CONTROL(QAction, 报告项目设置)
    FORM_CONTROL(QAction, 系统设置)
    FORM_CONTROL(QAction, 打印纸张设置)
    FORM_CONTROL(QAction, 密码设置)
    FORM_CONTROL(QMenu, 模板)
    FORM_CONTROL(QAction, 检查部位设置)
    FORM_CONTROL(QAction, 部位分类设置)
    FORM_CONTROL(QAction, 模板管理)
    FORM_CONTROL(QAction, 词库维护)
    FORM_CONTROL(QMenu, 维护)
    FORM_CONTROL(QAction, 查询报告)
    FORM_CONTROL(QAction, 统计报告)
    FORM_CONTROL(QAction, 备份数据)
    FORM_CONTROL(QAction, 还原数据)
    FORM_CONTROL(QAction, 清空数据)
    FORM_CONTROL(QMenu, 系统)
    FORM_CONTROL(QAction, 关于本软件)
    FORM_CONTROL(QAction, 主题帮助)
    FORM_CONTROL(QMenu, 皮肤选择)
    FORM_CONTROL(QAction, 金属)
    FORM_CONTROL(QAction, 秋实)
    FORM_CONTROL(QAction, 海洋)
    FORM_CONTROL(QAction, 重新登录)
    FORM_CONTROL(QAction, 退出)
    FORM_CONTROL(QMenu, popupmenut)
    FORM_CONTROL(QAction, 查看报告)
    FORM_CONTROL(QAction, 修改报告)
    FORM_CONTROL(QAction, 删除报告)
    FORM_CONTROL(QAction, 复制报告)
    FORM_CONTROL(QAction, 打印报告)
    FORM_CONTROL(QMenu, PopmenuPic)
    FORM_CONTROL(QAction, 浏览图像)
    FORM_CONTROL(QAction, 删除图像)
    FORM_CONTROL(QAction, 图文报告)

public:
    // The menu bar's icons, by item name.
    MenuIcons ImageList;

    // The backup and restore file dialog's settings (made ready at load).
    struct CommonDialogSettings {
        bool CancelError = false;
        QString Filter;
        int MaxFileSize = 0;
        QString InitDir;
        int Flags = 0;
    } CommonDialog1;

    // ---- report actions (the report list); the editor and printing forms
    // are wired by their own subsystems.
    void 新建报告_Click();
    void 查看报告_Click();
    void 修改报告_Click();
    void 删除报告_Click();
    void 复制报告_Click();
    void 打印报告_Click();
    // ---- study actions (the study list).
    void buttnPicview_Click();
    void 删除图像_Click();
    void buttnPicreport_Click();
    void 图像接收_Click();
    // ---- the image trees and the image folder (ImageTree, ReportImages):
    // the editor's tree, the image browser's tree, the slot files.
    void BuildImageTree(qint64 patientUid);
    void BuildViewerImageTree(qint64 patientUid);
    void ResetImageFolder();
    // A new report from the selected study, and the report made from it.
    void NewReportFromStudy();
    void OpenReportOfStudy();
    // ---- forms opened from the menus.
    void 用户设置_Click();
    void 科室设置_Click();
    void 开单医师设置_Click();
    void 报告项目设置_Click();
    void 系统设置_Click();
    void 打印纸张设置_Click();
    void 密码设置_Click();
    void 检查部位设置_Click();
    void 部位分类设置_Click();
    void 模板管理_Click();
    void 词库维护_Click();
    void 查询报告_Click();
    void 统计报告_Click();
    void 关于本软件_Click();
    void 主题帮助_Click();
    // ---- database maintenance.
    void 备份数据_Click();
    void 还原数据_Click();
    void 清空数据_Click();
    // ---- session.
    void 重新登录_Click();
    void 退出_Click();

    // Forwarders: menu items and buttons that only call their action.
    void 查看报告m_Click() { 查看报告_Click(); }
    void 修改报告m_Click() { 修改报告_Click(); }
    void 删除报告m_Click() { 删除报告_Click(); }
    void 复制报告m_Click() { 复制报告_Click(); }
    void 打印报告m_Click() { 打印报告_Click(); }
    void 浏览图像m_Click() { buttnPicview_Click(); }
    void 浏览图像_Click() { buttnPicview_Click(); }
    void 删除图像m_Click() { 删除图像_Click(); }
    void 图文报告m_Click() { buttnPicreport_Click(); }
    void 图文报告_Click() { buttnPicreport_Click(); }
    void ButtnNew_Click() { 新建报告_Click(); }
    void buttnview_Click() { 查看报告_Click(); }
    void buttnfix_Click() { 修改报告_Click(); }
    void ButtnDel_Click() { 删除报告_Click(); }
    void ButtnPrint_Click() { 打印报告_Click(); }
    void ButtnPicDel_Click() { 删除图像_Click(); }
    void ButtnFind_Click() { 查询报告_Click(); }
    void ButtnGraph_Click() { 统计报告_Click(); }

    // ---- skins and rights.
    void ApplyTheme();
    void ApplyMenuRights();
    void PaintListPanel();
    void PaintStatusBar();
    void Pictool_Resize();
    void Picgl_Resize();
    void PicStatusBar_Resize();
    void SetTheme(int& themeId);
    void 金属_Click();
    void 海洋_Click();
    void 秋实_Click();

    // ---- worklists.
    void FillReportList(const QString& sql);
    void FillStudyList(const QString& sql);
    // The two SELECTs for the date in DTPicker1.
    QString ReportSelect();
    QString StudySelect();
    void BtnList1_Click();
    void BtnList2_Click();
    void DTPicker1_Change();
    void MSHFlexGrid1_MouseUp(int Button, int Shift, double X, double Y);
    // True when the grid shows data rows (its has-rows mark).
    bool ListHasRows();
    // The width of the column that takes the screen beyond 1024 pixels.
    static int FlexibleWidth(int baseTwips);
    void EnableListActions(bool reportList);
    static void SetListHasRows(FlexGrid* g, bool hasRows);
    static void ReportListError(const QueryResult& rs);
    struct ListColumn {
        const char* header;
        int width;  // twips
        int align;
    };
    template <size_t N>
    static void SetListColumns(FlexGrid* g, const ListColumn (&cols)[N], int flexible);
    // Rows are found by what they show, never by the selection, which the
    // new-study feed may move while a form is open: the report list's row of
    // a report key, the study list's row of a PatientUID; -1 when the list
    // does not show it (or shows the other list).
    int ReportRowOf(const QString& key);
    int StudyRowOf(const QString& patientUid);
    // Removes a data row; the last one leaves the empty list's blank row.
    void RemoveListRow(int row);
    // The cells the report list shows for the stored report with the key
    // (the printed mark included); empty when there is no such report, or
    // when the read fails (*failed, when given, then holds the failure).
    QStringList StoredReportCells(const QString& key, QueryResult* failed = nullptr);
    // Appends a row to the report list (into the blank row of an empty
    // list) with the twelve cells given, and selects it whole.
    void AppendReportRow(const QStringList& cells);

    // ---- the new-study feed.
    void LoadHotkey();
    void UnloadHotkey();
    void Timer1_Timer();
    // Starts Timer1 unless it runs already (the hook calls it for each
    // notice), so a study is listed at most one interval after its notice.
    void StartFeedTimer();
    // Forgets every pending id and stops the timer.
    void StopFeed();
    // An id whose rows have not appeared after this long is given up.
    int FeedGiveUpMs = 10000;
    // When an id was first queued (for the give-up), by id.
    QHash<QString, qint64> PendingSince;
    QElapsedTimer FeedClock;

protected:
    frmMain();
    ~frmMain() override;
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Unload(int& cancel) override;

private:
    void buildMenus(FormWindow* w);
    void buildToolbar();
    void buildListPanel();
    void buildStatusBar();
    void colourListButtons();
    void setSkinChecks(int id);
    void resetGridForFill(int cols);
    std::unique_ptr<WinMsg::WindowRegistration> m_hook;
};
