// The shared connection and the result protocol every form relies on.
#include "core/DatabaseCheck.h"
#include "core/ModADOconnect.h"
#include "core/ModCreateDNS.h"
#include "support/databasefiles.h"
#include "support/fixture.h"
#include <QFile>
#include <QProcess>
#include <QtTest>

// Checks the shared database connection against a real data.mdb in a program folder made fresh for
// each test. init leaves the connection open, so most tests go straight to OpenQuery, ExecuteSql
// or ForEachRow and compare the result object: error number, description, keys, data. Tests about
// opening, damage or locks first call CloseConnection, change the file, then call OpenConnection
// again. Where another program must take part, a sqlite3 shell runs as a separate process on the
// same file.
class TestDatabase : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and again before each data row, so a row that
    // deletes users or bgxm leaves nothing behind for the next. If the check fails, the test body
    // is not run.
    void init() { QVERIFY(OpenProgramFolder(folder)); }
    // Runs after a failed check too, so the folder is given up even when a test returned early.
    void cleanup() { folder.reset(); }

    // The key order is part of the check: a query with rows lists its data first, while one
    // without rows lists it last. The cursor starts on the first row, one MoveNext on a single row
    // reaches Eof, and a field read there is an invalid value, not a fault.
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

    // Error 1000 means only that nothing matched. Unlike a real failure the result still carries a
    // record set, empty but with its columns, so a reader can loop over it or ask for its fields
    // without a special case.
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
        QTest::addColumn<QString>("says");  // part of the description that names the fault
        QTest::newRow("syntax") << "selec * from user" << true << "syntax error";
        QTest::newRow("missing table") << "select * from nosuchtable" << true << "no such table";
        QTest::newRow("missing column") << "select nosuch from user" << true << "no such column";
        QTest::newRow("statement syntax") << "update user set where" << false << "syntax error";
        // The semicolon and blank at the end count as the statement's own ending, so the text gets
        // as far as the constraint. Key 1 is already taken because the test body inserts it first
        // for this row.
        QTest::newRow("key violation") << "insert into reports(ctid) values(1); " << false << "UNIQUE constraint failed";
        QTest::newRow("broken quote") << "update user set username='O'Brien' where userid='admin'" << false << "syntax error";
        QTest::newRow("two statements, query") << "select * from user; select * from bgxm" << true << "一次只能执行一条SQL语句";
        QTest::newRow("two statements, execute")
            << "update user set username='a' where userid='admin'; update user set username='b'" << false
            << "一次只能执行一条SQL语句";
        // The empty statement between the two semicolons must not hide the delete that follows it.
        // If that delete ran, the user name read back at the end of the test would be missing.
        QTest::newRow("statement after a semicolon, execute") << "delete from reports;;delete from user" << false
                                                              << "一次只能执行一条SQL语句";
        // Here only a comment follows the semicolon, yet the text is refused with the same message
        // as a real second statement.
        QTest::newRow("comment after the statement, query") << "select * from user; -- all users" << true
                                                            << "一次只能执行一条SQL语句";
    }
    void errorsAreResultsNotExceptions() {
        QFETCH(QString, sql);
        QFETCH(bool, query);
        QFETCH(QString, says);
        if (QTest::currentDataTag() == QByteArray("key violation")) {
            QCOMPARE(ModADOconnect::ExecuteSql("insert into reports(ctid, brname) values(1, 'a')").ErrorNumber(), 0);
        }
        QueryResult r = query ? ModADOconnect::OpenQuery(sql) : ModADOconnect::ExecuteSql(sql);
        // 1000 is ruled out because it stands for a query that ran and found nothing, which is no
        // failure.
        QVERIFY(r.ErrorNumber() != 0 && r.ErrorNumber() != 1000);
        QVERIFY2(r.ErrorDescription().contains(says), qPrintable(r.ErrorDescription()));
        // A failure holds just the description and the number. There is no data key at all, so
        // HasData must be asked before the record set is used.
        QCOMPARE(r.Count(), 2);
        QVERIFY(!r.HasData());
        QCOMPARE(r.Keys(), QStringList({"错误描述", "错误号"}));
        // Nothing of a refused text ran, not even its first statement.
        QCOMPARE(ModADOconnect::OpenQuery("select username from user where userid='admin'").Data()->Text(0),
                 QString("系统管理员"));
        QCOMPARE(ModADOconnect::OpenQuery("select * from bgxm").Data()->RecordCount(), 22);
    }

    // Blanks and semicolons that end the one statement are no second statement,
    // nor is a semicolon inside a literal or a trigger's body.
    void oneStatementWithItsEnding_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<bool>("query");
        QTest::newRow("semicolon, query") << "select * from user;" << true;
        QTest::newRow("blanks and line ends, query") << "  select * from user ; \r\n\t " << true;
        QTest::newRow("semicolon, execute") << "update user set qx1=1 where userid='admin';\n" << false;
        QTest::newRow("semicolon in a literal, query") << "select * from user where userid <> 'a;b'" << true;
        QTest::newRow("semicolon in a literal, execute") << "update user set username='a; b' where userid='admin'" << false;
        // Cutting this text at its semicolons would give three pieces that are not blank: the
        // create up to "select 1", "select 2" and "end". It passes only if the statement's end is
        // found by SQL's own rules. The trigger is temporary and so belongs to the connection, not
        // to the file.
        QTest::newRow("trigger body") << "create temp trigger keep after delete on zymc begin select 1; select 2; end;" << false;
    }
    // Each query here matches at least one user, so error 0 also shows that rows came back; an
    // empty answer would be 1000.
    void oneStatementWithItsEnding() {
        QFETCH(QString, sql);
        QFETCH(bool, query);
        QueryResult r = query ? ModADOconnect::OpenQuery(sql) : ModADOconnect::ExecuteSql(sql);
        QVERIFY2(r.ErrorNumber() == 0, qPrintable(r.ErrorDescription()));
    }

    // The first set is walked only after the second query has run, and read once more after its
    // table has been emptied. Both work only if a record set keeps its own rows and position
    // instead of reading on from the live table.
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

    // For a statement, changing no row is a success with error 0 and a count of 0; the 1000 of an
    // empty query does not apply. The keys come number first, the reverse of a failed result.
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
        // With a plain SQLite rowid the next key is the highest present plus one, so the key just
        // deleted would be handed out again. The strict comparison below fails in that case.
        QueryResult again = ModADOconnect::ExecuteSql("insert into reports(brname) values('李四')");
        QVERIFY(again.LastInsertId() > ins.LastInsertId());
    }

    // Only a statement that inserted a row reports a key; any other reports
    // -1 and leaves SQL's last_insert_rowid() as the earlier insert set it.
    void lastInsertIdOnlyAfterAnInsertedRow_data() {
        // Most rows first insert key 40 so that the connection has an earlier key to remember. A
        // statement that inserts nothing would give itself away by reporting that 40 instead of
        // -1.
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("key");  // a query for the key the statement gave; empty for none
        const QStringList one{"insert into reports(ctid, brname) values(40, 'a')"};
        QTest::newRow("insert") << QStringList() << "insert into reports(brname) values('a')" << "select max(ctid) from reports";
        QTest::newRow("insert after an insert") << one << "insert into reports(brname) values('b')" << "select max(ctid) from reports";
        QTest::newRow("insert with its key") << QStringList() << "insert into reports(ctid, brname) values(500, 'a')" << "select 500";
        // The key is 40 before and after, so last_insert_rowid() cannot tell whether a row went
        // in. Only the reported key can: 40 for the replacing insert, not -1.
        QTest::newRow("replace") << one << "replace into reports(ctid, brname) values(40, 'b')" << "select 40";
        QTest::newRow("insert or replace") << one << "insert or replace into reports(ctid, brname) values(40, 'b')" << "select 40";
        QTest::newRow("insert with a with clause")
            << one << "with v(n) as (select 'c') insert into reports(brname) select n from v" << "select max(ctid) from reports";
        // A table whose declared key is text still has SQLite's hidden rowid, and that is the
        // number reported.
        QTest::newRow("text key table") << QStringList() << "insert into user(userid) values('u1')" << "select rowid from user where userid='u1'";
        QTest::newRow("update") << one << "update reports set brname='b' where ctid=40" << "";
        QTest::newRow("update of no row") << one << "update reports set brname='b' where ctid=-1" << "";
        QTest::newRow("delete") << one << "delete from reports where ctid=40" << "";
        QTest::newRow("insert of no row") << one << "insert into reports(brname) select brname from reports where 0" << "";
        QTest::newRow("ignored duplicate") << one << "insert or ignore into reports(ctid, brname) values(40, 'b')" << "";
        // The statement is written as an insert and changes one row, but by updating it. The setup
        // ends with an insert into reports, so 40 must remain the last key. Neither the word
        // insert nor a changed row count is enough to report a key.
        QTest::newRow("upsert that updates")
            << QStringList{"insert into user(userid) values('u1')", "insert into reports(ctid) values(40)"}
            << "insert into user(userid, username) values('u1', 'x') on conflict(userid) do update set username=excluded.username"
            << "";
        // The trigger does insert a row, into another table, while the statement itself only
        // updates. SQLite puts last_insert_rowid() back when a trigger ends, and the result must
        // not report the trigger's key either.
        QTest::newRow("update whose trigger inserts")
            << (one + QStringList{"create temp trigger logged after update on reports begin "
                                  "insert into zymc(name) values('log'); end"})
            << "update reports set brname='b' where ctid=40" << "";
        QTest::newRow("create table") << one << "create temp table scratch(x)" << "";
        QTest::newRow("pragma") << one << "PRAGMA synchronous=NORMAL" << "";
    }
    void lastInsertIdOnlyAfterAnInsertedRow() {
        QFETCH(QStringList, setup);
        QFETCH(QString, sql);
        QFETCH(QString, key);
        for (const QString& s : setup) QCOMPARE(ModADOconnect::ExecuteSql(s).ErrorNumber(), 0);
        // last_insert_rowid() belongs to the connection, so it must be read through the same
        // shared connection, immediately before and after the statement under test.
        const qint64 before = ModADOconnect::OpenQuery("select last_insert_rowid()").Data()->Fields(0).toLongLong();
        QueryResult r = ModADOconnect::ExecuteSql(sql);
        QVERIFY2(r.ErrorNumber() == 0, qPrintable(r.ErrorDescription()));
        const qint64 after = ModADOconnect::OpenQuery("select last_insert_rowid()").Data()->Fields(0).toLongLong();
        if (key.isEmpty()) {
            QCOMPARE(r.LastInsertId(), qint64(-1));
            QCOMPARE(after, before);
        } else {
            // The expected key is worked out after the statement has run, since max(ctid) must
            // include the new row. The check for more than 0 catches a key query that found
            // nothing, which would convert to 0.
            const qint64 expected = ModADOconnect::OpenQuery(key).Data()->Fields(0).toLongLong();
            QVERIFY(expected > 0);
            QCOMPARE(r.LastInsertId(), expected);
            QCOMPARE(after, expected);
        }
    }

    // IsNull is the only way to tell the two apart: the stored empty text answers false and the
    // Null answers true, while Text gives an empty string for both.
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
    // The same value is stored twice, written into the SQL as a literal under key 11 and bound
    // under key 12, and both must read back unchanged. O'Brien becomes 'O''Brien' in the text; the
    // value of two apostrophes becomes six, four for the doubled pair and two around them.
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

    // Empty text is quoted as an empty literal unless the second argument asks for Null. SqlNumber
    // trims blanks and gives back an empty string when the whole text is not a number, so "1 or
    // 1=1" is not cut down to its leading 1.
    void quoteHelper() {
        QCOMPARE(ModADOconnect::SqlQuote("a'b"), QString("'a''b'"));
        QCOMPARE(ModADOconnect::SqlQuote(""), QString("''"));
        QCOMPARE(ModADOconnect::SqlQuote("", true), QString("Null"));
        QCOMPARE(ModADOconnect::SqlNumber(" 12.5 "), QString("12.5"));
        QCOMPARE(ModADOconnect::SqlNumber("1 or 1=1"), QString());
    }

    void blobsRoundTrip() {
        QByteArray jpeg(5000, '\0');
        // Since 7 and 256 share no factor, the pattern runs through all 256 byte values, zero
        // included, and repeats every 256 bytes. A value cut at its first zero byte or converted
        // as text would not compare equal.
        for (int i = 0; i < jpeg.size(); ++i) jpeg[i] = char(i * 7);
        QCOMPARE(ModADOconnect::ExecuteSql("insert into reports(ctid, picjpg1) values(20, ?)", {jpeg}).ErrorNumber(), 0);
        QueryResult r = ModADOconnect::OpenQuery("select picjpg1 from reports where ctid=20");
        QCOMPARE(r.Data()->Fields(0).toByteArray(), jpeg);
    }

    // A database that cannot be opened is error 3000 and is never created
    // or changed by the attempt; every call afterwards is an error result.
    void failedOpen_data() {
        // Each name selects a branch in the test body. "missing" has none, because removing the
        // file is already the whole damage.
        QTest::addColumn<QString>("damage");
        QTest::newRow("missing") << "missing";
        QTest::newRow("truncated") << "truncated";
        QTest::newRow("not a database") << "text";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("folder") << "folder";
        QTest::newRow("damaged schema page") << "schema";
    }
    void failedOpen() {
        QFETCH(QString, damage);
        // The connection init opened must go first; otherwise the file would be replaced under an
        // open handle and the attempt below would not start from a closed state.
        ModADOconnect::CloseConnection();
        const QString db = folder->file("data.mdb");
        QFile::remove(db);
        // A warning of the SQL layer here means a handle outlived the connection
        // it was removed with.
        QTest::failOnWarning(QRegularExpression("QSql"));
        if (damage == "truncated") {
            QFile src(ProgramFolder::deliveredFolder() + "/data.mdb");
            QVERIFY(src.open(QIODevice::ReadOnly));
            QFile out(db);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The first half keeps the header, so the file still begins like a proper database
            // while the pages past the cut are gone.
            out.write(src.read(src.size() / 2));
        } else if (damage == "schema") {
            // The header stays intact; the rest of the first page, where the
            // list of tables starts, is overwritten.
            QFile src(ProgramFolder::deliveredFolder() + "/data.mdb");
            QVERIFY(src.open(QIODevice::ReadOnly));
            QByteArray bytes = src.readAll();
            // SQLite's file header is the first 100 bytes. The 3996 bytes from there to offset
            // 4096 are overwritten with the same number of bytes, so the file keeps its length and
            // only its content is wrong.
            bytes.replace(100, 4096 - 100, QByteArray(4096 - 100, '\xff'));
            QFile out(db);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        } else if (damage == "text") {
            QFile out(db);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write("this is not a database file, only some text that is long enough to fill a header....");
        } else if (damage == "empty") {
            QFile out(db);
            // Opening for writing is enough to create a file of zero bytes. SQLite by itself takes
            // such a file for a new, empty database and opens it without complaint, so the refusal
            // has to come from a check in OpenConnection.
            QVERIFY(out.open(QIODevice::WriteOnly));
        } else if (damage == "folder") {
            QVERIFY(QDir().mkpath(db));
        }
        // Recorded after the damage is done and before the attempt, so the comparisons below show
        // only what the attempt did. For "missing" this is false and must stay false.
        const bool existed = QFileInfo::exists(db);
        const QByteArray before = Checksum(db);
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
        QCOMPARE(Checksum(db), before);
        QVERIFY(!QFileInfo::exists(db + "-wal"));
        // After a failed open both kinds of call must still return a result that can be read. The
        // number may not be 1000, or a form would take a closed database for one without matching
        // rows.
        QueryResult q = ModADOconnect::OpenQuery("select * from user");
        QVERIFY(q.ErrorNumber() != 0 && q.ErrorNumber() != 1000);
        QVERIFY(!q.HasData());
        QueryResult x = ModADOconnect::ExecuteSql("delete from user");
        QVERIFY(x.ErrorNumber() != 0);
    }

    // A file that is not this system's database (a log of another database
    // beside it, which the first read takes in) or that cannot be written is
    // error 3000 as a damaged one is; one that another program holds past
    // the wait says so. Either way the file and the log beside it are left
    // byte for byte: nothing is written, and the log is not copied in when
    // the connection closes. Once the cause has gone the database opens with
    // all its rows. A database in log mode whose write lock another program
    // holds is writable all the same, and opens.
    void refusedOpenLeavesTheFilesAsTheyWere_data() {
        // The body reads this text by its parts: the start says what blocks the file, and the
        // ending "journal" says that it is first taken out of log mode.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("description");  // empty: it opens
        const QString damaged = ModADOconnect::OpenFailedText, busy = DatabaseCheck::BusyText;
        QTest::newRow("log of another database") << "foreign log" << damaged;
        QTest::newRow("folder takes no journal") << "read-only folder, journal" << damaged;
        QTest::newRow("folder takes no log") << "read-only folder, log" << damaged;
        QTest::newRow("write lock held, journal") << "write lock, journal" << busy;
        QTest::newRow("whole database held") << "exclusive lock, log" << busy;
        QTest::newRow("write lock held, log") << "write lock, log" << QString();
    }
    void refusedOpenLeavesTheFilesAsTheyWere() {
        QFETCH(QString, how);
        QFETCH(QString, description);
        ModADOconnect::CloseConnection();
        const QString db = folder->file("data.mdb");
        QVERIFY(!QFile::exists(db + "-wal"));
        // The journal mode is stored in the file, so it stays changed after this temporary helper
        // is gone. The helper lives to the end of the statement, long enough for its error to be
        // read.
        if (how.endsWith("journal")) QCOMPARE(DatabaseHold(db, "pragma journal_mode=delete").Error(), QString());
        if (how == "foreign log") QVERIFY(PutForeignLog(db));
        std::unique_ptr<DatabaseHold> hold;
        // "begin immediate" takes the write lock but lets others read. In log mode the exclusive
        // locking below keeps readers out as well, which is why one of the two log rows opens and
        // the other is busy. The lock lasts as long as this pointer holds its object.
        if (how.startsWith("write lock")) hold = std::make_unique<DatabaseHold>(db, "begin immediate");
        if (how.startsWith("exclusive lock"))
            hold = std::make_unique<DatabaseHold>(db, "pragma locking_mode=exclusive; begin exclusive");
        if (hold) QCOMPARE(hold->Error(), QString());
        const bool readOnly = how.startsWith("read-only folder");
        if (readOnly && !ReadOnlyFolder::Make(folder->path())) QSKIP("cannot make a folder that refuses writing here");
        // Gives the folder its write permission back on each way out, such as a failed check, so
        // that cleanup can delete it. It is dismissed further down once the same has been done by
        // hand.
        auto writable = qScopeGuard([&] {
            if (readOnly) ReadOnlyFolder::Undo(folder->path());
        });
        // Taken after the lock, the foreign log and the folder's permission are in place, so the
        // checksums describe just what the attempt finds.
        const QByteArray before = Checksum(db), logBefore = Checksum(db + "-wal");

        QString thrown;
        try {
            ModADOconnect::OpenConnection();
        } catch (const DbOpenError& e) {
            QCOMPARE(e.Number, 3000);
            thrown = e.Description;
        }
        // The text stays empty when nothing is thrown, so one comparison covers both outcomes: the
        // refused rows must give their message and the last row must give none.
        QCOMPARE(thrown, description);
        if (description.isEmpty()) {
            QVERIFY(RowCount("user") > 0);
            return;
        }
        QVERIFY(!ModADOconnect::IsOpen());
        // Called although nothing is open, so that the checksums below cover closing as well as
        // the attempt. Closing is the moment at which SQLite would copy a log into its database.
        ModADOconnect::CloseConnection();
        QCOMPARE(Checksum(db), before);
        QCOMPARE(Checksum(db + "-wal"), logBefore);
        // The lock has to go before the reopening below, which would otherwise be refused as busy
        // again.
        hold.reset();

        if (readOnly) ReadOnlyFolder::Undo(folder->path());
        writable.dismiss();
        // The foreign log is itself the cause here, so it is taken away. Its index file may not
        // exist, so that second removal is not checked.
        if (how == "foreign log") {
            QVERIFY(QFile::remove(db + "-wal"));
            QFile::remove(db + "-shm");
        }
        ModADOconnect::OpenConnection();
        QCOMPARE(DbValue("select userid from user where userid='admin'"), QString("admin"));
        QCOMPARE(RowCount("bgxm"), 22);
    }

    // The receiver's fresh pages stay in the write-ahead log until a
    // checkpoint, so the main file may be far shorter than the database. The
    // workstation starts all the same and sees every row.
    void openWhileAnotherProgramHoldsTheLog() {
        ModADOconnect::CloseConnection();
        const QString db = folder->file("data.mdb");
        QProcess other;
        other.start("sqlite3", {db});
        QVERIFY(other.waitForStarted(10000));
        // Declared after the process and therefore run before it is destroyed, on a failed check
        // as well. The shell is asked to quit and is killed only if it has not ended within ten
        // seconds.
        auto stopOther = qScopeGuard([&] {
            other.write(".quit\n");
            other.closeWriteChannel();
            if (!other.waitForFinished(10000)) other.kill();
        });
        // Sends the SQL followed by a marker query and collects output until the marker appears.
        // The shell gives no other sign that it has finished, so without the marker the test could
        // go on before the rows are written. What came before the marker is the answer.
        auto ask = [&](const QByteArray& sql) {
            other.write(sql + "\nselect 'ready';\n");
            QByteArray out;
            while (!out.contains("ready\n") && other.waitForReadyRead(20000)) out += other.readAllStandardOutput();
            return out.left(out.indexOf("ready\n"));
        };
        // SQLite normally copies the log into the main file once it has grown past a limit.
        // Turning that off keeps the new pages in the log, which is the state this test needs.
        ask("PRAGMA busy_timeout=5000; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
        // 300 rows with 20000 random bytes each make about 6,000,000 bytes, enough to outweigh the
        // delivered file.
        ask("with recursive n(i) as (select 1 union all select i+1 from n where i<300) "
            "insert into reports(brname, picjpg1) select 'wal' || i, randomblob(20000) from n;");
        const QByteArray size = ask("PRAGMA page_count; PRAGMA page_size;");
        QCOMPARE(other.readAllStandardError(), QByteArray());
        const QList<QByteArray> numbers = size.trimmed().split('\n');
        QCOMPARE(numbers.size(), 2);
        // The page count includes pages that are still only in the log, so the product is the true
        // size of the database, not that of the main file.
        const qint64 databaseBytes = numbers[0].toLongLong() * numbers[1].toLongLong();
        QVERIFY2(QFileInfo(db).size() * 2 < databaseBytes, "most pages are in the log only");
        QVERIFY(QFileInfo(db + "-wal").size() > QFileInfo(db).size());

        ModADOconnect::OpenConnection();
        QueryResult r = ModADOconnect::OpenQuery("select count(*), sum(length(picjpg1)) from reports where brname like 'wal%'");
        QVERIFY2(r.ErrorNumber() == 0, qPrintable(r.ErrorDescription()));
        QCOMPARE(r.Data()->Fields(0).toInt(), 300);
        // The sum of lengths, 6,000,000, shows that the pictures were read out of the log and not
        // just the rows counted.
        QCOMPARE(r.Data()->Fields(1).toLongLong(), 300 * 20000LL);
        // A second start while the log still holds the pages.
        ModADOconnect::CloseConnection();
        // SQLite copies the log in when the last connection closes. The shell still has the
        // database open, so closing ours must leave the main file as short as before.
        QVERIFY(QFileInfo(db).size() * 2 < databaseBytes);
        ModADOconnect::OpenConnection();
        QCOMPARE(ModADOconnect::OpenQuery("select * from reports").Data()->RecordCount(), 300);
        // Both go on writing and each sees the other's rows.
        QCOMPARE(ModADOconnect::ExecuteSql("insert into reports(brname) values('mine')").ErrorNumber(), 0);
        QCOMPARE(ask("select count(*) from reports where brname='mine';").trimmed(), QByteArray("1"));
        ask("insert into reports(brname) values('theirs');");
        QCOMPARE(ModADOconnect::OpenQuery("select * from reports where brname='theirs'").Data()->RecordCount(), 1);
    }

    // A change of several statements happens whole or not at all: a
    // rollback, a destroyed transaction and a failed commit leave nothing,
    // and a database another program holds fails at the begin.
    void transactionWholeOrNothing() {
        {
            // ExecuteSql is not handed the transaction; it runs on the same shared connection and
            // so falls inside it. This block ends without a commit, and the destructor takes the
            // insert back.
            ModADOconnect::Transaction t;
            QCOMPARE(t.Begun().ErrorNumber(), 0);
            QCOMPARE(ModADOconnect::ExecuteSql("insert into reports(brname) values('gone')").ErrorNumber(), 0);
        }
        QCOMPARE(ModADOconnect::OpenQuery("select * from reports where brname='gone'").ErrorNumber(), 1000);
        {
            ModADOconnect::Transaction t;
            QCOMPARE(ModADOconnect::ExecuteSql("insert into reports(brname) values('kept')").ErrorNumber(), 0);
            QCOMPARE(t.Commit().ErrorNumber(), 0);
            // Once committed the transaction counts as closed, so its destructor has nothing left
            // to undo.
            QVERIFY(!t.IsOpen());
        }
        QCOMPARE(ModADOconnect::OpenQuery("select * from reports where brname='kept'").ErrorNumber(), 0);

        QProcess other;
        other.start("sqlite3", {folder->file("data.mdb")});
        QVERIFY(other.waitForStarted(10000));
        // The final select prints its word only after the lock is taken and the row inserted, so
        // waiting for it makes sure the file is held before our transaction starts.
        other.write("begin immediate;\ninsert into reports(brname) values('theirs');\nselect 'held';\n");
        QByteArray out;
        while (!out.contains("held") && other.waitForReadyRead(10000)) out += other.readAllStandardOutput();
        // Shortens the wait for a lock to 200 milliseconds, so the expected refusal comes quickly.
        ModADOconnect::ExecuteSql("PRAGMA busy_timeout=200");
        {
            ModADOconnect::Transaction t;
            // SQLite's plain begin would succeed here and fail only at the first write. The error
            // at this point requires the write lock to be taken at the begin.
            QVERIFY(t.Begun().ErrorNumber() != 0);
            QVERIFY(!t.IsOpen());
            // Commit repeats the error of the begin, so code that looks only at the commit still
            // learns that nothing was stored.
            QCOMPARE(t.Commit().ErrorNumber(), t.Begun().ErrorNumber());
        }
        other.write("rollback;\n.quit\n");
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(10000));
    }

    // Using the closed connection gives an error result, not an exception, and opening again needs
    // no step other than OpenConnection.
    void closeAndReopen() {
        ModADOconnect::CloseConnection();
        QVERIFY(ModADOconnect::OpenQuery("select * from user").ErrorNumber() != 0);
        ModADOconnect::OpenConnection();
        QCOMPARE(ModADOconnect::OpenQuery("select * from user").ErrorNumber(), 0);
    }

    // The data source names the SQLite driver and this program's database;
    // registering again at every start moves it to the current file.
    void dataSourceRegistered() {
        // Registering another path first makes the check meaningful: if a second registration were
        // ignored, the old path would still be listed at the end.
        const QString elsewhere = folder->file("img/old.mdb");
        ModCreateDNS::CreateDsn("Zolvent", elsewhere);
        ModCreateDNS::CreateDsn("Zolvent", folder->file("data.mdb"));  // every start registers again
        QProcess list;
        list.start("odbcinst", {"-q", "-s"});
        QVERIFY(list.waitForFinished(10000));
        QVERIFY2(list.readAllStandardOutput().contains("[Zolvent]"), "the data source is listed");
        QProcess p;
        p.start("odbcinst", {"-q", "-s", "-n", "Zolvent"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        // Values are kept as a list so that a key written twice shows up as two values and fails
        // the comparison. A line such as "Driver=SQLite3" is stored under "driver"; the heading in
        // brackets has no equals sign and is passed over.
        QMap<QString, QStringList> entry;  // key, in lower case, to its values
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        for (const QString& line : out.split('\n')) {
            const qsizetype eq = line.indexOf('=');
            if (eq > 0) entry[line.left(eq).trimmed().toLower()] << line.mid(eq + 1).trimmed();
        }
        QVERIFY2(out.startsWith("[Zolvent]"), qPrintable(out));
        QCOMPARE(entry.value("driver"), QStringList{"SQLite3"});
        QCOMPARE(entry.value("database"), QStringList{folder->file("data.mdb")});
        QCOMPARE(ModADOconnect::DatabasePath(), folder->file("data.mdb"));
    }

    // Long lists are read a row at a time, each row's fields as the record
    // set would give them.
    void rowsReadOneAtATime() {
        // Each row is written down as text, UTF-8 text, null mark, number and bound value. 12.5
        // gives "12.5|12.5||12.5|值"; Null gives "||null|-|值", its dash showing that the number
        // conversion reported failure, as it also does for O'B.
        QStringList seen;
        QueryResult r = ModADOconnect::ForEachRow(
            "select v, ? from (select 12.5 as v union all select 7 union all select Null union all select 'O''B') "
            "order by rowid",
            {"值"}, [&](const RowReader& row) {
                QCOMPARE(row.FieldCount(), 2);
                bool ok = false;
                const double d = row.Number(0, &ok);
                seen << row.Text(0) + "|" + QString::fromUtf8(row.Utf8(0)) + "|" + (row.IsNull(0) ? "null" : "") +
                            "|" + (ok ? QString::number(d) : "-") + "|" + row.Text(1);
                // A null byte array is reserved for Null, so the raw reading keeps the distinction
                // that Text loses.
                QVERIFY(row.Utf8(0).isNull() == row.IsNull(0));
                QCOMPARE(row.Text(2), QString());  // no such field
            });
        QCOMPARE(r.ErrorNumber(), 0);
        QCOMPARE(r.ErrorDescription(), QString());
        QVERIFY(!r.HasData());
        QCOMPARE(seen, (QStringList{"12.5|12.5||12.5|值", "7|7||7|值", "||null|-|值", "O'B|O'B||-|值"}));

        // Shared by the next three queries, which find nothing, do not parse, or lack a value for
        // their placeholder. It must still be 0 after them, as the handler may run only for real
        // rows.
        int calls = 0;
        r = ModADOconnect::ForEachRow("select * from user where userid=?", {"nobody"}, [&](const RowReader&) { ++calls; });
        QCOMPARE(r.ErrorNumber(), 1000);
        QCOMPARE(r.ErrorDescription(), QString("没有符合条件的数据返回"));
        r = ModADOconnect::ForEachRow("selec * from user", {}, [&](const RowReader&) { ++calls; });
        QVERIFY(r.ErrorDescription().contains("syntax error"));
        r = ModADOconnect::ForEachRow("select * from user where userid=?", {}, [&](const RowReader&) { ++calls; });
        QVERIFY(r.ErrorNumber() != 0);
        QCOMPARE(calls, 0);
        // A failure after some rows is still a failure.
        r = ModADOconnect::ForEachRow(
            "select abs(v) from (select 1 as v union all select 2 union all select -9223372036854775808) order by rowid",
            {}, [&](const RowReader&) { ++calls; });
        // The absolute value of the smallest 64-bit integer does not fit into 64 bits, so the
        // third row fails after two have been handed over. A handler may thus have worked on rows
        // of a query that ends in error, and the result has to be checked afterwards.
        QVERIFY(r.ErrorDescription().contains("integer overflow"));
        QCOMPARE(calls, 2);
    }

    // Statements are compiled once and used again. A reused statement must
    // carry nothing from its last use: not its values, not an open read that
    // would hold back another program's checkpoint, not the shape of a table
    // another program has since changed; a query may run again inside its
    // own reading; and a closed connection lets the file go.
    void statementsUsedAgain() {
        // The second value switches the filter: {"admin", 0} finds only admin, while {"nobody", 1}
        // finds every user. One text can therefore give clearly different answers depending on the
        // values bound.
        const QString sql = "select userid from user where userid=? or ?=1 order by userid";
        QStringList outer, inner;
        QueryResult r = ModADOconnect::ForEachRow(sql, {"admin", 0}, [&](const RowReader& row) {
            outer << row.Text(0);
            // The same text while the first is still reading.
            QueryResult again = ModADOconnect::ForEachRow(sql, {"nobody", 1}, [&](const RowReader& in) {
                inner << in.Text(0);
            });
            QCOMPARE(again.ErrorNumber(), 0);
        });
        QCOMPARE(r.ErrorNumber(), 0);
        // A single entry shows that the inner run neither restarted the outer read nor replaced
        // its values; with the inner values the outer read would have gone on through the other
        // users.
        QCOMPARE(outer, QStringList{"admin"});
        QVERIFY(inner.contains("admin"));
        const QStringList everyone = inner;
        // Values of the last use are gone: a wrong count fails, the next
        // call gets only its own.
        QVERIFY(ModADOconnect::OpenQuery(sql, {"admin"}).ErrorNumber() != 0);
        // A leftover "admin" or a leftover 1 from an earlier run would find rows here, so 1000
        // proves that both values are new.
        QCOMPARE(ModADOconnect::OpenQuery(sql, {"nobody", 0}).ErrorNumber(), 1000);
        QCOMPARE(ModADOconnect::OpenQuery(sql, {"nobody", 1}).Data()->RecordCount(), everyone.size());

        const QString db = folder->file("data.mdb");
        QCOMPARE(ModADOconnect::ExecuteSql("insert into reports(brname) values('logged')").ErrorNumber(), 0);
        // Leaves a finished select behind as a reused statement. If it were not reset, it would
        // still hold its read open and the checkpoint below would report busy.
        QCOMPARE(ModADOconnect::OpenQuery("select count(*) from reports").ErrorNumber(), 0);
        // Runs one script in a shell of its own and waits for it to end, so its connection is gone
        // when this returns. The timeout lets it wait up to five seconds for a lock.
        auto sqlite = [&](const QByteArray& script) {
            QProcess p;
            p.start("sqlite3", {db});
            p.write(".timeout 5000\n" + script + "\n.quit\n");
            p.closeWriteChannel();
            p.waitForFinished(20000);
            return p.readAllStandardOutput().trimmed();
        };
        // busy|log|checkpointed: 0 in the first column means no reader of
        // ours held the log.
        QVERIFY(sqlite("PRAGMA wal_checkpoint(TRUNCATE);").startsWith("0|"));

        // Another program gives the table another shape.
        sqlite("create table shape(a); insert into shape values(1);");
        // This first run compiles the text while the table has one column. After the table is made
        // anew with two, the same text must report two and give the new row.
        QCOMPARE(ModADOconnect::OpenQuery("select * from shape").Data()->FieldCount(), 1);
        sqlite("drop table shape; create table shape(a, b); insert into shape values(2, 'two');");
        QueryResult changed = ModADOconnect::OpenQuery("select * from shape");
        QVERIFY2(changed.ErrorNumber() == 0, qPrintable(changed.ErrorDescription()));
        QCOMPARE(changed.Data()->FieldCount(), 2);
        QCOMPARE(changed.Data()->Text(1), QString("two"));

        // Counts this process's open descriptors that point at the database, using the links in
        // Linux's /proc. Those links hold the resolved path, hence the canonical form on the other
        // side.
        auto openCount = [&] {
            int n = 0;
            const QDir fds("/proc/self/fd");
            for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                if (QFile::symLinkTarget(fds.filePath(fd)) == QFileInfo(db).canonicalFilePath()) ++n;
            return n;
        };
        QVERIFY(openCount() > 0);
        ModADOconnect::CloseConnection();
        // SQLite keeps the file open while a compiled statement of the connection is left, so
        // reaching 0 means that the reused statements were released too.
        QCOMPARE(openCount(), 0);
        ModADOconnect::OpenConnection();
        // The text was compiled on the connection now closed. It must be compiled anew here, since
        // a statement cannot outlive its connection.
        QCOMPARE(ModADOconnect::OpenQuery(sql, {"admin", 0}).Data()->Text(0), QString("admin"));
    }

private:
    // Set by init and emptied by cleanup, so it is valid only inside a test body.
    std::unique_ptr<ProgramFolder> folder;
};

// The generated moc code is included below because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_MAIN(TestDatabase)
#include "tst_database.moc"
