// The database and settings file delivered with the system.
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "support/fixture.h"
#include <QProcess>
#include <QtTest>

class TestDelivered : public QObject {
    Q_OBJECT
private slots:
    void init() {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        folder->openDatabase();
    }
    void cleanup() { folder.reset(); }

    // Forms read whole rows by position: the count and order of columns are
    // part of the contract.
    void columnsInOrder_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("positions");  // "index:name" pairs that readers rely on
        QTest::newRow("reports") << "reports" << 36
                                 << QStringList{"0:ctid", "1:brname", "9:pgdate", "10:rpdate", "12:rpdr", "24:obligate5",
                                                "25:picref1", "29:picjpg1", "33:obligate6", "35:obligate8"};
        QTest::newRow("user") << "user" << 11 << QStringList{"0:userid", "1:username", "2:userpassword", "3:qx1", "10:qx8"};
        QTest::newRow("templet") << "templet" << 9 << QStringList{"0:mbid", "1:assortid"};
        QTest::newRow("zymc") << "zymc" << 3 << QStringList{"0:id", "1:name", "2:fl"};
        QTest::newRow("bgxm") << "bgxm" << 3 << QStringList{"0:xmid", "1:xmmc"};
        QTest::newRow("cyms") << "cyms" << 4 << QStringList{"0:flid", "1:row", "2:col", "3:txtms"};
        QTest::newRow("section") << "section" << 2 << QStringList{"0:ksid", "1:ksname"};
        QTest::newRow("doctor") << "doctor" << 3 << QStringList{"1:dcname"};
        QTest::newRow("bodypart") << "bodypart" << 2 << QStringList{"1:partname"};
        QTest::newRow("Patient") << "Patient" << 10 << QStringList{"0:PatientID", "2:PatientsSex", "8:PatientUID", "9:PatientsName"};
        QTest::newRow("Study") << "Study" << 24
                               << QStringList{"0:PatientID", "1:StudyInstanceUID", "11:PatientsAge", "16:Modality",
                                              "18:AccessDate", "19:AccessTime", "20:Status", "21:PatientUID"};
        QTest::newRow("Series") << "Series" << 16 << QStringList{"1:SeriesInstanceUID", "2:SeriesNumber", "10:ReferencedStudyComponent"};
        QTest::newRow("dcmImage") << "dcmImage" << 43
                                  << QStringList{"0:SOPInstanceUID", "1:SeriesInstanceUID", "2:StudyInstanceUID", "3:Modality",
                                                 "4:InstanceNumber", "32:SeriesNumber"};
    }
    void columnsInOrder() {
        QFETCH(QString, table);
        QFETCH(int, count);
        QFETCH(QStringList, positions);
        QueryResult r = ModADOconnect::OpenQuery("select * from " + table + " limit 0");
        QVERIFY2(r.ErrorNumber() == 1000, qPrintable(r.ErrorDescription()));
        QCOMPARE(r.Data()->FieldCount(), count);
        for (const QString& p : positions) {
            const int i = p.section(':', 0, 0).toInt();
            QCOMPARE(r.Data()->FieldName(i), p.section(':', 1));
        }
    }

    void seedRows() {
        QueryResult admin = ModADOconnect::OpenQuery("select * from user where userid='admin' and userpassword is Null");
        QCOMPARE(admin.ErrorNumber(), 0);
        for (int i = 3; i <= 10; ++i) QCOMPARE(admin.Data()->Fields(i).toInt(), 1);

        QueryResult items = ModADOconnect::OpenQuery("select * from bgxm order by xmid");
        QCOMPARE(items.Data()->RecordCount(), 22);
        QCOMPARE(items.Data()->Text(1), QString("X 线 号"));  // item 1 heads the record form
        for (; !items.Data()->Eof(); items.Data()->MoveNext()) QVERIFY(!items.Data()->Text(1).isEmpty());

        QVERIFY(ModADOconnect::OpenQuery("select * from zymc where fl = 'V' order by id").Data()->RecordCount() > 5);
        QVERIFY(ModADOconnect::OpenQuery("select * from checkjs").Data()->RecordCount() > 0);
        for (int flid = 1; flid <= 8; ++flid)
            QVERIFY(ModADOconnect::OpenQuery("select * from cyms where flid=" + QString::number(flid)).Data()->RecordCount() > 0);
        for (const char* t : {"section", "doctor", "bodypart", "assortpart", "templet"})
            QVERIFY2(ModADOconnect::OpenQuery(QString("select * from ") + t).ErrorNumber() == 0, t);
        // Nothing else is delivered: no reports and no received studies.
        QCOMPARE(ModADOconnect::OpenQuery("select * from reports").ErrorNumber(), 1000);
        QCOMPARE(ModADOconnect::OpenQuery("select * from Study").ErrorNumber(), 1000);
    }

    void walMode() {
        QueryResult r = ModADOconnect::OpenQuery("PRAGMA journal_mode");
        QCOMPARE(r.Data()->Text(0).toLower(), QString("wal"));
    }

    // The receiver writes while the workstation holds and reads its results.
    void secondProcessWritesWhileFirstReads() {
        for (int i = 1; i <= 50; ++i)
            ModADOconnect::ExecuteSql("insert into Patient(PatientID, PatientsName) values(?, ?)", {QString::number(i), "p"});
        QueryResult held = ModADOconnect::OpenQuery("select * from Patient order by PatientUID");
        QProcess sqlite;
        sqlite.start("sqlite3", {folder->file("data.mdb"),
                                 "PRAGMA busy_timeout=5000; insert into Patient(PatientID, PatientsName) values('x','other');"});
        QVERIFY(sqlite.waitForFinished(10000));
        QCOMPARE(sqlite.exitCode(), 0);
        QCOMPARE(held.Data()->RecordCount(), 50);
        QCOMPARE(ModADOconnect::OpenQuery("select * from Patient").Data()->RecordCount(), 51);
        QCOMPARE(ModADOconnect::ExecuteSql("update Patient set PatientsName='y' where PatientID='x'").RowsAffected(), 1);
    }

    void deliveredSettings() {
        const QString ini = Modini::IniPath();
        QCOMPARE(Modini::ReadIni("system", "listindex", "", ini), QString("1"));
        QCOMPARE(Modini::ReadIni("system", "skinid", "", ini), QString("1"));
        QVERIFY(!Modini::ReadIni("system", "hname", "", ini).isEmpty());
        QVERIFY(Modini::ReadIni("input", "iport", "", ini).toInt() > 1023);  // an ordinary user may listen
        QVERIFY(!Modini::ReadIni("input", "AEtitle", "", ini).isEmpty());
        QVERIFY(!Modini::ReadIni("input", "dir", "", ini).isEmpty());
        for (int i = 1; i <= 8; ++i) QVERIFY(!Modini::ReadIni("system", "ms" + QString::number(i), "", ini).isEmpty());
        for (int i = 1; i <= 9; ++i) QVERIFY(!Modini::ReadIni("font" + QString::number(i), "mFontname", "", ini).isEmpty());
    }

private:
    std::unique_ptr<ProgramFolder> folder;
};

QTEST_MAIN(TestDelivered)
#include "tst_delivered.moc"
