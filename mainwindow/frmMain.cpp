/*
 * Builds the main window and runs the two worklists that share its one grid: reports in mode 1,
 * received studies in mode 2. Form_Load lays out and colours the controls, takes away what the
 * user's rights forbid, and fills the grid through the date picker's change handler. MainListMode
 * decides which query runs, which actions are enabled and whether notices are accepted, while the
 * grid's HighLight value doubles as the mark that real rows are shown. An announced study goes
 * from the message hook through a text queue to a timer, which reads it from the database and
 * appends it. Unloading closes the database connection and ends the feed, so logging in again has
 * to open a new connection.
 */
#include "mainwindow/frmMain.h"
#include "core/FormChrome.h"
#include "core/FrmJCpz.h"
#include "core/FrmPassword.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "core/Startup.h"
#include "core/login.h"
#include "dictionaries/FrmJCbgdc.h"
#include "dictionaries/FrmJCdoctor.h"
#include "dictionaries/FrmJCsection.h"
#include "dictionaries/FrmMBassort.h"
#include "dictionaries/FrmMBmanager.h"
#include "dictionaries/FrmMBpart.h"
#include "dictionaries/Frmbgxm.h"
#include "dictionaries/Frmck.h"
#include "editor/ReportImages.h"
#include "mainwindow/FrmAbout.h"
#include "mainwindow/Maintenance.h"
#include "mainwindow/MhotKey.h"
#include "platform/app.h"
#include "platform/formstyler.h"
#include "platform/icons.h"
#include "platform/msgbox.h"
#include "platform/printer.h"
#include "platform/shell.h"
#include "platform/winmsg.h"
#include "printing/Frmprintset.h"
#include "query/FrmTJ.h"
#include "query/Frmfind.h"
#include <QApplication>
#include <QDateTime>
#include <QScreen>

using namespace Mmain;
using ModADOconnect::OpenQuery;

namespace {
constexpr int32_t White = 0xFFFFFF;
// Serves both as the window title and as the name under which LoadHotkey registers the message
// hook, so changing it changes both.
const QString ProductCaption = QStringLiteral("Kelvora");

// The property takes -1 for on and 0 for off, so a bool must not be passed to it directly.
void enableButton(ThemedButton* b, bool on) { b->SetDispProperty(ThemedButton::DispEnabled, on ? -1 : 0); }

QString pad6(const QString& s) { return s + QStringLiteral("      "); }

// A report date as the list shows it: "yyyy-mm-dd" of a stored date or
// date-time; any other text as stored.
QString isoDay(const QString& stored) {
    const QString t = stored.trimmed();
    // The first ten characters are tried as a date: "2024-03-05 08:30:00" gives "2024-03-05" and
    // the time is dropped.
    QDate d = QDate::fromString(t.left(10), Qt::ISODate);
    if (!d.isValid()) {
        const QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
        if (dt.isValid()) d = dt.date();
    }
    // Text that is no ISO date, such as "2024-3-5", comes back exactly as stored, outer blanks
    // included, because the trimmed copy serves only the parsing.
    return d.isValid() ? d.toString(Qt::ISODate) : stored;
}

// Only the codes M and F have a word. Anything else, including O, a lower-case m or an empty
// field, gives an empty cell rather than the raw code.
QString sexText(const QString& code) {
    const QString c = code.trimmed();
    if (c == QLatin1String("M")) return QStringLiteral("男");
    if (c == QLatin1String("F")) return QStringLiteral("女");
    return QString();
}

// A value joined to the empty text, as the lists show every field.
QString cell(const Recordset& rs, int row, int field) {
    const QVariant v = rs.At(row, field);
    if (v.isNull() || !v.isValid()) return QString();
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        // Fifteen significant digits hide the binary tail of a double: 0.1 + 0.2 shows as 0.3 and
        // 45.0 as 45. Numbers from 1e15 up change to exponent form.
        return QString::number(d, 'g', 15);
    }
    return v.toString();
}

// Only the columns the report list shows: a whole reports row carries the
// four report images, which the list never needs.
const QString ReportListSelect =
    QStringLiteral("select ctid,brname,sex,age,ageunit,sectionoffice,utpatientid,inpatientid,rpdate,rpdr,"
                   "checkconclusion,obligate5,obligate8 from reports");

// The fields of a report list's rows, by name, so that a whole reports row
// ("select *") and the list's own column list fill the same cells; by
// position otherwise.
struct ReportListFields {
    // These are field indexes into the recordset, not grid columns; Cells turns them into the
    // grid's order.
    int xray, name, sex, age, unit, dept, date, doctor, conclusion, request, inpatient, key, printed;
    explicit ReportListFields(const Recordset& r) {
        // The fallback positions are those of a whole reports row and do not fit ReportListSelect,
        // where rpdate is field 8 and not 10. A column that is renamed or dropped in that query
        // would therefore silently read another field, so its names must stay in step with the
        // ones looked up here.
        auto field = [&r](const char* n, int position) {
            const int i = r.FieldIndex(QString::fromLatin1(n));
            return i >= 0 ? i : position;
        };
        xray = field("obligate5", 24), name = field("brname", 1), sex = field("sex", 2), age = field("age", 3),
        unit = field("ageunit", 4), dept = field("sectionoffice", 6), date = field("rpdate", 10),
        doctor = field("rpdr", 12), conclusion = field("checkconclusion", 19), request = field("utpatientid", 7),
        inpatient = field("inpatientid", 8), key = field("ctid", 0), printed = field("obligate8", 35);
    }
    // The twelve cells of row i as the list shows them.
    QStringList Cells(const Recordset& r, int i) const {
        // The cells must keep the order of the headers in FillReportList: index 10 is the key that
        // the report actions read back, index 11 the printed mark. Age and unit share one cell, 45
        // and 岁 giving 45岁. Only a stored N shows "-"; a null mark or other text shows 完成.
        const QVariant mark = r.At(i, printed);
        return {cell(r, i, xray),
                cell(r, i, name),
                cell(r, i, sex),
                cell(r, i, age) + cell(r, i, unit),
                cell(r, i, dept),
                isoDay(cell(r, i, date)),
                cell(r, i, doctor),
                cell(r, i, conclusion),
                cell(r, i, request),
                cell(r, i, inpatient),
                cell(r, i, key),
                !mark.isNull() && mark.toString() == QLatin1String("N") ? QStringLiteral("-")
                                                                        : QStringLiteral("完成")};
    }
};

// The tool bar's pictures, in pixels.
constexpr int ToolbarIconSize = 24;

// The pictures of the menu items, by item name: standard icon names.
const std::pair<const char*, const char*> MenuPictures[] = {
    {"新建报告", "document-new"},
    {"查看报告m", "document-open"},
    {"修改报告m", "accessories-text-editor"},
    {"删除报告m", "edit-delete"},
    {"复制报告m", "edit-copy"},
    {"打印报告m", "document-print"},
    {"图像接收", "network-receive"},
    {"浏览图像m", "image-x-generic"},
    {"删除图像m", "user-trash"},
    {"图文报告m", "x-office-document"},
    {"用户设置", "system-users"},
    {"系统设置", "preferences-system"},
    {"打印纸张设置", "document-page-setup"},
    {"密码设置", "dialog-password"},
    {"查询报告", "system-search"},
    {"统计报告", "x-office-spreadsheet"},
    {"备份数据", "drive-harddisk"},
    {"还原数据", "document-revert"},
    {"关于本软件", "help-about"},
    {"主题帮助", "help-browser"},
    {"重新登录", "system-log-out"},
    {"退出", "application-exit"},
};

// The text already ends in a where clause, so callers add their conditions with "and". The field
// order is fixed too: FillStudyList and Timer1_Timer read the fields by position, 0 for PatientUID
// up to 8 for Status.
const QString StudyColumns = QStringLiteral(
    "select a.PatientUID,a.PatientID,a.PatientsName,a.PatientsSex,b.PatientsAge,b.AccessDate,b.AccessTime,"
    "b.Modality,b.Status from Patient a,Study b where a.PatientUID=b.PatientUID");
}

