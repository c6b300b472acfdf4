#include "receiver/RecordReceivedImage.h"
#include "core/DatabaseCheck.h"
#include "platform/gbk.h"
#include "platform/storagepaths.h"
#include "platform/winmsg.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Catalogue {
int NewStudyTimeoutMs = WinMsg::DefaultTimeoutMs;
}

namespace {
using Clock = std::chrono::steady_clock;
using Values = std::array<std::string, DicomAttributeRecord::SlotCount>;

// ------------------------------------------------------------------ columns

// The columns each table gets from the slots, in the tables' order, as
// (column, slot). A column that the system does not name itself is Attr and
// the slot number.
struct Column {
    QString name;
    int slot;
};

QVector<Column> columns(std::initializer_list<int> slotList, std::initializer_list<std::pair<int, const char*>> named) {
    QVector<Column> out;
    for (int s : slotList) {
        QString name = QStringLiteral("Attr%1").arg(s);
        for (const auto& n : named)
            if (n.first == s) name = QString::fromLatin1(n.second);
        out.push_back({name, s});
    }
    return out;
}

const QVector<Column>& patientColumns() {
    static const QVector<Column> c = columns({4, 7, 6, 8, 52, 53, 54, 55, 5}, {{4, "PatientID"},
                                                                               {7, "PatientsBirthDate"},
                                                                               {6, "PatientsSex"},
                                                                               {8, "PatientBirthTime"},
                                                                               {52, "OtherPatientID"},
                                                                               {53, "OtherPatientNames"},
                                                                               {54, "EthnicGroup"},
                                                                               {55, "PatientComments"},
                                                                               {5, "PatientsName"}});
    return c;
}
// Study's slot columns; AccessDate, AccessTime, Status and PatientUID are
// the receiver's own.
const QVector<Column>& studyColumns() {
    static const QVector<Column> c =
        columns({4, 2, 11, 12, 56, 10, 57, 58, 59, 60, 61, 9, 62, 63, 64, 65, 13, 66, 67, 68},
                {{4, "PatientID"}, {2, "StudyInstanceUID"}, {9, "PatientsAge"}, {13, "Modality"}});
    return c;
}
const QVector<Column>& seriesColumns() {
    static const QVector<Column> c =
        columns({13, 3, 41, 50, 69, 70, 71, 44, 42, 66, 2, 43, 72, 73, 74, 49},
                {{13, "Modality"}, {3, "SeriesInstanceUID"}, {41, "SeriesNumber"}, {2, "ReferencedStudyComponent"}});
    return c;
}
const QVector<Column>& imageColumns() {
    static const QVector<Column> c = columns(
        {1,  3,  2,  13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
         32, 33, 34, 35, 36, 37, 0,  38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51},
        {{1, "SOPInstanceUID"},
         {3, "SeriesInstanceUID"},
         {2, "StudyInstanceUID"},
         {13, "Modality"},
         {14, "InstanceNumber"},
         {41, "SeriesNumber"}});
    return c;
}

QStringList namesOf(const QVector<Column>& cols) {
    QStringList out;
    for (const Column& c : cols) out << c.name;
    return out;
}

// Every table's columns in the order the workstation reads them by position.
QList<QPair<QString, QStringList>> expectedTables() {
    QStringList patient = namesOf(patientColumns());
    patient.insert(8, QStringLiteral("PatientUID"));
    QStringList study = namesOf(studyColumns());
    study.insert(18, QStringLiteral("PatientUID"));
    study.insert(18, QStringLiteral("Status"));
    study.insert(18, QStringLiteral("AccessTime"));
    study.insert(18, QStringLiteral("AccessDate"));
    return {{QStringLiteral("Patient"), patient},
            {QStringLiteral("Study"), study},
            {QStringLiteral("Series"), namesOf(seriesColumns())},
            {QStringLiteral("dcmImage"), namesOf(imageColumns())}};
}

QString insertSql(const QString& table, const QStringList& names) {
    QStringList marks;
    for (int i = 0; i < names.size(); ++i) marks << QStringLiteral("?");
    return QStringLiteral("insert into %1 (%2) values (%3)").arg(table, names.join(','), marks.join(','));
}

// ------------------------------------------------------------- announcements

// Tells a running workstation of each new study, in order, on a thread of
// its own: a workstation that is slow to answer delays the "新" row, never a
// sender.
class Announcer {
public:
    Announcer() {
        m_thread.reset(QThread::create([this] { loop(); }));
        m_thread->start();
    }
    // Announcements still queued are tried for a moment longer; a
    // workstation that takes none does not hold the end up for long.
    ~Announcer() {
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            m_stopping = true;
            m_giveUp = Clock::now() + std::chrono::seconds(2);
        }
        m_cv.notify_all();
        m_thread->wait();
    }
    void push(qint64 patientUid) {
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            m_queue.push_back(patientUid);
        }
        m_cv.notify_all();
    }
    bool waitIdle(int timeoutMs) {
        std::unique_lock<std::mutex> lk(m_mutex);
        return m_idle.wait_for(lk, std::chrono::milliseconds(timeoutMs), [this] { return m_queue.empty() && !m_busy; });
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lk(m_mutex);
        for (;;) {
            m_cv.wait(lk, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty() || (m_stopping && Clock::now() >= m_giveUp)) {
                m_queue.clear();
                m_idle.notify_all();
                return;
            }
            const qint64 uid = m_queue.front();
            m_queue.pop_front();
            m_busy = true;
            lk.unlock();
            const WinMsg::Window w = WinMsg::FindWindow(QString::fromLatin1(Catalogue::WorkstationCaption));
            // The answer is not used; a workstation that does not answer in
            // time is left behind for this study.
            if (w) WinMsg::SendMessage(w, Catalogue::WM_NEW_STUDY, uid, 0, nullptr, Catalogue::NewStudyTimeoutMs);
            lk.lock();
            m_busy = false;
            if (m_queue.empty()) m_idle.notify_all();
        }
    }

    std::unique_ptr<QThread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv, m_idle;
    std::deque<qint64> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    Clock::time_point m_giveUp;
};

