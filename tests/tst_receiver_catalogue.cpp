// The received-image catalogue writer on a fresh copy of the delivered
// database: which rows each object adds, what every column holds, the new
// study message, what a refused statement leaves behind, objects that wait
// together, and the database changing under the writer.
#include "core/ModADOconnect.h"
#include "platform/msgbox.h"
#include "platform/winmsg.h"
#include "receiver/RecordReceivedImage.h"
#include "support/fixture.h"
#include "support/receiver.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QtTest>
#include <array>
#include <atomic>
#include <memory>
#include <sqlite3.h>

namespace {
// An attribute record that owns its texts.
class Attrs {
public:
    Attrs() {
        for (int k = 0; k < DicomAttributeRecord::SlotCount; ++k) set(k, QString("v%1").arg(k));
    }
    Attrs& set(int slot, const QString& v) {
        m_text[slot] = v.toUtf8();
        m_null[slot] = false;
        return *this;
    }
    Attrs& null(int slot) {
        m_null[slot] = true;
        return *this;
    }
    Attrs& image(const QString& study, const QString& series, const QString& sop) {
        return set(AttributeSlot::StudyInstanceUID, study).set(AttributeSlot::SeriesInstanceUID, series).set(AttributeSlot::SOPInstanceUID, sop);
    }
    const DicomAttributeRecord* record() {
        for (int k = 0; k < DicomAttributeRecord::SlotCount; ++k)
            m_record.Slots[k] = m_null[k] ? nullptr : m_text[k].constData();
        return &m_record;
    }

private:
    std::array<QByteArray, DicomAttributeRecord::SlotCount> m_text;
    std::array<bool, DicomAttributeRecord::SlotCount> m_null{};
    DicomAttributeRecord m_record;
};

// The first row of the statement, by column name.
RecordsetPtr row(const QString& sql, const QVariantList& params = {}) {
    const QueryResult r = ModADOconnect::OpenQuery(sql, params);
    return r.ErrorNumber() == 0 ? r.Data() : nullptr;
}

QStringList columnsOf(const QString& table) {
    QStringList out;
    const QueryResult r = ModADOconnect::OpenQuery("pragma table_info(" + table + ")");
    for (RecordsetPtr d = r.Data(); d && !d->Eof(); d->MoveNext()) out << d->Text("name");
    return out;
}
}

class TestReceiverCatalogue : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<WinMsg::WindowRegistration> m_workstation;
    QList<qint64> m_announced;

    void runWorkstation() {
        m_workstation = std::make_unique<WinMsg::WindowRegistration>(
            "Kelvora", [this](uint32_t msg, int64_t w, int64_t l) -> int64_t {
                if (msg == Catalogue::WM_NEW_STUDY && l == 0) m_announced << w;
                return 0;
            });
        QVERIFY(m_workstation->IsRegistered());
    }

