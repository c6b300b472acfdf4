// The database and settings file delivered with the system.
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "support/fixture.h"
#include <QProcess>
#include <QtTest>

namespace {
// Every table of the delivered database with its columns in order.
const QList<QPair<QString, QStringList>>& deliveredTables() {
    // Built once, on the first call, and shared by both tests that use it. The column order is
    // compared exactly, but the order of the tables is free, since everyTableListed sorts. The
    // names are joined into SQL unquoted, so they must be plain identifiers.
    static const QList<QPair<QString, QStringList>> tables{
        {"reports",
         {"ctid", "brname", "sex", "age", "ageunit", "bedid", "sectionoffice", "utpatientid",
          "inpatientid", "pgdate", "rpdate", "pgdr", "rpdr", "facility", "times", "part",
          "checktechnique", "checkname", "checksymptom", "checkconclusion", "obligate1", "obligate2",
          "obligate3", "obligate4", "obligate5", "picref1", "picref2", "picref3", "picref4", "picjpg1",
          "picjpg2", "picjpg3", "picjpg4", "obligate6", "obligate7", "obligate8"}},
        {"user",
         {"userid", "username", "userpassword", "qx1", "qx2", "qx3", "qx4", "qx5", "qx6", "qx7", "qx8"}},
        {"section",
         {"ksid", "ksname"}},
        {"doctor",
         {"dcid", "dcname", "ksid"}},
        {"checkjs",
         {"jsid", "jsname"}},
        {"bodypart",
         {"partid", "partname"}},
        {"assortpart",
         {"assortid", "assortname", "partid"}},
        {"templet",
         {"mbid", "assortid", "mbspare1", "mbspare2", "checkname", "checksymptom", "checkconclusion",
          "mbspare3", "mbspare4"}},
        {"zymc",
         {"id", "name", "fl"}},
        {"cyms",
         {"flid", "row", "col", "txtms"}},
        {"bgxm",
         {"xmid", "xmmc", "sjlx"}},
        {"Patient",
         {"PatientID", "PatientsBirthDate", "PatientsSex", "PatientBirthTime", "OtherPatientID",
          "OtherPatientNames", "EthnicGroup", "PatientComments", "PatientUID", "PatientsName"}},
        {"Study",
         {"PatientID", "StudyInstanceUID", "Attr11", "Attr12", "Attr56", "Attr10", "Attr57", "Attr58",
          "Attr59", "Attr60", "Attr61", "PatientsAge", "Attr62", "Attr63", "Attr64", "Attr65", "Modality",
          "Attr66", "AccessDate", "AccessTime", "Status", "PatientUID", "Attr67", "Attr68"}},
        {"Series",
         {"Modality", "SeriesInstanceUID", "SeriesNumber", "Attr50", "Attr69", "Attr70", "Attr71",
          "Attr44", "Attr42", "Attr66", "ReferencedStudyComponent", "Attr43", "Attr72", "Attr73",
          "Attr74", "Attr49"}},
        {"dcmImage",
         {"SOPInstanceUID", "SeriesInstanceUID", "StudyInstanceUID", "Modality", "InstanceNumber",
          "Attr15", "Attr16", "Attr17", "Attr18", "Attr19", "Attr20", "Attr21", "Attr22", "Attr23",
          "Attr24", "Attr25", "Attr26", "Attr27", "Attr28", "Attr29", "Attr30", "Attr31", "Attr32",
          "Attr33", "Attr34", "Attr35", "Attr36", "Attr37", "Attr0", "Attr38", "Attr39", "Attr40",
          "SeriesNumber", "Attr42", "Attr43", "Attr44", "Attr45", "Attr46", "Attr47", "Attr48", "Attr49",
          "Attr50", "Attr51"}},
    };
    return tables;
}
}

// Qt Test calls init before and cleanup after each test function and each data row, so every one
// of them opens the program folder for itself and no test may count on what another left behind.
class TestDelivered : public QObject {
    Q_OBJECT
private slots:
    // A failure here makes Qt Test skip the test function, so the tests use folder without
    // checking it for null.
    void init() { QVERIFY(OpenProgramFolder(folder)); }
    // Runs even when a test returned early from a failed check.
    void cleanup() { folder.reset(); }