// ------------------------------------------------------------------ writer

// One object on its way into the catalogue.
struct Request {
    Values values;
    ImageReceivedEvent* stored = nullptr;  // the object's file, to put in place
    bool placed = false;                   // put in place in the open transaction
    Clock::time_point arrived;
    bool done = false;
    bool ok = false;
    qint64 newStudy = 0;
    QString error;
};

// The database's reason for a refusal; a database that another program
// holds is said in words the user can act on.
QString message(sqlite3* db) {
    const QString text = QString::fromUtf8(sqlite3_errmsg(db));
    const int code = sqlite3_errcode(db);
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return QStringLiteral("数据库被其他程序占用，图像未能登记，设备会再次发送（%1）").arg(text);
    return text;
}

// A prepared statement, reset after every use so that no read lasts beyond
// the object it served (a backup or restore by another program must find no
// open transaction of ours between objects).
class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(m_st); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepare(sqlite3* db, const QString& sql) {
        m_db = db;
        const QByteArray text = sql.toUtf8();
        return sqlite3_prepare_v3(db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &m_st, nullptr) ==
               SQLITE_OK;
    }
    // Text; the empty text is Null. The value must live until the statement
    // has run.
    void bind(int i, const std::string& v) {
        if (v.empty())
            sqlite3_bind_null(m_st, i);
        else
            sqlite3_bind_text(m_st, i, v.data(), int(v.size()), SQLITE_STATIC);
    }
    void bind(int i, qint64 v) { sqlite3_bind_int64(m_st, i, v); }
    // Runs the statement to its end; false with the reason on a refusal.
    bool run(QString* error) {
        const int rc = sqlite3_step(m_st);
        const bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
        if (!ok && error) *error = message(m_db);
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
        return ok;
    }
    // A lookup: 1 with the row's columns as text (Null as empty) when a row
    // exists, 0 when none does, -1 on a refusal.
    int row(std::vector<std::string>* columns, QString* error) {
        return lookup(
            [&] {
                columns->clear();
                for (int i = 0, n = sqlite3_column_count(m_st); i < n; ++i) {
                    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_st, i));
                    columns->emplace_back(text ? std::string(text, size_t(sqlite3_column_bytes(m_st, i)))
                                               : std::string());
                }
            },
            error);
    }

