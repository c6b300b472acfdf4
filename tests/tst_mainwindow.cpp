/*
 * Drives the real main window against a temporary program folder and checks what a user would see:
 * menus, worklist cells, rights, skins, sizes, help and sign-out. The window is a single shared
 * form that reads globals such as MainListMode, UserRights and CurrentSkinId while it loads, so
 * tests set these and insert their rows before calling showMain(). Then they click, trigger menu
 * actions or change the date, and compare the grid, the ini file, the caught message boxes and the
 * form styler's call log. init() and cleanup() surround each run, and data rows repeat a test with
 * other values.
 */
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "core/login.h"
#include "editor/DataRecord.h"
#include "editor/ReportImages.h"
#include "mainwindow/FrmAbout.h"
#include "mainwindow/frmMain.h"
#include "platform/app.h"
#include "platform/formstyler.h"
#include "platform/shell.h"
#include "platform/winmsg.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QPrinterInfo>
#include <QProcess>
#include <QtTest>
#include <memory>

using namespace Mmain;
using namespace ReportTest;
using ModADOconnect::ExecuteSql;

namespace {
// Dates are kept as yyyy-MM-dd text, the form in which rpdate is stored by these tests and
// compared in their own select.
const QString Today = QDate::currentDate().toString(Qt::ISODate);
const QString Yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);

// Looks among the buttons first and the menu actions second, so one table can name both kinds of
// control. A name found in neither place counts as disabled and leaves a warning in the log; that
// warning is what tells a mistyped name from a control that is really off.
bool enabled(const QString& name) {
    frmMain& m = frmMain::Get();
    if (auto* b = m.window()->findChild<ThemedButton*>(name)) return b->isEnabled();
    if (auto* a = m.window()->findChild<QAction*>(name)) return a->isEnabled();
    qWarning() << "no control" << name;
    return false;
}
}

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table for the
// slot without that ending, which then runs once per row, with init() before and cleanup() after
// it. No test may therefore count on rows or settings left by an earlier one.
class TestMainWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    // Collects the message boxes raised during a test. count() at 0 is how a test states that
    // nothing was reported to the user, and last() gives the title, prompt and buttons of the
    // newest box.
    std::unique_ptr<MsgBoxCatcher> boxes;

    // Loads and shows the shared form. Anything the window should find at load, such as rows, list
    // mode, rights or skin, has to be in place before this call; later changes need a click, a
    // date change or a direct fill to show.
    frmMain& showMain() {
        frmMain& m = frmMain::Get();
        m.Show();
        return m;
    }
    // The mask lists the digits of the rights to grant, and a digit left out is taken away.
    // "1234567" grants all but right 0, and an empty mask clears all eight. Order and repeats do
    // not matter: "01245567" still only lacks 3.
    void setRights(const QString& mask) {
        for (int i = 0; i < 8; ++i) UserRights[i] = mask.contains(QChar('0' + i));
    }
    // The event goes to the viewport because the cell rectangles are used as viewport coordinates.
    // Row 0 is the header, so row 1 is the first data row.
    void rightClickRow(int row) {
        FlexGrid* g = frmMain::Get().MSHFlexGrid1();
        QTest::mouseClick(g->viewport(), Qt::RightButton, {}, g->CellRect(row, 1).center());
    }
    void leftClickRow(int row) {
        FlexGrid* g = frmMain::Get().MSHFlexGrid1();
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->CellRect(row, 1).center());
    }
    // Reads the "system" section of the ini file through the program's own reader; a missing key
    // gives an empty string, which no expected value in these tests equals.
    QString ini(const QString& key) { return Modini::ReadIni("system", key, "", Modini::IniPath()); }

