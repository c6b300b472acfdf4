// The report record's value rules: what each kind of column stores for
// what a box holds, and how a stored value reads back into a box.
#include "core/ModADOconnect.h"
#include "editor/ReportRecord.h"
#include "support/fixture.h"
#include "support/reports.h"
#include <QtTest>

using namespace ReportRecord;
using ReportTest::Null;

namespace {
// A variant as the test writes it: "Null", or the type and value.
QString shown(const QVariant& v) {
    // Tested first, because a null variant may still carry a type. An empty but non-null text
    // passes this test and prints as "QString:", so the tables can tell '' from Null.
    if (v.isNull()) return QStringLiteral("Null");
    // The type name is part of the result, so a fee of 30 held as an integer, "qlonglong:30", does
    // not match the same amount held as a double.
    return QString::fromLatin1(v.typeName()) + ":" + v.toString();
}
}

// Checks the value rules from both sides. Qt Test runs a slot once for each row that its _data
// partner adds; columnPositions and boundValuesAsStored also open a database, to compare the rules
// with the real table.
class TestEditorRecord : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void columnPositions() {
        // Readers address the fields by these positions.
        QCOMPARE(int(obligate5), 24);
        // The picture columns are numbered from 1 and lie in two adjoining blocks: the references
        // at 25 to 28, the JPEGs at 29 to 32.
        QCOMPARE(PicRef(1), 25);
        QCOMPARE(PicRef(4), 28);
        QCOMPARE(PicJpg(1), 29);
        QCOMPARE(PicJpg(4), 32);
        QCOMPARE(int(obligate8), 35);
        QCOMPARE(ColumnCount, 36);
        ProgramFolder folder;
        folder.openDatabase();
        // "select *" returns the columns in table order, so adding, dropping or moving one in the
        // table shifts the positions. The count below catches the first two, the names a move that
        // shifts a listed column.
        const QueryResult r = ModADOconnect::OpenQuery("select * from reports");
        QVERIFY(r.HasData());
        QCOMPARE(r.Data()->FieldCount(), ColumnCount);
        for (auto [pos, name] : {std::pair{ctid, "ctid"}, {times, "times"}, {obligate5, "obligate5"},
                                 {picjpg4, "picjpg4"}, {obligate6, "obligate6"}, {obligate8, "obligate8"}})
            QCOMPARE(r.Data()->FieldName(pos), QString(name));
    }

    void storedValues_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("stored");
        QTest::newRow("text") << "text" << "张三" << "QString:张三";
        QTest::newRow("empty text is Null") << "text" << "" << "Null";
        QTest::newRow("blanks are kept") << "text" << "  " << "QString:  ";
        QTest::newRow("untrimmed") << "text" << " 胸部 " << "QString: 胸部 ";
        // A text shown again from an older row may hold control characters;
        // a NUL would hide the words after it from the query.
        QTest::newRow("control characters left out") << "text" << QString("未见") + QChar(0) + "骨折\x01\x1b\x7f"
                                                      << "QString:未见骨折";
        // Tab, carriage return and line feed are control characters too, but are exempt from the
        // removal above.
        QTest::newRow("tabs and line breaks kept") << "text" << "a\tb\r\nc" << "QString:a\tb\r\nc";
        QTest::newRow("fee") << "fee" << "12.5" << "double:12.5";
        QTest::newRow("whole fee") << "fee" << "30" << "qlonglong:30";
        // An empty fee counts as zero, while an empty age further down stays Null.
        QTest::newRow("empty fee is 0") << "fee" << "" << "qlonglong:0";
        QTest::newRow("fee not a number") << "fee" << "abc" << "Null";
        QTest::newRow("fee with blanks") << "fee" << " 8 " << "qlonglong:8";
        QTest::newRow("age") << "number" << "45" << "qlonglong:45";
        QTest::newRow("empty age") << "number" << "" << "Null";
        // A general number conversion would read this as 1000; the number rule refuses it.
        QTest::newRow("age with exponent") << "number" << "1e3" << "Null";
        QTest::newRow("machine") << "facility" << "X线工作站" << "QString:X线工作站";
        QTest::newRow("no machine is empty text") << "facility" << "" << "QString:";
        QTest::newRow("date") << "date" << "2024-03-05" << "QString:2024-03-05";
        QTest::newRow("short date") << "date" << "2024-3-5" << "QString:2024-03-05";
        QTest::newRow("slashes") << "date" << "2024/03/05" << "QString:2024-03-05";
        // 2024 is a leap year, so its February ends on the 29th and the 30th is refused rather
        // than rolled over into March.
        QTest::newRow("no such day") << "date" << "2024-02-30" << "Null";
        QTest::newRow("not a date") << "date" << "明天" << "Null";
        QTest::newRow("mixed separators") << "date" << "2024-03/05" << "Null";
    }
    void storedValues() {
        QFETCH(QString, rule);
        QFETCH(QString, box);
        QFETCH(QString, stored);
        // A new rule name in the table needs a branch here. Without one v stays invalid and shows
        // as "Null", which a row expecting "Null" would accept.
        QVariant v;
        if (rule == "text") v = TextValue(box);
        else if (rule == "fee") v = FeeValue(box);
        else if (rule == "number") v = NumberValue(box);
        else if (rule == "facility") v = FacilityValue(box.isEmpty() ? QString() : box);
        else if (rule == "date") v = DateValue(box);
        QCOMPARE(shown(v), stored);
    }

    // The rules hold in the database itself: an empty box is Null, the
    // empty machine name '' and the empty fee 0.
    void boundValuesAsStored() {
        ProgramFolder folder;
        folder.openDatabase();
        // The values bind to the question marks by position, so their order must follow the column
        // list.
        const QueryResult ins = ModADOconnect::ExecuteSql(
            "insert into reports (brname, bedid, obligate2, facility, times, pgdate, obligate6) values (?,?,?,?,?,?,?)",
            {TextValue("李四"), TextValue(""), TextValue("  "), FacilityValue(QString()), FeeValue(""),
             DateValue("2024-3-5"), StudyValue(0)});
        QCOMPARE(ins.ErrorNumber(), 0);
        // The null tests and typeof run inside the query, so they report what the row holds, not
        // how the reader converts it.
        const QueryResult r = ModADOconnect::OpenQuery(
            "select bedid is null, obligate2, facility is null, facility, times, typeof(times), pgdate, obligate6, "
            "obligate8 from reports where ctid=?",
            {ins.LastInsertId()});
        QVERIFY(r.HasData());
        const Recordset& rs = *r.Data();
        QCOMPARE(rs.Fields(0).toInt(), 1);
        QCOMPARE(rs.Text(1), QString("  "));
        QCOMPARE(rs.Fields(2).toInt(), 0);
        QCOMPARE(rs.Text(3), QString(""));
        QCOMPARE(rs.Text(4), QString("0"));
        QCOMPARE(rs.Text(5), QString("integer"));
        QCOMPARE(rs.Text(6), QString("2024-03-05"));
        QCOMPARE(rs.Text(7), QString("0"));
        // The insert does not name obligate8, so this value comes from the database.
        QCOMPARE(rs.Text(8), QString("N"));
    }

    void readBack_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("box");
        QTest::newRow("text") << "text" << QVariant("王五") << "王五";
        QTest::newRow("Null text") << "text" << Null() << "";
        QTest::newRow("whole number") << "text" << QVariant(qint64(45)) << "45";
        QTest::newRow("real number") << "text" << QVariant(1.5) << "1.5";
        QTest::newRow("fee") << "fee" << QVariant(12.5) << "12.50";
        QTest::newRow("fee 0") << "fee" << QVariant(qint64(0)) << "0.00";
        // Null reads back as an empty box, not 0.00. The round trip is therefore not exact: an
        // empty fee box stores 0 and reads back as "0.00".
        QTest::newRow("fee Null") << "fee" << Null() << "";
        QTest::newRow("fee text") << "fee" << QVariant("abc") << "";
        QTest::newRow("date") << "date" << QVariant("2024-03-05") << "2024-03-05";
        QTest::newRow("date and time") << "date" << QVariant("2024-03-05 08:30:00") << "2024-03-05";
        // Text that is not in the stored date form is shown unchanged instead of being blanked.
        QTest::newRow("other date text") << "date" << QVariant("3月5日") << "3月5日";
    }
    void readBack() {
        QFETCH(QString, rule);
        QFETCH(QVariant, stored);
        QFETCH(QString, box);
        const QString got = rule == "fee" ? FeeText(stored) : rule == "date" ? DateText(stored) : FieldText(stored);
        QCOMPARE(got, box);
    }

    void imageSourceRefs_data() {
        QTest::addColumn<QString>("ref");
        QTest::addColumn<bool>("splits");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("frame");
        QTest::newRow("path and frame") << "/CR/P1/1/a.dcm|3" << true << "/CR/P1/1/a.dcm" << "3";
        // Both parts may be empty, so only the return value tells this from a failed split.
        QTest::newRow("both empty") << "|" << true << "" << "";
        QTest::newRow("no bar") << "/CR/a.dcm" << false << "" << "";
        QTest::newRow("two bars") << "/CR/a|b.dcm|3" << false << "" << "";
    }
    void imageSourceRefs() {
        QFETCH(QString, ref);
        QFETCH(bool, splits);
        QFETCH(QString, path);
        QFETCH(QString, frame);
        // The markers show that a refused reference leaves both outputs as they were.
        QString p = "untouched", f = "untouched";
        QCOMPARE(SplitImageSourceRef(ref, &p, &f), splits);
        QCOMPARE(p, splits ? path : QString("untouched"));
        QCOMPARE(f, splits ? frame : QString("untouched"));
        // Joining the parts must give back the same reference, checked only where the split
        // succeeded.
        if (splits) QCOMPARE(ImageSourceRef(path, frame), ref);
    }
};

QTEST_MAIN(TestEditorRecord)
#include "tst_editor_record.moc"