private:
    // One step of a lookup: 1 after read has taken the row, 0 when there is
    // none, -1 on a refusal (with its reason); the statement is ready for its
    // next values afterwards.
    template <class Read>
    int lookup(Read read, QString* error) {
        const int rc = sqlite3_step(m_st);
        int result = -1;
        if (rc == SQLITE_ROW) {
            read();
            result = 1;
        } else if (rc == SQLITE_DONE) {
            result = 0;
        } else if (error) {
            *error = message(m_db);
        }
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
        return result;
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_st = nullptr;
};

// Copies the write-ahead log into the database beside the receiving path, on
// a thread and a connection of its own, whenever the writer says the log has
// grown long: no object waits for the copy and its syncs. A passive copy
// takes no lock that a writer or a reader waits for.
class Checkpointer {
public:
    // False when the database cannot be opened a second time.
    bool open(const QByteArray& file) {
        if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
            return false;
        m_thread.reset(QThread::create([this] { loop(); }));
        m_thread->start();
        return true;
    }
    ~Checkpointer() {
        if (m_thread) {
            {
                std::lock_guard<std::mutex> lk(m_mutex);
                m_stopping = true;
            }
            m_cv.notify_all();
            m_thread->wait();
        }
        if (m_db) sqlite3_close_v2(m_db);
    }
    void wake() {
        {
            std::lock_guard<std::mutex> lk(m_mutex);
            m_due = true;
        }
        m_cv.notify_all();
    }

private:
    void loop() {
        std::unique_lock<std::mutex> lk(m_mutex);
        for (;;) {
            m_cv.wait(lk, [this] { return m_stopping || m_due; });
            if (m_stopping) return;
            m_due = false;
            lk.unlock();
            sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lk.lock();
        }
    }

    sqlite3* m_db = nullptr;
    std::unique_ptr<QThread> m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_due = false;
    bool m_stopping = false;
};

// The catalogue's connection. It has no thread of its own: the first sender
// to hand an object in while nothing is being written writes it, together
// with whatever other senders hand in meanwhile, and the rest wait for that
// commit; so a lone sender never waits for another thread, and several share
// their commits.
class Writer {
public:
    ~Writer() {
        stop();
        m_checkpointer.reset();
        // The statements go before the connection.
        m_statements.reset();
        if (m_db) sqlite3_close_v2(m_db);
    }

    QString open(const QString& path);
    // Refuses new objects, waits for those handed in, and lets the
    // announcements queued go (or gives them up after a moment).
    void stop() {
        {
            std::unique_lock<std::mutex> lk(m_mutex);
            m_stopping = true;
            m_done.wait(lk, [this] { return !m_writing && m_queue.empty(); });
        }
        m_announcer.reset();
    }
    bool record(Request& r) {
        std::unique_lock<std::mutex> lk(m_mutex);
        if (m_stopping) {
            r.error = QStringLiteral("图像登记已停止");
            return false;
        }
        m_queue.push_back(&r);
        while (!r.done) {
            if (m_writing) {
                m_done.wait(lk);
                continue;
            }
            m_writing = true;
            std::vector<Request*> batch(m_queue.begin(), m_queue.end());
            m_queue.clear();
            lk.unlock();
            write(batch);
            lk.lock();
            for (Request* b : batch) b->done = true;
            m_writing = false;
            m_done.notify_all();
        }
        return r.ok;
    }
    bool waitForAnnouncements(int timeoutMs) { return !m_announcer || m_announcer->waitIdle(timeoutMs); }

private:
    struct Statements {
        Statement begin, commit, rollback, savepoint, release, rollbackTo;
        Statement findStudy, findSeries, findImage;
        Statement insertPatient, insertStudy, insertSeries, insertImage;
        Statement dropStudySeries, dropStudyImages, dropSeries, dropImage;
    };

