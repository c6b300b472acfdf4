#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "mainwindow/MhotKey.h"
#include "mainwindow/frmMain.h"
#include "platform/winmsg.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include <QProcess>
#include <QtTest>
#include <memory>

using namespace Mmain;
using ModADOconnect::ExecuteSql;

namespace {
const QString Today = QDate::currentDate().toString(Qt::ISODate);

// Patient and Study rows as the receiver writes them; uid 0 lets the
// database choose the key.
qint64 addStudy(const QString& name, const QString& sex = "M", qint64 uid = 0, const QVariant& status = {}) {
    QueryResult r = uid > 0 ? ExecuteSql("insert into Patient (PatientUID, PatientID, PatientsSex, PatientsName) "
                                         "values (?,?,?,?)",
                                         {uid, "ID-" + name, sex, name})
                            : ExecuteSql("insert into Patient (PatientID, PatientsSex, PatientsName) values (?,?,?)",
                                         {"ID-" + name, sex, name});
    const qint64 id = r.LastInsertId();
    ExecuteSql("insert into Study (PatientID, StudyInstanceUID, PatientsAge, Modality, AccessDate, AccessTime, "
               "Status, PatientUID) values (?,?,?,?,?,?,?,?)",
               {"ID-" + name, "1.2." + QString::number(id), "050Y", "CR", Today, "10:00:00",
                status.isValid() ? status : QVariant(QMetaType(QMetaType::QString)), id});
    return id;
}

bool notify(qint64 uid) {
    return WinMsg::SendMessage(WinMsg::FindWindow("Kelvora"), MhotKey::WM_NEW_STUDY, uid, 0);
}

QStringList column(FlexGrid* g, int c) {
    QStringList l;
    for (int r = 1; r < g->Rows(); ++r) l << g->TextMatrix(r, c);
    return l;
}
}

class TestFeed : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<MsgBoxCatcher> boxes;

    frmMain& showMain(int mode) {
        MainListMode = mode;
        frmMain& m = frmMain::Get();
        m.FeedGiveUpMs = 10000;
        m.Show();
        return m;
    }
    bool timerActive() { return frmMain::Get().Timer1()->isActive(); }

