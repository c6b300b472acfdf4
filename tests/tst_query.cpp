// The report query form: its opening state, the fifteen conditions, the
// result grid and its column chooser, resizing, tabs, row selection and the
// checks of its buttons.
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Startup.h"
#include "editor/DataRecord.h"
#include "editor/ReportImages.h"
#include "mainwindow/frmMain.h"
#include "platform/formstyler.h"
#include "query/Frmfind.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include "support/reports.h"
#include <QBuffer>
#include <QImage>
#include <QtTest>
#include <algorithm>
#include <memory>

using namespace Mmain;
using ModADOconnect::ExecuteSql;
using ReportTest::AddReport;
using ReportTest::Null;

namespace {
// The day that openOnDay puts in both date boxes. Three of the condition reports are dated on it,
// two the day before and two the day after, so widening the range by a day on one side brings in
// exactly two more.
const QDate Day(2024, 5, 10);

// The reports that the condition tests search, one column a field:
// X-ray number, name, sex, age, department, body parts, conclusion,
// in-patient and out-patient numbers, findings, reporting doctor,
// examination name, examination date.
void addConditionReports() {
    struct R {
        const char *xray, *name, *sex;
        int age;
        const char *dept, *part, *conclusion, *inpatient, *outpatient, *symptom, *doctor, *exam, *pgdate;
    };
    // The rows are built against each other, so changing one changes expected lists in several
    // tests. X003 has a time of day, to test the end of the date range. X005 and X006 differ by
    // one blank in the name, X004 has a quote, and X007 holds an underscore in its name and a
    // percent sign in its conclusion.
    const R rows[] = {
        {"X001", "张三", "男", 30, "内科", "胸部", "两肺未见异常", "ZY001", "MZ001", "肺纹理清晰", "王医生", "胸部正位",
         "2024-05-10"},
        {"X002", "李四", "女", 45, "外科", "腰椎", "腰椎退行性变", "ZY002", "MZ002", "骨质增生", "李医生", "腰椎正侧位",
         "2024-05-10"},
        {"X003", "王五", "男", 60, "骨科", "膝关节,胸部", "右膝骨折", "ZY003", "MZ003", "骨折线", "王医生", "膝关节正位",
         "2024-05-10 14:30:00"},
        {"X004", "O'Brien", "女", 8, "儿科", "头颅", "未见异常", "ZY004", "MZ004", "颅骨完整", "赵医生", "头颅正位",
         "2024-05-09"},
        {"X005", "陈 明", "男", 50, "内科", "腹部", "肠梗阻", "ZY005", "MZ005", "气液平面", "赵医生", "腹部立位",
         "2024-05-09"},
        {"X006", "陈明", "男", 52, "内科", "腹部", "未见异常", "ZY006", "MZ006", "肠管积气", "赵医生", "腹部立位",
         "2024-05-11"},
        {"X007", "张_小", "女", 70, "外科", "胸部", "百分之50%病变", "ZY007", "MZ007", "片影", "李医生", "胸部正位",
         "2024-05-11"},
    };
    for (const R& r : rows)
        AddReport({{"obligate5", r.xray},
                   {"brname", r.name},
                   {"sex", r.sex},
                   {"age", r.age},
                   {"ageunit", "岁"},
                   {"sectionoffice", r.dept},
                   {"part", r.part},
                   {"checkconclusion", r.conclusion},
                   {"inpatientid", r.inpatient},
                   {"obligate3", r.outpatient},
                   {"checksymptom", r.symptom},
                   {"rpdr", r.doctor},
                   {"checkname", r.exam},
                   {"pgdate", r.pgdate},
                   {"rpdate", r.pgdate}});
}

// Column 0 (the X-ray number) of every result row, sorted; empty while the
// grid shows no result.
QStringList shownXrays(Frmfind& f) {
    FlexGrid* g = f.MGrid();
    QStringList l;
    // In its reset state the grid still has two rows, so without this check row 1 would be taken
    // for a report and the list would hold one entry instead of none.
    if (!f.HasResult()) return l;
    for (int r = 1; r < g->Rows(); ++r) l << g->TextMatrix(r, 0);
    // Sorting makes the comparison independent of the order in which the database returns the
    // reports.
    l.sort();
    return l;
}

// A study of the catalogue with two series of CT images, as the receiver
// records it; returns its PatientUID.
qint64 addStudy() {
    // A failed insert is only logged, because the checking macros of QtTest return without a value
    // and so do not fit a function that returns one. The test that uses the study then fails on
    // its tree.
    auto run = [](const QString& sql, const QVariantList& values = {}) {
        const QueryResult r = ExecuteSql(sql, values);
        if (r.ErrorNumber() != 0) qWarning() << r.ErrorDescription();
        return r;
    };
    // The id of this insert ties the study to its patient. It goes into Study.PatientUID below,
    // and the view test stores the same number in obligate6 of its report so that the editor can
    // find the study.
    const qint64 uid = run("insert into Patient (PatientID, PatientsName) values ('P1', '张三')").LastInsertId();
    run("insert into Study (PatientID, StudyInstanceUID, PatientUID) values ('P1', '1.2.3', ?)", {uid});
    // Two series of two images give the identifiers 1.2.3.1.1, 1.2.3.1.2, 1.2.3.2.1 and 1.2.3.2.2.
    // With the study and the two series that makes the seven tree nodes that the view test counts.
    for (const auto& [series, number] : {std::pair{"1.2.3.1", 1}, {"1.2.3.2", 2}}) {
        run("insert into Series (Modality, SeriesInstanceUID, SeriesNumber, ReferencedStudyComponent) "
            "values ('CT', ?, ?, '1.2.3')",
            {series, number});
        for (int i = 1; i <= 2; ++i)
            run("insert into dcmImage (SOPInstanceUID, SeriesInstanceUID, StudyInstanceUID, Modality, "
                "InstanceNumber, SeriesNumber) values (?, ?, '1.2.3', 'CT', ?, ?)",
                {QString("%1.%2").arg(series).arg(i), series, i, number});
    }
    return uid;
}

// Returns the encoded bytes rather than the image, so that a test can store them in a report and
// later compare the file written from it byte for byte.
QByteArray jpegOf(QColor colour) {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPG");
    return bytes;
}
}