    // After each commit, with the log's length in pages: each time the log
    // has grown by CheckpointPages the checkpointer is woken (each copy
    // forces the files to the disk, so not more often); a log that it cannot
    // bring back to its start (four times as long) is copied by the writer
    // itself, which no commit runs beside.
    static constexpr int CheckpointPages = 4000;
    static int walHook(void* self, sqlite3* db, const char* name, int pages) {
        auto* w = static_cast<Writer*>(self);
        if (pages < w->m_walPages) w->m_nextCheckpoint = CheckpointPages;  // the log has started again
        w->m_walPages = pages;
        if (pages < w->m_nextCheckpoint) return SQLITE_OK;
        w->m_nextCheckpoint = pages + CheckpointPages;
        if (w->m_checkpointer && pages < 4 * CheckpointPages)
            w->m_checkpointer->wake();
        else
            sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        return SQLITE_OK;
    }
    int m_walPages = 0;
    int m_nextCheckpoint = CheckpointPages;
    static int busy(void* self, int) {
        auto* w = static_cast<Writer*>(self);
        const auto now = Clock::now();
        if (now >= w->m_deadline) return 0;
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(2), w->m_deadline - now));
        return 1;
    }
    void write(const std::vector<Request*>& batch);
    qint64 writeRows(const Values& v, QString* error, QString* key);

    sqlite3* m_db = nullptr;
    std::unique_ptr<Statements> m_statements;
    Clock::time_point m_deadline;
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<Request*> m_queue;
    bool m_writing = false;
    bool m_stopping = false;
    std::unique_ptr<Announcer> m_announcer;
    std::unique_ptr<Checkpointer> m_checkpointer;
};

bool writable(const QString& path) { return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0; }

QString Writer::open(const QString& path) {
    const QFileInfo fi(path);
    const QString name = fi.fileName();
    if (!fi.exists()) return QStringLiteral("当前文件夹中没有 %1").arg(name);
    if (!fi.isFile()) return QStringLiteral("%1 不是文件").arg(name);
    if (!writable(path)) return QStringLiteral("%1 不能读写").arg(name);
    // The write-ahead log and its index lie beside the database; a folder
    // that takes no new file is enough only when both are there already.
    const QString folder = fi.absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0 &&
        !(writable(path + "-wal") && writable(path + "-shm")))
        return QStringLiteral("%1 所在的文件夹不能写入，数据库的日志文件无法建立").arg(name);

    const QByteArray file = QFile::encodeName(fi.absoluteFilePath());
    if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
        return QStringLiteral("%1 不能打开：%2").arg(name, m_db ? message(m_db) : QString());
    sqlite3_extended_result_codes(m_db, 0);
    m_deadline = Clock::now() + std::chrono::milliseconds(Catalogue::BusyTimeoutMs);
    sqlite3_busy_handler(m_db, &Writer::busy, this);

    // Nothing is changed in the file, and nothing of a log left beside it by
    // another database copied into it, before its tables are known to be
    // this system's and the catalogue's.
    auto catalogueTables = [this, &name]() -> DatabaseCheck::Finding {
        for (const auto& [table, expected] : expectedTables()) {
            sqlite3_stmt* st = nullptr;
            const QByteArray sql = QStringLiteral("pragma table_info(\"%1\")").arg(table).toUtf8();
            int rc = sqlite3_prepare_v2(m_db, sql.constData(), -1, &st, nullptr);
            QStringList actual;
            if (rc == SQLITE_OK)
                while ((rc = sqlite3_step(st)) == SQLITE_ROW)
                    actual << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            if (rc != SQLITE_DONE) {
                const DatabaseCheck::Finding failed =
                    DatabaseCheck::Failure(m_db, rc, QStringLiteral("%1 不是可用的数据库").arg(name));
                sqlite3_finalize(st);
                return failed;
            }
            sqlite3_finalize(st);
            if (actual.isEmpty()) return {DatabaseCheck::Unusable, QStringLiteral("%1 中没有表 %2").arg(name, table)};
            for (int i = 0; i < expected.size(); ++i)
                if (actual.value(i).compare(expected[i], Qt::CaseInsensitive) != 0)
                    return {DatabaseCheck::Unusable, QStringLiteral("%1 的表 %2 第 %3 列应为 %4")
                                                         .arg(name, table)
                                                         .arg(i + 1)
                                                         .arg(expected[i])};
        }
        return {};
    };
    const DatabaseCheck::Finding look = DatabaseCheck::Examine(m_db, name, catalogueTables);
    if (look.verdict != DatabaseCheck::Usable) return look.why;

    // The receiver writes while the workstation reads. A commit does not
    // wait for the disk; the write-ahead log keeps the database whole after
    // a crash, and the received files are not forced to the disk either.
    sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // The log is copied into the database (and both forced to the disk)
    // beside the receiving path, not by the commit of the object that finds
    // it long: such a copy would hold that object up for tens of
    // milliseconds.
    m_checkpointer = std::make_unique<Checkpointer>();
    if (!m_checkpointer->open(file)) m_checkpointer.reset();
    sqlite3_wal_hook(m_db, &Writer::walHook, this);

    m_statements = std::make_unique<Statements>();
    Statements& s = *m_statements;
    QStringList studyNames = namesOf(studyColumns());
    studyNames << "AccessDate" << "AccessTime" << "Status" << "PatientUID";
    const bool prepared =
        s.begin.prepare(m_db, "begin immediate") && s.commit.prepare(m_db, "commit") &&
        s.rollback.prepare(m_db, "rollback") && s.savepoint.prepare(m_db, "savepoint image") &&
        s.release.prepare(m_db, "release image") && s.rollbackTo.prepare(m_db, "rollback to image") &&
        s.findStudy.prepare(m_db, "select PatientUID,PatientID from Study where StudyInstanceUID=?") &&
        s.findSeries.prepare(m_db, "select ReferencedStudyComponent from Series where SeriesInstanceUID=?") &&
        s.findImage.prepare(m_db, "select Modality,SeriesNumber,StudyInstanceUID from dcmImage where SOPInstanceUID=?") &&
        s.insertPatient.prepare(m_db, insertSql("Patient", namesOf(patientColumns()))) &&
        s.insertStudy.prepare(m_db, insertSql("Study", studyNames)) &&
        s.insertSeries.prepare(m_db, insertSql("Series", namesOf(seriesColumns()))) &&
        s.insertImage.prepare(m_db, insertSql("dcmImage", namesOf(imageColumns()))) &&
        s.dropStudySeries.prepare(m_db, "delete from Series where ReferencedStudyComponent=?") &&
        s.dropStudyImages.prepare(m_db, "delete from dcmImage where StudyInstanceUID=?") &&
        s.dropSeries.prepare(m_db, "delete from Series where SeriesInstanceUID=?") &&
        s.dropImage.prepare(m_db, "delete from dcmImage where SOPInstanceUID=?");
    if (!prepared) return QStringLiteral("%1 不是可用的数据库：%2").arg(name, message(m_db));
    m_announcer = std::make_unique<Announcer>();
    return QString();
}