private Q_SLOTS:
    void initTestCase() {
        OwnWindowScope();
    }
    // The fixture comes first, then the signed-in user and the hospital name, because the window
    // copies both into its labels when it loads. The shell handler answers true without starting
    // anything, so a help request in a test opens no outside program unless that test installs
    // another handler.
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        SignIn(QStringLiteral("王医生"));
        HospitalName = QStringLiteral("人民医院");
        Shell::SetHandler([](const Shell::Request&) { return true; });
    }
    // Takes the handler away again because a test may have installed a lambda that refers to its
    // own local variables, which are gone once the test has returned.
    void cleanup() {
        EndFormTest(folder, boxes);
        Shell::SetHandler({});
    }

    void windowShell() {
        frmMain& m = showMain();
        QCOMPARE(m.Caption(), QString("Kelvora"));
        QVERIFY(m.window()->windowState() & Qt::WindowMaximized);
        QCOMPARE(m.LabUser()->text(), QString("用户: 王医生"));
        QCOMPARE(m.Labreginfo()->text(), QString("人民医院"));
        QCOMPARE(m.DTPicker1()->Value(), QDate::currentDate());
        // The hospital name is read once per load.
        HospitalName = QStringLiteral("别的医院");
        QCOMPARE(m.Labreginfo()->text(), QString("人民医院"));
        // Six menus on the bar, in order; the pop-ups are not on it.
        QStringList menus;
        for (QAction* a : m.ucQLmenuBarV31()->actions()) menus << a->text();
        // The captions are compared with their ampersands, so a changed access key fails here as
        // well as a changed word or order.
        QCOMPARE(menus, (QStringList{"报告(&R)", "图像(&P)", "设置(&S)", "模板(&M)", "维护(&F)", "系统(&Y)"}));
        QVERIFY(m.ucQLmenuBarV31()->IsAttached());
        // This is the complete log of styler calls made at load: the colours and the style flag
        // are set first and the form is attached last. An extra, missing or reordered call fails
        // the comparison.
        QCOMPARE(FormStyler::Instance()->Calls,
                 (QStringList{"SetLineColor(0x404040)", "SetGradientStart(0xA0A0A0)", "SetGradientEnd(0xF8F8F8)",
                              "SetStyleFlag(0)", "AttachForm(frmMain)"}));
    }

    // The slot folders of workstations of this host that ended without
    // cleaning go when the main window opens, before any picture is taken;
    // a running workstation's stay (it holds its folder), whatever process
    // number they bear.
    void endedWorkstationsSlotFoldersGoAtTheStart() {
        const QString host = App::HostName();
        ReportImages::ReleaseImageFolder();
        // Two process numbers that no process of this namespace has: a
        // workstation in another may be running under the second.
        QProcess ended, endedHere, running;
        // Short-lived processes supply real process numbers that are no longer in use by the time
        // the window opens.
        for (QProcess* p : {&ended, &endedHere}) {
            p->start("true");
            QVERIFY(p->waitForStarted());
        }
        // The numbers must be read before waitForFinished(), since QProcess reports 0 for a
        // process that has ended.
        const QString endedPid = QString::number(ended.processId()), otherPid = QString::number(endedHere.processId());
        QVERIFY(ended.waitForFinished() && endedHere.waitForFinished());
        const QString img = folder->file("img");
        // A slot folder is named after host and process number: host "ws1" and process 4211 give
        // img/ws1-4211. Both folders follow this pattern, so by name alone they look equally
        // abandoned.
        const QString gone = img + "/" + host + "-" + endedPid, kept = img + "/" + host + "-" + otherPid;
        for (const QString& dir : {gone, kept}) {
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(WriteFile(dir + "/image1.jpg", "x"));
        }
        // A third process holds the second folder, although the number in its name belongs to a
        // process that has ended. It can only survive if the clean-up goes by the hold and not by
        // the number.
        QVERIFY(HoldLock(running, kept));
        showMain();
        QVERIFY(!QFileInfo::exists(gone));
        QCOMPARE(ReadFile(kept + "/image1.jpg"), QByteArray("x"));
        // The holder has to be gone before cleanup() takes the program folder down.
        running.kill();
        running.waitForFinished();
    }

    // The first column is the object name used to find the action, the second the caption the user
    // reads. They can differ, as with 开单医师设置, which shows 申请医师设置. A name ending in m belongs to
    // the menu bar where a pop-up item bears the same name without it, as 复制报告m and 复制报告 do. An
    // empty shortcut means the item must have none.
    void menuItemsAndShortcuts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("shortcut");
        QTest::newRow("新建报告") << "新建报告" << "新建报告" << "F2";
        QTest::newRow("查看报告m") << "查看报告m" << "查看报告" << "F4";
        QTest::newRow("修改报告m") << "修改报告m" << "修改报告" << "F3";
        QTest::newRow("删除报告m") << "删除报告m" << "删除报告" << "Del";
        QTest::newRow("复制报告m") << "复制报告m" << "复制报告" << "Ctrl+F5";
        QTest::newRow("打印报告m") << "打印报告m" << "打印报告" << "F8";
        QTest::newRow("图像接收") << "图像接收" << "图像接收..." << "Ctrl+P";
        QTest::newRow("浏览图像m") << "浏览图像m" << "浏览图像" << "Ctrl+W";
        QTest::newRow("删除图像m") << "删除图像m" << "删除图像" << "Ctrl+D";
        QTest::newRow("图文报告m") << "图文报告m" << "图文报告" << "Ctrl+R";
        QTest::newRow("用户设置") << "用户设置" << "用户设置" << "Ctrl+U";
        QTest::newRow("开单医师设置") << "开单医师设置" << "申请医师设置" << "Ctrl+M";
        QTest::newRow("系统设置") << "系统设置" << "系统设置..." << "";
        QTest::newRow("打印纸张设置") << "打印纸张设置" << "打印选项设置" << "";
        QTest::newRow("检查部位设置") << "检查部位设置" << "检查部位设置" << "Ctrl+B";
        QTest::newRow("部位分类设置") << "部位分类设置" << "部位分类设置" << "Ctrl+L";
        QTest::newRow("查询报告") << "查询报告" << "查询报告" << "F9";
        QTest::newRow("统计报告") << "统计报告" << "统计报告" << "F12";
        QTest::newRow("关于本软件") << "关于本软件" << "关于本软件" << "Ctrl+A";
        QTest::newRow("主题帮助") << "主题帮助" << "主题帮助" << "F1";
        QTest::newRow("金属") << "金属" << "金属时代" << "";
        QTest::newRow("秋实") << "秋实" << "山野春色" << "";
        QTest::newRow("海洋") << "海洋" << "海洋世界" << "";
        QTest::newRow("退出") << "退出" << "退出" << "Ctrl+E";
        QTest::newRow("pop-up 复制报告") << "复制报告" << "复制报告" << "";
        QTest::newRow("pop-up 删除图像") << "删除图像" << "删除图像" << "";
    }
    // QKeySequence::toString() gives the portable spelling by default, so "Ctrl+F5" compares equal
    // whatever the language of the desktop.
    void menuItemsAndShortcuts() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, shortcut);
        showMain();
        QAction* a = frmMain::Get().window()->findChild<QAction*>(name);
        QVERIFY(a);
        QCOMPARE(a->text(), caption);
        QCOMPARE(a->shortcut().toString(), shortcut);
    }

    // The whole menu tree, in order: each item as caption and shortcut, a
    // separator as "-", a submenu with its items in brackets.
    void menuTree() {
        showMain();
        // A std::function, and not a plain auto lambda, so that it can call itself for submenus.
        // Separators are tested first, then submenus; the rest are plain items. The skin submenu,
        // for example, comes out as "皮肤选择[金属时代, 山野春色, 海洋世界]".
        std::function<QString(QMenu*)> describe = [&](QMenu* menu) {
            QStringList items;
            for (QAction* a : menu->actions()) {
                if (a->isSeparator())
                    items << "-";
                else if (a->menu())
                    items << a->text() + "[" + describe(a->menu()) + "]";
                else
                    items << (a->shortcut().isEmpty() ? a->text() : a->text() + " " + a->shortcut().toString());
            }
            return items.join(", ");
        };
        // One line per menu in the order of the bar; an entry on the bar that has no menu of its
        // own is passed over.
        QStringList tree;
        for (QAction* top : frmMain::Get().ucQLmenuBarV31()->actions())
            if (top->menu()) tree << top->text() + ": " + describe(top->menu());
        QCOMPARE(tree, (QStringList{
                           "报告(&R): 新建报告 F2, 查看报告 F4, 修改报告 F3, 删除报告 Del, 复制报告 Ctrl+F5, 打印报告 F8",
                           "图像(&P): 图像接收... Ctrl+P, -, 浏览图像 Ctrl+W, 删除图像 Ctrl+D, 图文报告 Ctrl+R",
                           "设置(&S): 用户设置 Ctrl+U, 科室设置 Ctrl+K, 申请医师设置 Ctrl+M, -, 报告项目设置, 系统设置..., -, "
                           "打印选项设置, 密码设置...",
                           "模板(&M): 检查部位设置 Ctrl+B, 部位分类设置 Ctrl+L, -, 模板管理, 词库维护",
                           "维护(&F): 查询报告 F9, 统计报告 F12, -, 备份数据, 还原数据, 清空数据",
                           "系统(&Y): 关于本软件 Ctrl+A, 主题帮助 F1, -, 皮肤选择[金属时代, 山野春色, 海洋世界], -, 重新登录, "
                           "退出 Ctrl+E",
                       }));
    }

    // The worklist grid contract: which column holds what, hidden columns.
    void reportListLayout_data() {
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("align");
        // Headers and widths are parallel lists of twelve and must be changed together. Widths are
        // in twips, 15 to a pixel. Column 10 has width 0: it is hidden but carries the key of the
        // report. Column 7 is the one that grows with the screen and the one with its own
        // alignment.
        const QStringList h{"X线号", "病人姓名", "性别", "年龄", "科室", "报告日期",
                            "报告医师", "诊断意见", "申请医师", "住院号", "序号", "打印"};
        const int w[] = {1100, 1000, 660, 660, 1000, 1200, 1000, frmMain::FlexibleWidth(2900), 1200, 1490, 0, 600};
        for (int c = 0; c < 12; ++c) QTest::newRow(qPrintable(h[c])) << c << h[c] << w[c] << (c == 7 ? 1 : 4);
    }
    void reportListLayout() {
        QFETCH(int, col);
        QFETCH(QString, header);
        QFETCH(int, width);
        QFETCH(int, align);
        AddReport({{"brname", "甲"}, {"rpdate", Today}});
        frmMain& m = showMain();
        FlexGrid* g = m.MSHFlexGrid1();
        QCOMPARE(g->Cols(), 12);
        QCOMPARE(g->FixedRows(), 1);
        QCOMPARE(g->TextMatrix(0, col), header);
        QCOMPARE(g->ColWidth(col), width);
        QCOMPARE(g->ColAlignment(col), align);
        QCOMPARE(g->ColAlignmentFixed(col), 4);
        // A header 21 pixels high gives 21 * 15 = 315 twips.
        QCOMPARE(g->RowHeight(0), 21 * 15);
        // After a fill the current column is the hidden key column 10, not the column the user
        // sees first.
        QCOMPARE(g->Col(), 10);
        QCOMPARE(g->ColSel(), 10);
    }

    void studyListLayout_data() {
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("align");
        // In this list the visible column 0 holds the key of the study, while the hidden column 9
        // holds the report number taken from its status. Column 8 is the one that grows with the
        // screen.
        const QStringList h{"编号", "病人ID", "病人姓名", "性别", "年龄", "接收日期", "接收时间", "检查类型", "状态", "报告ID"};
        const int w[] = {1200, 1200, 1800, 1000, 1000, 1800, 1800, 1450, frmMain::FlexibleWidth(1550), 0};
        for (int c = 0; c < 10; ++c) QTest::newRow(qPrintable(h[c])) << c << h[c] << w[c] << (c == 7 ? 1 : 4);
    }
    void studyListLayout() {
        QFETCH(int, col);
        QFETCH(QString, header);
        QFETCH(int, width);
        QFETCH(int, align);
        AddStudy("乙", "M", Today, Null());
        // The mode is read when the window loads, so it must be set before showMain() for the
        // study list to come up first.
        MainListMode = 2;
        FlexGrid* g = showMain().MSHFlexGrid1();
        QCOMPARE(g->Cols(), 10);
        QCOMPARE(g->TextMatrix(0, col), header);
        QCOMPARE(g->ColWidth(col), width);
        QCOMPARE(g->ColAlignment(col), align);
        // A freshly filled study list has the header as its current row, so no study is chosen
        // yet. The right-click test depends on this: without a left click first, its pop-up stays
        // closed.
        QCOMPARE(g->Row(), 0);
        QCOMPARE(g->RowSel(), 0);
    }

    void flexibleWidth() {
        // Up to a screen width of 1024 pixels the base width is kept; beyond that the column takes
        // the whole surplus, converted to twips. A 1280 pixel screen gives 2900 + 256 * 15 = 6740.
        const int P = QGuiApplication::primaryScreen()->geometry().width();
        QCOMPARE(frmMain::FlexibleWidth(2900), P <= 1024 ? 2900 : 2900 + (P - 1024) * 15);
    }

    // Each row overrides some fields of an otherwise default report and names the one cell to
    // check. Age and unit are joined, so 45 and 岁 give "45岁", and a Null age leaves just the unit.
    // In the last column only a capital "N" reads as not printed; Null, "Y" and even "n" read as
    // 完成.
    void reportRowCells_data() {
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("text");
        QTest::newRow("x-ray number") << QVariantMap{{"obligate5", "X123"}} << 0 << "X123";
        QTest::newRow("name") << QVariantMap{{"brname", "张三"}} << 1 << "张三";
        QTest::newRow("sex as stored") << QVariantMap{{"sex", "女"}} << 2 << "女";
        QTest::newRow("age and unit") << QVariantMap{{"age", 45}, {"ageunit", "岁"}} << 3 << "45岁";
        QTest::newRow("empty age") << QVariantMap{{"age", Null()}, {"ageunit", "岁"}} << 3 << "岁";
        QTest::newRow("months") << QVariantMap{{"age", 7}, {"ageunit", "月"}} << 3 << "7月";
        QTest::newRow("department") << QVariantMap{{"sectionoffice", "内科"}} << 4 << "内科";
        QTest::newRow("report date") << QVariantMap{} << 5 << Today;
        QTest::newRow("doctor") << QVariantMap{{"rpdr", "王医生"}} << 6 << "王医生";
        QTest::newRow("conclusion") << QVariantMap{{"checkconclusion", "未见异常"}} << 7 << "未见异常";
        QTest::newRow("requesting") << QVariantMap{{"utpatientid", "李医生"}} << 8 << "李医生";
        QTest::newRow("in-patient") << QVariantMap{{"inpatientid", "ZY9"}} << 9 << "ZY9";
        QTest::newRow("printed Null") << QVariantMap{{"obligate8", Null()}} << 11 << "完成";
        QTest::newRow("printed Y") << QVariantMap{{"obligate8", "Y"}} << 11 << "完成";
        QTest::newRow("printed lower n") << QVariantMap{{"obligate8", "n"}} << 11 << "完成";
        QTest::newRow("not printed") << QVariantMap{{"obligate8", "N"}} << 11 << "-";
        QTest::newRow("not printed by default") << QVariantMap{} << 11 << "-";
        QTest::newRow("Null name") << QVariantMap{{"brname", Null()}} << 1 << "";
    }
    void reportRowCells() {
        QFETCH(QVariantMap, fields);
        QFETCH(int, col);
        QFETCH(QString, text);
        QVariantMap f = fields;
        // The list shows only the day in the date box, which is today at load, so a report without
        // this date would not appear.
        f["rpdate"] = Today;
        const qint64 key = AddReport(f);
        FlexGrid* g = showMain().MSHFlexGrid1();
        // Two rows mean the header and exactly one report.
        QCOMPARE(g->Rows(), 2);
        QCOMPARE(g->HighLight(), 1);
        QCOMPARE(g->BackColorSel(), int32_t(0x80000010));
        QCOMPARE(g->TextMatrix(1, col), text);
        // The hidden column must hold the key that the insert returned, since it is what ties a
        // grid row to its database record.
        QCOMPARE(g->TextMatrix(1, 10), QString::number(key));
    }

    // setDate() stands for a change by the user and reloads the list at once, whereas SetValue(),
    // tested further down, changes the box silently.
    void reportListOnlyThatDay() {
        AddReport({{"brname", "今天"}, {"rpdate", Today}});
        AddReport({{"brname", "昨天"}, {"rpdate", Yesterday}});
        frmMain& m = showMain();
        QCOMPARE(m.MSHFlexGrid1()->Rows(), 2);
        QCOMPARE(m.MSHFlexGrid1()->TextMatrix(1, 1), QString("今天"));
        // A change of the date by the user reloads the list.
        m.DTPicker1()->setDate(QDate::currentDate().addDays(-1));
        QCOMPARE(m.MSHFlexGrid1()->TextMatrix(1, 1), QString("昨天"));
        // Nothing was reported two days back, so the list falls into its empty state with
        // highlighting off, and no message is raised.
        m.DTPicker1()->setDate(QDate::currentDate().addDays(-2));
        QCOMPARE(m.MSHFlexGrid1()->HighLight(), 0);
        QCOMPARE(boxes->count(), 0);
    }

    // A caller that passes whole reports rows gets the same cells as the
    // list's own column list.
    void wholeRowSelectFillsSameCells() {
        AddReport({{"brname", "张三"}, {"sex", "男"}, {"age", 45}, {"ageunit", "岁"}, {"sectionoffice", "内科"},
                   {"rpdate", Today}, {"rpdr", "王医生"}, {"checkconclusion", "未见异常"}, {"utpatientid", "李医生"},
                   {"inpatientid", "ZY1"}, {"obligate5", "X1"}, {"obligate8", "N"}});
        frmMain& m = showMain();
        FlexGrid* g = m.MSHFlexGrid1();
        // The cells have to be copied before the next call, because FillReportList() writes over
        // the same grid.
        const QStringList own = GridRow(g, 1);
        m.FillReportList("select * from reports where rpdate='" + Today + "'");
        QCOMPARE(GridRow(g, 1), own);
        // Column 10 is taken from the grid itself, as the key is assigned at insertion and cannot
        // be written down in advance.
        QCOMPARE(own, (QStringList{"X1", "张三", "男", "45岁", "内科", Today, "王医生", "未见异常", "李医生", "ZY1",
                                   g->TextMatrix(1, 10), "-"}));
    }

    // Setting the date from code is not a change by the user: nothing is
    // reloaded until the form asks for it.
    void dateSetFromCodeDoesNotReload() {
        AddReport({{"brname", "今天"}, {"rpdate", Today}});
        AddReport({{"brname", "昨天"}, {"rpdate", Yesterday}});
        frmMain& m = showMain();
        // SetValue() moves the date without a reload: the grid still shows today's report while
        // the box, and the select built from it, already say yesterday.
        m.DTPicker1()->SetValue(QDate::currentDate().addDays(-1));
        QCOMPARE(m.MSHFlexGrid1()->TextMatrix(1, 1), QString("今天"));
        QCOMPARE(m.DTPicker1()->IsoText(), Yesterday);
        // The select must end in the quoted date. Ten characters of date and two quotes make the
        // twelve that are compared.
        QCOMPARE(m.ReportSelect().right(12), QString("'%1'").arg(Yesterday));
    }

    // The sex code is trimmed but is case-sensitive: " F " gives 女, while "m" and "O" give an
    // empty cell. A Null or empty status means a new study. Any other status is taken as the
    // report number, so "17" shows 完成 in column 8 and 17 in column 9.
    void studyRowCells_data() {
        QTest::addColumn<QVariant>("sex");
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<QStringList>("expect");  // columns 3, 8, 9
        QTest::newRow("male new") << QVariant("M") << Null() << QStringList{"男", "新", ""};
        QTest::newRow("female padded") << QVariant(" F ") << Null() << QStringList{"女", "新", ""};
        QTest::newRow("other") << QVariant("O") << Null() << QStringList{"", "新", ""};
        QTest::newRow("lower case") << QVariant("m") << Null() << QStringList{"", "新", ""};
        QTest::newRow("Null sex") << Null() << Null() << QStringList{"", "新", ""};
        QTest::newRow("empty status") << QVariant("M") << QVariant("") << QStringList{"男", "新", ""};
        QTest::newRow("reported") << QVariant("F") << QVariant("17") << QStringList{"女", "完成", "17"};
    }
    void studyRowCells() {
        QFETCH(QVariant, sex);
        QFETCH(QVariant, status);
        QFETCH(QStringList, expect);
        const qint64 uid = AddStudy("丙", sex, Today, status, "032Y", "DX");
        MainListMode = 2;
        FlexGrid* g = showMain().MSHFlexGrid1();
        QCOMPARE(g->Rows(), 2);
        // Apart from sex and status the cells show the stored values unchanged; the age "032Y" is
        // not turned into a number and unit as in the report list.
        QCOMPARE(GridRow(g, 1), (QStringList{QString::number(uid), "ID-丙", "丙", expect[0], "032Y", Today, "08:30:00",
                                          "DX", expect[1], expect[2]}));
    }

    // Unreported studies show on every date, reported ones only on their
    // receive date.
    void studyListDates() {
        // Three studies tell the two rules apart. Today shows the old unreported one and today's
        // reported one, 3 rows with the header. 2020-01-01 shows both old ones, again 3 rows.
        // 2021-01-01 matches no receive date, so only the unreported study is left and the grid
        // has 2 rows.
        const qint64 old = AddStudy("旧未报", "M", "2020-01-01", Null());
        AddStudy("旧已报", "M", "2020-01-01", "5");
        const qint64 today = AddStudy("今已报", "F", Today, "6");
        MainListMode = 2;
        frmMain& m = showMain();
        FlexGrid* g = m.MSHFlexGrid1();
        QCOMPARE(g->Rows(), 3);
        QCOMPARE(g->TextMatrix(1, 0), QString::number(old));
        QCOMPARE(g->TextMatrix(2, 0), QString::number(today));
        m.DTPicker1()->setDate(QDate(2020, 1, 1));
        QCOMPARE(g->Rows(), 3);
        QCOMPARE(g->TextMatrix(2, 2), QString("旧已报"));
        m.DTPicker1()->setDate(QDate(2021, 1, 1));
        QCOMPARE(g->Rows(), 2);
        QCOMPARE(g->TextMatrix(1, 2), QString("旧未报"));
    }

    void emptyList_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("reports") << 1;
        QTest::newRow("studies") << 2;
    }
    // An empty list still has two rows, the header and one blank line, so a row count of 2 does
    // not prove that there is data; ListHasRows() is what tells. Highlighting is off, so the blank
    // line does not look chosen.
    void emptyList() {
        QFETCH(int, mode);
        MainListMode = mode;
        frmMain& m = showMain();
        FlexGrid* g = m.MSHFlexGrid1();
        QCOMPARE(g->Rows(), 2);
        QCOMPARE(g->FixedRows(), 1);
        QCOMPARE(g->HighLight(), 0);
        QCOMPARE(g->BackColorSel(), int32_t(0xFFFFFF));
        QCOMPARE(GridRow(g, 1).join(""), QString());
        QVERIFY(!m.ListHasRows());
        QCOMPARE(boxes->count(), 0);
        // Clicking the blank line must not make it count as a record, so neither pop-up may open
        // afterwards.
        leftClickRow(1);
        rightClickRow(1);
        QVERIFY(!m.popupmenut()->isVisible());
        QVERIFY(!m.PopmenuPic()->isVisible());
    }

    void queryErrorShowsEmptyList_data() {
        QTest::addColumn<bool>("study");
        QTest::newRow("reports") << false;
        QTest::newRow("studies") << true;
    }
    void queryErrorShowsEmptyList() {
        QFETCH(bool, study);
        frmMain& m = showMain();
        // Forgets anything recorded while the window opened, so that the single box counted below
        // belongs to the failing query.
        boxes->clear();
        if (study)
            m.FillStudyList("select * from NoSuchTable");
        else
            m.FillReportList("select * from NoSuchTable");
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().Title, QString("系统错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QVERIFY(boxes->last().Prompt.contains("NoSuchTable", Qt::CaseInsensitive));
        QCOMPARE(m.MSHFlexGrid1()->Rows(), 2);
        QCOMPARE(m.MSHFlexGrid1()->HighLight(), 0);
        // Even after a failed query the grid has the columns of the list that was asked for: 10
        // for studies, 12 for reports.
        QCOMPARE(m.MSHFlexGrid1()->Cols(), study ? 10 : 12);
    }

    void listButtonOfShownListDoesNothing() {
        AddReport({{"brname", "甲"}, {"rpdate", Today}});
        frmMain& m = showMain();
        // Three traces are laid that a reload would wipe out: a second report that would make the
        // grid 3 rows high, an odd listindex in the ini file, and a button colour no theme sets
        // here. All three must outlive the click on the button of the list already shown.
        AddReport({{"brname", "乙"}, {"rpdate", Today}});
        Modini::WriteIni("system", "listindex", "7", Modini::IniPath());
        m.BtnList1()->SetDispProperty(0x68030014, 0x123456);
        m.BtnList1()->click();
        QCOMPARE(m.MSHFlexGrid1()->Rows(), 2);  // not reloaded
        QCOMPARE(ini("listindex"), QString("7"));
        QCOMPARE(m.BtnList1()->DispProperty(0x68030014), int32_t(0x123456));
    }

    // A switch has to keep four things in step: the global mode, the listindex stored in the ini
    // file, the layout and rows of the grid, and the state of both buttons. Going there and back
    // shows that the button left behind is reset too, to white and Value 0.
    void listSwitch() {
        AddReport({{"brname", "甲"}, {"rpdate", Today}});
        AddStudy("乙", "M", Today, Null());
        frmMain& m = showMain();
        m.BtnList2()->click();
        QCOMPARE(MainListMode, 2);
        QCOMPARE(ini("listindex"), QString("2"));
        QCOMPARE(m.MSHFlexGrid1()->Cols(), 10);
        QCOMPARE(m.MSHFlexGrid1()->TextMatrix(1, 2), QString("乙"));
        QCOMPARE(m.BtnList2()->DispProperty(0x68030014), ThemePalette[ActiveListButtonColor]);
        QCOMPARE(m.BtnList2()->Value, 1);
        QCOMPARE(m.BtnList1()->DispProperty(0x68030014), int32_t(0xFFFFFF));
        QCOMPARE(m.BtnList1()->Value, 0);
        m.BtnList1()->click();
        QCOMPARE(MainListMode, 1);
        QCOMPARE(ini("listindex"), QString("1"));
        QCOMPARE(m.MSHFlexGrid1()->Cols(), 12);
        QCOMPARE(m.MSHFlexGrid1()->TextMatrix(1, 1), QString("甲"));
        QCOMPARE(m.BtnList1()->Value, 1);
    }

    // A mode other than 1 or 2 selects neither list. The grid stays blank even after a date
    // change, the report button is neither pressed nor coloured, and a right click opens no menu.
    void otherListModeShowsNoList() {
        AddReport({{"brname", "甲"}, {"rpdate", Today}});
        MainListMode = 3;
        frmMain& m = showMain();
        FlexGrid* g = m.MSHFlexGrid1();
        QVERIFY(g->TextMatrix(1, 1).isEmpty());
        m.DTPicker1()->setDate(QDate::currentDate().addDays(-1));
        QVERIFY(g->TextMatrix(1, 1).isEmpty());
        QCOMPARE(m.BtnList1()->Value, 0);
        QCOMPARE(m.BtnList1()->DispProperty(0x68030014), 0);
        rightClickRow(1);
        QVERIFY(!m.popupmenut()->isVisible());
        QVERIFY(!m.PopmenuPic()->isVisible());
    }

    // The last column says whether the pop-up of the shown list opens. A right click does not
    // choose the row beneath it: in a fresh study list the header is still current and nothing
    // opens, while a fresh report list opens its menu straight away.
    void rightClick_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("clickFirst");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("opens");
        QTest::newRow("reports after a click") << 1 << true << 1 << true;
        QTest::newRow("studies after a click") << 2 << true << 1 << true;
        QTest::newRow("reports right after the fill") << 1 << false << 1 << true;
        QTest::newRow("studies right after the fill") << 2 << false << 1 << false;
        QTest::newRow("header row current") << 2 << false << 0 << false;
    }
    void rightClick() {
        QFETCH(int, mode);
        QFETCH(bool, clickFirst);
        QFETCH(int, row);
        QFETCH(bool, opens);
        AddReport({{"brname", "甲"}, {"rpdate", Today}});
        AddStudy("乙", "M", Today, Null());
        MainListMode = mode;
        frmMain& m = showMain();
        // The cell positions are only dependable once the window is on screen and laid out.
        QVERIFY(QTest::qWaitForWindowExposed(m.window()));
        if (clickFirst) leftClickRow(1);
        rightClickRow(row);
        QMenu* expected = mode == 1 ? m.popupmenut() : m.PopmenuPic();
        QMenu* other = mode == 1 ? m.PopmenuPic() : m.popupmenut();
        QCOMPARE(expected->isVisible(), opens);
        QVERIFY(!other->isVisible());
        // An open pop-up would take the mouse and keyboard input of whatever runs next.
        expected->hide();
    }

    // Dragging from row 1 to row 3 must leave only row 3 selected, out to the last column, because
    // the actions work on one record and not on a range.
    void dragCollapsesToEndRow() {
        for (int i = 0; i < 4; ++i) AddReport({{"brname", QString::number(i)}, {"rpdate", Today}});
        frmMain& m = showMain();
        QVERIFY(QTest::qWaitForWindowExposed(m.window()));
        FlexGrid* g = m.MSHFlexGrid1();
        const QPoint from = g->CellRect(1, 1).center(), to = g->CellRect(3, 1).center();
        QTest::mousePress(g->viewport(), Qt::LeftButton, {}, from);
        // The move event is built by hand so that it carries the held left button; a move without
        // it would be no drag. The button argument is NoButton because the move itself presses
        // nothing.
        QMouseEvent move(QEvent::MouseMove, to, g->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(g->viewport(), &move);
        QTest::mouseRelease(g->viewport(), Qt::LeftButton, {}, to);
        QCOMPARE(g->Row(), 3);
        QCOMPARE(g->RowSel(), 3);
        QCOMPARE(g->ColSel(), 11);
    }

    // Rights x menu items and buttons, as the window opens.
    void rightsAtLoad_data() {
        // The row titles start with the list mode where it matters, then the right that is
        // missing. Some controls depend on both mode and right: 打印纸张设置 needs right 0 in the report
        // list but not in the study list, and the picture report needs rights 1 and 3 as well as
        // the study list. Rows ending in "stays" guard against switching off too much.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("rights");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("on");
        QTest::newRow("1 all: view") << 1 << "01234567" << "buttnview" << true;
        QTest::newRow("1 all: picture view off") << 1 << "01234567" << "buttnPicview" << false;
        QTest::newRow("1 all: pop-up picture off") << 1 << "01234567" << "浏览图像" << false;
        QTest::newRow("1 no 0: view off") << 1 << "1234567" << "buttnview" << false;
        QTest::newRow("1 no 0: print off") << 1 << "1234567" << "ButtnPrint" << false;
        QTest::newRow("1 no 0: 查看报告m off") << 1 << "1234567" << "查看报告m" << false;
        QTest::newRow("1 no 0: pop-up print off") << 1 << "1234567" << "打印报告" << false;
        QTest::newRow("1 no 0: print settings off") << 1 << "1234567" << "打印纸张设置" << false;
        QTest::newRow("1 no 0: modify stays") << 1 << "1234567" << "buttnfix" << true;
        QTest::newRow("2 no 0: print settings on") << 2 << "1234567" << "打印纸张设置" << true;
        QTest::newRow("1 no 1: new off") << 1 << "0234567" << "新建报告" << false;
        QTest::newRow("1 no 1: copy off") << 1 << "0234567" << "复制报告m" << false;
        QTest::newRow("1 no 1: pop-up copy off") << 1 << "0234567" << "复制报告" << false;
        QTest::newRow("1 no 1: ButtnNew off") << 1 << "0234567" << "ButtnNew" << false;
        QTest::newRow("1 no 1: view stays") << 1 << "0234567" << "查看报告" << true;
        QTest::newRow("2 all: report buttons off") << 2 << "01234567" << "buttnview" << false;
        QTest::newRow("2 all: 新建报告 off") << 2 << "01234567" << "新建报告" << false;
        QTest::newRow("2 all: picture report on") << 2 << "01234567" << "buttnPicreport" << true;
        QTest::newRow("2 no 1: picture report off") << 2 << "0234567" << "buttnPicreport" << false;
        QTest::newRow("2 no 1: 图文报告m off") << 2 << "0234567" << "图文报告m" << false;
        QTest::newRow("2 no 1: browse stays") << 2 << "0234567" << "buttnPicview" << true;
        QTest::newRow("2 no 3: browse off") << 2 << "0124567" << "buttnPicview" << false;
        QTest::newRow("2 no 3: picture report off") << 2 << "0124567" << "buttnPicreport" << false;
        QTest::newRow("2 no 3: pop-up 图文报告 off") << 2 << "0124567" << "图文报告" << false;
        QTest::newRow("no 4: users off") << 1 << "0123567" << "用户设置" << false;
        QTest::newRow("no 4: system settings off") << 1 << "0123567" << "系统设置" << false;
        QTest::newRow("no 4: body parts off") << 1 << "0123567" << "检查部位设置" << false;
        QTest::newRow("no 4: password stays") << 1 << "0123567" << "密码设置" << true;
        QTest::newRow("no 4: receiver stays") << 1 << "0123567" << "图像接收" << true;
        QTest::newRow("no 5: vocabulary off") << 1 << "0123467" << "词库维护" << false;
        QTest::newRow("no 5: templates off") << 1 << "0123467" << "模板管理" << false;
        QTest::newRow("no 6: find off") << 1 << "0123457" << "ButtnFind" << false;
        QTest::newRow("no 6: graph off in studies") << 2 << "0123457" << "ButtnGraph" << false;
        QTest::newRow("no 6: 统计报告 off") << 1 << "0123457" << "统计报告" << false;
        QTest::newRow("no 7: backup off") << 1 << "0123456" << "备份数据" << false;
        QTest::newRow("no 7: clear off") << 1 << "0123456" << "清空数据" << false;
        QTest::newRow("none: exit stays") << 1 << "" << "退出" << true;
        QTest::newRow("none: skins stay") << 1 << "" << "海洋" << true;
    }
    void rightsAtLoad() {
        QFETCH(int, mode);
        QFETCH(QString, rights);
        QFETCH(QString, control);
        QFETCH(bool, on);
        MainListMode = mode;
        setRights(rights);
        showMain();
        QCOMPARE(enabled(control), on);
    }

    // The list buttons enable only what the user's rights allow; a skin
    // change never enables anything.
    void rightsAfterSwitch_data() {
        // The two flags give the expected state in the study list and again after returning to the
        // reports. "view", for instance, must go off and come back, while "view without 0" must
        // stay off both ways, which fails if a switch enables buttons without asking for the
        // right.
        QTest::addColumn<QString>("rights");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("inStudies");
        QTest::addColumn<bool>("backInReports");
        QTest::newRow("view") << "01234567" << "buttnview" << false << true;
        QTest::newRow("browse") << "01234567" << "buttnPicview" << true << false;
        QTest::newRow("pop-up browse") << "01234567" << "浏览图像" << true << false;
        QTest::newRow("picture report") << "01234567" << "图文报告m" << true << false;
        QTest::newRow("picture report without 1") << "0234567" << "buttnPicreport" << false << false;
        QTest::newRow("browse without 3") << "01245567" << "buttnPicview" << false << false;
        QTest::newRow("view without 0") << "1234567" << "buttnview" << false << false;
        QTest::newRow("find without 6") << "0123457" << "ButtnFind" << false << false;
        QTest::newRow("copy") << "01234567" << "复制报告m" << false << true;
    }
    void rightsAfterSwitch() {
        QFETCH(QString, rights);
        QFETCH(QString, control);
        QFETCH(bool, inStudies);
        QFETCH(bool, backInReports);
        setRights(rights);
        frmMain& m = showMain();
        m.BtnList2()->click();
        QCOMPARE(enabled(control), inStudies);
        // The skin change comes between the two switches because restyling touches the same
        // buttons; the state expected for the study list must still hold after it.
        m.海洋()->trigger();
        QCOMPARE(enabled(control), inStudies && true);
        m.BtnList1()->click();
        QCOMPARE(enabled(control), backInReports);
    }

    // The ids do not follow the menu order: 海洋 is the third item but id 2, and 秋实 is the second
    // but id 3. The checks are listed in menu order.
    void skins_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("id");
        QTest::addColumn<QList<bool>>("checks");  // 金属, 秋实, 海洋
        QTest::newRow("金属") << "金属" << 1 << QList<bool>{true, false, false};
        QTest::newRow("海洋") << "海洋" << 2 << QList<bool>{false, false, true};
        QTest::newRow("秋实") << "秋实" << 3 << QList<bool>{false, true, false};
    }
    void skins() {
        QFETCH(QString, item);
        QFETCH(int, id);
        QFETCH(QList<bool>, checks);
        // The id decides which item is checked and the palette decides the colours, so both must
        // be set to the same skin. Starting from 2 also makes the 海洋 row choose the skin already
        // in force, and a checked item must not lose its mark when it is triggered again.
        CurrentSkinId = 2;
        LoadThemePalette(2);
        frmMain& m = showMain();
        QCOMPARE((QList<bool>{m.金属()->isChecked(), m.秋实()->isChecked(), m.海洋()->isChecked()}),
                 (QList<bool>{false, false, true}));
        // Drops the calls made at load, so the log compared at the end holds those of the skin
        // change alone.
        FormStyler::Instance()->Calls.clear();
        m.window()->findChild<QAction*>(item)->trigger();
        QCOMPARE(ini("skinid"), QString::number(id));
        QCOMPARE(CurrentSkinId, id);
        QCOMPARE((QList<bool>{m.金属()->isChecked(), m.秋实()->isChecked(), m.海洋()->isChecked()}), checks);
        // Repainted in the new theme: tool bar, list panel title, status bar,
        // buttons and menu bar.
        const QImage tool = m.Pictool()->Image();
        // The probed points lie in areas of one plain colour or on a one-pixel line, and
        // StoredColor() makes them comparable with the palette entries.
        QCOMPARE(StoredColor(tool, 5, 30), ThemePalette[ToolbarBackColor]);
        QCOMPARE(StoredColor(tool, 5, 0), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(m.Picgl()->Image(), 2, 20), ThemePalette[GradientColor1]);
        QCOMPARE(StoredColor(m.Picgl()->Image(), 5, 200), ThemePalette[ThemeLineColor]);
        const QImage bar = m.PicStatusBar()->Image();
        QCOMPARE(StoredColor(bar, 5, 0), ThemePalette[BarGradientColor2]);
        QCOMPARE(StoredColor(bar, 5, bar.height() - 1), ThemePalette[ThemeLineColor]);
        QCOMPARE(m.ButtnNew()->DispProperty(0x6803000D), ThemePalette[ButtonColor6]);
        QCOMPARE(m.ucQLmenuBarV31()->DispProperty(0x68030013), ThemePalette[MenuBarColor1]);
        QCOMPARE(m.ucQLmenuBarV31()->DispProperty(0x6803000D), ThemePalette[MenuBarColor4]);
        QVERIFY(m.ucQLmenuBarV31()->IsAttached());
        // A skin change sends the three colours only. There is no second AttachForm, as the form
        // is still attached from its load.
        QCOMPARE(FormStyler::Instance()->Calls,
                 (QStringList{QString::asprintf("SetLineColor(0x%06X)", uint32_t(ThemePalette[ThemeLineColor])),
                              QString::asprintf("SetGradientStart(0x%06X)", uint32_t(ThemePalette[GradientColor1])),
                              QString::asprintf("SetGradientEnd(0x%06X)", uint32_t(ThemePalette[GradientColor2]))}));
    }

    // The menu bar keeps its Song face through skin switches: the same skin
    // applied twice gives the same picture.
    void menuBarKeepsItsFaceAcrossSkins() {
        frmMain& m = showMain();
        ThemedMenuBar* bar = m.ucQLmenuBarV31();
        // QFontInfo reports the family really used after font matching, not the one asked for, so
        // a fallback to another face is noticed.
        const QString face = QFontInfo(bar->font()).family();
        QCOMPARE(face, QFontInfo(Forms::DesignFont()).family());
        // The last skin applied below is 金属, so the two pictures can only match if the window also
        // opened in that skin.
        const QImage first = GrabImage(bar);
        m.海洋()->trigger();
        QCOMPARE(QFontInfo(bar->font()).family(), face);
        QCOMPARE(QFontInfo(m.报告()->font()).family(), face);
        m.金属()->trigger();
        m.金属()->trigger();
        QCOMPARE(QFontInfo(bar->font()).family(), face);
        QCOMPARE(GrabImage(bar), first);
    }

    // The tool bar's buttons and the menu items show pictures of the icon
    // theme, above the button's caption.
    void pictures() {
        frmMain& m = showMain();
        for (ThemedButton* b : {m.ButtnNew(), m.buttnview(), m.buttnfix(), m.ButtnDel(), m.ButtnPrint(),
                                m.buttnPicview(), m.ButtnPicDel(), m.buttnPicreport(), m.ButtnFind(), m.ButtnGraph()}) {
            QVERIFY2(!b->Picture().isNull(), qPrintable(b->objectName()));
            QVERIFY(b->PictureAbove);
        }
        for (QAction* a : {m.新建报告(), m.查看报告m(), m.删除报告m(), m.打印报告m(), m.图像接收(), m.查询报告(),
                           m.关于本软件(), m.退出()})
            QVERIFY2(!a->icon().isNull(), qPrintable(a->objectName()));
        // Drawn: the picture's pixels differ from the bare button face.
        const QImage face = GrabImage(m.ButtnNew());
        QSet<QRgb> colours;
        // The sample leaves out a margin at the edges, so that the border alone cannot supply the
        // colours that are counted.
        for (int y = 4; y < 30; ++y)
            for (int x = 10; x < face.width() - 10; ++x) colours.insert(face.pixel(x, y));
        QVERIFY(colours.size() > 5);
    }

    // "新建报告" opens the editor empty, in the insert state: the fields
    // open with the defaults, saving on, the actions on a saved report off.
    void newReportOpensTheEditor_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("menu") << "menu";
        QTest::newRow("button") << "button";
        QTest::newRow("F2") << "key";
    }
    void newReportOpensTheEditor() {
        QFETCH(QString, how);
        frmMain& m = showMain();
        // Leftovers of an earlier edit are planted: a date three days back, filled picture slots,
        // an update of report 7 and another editor page. Starting a new report has to clear all of
        // them, otherwise a save could overwrite report 7.
        m.DTPicker1()->SetValue(QDate::currentDate().addDays(-3));
        ImageSlotFlags.fill(true);
        DataRecord& d = DataRecord::Get();
        d.Savebj = "update";
        d.UpdateId = "7";
        d.UpdateTable = false;
        d.EditorPage = 1;
        QStringList state;
        // The editor is modal, so the call that opens it does not return until it closes; the
        // checks are therefore handed over beforehand and run while it is open. A failed check
        // leaves only the lambda, before state is filled, and the comparison after the call then
        // fails too.
        ModalScript script([&](Form* f) {
            QCOMPARE(f, &d);
            for (QWidget* w : d.EditFields()) QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
            // The doctor's name is the exception among the open fields: it comes from the
            // signed-in user and cannot be edited.
            QVERIFY(!d.Text12()->isEnabled());
            QCOMPARE(d.Text12()->Text(), QString("王医生"));
            QCOMPARE(d.Text10()->Text(), QString("1"));
            QVERIFY(d.Text1()->Text().isEmpty());
            QVERIFY(d.Addpic()->isEnabled());
            for (ThemedButton* b : {d.ButtnNew(), d.ButtnEnable(), d.ButtnDel(), d.ButtnCopy(), d.ButtnPrint()})
                QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
            for (ThemedButton* b : {d.ButtnSave(), d.Buttnmbzr(), d.ButtnSwmb(), d.ButtnClear(), d.ButtnBack()})
                QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
            QVERIFY(d.Picdata2()->isVisible());
            state << d.Savebj << d.UpdateId << QString::number(d.UpdateTable) << QString::number(d.EditorPage);
        });
        if (how == "menu") m.新建报告()->trigger();
        else if (how == "button") m.ButtnNew()->click();
        else {
            // Qt delivers a shortcut only to the active window, so the key press has to wait for
            // activation.
            QVERIFY(QTest::qWaitForWindowActive(m.window()));
            QTest::keyClick(m.window(), Qt::Key_F2);
        }
        QCOMPARE(script.shown, QStringList{"DataRecord"});
        QCOMPARE(state, (QStringList{"insert", "", "1", "0"}));
        for (int i = 0; i < 4; ++i) QVERIFY(!ImageSlotFlags[i]);
        // The list turned to today, the day the report will be dated.
        QCOMPARE(m.DTPicker1()->Value(), QDate::currentDate());
    }

    // An id outside the known skins must not fall back to marking one of them.
    void unknownSkinIdAtLoadChecksNothing() {
        CurrentSkinId = 7;
        frmMain& m = showMain();
        QVERIFY(!m.金属()->isChecked() && !m.秋实()->isChecked() && !m.海洋()->isChecked());
    }

    void listPanelSeparatorAt200() {
        frmMain& m = showMain();
        // The panel is made 420 high so that the separator at 200 falls inside it, then painted
        // explicitly because the test reads the panel's picture. The row just above the line, 199,
        // must still be white, which pins the position to the pixel.
        m.Picgl()->resize(m.Picgl()->width(), 420);
        m.PaintListPanel();
        QCOMPARE(StoredColor(m.Picgl()->Image(), 10, 200), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(m.Picgl()->Image(), 10, 199), 0xFFFFFF);
        QCOMPARE(StoredColor(m.Picgl()->Image(), 10, 21), ThemePalette[ThemeLineColor]);
    }

    // Above the bounds the grid reaches the client area's right edge and the
    // status line, and the list panel is as tall as the grid.
    void resizeGridFillsTheClientArea() {
        frmMain& m = showMain();
        // The window opens maximised and has to return to the normal state before a size can be
        // given to it. The sizes go down and up again, so the grid has to shrink as well as grow.
        m.window()->setWindowState(Qt::WindowNoState);
        for (const QSize size : {QSize(1100, 760), QSize(900, 620), QSize(1200, 800)}) {
            m.window()->resize(size);
            QCoreApplication::processEvents();
            if (m.window()->size() != size) QSKIP("the window manager keeps the window's size");
            const QRect grid = m.MSHFlexGrid1()->geometry();
            // QRect::right() and bottom() name the last pixel inside, so 1 is added to get the
            // edge: x 20 and width 100 give right() 119 and an edge at 120. A difference of one
            // pixel is allowed.
            QVERIFY2(qAbs(grid.right() + 1 - m.Client()->width()) <= 1, qPrintable(QString::number(grid.right())));
            QVERIFY2(qAbs(grid.bottom() + 1 - m.PicStatusBar()->y()) <= 1, qPrintable(QString::number(grid.bottom())));
            QCOMPARE(m.Picgl()->height(), grid.height());
        }
    }

    void resizeBelowBoundsKeepsSizes() {
        frmMain& m = showMain();
        // These are the sizes from the maximised window. Below the bounds the layout leaves the
        // grid and the panel as they were instead of computing very small or negative sizes.
        const QSize grid = m.MSHFlexGrid1()->size(), panel = m.Picgl()->size();
        m.window()->setWindowState(Qt::WindowNoState);
        m.window()->resize(300, 250);  // 4500 x 3750 twips
        QCoreApplication::processEvents();
        // A window manager may refuse so small a window; then the sizes prove nothing and are not
        // compared.
        if (m.window()->width() == 300) {
            QCOMPARE(m.MSHFlexGrid1()->size(), grid);
            QCOMPARE(m.Picgl()->size(), panel);
        }
        // The tool bar and the status line follow the client area.
        QCOMPARE(m.Pictool()->width(), m.Client()->width());
    }

    // The key and the menu item must lead to the same request: the help file by its full path in
    // the program folder, with neither parameters nor working directory. The handler only records
    // the requests and reports success, so no browser is started.
    void helpOpensHelpFileMaximised() {
        QList<Shell::Request> seen;
        Shell::SetHandler([&](const Shell::Request& r) {
            seen << r;
            return true;
        });
        frmMain& m = showMain();
        QVERIFY(QTest::qWaitForWindowActive(m.window()));
        QTest::keyClick(m.window(), Qt::Key_F1);
        m.主题帮助()->trigger();
        QCOMPARE(seen.size(), 2);
        for (const Shell::Request& r : seen) {
            QCOMPARE(r.Verb, QString("Open"));
            QCOMPARE(r.File, folder->path() + "/help.html");
            QCOMPARE(r.ShowCmd, 3);
            QVERIFY(r.Parameters.isEmpty() && r.Directory.isEmpty());
        }
        QCOMPARE(boxes->count(), 0);
        // The build delivers the help file into the program folder.
        QVERIFY(QFile::exists(ProgramFolder::deliveredFolder() + "/help.html"));
    }

    // Help that no program opens says so and names the file: when the
    // request cannot be handed on, and when the desktop's opener finds no
    // browser for it afterwards.
    void helpNobodyOpensNamesTheFile_data() {
        // The scripts stand in for xdg-open, whose documented exit codes are 3 for a required tool
        // that is missing and 4 for an action that failed. An empty script means that the handler
        // itself refuses.
        QTest::addColumn<QString>("opener");  // empty: the request is refused at once
        QTest::newRow("refused") << QString();
        QTest::newRow("no browser") << QString("#!/bin/sh\nexit 3\n");
        QTest::newRow("browser failed") << QString("#!/bin/sh\nexit 4\n");
    }
    void helpNobodyOpensNamesTheFile() {
        QFETCH(QString, opener);
        const QByteArray path = qgetenv("PATH");
        QVERIFY(WriteFile(folder->file("help.html"), "<html></html>"));
        if (opener.isEmpty()) {
            Shell::SetHandler([](const Shell::Request&) { return false; });
        } else {
            // Without a handler the request takes the real route through xdg-open, and the script
            // is found first because its folder is put at the front of PATH.
            Shell::SetHandler({});
            QVERIFY(QDir().mkpath(folder->file("bin")));
            QVERIFY(WriteFile(folder->file("bin/xdg-open"), opener.toUtf8()));
            QFile::setPermissions(folder->file("bin/xdg-open"), QFile::ReadOwner | QFile::ExeOwner);
            qputenv("PATH", folder->file("bin").toUtf8() + ":" + path);
        }
        frmMain& m = showMain();
        m.主题帮助()->trigger();
        // The opener's failure arrives only when its process has ended, some time after the menu
        // action has returned, so the box is waited for.
        QTRY_COMPARE(boxes->count(), 1);
        qputenv("PATH", path);
        QVERIFY2(boxes->last().Prompt.contains(folder->path() + "/help.html"), qPrintable(boxes->last().Prompt));
        QVERIFY(boxes->last().Prompt.startsWith("无法打开帮助文件"));
        QCOMPARE(boxes->last().Title, QString("提示"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbExclamation));
    }

    // An opener that takes the file shows nothing.
    void helpOpenedShowsNothing() {
        const QByteArray path = qgetenv("PATH");
        QVERIFY(WriteFile(folder->file("help.html"), "<html></html>"));
        Shell::SetHandler({});
        QVERIFY(QDir().mkpath(folder->file("bin")));
        // The opener names itself and the file it was given, in a file that
        // appears whole (written aside, then renamed), and ends with 0.
        QVERIFY(WriteFile(folder->file("bin/xdg-open"),
                          "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s\\n%s\\n' \"$$\" \"$1\" > \"$d/opened.part\"\n"
                          "mv \"$d/opened.part\" \"$d/opened\"\n"));
        QFile::setPermissions(folder->file("bin/xdg-open"), QFile::ReadOwner | QFile::ExeOwner);
        // The old PATH stays behind the new folder, because the script itself still needs dirname
        // and mv.
        qputenv("PATH", folder->file("bin").toUtf8() + ":" + path);
        frmMain& m = showMain();
        m.主题帮助()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder->file("bin/opened")), 60000);
        qputenv("PATH", path);
        QFile opened(folder->file("bin/opened"));
        QVERIFY(opened.open(QIODevice::ReadOnly));
        // The first line is the script's process number and the second its argument, for example
        // "4211" and then the path of the help file.
        const QList<QByteArray> said = opened.readAll().trimmed().split('\n');
        QCOMPARE(said.size(), 2);
        QCOMPARE(said[1], (folder->path() + "/help.html").toUtf8());
        // The program has seen the opener's end once it has reaped it: only
        // then would a failure have been shown.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists("/proc/" + QString::fromLatin1(said[0])), 60000);
        // Gives a message box that may have been queued by the opener's end the chance to appear
        // before the count is taken.
        QCoreApplication::processEvents();
        QCOMPARE(boxes->count(), 0);
    }

    void aboutBoxFromMenuAndShortcut() {
        QStringList captions;
        // Runs once for each showing of the box and closes it through its own button; without that
        // click the modal call in the test would not return by way of the button being tested.
        ModalScript script([&](Form* f) {
            auto& a = static_cast<FrmAbout&>(*f);
            captions << a.Caption() << a.Label1()->text() << a.Label2()->text() << a.ButtnSave()->Caption();
            a.ButtnSave()->click();
            QVERIFY(!a.IsLoaded());
        });
        frmMain& m = showMain();
        QVERIFY(QTest::qWaitForWindowActive(m.window()));
        m.关于本软件()->trigger();
        QTest::keyClick(m.window(), Qt::Key_A, Qt::ControlModifier);
        // The menu's shortcut wins over the date box's own use of the key.
        m.DTPicker1()->setFocus();
        QTest::keyClick(m.DTPicker1(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(script.shown, (QStringList{"FrmAbout", "FrmAbout", "FrmAbout"}));
        // Three showings add twelve texts to the list; comparing the first four is enough to check
        // the wording.
        QCOMPARE(captions.mid(0, 4), (QStringList{"关于本软件", "Kelvora", "版  本： V4.0", "关 闭"}));
    }

    void formOpeners_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("form");
        QTest::newRow("系统设置") << "系统设置" << "FrmJCpz";
        QTest::newRow("密码设置") << "密码设置" << "FrmPassword";
        QTest::newRow("关于本软件") << "关于本软件" << "FrmAbout";
    }
    void formOpeners() {
        QFETCH(QString, item);
        QFETCH(QString, form);
        // Without a function the script just notes the name of the modal form that was shown. The
        // main window must still be loaded after the dialog has gone.
        ModalScript script;
        frmMain& m = showMain();
        m.window()->findChild<QAction*>(item)->trigger();
        QCOMPARE(script.shown, QStringList{form});
        QVERIFY(m.IsLoaded());
    }

    void printSettingsNeedAPrinter() {
        ModalScript script;
        frmMain& m = showMain();
        m.打印纸张设置()->trigger();
        // The outcome depends on the machine running the test: with no printer installed one error
        // box is expected, otherwise none.
        if (QPrinterInfo::availablePrinters().isEmpty()) {
            QCOMPARE(boxes->count(), 1);
            QCOMPARE(boxes->last().Prompt, QString("未打印机，安装打印机后才能使用打印设置功能。"));
            QCOMPARE(boxes->last().Title, QString("错误"));
            QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        } else {
            QCOMPARE(boxes->count(), 0);
        }
    }

    void exitUnloadsAndClosesConnection() {
        frmMain& m = showMain();
        QVERIFY(ModADOconnect::IsOpen());
        m.退出()->trigger();
        // Leaving is completed by events still in the queue, so these have to run before the
        // window, the connection and the styler are checked.
        ProcessPending();
        QVERIFY(!m.IsLoaded());
        QVERIFY(!ModADOconnect::IsOpen());
        QVERIFY(!FormStyler::Instance()->IsAttached(m));
        QCOMPARE(FormStyler::Instance()->Calls.last(), QString("DetachForm(frmMain)"));
        QVERIFY(!WinMsg::FindWindow("Kelvora"));
    }

    void reloginShowsSignInAgain() {
        bool ended = false;
        // The callback tells whether the program would end, which happens when the last form is
        // unloaded. The sign-in form must therefore be loaded by the time the main window has
        // gone, and the connection stays open for it.
        Form::SetOnLastFormUnloaded([&] { ended = true; });
        frmMain& m = showMain();
        m.重新登录()->trigger();
        ProcessPending();
        QVERIFY(!m.IsLoaded());
        QVERIFY(ModADOconnect::IsOpen());
        QVERIFY(login::Get().IsLoaded());
        QVERIFY(login::Get().Visible());
        QVERIFY(!ended);
        // Quitting the sign-in form then ends the program.
        login::Get().buttonquit()->click();
        ProcessPending();
        QVERIFY(ended);
        // The callback refers to the local flag and must not outlive this test.
        Form::SetOnLastFormUnloaded({});
    }

    void reloginWithoutDatabaseEndsProgram() {
        frmMain& m = showMain();
        // The database file vanishes while the main window is open. Signing in again then fails
        // with one message, and as neither the main window nor the sign-in form stays loaded, no
        // form is left behind.
        QFile::remove(folder->file("data.mdb"));
        m.重新登录()->trigger();
        ProcessPending();
        QVERIFY(!m.IsLoaded());
        QVERIFY(!login::Get().IsLoaded());
        QCOMPARE(boxes->count(), 1);
        QVERIFY(boxes->last().Prompt.contains("3000"));
    }
};

// Supplies main() with a QApplication and runs the class. The moc file is included below because
// the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