private Q_SLOTS:
    void initTestCase() {
        OwnWindowScope();
    }
    void init() {
        QVERIFY(StartFormTest(folder, boxes));
        CurrentUserName = QStringLiteral("王医生");
        for (auto& r : UserRights) r = true;
        CurrentSkinId = 1;
        LoadThemePalette(1);
    }
    void cleanup() { EndFormTest(folder, boxes); }

    void windowFoundWhileLoaded() {
        QVERIFY(!WinMsg::FindWindow("Kelvora"));
        showMain(2);
        QVERIFY(WinMsg::FindWindow("Kelvora"));
        frmMain::Get().Unload();
        QVERIFY(!WinMsg::FindWindow("Kelvora"));
    }

    void noticeWhileReportListQueuesNothing() {
        showMain(1);
        const qint64 uid = addStudy("甲");
        int64_t answer = 7;
        QVERIFY(WinMsg::SendMessage(WinMsg::FindWindow("Kelvora"), MhotKey::WM_NEW_STUDY, uid, 0, &answer));
        QCOMPARE(answer, int64_t(0));
        QCOMPARE(MhotKey::PendingPatientUids, QString());
        QVERIFY(!timerActive());
    }

    void otherMessagesAreIgnored() {
        showMain(2);
        QVERIFY(WinMsg::SendMessage(WinMsg::FindWindow("Kelvora"), 0x465, 5, 0));
        QCOMPARE(MhotKey::PendingPatientUids, QString());
        QVERIFY(!timerActive());
    }

    // Two notices within the interval: one queue, one tick, rows in the
    // order of the notices; the first reuses the blank row of the empty list.
    void twoNoticesOneTick() {
        frmMain& m = showMain(2);
        FlexGrid* g = m.MSHFlexGrid1();
        QCOMPARE(g->HighLight(), 0);
        const qint64 a = addStudy("甲", "O"), b = addStudy("乙", "F");
        QVERIFY(notify(b));
        QVERIFY(notify(a));
        QCOMPARE(MhotKey::PendingPatientUids, QString("%1|%2").arg(b).arg(a));
        QVERIFY(timerActive());
        QCOMPARE(m.Timer1()->interval(), 250);
        QTRY_COMPARE_WITH_TIMEOUT(g->Rows(), 3, 10000);
        QCOMPARE(column(g, 0), (QStringList{QString::number(b), QString::number(a)}));
        QCOMPARE(column(g, 3), (QStringList{"女", ""}));
        QCOMPARE(column(g, 8), (QStringList{"新", "新"}));
        QCOMPARE(column(g, 9), (QStringList{"", ""}));
        QCOMPARE(g->HighLight(), 1);
        QCOMPARE(g->BackColorSel(), frmMain::FilledSelColor);
        QVERIFY(!timerActive());
        QCOMPARE(MhotKey::PendingPatientUids, QString());
        // After a fed tick no data row is current: no menu until a click.
        QCOMPARE(g->Row(), 0);
        QCOMPARE(g->RowSel(), 0);
    }

    // A steady stream of notices (one every 100 ms, as while a device sends
    // one new study after another) does not hold the rows back: the timer
    // is not restarted by each notice, so studies are listed while the
    // stream goes on. A timer restarted by each notice lists nothing until
    // the stream has ended. How late each row comes is the benchmark's
    // business; the bound here only catches a row that never comes.
    void streamOfNoticesListsEachRow() {
        frmMain& m = showMain(2);
        FlexGrid* g = m.MSHFlexGrid1();
        // The window's first paint (fonts loading) is over before the stream.
        QTest::qWait(300);
        QElapsedTimer clock;
        clock.start();
        QHash<QString, qint64> sent, shown;
        QObject probe;
        // Connected after the form's own handler: runs right after each tick.
        connect(m.Timer1(), &QTimer::timeout, &probe, [&] {
            if (g->HighLight() == 0) return;
            for (int r = 1; r < g->Rows(); ++r)
                if (!shown.contains(g->TextMatrix(r, 0))) shown.insert(g->TextMatrix(r, 0), clock.elapsed());
        });
        QStringList ids;
        qsizetype listedDuringStream = 0;
        for (int i = 0; i < 12; ++i) {
            const QString id = QString::number(addStudy(QString("流%1").arg(i)));
            ids << id;
            QVERIFY(notify(id.toLongLong()));
            sent.insert(id, clock.elapsed());
            // Rows listed before the last notice went out came while the
            // stream went on.
            if (i == 11) listedDuringStream = shown.size();
            QTest::qWait(100);
        }
        QVERIFY2(listedDuringStream > 0, "no row while the stream lasted");
        QTRY_COMPARE(shown.size(), ids.size());
        QCOMPARE(column(g, 0), ids);
        for (const QString& id : ids) {
            const qint64 late = shown.value(id) - sent.value(id);
            QVERIFY2(late <= 10000, qPrintable(QString("study %1 listed %2 ms after its notice").arg(id).arg(late)));
        }
    }

    void firstFedRowFillsBlankRow() {
        frmMain& m = showMain(2);
        FlexGrid* g = m.MSHFlexGrid1();
        const qint64 a = addStudy("甲");
        QVERIFY(notify(a));
        QTRY_COMPARE_WITH_TIMEOUT(g->HighLight(), 1, 10000);
        QCOMPARE(g->Rows(), 2);
        QCOMPARE(g->TextMatrix(1, 0), QString::number(a));
        QCOMPARE(g->TextMatrix(1, 2), QString("甲"));
    }

    // A study already in the list, or announced twice, is listed once.
    void duplicateIdNotAddedAgain_data() {
        QTest::addColumn<bool>("listedByFill");
        QTest::addColumn<int>("notices");
        QTest::newRow("listed by the fill") << true << 1;
        QTest::newRow("announced twice") << false << 2;
        QTest::newRow("listed and announced twice") << true << 2;
    }
    void duplicateIdNotAddedAgain() {
        QFETCH(bool, listedByFill);
        QFETCH(int, notices);
        qint64 a = 0;
        if (listedByFill) a = addStudy("甲");
        frmMain& m = showMain(2);
        if (!listedByFill) a = addStudy("甲");
        for (int i = 0; i < notices; ++i) QVERIFY(notify(a));
        m.Timer1_Timer();
        FlexGrid* g = m.MSHFlexGrid1();
        QCOMPARE(column(g, 0), (QStringList{QString::number(a)}));
        m.Timer1_Timer();
        QCOMPARE(g->Rows(), 2);
        QCOMPARE(boxes->count(), 0);
    }

    void rowsThatAppearLate() {
        frmMain& m = showMain(2);
        FlexGrid* g = m.MSHFlexGrid1();
        const qint64 uid = 4242;
        QVERIFY(notify(uid));
        m.Timer1_Timer();
        QCOMPARE(MhotKey::PendingPatientUids, QString::number(uid));
        QVERIFY(timerActive());
        QCOMPARE(g->HighLight(), 0);
        addStudy("迟到", "M", uid);
        QTRY_COMPARE_WITH_TIMEOUT(g->HighLight(), 1, 10000);
        QCOMPARE(g->TextMatrix(1, 0), QString::number(uid));
        QVERIFY(!timerActive());
    }

    // An id whose rows never appear is given up after a while; meanwhile
    // found ids of the same ticks are listed.
    void rowsThatNeverAppear() {
        frmMain& m = showMain(2);
        m.FeedGiveUpMs = 600;
        FlexGrid* g = m.MSHFlexGrid1();
        const qint64 found = addStudy("甲");
        QVERIFY(notify(999999));
        QVERIFY(notify(found));
        // The first tick at once, well within the time the missing id is
        // given: however busy the machine, it is put back.
        m.Timer1_Timer();
        QCOMPARE(g->HighLight(), 1);
        QCOMPARE(MhotKey::PendingPatientUids, QString("999999"));
        QVERIFY(timerActive());
        QTRY_VERIFY_WITH_TIMEOUT(!timerActive(), 10000);
        QCOMPARE(MhotKey::PendingPatientUids, QString());
        QCOMPARE(column(g, 0), (QStringList{QString::number(found)}));
        QCOMPARE(boxes->count(), 0);
    }

    // Retries keep the user's selection; only a tick that lists a study
    // moves it to the header.
    void retriesKeepSelection() {
        addStudy("甲");
        addStudy("乙");
        frmMain& m = showMain(2);
        FlexGrid* g = m.MSHFlexGrid1();
        g->SetRow(2);
        QVERIFY(notify(777777));
        m.Timer1_Timer();
        QCOMPARE(g->Row(), 2);
        QCOMPARE(g->RowSel(), 2);
    }

    void reportListEmptiesQueue() {
        frmMain& m = showMain(2);
        QVERIFY(notify(555555));
        QVERIFY(timerActive());
        m.BtnList1()->click();
        QCOMPARE(MhotKey::PendingPatientUids, QString());
        QVERIFY(!timerActive());
        // A study shown later by the study list is read afresh.
        const qint64 a = addStudy("甲");
        m.BtnList2()->click();
        QCOMPARE(m.MSHFlexGrid1()->TextMatrix(1, 0), QString::number(a));
    }

    void queryErrorDropsId() {
        frmMain& m = showMain(2);
        const qint64 a = addStudy("甲");
        QVERIFY(ExecuteSql("alter table Study rename to StudyGone").ErrorNumber() == 0);
        QVERIFY(notify(a));
        m.Timer1_Timer();
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(boxes->last().Title, QString("错误"));
        QCOMPARE(boxes->last().Buttons, int(vb::vbCritical));
        QCOMPARE(MhotKey::PendingPatientUids, QString());
        QVERIFY(!timerActive());
        QCOMPARE(m.MSHFlexGrid1()->HighLight(), 0);
    }

    // A notice that arrives while a tick shows its error box is not lost
    // when that tick ends: the timer goes on and lists the study.
    void noticeDuringErrorBoxIsKept() {
        frmMain& m = showMain(2);
        const qint64 a = addStudy("甲"), b = addStudy("乙");
        QVERIFY(ExecuteSql("alter table Study rename to StudyGone").ErrorNumber() == 0);
        MsgBoxTest::Install([&](const MsgBoxRecord&) {
            ExecuteSql("alter table StudyGone rename to Study");
            notify(b);
            return int(vb::vbOK);
        });
        QVERIFY(notify(a));
        m.Timer1_Timer();
        QCOMPARE(MhotKey::PendingPatientUids, QString::number(b));
        QVERIFY(timerActive());
        QTRY_COMPARE_WITH_TIMEOUT(column(m.MSHFlexGrid1(), 0), QStringList{QString::number(b)}, 10000);
        QVERIFY(!timerActive());
    }

    // While a form opened from the main window is showing, notices are
    // still received, queued and listed.
    void noticeWhileModalFormShows() {
        frmMain& m = showMain(2);
        const qint64 a = addStudy("甲");
        ModalScript script([&](Form*) {
            QVERIFY(notify(a));
            QTRY_COMPARE_WITH_TIMEOUT(m.MSHFlexGrid1()->TextMatrix(1, 0), QString::number(a), 10000);
        });
        m.关于本软件()->trigger();
        QCOMPARE(script.shown, QStringList{"FrmAbout"});
    }

    void noticeFromAnotherThread() {
        frmMain& m = showMain(2);
        const qint64 a = addStudy("甲");
        // A notice from another thread goes through the socket and is
        // answered by the main window's event loop.
        QThread t;
        int64_t answer = -1;
        bool sent = false;
        QObject ctx;
        ctx.moveToThread(&t);
        t.start();
        QMetaObject::invokeMethod(&ctx, [&] {
            sent = WinMsg::SendMessage(WinMsg::FindWindow("Kelvora"), MhotKey::WM_NEW_STUDY, a, 0, &answer, 3000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(sent, 10000);
        t.quit();
        t.wait();
        QCOMPARE(answer, int64_t(0));
        QTRY_COMPARE_WITH_TIMEOUT(m.MSHFlexGrid1()->TextMatrix(1, 0), QString::number(a), 10000);
    }

    // The stand-in sender, as another program: writes the rows and announces
    // the study; its row appears with "新".
    void standInSenderEndToEnd() {
        const QString tool = ProgramFolder::deliveredFolder() + "/fake_receiver";
        if (!QFileInfo::exists(tool)) QSKIP("fake_receiver not built");
        frmMain& m = showMain(2);
        QProcess p;
        p.start(tool, {"--db", folder->file("data.mdb"), "--name", "外来", "--sex", "F", "--age", "032Y",
                       "--modality", "DX", "--count", "2"});
        QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 15000);
        const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(out.size(), 2);
        for (const QString& line : out) QVERIFY2(line.endsWith(" sent"), qPrintable(line));
        FlexGrid* g = m.MSHFlexGrid1();
        QTRY_COMPARE_WITH_TIMEOUT(g->Rows(), 3, 10000);
        QCOMPARE(column(g, 0), (QStringList{out[0].section(' ', 0, 0), out[1].section(' ', 0, 0)}));
        QCOMPARE(column(g, 2), (QStringList{"外来", "外来"}));
        QCOMPARE(column(g, 4), (QStringList{"032Y", "032Y"}));
        QCOMPARE(column(g, 7), (QStringList{"DX", "DX"}));
        QCOMPARE(column(g, 8), (QStringList{"新", "新"}));
    }

    void standInSenderWithoutWindow() {
        const QString tool = ProgramFolder::deliveredFolder() + "/fake_receiver";
        if (!QFileInfo::exists(tool)) QSKIP("fake_receiver not built");
        QProcess p;
        p.start(tool, {"--db", folder->file("data.mdb")});
        QVERIFY(p.waitForFinished(10000));
        QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).trimmed().endsWith("no window"));
    }
};

QTEST_MAIN(TestFeed)
#include "tst_feed.moc"