// Writes the rows of one object inside the open transaction: 0 when its
// study was known, the new PatientUID when it was not, -1 on a refusal.
// *key is the image key that the rows give the object's file (what every
// reader builds from them); it is never empty.
//
// Series and dcmImage rows whose study has no Study row are no one's: a
// study delete of an older workstation left them behind (today's removes
// them with the study). No reader reaches them, and the receiver treats
// them as not there: a study received anew first loses the rows its
// deleted namesake left, and an object whose recorded series or image
// names a study that is gone gets rows of the study it names now, as at a
// first arrival.
qint64 Writer::writeRows(const Values& v, QString* error, QString* key) {
    Statements& s = *m_statements;
    auto bindAll = [&v](Statement& st, const QVector<Column>& cols) {
        int i = 1;
        for (const Column& c : cols) st.bind(i++, v[c.slot]);
        return i;
    };
    auto text = [](const std::string& value) { return QString::fromUtf8(value.data(), int(value.size())); };
    const std::string& studyUid = v[AttributeSlot::StudyInstanceUID];
    // The PatientID of a study by its UID: 1 when it has a Study row, 0
    // when not, -1 on a refusal.
    auto studyOf = [&](const std::string& uid, std::string* patientId) {
        std::vector<std::string> study;
        s.findStudy.bind(1, uid);
        const int found = s.findStudy.row(&study, error);
        if (found > 0 && patientId) *patientId = study[1];
        return found;
    };
    // Runs a statement on one key.
    auto runOn = [&](Statement& st, const std::string& value) {
        st.bind(1, value);
        return st.run(error);
    };
    // The Series and dcmImage rows of a study that has no Study row.
    auto forgetStudy = [&](const std::string& uid) {
        return runOn(s.dropStudySeries, uid) && runOn(s.dropStudyImages, uid);
    };

    // The study keeps the PatientID it was first received with; its images
    // are found under that one, whatever a later object says.
    std::string studyPatientId = v[AttributeSlot::PatientID];
    const int studyFound = studyOf(studyUid, &studyPatientId);
    if (studyFound < 0) return -1;
    qint64 newStudy = 0;
    if (!studyFound) {
        if (!forgetStudy(studyUid)) return -1;
        bindAll(s.insertPatient, patientColumns());
        if (!s.insertPatient.run(error)) return -1;
        const qint64 uid = sqlite3_last_insert_rowid(m_db);
        if (uid <= 0) {
            *error = QStringLiteral("未能取得新病人的编号");
            return -1;
        }
        // The receiver's local date and time at the insert.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char date[16] = {}, time[16] = {};
        std::strftime(date, sizeof date, "%Y-%m-%d", &local);
        std::strftime(time, sizeof time, "%H:%M:%S", &local);
        const std::string dateText(date), timeText(time), none;
        int i = bindAll(s.insertStudy, studyColumns());
        s.insertStudy.bind(i++, dateText);
        s.insertStudy.bind(i++, timeText);
        s.insertStudy.bind(i++, none);
        s.insertStudy.bind(i++, uid);
        if (!s.insertStudy.run(error)) return -1;
        newStudy = uid;
    }

    const std::string& seriesUid = v[AttributeSlot::SeriesInstanceUID];
    std::vector<std::string> series;
    s.findSeries.bind(1, seriesUid);
    int seriesFound = s.findSeries.row(&series, error);
    if (seriesFound < 0) return -1;
    if (seriesFound && series[0] != studyUid) {
        // A series recorded in another study: it stays that study's while
        // the study is there.
        const int owner = studyOf(series[0], nullptr);
        if (owner < 0) return -1;
        // The series' study is gone, and with it every row it left.
        if (!owner) {
            if (!(series[0].empty() ? runOn(s.dropSeries, seriesUid) : forgetStudy(series[0]))) return -1;
            seriesFound = 0;
        }
    }
    if (!seriesFound) {
        bindAll(s.insertSeries, seriesColumns());
        if (!s.insertSeries.run(error)) return -1;
    }

    const std::string& sopUid = v[AttributeSlot::SOPInstanceUID];
    const QString sop = text(sopUid);
    std::vector<std::string> image;
    s.findImage.bind(1, sopUid);
    int imageFound = s.findImage.row(&image, error);
    if (imageFound < 0) return -1;
    // Recorded before in another study: the file is the one of the image as
    // first recorded (one UID that two devices gave), under that study's
    // PatientID, while that study is there.
    std::string imagePatientId = studyPatientId;
    if (imageFound && image[2] != studyUid) {
        const int owner = studyOf(image[2], &imagePatientId);
        if (owner < 0) return -1;
        if (!owner) {
            if (!(image[2].empty() ? runOn(s.dropImage, sopUid) : forgetStudy(image[2]))) return -1;
            imageFound = 0;
        }
    }
    if (!imageFound) {
        bindAll(s.insertImage, imageColumns());
        if (!s.insertImage.run(error)) return -1;
        *key = ReceivedFiles::ImageKey(text(v[AttributeSlot::Modality]), text(studyPatientId),
                                       text(v[AttributeSlot::SeriesNumber]), sop);
        return newStudy;
    }
    *key = ReceivedFiles::ImageKey(text(image[0]), text(imagePatientId), text(image[1]), sop);
    return newStudy;
}