    // Forms read whole rows by position and the receiver inserts without
    // column names: the names, number and order of every table's columns are
    // part of the contract.
    void columnsInOrder_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("columns");
        // The table's name is also the row's tag, so a failure report says which table differs.
        for (const auto& [table, columns] : deliveredTables()) QTest::newRow(qPrintable(table)) << table << columns;
    }
    void columnsInOrder() {
        QFETCH(QString, table);
        QFETCH(QStringList, columns);
        QueryResult info = ModADOconnect::OpenQuery("PRAGMA table_info(" + table + ")");
        QVERIFY2(info.ErrorNumber() == 0, qPrintable(table + ": " + info.ErrorDescription()));
        QStringList actual;
        for (RecordsetPtr d = info.Data(); !d->Eof(); d->MoveNext()) {
            // cid counts columns from 0, so it must equal the number of names gathered so far: the
            // third row has cid 2 while two names are in the list.
            QCOMPARE(d->Fields("cid").toInt(), actual.size());
            actual << d->Text("name");
        }
        QCOMPARE(actual, columns);
        // What "select *" hands the forms.
        QueryResult all = ModADOconnect::OpenQuery("select * from " + table + " limit 0");
        // 1000 is the number expected of a query that ran but gave no rows, and "limit 0" gives
        // none whatever the table holds. The column names must be readable from such a result too.
        QCOMPARE(all.ErrorNumber(), 1000);
        QStringList read;
        for (int i = 0; i < all.Data()->FieldCount(); ++i) read << all.Data()->FieldName(i);
        QCOMPARE(read, columns);
    }

    // No table is missing from the list, nor is one delivered beyond it.
    void everyTableListed() {
        QStringList expected;
        for (const auto& entry : deliveredTables()) expected << entry.first;
        // In LIKE a bare underscore matches any one character; escaped, it stands for itself, so
        // only SQLite's own "sqlite_" tables are left out. The backslashes are doubled for C++.
        QueryResult r = ModADOconnect::OpenQuery(
            "select name from sqlite_master where type='table' and name not like 'sqlite\\_%' escape '\\'");
        QCOMPARE(r.ErrorNumber(), 0);
        QStringList actual;
        for (RecordsetPtr d = r.Data(); !d->Eof(); d->MoveNext()) actual << d->Text(0);
        // Neither list comes in a set order, so both are sorted alike. Only the sorting ignores
        // case: "patient" in place of "Patient" still fails the comparison.
        actual.sort(Qt::CaseInsensitive);
        expected.sort(Qt::CaseInsensitive);
        QCOMPARE(actual, expected);
    }

    void seedRows() {
        // "is Null" does not match an empty string, so the password must really be unset.
        QueryResult admin = ModADOconnect::OpenQuery("select * from user where userid='admin' and userpassword is Null");
        QCOMPARE(admin.ErrorNumber(), 0);
        // Fields 3 to 10 are qx1 to qx8, after userid, username and userpassword. A null reads as
        // 0 and fails.
        for (int i = 3; i <= 10; ++i) QCOMPARE(admin.Data()->Fields(i).toInt(), 1);

        QueryResult items = ModADOconnect::OpenQuery("select * from bgxm order by xmid");
        QCOMPARE(items.Data()->RecordCount(), 22);
        QCOMPARE(items.Data()->Text(1), QString("X 线 号"));  // item 1 heads the record form
        // Starts at the row just checked and relies on Data() giving the same recordset at each
        // call; otherwise MoveNext would not advance the loop.
        for (; !items.Data()->Eof(); items.Data()->MoveNext()) QVERIFY(!items.Data()->Text(1).isEmpty());

        QVERIFY(ModADOconnect::OpenQuery("select * from zymc where fl = 'V' order by id").Data()->RecordCount() > 5);
        QVERIFY(ModADOconnect::OpenQuery("select * from checkjs").Data()->RecordCount() > 0);
        for (int flid = 1; flid <= 8; ++flid)
            QVERIFY(ModADOconnect::OpenQuery("select * from cyms where flid=" + QString::number(flid)).Data()->RecordCount() > 0);
        // 0 rather than 1000 means that each of these tables holds at least one row.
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
        // Opened before the other process writes and kept until after it, so that the insert meets
        // a result still in use.
        QueryResult held = ModADOconnect::OpenQuery("select * from Patient order by PatientUID");
        QProcess sqlite;
        // Needs the sqlite3 command-line program. It waits up to 5 s for a lock, well inside the
        // 10 s allowed for it to finish.
        sqlite.start("sqlite3", {folder->file("data.mdb"),
                                 "PRAGMA busy_timeout=5000; insert into Patient(PatientID, PatientsName) values('x','other');"});
        QVERIFY(sqlite.waitForFinished(10000));
        QCOMPARE(sqlite.exitCode(), 0);
        // The held result keeps its 50 rows; only a new query sees the 51st.
        QCOMPARE(held.Data()->RecordCount(), 50);
        QCOMPARE(ModADOconnect::OpenQuery("select * from Patient").Data()->RecordCount(), 51);
        // This process can still write afterwards, and finds the other's row.
        QCOMPARE(ModADOconnect::ExecuteSql("update Patient set PatientsName='y' where PatientID='x'").RowsAffected(), 1);
    }

    void deliveredSettings() {
        const QString ini = Modini::IniPath();
        QCOMPARE(Modini::ReadIni("system", "listindex", "", ini), QString("1"));
        QCOMPARE(Modini::ReadIni("system", "skinid", "", ini), QString("1"));
        QVERIFY(!Modini::ReadIni("system", "hname", "", ini).isEmpty());
        // A missing or non-numeric port converts to 0 and fails here too.
        QVERIFY(Modini::ReadIni("input", "iport", "", ini).toInt() > 1023);  // an ordinary user may listen
        QVERIFY(!Modini::ReadIni("input", "AEtitle", "", ini).isEmpty());
        QVERIFY(!Modini::ReadIni("input", "dir", "", ini).isEmpty());
        for (int i = 1; i <= 8; ++i) QVERIFY(!Modini::ReadIni("system", "ms" + QString::number(i), "", ini).isEmpty());
        // The texts ms1 to ms8 share one section, whereas each font has its own, font1 to font9.
        for (int i = 1; i <= 9; ++i) QVERIFY(!Modini::ReadIni("font" + QString::number(i), "mFontname", "", ini).isEmpty());
    }

private:
    std::unique_ptr<ProgramFolder> folder;
};

// The class with Q_OBJECT is declared in this .cpp, so moc's output has to be included after it.
QTEST_MAIN(TestDelivered)
#include "tst_delivered.moc"