private Q_SLOTS:
    void initTestCase() { ReceiverTest::InitProgram(); }
    void init() {
        QCOMPARE(ReceiverTest::Start(m_folder), QString());
        m_announced.clear();
        runWorkstation();
        Catalogue::NewStudyTimeoutMs = WinMsg::DefaultTimeoutMs;
    }
    void cleanup() {
        // Announcements to this thread's workstation are answered first.
        QTRY_VERIFY(Catalogue::WaitForAnnouncements(0));
        Catalogue::Close();
        m_workstation.reset();
        MsgBoxTest::Uninstall();
        m_folder.reset();
    }

    // Three images of one new study in two series.
    void oneStudyTwoSeriesThreeImages() {
        for (int i = 0; i < 3; ++i) {
            Attrs a;
            a.image("st1", i < 2 ? "se1" : "se2", QString("sop%1").arg(i));
            QVERIFY(RecordReceivedImage(a.record()));
        }
        QCOMPARE(RowCount("Patient"), 1);
        QCOMPARE(RowCount("Study"), 1);
        QCOMPARE(RowCount("Series"), 2);
        QCOMPARE(RowCount("dcmImage"), 3);
        RecordsetPtr p = row("select PatientUID from Patient");
        QVERIFY(p);
        QTRY_VERIFY(Catalogue::WaitForAnnouncements(0));
        QCOMPARE(m_announced, QList<qint64>{p->Fields(0).toLongLong()});
        QVERIFY(MsgBoxTest::Records().isEmpty());
    }

    // Every column gets the slot the catalogue assigns it; the ones the
    // receiver fills itself hold the date, the time, Null and the key.
    void everyColumnHoldsItsSlot() {
        Attrs a;
        a.image("st1", "se1", "sop1");
        QVERIFY(RecordReceivedImage(a.record()));
        const QDate today = QDate::currentDate();
        auto slotOf = [](const QString& table, const QString& column) -> int {
            static const QHash<QString, int> named{{"PatientID", 4},        {"PatientsBirthDate", 7},
                                                   {"PatientsSex", 6},      {"PatientBirthTime", 8},
                                                   {"OtherPatientID", 52},  {"OtherPatientNames", 53},
                                                   {"EthnicGroup", 54},     {"PatientComments", 55},
                                                   {"PatientsName", 5},     {"StudyInstanceUID", 2},
                                                   {"PatientsAge", 9},      {"Modality", 13},
                                                   {"SeriesInstanceUID", 3}, {"ReferencedStudyComponent", 2},
                                                   {"SOPInstanceUID", 1},   {"InstanceNumber", 14},
                                                   {"SeriesNumber", 41}};
            if (column.startsWith("Attr")) return column.mid(4).toInt();
            Q_UNUSED(table);
            return named.value(column, -1);
        };
        const QHash<int, QString> keys{{1, "sop1"}, {2, "st1"}, {3, "se1"}};
        for (const QString table : {"Patient", "Study", "Series", "dcmImage"}) {
            RecordsetPtr r = row("select * from " + table);
            QVERIFY(r && r->RecordCount() == 1);
            const QStringList cols = columnsOf(table);
            QCOMPARE(r->FieldCount(), cols.size());
            for (const QString& c : cols) {
                if (c == "PatientUID") {
                    QVERIFY2(r->Fields(c).toLongLong() > 0, qPrintable(table));
                    continue;
                }
                if (c == "AccessDate") {
                    QCOMPARE(r->Text(c), today.toString("yyyy-MM-dd"));
                    continue;
                }
                if (c == "AccessTime") {
                    QVERIFY(QTime::fromString(r->Text(c), "HH:mm:ss").isValid());
                    continue;
                }
                if (c == "Status") {
                    QVERIFY(r->IsNull(c));
                    continue;
                }
                const int slot = slotOf(table, c);
                QVERIFY2(slot >= 0, qPrintable(table + "." + c));
                QCOMPARE(r->Text(c), keys.value(slot, QString("v%1").arg(slot)));
            }
        }
        QCOMPARE(row("select Study.PatientUID = Patient.PatientUID from Study, Patient")->Fields(0).toInt(), 1);
    }

    // The same image again: nothing written, nothing announced.
    void sameImageTwiceWritesNothing() {
        Attrs a;
        a.image("st1", "se1", "sop1");
        QVERIFY(RecordReceivedImage(a.record()));
        QVERIFY(RecordReceivedImage(a.record()));
        QCOMPARE(RowCount("Patient"), 1);
        QCOMPARE(RowCount("Study"), 1);
        QCOMPARE(RowCount("Series"), 1);
        QCOMPARE(RowCount("dcmImage"), 1);
        QTRY_VERIFY(Catalogue::WaitForAnnouncements(0));
        QCOMPARE(m_announced.size(), 1);
    }

    // A second study of the same PatientID gets a Patient row of its own with
    // the next key, and is announced with it.
    void secondStudyOfThePatient() {
        Attrs a, b;
        a.image("st1", "se1", "sop1");
        b.image("st2", "se2", "sop2");
        QVERIFY(RecordReceivedImage(a.record()));
        QVERIFY(RecordReceivedImage(b.record()));
        RecordsetPtr p = row("select PatientUID, PatientID from Patient order by PatientUID");
        QCOMPARE(p->RecordCount(), 2);
        const qint64 first = p->Fields(0).toLongLong();
        p->MoveNext();
        const qint64 second = p->Fields(0).toLongLong();
        QVERIFY(second > first);
        QCOMPARE(p->Text("PatientID"), QString("v4"));
        QTRY_COMPARE(m_announced, (QList<qint64>{first, second}));
        QCOMPARE(row("select PatientUID from Study where StudyInstanceUID='st2'")->Fields(0).toLongLong(), second);
    }

    // An empty value and a missing one are both stored as Null, in every table.
    void emptyValuesAreNull_data() {
        QTest::addColumn<bool>("nullPointer");
        QTest::newRow("empty text") << false;
        QTest::newRow("null pointer") << true;
    }
    void emptyValuesAreNull() {
        QFETCH(bool, nullPointer);
        Attrs a;
        a.image("st1", "se1", "sop1");
        for (int k : {0, 5, 11, 13, 14, 41, 50, 66}) nullPointer ? a.null(k) : a.set(k, "");
        QVERIFY(RecordReceivedImage(a.record()));
        QVERIFY(row("select PatientsName from Patient")->IsNull(0));
        RecordsetPtr s = row("select Attr11, Modality, Attr66, Status, PatientUID from Study");
        QVERIFY(s->IsNull(0) && s->IsNull(1) && s->IsNull(2) && s->IsNull(3));
        QVERIFY(s->Fields(4).toLongLong() > 0);
        RecordsetPtr se = row("select SeriesNumber, Attr50, Attr66, Modality from Series");
        QVERIFY(se->IsNull(0) && se->IsNull(1) && se->IsNull(2) && se->IsNull(3));
        RecordsetPtr im = row("select Attr0, InstanceNumber, SeriesNumber, Modality from dcmImage");
        QVERIFY(im->IsNull(0) && im->IsNull(1) && im->IsNull(2) && im->IsNull(3));
    }

    // Received texts are values, never SQL: apostrophes, a statement in a
    // name, Chinese text.
    void textsAreStoredAsReceived_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("apostrophe") << "O'Brien^Mary";
        QTest::newRow("two apostrophes") << "a''b";
        QTest::newRow("statement") << "x'); delete from Patient; --";
        QTest::newRow("chinese") << "张三^李";
    }
    void textsAreStoredAsReceived() {
        QFETCH(QString, name);
        Attrs a;
        a.image("st'1", "se'1", "sop'1").set(AttributeSlot::PatientName, name).set(AttributeSlot::PatientID, name);
        QVERIFY(RecordReceivedImage(a.record()));
        QCOMPARE(row("select PatientsName, PatientID from Patient")->Text(0), name);
        QCOMPARE(row("select PatientID from Study where StudyInstanceUID=?", {"st'1"})->Text(0), name);
        QCOMPARE(RowCount("Patient"), 1);
        // The same object again is recognised by its keys.
        QVERIFY(RecordReceivedImage(a.record()));
        QCOMPARE(RowCount("dcmImage"), 1);
        QTRY_VERIFY(Catalogue::WaitForAnnouncements(0));
        QCOMPARE(m_announced.size(), 1);
    }

    // A statement that the database refuses: the database's reason, no row
    // of the object (the Patient and Study rows are not left behind), no
    // announcement and no box (the window tells the user, not the writer);
    // sent again once the database takes it, it is recorded.
    void refusedStatementLeavesNoRows() {
        QCOMPARE(ModADOconnect::ExecuteSql("alter table dcmImage rename to dcmImageAway").ErrorNumber(), 0);
        Attrs a;
        a.image("st1", "se1", "sop1");
        QString why;
        QVERIFY(!RecordReceivedImage(a.record(), &why));
        QVERIFY2(why.contains("dcmImage"), qPrintable(why));
        QVERIFY(MsgBoxTest::Records().isEmpty());
        QCOMPARE(RowCount("Patient"), 0);
        QCOMPARE(RowCount("Study"), 0);
        QCOMPARE(RowCount("Series"), 0);
        QTRY_VERIFY(Catalogue::WaitForAnnouncements(0));
        QVERIFY(m_announced.isEmpty());

        QCOMPARE(ModADOconnect::ExecuteSql("alter table dcmImageAway rename to dcmImage").ErrorNumber(), 0);
        QVERIFY(RecordReceivedImage(a.record()));
        QCOMPARE(RowCount("Patient"), 1);
        QCOMPARE(RowCount("dcmImage"), 1);
        QTRY_COMPARE(m_announced.size(), 1);
    }

    // A refused lookup, before anything is written.
    void refusedLookup() {
        QCOMPARE(ModADOconnect::ExecuteSql("alter table Study rename to StudyAway").ErrorNumber(), 0);
        Attrs a;
        a.image("st1", "se1", "sop1");
        QString why;
        QVERIFY(!RecordReceivedImage(a.record(), &why));
        QVERIFY2(why.contains("Study"), qPrintable(why));
        QCOMPARE(RowCount("Patient"), 0);
        // The next object is not stopped by the one that failed.
        QCOMPARE(ModADOconnect::ExecuteSql("alter table StudyAway rename to Study").ErrorNumber(), 0);
        QVERIFY(RecordReceivedImage(a.record()));
        QCOMPARE(RowCount("Study"), 1);
    }

    // No workstation: every row, no message.
    void noWorkstationRunning() {
        m_workstation.reset();
        Attrs a;
        a.image("st1", "se1", "sop1");
        QVERIFY(RecordReceivedImage(a.record()));
        QCOMPARE(RowCount("dcmImage"), 1);
        QCOMPARE(RowCount("Study"), 1);
        QTRY_VERIFY(Catalogue::WaitForAnnouncements(0));
        QVERIFY(m_announced.isEmpty());
    }

    // The announcement goes after the commit and is never waited for: a
    // workstation that takes no messages does not hold the object up at all
    // (the announcing thread gives it up after the time-out); a live one on
    // another thread gets the message.
    void workstationOnAnotherThread_data() {
        QTest::addColumn<bool>("hung");
        QTest::newRow("live") << false;
        QTest::newRow("hung") << true;
    }
    void workstationOnAnotherThread() {
        QFETCH(bool, hung);
        m_workstation.reset();
        // Long enough that waiting for the announcement would show below,
        // with a busy machine's room under it.
        Catalogue::NewStudyTimeoutMs = 3000;
        QSemaphore ready, release;
        std::atomic<qint64> got{-1};
        std::unique_ptr<QThread> t(QThread::create([&] {
            WinMsg::WindowRegistration reg("Kelvora", [&](uint32_t msg, int64_t w, int64_t) -> int64_t {
                if (msg == Catalogue::WM_NEW_STUDY) got = w;
                return 0;
            });
            ready.release();
            if (hung) {
                release.acquire();
            } else {
                while (!release.tryAcquire(1, 5)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }));
        t->start();
        QVERIFY(ready.tryAcquire(1, 5000));
        Attrs a;
        a.image("st1", "se1", "sop1");
        QElapsedTimer timer;
        timer.start();
        QVERIFY(RecordReceivedImage(a.record()));
        const qint64 took = timer.elapsed();
        QVERIFY2(took < 2500, qPrintable(QString::number(took)));
        // The next object does not wait for the first one's announcement.
        Attrs b;
        b.image("st2", "se2", "sop2");
        timer.restart();
        QVERIFY(RecordReceivedImage(b.record()));
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(RowCount("dcmImage"), 2);
        const qint64 uid = row("select PatientUID from Patient order by PatientUID")->Fields(0).toLongLong();
        if (!hung) QTRY_COMPARE_WITH_TIMEOUT(got.load(), uid + 1, 10000);
        QVERIFY(Catalogue::WaitForAnnouncements(20000));
        release.release();
        t->wait(5000);
        if (!hung) QCOMPARE(got.load(), uid + 1);
    }

    // Senders that hand objects in at the same moment share transactions; an
    // object that the database refuses takes none of the others with it.
    void objectsWaitingTogether() {
        QCOMPARE(ModADOconnect::ExecuteSql("create trigger refuse before insert on dcmImage when "
                                           "new.SOPInstanceUID like 'bad%' begin select raise(abort, 'refused here'); end")
                     .ErrorNumber(),
                 0);
        constexpr int threads = 6, each = 20;
        std::atomic<int> recorded{0}, refused{0};
        std::atomic<bool> wrongReason{false};
        QList<QThread*> senders;
        for (int t = 0; t < threads; ++t) {
            senders << QThread::create([&, t] {
                for (int i = 0; i < each; ++i) {
                    const bool bad = i % 5 == 3;
                    Attrs a;
                    // Every sender's objects in studies of their own, two
                    // senders sharing each study.
                    a.image(QString("st%1").arg(t / 2), QString("se%1-%2").arg(t).arg(i % 3),
                            QString("%1sop%2-%3").arg(bad ? "bad" : "").arg(t).arg(i));
                    QString why;
                    if (RecordReceivedImage(a.record(), &why)) {
                        ++recorded;
                    } else {
                        ++refused;
                        if (!why.contains("refused here")) wrongReason = true;
                    }
                }
            });
        }
        for (QThread* t : senders) t->start();
        for (QThread* t : senders) {
            QVERIFY(t->wait(20000));
            delete t;
        }
        QCOMPARE(refused.load(), threads * each / 5);
        QCOMPARE(recorded.load(), threads * each - refused.load());
        QVERIFY(!wrongReason);
        QCOMPARE(RowCount("dcmImage"), recorded.load());
        QCOMPARE(RowCount("Study"), threads / 2);
        QCOMPARE(RowCount("Patient"), threads / 2);
        QCOMPARE(RowCount("Series"), threads * 3);
        QTRY_COMPARE(m_announced.size(), threads / 2);
    }

    // An image sent again after its study was deleted: by today's
    // workstation (its Series and dcmImage rows went with it) or by an older
    // one (they stayed, with no study). Either way the image is recorded as
    // at a first arrival, in the study it names now, and its file is put at
    // the key of those rows; the rows of the deleted study go.
    void imageOfADeletedStudyIsRecordedAgain_data() {
        QTest::addColumn<bool>("orphansLeft");
        QTest::addColumn<bool>("corrected");
        QTest::newRow("corrected study, rows deleted with it") << false << true;
        QTest::newRow("corrected study, rows left by an older delete") << true << true;
        QTest::newRow("same study, rows deleted with it") << false << false;
        QTest::newRow("same study, rows left by an older delete") << true << false;
    }
    void imageOfADeletedStudyIsRecordedAgain() {
        QFETCH(bool, orphansLeft);
        QFETCH(bool, corrected);
        QStringList keys;
        ImageReceivedEvent event;
        event.Place = [&](const QString& key) {
            keys << key;
            return !key.isEmpty();
        };
        event.TakeBack = [] {};
        // The first study: two images in one series, the second in a
        // series of its own.
        Attrs a, b;
        a.image("st1", "se1", "sop1").set(AttributeSlot::PatientID, "TEMP-1").set(AttributeSlot::Modality, "RF");
        a.set(AttributeSlot::SeriesNumber, "1");
        b.image("st1", "se2", "sop2").set(AttributeSlot::PatientID, "TEMP-1");
        QVERIFY(RecordReceivedImage(a.record(), nullptr, &event));
        QVERIFY(RecordReceivedImage(b.record(), nullptr, &event));
        QCOMPARE(keys, (QStringList{"RF/TEMP-1/1/sop1", "v13/TEMP-1/v41/sop2"}));
        QTRY_COMPARE(m_announced.size(), 1);
        // The study deleted.
        const QString first = DbValue("select PatientUID from Study");
        DbExec("delete from Study where PatientUID=?", {first});
        DbExec("delete from Patient where PatientUID=?", {first});
        if (!orphansLeft) {
            DbExec("delete from Series where ReferencedStudyComponent='st1'");
            DbExec("delete from dcmImage where StudyInstanceUID='st1'");
        }

        // The first image again, of the study as corrected (another UID
        // and patient ID) or as it was; its series keeps its UID.
        const QString study = corrected ? "st2" : "st1";
        Attrs again;
        again.image(study, "se1", "sop1").set(AttributeSlot::PatientID, "H-77").set(AttributeSlot::Modality, "RF");
        again.set(AttributeSlot::SeriesNumber, "3").set(AttributeSlot::InstanceNumber, "9");
        keys.clear();
        QString why;
        QVERIFY2(RecordReceivedImage(again.record(), &why, &event), qPrintable(why));
        QCOMPARE(keys, QStringList{"RF/H-77/3/sop1"});
        QCOMPARE(RowCount("Study"), 1);
        QCOMPARE(RowCount("Patient"), 1);
        const QString uid = DbValue("select PatientUID from Study where StudyInstanceUID=?", {study});
        QVERIFY(uid.toLongLong() > first.toLongLong());
        QTRY_COMPARE(m_announced, (QList<qint64>{first.toLongLong(), uid.toLongLong()}));
        // One image row, linked to the new series and study, with the
        // values it came with now; no row of the deleted study is left.
        QCOMPARE(RowCount("dcmImage"), 1);
        QCOMPARE(DbValue("select StudyInstanceUID || '|' || SeriesInstanceUID || '|' || SeriesNumber || '|' || "
                         "InstanceNumber from dcmImage where SOPInstanceUID='sop1'"),
                 study + "|se1|3|9");
        QCOMPARE(RowCount("Series"), 1);
        QCOMPARE(DbValue("select ReferencedStudyComponent || '|' || SeriesNumber from Series "
                         "where SeriesInstanceUID='se1'"),
                 study + "|3");
        QCOMPARE(DbValue("select count(*) from Series s join Study t on t.StudyInstanceUID = s.ReferencedStudyComponent "
                         "join dcmImage i on i.SeriesInstanceUID = s.SeriesInstanceUID and i.StudyInstanceUID = "
                         "t.StudyInstanceUID where t.PatientUID = ?",
                         {uid}),
                 QString("1"));

        // Sent once more: nothing new, the same file.
        keys.clear();
        QVERIFY(RecordReceivedImage(again.record(), nullptr, &event));
        QCOMPARE(keys, QStringList{"RF/H-77/3/sop1"});
        QCOMPARE(RowCount("dcmImage"), 1);
        QCOMPARE(RowCount("Series"), 1);
    }

    // An image recorded in a study that is still there keeps its rows and
    // its file when another study names it (one UID that two devices gave).
    void imageOfAnotherLiveStudyKeepsItsRows() {
        QStringList keys;
        ImageReceivedEvent event;
        event.Place = [&](const QString& key) {
            keys << key;
            return true;
        };
        event.TakeBack = [] {};
        Attrs a, b;
        a.image("st1", "se1", "sop1").set(AttributeSlot::PatientID, "P-1");
        b.image("st2", "se1", "sop1").set(AttributeSlot::PatientID, "P-2");
        QVERIFY(RecordReceivedImage(a.record(), nullptr, &event));
        QVERIFY(RecordReceivedImage(b.record(), nullptr, &event));
        QCOMPARE(keys, (QStringList{"v13/P-1/v41/sop1", "v13/P-1/v41/sop1"}));
        QCOMPARE(RowCount("Study"), 2);
        QCOMPARE(RowCount("Series"), 1);
        QCOMPARE(DbValue("select StudyInstanceUID from dcmImage"), QString("st1"));
        QCOMPARE(DbValue("select ReferencedStudyComponent from Series"), QString("st1"));
    }

    // A key that names no file is never taken for one: the object is
    // refused and none of its rows stay.
    void objectWhoseFileIsNotInPlaceIsRefused() {
        ImageReceivedEvent event;
        event.Place = [](const QString&) { return false; };
        event.TakeBack = [] {};
        Attrs a;
        a.image("st1", "se1", "sop1");
        QString why;
        QVERIFY(!RecordReceivedImage(a.record(), &why, &event));
        QVERIFY(!why.isEmpty());
        for (const QString table : {"Patient", "Study", "Series", "dcmImage"}) QCOMPARE(RowCount(table), 0);
    }

    // A catalogue value is cut to the limit at a character boundary; what
    // is within the limit stays whole.
    void longValuesAreCut_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("bytes");
        const int limit = DicomAttributeRecord::MaxValueBytes;
        QTest::newRow("within") << QString(limit, 'x') << limit;
        QTest::newRow("ascii beyond") << QString(3 * limit, 'x') << limit;
        // Three bytes a character: 21845 whole ones fit.
        QTest::newRow("chinese beyond") << QString(limit, QChar(0x5F20)) << 21845 * 3;
    }
    void longValuesAreCut() {
        QFETCH(QString, value);
        QFETCH(int, bytes);
        Attrs a;
        a.image("st1", "se1", "sop1").set(55, value);
        QVERIFY(RecordReceivedImage(a.record()));
        const QString stored = row("select PatientComments from Patient")->Text(0);
        QCOMPARE(stored.toUtf8().size(), bytes);
        QVERIFY(value.startsWith(stored));
    }

    // Another program rewrites the whole database through the backup API
    // while the catalogue is open (a restore): the catalogue holds no read
    // between objects, so the restore goes through, and the next object is
    // recorded in the restored database.
    void restoreUnderTheWriter() {
        Attrs a, b;
        a.image("st1", "se1", "sop1");
        b.image("st2", "se2", "sop2");
        QVERIFY(RecordReceivedImage(a.record()));
        sqlite3* from = nullptr;
        sqlite3* to = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(ProgramFolder::deliveredFolder() + "/data.mdb").constData(), &from,
                                 SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(m_folder->file("data.mdb")).constData(), &to, SQLITE_OPEN_READWRITE,
                                 nullptr),
                 SQLITE_OK);
        sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
        QVERIFY(backup);
        QCOMPARE(sqlite3_backup_step(backup, -1), SQLITE_DONE);
        QCOMPARE(sqlite3_backup_finish(backup), SQLITE_OK);
        sqlite3_close(to);
        sqlite3_close(from);
        QCOMPARE(RowCount("dcmImage"), 0);
        QVERIFY(RecordReceivedImage(b.record()));
        QCOMPARE(RowCount("dcmImage"), 1);
        QCOMPARE(row("select SOPInstanceUID from dcmImage")->Text(0), QString("sop2"));
    }
};

QTEST_MAIN(TestReceiverCatalogue)
#include "tst_receiver_catalogue.moc"