void Writer::write(const std::vector<Request*>& batch) {
    Statements& s = *m_statements;
    // Nothing of the batch is recorded: every file put in place goes again,
    // before any other object can be recorded with it.
    auto failAll = [&batch](const QString& why) {
        for (Request* r : batch) {
            r->ok = false;
            r->newStudy = 0;
            if (r->error.isEmpty()) r->error = why;
            if (r->placed && r->stored->TakeBack) r->stored->TakeBack();
            r->placed = false;
        }
    };
    // Each object waits for a database held by another program for at most
    // the busy time-out, counted from its arrival.
    Clock::time_point first = batch.front()->arrived;
    for (Request* r : batch) first = std::min(first, r->arrived);
    m_deadline = first + std::chrono::milliseconds(Catalogue::BusyTimeoutMs);

    QString error;
    // The write lock is taken at the start: a read lock upgraded later could
    // be refused without waiting when the workstation writes in between.
    if (!s.begin.run(&error)) {
        failAll(error);
        return;
    }
    // A lone object needs no savepoint: the transaction is its own.
    const bool alone = batch.size() == 1;
    for (Request* r : batch) {
        if (!alone && !s.savepoint.run(&error)) {
            s.rollback.run(nullptr);
            failAll(error);
            return;
        }
        QString key;
        qint64 uid = writeRows(r->values, &r->error, &key);
        if (uid >= 0 && r->stored && r->stored->Place) {
            // The file goes where the rows just written will have it.
            if (r->stored->Place(key)) {
                r->placed = true;
            } else {
                r->error = QStringLiteral("图像文件不能存入接收文件夹：%1").arg(QString::fromStdString(r->stored->FileName));
                uid = -1;
            }
        }
        if (uid >= 0) {
            r->newStudy = uid;
            if (alone || s.release.run(&r->error)) {
                r->ok = true;
                continue;
            }
            // A savepoint that cannot be let go leaves the batch unsure.
            s.rollback.run(nullptr);
            failAll(r->error);
            return;
        }
        r->ok = false;
        if (alone || sqlite3_get_autocommit(m_db)) {
            // The object's own transaction, or one that the database rolled
            // back whole (a full disk, a lost lock): none of the batch is
            // recorded.
            if (!sqlite3_get_autocommit(m_db)) s.rollback.run(nullptr);
            failAll(r->error);
            return;
        }
        s.rollbackTo.run(nullptr);
        s.release.run(nullptr);
    }
    if (!s.commit.run(&error)) {
        s.rollback.run(nullptr);
        for (Request* r : batch) r->error.clear();
        failAll(error);
        return;
    }
    // Announced once a commit holds the rows.
    for (Request* r : batch)
        if (r->ok && r->newStudy > 0) m_announcer->push(r->newStudy);
}