// Each test starts with init and ends with cleanup, around a form that is reached through Get and
// shared by the whole program. Functions ending in _data supply the rows for the test of the same
// name. The helpers above the slots are not run as tests, and neither is planOf, because QtTest
// takes only slots without parameters or return value.
class TestQuery : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    // Collects the message boxes the program raises, in order. Tests compare its prompts to prove
    // which messages came up, and a count of 0 to prove that none did.
    std::unique_ptr<MsgBoxCatcher> boxes;

    // Shows the form and lets its window settle at its maximised size, so
    // that no resize is still on its way when a test queries.
    Frmfind& open() {
        Frmfind& f = Frmfind::Get();
        f.Show();
        // A resize that arrived after a query would put the grid back into its reset state and
        // lose the result, as aResizeEmptiesTheResult shows.
        ProcessPending();
        return f;
    }
    // Sets an input by its name: "DT1" and "DT2" take ISO dates, the combo
    // boxes and text boxes their text.
    void set(Frmfind& f, const QString& name, const QString& value) {
        // The widgets are found by object name, so the names in the data rows have to match those
        // of the form. A failed check leaves this helper but not the calling test, which runs on
        // and is still counted as failed.
        QWidget* w = f.window()->findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        if (auto* d = qobject_cast<DatePicker*>(w))
            d->SetValue(QDate::fromString(value, Qt::ISODate));
        else if (auto* c = qobject_cast<QComboBox*>(w))
            c->setEditText(value);
        else if (auto* t = qobject_cast<ThemedTextBox*>(w))
            t->SetText(value);
    }
    // The date boxes open at today, where none of the reports dated 2024 would be found, so tests
    // that query start from here and widen the range themselves if they need to.
    Frmfind& openOnDay() {
        Frmfind& f = open();
        f.DT1()->SetValue(Day);
        f.DT2()->SetValue(Day);
        return f;
    }