// A static pointer rather than a static object holds the form, so no destructor runs for it when
// the program's statics are torn down, at a time when Qt may already be gone.
frmMain& frmMain::Get() {
    static frmMain* f = new frmMain;
    return *f;
}

// The clock starts with the form, so the hook can stamp a notice with elapsed() from its first
// message on. The stamps are compared only with later readings of this same clock, which a change
// of the system time does not disturb.
frmMain::frmMain() : Form("frmMain") { FeedClock.start(); }
frmMain::~frmMain() = default;

// ---------------------------------------------------------------- building

void frmMain::CreateControls(FormWindow* w) {
    w->setWindowTitle(ProductCaption);
    w->resize(1024, 700);
    m_ucQLmenuBarV31 = new ThemedMenuBar(w);
    m_ucQLmenuBarV31->setObjectName("ucQLmenuBarV31");
    // The tool bar, list panel, grid and status line are children of this area, so their
    // coordinates start below the menu bar.
    m_Client = new QWidget(w);
    m_Client->setObjectName("Client");
    buildMenus(w);
    buildToolbar();
    buildListPanel();

    m_MSHFlexGrid1 = new FlexGrid(m_Client);
    m_MSHFlexGrid1->setObjectName("MSHFlexGrid1");
    m_MSHFlexGrid1->setFont(Forms::DesignFont(10.5));
    m_MSHFlexGrid1->SetFixedCols(0);
    m_MSHFlexGrid1->SelectionMode = FlexGrid::flexSelectionByRow;
    m_MSHFlexGrid1->FocusRect = FlexGrid::flexFocusNone;
    m_MSHFlexGrid1->ForeColorSel = 0x000000;
    m_MSHFlexGrid1->GridColor = 0xD0D0D0;
    m_MSHFlexGrid1->GridColorFixed = 0x808080;
    m_MSHFlexGrid1->BackColorBkg = White;
    // The left and top edges set here last: Form_Resize reads them back and changes only the
    // grid's width and height.
    m_MSHFlexGrid1->setGeometry(Twips::ToPx(2505), Twips::ToPx(1000), Twips::ToPx(9000), Twips::ToPx(6000));
    connect(m_MSHFlexGrid1, &FlexGrid::MouseUp, this,
            [this](int b, int s, double x, double y) { MSHFlexGrid1_MouseUp(b, s, x, y); });

    buildStatusBar();

    m_Timer1 = new QTimer(w);
    m_Timer1->setObjectName("Timer1");
    m_Timer1->setInterval(250);
    // A notice's row is due one interval after it, not a few percent later.
    m_Timer1->setTimerType(Qt::PreciseTimer);
    connect(m_Timer1, &QTimer::timeout, this, [this] { Timer1_Timer(); });

    // Pictures of the menu items, by item name, from the icon theme.
    ImageList.clear();
    // The keys must equal the object names given in buildMenus, including the trailing m of the
    // bar items. They are Chinese literals in plain char text, hence fromUtf8.
    for (const auto& [item, icon] : MenuPictures) ImageList.insert(QString::fromUtf8(item), Icons::Get(icon));
}