std::mutex g_writerMutex;
std::shared_ptr<Writer> g_writer;

std::shared_ptr<Writer> writer() {
    std::lock_guard<std::mutex> lk(g_writerMutex);
    return g_writer;
}

// The value as the catalogue keeps it: UTF-8 text (a byte sequence that is
// not UTF-8 becomes U+FFFD), at most MaxValueBytes, cut at a character
// boundary.
std::string catalogueValue(const char* text) {
    if (!text) return {};
    std::string v(text);
    if (std::any_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        const QByteArray bytes = QByteArray::fromRawData(v.data(), qsizetype(v.size()));
        if (!Gbk::IsUtf8(bytes)) v = QString::fromUtf8(bytes).toUtf8().toStdString();
    }
    size_t n = DicomAttributeRecord::MaxValueBytes;
    if (v.size() > n) {
        while (n > 0 && (static_cast<unsigned char>(v[n]) & 0xC0) == 0x80) --n;
        v.resize(n);
    }
    return v;
}
}

namespace Catalogue {
QString Open(const QString& path) {
    Close();
    auto w = std::make_shared<Writer>();
    const QString problem = w->open(path);
    if (!problem.isEmpty()) return problem;
    std::lock_guard<std::mutex> lk(g_writerMutex);
    g_writer = std::move(w);
    return QString();
}

void Close() {
    std::shared_ptr<Writer> w;
    {
        std::lock_guard<std::mutex> lk(g_writerMutex);
        w.swap(g_writer);
    }
    // Objects already handed in are finished first; a caller still inside
    // RecordReceivedImage keeps the writer alive until it returns.
    if (w) w->stop();
}

bool IsOpen() { return bool(writer()); }

bool WaitForAnnouncements(int timeoutMs) {
    const std::shared_ptr<Writer> w = writer();
    return !w || w->waitForAnnouncements(timeoutMs);
}
}

bool RecordReceivedImage(const DicomAttributeRecord* attrs, QString* refused, ImageReceivedEvent* stored) {
    // The record is the service's and lives only during the call: copy it first.
    Request r;
    r.stored = stored;
    r.arrived = Clock::now();
    if (attrs)
        for (int k = 0; k < DicomAttributeRecord::SlotCount; ++k) r.values[k] = catalogueValue(attrs->Slots[k]);
    const std::shared_ptr<Writer> w = writer();
    bool ok = false;
    if (!w)
        r.error = QStringLiteral("数据库未打开");
    else
        ok = w->record(r);
    if (!ok && refused) *refused = r.error;
    return ok;
}
