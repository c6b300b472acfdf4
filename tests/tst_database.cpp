// The shared connection and the result protocol every form relies on.
#include "core/ModADOconnect.h"
#include "core/ModCreateDNS.h"
#include "support/fixture.h"
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QtTest>

class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    void init() {
        folder = std::make_unique<ProgramFolder>();
        QVERIFY(folder->ok());
        folder->openDatabase();
    }
    void cleanup() { folder.reset(); }

    void rowsFound() {
        QueryResult r = ModADOconnect::OpenQuery("select * from user where userid='admin'");
        QCOMPARE(r.ErrorNumber(), 0);
        QCOMPARE(r.ErrorDescription(), QString());
        QCOMPARE(r.Keys(), QStringList({"数据", "错误描述", "错误号"}));
        QVERIFY(r.HasData());
        QCOMPARE(r.Data()->RecordCount(), 1);
        QCOMPARE(r.Data()->Text(0), QString("admin"));
        QCOMPARE(r.Data()->Text("USERID"), QString("admin"));  // names match without case
        QVERIFY(!r.Data()->Eof());
        r.Data()->MoveNext();
        QVERIFY(r.Data()->Eof());
        QVERIFY(!r.Data()->Fields(0).isValid());  // nothing past the end
        r.Data()->MoveFirst();
        QCOMPARE(r.Data()->Text(0), QString("admin"));
    }

    void noRows() {
        QueryResult r = ModADOconnect::OpenQuery("select * from user where userid=?", {"nobody"});
        QCOMPARE(r.ErrorNumber(), 1000);
        QCOMPARE(r.ErrorDescription(), QString("没有符合条件的数据返回"));
        QCOMPARE(r.Keys(), QStringList({"错误描述", "错误号", "数据"}));
        QVERIFY(r.HasData());
        QVERIFY(r.Data()->Eof());
        QCOMPARE(r.Data()->RecordCount(), 0);
        QCOMPARE(r.Data()->FieldCount(), 11);  // the empty set still knows its columns
    }

    void errorsAreResultsNotExceptions_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("query");
        QTest::newRow("syntax") << "selec * from user" << true;
        QTest::newRow("missing table") << "select * from nosuchtable" << true;
        QTest::newRow("missing column") << "select nosuch from user" << true;
        QTest::newRow("statement syntax") << "update user set where" << false;
        QTest::newRow("key violation") << "insert into reports(ctid) values(1); " << false;
        QTest::newRow("broken quote") << "update user set username='O'Brien' where userid='admin'" << false;
    }
    void errorsAreResultsNotExceptions() {
        QFETCH(QString, sql);
        QFETCH(bool, query);
        if (QTest::currentDataTag() == QByteArray("key violation")) {
            QCOMPARE(ModADOconnect::ExecuteSql("insert into reports(ctid, brname) values(1, 'a')").ErrorNumber(), 0);
        }
        QueryResult r = query ? ModADOconnect::OpenQuery(sql) : ModADOconnect::ExecuteSql(sql);
        QVERIFY(r.ErrorNumber() != 0 && r.ErrorNumber() != 1000);
        QVERIFY(!r.ErrorDescription().isEmpty());
        QCOMPARE(r.Count(), 2);
        QVERIFY(!r.HasData());
        QCOMPARE(r.Keys(), QStringList({"错误描述", "错误号"}));
    }

    void twoResultsHeldAtOnce() {
        QueryResult a = ModADOconnect::OpenQuery("select * from bgxm order by xmid");
        QueryResult b = ModADOconnect::OpenQuery("select * from user");
        QCOMPARE(a.ErrorNumber(), 0);
        QCOMPARE(b.ErrorNumber(), 0);
        int n = 0;
        for (a.Data()->MoveFirst(); !a.Data()->Eof(); a.Data()->MoveNext()) ++n;
        QCOMPARE(n, 22);
        QCOMPARE(b.Data()->Text(0), QString("admin"));
        // A statement between reads leaves both sets intact.
        QCOMPARE(ModADOconnect::ExecuteSql("delete from bgxm").ErrorNumber(), 0);
        a.Data()->MoveFirst();
        QVERIFY(!a.Data()->Text(1).isEmpty());
    }

    void executeReportsChangedRowsAndKeys() {
        QueryResult none = ModADOconnect::ExecuteSql("update reports set brname='x' where ctid=-5");
        QCOMPARE(none.ErrorNumber(), 0);
        QCOMPARE(none.Keys(), QStringList({"错误号", "错误描述"}));
        QCOMPARE(none.RowsAffected(), 0);
        QueryResult ins = ModADOconnect::ExecuteSql("insert into reports(brname) values(?)", {"张三"});
        QCOMPARE(ins.ErrorNumber(), 0);
        QCOMPARE(ins.RowsAffected(), 1);
        QVERIFY(ins.LastInsertId() > 0);
        // Keys are never reused, even after the newest row is deleted.
        ModADOconnect::ExecuteSql("delete from reports where ctid=?", {ins.LastInsertId()});
        QueryResult again = ModADOconnect::ExecuteSql("insert into reports(brname) values('李四')");
        QVERIFY(again.LastInsertId() > ins.LastInsertId());
    }

    void nullIsNotTheEmptyText() {
        ModADOconnect::ExecuteSql("insert into reports(ctid, brname, bedid) values(7, '', Null)");
        QueryResult r = ModADOconnect::OpenQuery("select brname, bedid from reports where ctid=7");
        QVERIFY(!r.Data()->IsNull(0));
        QCOMPARE(r.Data()->Text(0), QString(""));
        QVERIFY(r.Data()->IsNull(1));
        QCOMPARE(r.Data()->Text(1), QString(""));  // reads as empty text where a form shows it
    }

    void quotedAndBoundValuesRoundTrip_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("apostrophe") << "O'Brien";
        QTest::newRow("two apostrophes") << "''";
        QTest::newRow("injection") << "x', qx8='1";
        QTest::newRow("chinese") << "王小二的'胸片'";
        QTest::newRow("backslash") << "a\\b";
    }
    void quotedAndBoundValuesRoundTrip() {
        QFETCH(QString, value);
        QCOMPARE(ModADOconnect::ExecuteSql("insert into reports(ctid, brname) values(11, " +
                                           ModADOconnect::SqlQuote(value) + ")")
                     .ErrorNumber(),
                 0);
        QCOMPARE(ModADOconnect::ExecuteSql("insert into reports(ctid, brname) values(12, ?)", {value}).ErrorNumber(), 0);
        QueryResult r = ModADOconnect::OpenQuery("select brname from reports where ctid in (11,12) order by ctid");
        QCOMPARE(r.Data()->Text(0), value);
        r.Data()->MoveNext();
        QCOMPARE(r.Data()->Text(0), value);
        QCOMPARE(ModADOconnect::OpenQuery("select * from user where qx8 is null").ErrorNumber(), 1000);
    }

    void quoteHelper() {
        QCOMPARE(ModADOconnect::SqlQuote("a'b"), QString("'a''b'"));
        QCOMPARE(ModADOconnect::SqlQuote(""), QString("''"));
        QCOMPARE(ModADOconnect::SqlQuote("", true), QString("Null"));
        QCOMPARE(ModADOconnect::SqlNumber(" 12.5 "), QString("12.5"));
        QCOMPARE(ModADOconnect::SqlNumber("1 or 1=1"), QString());
    }

    void blobsRoundTrip() {
        QByteArray jpeg(5000, '\0');
        for (int i = 0; i < jpeg.size(); ++i) jpeg[i] = char(i * 7);
        QCOMPARE(ModADOconnect::ExecuteSql("insert into reports(ctid, picjpg1) values(20, ?)", {jpeg}).ErrorNumber(), 0);
        QueryResult r = ModADOconnect::OpenQuery("select picjpg1 from reports where ctid=20");
        QCOMPARE(r.Data()->Fields(0).toByteArray(), jpeg);
    }

    // A database that cannot be opened is error 3000 and is never created
    // or changed by the attempt; every call afterwards is an error result.
    void failedOpen_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("missing") << "missing";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("not a database") << "text";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("folder") << "folder";
    }
    void failedOpen() {
        QFETCH(QString, damage);
        ModADOconnect::CloseConnection();
        const QString db = folder->file("data.mdb");
        QFile::remove(db);
        if (damage == "truncated") {
            QFile src(ProgramFolder::deliveredFolder() + "/data.mdb");
            QVERIFY(src.open(QIODevice::ReadOnly));
            QFile out(db);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(src.read(src.size() / 2));
        } else if (damage == "text") {
            QFile out(db);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("this is not a database file, only some text that is long enough to fill a header....");
        } else if (damage == "empty") {
            QFile out(db);
            QVERIFY(out.open(QIODevice::WriteOnly));
        } else if (damage == "folder") {
            QVERIFY(QDir().mkpath(db));
        }
        const bool existed = QFileInfo::exists(db);
        QByteArray before;
        if (existed && QFileInfo(db).isFile()) {
            QFile f(db);
            QVERIFY(f.open(QIODevice::ReadOnly));
            before = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
        }
        bool thrown = false;
        try {
            ModADOconnect::OpenConnection();
        } catch (const DbOpenError& e) {
            thrown = true;
            QCOMPARE(e.Number, 3000);
            QCOMPARE(e.Description, QString("未能连接到数据库，数据库被更名或损坏！\r\n错误"));
        }
        QVERIFY(thrown);
        QCOMPARE(QFileInfo::exists(db), existed);
        if (existed && QFileInfo(db).isFile()) {
            QFile f(db);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1), before);
        }
        QVERIFY(!QFileInfo::exists(db + "-wal"));
        QueryResult q = ModADOconnect::OpenQuery("select * from user");
        QVERIFY(q.ErrorNumber() != 0 && q.ErrorNumber() != 1000);
        QVERIFY(!q.HasData());
        QueryResult x = ModADOconnect::ExecuteSql("delete from user");
        QVERIFY(x.ErrorNumber() != 0);
    }

    void closeAndReopen() {
        ModADOconnect::CloseConnection();
        QVERIFY(ModADOconnect::OpenQuery("select * from user").ErrorNumber() != 0);
        ModADOconnect::OpenConnection();
        QCOMPARE(ModADOconnect::OpenQuery("select * from user").ErrorNumber(), 0);
    }

    void dataSourceRegistered() {
        ModCreateDNS::CreateDsn("Zolvent", folder->file("data.mdb"));
        ModCreateDNS::CreateDsn("Zolvent", folder->file("data.mdb"));  // every start registers again
        QProcess p;
        p.start("odbcinst", {"-q", "-s"});
        QVERIFY(p.waitForFinished(10000));
        QVERIFY2(p.readAllStandardOutput().contains("[Zolvent]"), "the data source is listed");
        QCOMPARE(ModADOconnect::DatabasePath(), folder->file("data.mdb"));
    }

private:
    std::unique_ptr<ProgramFolder> folder;
};

QTEST_MAIN(TestDatabase)
#include "tst_database.moc"