// Eight report and image actions exist twice, as a bar item whose name ends in m and as a pop-up
// item without it. They are separate QActions, so enabling or disabling one leaves its twin alone;
// ApplyTheme and EnableListActions therefore have to name both.
void frmMain::buildMenus(FormWindow* w) {
    ThemedMenuBar* bar = m_ucQLmenuBarV31;
    auto menu = [&](QPointer<QMenu>& m, const QString& name, const QString& caption) {
        // The window owns the menus and the members are QPointers, which turn null once the window
        // is destroyed, so they do not dangle after it.
        m = new QMenu(caption, w);
        m->setObjectName(name);
        bar->addMenu(m);
    };
    auto item = [&](QPointer<QAction>& a, QMenu* m, const QString& name, const QString& caption,
                    const QKeySequence& key, void (frmMain::*handler)()) {
        a = new QAction(caption, m);
        a->setObjectName(name);
        // An empty sequence, passed as {}, means no shortcut. The pop-up items pass it because
        // their bar twins already hold the keys, and Qt fires neither of two enabled actions that
        // share one.
        if (!key.isEmpty()) a->setShortcut(key);
        m->addAction(a);
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    auto separator = [&](QMenu* m, const QString& name) { m->addSeparator()->setObjectName(name); };

    menu(m_报告, "报告", QStringLiteral("报告(&R)"));
    item(m_新建报告, m_报告, "新建报告", "新建报告", Qt::Key_F2, &frmMain::新建报告_Click);
    item(m_查看报告m, m_报告, "查看报告m", "查看报告", Qt::Key_F4, &frmMain::查看报告m_Click);
    item(m_修改报告m, m_报告, "修改报告m", "修改报告", Qt::Key_F3, &frmMain::修改报告m_Click);
    // A disabled action does not answer its shortcut, so disabling this item switches off the
    // Delete key as well.
    item(m_删除报告m, m_报告, "删除报告m", "删除报告", Qt::Key_Delete, &frmMain::删除报告m_Click);
    item(m_复制报告m, m_报告, "复制报告m", "复制报告", QKeySequence(Qt::CTRL | Qt::Key_F5), &frmMain::复制报告m_Click);
    item(m_打印报告m, m_报告, "打印报告m", "打印报告", Qt::Key_F8, &frmMain::打印报告m_Click);

    menu(m_图像, "图像", QStringLiteral("图像(&P)"));
    item(m_图像接收, m_图像, "图像接收", "图像接收...", QKeySequence(Qt::CTRL | Qt::Key_P), &frmMain::图像接收_Click);
    separator(m_图像, "temp11");
    item(m_浏览图像m, m_图像, "浏览图像m", "浏览图像", QKeySequence(Qt::CTRL | Qt::Key_W), &frmMain::浏览图像m_Click);
    item(m_删除图像m, m_图像, "删除图像m", "删除图像", QKeySequence(Qt::CTRL | Qt::Key_D), &frmMain::删除图像m_Click);
    item(m_图文报告m, m_图像, "图文报告m", "图文报告", QKeySequence(Qt::CTRL | Qt::Key_R), &frmMain::图文报告m_Click);

    menu(m_设置, "设置", QStringLiteral("设置(&S)"));
    item(m_用户设置, m_设置, "用户设置", "用户设置", QKeySequence(Qt::CTRL | Qt::Key_U), &frmMain::用户设置_Click);
    item(m_科室设置, m_设置, "科室设置", "科室设置", QKeySequence(Qt::CTRL | Qt::Key_K), &frmMain::科室设置_Click);
    item(m_开单医师设置, m_设置, "开单医师设置", "申请医师设置", QKeySequence(Qt::CTRL | Qt::Key_M),
         &frmMain::开单医师设置_Click);
    separator(m_设置, "temp2");
    item(m_报告项目设置, m_设置, "报告项目设置", "报告项目设置", {}, &frmMain::报告项目设置_Click);
    item(m_系统设置, m_设置, "系统设置", "系统设置...", {}, &frmMain::系统设置_Click);
    separator(m_设置, "temp15");
    item(m_打印纸张设置, m_设置, "打印纸张设置", "打印选项设置", {}, &frmMain::打印纸张设置_Click);
    item(m_密码设置, m_设置, "密码设置", "密码设置...", {}, &frmMain::密码设置_Click);

    menu(m_模板, "模板", QStringLiteral("模板(&M)"));
    item(m_检查部位设置, m_模板, "检查部位设置", "检查部位设置", QKeySequence(Qt::CTRL | Qt::Key_B),
         &frmMain::检查部位设置_Click);
    item(m_部位分类设置, m_模板, "部位分类设置", "部位分类设置", QKeySequence(Qt::CTRL | Qt::Key_L),
         &frmMain::部位分类设置_Click);
    separator(m_模板, "temp8");
    item(m_模板管理, m_模板, "模板管理", "模板管理", {}, &frmMain::模板管理_Click);
    item(m_词库维护, m_模板, "词库维护", "词库维护", {}, &frmMain::词库维护_Click);

    menu(m_维护, "维护", QStringLiteral("维护(&F)"));
    item(m_查询报告, m_维护, "查询报告", "查询报告", Qt::Key_F9, &frmMain::查询报告_Click);
    item(m_统计报告, m_维护, "统计报告", "统计报告", Qt::Key_F12, &frmMain::统计报告_Click);
    separator(m_维护, "temp19");
    item(m_备份数据, m_维护, "备份数据", "备份数据", {}, &frmMain::备份数据_Click);
    item(m_还原数据, m_维护, "还原数据", "还原数据", {}, &frmMain::还原数据_Click);
    item(m_清空数据, m_维护, "清空数据", "清空数据", {}, &frmMain::清空数据_Click);

    menu(m_系统, "系统", QStringLiteral("系统(&Y)"));
    item(m_关于本软件, m_系统, "关于本软件", "关于本软件", QKeySequence(Qt::CTRL | Qt::Key_A), &frmMain::关于本软件_Click);
    item(m_主题帮助, m_系统, "主题帮助", "主题帮助", Qt::Key_F1, &frmMain::主题帮助_Click);
    separator(m_系统, "temp17");
    m_皮肤选择 = m_系统->addMenu(QStringLiteral("皮肤选择"));
    m_皮肤选择->setObjectName("皮肤选择");
    item(m_金属, m_皮肤选择, "金属", "金属时代", {}, &frmMain::金属_Click);
    item(m_秋实, m_皮肤选择, "秋实", "山野春色", {}, &frmMain::秋实_Click);
    item(m_海洋, m_皮肤选择, "海洋", "海洋世界", {}, &frmMain::海洋_Click);
    // The three items are not in an exclusive group, so a click toggles only the mark of the item
    // clicked, and clicking the current skin would clear its mark. setSkinChecks, called at the
    // end of SetTheme, puts all three right.
    for (QAction* a : {m_金属.data(), m_秋实.data(), m_海洋.data()}) a->setCheckable(true);
    separator(m_系统, "temp18");
    item(m_重新登录, m_系统, "重新登录", "重新登录", {}, &frmMain::重新登录_Click);
    item(m_退出, m_系统, "退出", "退出", QKeySequence(Qt::CTRL | Qt::Key_E), &frmMain::退出_Click);

    // The two pop-up menus are not on the bar; the grid's right click opens
    // them.
    m_popupmenut = new QMenu(QStringLiteral("popupmenut"), w);
    m_popupmenut->setObjectName("popupmenut");
    item(m_查看报告, m_popupmenut, "查看报告", "查看报告", {}, &frmMain::查看报告_Click);
    item(m_修改报告, m_popupmenut, "修改报告", "修改报告", {}, &frmMain::修改报告_Click);
    item(m_删除报告, m_popupmenut, "删除报告", "删除报告", {}, &frmMain::删除报告_Click);
    item(m_复制报告, m_popupmenut, "复制报告", "复制报告", {}, &frmMain::复制报告_Click);
    item(m_打印报告, m_popupmenut, "打印报告", "打印报告", {}, &frmMain::打印报告_Click);
    m_PopmenuPic = new QMenu(QStringLiteral("PopmenuPic"), w);
    m_PopmenuPic->setObjectName("PopmenuPic");
    item(m_浏览图像, m_PopmenuPic, "浏览图像", "浏览图像", {}, &frmMain::浏览图像_Click);
    item(m_删除图像, m_PopmenuPic, "删除图像", "删除图像", {}, &frmMain::删除图像_Click);
    item(m_图文报告, m_PopmenuPic, "图文报告", "图文报告", {}, &frmMain::图文报告_Click);
}

void frmMain::buildToolbar() {
    m_Pictool = new PictureBox(m_Client);
    m_Pictool->setObjectName("Pictool");
    m_Pictool->setGeometry(0, 0, Twips::ToPx(12000), Twips::ToPx(1000));
    m_Pictool->OnResize = [this] { Pictool_Resize(); };
    // Pictures and captions only: the main window's buttons have no tips or
    // Alt keys of their own.
    MakeToolButtons<frmMain>(
        this, m_Pictool,
        {
            {&m_ButtnNew, "ButtnNew", 120, "新建报告", nullptr, 0, "document-new", &frmMain::ButtnNew_Click},
            {&m_buttnview, "buttnview", 1005, "查看报告", nullptr, 0, "document-open", &frmMain::buttnview_Click},
            {&m_buttnfix, "buttnfix", 1890, "修改报告", nullptr, 0, "accessories-text-editor", &frmMain::buttnfix_Click},
            {&m_ButtnDel, "ButtnDel", 2775, "删除报告", nullptr, 0, "edit-delete", &frmMain::ButtnDel_Click},
            {&m_ButtnPrint, "ButtnPrint", 3660, "打印报告", nullptr, 0, "document-print", &frmMain::ButtnPrint_Click},
            {&m_buttnPicview, "buttnPicview", 4920, "浏览图像", nullptr, 0, "image-x-generic",
             &frmMain::buttnPicview_Click},
            {&m_ButtnPicDel, "ButtnPicDel", 5805, "删除图像", nullptr, 0, "user-trash", &frmMain::ButtnPicDel_Click},
            {&m_buttnPicreport, "buttnPicreport", 6690, "图文报告", nullptr, 0, "x-office-document",
             &frmMain::buttnPicreport_Click},
            {&m_ButtnFind, "ButtnFind", 7950, "查询报告", nullptr, 0, "system-search", &frmMain::ButtnFind_Click},
            {&m_ButtnGraph, "ButtnGraph", 8835, "统计报告", nullptr, 0, "x-office-spreadsheet",
             &frmMain::ButtnGraph_Click},
        },
        ToolbarIconSize);
    // The two lines stand in the gaps between the button groups. Buttons follow each other at 885
    // twips: the last report button starts at 3660 and its place ends at 4545, the next group
    // starts at 4920, and the line at 4710 falls between. The line at 7740 does the same between
    // 7575 and 7950. A button added or moved means moving these too.
    m_Linetool2 = new LineControl(m_Pictool);
    m_Linetool2->setObjectName("Linetool2");
    m_Linetool2->SetPoints(Twips::ToPx(4710), Twips::ToPx(120), Twips::ToPx(4710), Twips::ToPx(900));
    m_Linetool1 = new LineControl(m_Pictool);
    m_Linetool1->setObjectName("Linetool1");
    m_Linetool1->SetPoints(Twips::ToPx(7740), Twips::ToPx(120), Twips::ToPx(7740), Twips::ToPx(900));
}

void frmMain::buildListPanel() {
    m_Picgl = new PictureBox(m_Client);
    m_Picgl->setObjectName("Picgl");
    m_Picgl->setFont(Forms::DesignFont());
    m_Picgl->setGeometry(0, Twips::ToPx(1000), Twips::ToPx(2445), Twips::ToPx(6000));
    m_Picgl->OnResize = [this] { Picgl_Resize(); };

    auto listButton = [&](QPointer<ThemedButton>& m, const char* name, const QString& caption, int top,
                          void (frmMain::*click)()) {
        m = new ThemedButton(m_Picgl);
        m->setObjectName(name);
        m->SetCaption(pad6(caption));
        // With a height of 375 the first button, at 360, ends at 735, which leaves 15 twips before
        // the second at 750.
        m->setGeometry(Twips::ToPx(45), Twips::ToPx(top), Twips::ToPx(2355), Twips::ToPx(375));
        // A click on a list button leaves the keyboard focus where it was, for instance in the
        // grid, where Form_Load puts it.
        m->setFocusPolicy(Qt::NoFocus);
        connect(m.data(), &QAbstractButton::clicked, this, [this, click] { (this->*click)(); });
    };
    listButton(m_BtnList1, "BtnList1", QStringLiteral("报告信息管理"), 360, &frmMain::BtnList1_Click);
    listButton(m_BtnList2, "BtnList2", QStringLiteral("图像接收管理"), 750, &frmMain::BtnList2_Click);

    m_Image3 = new QLabel(m_Picgl);
    m_Image3->setObjectName("Image3");
    m_Image3->setPixmap(Icons::Pixmap(QStringLiteral("x-office-calendar"), 16));
    m_Image3->setGeometry(Twips::ToPx(90), Twips::ToPx(3150), 16, 16);
    m_Label1 = new QLabel(QStringLiteral("日期："), m_Picgl);
    m_Label1->setObjectName("Label1");
    m_Label1->setGeometry(Twips::ToPx(390), Twips::ToPx(3150), Twips::ToPx(570), Twips::ToPx(255));
    m_DTPicker1 = new DatePicker(m_Picgl);
    m_DTPicker1->setObjectName("DTPicker1");
    m_DTPicker1->setGeometry(Twips::ToPx(960), Twips::ToPx(3120), Twips::ToPx(1335), Twips::ToPx(300));
    // Code that sets the date itself does not rely on this connection: Form_Load calls the handler
    // and 新建报告_Click refills the list after SetValue.
    connect(m_DTPicker1, &DatePicker::Change, this, [this] { DTPicker1_Change(); });

    m_Picglline = new LineControl(m_Picgl);
    m_Picglline->setObjectName("Picglline");
    // Height - 1 is the panel's last pixel row. Later sizes are dealt with by Picgl_Resize, which
    // hands this line to DrawPanelSides.
    m_Picglline->SetPoints(0, m_Picgl->height() - 1, m_Picgl->width(), m_Picgl->height() - 1);
}

void frmMain::buildStatusBar() {
    m_PicStatusBar = new PictureBox(m_Client);
    m_PicStatusBar->setObjectName("PicStatusBar");
    m_PicStatusBar->setGeometry(0, Twips::ToPx(7500), Twips::ToPx(12000), Twips::ToPx(375));
    m_PicStatusBar->OnResize = [this] { PicStatusBar_Resize(); };
    const int h = Twips::ToPx(375);
    auto icon = [&](QPointer<QLabel>& m, const char* name, const char* picture, int left) {
        m = new QLabel(m_PicStatusBar);
        m->setObjectName(name);
        m->setPixmap(Icons::Pixmap(QString::fromLatin1(picture), 16));
        // Half of the height left over goes above the icon, which centres its 16 pixels in the
        // bar.
        m->setGeometry(Twips::ToPx(left), (h - 16) / 2, 16, 16);
    };
    auto label = [&](QPointer<QLabel>& m, const char* name, int left, int width) {
        m = new QLabel(m_PicStatusBar);
        m->setObjectName(name);
        m->setGeometry(Twips::ToPx(left), 0, Twips::ToPx(width), h);
        m->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    };
    icon(m_Image1, "Image1", "user-info", 120);
    label(m_LabUser, "LabUser", 420, 2000);
    icon(m_Image2, "Image2", "network-server", 2520);
    label(m_Labreginfo, "Labreginfo", 2820, 9000);
}

// ------------------------------------------------------------ load, resize

void frmMain::Form_Load() {
    FormWindow* w = window();
    // 1. Maximised: the window takes the screen at once, so that what is
    // drawn while loading is drawn at its final size.
    if (QScreen* s = QGuiApplication::primaryScreen()) w->resize(s->availableGeometry().size());
    w->setWindowState(Qt::WindowMaximized);
    // The layout comes before ApplyTheme because the painting methods draw to the size the panels
    // have at that moment.
    Form_Resize();
    // 2.
    LoadHotkey();
    // 3.
    ApplyTheme();
    // Both this and ApplyTheme only switch things off, so neither undoes the other. They count on
    // freshly created controls being enabled.
    ApplyMenuRights();
    // 4.
    ucQLmenuBarV31()->Attach(w, ImageList, true);
    // 5.
    setSkinChecks(CurrentSkinId);
    // 6.
    Labreginfo()->setText(HospitalName);
    LabUser()->setText(QStringLiteral("用户: ") + CurrentUserName);
    // 7. Backup and restore dialog.
    CommonDialog1.CancelError = true;
    CommonDialog1.Filter = QStringLiteral("自定义数据库文件(*.BAK)|*.BAK|All Files (*.*)|*.*");
    CommonDialog1.MaxFileSize = 255;
    // The dialog starts in the program folder, the same one that is cleared of abandoned work
    // files further down.
    CommonDialog1.InitDir = App::Path();
    CommonDialog1.Flags = 0x80004;
    // 8.
    DTPicker1()->SetValue(QDate::currentDate());
    // 9.
    DTPicker1_Change();
    MSHFlexGrid1()->setFocus();
    // 10.
    for (int i = 0; i < 4; ++i) ImageSlotFlags[i] = false;
    // The slot folders that workstations of this host left when they ended
    // without cleaning go now, not only when this one takes its first
    // picture, which may be never.
    ReportImages::ImageFolder();
    // So do the copies that a backup or restore cut short left.
    Maintenance::RemoveAbandonedFiles(App::Path());
    // 11.
    FormStyler& styler = FormStyler::Create();
    // SetTheme passes the same three colours to the styler again when the skin changes; a further
    // palette colour used here has to be added there too.
    styler.SetLineColor(ThemePalette[ThemeLineColor]);
    styler.SetGradientStart(ThemePalette[GradientColor1]);
    styler.SetGradientEnd(ThemePalette[GradientColor2]);
    styler.SetStyleFlag(0);
    // Form_Unload makes the matching DetachForm call.
    styler.AttachForm(*this);
}

void frmMain::Form_Resize() {
    // A resize can arrive while the form is not loaded or its controls are not built yet, and
    // there is nothing to lay out then.
    if (!IsLoaded() || !m_Client) return;
    FormWindow* w = window();
    // The menu bar sits above the client area; the tool bar and the status
    // line are aligned to the client area's top and bottom edges.
    const int mbh = m_ucQLmenuBarV31->sizeHint().height();
    m_ucQLmenuBarV31->setGeometry(0, 0, w->width(), mbh);
    // A window lower than its menu bar gets a client height of 0 instead of a negative one.
    m_Client->setGeometry(0, mbh, w->width(), std::max(0, w->height() - mbh));
    const int cw = m_Client->width(), ch = m_Client->height();
    m_Pictool->setGeometry(0, 0, cw, m_Pictool->height());
    // The status line keeps its height and moves to the bottom edge: a client height of 650 and a
    // bar of 25 pixels put it at 625.
    m_PicStatusBar->setGeometry(0, std::max(0, ch - m_PicStatusBar->height()), cw, m_PicStatusBar->height());

    // The bounds are on the window's outer size, title and frame included.
    const QSize outer = w->frameGeometry().size();
    // The bars have been placed by now. At or below either bound the grid and the list panel keep
    // their last size instead of being squeezed towards nothing.
    if (Twips::FromPx(outer.width()) <= 5600 || Twips::FromPx(outer.height()) <= 4000) return;
    const int W = Twips::FromPx(cw), H = Twips::FromPx(ch);
    FlexGrid* g = m_MSHFlexGrid1;
    const int gridTop = Twips::FromPx(g->y()), gridLeft = Twips::FromPx(g->x());
    // The grid fills what lies between its own top and the status line: with H = 9000, a top of
    // 1000 and a bar of 375 twips, gh is 7625. The list panel gets the same height, so their lower
    // edges meet.
    const int gh = H - gridTop - Twips::FromPx(m_PicStatusBar->height());
    g->resize(g->width(), Twips::ToPx(gh));
    m_Picgl->resize(m_Picgl->width(), Twips::ToPx(gh));
    g->resize(Twips::ToPx(W - gridLeft), g->height());
}

void frmMain::Form_Unload(int&) {
    if (FormStyler* s = FormStyler::Instance()) s->DetachForm(*this);
    ucQLmenuBarV31()->Detach();
    // The connection ends with this form. 重新登录_Click therefore opens a new one after Unload and
    // before the login window is shown.
    ModADOconnect::CloseConnection();
    // Ends the hook and the timer, so no later tick runs a query on the connection closed above.
    UnloadHotkey();
}

// ------------------------------------------------------------- skins, rights

void frmMain::ApplyTheme() {
    // Reads ThemePalette and paints what it finds there, so the palette must be loaded first.
    // Form_Load uses it for the first painting and SetTheme after a change of skin.
    FormWindow* w = window();
    // 1.
    w->SetBackColor(ThemePalette[ToolbarBackColor]);
    Pictool()->SetBackColor(ThemePalette[ToolbarBackColor]);
    // 2.-6.
    Pictool_Resize();
    PaintListPanel();
    Picglline()->SetBorderColor(ThemePalette[ThemeLineColor]);
    PaintStatusBar();
    Linetool1()->SetBorderColor(ThemePalette[ThemeLineColor]);
    Linetool2()->SetBorderColor(ThemePalette[ThemeLineColor]);
    // 7.
    for (ThemedButton* b : {ButtnNew(), ButtnDel(), ButtnFind(), ButtnGraph(), ButtnPrint(), buttnview(), buttnfix(),
                            buttnPicview(), ButtnPicDel(), buttnPicreport()})
        FormChrome::ToolbarButtonStyle(b);
    // 8. The menu bar's nine colours, in the bar's own order.
    ThemedMenuBar* bar = ucQLmenuBarV31();
    bar->SetDispProperty(0x68030013, ThemePalette[MenuBarColor1]);
    bar->SetDispProperty(0x68030011, ThemePalette[MenuBarColor2]);
    bar->SetDispProperty(0x68030010, ThemePalette[MenuBarColor3]);
    bar->SetDispProperty(0x6803000F, ThemePalette[ButtonColor5]);
    bar->SetDispProperty(0x6803000E, ThemePalette[ButtonColor6]);
    bar->SetDispProperty(0x68030006, ThemePalette[GradientColor2]);
    bar->SetDispProperty(0x68030005, ThemePalette[GradientColor1]);
    bar->SetDispProperty(0x68030000, ThemePalette[GradientColor1]);
    bar->SetDispProperty(0x6803000D, ThemePalette[MenuBarColor4]);
    // 9. Disable only.
    auto off = [](std::initializer_list<ThemedButton*> buttons, std::initializer_list<QAction*> items) {
        for (ThemedButton* b : buttons) enableButton(b, false);
        for (QAction* a : items) a->setEnabled(false);
    };
    // EnableListActions is the method that switches actions on when the list changes; this block
    // covers the list shown at start. A skin change runs it again, which can take actions away but
    // not bring one back.
    if (MainListMode == 1) {
        off({ButtnPicDel(), buttnPicview(), buttnPicreport()},
            {浏览图像m(), 删除图像m(), 图文报告m(), 浏览图像(), 删除图像(), 图文报告()});
        // As used here, right 1 covers making, changing, deleting and copying reports, right 0
        // viewing and printing them, and right 3 the image actions.
        if (!UserRights[1])
            off({buttnfix(), ButtnDel(), ButtnNew()},
                {新建报告(), 修改报告m(), 删除报告m(), 修改报告(), 删除报告(), 复制报告(), 复制报告m()});
        if (!UserRights[0])
            off({buttnview(), ButtnPrint()}, {查看报告m(), 打印报告m(), 查看报告(), 打印报告(), 打印纸张设置()});
    } else if (MainListMode == 2) {
        off({buttnfix(), buttnview(), ButtnPrint(), ButtnDel(), ButtnNew()},
            {新建报告(), 查看报告m(), 修改报告m(), 删除报告m(), 打印报告m(), 查看报告(), 修改报告(), 删除报告(),
             打印报告(), 复制报告(), 复制报告m()});
        // A picture-and-text report needs right 1 as well as right 3: this test and the next each
        // take it away.
        if (!UserRights[1]) off({buttnPicreport()}, {图文报告(), 图文报告m()});
        if (!UserRights[3])
            off({ButtnPicDel(), buttnPicview(), buttnPicreport()},
                {浏览图像m(), 删除图像m(), 浏览图像(), 删除图像(), 图文报告(), 图文报告m()});
    }
    // 10.
    colourListButtons();
}

void frmMain::colourListButtons() {
    ThemedButton* buttons[2] = {BtnList1(), BtnList2()};
    for (int i = 0; i < 2; ++i) {
        ThemedButton* b = buttons[i];
        b->SetDispProperty(0x68030011, ThemePalette[ThemeLineColor]);
        // These values stand when the mode is neither 1 nor 2: both buttons then get flag 0 and
        // colour 0, and neither looks chosen.
        int flag = 0;
        int32_t colour = 0;
        if (MainListMode == 1 || MainListMode == 2) {
            // Index 0 is the button of mode 1 and index 1 that of mode 2. In mode 2 the first
            // button compares 2 with 1 and turns white, the second compares 2 with 2 and gets the
            // active colour.
            const bool active = MainListMode == i + 1;
            flag = active ? 1 : 0;
            colour = active ? ThemePalette[ActiveListButtonColor] : White;
        }
        for (uint32_t id : {0x68030009u, 0x6803000Au, 0x6803000Bu}) b->SetDispProperty(id, flag);
        for (uint32_t id : {0x68030014u, 0x68030017u, 0x68030012u, 0x68030013u, 0x68030015u, 0x68030016u})
            b->SetDispProperty(id, colour);
    }
}

// Called on a resize and by ApplyTheme alike, so the colour is taken from the palette at each call
// and follows the skin.
void frmMain::Pictool_Resize() {
    PictureBox* p = Pictool();
    p->ForeColor = ThemePalette[ThemeLineColor];
    // The main tool bar has its line along its top row.
    p->Line(0, 0, p->ScaleWidth(), 0);
}

void frmMain::Picgl_Resize() { FormChrome::DrawPanelSides(Picgl(), Picglline()); }

void frmMain::PicStatusBar_Resize() { PaintStatusBar(); }

void frmMain::PaintListPanel() {
    PictureBox* p = Picgl();
    // The background comes first because the title band, line, sides and caption are drawn on top
    // of it.
    p->SetBackColor(White);
    FormChrome::DrawTitleBand(p);
    p->ForeColor = ThemePalette[ThemeLineColor];
    p->Line(0, 200, p->ScaleWidth(), 200);
    // No line control is passed here; ApplyTheme sets Picglline's colour itself right after this
    // painting.
    FormChrome::DrawPanelSides(p, nullptr);
    FormChrome::PrintTitleCaption(p, QStringLiteral("列表控制台"));
}

void frmMain::PaintStatusBar() {
    PictureBox* p = PicStatusBar();
    const int W = p->ScaleWidth(), H = p->ScaleHeight();
    const double n = H - 1;
    const int last = int(std::lround(n));
    // Draws one line per pixel row with both ends included: a height of 25 gives last = 24 and 25
    // lines. A height of 0 gives last = -1, and the loop does not run.
    for (int i = 0; i <= last; ++i) {
        p->ForeColor = FormChrome::VerticalGradient(ThemePalette[BarGradientColor1], ThemePalette[BarGradientColor2], i,
                                                    last);
        p->Line(0, i, W, i);
    }
    // The frame is drawn after the gradient, which would otherwise paint over it. It has left,
    // right and bottom edges; the top row keeps its gradient colour.
    p->ForeColor = ThemePalette[ThemeLineColor];
    p->Line(0, 0, 0, H);
    p->Line(W - 1, 0, W - 1, H);
    p->Line(0, H - 1, W, H - 1);
}

void frmMain::setSkinChecks(int id) {
    // The ids are the stored skin numbers, not menu positions: 2 is 海洋, the last item of the menu,
    // and 3 is 秋实, the middle one. They must agree with the three click handlers below. An unknown
    // id leaves the marks as they are.
    switch (id) {
    case 1: 金属()->setChecked(true), 秋实()->setChecked(false), 海洋()->setChecked(false); break;
    case 2: 金属()->setChecked(false), 秋实()->setChecked(false), 海洋()->setChecked(true); break;
    case 3: 金属()->setChecked(false), 秋实()->setChecked(true), 海洋()->setChecked(false); break;
    default: break;
    }
}

void frmMain::SetTheme(int& themeId) {
    // 1.-3. The choice is stored before anything is repainted.
    Modini::WriteIni("system", "skinid", QString::number(themeId).trimmed(), Modini::IniPath());
    CurrentSkinId = themeId;
    // The palette has to be loaded before the steps below, since ApplyTheme, the styler and the
    // menu bar take their colours from it.
    LoadThemePalette(themeId);
    // 4.-5.
    ApplyTheme();
    // The styler exists only once it has been created, so a missing one is passed over instead of
    // being created here.
    if (FormStyler* s = FormStyler::Instance()) {
        s->SetLineColor(ThemePalette[ThemeLineColor]);
        s->SetGradientStart(ThemePalette[GradientColor1]);
        s->SetGradientEnd(ThemePalette[GradientColor2]);
    }
    // 6.
    MSHFlexGrid1()->Refresh();
    // 7.-9. The menu bar is re-attached so that it redraws in the new colours.
    ThemedMenuBar* bar = ucQLmenuBarV31();
    bar->Detach();
    QMenu* menus[] = {报告(), 图像(), 设置(), 模板(), 维护(), 系统()};
    // Hiding and then showing the menu titles changes the bar's actions while it is detached,
    // which makes it lay them out anew. Both loops must cover the same menus, or a title would
    // stay hidden.
    for (QMenu* m : menus) m->menuAction()->setVisible(false);
    for (QMenu* m : menus) m->menuAction()->setVisible(true);
    bar->Attach(window(), ImageList, true);
    // 10.
    setSkinChecks(themeId);
}

void frmMain::金属_Click() {
    // SetTheme takes its id by non-const reference, so a literal cannot be passed and a variable
    // is needed.
    int id = 1;
    SetTheme(id);
}
void frmMain::海洋_Click() {
    int id = 2;
    SetTheme(id);
}
void frmMain::秋实_Click() {
    int id = 3;
    SetTheme(id);
}

void frmMain::ApplyMenuRights() {
    // These rights do not depend on which list is shown. They are applied once at load, and
    // EnableListActions leaves the items concerned alone, so a change of list cannot bring them
    // back.
    if (!UserRights[4])
        for (QAction* a : {用户设置(), 科室设置(), 开单医师设置(), 系统设置(), 报告项目设置(), 检查部位设置(), 部位分类设置()})
            a->setEnabled(false);
    if (!UserRights[5])
        for (QAction* a : {词库维护(), 模板管理()}) a->setEnabled(false);
    if (!UserRights[6]) {
        for (QAction* a : {查询报告(), 统计报告()}) a->setEnabled(false);
        // The tool bar buttons lead to the same functions as the two menu items, so the right has
        // to switch off both ways in.
        enableButton(ButtnGraph(), false);
        enableButton(ButtnFind(), false);
    }
    if (!UserRights[7])
        for (QAction* a : {备份数据(), 还原数据(), 清空数据()}) a->setEnabled(false);
}

// ---------------------------------------------------------------- worklists

int frmMain::FlexibleWidth(int baseTwips) {
    const QScreen* s = QGuiApplication::primaryScreen();
    // Without a screen the width counts as 1024, which yields the plain base width.
    const int P = s ? s->geometry().width() : 1024;
    if (P <= 1024) return baseTwips;
    // The whole surplus of the screen, not of the window, goes to one column. On a screen 1280
    // pixels wide, at 15 twips per pixel, a base of 2900 becomes 2900 + 256 * 15 = 6740.
    return baseTwips + (P - 1024) * Twips::PerPixel;
}

// The row count cannot answer this: an empty list and a list of one record both have two grid
// rows, header included. The highlight mode, set through SetListHasRows, tells them apart.
bool frmMain::ListHasRows() { return MSHFlexGrid1()->HighLight() != 0; }

// ReportListSelect has no where clause, unlike StudyColumns, so the condition added here starts
// one.
QString frmMain::ReportSelect() {
    return ReportListSelect + QStringLiteral(" where rpdate=") + ModADOconnect::SqlQuote(DTPicker1()->IsoText());
}

// Gives the stored report as the same twelve texts that the grid shows, so 删除报告_Click can compare
// the two and notice a report changed since it was listed. An empty list means a key that is no
// number, a report that is gone or a failed query; only the last fills failed, which may be null.
QStringList frmMain::StoredReportCells(const QString& key, QueryResult* failed) {
    bool isNumber = false;
    const qint64 ctid = key.trimmed().toLongLong(&isNumber);
    if (!isNumber) return {};
    const QueryResult r = OpenQuery(ReportListSelect + QStringLiteral(" where ctid=?"), {ctid});
    // NoRows is an error number too, so it has to be tested before the general check, or a deleted
    // report would be handed on as a failure.
    if (r.ErrorNumber() == ModADOconnect::NoRows) return {};
    if (r.ErrorNumber() != 0) {
        if (failed) *failed = r;
        return {};
    }
    return ReportListFields(*r.Data()).Cells(*r.Data(), 0);
}

// Studies without a report are listed whatever their date, so none waiting for one drops out of
// sight when the day changes. Studies with a report appear only on their day of receipt.
QString frmMain::StudySelect() {
    // The brackets are needed because StudyColumns joins the two tables in its where clause.
    // Without them the "or" would stand beside the join condition, and studies of the picked day
    // would be paired with every patient.
    return StudyColumns + QStringLiteral(" and (b.Status is NULL or b.AccessDate=") +
           ModADOconnect::SqlQuote(DTPicker1()->IsoText()) + QStringLiteral(") order by a.PatientUID");
}

// The header row of a list: captions, widths (the flexible column takes
// what the window has to spare), data alignments, headers centred.
template <size_t N>
void frmMain::SetListColumns(FlexGrid* g, const ListColumn (&cols)[N], int flexible) {
    // N is taken from the table's own length, so the loop covers exactly its entries. The caller
    // must have given the grid that many columns before.
    for (int c = 0; c < int(N); ++c) {
        g->SetTextMatrix(0, c, QString::fromUtf8(cols[c].header));
        g->SetColWidth(c, c == flexible ? FlexibleWidth(cols[c].width) : cols[c].width);
        g->SetColAlignment(c, cols[c].align);
        g->SetColAlignmentFixed(c, 4);
    }
}

// The has-rows mark and the selection colour that goes with it: white for
// the empty list's blank row, the button shadow once rows are shown.
void frmMain::SetListHasRows(FlexGrid* g, bool hasRows) {
    g->SetHighLight(hasRows ? 1 : 0);
    g->SetBackColorSel(hasRows ? FilledSelColor : White);
}

// A list whose query failed stays empty; no rows is no error.
void frmMain::ReportListError(const QueryResult& rs) {
    if (rs.ErrorNumber() != ModADOconnect::NoRows)
        MsgBox(rs.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
}

void frmMain::FillReportList(const QString& sql) {
    FlexGrid* g = MSHFlexGrid1();
    // Drawing stays off until the end of the method. There is no return in between, and one added
    // later would leave the grid without redraw.
    g->SetRedraw(false);
    // 1.-2.
    g->Clear();
    // The fixed rows go before the rows do, and return only when two rows exist again, so the
    // header count does not exceed the row count at any step.
    g->SetFixedRows(0);
    g->SetRows(0);
    QueryResult rs = OpenQuery(sql);
    // 3.-4.
    g->SetRows(2);
    g->SetFixedRows(1);
    g->SetCols(12);
    // This order is the order of ReportListFields::Cells. Column 10 has width 0: it keeps the
    // report's key in the row, out of the user's sight, for the actions to read.
    static const ListColumn cols[12] = {
        {"X线号", 1100, 4},   {"病人姓名", 1000, 4}, {"性别", 660, 4},     {"年龄", 660, 4},
        {"科室", 1000, 4},    {"报告日期", 1200, 4}, {"报告医师", 1000, 4}, {"诊断意见", 2900, 1},
        {"申请医师", 1200, 4}, {"住院号", 1490, 4},  {"序号", 0, 4},       {"打印", 600, 4},
    };
    // Column 7, the conclusion, takes the spare width of a wide screen.
    SetListColumns(g, cols, 7);
    // 5. The empty list: one blank row, no highlight.
    SetListHasRows(g, false);
    // This palette entry is a height in pixels, not a colour, and the grid wants twips.
    g->SetRowHeight(0, Twips::FromPx(ThemePalette[TitleBarHeight]));
    g->SetCol(10);
    g->SetColSel(10);
    // 6.-7.
    if (rs.ErrorNumber() != 0) {
        ReportListError(rs);
    } else {
        const Recordset& r = *rs.Data();
        // The names are looked up once for the whole recordset, not again for each row.
        const ReportListFields fields(r);
        const int n = r.RecordCount();
        // One row more than the records, for the header. A query without rows comes back as NoRows
        // and has taken the branch above.
        g->SetRows(n + 1);
        SetListHasRows(g, true);
        for (int i = 0; i < n; ++i) {
            const QStringList cells = fields.Cells(r, i);
            for (int c = 0; c < cells.size(); ++c) g->SetTextMatrix(i + 1, c, cells[c]);
        }
    }
    // 8.
    g->SetRedraw(true);
}

void frmMain::FillStudyList(const QString& sql) {
    FlexGrid* g = MSHFlexGrid1();
    g->SetRedraw(false);
    // 1.
    g->SetColWidth(7, 0);
    g->SetColWidth(9, 0);
    g->Clear();
    g->SetFixedRows(0);
    g->SetRows(0);
    g->SetRows(2);
    g->SetFixedRows(1);
    // The grid may come from the report list with its twelve columns; the study list uses ten.
    g->SetCols(10);
    // 2.
    static const ListColumn cols[10] = {
        {"编号", 1200, 4},     {"病人ID", 1200, 4},   {"病人姓名", 1800, 4}, {"性别", 1000, 4},
        {"年龄", 1000, 4},     {"接收日期", 1800, 4}, {"接收时间", 1800, 4}, {"检查类型", 1450, 1},
        {"状态", 1550, 4},     {"报告ID", 0, 4},
    };
    SetListColumns(g, cols, 8);
    // 3.
    SetListHasRows(g, false);
    g->SetRowHeight(0, Twips::FromPx(ThemePalette[TitleBarHeight]));
    // Row 0 is the header, which chosenStudy takes as no choice. A refilled study list thus asks
    // for a fresh selection before a study is browsed, reported on or deleted.
    g->SetRowSel(0);
    g->SetRow(0);
    // 4.-6.
    QueryResult rs = OpenQuery(sql);
    if (rs.ErrorNumber() != 0) {
        ReportListError(rs);
    } else {
        const Recordset& r = *rs.Data();
        const int n = r.RecordCount();
        g->SetRows(n + 1);
        SetListHasRows(g, true);
        for (int i = 0; i < n; ++i) {
            const int row = i + 1;
            g->SetTextMatrix(row, 0, cell(r, i, 0));
            g->SetTextMatrix(row, 1, cell(r, i, 1));
            g->SetTextMatrix(row, 2, cell(r, i, 2));
            // Studies carry a sex code that needs translating, whereas the report list shows its
            // sex field as stored.
            g->SetTextMatrix(row, 3, sexText(cell(r, i, 3)));
            g->SetTextMatrix(row, 4, cell(r, i, 4));
            g->SetTextMatrix(row, 5, cell(r, i, 5));
            g->SetTextMatrix(row, 6, cell(r, i, 6));
            g->SetTextMatrix(row, 7, cell(r, i, 7));
            // Status holds the key of the study's report, or nothing while there is none. A status
            // of 57 shows 完成 and puts 57 into the zero-width column 9, from which the report is
            // opened; an empty one shows 新 and leaves column 9 blank.
            const QString status = cell(r, i, 8);
            if (status.isEmpty()) {
                g->SetTextMatrix(row, 8, QStringLiteral("新"));
            } else {
                g->SetTextMatrix(row, 8, QStringLiteral("完成"));
                g->SetTextMatrix(row, 9, status);
            }
        }
        // Set once more after the rows were added, so a filled list also starts without a chosen
        // study.
        g->SetRowSel(0);
        g->SetRow(0);
    }
    g->SetRedraw(true);
}

// The actions of the list now shown are enabled, those of the other list
// disabled, each only where the user's rights allow it at all: an action the
// rights took away stays disabled. Picture-and-text reports also need the
// right to edit reports.
void frmMain::EnableListActions(bool reportList) {
    const bool r = reportList;
    if (UserRights[1]) {
        for (ThemedButton* b : {buttnfix(), ButtnDel(), ButtnNew()}) enableButton(b, r);
        for (QAction* a : {新建报告(), 修改报告m(), 删除报告m(), 复制报告m(), 修改报告(), 删除报告(), 复制报告()})
            a->setEnabled(r);
    }
    if (UserRights[0]) {
        for (ThemedButton* b : {buttnview(), ButtnPrint()}) enableButton(b, r);
        for (QAction* a : {查看报告m(), 打印报告m(), 查看报告(), 打印报告()}) a->setEnabled(r);
    }
    if (UserRights[3]) {
        for (ThemedButton* b : {ButtnPicDel(), buttnPicview()}) enableButton(b, !r);
        for (QAction* a : {浏览图像m(), 删除图像m(), 浏览图像(), 删除图像()}) a->setEnabled(!r);
        // With the report list shown these three are switched off, which needs no further right.
        // Switching them on for the study list needs right 1 too, so without it they stay as they
        // were.
        if (r || UserRights[1]) {
            enableButton(buttnPicreport(), !r);
            图文报告m()->setEnabled(!r);
            图文报告()->setEnabled(!r);
        }
    }
}

void frmMain::BtnList1_Click() {
    // A click on the list already shown does nothing, so it neither runs the query again nor loses
    // the selection.
    if (MainListMode == 1) return;
    // The mode is set first because colourListButtons reads it, and because the hook stops
    // queueing notices as soon as it is no longer 2.
    MainListMode = 1;
    Modini::WriteIni("system", "listindex", "1", Modini::IniPath());
    // Study rows belong to the study list only: notices still waiting are
    // not needed, since the study list is read afresh when it is shown.
    StopFeed();
    colourListButtons();
    EnableListActions(true);
    FillReportList(ReportSelect());
}

void frmMain::BtnList2_Click() {
    if (MainListMode == 2) return;
    // From here on the hook accepts notices. A study announced around the time of the fill may be
    // both queued and listed already; Timer1_Timer checks for that before it adds a row.
    MainListMode = 2;
    Modini::WriteIni("system", "listindex", "2", Modini::IniPath());
    colourListButtons();
    EnableListActions(false);
    FillStudyList(StudySelect());
}

void frmMain::DTPicker1_Change() {
    // A mode other than 1 or 2 fills nothing. Form_Load calls this too, for the first filling of
    // the grid.
    if (MainListMode == 2)
        FillStudyList(StudySelect());
    else if (MainListMode == 1)
        FillReportList(ReportSelect());
}

void frmMain::MSHFlexGrid1_MouseUp(int Button, int, double X, double Y) {
    FlexGrid* g = MSHFlexGrid1();
    // Dragging over several rows leaves Row at the start and RowSel at the end. The selection is
    // drawn together on the end row, since the actions read RowSel while chosenStudy tests Row:
    // pressing on row 3 and releasing on row 6 selects row 6.
    if (g->Row() != g->RowSel()) {
        g->SetRow(g->RowSel());
        g->SetColSel(g->Cols() - 1);
    }
    // A menu opens for the right button on a data row only, not on the header or on the blank row
    // of an empty list.
    if (Button != 2 || g->HighLight() == 0 || g->Row() == 0) return;
    QMenu* menu = MainListMode == 1 ? popupmenut() : MainListMode == 2 ? PopmenuPic() : nullptr;
    if (!menu) return;
    // The grid reports the position in twips, and popup wants screen pixels. popup returns at
    // once; the chosen item's own connection runs the action.
    menu->popup(g->mapToGlobal(QPoint(Twips::ToPx(X), Twips::ToPx(Y))));
}

// ------------------------------------------------------------------- feed

void frmMain::LoadHotkey() {
    // Registered before Form_Load fills the list, so a study announced in the meantime is queued
    // in mode 2 and not missed.
    m_hook = std::make_unique<WinMsg::WindowRegistration>(ProductCaption, &MhotKey::MainWindowProc);
}

void frmMain::UnloadHotkey() {
    // The hook goes before the queue is emptied, so no notice can arrive behind StopFeed and start
    // the timer again.
    m_hook.reset();
    StopFeed();
}

void frmMain::StartFeedTimer() {
    // A running timer is left to run: restarting it at every notice would
    // hold every row back for as long as notices keep coming.
    if (!m_Timer1 || m_Timer1->isActive()) return;
    // Notices at 0, 100 and 200 ms are thus served together by the tick due at 250 ms.
    m_Timer1->start();
}

void frmMain::StopFeed() {
    MhotKey::PendingPatientUids.clear();
    // The stamps must go together with the queue. The hook does not replace an existing stamp, so
    // one left behind would make a later notice of the same study look old, and it could be given
    // up at its first retry.
    PendingSince.clear();
    if (m_Timer1) m_Timer1->stop();
}

void frmMain::Timer1_Timer() {
    // 1.-2.
    const QString queue = MhotKey::PendingPatientUids;
    // Emptied before the work starts, because the hook can add ids while a message box below is
    // open; clearing at the end would lose those.
    MhotKey::PendingPatientUids.clear();
    if (queue.isEmpty()) return;
    // Rows of the study list belong to the study list only.
    if (MainListMode != 2) {
        StopFeed();
        return;
    }
    // 3.-4.
    bool allFound = true, added = false;
    FlexGrid* g = MSHFlexGrid1();
    // Puts an id back into the live queue, behind those that arrived since this tick took its
    // copy, and marks the tick as unfinished so that the timer runs on.
    auto putBack = [&](const QString& id) {
        QString& q = MhotKey::PendingPatientUids;
        q = q.isEmpty() ? id : q + "|" + id;
        allFound = false;
    };
    for (const QString& id : queue.split('|')) {
        bool isNumber = false;
        const qlonglong uid = id.toLongLong(&isNumber);
        // Text that is no number can never match a PatientUID, so it is dropped instead of being
        // retried.
        if (!isNumber) {
            PendingSince.remove(id);
            continue;
        }
        QueryResult rs = OpenQuery(StudyColumns + QStringLiteral(" and a.PatientUID=?"), {uid});
        if (rs.ErrorNumber() == ModADOconnect::NoRows) {
            // The receiver's rows may not be readable yet: try again on the
            // next tick, but not for ever.
            const qint64 since = PendingSince.value(id, FeedClock.elapsed());
            // The age counts from the first notice, so retrying every 250 ms does not extend it.
            // An id without a stamp gets the present time, making its age about 0, and is tried
            // again.
            if (FeedClock.elapsed() - since >= FeedGiveUpMs) {
                PendingSince.remove(id);
            } else {
                // Writes an existing stamp back unchanged; it matters for an id that had none,
                // whose waiting time starts here.
                PendingSince.insert(id, since);
                putBack(id);
            }
            continue;
        }
        PendingSince.remove(id);
        // An id whose query failed is not put back, so the same error does not return with the
        // next tick.
        if (rs.ErrorNumber() != 0) {
            MsgBox(rs.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
            continue;
        }
        // A study already in the list (shown by a refresh after its notice,
        // or announced twice) is not listed again.
        const QString uidText = rs.Data()->Text(0);
        bool listed = false;
        // In an empty list row 1 is only the blank row, so there is nothing to compare with.
        if (g->HighLight() != 0)
            for (int r = 1; r < g->Rows() && !listed; ++r) listed = g->TextMatrix(r, 0) == uidText;
        if (listed) continue;
        // A filled list grows by one row. An empty one reuses its blank row: the count stays 2,
        // and the new study goes into row 1.
        if (g->HighLight() != 0) {
            g->SetRows(g->Rows() + 1);
        } else {
            SetListHasRows(g, true);
        }
        const int r = g->Rows() - 1;
        const Recordset& rec = *rs.Data();
        g->SetTextMatrix(r, 0, cell(rec, 0, 0));
        g->SetTextMatrix(r, 1, cell(rec, 0, 1));
        g->SetTextMatrix(r, 2, cell(rec, 0, 2));
        g->SetTextMatrix(r, 3, sexText(cell(rec, 0, 3)));
        g->SetTextMatrix(r, 4, cell(rec, 0, 4));
        g->SetTextMatrix(r, 5, cell(rec, 0, 5));
        g->SetTextMatrix(r, 6, cell(rec, 0, 6));
        g->SetTextMatrix(r, 7, cell(rec, 0, 7));
        g->SetTextMatrix(r, 8, QStringLiteral("新"));
        g->SetTextMatrix(r, 9, QString());
        added = true;
    }
    // 5. A tick that only retried keeps the user's selection.
    if (added) {
        // Back to the header row, which counts as no study chosen, so the next action needs a
        // fresh click.
        g->SetRow(0);
        g->SetRowSel(0);
    }
    // 6. Ids waiting for their rows, or put into the queue by a tick or a
    // notice that ran inside one of this tick's message boxes, keep the
    // timer going.
    if (allFound && MhotKey::PendingPatientUids.isEmpty()) m_Timer1->stop();
}

// ------------------------------------------------------------ form openers

void frmMain::用户设置_Click() { FrmJCdoctor::Get().Show(true); }
void frmMain::科室设置_Click() { FrmJCsection::Get().Show(true); }
void frmMain::开单医师设置_Click() { FrmJCbgdc::Get().Show(true); }
void frmMain::报告项目设置_Click() { Frmbgxm::Get().Show(true); }
void frmMain::系统设置_Click() { FrmJCpz::Get().Show(true); }
void frmMain::密码设置_Click() { FrmPassword::Get().Show(true); }
void frmMain::检查部位设置_Click() { FrmMBpart::Get().Show(true); }
void frmMain::部位分类设置_Click() { FrmMBassort::Get().Show(true); }
void frmMain::模板管理_Click() {
    FrmMBmanager& f = FrmMBmanager::Get();
    auto disable = [](ThemedButton* b) { b->SetDispProperty(ThemedButton::DispEnabled, 0); };
    // The template form is one shared object, so its buttons and OpenStatus are put into their
    // starting state before it is shown, whatever an earlier opening left.
    if (!UserRights[5]) disable(f.ButtnNew());
    for (ThemedButton* b : {f.ButtnDel(), f.ButtnUpdate(), f.ButtnSave(), f.ButtnLoad()}) disable(b);
    f.OpenStatus.clear();
    f.Show(true);
}
void frmMain::词库维护_Click() { Frmck::Get().Show(true); }
void frmMain::查询报告_Click() { Frmfind::Get().Show(true); }
void frmMain::统计报告_Click() { FrmTJ::Get().Show(true); }

void frmMain::打印纸张设置_Click() {
    if (Printer::Count() == 0) {
        MsgBox(QStringLiteral("未打印机，安装打印机后才能使用打印设置功能。"), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    Frmprintset::Get().Show(true);
}

void frmMain::关于本软件_Click() { FrmAbout::Get().Show(true); }

void frmMain::主题帮助_Click() {
    // Without a program that opens the help file (no browser, or the file
    // gone) the user is told which file it is, rather than nothing happening.
    const QString file = App::Path() + QStringLiteral("/help.html");
    // The file name is captured by value because Execute also receives this function and may call
    // it after the handler has returned.
    const auto cannotOpen = [file] {
        MsgBox(QStringLiteral("无法打开帮助文件：") + "\r\n" + file + "\r\n" +
                   QStringLiteral("请确认该文件存在，并已安装可以打开它的网页浏览器。"),
               vb::vbExclamation, QStringLiteral("提示"));
    };
    // A start refused at once is seen in the return value; a failure found later can come through
    // the callback.
    if (!Shell::Execute(QStringLiteral("Open"), file, QString(), QString(), Shell::SW_SHOWMAXIMIZED, cannotOpen))
        cannotOpen();
}

// ------------------------------------------------------------------ session

void frmMain::重新登录_Click() {
    // Must come before OpenConnection: Form_Unload closes the connection, and would close a newly
    // opened one.
    Unload();
    try {
        ModADOconnect::OpenConnection();
    } catch (const DbOpenError& e) {
        Startup::ReportOpenError(e);
        // Without a database there is nothing to log in to, so the program ends. The return keeps
        // the login window from being shown should EndProgram come back.
        Startup::EndProgram(1);
        return;
    }
    login::Get().Show();
}

// Leaving through Unload lets Form_Unload detach the styler and menu bar, close the database and
// end the hook.
void frmMain::退出_Click() { Unload(); }