private Q_SLOTS:
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        // The rights are global and some tests take one away, so they are granted again before
        // each test. A test then has to name only the right it is about.
        for (auto& r : UserRights) r = true;
        // The tests compare colours and row heights with ThemePalette, so a known theme has to be
        // loaded before a form is drawn.
        LoadThemePalette(1);
    }
    void cleanup() { EndFormTest(folder, boxes); }

    // ------------------------------------------------------------- opening

    void opensFromTheMainWindow() {
        // Given no handler, the script just records the names of the forms shown modally. Two
        // equal entries prove that both ways into the form lead to the same one.
        ModalScript script;
        frmMain::Get().查询报告_Click();
        frmMain::Get().ButtnFind_Click();
        QCOMPARE(script.shown, (QStringList{"Frmfind", "Frmfind"}));
    }

    void openingState() {
        // The styler is fetched before the form opens and kept to the end, so that one object can
        // be asked whether the form is attached while it is open and again after Unload.
        FormStyler& styler = FormStyler::Create();
        Frmfind& f = open();
        QCOMPARE(f.Caption(), QString("请输入查询条件"));
        QVERIFY(f.window()->windowState() & Qt::WindowMaximized);
        QVERIFY(styler.IsAttached(f));
        // The grid in its reset state.
        FlexGrid* g = f.MGrid();
        // One heading row and one empty row. HasResult, and not the row count, tells this state
        // from a result with a single report, which has two rows as well.
        QCOMPARE(g->Rows(), 2);
        QCOMPARE(g->Cols(), 1);
        QCOMPARE(g->TextMatrix(0, 0), QString("查询结果"));
        QCOMPARE(g->HighLight(), 0);
        QCOMPARE(g->ColAlignment(0), int(FlexGrid::flexAlignCenterCenter));
        // Grid measures are in twips and widget sizes in pixels, hence the conversion. The single
        // column fills the width of the grid.
        QCOMPARE(g->ColWidth(0), Twips::FromPx(g->width()));
        QCOMPARE(g->RowHeight(0), Twips::FromPx(ThemePalette[TitleBarHeight]));
        QCOMPARE(g->RowSel(), 1);
        // Dates at today, the condition tab, print and view off.
        QCOMPARE(f.DT1()->Value(), QDate::currentDate());
        QCOMPARE(f.DT2()->Value(), QDate::currentDate());
        QVERIFY(f.Pictiaojian()->isVisible());
        QVERIFY(!f.Picturexm()->isVisible());
        QVERIFY(!f.CmdPrint()->isEnabled());
        QVERIFY(!f.buttnview()->isEnabled());
        QVERIFY(f.buttonYes()->isEnabled());
        // The lists from the tables, each box left empty.
        QCOMPARE(f.Text3()->count(), 8);
        // The counts and first entries are those of the rows in the test database, so they change
        // along with its starting data.
        QCOMPARE(f.Text3()->itemText(0), QString("内科"));
        QCOMPARE(f.Text4()->count(), 11);
        QCOMPARE(f.Text13()->itemText(0), QString("系统管理员"));
        QCOMPARE(f.Text11()->count(), 2);
        for (QComboBox* c : {f.Text3(), f.Text4(), f.Text11(), f.Text13()}) QCOMPARE(c->currentText(), QString());
        // The captions of the two age boxes.
        QCOMPARE(f.Label(9)->text(), QString("年龄上限："));
        QCOMPARE(f.Label(10)->text(), QString("年龄下限："));
        // The chooser boxes at their starting states; the scan technique's
        // box is not offered.
        QString checked;
        // Box n governs grid column n - 1, so the string can be read as a list of columns. Its
        // fifth character is 0, and column 4 accordingly has width 0 after a query in
        // aResultRowShowsEveryColumn.
        for (int n = 1; n <= 21; ++n) checked += f.xm(n)->isChecked() ? '1' : '0';
        QCOMPARE(checked, QString("111101101010011010000"));
        // The chooser panel itself is hidden at this point, so isVisible would be false for every
        // box. isVisibleTo asks whether the box would show if its panel did.
        QVERIFY(!f.xm(18)->isVisibleTo(f.Picturexm()));
        f.Unload();
        QVERIFY(!styler.IsAttached(f));
    }

    // The letter in brackets at the end of a tip has to be the letter of the Alt shortcut, so the
    // two columns change together.
    void toolBarButtons_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QKeySequence>("key");
        QTest::newRow("query") << "buttonYes" << "查 询" << "查询(F)" << QKeySequence(Qt::ALT | Qt::Key_F);
        QTest::newRow("page setup") << "CmdPrintSet" << "打印设置" << "打印设置(S)" << QKeySequence(Qt::ALT | Qt::Key_S);
        QTest::newRow("print") << "CmdPrint" << "打印列表" << "打印列表(P)" << QKeySequence(Qt::ALT | Qt::Key_P);
        QTest::newRow("view") << "buttnview" << "查看报告" << "查看报告(V)" << QKeySequence(Qt::ALT | Qt::Key_V);
        QTest::newRow("quit") << "ButtnQuit" << "退 出" << "退出(Q)" << QKeySequence(Qt::ALT | Qt::Key_Q);
    }
    void toolBarButtons() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, tip);
        QFETCH(QKeySequence, key);
        Frmfind& f = open();
        auto* b = f.window()->findChild<ThemedButton*>(name);
        QVERIFY(b);
        QCOMPARE(b->Caption(), caption);
        QCOMPARE(b->toolTip(), tip);
        QCOMPARE(b->shortcut(), key);
        // The quit button keeps to the right end of the tool bar.
        if (name == "ButtnQuit") QCOMPARE(b->geometry().right(), f.Pictool()->width() - 17);
    }

    // The lists load one after another, and the first failure stops the rest. With bodypart gone,
    // Text3 is already filled with its 8 entries while Text4 and the later Text13 stay empty. One
    // message appears rather than one for each remaining list.
    void aFailingListEndsTheLoading() {
        QCOMPARE(ExecuteSql("drop table bodypart").ErrorNumber(), 0);
        Frmfind& f = open();
        QCOMPARE(boxes->count(), 1);
        QVERIFY(boxes->last().Prompt.contains("bodypart"));
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QCOMPARE(f.Text3()->count(), 8);
        QCOMPARE(f.Text4()->count(), 0);
        QCOMPARE(f.Text13()->count(), 0);
        // The form is usable all the same.
        QCOMPARE(f.Caption(), QString("请输入查询条件"));
    }

    void anEmptyListStillTakesTypedText() {
        // The table stays but has no rows, which counts as a valid empty list and raises no
        // message, unlike a dropped table.
        QCOMPARE(ExecuteSql("delete from section").ErrorNumber(), 0);
        Frmfind& f = open();
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(f.Text3()->count(), 0);
        // QComboBox takes edit text only when it is editable, so this also proves that the box
        // stays editable without any entries.
        f.Text3()->setEditText("内科");
        QCOMPARE(f.Text3()->currentText(), QString("内科"));
    }

    // ----------------------------------------------------------- conditions

    void conditions_data() {
        // An input is written as name=value, and openOnDay has set both dates before the inputs
        // are applied. The expected numbers must be in sorted order, because shownXrays returns
        // them sorted.
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("found");
        // Every input alone (the dates on 2024-05-10 unless given), then a few
        // together.
        QTest::newRow("the day, a day-time included") << QStringList{} << QStringList{"X001", "X002", "X003"};
        // This row shows that all seven reports can be reached, so a report that does not turn up
        // in a narrower row was excluded by that row's condition.
        QTest::newRow("three days") << QStringList{"DT1=2024-05-09", "DT2=2024-05-11"}
                                    << QStringList{"X001", "X002", "X003", "X004", "X005", "X006", "X007"};
        QTest::newRow("department, whole") << QStringList{"Text3=内科"} << QStringList{"X001"};
        QTest::newRow("department, not a part") << QStringList{"Text3=内"} << QStringList{};
        QTest::newRow("body part within") << QStringList{"Text4=胸部"} << QStringList{"X001", "X003"};
        QTest::newRow("conclusion within") << QStringList{"Text5=未见"} << QStringList{"X001"};
        QTest::newRow("name within") << QStringList{"Text6=王"} << QStringList{"X003"};
        QTest::newRow("X-ray number, whole") << QStringList{"Text7=X002"} << QStringList{"X002"};
        QTest::newRow("X-ray number, not a part") << QStringList{"Text7=X00"} << QStringList{};
        QTest::newRow("in-patient number") << QStringList{"Text8=ZY003"} << QStringList{"X003"};
        // Both bounds include their own value. The day's reports have ages 30, 45 and 60, so an
        // upper bound of 45 keeps the first two, and a lower bound of 45 in the next row keeps the
        // last two.
        QTest::newRow("upper age bound") << QStringList{"Text9=45"} << QStringList{"X001", "X002"};
        QTest::newRow("lower age bound") << QStringList{"Text10=45"} << QStringList{"X002", "X003"};
        // Bounds may have decimals and a leading blank. Between 31 and 59.5 only the age 45 of
        // X002 is left from 30, 45 and 60.
        QTest::newRow("age between") << QStringList{"Text9=59.5", "Text10= 31"} << QStringList{"X002"};
        QTest::newRow("sex") << QStringList{"Text11=女"} << QStringList{"X002"};
        QTest::newRow("findings within") << QStringList{"Text12=骨"} << QStringList{"X002", "X003"};
        QTest::newRow("reporting doctor within") << QStringList{"Text13=王"} << QStringList{"X001", "X003"};
        // The searched text must occur unbroken: the examination name of X002 contains both
        // characters, but with another one between them, so it is not found.
        QTest::newRow("examination name within") << QStringList{"Text14=正位"} << QStringList{"X001", "X003"};
        QTest::newRow("out-patient number") << QStringList{"Text15=MZ001"} << QStringList{"X001"};
        // Codes are found whatever the case they are typed in.
        QTest::newRow("X-ray number, other case") << QStringList{"Text7=x002"} << QStringList{"X002"};
        QTest::newRow("in-patient number, other case") << QStringList{"Text8=zY003"} << QStringList{"X003"};
        QTest::newRow("out-patient number, other case") << QStringList{"Text15=mz001"} << QStringList{"X001"};
        QTest::newRow("sex, doctor and part") << QStringList{"Text11=男", "Text13=王", "Text4=胸部"}
                                              << QStringList{"X001", "X003"};
        QTest::newRow("sex and upper age") << QStringList{"Text11=男", "Text9=40"} << QStringList{"X001"};
        // A reversed range is not refused or swapped. It runs like any other query and ends in the
        // message for an empty result.
        QTest::newRow("start after end") << QStringList{"DT1=2024-05-11", "DT2=2024-05-09"} << QStringList{};
        // Typed text is used as it is: a quote is a quote, a blank stays, and
        // the database's wildcards keep their meaning.
        QTest::newRow("a quote") << QStringList{"DT1=2024-05-09", "Text6=O'Brien"} << QStringList{"X004"};
        // If the input were trimmed, X006 would be found too, since its name is the same without
        // the blank.
        QTest::newRow("a trailing blank") << QStringList{"DT1=2024-05-09", "DT2=2024-05-11", "Text6=陈 "}
                                          << QStringList{"X005"};
        QTest::newRow("% as a wildcard") << QStringList{"DT2=2024-05-11", "Text6=张%小"} << QStringList{"X007"};
        // As a wildcard the underscore stands for any one character and matches two names. Taken
        // literally it would match that of X007 alone.
        QTest::newRow("_ as a wildcard") << QStringList{"DT2=2024-05-11", "Text6=张_"} << QStringList{"X001", "X007"};
        QTest::newRow("a % inside the text") << QStringList{"DT2=2024-05-11", "Text5=50%病"} << QStringList{"X007"};
    }
    void conditions() {
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, found);
        addConditionReports();
        Frmfind& f = openOnDay();
        // Only the first equals sign separates name from value, so a value may contain further
        // ones. Date inputs replace the dates that openOnDay has set.
        for (const QString& input : inputs) set(f, input.section('=', 0, 0), input.section('=', 1));
        f.buttonYes_Click();
        QCOMPARE(shownXrays(f), found);
        // An empty result is reported as an error and does not produce an empty result grid. Here
        // the grid was still in its reset state, which shownXrays turns into an empty list.
        if (found.isEmpty()) {
            QCOMPARE(boxes->prompts(), QStringList{"没有符合条件的数据返回"});
            QCOMPARE(boxes->last().Title, QString("错误"));
            QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        } else {
            QCOMPARE(boxes->count(), 0);
        }
    }

    void theConditionTextReadsAsTheStatement() {
        addConditionReports();
        Frmfind& f = openOnDay();
        f.DT1()->SetValue(Day.addDays(-1));
        f.Text6()->SetText("O'B");
        f.Text9()->SetText("60");
        f.Text3()->setEditText("儿科");
        f.buttonYes_Click();
        // The values written in, quotes doubled, in the inputs' fixed order;
        // the text begins with a blank.
        QCOMPARE(shownXrays(f), QStringList{"X004"});
        // The dates are compared as text, so the end date needs the time added: '2024-05-10
        // 14:30:00' sorts after the bare '2024-05-10' and would drop out. The start date needs
        // none, since the bare day sorts before any time on it. The department comes before the
        // name and the age although it was set last.
        QCOMPARE(f.Sql(), QString(" pgdate>='2024-05-09' and pgdate<='2024-05-10 23:59:59' and sectionoffice='儿科' "
                                  "and brname like '%O''B%' and age<=60 "));
        // The same text, run as it stands, finds what the query found.
        const QueryResult r = ModADOconnect::OpenQuery("select obligate5 from reports where " + f.Sql());
        QCOMPARE(r.ErrorNumber(), 0);
        QCOMPARE(r.Data()->RecordCount(), 1);
        QCOMPARE(r.Data()->Text(0), QString("X004"));
    }

    // ------------------------------------------------------------- indexes

    // What the database plans for a statement, one line a step.
    static QString planOf(const QString& sql, const QVariantList& params) {
        // Returning the error text instead of a plan makes the caller's check fail with the reason
        // in its output, because callers pass the plan along as the failure message.
        const QueryResult r = ModADOconnect::OpenQuery("explain query plan " + sql, params);
        if (r.ErrorNumber() != 0) return r.ErrorDescription();
        QStringList lines;
        // SQLite returns four columns for each step of a plan, and the last of them, number 3, is
        // the readable description.
        for (Recordset& rs = *r.Data(); !rs.Eof(); rs.MoveNext()) lines << rs.Text(3);
        return lines.join('\n');
    }

    // Each code condition is served by an index that compares without case,
    // and each text searched within a short column over a long period is
    // looked for in that column's index alone; both find what the plain
    // statement finds.
    void statementsUseTheirIndexes_data() {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("index");
        QTest::addColumn<bool>("indexFirst");
        QTest::newRow("X-ray number") << QStringList{"Text7=x003"} << "idx_reports_obligate5_nocase" << false;
        QTest::newRow("in-patient number") << QStringList{"Text8=zy003"} << "idx_reports_inpatientid_nocase" << false;
        QTest::newRow("out-patient number") << QStringList{"Text15=mz003"} << "idx_reports_obligate3_nocase" << false;
        // A code condition takes precedence: with a code present no text term is looked up first,
        // and the plain statement already uses the index of the code.
        QTest::newRow("a code and a name") << QStringList{"Text6=王", "Text7=X003"} << "idx_reports_obligate5_nocase"
                                           << false;
        QTest::newRow("name") << QStringList{"Text6=陈"} << "idx_reports_brname" << true;
        // Matching ignores the case of Latin letters, so the lower-case input still finds X004.
        QTest::newRow("name with letters") << QStringList{"Text6=o'b"} << "idx_reports_brname" << true;
        QTest::newRow("name with a wildcard") << QStringList{"Text6=张_"} << "idx_reports_brname" << true;
        QTest::newRow("name with a blank") << QStringList{"Text6=陈 "} << "idx_reports_brname" << true;
        QTest::newRow("examination name") << QStringList{"Text14=正位"} << "idx_reports_checkname" << true;
        QTest::newRow("conclusion") << QStringList{"Text5=未见"} << "idx_reports_checkconclusion" << true;
        QTest::newRow("body part") << QStringList{"Text4=胸部"} << "idx_reports_part" << true;
        // With two searchable texts, one index is used for the lookup, here that of the name,
        // although the conclusion has an index of its own.
        QTest::newRow("name and conclusion") << QStringList{"Text5=未见", "Text6=陈"} << "idx_reports_brname" << true;
    }
    void statementsUseTheirIndexes() {
        QFETCH(QStringList, inputs);
        QFETCH(QString, index);
        QFETCH(bool, indexFirst);
        addConditionReports();
        Frmfind& f = open();
        // The period covers all seven test reports, so the dates exclude nothing and the other
        // inputs alone decide what is found.
        f.DT1()->SetValue(QDate(2000, 1, 1));
        f.DT2()->SetValue(QDate(2030, 12, 31));
        for (const QString& input : inputs) set(f, input.section('=', 0, 0), input.section('=', 1));
        const Frmfind::Condition c = f.BuildCondition();
        // A negative result means that no text term is worth looking up first and the plain
        // statement is to be used. Otherwise it is the position of that term, which
        // IndexFirstStatement needs along with the condition.
        const int term = Frmfind::IndexFirstTerm(c);
        QCOMPARE(term >= 0, indexFirst);
        const Frmfind::Statement s =
            indexFirst ? Frmfind::IndexFirstStatement(c, term) : Frmfind::PlainStatement(c);
        const QString plan = planOf(s.Sql, s.Params);
        QVERIFY2(plan.contains(index), qPrintable(plan));
        if (indexFirst) {
            // A text in the middle of a value cannot be sought by its beginning, so the index has
            // to be read through. A covering index allows that without touching the table rows,
            // which is where the time is saved.
            QVERIFY2(plan.contains("COVERING INDEX " + index), qPrintable(plan));
            QVERIFY2(!plan.contains("idx_reports_pgdate"), qPrintable(plan));
        }
        // The same reports as the plain statement, found by the form too.
        auto keys = [](const Frmfind::Statement& st) {
            QStringList l;
            const QueryResult r = ModADOconnect::OpenQuery(st.Sql, st.Params);
            if (r.ErrorNumber() == 0)
                for (Recordset& rs = *r.Data(); !rs.Eof(); rs.MoveNext()) l << rs.Text(0);
            l.sort();
            return l;
        };
        const QStringList plain = keys(Frmfind::PlainStatement(c));
        // The helper returns an empty list for a failed statement as well, so without this check
        // two failures would compare as equal.
        QVERIFY(!plain.isEmpty());
        QCOMPARE(keys(s), plain);
        f.buttonYes_Click();
        QCOMPARE(shownXrays(f), plain);
    }

    // A database of an older version gets the indexes of the delivered
    // schema when the workstation opens it, once.
    void anOldDatabaseGetsTheIndexesAtTheStart() {
        const QStringList added{"idx_templet_assortid", "idx_assortpart_partid", "idx_reports_obligate5_nocase",
                                "idx_reports_checkconclusion"};
        for (const QString& index : added) QCOMPARE(ExecuteSql("drop index " + index).ErrorNumber(), 0);
        const QString listing = "select a.mbid,a.checkconclusion from templet a, assortpart b "
                                "where a.assortid=b.assortid and b.partid=1 order by mbid";
        // Confirms that the plan really does without the index once it is dropped. Otherwise the
        // check after the repair would prove nothing.
        QVERIFY(!planOf(listing, {}).contains("idx_templet_assortid"));
        QStringList made = Startup::AddMissingIndexes();
        made.sort();
        QStringList expected = added;
        expected.sort();
        QCOMPARE(made, expected);
        // A second call finds nothing to do and reports nothing made, so it can run at every start
        // of the program.
        QCOMPARE(Startup::AddMissingIndexes(), QStringList{});
        // A part's templates through its categories, a category's directly.
        const QString plan = planOf(listing, {});
        QVERIFY2(plan.contains("idx_templet_assortid") && plan.contains("idx_assortpart_partid"), qPrintable(plan));
        QVERIFY(planOf("select mbid,checkconclusion from templet where assortid=3 order by mbid", {})
                    .contains("idx_templet_assortid"));
    }

    void aNonNumericAgeIsRefused_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("message");
        QTest::newRow("upper bound") << "Text9" << "年龄上限应该为数字";
        QTest::newRow("lower bound") << "Text10" << "年龄下限应该为数字";
    }
    void aNonNumericAgeIsRefused() {
        QFETCH(QString, box);
        QFETCH(QString, message);
        addConditionReports();
        Frmfind& f = openOnDay();
        // A valid query comes first, so that there is a row and a condition text to compare with
        // after the refusal.
        f.buttonYes_Click();
        const QStringList before = GridRow(f.MGrid(), 1);
        const QString sqlBefore = f.Sql();
        auto* t = f.window()->findChild<ThemedTextBox*>(box);
        // A digit followed by the letter O, which looks like 40 but is not a number.
        t->SetText("4O");
        f.buttonYes_Click();
        // A single message shows that the check comes before the query, since a query that ran
        // could have added its own. The refused box then gets the focus with its text selected, so
        // typing replaces it.
        QCOMPARE(boxes->prompts(), QStringList{message});
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(FocusedControl(f), t);
        QCOMPARE(t->selectedText(), QString("4O"));
        // Nothing ran: the grid and the condition text are as they were.
        QCOMPARE(GridRow(f.MGrid(), 1), before);
        QCOMPARE(f.Sql(), sqlBefore);
    }

    // --------------------------------------------------------- result grid

    void aResultRowShowsEveryColumn() {
        // Nearly every field has its own value, so a swapped column shows up. Some fields do not
        // match their names: bedid fills column 4, under the contact heading, utpatientid fills
        // column 6, under the requesting doctor, and the bed column 7 takes obligate2.
        const qint64 key = AddReport({{"obligate5", "X100"},     {"brname", "张三"},
                                      {"sex", "男"},             {"age", 45},
                                      {"ageunit", "岁"},         {"bedid", "13900001111"},
                                      {"sectionoffice", "内科"}, {"utpatientid", "王建国"},
                                      {"obligate2", Null()},     {"inpatientid", "ZY9"},
                                      {"obligate3", "MZ9"},      {"pgdate", "2024-05-10 09:15:00"},
                                      {"obligate1", 2},          {"pgdr", "李医生"},
                                      {"rpdr", "王医生"},        {"times", 12.5},
                                      {"obligate4", "阴性"},     {"part", "胸部"},
                                      {"checktechnique", "DR"},  {"checksymptom", "肺纹理清晰"},
                                      {"checkconclusion", "未见异常"}, {"checkname", "胸部正位"}});
        Frmfind& f = openOnDay();
        f.buttonYes_Click();
        FlexGrid* g = f.MGrid();
        QCOMPARE(g->Rows(), 2);
        // The 21 columns of the chooser plus the report's key in column 21, which buttnview_Click
        // relies on to find the report.
        QCOMPARE(g->Cols(), 22);
        QCOMPARE(g->FixedRows(), 1);
        QCOMPARE(g->FixedCols(), 0);
        QCOMPARE(g->Col(), 21);
        QCOMPARE(GridRow(g, 0), (QStringList{"X线号", "病人姓名", "性别", "年龄", "联系方式", "科室", "申请医师", "床号",
                                           "住院号", "门诊号", "检查日期", "检查次数", "复核医师", "报告医师", "收费金额",
                                           "过敏试验", "检查部位", "扫描方式", "X线征象", "诊断意见", "检查名称", "序号"}));
        // Shows the conversions: the age is joined to its unit, the date loses its time, the fee
        // 12.5 becomes 12.50, a null becomes empty text, and the five long texts in columns 16 to
        // 20 end with a line break.
        QCOMPARE(GridRow(g, 1), (QStringList{"X100", "张三", "男", "45岁", "13900001111", "内科", "王建国", "", "ZY9",
                                           "MZ9", "2024-05-10", "2", "李医生", "王医生", "12.50", "阴性", "胸部\r\n",
                                           "DR\r\n", "肺纹理清晰\r\n", "未见异常\r\n", "胸部正位\r\n",
                                           QString::number(key)}));
        QCOMPARE(g->RowHeight(0), Twips::FromPx(ThemePalette[TitleBarHeight]));
        QCOMPARE(g->HighLight(), int(FlexGrid::flexHighlightWithFocus));
        QCOMPARE(g->BackColorSel(), int32_t(0x80000010));
        QCOMPARE(g->ColAlignment(0), int(FlexGrid::flexAlignCenterCenter));
        QCOMPARE(g->ColAlignment(1), int(FlexGrid::flexAlignGeneral));
        // Widths as the chooser boxes stood at the query; the key is hidden.
        const int widths[22] = {900, 1000, 600, 600, 0, 1000, 1000, 0, 900, 0, 1300,
                                0,   0,    1000, 1000, 0, 1200, 0, 0, 0, 0, 0};
        // A column is hidden by giving it width 0, so its text stays readable through TextMatrix.
        // That is how the key in column 21 can be hidden and still be used.
        for (int c = 0; c < 22; ++c) QCOMPARE(g->ColWidth(c), widths[c]);
        QVERIFY(f.CmdPrint()->isEnabled());
        QVERIFY(f.buttnview()->isEnabled());
        QCOMPARE(boxes->count(), 0);
    }

    void nullsAndNumbersAsPlainText() {
        AddReport({{"obligate5", "X1"}, {"pgdate", "2024-05-10"}, {"ageunit", "岁"}, {"age", Null()},
                   {"times", Null()}, {"obligate1", 1.5}});
        AddReport({{"obligate5", "X2"}, {"pgdate", "2024-05-10"}, {"age", 3}, {"ageunit", Null()}, {"times", 0}});
        Frmfind& f = openOnDay();
        f.buttonYes_Click();
        FlexGrid* g = f.MGrid();
        QCOMPARE(g->Rows(), 3);
        // The two reports may come in either order. The first is located by its number, and the
        // other must be the remaining row: 3 - 1 = 2 or 3 - 2 = 1.
        const int r1 = g->TextMatrix(1, 0) == "X1" ? 1 : 2, r2 = 3 - r1;
        QCOMPARE(g->TextMatrix(r1, 3), QString("岁"));
        // A null fee stays empty, while a fee of 0 is shown as 0.00 below, so an unknown amount
        // can be told from a free examination. A null body part still gets its line break.
        QCOMPARE(g->TextMatrix(r1, 14), QString(""));
        QCOMPARE(g->TextMatrix(r1, 11), QString("1.5"));
        QCOMPARE(g->TextMatrix(r1, 16), QString("\r\n"));
        QCOMPARE(g->TextMatrix(r2, 3), QString("3"));
        QCOMPARE(g->TextMatrix(r2, 14), QString("0.00"));
        QCOMPARE(g->TextMatrix(r2, 1), QString(""));
    }

    void viewNeedsTheBrowseRight() {
        addConditionReports();
        // Right 0 governs viewing. The query itself and printing do not depend on it, so the print
        // button comes on while the view button stays off.
        UserRights[0] = false;
        Frmfind& f = openOnDay();
        f.buttonYes_Click();
        QVERIFY(f.CmdPrint()->isEnabled());
        QVERIFY(!f.buttnview()->isEnabled());
    }

    void aFailedQueryKeepsTheGridAndButtons() {
        addConditionReports();
        Frmfind& f = openOnDay();
        f.buttonYes_Click();
        QCOMPARE(shownXrays(f), (QStringList{"X001", "X002", "X003"}));
        // May 15 has no reports. The grid and the buttons must stay as the last successful query
        // left them, so a new result may replace the old one only after the query has returned
        // rows.
        f.DT1()->SetValue(Day.addDays(5));
        f.DT2()->SetValue(Day.addDays(5));
        f.buttonYes_Click();
        QCOMPARE(boxes->prompts(), QStringList{"没有符合条件的数据返回"});
        QCOMPARE(shownXrays(f), (QStringList{"X001", "X002", "X003"}));
        QVERIFY(f.CmdPrint()->isEnabled());
        QVERIFY(f.buttnview()->isEnabled());
        // A statement the database refuses is reported the same way.
        QCOMPARE(ExecuteSql("alter table reports rename to reports_old").ErrorNumber(), 0);
        f.buttonYes_Click();
        QCOMPARE(boxes->count(), 2);
        // Unlike an empty result, a refused statement shows the database's own text, which names
        // the table.
        QVERIFY(boxes->last().Prompt.contains("reports"));
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(shownXrays(f), (QStringList{"X001", "X002", "X003"}));
    }

    void aSecondQueryReplacesTheFirstExactly() {
        addConditionReports();
        Frmfind& f = openOnDay();
        f.DT2()->SetValue(Day.addDays(1));
        f.buttonYes_Click();
        // Five reports fall on the two days, plus the heading row. The narrower query then has to
        // leave exactly one report and no rows of the longer result.
        QCOMPARE(f.MGrid()->Rows(), 6);
        f.Text7()->SetText("X002");
        f.buttonYes_Click();
        QCOMPARE(f.MGrid()->Rows(), 2);
        QCOMPARE(f.MGrid()->TextMatrix(1, 0), QString("X002"));
    }

    void moreRowsThanASixteenBitCount() {
        // 40000 is beyond 32767, the largest signed 16-bit number, so row counters and indexes of
        // that size would overflow. A single recursive statement creates the reports quickly.
        QCOMPARE(ExecuteSql("with recursive n(i) as (select 1 union all select i + 1 from n where i < 40000) "
                            "insert into reports (obligate5, brname, pgdate) select 'X' || i, '病人' || i, "
                            "'2024-05-10' from n")
                     .ErrorNumber(),
                 0);
        Frmfind& f = openOnDay();
        f.buttonYes_Click();
        QCOMPARE(boxes->count(), 0);
        FlexGrid* g = f.MGrid();
        QCOMPARE(g->Rows(), 40001);
        // Each row carries its own report, in the order the database gives
        // them: the rows are read and made into cells in many batches.
        const QueryResult r = ModADOconnect::OpenQuery("select obligate5, ctid from reports where " + f.Sql());
        QCOMPARE(r.ErrorNumber(), 0);
        QCOMPARE(r.Data()->RecordCount(), 40000);
        // The record set advances together with the grid row. A plain comparison with one failure
        // message stops at the first difference and names the row.
        for (int row = 1; row < g->Rows(); ++row, r.Data()->MoveNext()) {
            if (g->TextMatrix(row, 0) != r.Data()->Text(0) || g->TextMatrix(row, 21) != r.Data()->Text(1))
                QFAIL(qPrintable(QString("row %1 shows %2, the database gives %3 there")
                                     .arg(row)
                                     .arg(g->TextMatrix(row, 0), r.Data()->Text(0))));
        }
        // The number after the X and the one in the name were made from the same counter, so this
        // shows that the cells of the last row belong to one report.
        QCOMPARE(g->TextMatrix(40000, 1), "病人" + g->TextMatrix(40000, 0).mid(1));
    }

    // ------------------------------------------------------ column chooser

    void theChooserShowsAndHidesColumns() {
        addConditionReports();
        Frmfind& f = openOnDay();
        FlexGrid* g = f.MGrid();
        // Before any query there is nothing to show.
        f.xm(5)->click();
        // A click before the first query is remembered in the box but must not touch the grid,
        // whose single column would otherwise take on a column width.
        QCOMPARE(g->Cols(), 1);
        QCOMPARE(g->ColWidth(0), Twips::FromPx(g->width()));
        // The box's state at the query counts: bedid now shows.
        f.buttonYes_Click();
        QCOMPARE(g->ColWidth(4), 1000);
        // Unticking hides at once; ticking again gives the click width, which
        // differs from the query's for three columns.
        f.xm(11)->click();
        QCOMPARE(g->ColWidth(10), 0);
        f.xm(11)->click();
        // Box 11 governs column 10. A click sets it to 1200, while a query sets 1300, as the check
        // after the second query shows; column 11 likewise gets 1000 from a click and 950 from a
        // query.
        QCOMPARE(g->ColWidth(10), 1200);
        f.xm(12)->click();
        QCOMPARE(g->ColWidth(11), 1000);
        f.xm(13)->click();
        QCOMPARE(g->ColWidth(12), 1000);
        // The contents are not touched.
        QCOMPARE(g->TextMatrix(1, 10), QString("2024-05-10"));
        // The next query applies the boxes with the query widths.
        f.buttonYes_Click();
        QCOMPARE(g->ColWidth(10), 1300);
        QCOMPARE(g->ColWidth(11), 950);
        // Column 17 belongs to box 18, which is not offered and starts unticked, so the column
        // stays hidden like the key.
        QCOMPARE(g->ColWidth(17), 0);
        QCOMPARE(g->ColWidth(21), 0);
    }

    // ----------------------------------------------------- resize and tabs

    void aResizeEmptiesTheResult() {
        addConditionReports();
        Frmfind& f = openOnDay();
        // The box starts ticked, so this click hides column 1. The state has to survive the resize
        // and take effect again in the last query.
        f.xm(2)->click();
        f.buttonYes_Click();
        QVERIFY(f.HasResult());
        FormWindow* w = f.window();
        // The form opens maximised, and the size set next applies only once the window is back to
        // its normal state.
        w->setWindowState(Qt::WindowNoState);
        w->resize(Twips::ToPx(12000), Twips::ToPx(9000));
        ProcessPending();
        FlexGrid* g = f.MGrid();
        QCOMPARE(g->Cols(), 1);
        QCOMPARE(g->TextMatrix(0, 0), QString("查询结果"));
        QCOMPARE(g->HighLight(), 0);
        // The grid follows the window; the panels leave room for the tool bar.
        QCOMPARE(Twips::FromPx(g->width()), Twips::FromPx(w->width()) - Twips::FromPx(f.Pictiaojian()->width()) - 180);
        QCOMPARE(f.Picturexm()->height(), f.Pictiaojian()->height());
        // The boxes keep their state and apply again; print and view stay on.
        QVERIFY(!f.xm(2)->isChecked());
        // The button stays enabled although the result is gone, so the print handler has to check
        // for a result itself and cannot rely on the button's state.
        QVERIFY(f.CmdPrint()->isEnabled());
        f.CmdPrint_Click();
        QCOMPARE(boxes->prompts(), QStringList{"当前没有查询数据"});
        f.buttonYes_Click();
        QCOMPARE(g->ColWidth(1), 0);
    }

    void aSmallWindowKeepsTheGridSize() {
        Frmfind& f = open();
        FormWindow* w = f.window();
        w->setWindowState(Qt::WindowNoState);
        w->resize(Twips::ToPx(12000), Twips::ToPx(9000));
        ProcessPending();
        // The sizes are taken at a window size that is still laid out normally. The next, smaller
        // size must leave both of them as they are instead of shrinking them further.
        const QSize grid = f.MGrid()->size(), panel = f.Pictiaojian()->size();
        w->resize(Twips::ToPx(7000), Twips::ToPx(5000));
        ProcessPending();
        QCOMPARE(f.MGrid()->size(), grid);
        QCOMPARE(f.Pictiaojian()->size(), panel);
        QCOMPARE(f.MGrid()->Cols(), 1);
    }

    void tabsSwitchPanelsAndKeepInputs() {
        Frmfind& f = open();
        f.Text6()->SetText("张三");
        f.Buttnxm()->click();
        QVERIFY(f.Picturexm()->isVisible());
        QVERIFY(!f.Pictiaojian()->isVisible());
        // The active tab takes the panel's colour, the other the bar's.
        QCOMPARE(f.Buttnxm()->BackColor2, ColorAdd(ThemePalette[PanelBackColor], 10));
        QCOMPARE(f.Buttntj()->BackColor2, ColorAdd(ThemePalette[GradientColor1], 60));
        QCOMPARE(f.Buttntj()->BackColor1, ColorAdd(ThemePalette[GradientColor1], 5));
        f.Buttntj()->click();
        QVERIFY(f.Pictiaojian()->isVisible());
        QCOMPARE(f.Text6()->Text(), QString("张三"));
        QCOMPARE(f.Buttntj()->BackColor1, ColorAdd(ThemePalette[GradientColor1], -20));
        // The condition panel's top edge is open under its tab.
        const QImage img = f.Pictiaojian()->Image();
        const int32_t line = ThemePalette[ThemeLineColor];
        // The point at x = 50 lies under the tab, where the border is left open so that tab and
        // panel join. At x = 111 the top border is drawn again, and the left border is intact.
        QVERIFY(StoredColor(img, 50, 0) != line);
        QCOMPARE(StoredColor(img, 111, 0), line);
        QCOMPARE(StoredColor(img, 0, 50), line);
    }

    void aDragLeavesOneRowSelected() {
        addConditionReports();
        Frmfind& f = openOnDay();
        f.DT1()->SetValue(Day.addDays(-1));
        f.DT2()->SetValue(Day.addDays(1));
        f.buttonYes_Click();
        FlexGrid* g = f.MGrid();
        // Seven reports and the heading make 8 rows, so the drag from row 3 to row 7 stays within
        // the grid.
        QVERIFY(g->Rows() >= 8);
        g->SetRow(3);
        g->SetCol(2);
        g->SetRowSel(7);
        g->SetColSel(4);
        // The handler is called directly, after the selection has been set as a drag would leave
        // it. The row where the drag ended becomes the single selected one, and the selection runs
        // on to the last column, 21.
        f.MGrid_MouseUp(1, 0, 0, 0);
        QCOMPARE(g->Row(), 7);
        QCOMPARE(g->RowSel(), 7);
        QCOMPARE(g->Col(), 2);
        QCOMPARE(g->ColSel(), 21);
        // A click on one row changes nothing.
        g->SetColSel(5);
        // Row and RowSel are now both 7, so the handler has nothing to collapse and leaves the
        // column selection at 5.
        f.MGrid_MouseUp(1, 0, 0, 0);
        QCOMPARE(g->ColSel(), 5);
    }

    // ------------------------------------------------------------- buttons

    void buttonsWithoutAResult() {
        Frmfind& f = open();
        // Both buttons are disabled before the first query and would ignore a click, so the
        // handlers are called directly to reach their own checks.
        f.CmdPrint_Click();
        f.buttnview_Click();
        QCOMPARE(boxes->prompts(), (QStringList{"当前没有查询数据", "当前没有查询数据"}));
        for (const MsgBoxRecord& r : boxes->records()) {
            QCOMPARE(r.Title, QString("提示"));
            QCOMPARE(r.Buttons, int(vb::vbInformation));
        }
    }

    void viewingAReportDeletedSinceTheQuery() {
        addConditionReports();
        Frmfind& f = openOnDay();
        f.Text7()->SetText("X001");
        f.buttonYes_Click();
        // The report disappears from the database while its row stays in the grid. Viewing reads
        // the report again by its key, and it must report the loss instead of opening the editor
        // with old data.
        QCOMPARE(ExecuteSql("delete from reports where obligate5='X001'").ErrorNumber(), 0);
        f.MGrid()->SetRow(1);
        f.buttnview_Click();
        QCOMPARE(boxes->prompts(), QStringList{"没有符合条件的数据返回"});
        QCOMPARE(boxes->last().Title, QString("系统错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
    }

    // "查看报告" opens the current row's report in the editor for viewing:
    // its fields, its pictures in their slots and files, its references,
    // the tree of its study; saving, templates and clearing off, the record
    // actions only with the right to edit; a later save leaves the main
    // window's list alone.
    void viewOpensTheReportInTheEditor_data() {
        QTest::addColumn<bool>("mayEdit");
        QTest::addColumn<bool>("withStudy");
        QTest::newRow("with the right to edit, from a study") << true << true;
        QTest::newRow("without it, no study") << false << false;
    }
    void viewOpensTheReportInTheEditor() {
        QFETCH(bool, mayEdit);
        QFETCH(bool, withStudy);
        UserRights[1] = mayEdit;
        // A report without a study has 0 in obligate6, and the editor's tree then stays empty.
        const qint64 uid = withStudy ? addStudy() : 0;
        const QByteArray picture = jpegOf(Qt::red);
        // A picture reference is a file path and a number separated by a bar. The one in picref3
        // splits into the two text boxes of its slot, while picref1 has no bar and causes the one
        // expected message without stopping the rest from loading.
        const QString key = QString::number(AddReport({{"obligate5", "X100"},
                   {"brname", "O'Brien"},
                   {"sex", "女"},
                   {"age", 45},
                   {"ageunit", "岁"},
                   {"sectionoffice", "内科"},
                   {"pgdate", "2024-05-10"},
                   {"rpdr", "王医生"},
                   {"times", 12.5},
                   {"checksymptom", "两肺纹理增多"},
                   {"checkconclusion", "未见异常"},
                   {"obligate6", uid},
                   {"picref1", "no bar here"},
                   {"picref3", "CT/P1/1/1.2.3.1.1.dcm|2"},
                   {"picjpg3", picture}}));
        // A second report on the same day, so that the handler has to use the current row and
        // cannot get by with the only one there is.
        AddReport({{"obligate5", "X101"}, {"pgdate", "2024-05-10"}});
        // Left over from an earlier report: a file in slot 1, flags up.
        QDir().mkpath(ReportImages::ImageFolder());
        QFile old(ReportImages::ImageSlotFile(1));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        // Flags and files from an earlier report must not carry over. After loading, slot 1 has
        // neither flag nor file, and slot 3 has both.
        ImageSlotFlags.fill(true);

        Frmfind& f = openOnDay();
        f.buttonYes_Click();
        FlexGrid* g = f.MGrid();
        int row = 0;
        for (int r = 1; r < g->Rows(); ++r)
            if (g->TextMatrix(r, Frmfind::KeyCol) == key) row = r;
        QVERIFY(row > 0);
        g->SetRow(row);
        DataRecord& d = DataRecord::Get();
        bool shown = false;
        // The script runs this while the editor is open, the only time its fields can be checked.
        // A failed check leaves the lambda alone and not the test, and the flag proves afterwards
        // that the lambda was reached for the editor.
        ModalScript modal([&](Form* form) {
            if (form != &d) return;
            shown = true;
            QCOMPARE(d.Text1()->Text(), QString("X100"));
            QCOMPARE(d.Text2()->Text(), QString("O'Brien"));
            QCOMPARE(d.Text4()->Text(), QString("45"));
            QCOMPARE(d.ComboAge()->Text(), QString("岁"));
            QCOMPARE(d.Text6()->Text(), QString("内科"));
            QCOMPARE(d.Text9()->Text(), QString("2024-05-10"));
            QCOMPARE(d.Text12()->Text(), QString("王医生"));
            QCOMPARE(d.Text13()->Text(), QString("12.50"));
            QCOMPARE(d.Text15()->Text(), QString("两肺纹理增多"));
            QCOMPARE(d.Text16()->Text(), QString("未见异常"));
            // The picture of slot 3 alone, in its file and its box.
            QCOMPARE(ImageSlotFlags[0], false);
            // Slots are numbered from 1 in the fields and file names but from 0 in arrays and
            // controls, so picjpg3 belongs to flag 2, Picload(2) and ImageSlotFile(3).
            QCOMPARE(ImageSlotFlags[2], true);
            QVERIFY(!QFile::exists(ReportImages::ImageSlotFile(1)));
            QFile file(ReportImages::ImageSlotFile(3));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), picture);
            QCOMPARE(d.Picload(2)->Tag, ReportImages::ImageSlotFile(3));
            QCOMPARE(d.Txtdicompic(2)->Text(), QString("CT/P1/1/1.2.3.1.1.dcm"));
            QCOMPARE(d.Txtdicomxh(2)->Text(), QString("2"));
            QCOMPARE(d.Txtdicompic(0)->Text(), QString());
            // The tree of the study: its node, two series, four images.
            if (withStudy) {
                QCOMPARE(d.TreeView1()->Count(), 7);
                QCOMPARE(d.TreeView1()->Node(1)->Key(), "top" + QString::number(uid));
                QVERIFY(d.TreeView1()->Node("root1.2.3.2"));
                // Images keyed by their files' place in the receive folder.
                TreeNode* image = d.TreeView1()->Node("CT/P1/2/1.2.3.2.1");
                QVERIFY(image);
                QCOMPARE(image->Parent()->Key(), QString("root1.2.3.2"));
            } else {
                QCOMPARE(d.TreeView1()->Count(), 0);
            }
            for (ThemedButton* b : {d.ButtnNew(), d.ButtnEnable(), d.ButtnDel(), d.ButtnCopy()})
                QCOMPARE(b->isEnabled(), mayEdit);
            for (ThemedButton* b : {d.ButtnSave(), d.Buttnmbzr(), d.ButtnSwmb(), d.ButtnClear()})
                QVERIFY(!b->isEnabled());
            QCOMPARE(d.EditorPage, 0);
            // The editor is left ready to update this very report, with UpdateId holding its key.
            // UpdateTable is false because the editor was not opened from the main window's list,
            // so a save has no row there to refresh.
            QCOMPARE(d.UpdateTable, false);
            QCOMPARE(d.Savebj, QString("update"));
            QCOMPARE(d.UpdateId, key);
        });
        f.buttnview_Click();
        QVERIFY(shown);
        QCOMPARE(modal.shown, QStringList{"DataRecord"});
        QCOMPARE(boxes->prompts(), QStringList{"图像数据调入出错，一副图象未能打开"});
        QCOMPARE(boxes->last().Title, QString("提示"));
    }

    void quitUnloadsAndTheNextOpeningStartsAfresh() {
        Frmfind& f = open();
        f.Text6()->SetText("张三");
        // Box 1 starts ticked, so this click clears it. Together with the typed name and the other
        // tab it gives three changes that must not survive the unloading.
        f.xm(1)->click();
        f.Buttnxm_Click();
        f.ButtnQuit_Click();
        ProcessPending();
        QVERIFY(!f.IsLoaded());
        // The form is fetched again through Get and is the same object as before, so the reference
        // f stays usable after the unloading, and its controls show the fresh state.
        open();
        QCOMPARE(f.Text6()->Text(), QString());
        QVERIFY(f.xm(1)->isChecked());
        QVERIFY(f.Pictiaojian()->isVisible());
        QCOMPARE(f.Text3()->count(), 8);
    }
};

// Creates the application object that widgets need and runs the slots of the class. As the class
// is declared in this source file, its meta-object code has to be included below, after the
// declaration.
QTEST_MAIN(TestQuery)
#include "tst_query.moc"
