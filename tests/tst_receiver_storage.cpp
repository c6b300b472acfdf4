// The DICOM storage service with real peers (storescu, echoscu): what it
// accepts, where it writes, what it hands to its callback and how it starts
// and stops. The callback here runs on the receiving threads themselves.
#include "platform/storage.h"
#include "platform/storagepaths.h"
#include "support/dicomfiles.h"
#include "support/fixture.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>

namespace {
struct Received {
    QStringList slotValues;  // all 75, UTF-8 decoded; null slots as empty
    QString file;
    int thread = 0;
};

QByteArray hashOf(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

qint64 virtualMemoryKb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmSize:")) return line.mid(7).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// An A-ASSOCIATE-RQ as it travels, with the AE titles as given (padded with
// blanks to 16 bytes): one presentation context of the class in implicit VR
// little endian. DCMTK will not send a blank title itself.
QByteArray associateRequest(const QByteArray& called, const QByteArray& calling, const char* abstractSyntax) {
    auto item = [](quint8 type, const QByteArray& value) {
        QByteArray b;
        b.append(char(type)).append('\0').append(char(value.size() >> 8)).append(char(value.size() & 0xff));
        return b + value;
    };
    auto title = [](QByteArray t) { return t.leftJustified(16, ' ', true); };
    const QByteArray context = QByteArray("\x01\0\0\0", 4) + item(0x30, abstractSyntax) + item(0x40, UID_LittleEndianImplicitTransferSyntax);
    const QByteArray maxLength("\0\0\x40\0", 4);  // 16384
    const QByteArray body = QByteArray("\0\x01\0\0", 4) + title(called) + title(calling) + QByteArray(32, '\0') +
                            item(0x10, UID_StandardApplicationContext) + item(0x20, context) + item(0x50, item(0x51, maxLength));
    QByteArray pdu("\x01\0", 2);
    for (int shift = 24; shift >= 0; shift -= 8) pdu.append(char((body.size() >> shift) & 0xff));
    return pdu + body;
}

QString attribute(const QString& path, const DcmTagKey& tag) {
    DcmFileFormat ff;
    if (ff.loadFile(path.toStdString().c_str()).bad()) return {};
    OFString v;
    ff.getDataset()->findAndGetOFStringArray(tag, v);
    return QString::fromStdString(v.c_str());
}

}

class TestReceiverStorage : public QObject {
    Q_OBJECT

    QTemporaryDir m_work;
    QString m_folder;
    int m_port = 0;
    QMutex m_mutex;
    QList<Received> m_received;
    QList<int> m_notWritten;  // the write error of each object not written
    std::function<int(ImageReceivedEvent*)> m_answer;

    // Hands each object to m_answer and, answered 0, puts its file in place
    // by its own values, as the recorder does for a new study; the object is
    // taken as received once its file lies there.
    StoreScpCallbackFn callback() {
        return [this](int* code, ImageReceivedEvent* ev) -> int {
            if (*code == StorageEvent::NotWritten) {
                QMutexLocker lk(&m_mutex);
                m_notWritten << ev->WriteError;
                return 0;
            }
            const int answer = m_answer ? m_answer(ev) : 0;
            if (answer == 0) {
                auto slot = [ev](int k) { return QString::fromUtf8(ev->Attributes->Slots[k]); };
                if (!ev->Place(ReceivedFiles::ImageKey(slot(AttributeSlot::Modality), slot(AttributeSlot::PatientID),
                                                       slot(AttributeSlot::SeriesNumber),
                                                       slot(AttributeSlot::SOPInstanceUID))))
                    return 1;
            }
            Received r;
            for (int k = 0; k < DicomAttributeRecord::SlotCount; ++k)
                r.slotValues << QString::fromUtf8(ev->Attributes->Slots[k] ? ev->Attributes->Slots[k] : "");
            r.file = QString::fromStdString(ev->FileName);
            r.thread = ev->ThreadNumber;
            {
                QMutexLocker lk(&m_mutex);
                if (*code == StorageEvent::ImageStored) m_received << r;
            }
            return answer;
        };
    }
    QList<Received> received() {
        QMutexLocker lk(&m_mutex);
        return m_received;
    }
    QList<int> notWritten() {
        QMutexLocker lk(&m_mutex);
        return m_notWritten;
    }
    bool start() {
        m_port = DicomTest::FreePort();
        return dicom_storescp_execute(m_port, "PELQUIN", m_folder, callback()) == 1;
    }
    QString make(const QString& name, const DicomTest::Keys& keys, int w = 32, int h = 24, int frames = 1, int seed = 0) {
        const QString path = m_work.filePath(name);
        return DicomTest::MakeImage(path, keys, w, h, frames, seed) ? path : QString();
    }

private Q_SLOTS:
    // The service must leave the environment as it finds it: it starts here
    // from one without a Nagle setting.
    void initTestCase() { qunsetenv("TCP_NODELAY"); }
    void init() {
        static int n = 0;
        m_folder = m_work.filePath(QString("recv-%1-%2").arg(QTest::currentTestFunction()).arg(++n));
        QDir().mkpath(m_folder);
        m_received.clear();
        m_notWritten.clear();
        m_answer = nullptr;
    }
    void cleanup() {
        dicom_storescp_terminate();
        // A test that failed half-way must not leave threads behind for the next.
        QVERIFY(dicom_storescp_wait(10000));
    }

    // Objects of two series of one study, a Chinese name in GB18030, a
    // PatientID that tries to leave the folder and a multi-frame object.
    void storesObjectsInTheLayout() {
        const QString study = DicomTest::NewUid(), s1 = DicomTest::NewUid(), s2 = DicomTest::NewUid();
        const QString a = make("a.dcm", {{"PatientID", "P100"}, {"PatientName", "Wang^Wei"}, {"Modality", "CR"},
                                         {"StudyInstanceUID", study}, {"SeriesInstanceUID", s1},
                                         {"SeriesNumber", "1"}, {"InstanceNumber", "1"}, {"PatientSex", "M"},
                                         {"PatientAge", "045Y"}});
        const QString b = make("b.dcm", {{"PatientID", "P100"}, {"Modality", "CR"}, {"StudyInstanceUID", study},
                                         {"SeriesInstanceUID", s2}, {"SeriesNumber", "2"}, {"InstanceNumber", "7"}},
                               32, 24, 1, 5);
        const QString c = make("c.dcm", {{"PatientID", "../x"}, {"Modality", "DX"}, {"SeriesNumber", "3"}});
        const QString m = make("m.dcm", {{"PatientID", "P200"}, {"Modality", "XA"}, {"SeriesNumber", "4"}}, 32, 24, 3);
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty() && !m.isEmpty());
        QVERIFY(DicomTest::Modify(a, {"(0008,0005)=GB18030"}));
        QVERIFY(DicomTest::InsertBytes(a, "(0010,0010)", QByteArray("\xd5\xc5\xc8\xfd^\xc0\xee")));  // 张三^李

        QVERIFY(start());
        QCOMPARE(dicom_storescp_isrunning(), 1);
        const DicomTest::PeerResult echo = DicomTest::Echo(m_port);
        QVERIFY2(echo.finished && echo.exitCode == 0, qPrintable(echo.output));

        const DicomTest::PeerResult sent = DicomTest::Send(m_port, {a, b, c, m});
        QCOMPARE(sent.responses(), QList<bool>({true, true, true, true}));
        const QList<Received> got = received();
        QCOMPARE(got.size(), 4);

        const Received& ra = got[0];
        QCOMPARE(ra.slotValues[AttributeSlot::PatientName], QString("张三^李"));
        QCOMPARE(ra.slotValues[AttributeSlot::PatientID], QString("P100"));
        QCOMPARE(ra.slotValues[AttributeSlot::StudyInstanceUID], study);
        QCOMPARE(ra.slotValues[AttributeSlot::SeriesInstanceUID], s1);
        QCOMPARE(ra.slotValues[AttributeSlot::SeriesNumber], QString("1"));
        QCOMPARE(ra.slotValues[AttributeSlot::InstanceNumber], QString("1"));
        QCOMPARE(ra.slotValues[AttributeSlot::Modality], QString("CR"));
        QCOMPARE(ra.slotValues[AttributeSlot::PatientSex], QString("M"));
        QCOMPARE(ra.slotValues[AttributeSlot::PatientAge], QString("045Y"));
        QCOMPARE(ra.slotValues[AttributeSlot::TransferSyntaxUID].isEmpty(), false);
        QVERIFY(!ra.slotValues[AttributeSlot::SOPInstanceUID].isEmpty());
        QVERIFY(ra.thread >= 1);
        QCOMPARE(got[1].slotValues[AttributeSlot::InstanceNumber], QString("7"));
        QCOMPARE(got[3].slotValues[28], QString("3"));  // NumberOfFrames

        // Every file is where the layout puts it, holds what was sent and lies
        // inside the receive folder.
        const QStringList sentFiles{a, b, c, m};
        const QString root = QDir(m_folder).canonicalPath();
        for (int i = 0; i < got.size(); ++i) {
            const Received& r = got[i];
            const QString expected =
                ReceivedFiles::ImagePath(QFileInfo(m_folder).absoluteFilePath(), r.slotValues[AttributeSlot::Modality],
                                         r.slotValues[AttributeSlot::PatientID], r.slotValues[AttributeSlot::SeriesNumber],
                                         r.slotValues[AttributeSlot::SOPInstanceUID]);
            QCOMPARE(r.file, expected);
            QVERIFY2(QFileInfo(r.file).canonicalFilePath().startsWith(root + "/"), qPrintable(r.file));
            QCOMPARE(attribute(r.file, DCM_SOPInstanceUID), r.slotValues[AttributeSlot::SOPInstanceUID]);
            QCOMPARE(attribute(r.file, DCM_PatientID), attribute(sentFiles[i], DCM_PatientID));
        }
        QCOMPARE(got[2].file, QFileInfo(m_folder).absoluteFilePath() + "/DX/___x/3/" +
                                  got[2].slotValues[AttributeSlot::SOPInstanceUID] + ".dcm");
        QCOMPARE(attribute(got[3].file, DCM_NumberOfFrames), QString("3"));
        QCOMPARE(FilesUnder(m_folder).size(), 4);
    }

    // The same SOP instance sent again with other content: the first copy stays,
    // the sender is told success, and the object is handed over again.
    void resentObjectKeepsTheFirstCopy() {
        const QString a = make("first.dcm", {{"PatientID", "R1"}, {"Modality", "CR"}, {"SeriesNumber", "1"}});
        QVERIFY(!a.isEmpty());
        const QString second = m_work.filePath("second.dcm");
        QVERIFY(QFile::copy(a, second));
        QVERIFY(DicomTest::Modify(second, {"(0010,4000)=changed"}));
        QVERIFY(start());
        QCOMPARE(DicomTest::Send(m_port, {a}).responses(), QList<bool>({true}));
        const QString stored = received().value(0).file;
        const QByteArray before = hashOf(stored);
        QVERIFY(!before.isEmpty());
        QCOMPARE(DicomTest::Send(m_port, {second}).responses(), QList<bool>({true}));
        QCOMPARE(received().size(), 2);
        QCOMPARE(received()[1].file, stored);
        QCOMPARE(hashOf(stored), before);
        QCOMPARE(attribute(stored, DCM_PatientComments), QString());
        QCOMPARE(FilesUnder(m_folder).size(), 1);
    }

    // The callback decides the answer: an object that was not recorded is
    // refused so that the sender sends it again.
    void unrecordedObjectIsRefused() {
        const QString a = make("a.dcm", {{"PatientID", "N1"}, {"Modality", "CR"}});
        const QString b = make("b.dcm", {{"PatientID", "N2"}, {"Modality", "CR"}});
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        std::atomic<int> calls{0};
        m_answer = [&](ImageReceivedEvent*) { return ++calls == 1 ? 1 : 0; };
        QVERIFY(start());
        QCOMPARE(DicomTest::Send(m_port, {a, b}).responses(), QList<bool>({false, true}));
    }

    // No object is acknowledged without its file where the callback's rows
    // have it: a callback that answers 0 after an empty key, after a Place
    // that was refused or after taking the file back has the object
    // refused, and leaves no file of it.
    void noObjectAcknowledgedWithoutItsFile_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("empty key") << "empty";
        QTest::newRow("place refused") << "refused";
        QTest::newRow("file taken back") << "taken back";
    }
    void noObjectAcknowledgedWithoutItsFile() {
        QFETCH(QString, how);
        const QString a = make("a.dcm", {{"PatientID", "F1"}, {"Modality", "CR"}, {"SeriesNumber", "1"}});
        QVERIFY(!a.isEmpty());
        const QString sop = attribute(a, DCM_SOPInstanceUID);
        const QString key = ReceivedFiles::ImageKey("CR", "F1", "1", sop);
        // Another object's file already lies where the rows would have
        // this one.
        const QString junk = m_folder + "/" + key + ".dcm";
        if (how == "refused") {
            QVERIFY(QDir().mkpath(QFileInfo(junk).absolutePath()));
            QVERIFY(WriteFile(junk, "not this object"));
        }
        std::atomic<int> calls{0};
        std::atomic<bool> placed{true};
        m_port = DicomTest::FreePort();
        QCOMPARE(dicom_storescp_execute(m_port, "PELQUIN", m_folder,
                                        [&](int*, ImageReceivedEvent* ev) -> int {
                                            ++calls;
                                            if (how == "empty") {
                                                placed = ev->Place(QString());
                                            } else {
                                                placed = ev->Place(key);
                                                if (how == "taken back") ev->TakeBack();
                                            }
                                            return 0;
                                        }),
                 1);
        QCOMPARE(DicomTest::Send(m_port, {a}).responses(), QList<bool>({false}));
        QCOMPARE(calls.load(), 1);
        QCOMPARE(placed.load(), how == "taken back");
        QCOMPARE(FilesUnder(m_folder), how == "refused" ? QStringList{junk} : QStringList());
    }

    // An object without its study, series or instance UID cannot be catalogued.
    void objectWithoutKeysIsRefused() {
        const QString a = make("a.dcm", {{"PatientID", "K1"}, {"Modality", "CR"}});
        QVERIFY(!a.isEmpty());
        QVERIFY(DicomTest::Erase(a, {"(0020,000d)"}));
        QVERIFY(start());
        const DicomTest::PeerResult r = DicomTest::Send(m_port, {a});
        QCOMPARE(r.responses(), QList<bool>({false}));
        QVERIFY2(r.output.contains("DataSetDoesNotMatchSOPClass"), qPrintable(r.output));
        QVERIFY(received().isEmpty());
        QVERIFY(FilesUnder(m_folder).isEmpty());
    }

    // A file that cannot be written: 0xA700 as soon as the object has been
    // read, nothing left behind, neither the file nor a part of it, the
    // receiver told why, and the association goes on with the next object;
    // once the folder takes files again the object is stored, with no
    // restart. The file size limit stands in for a full disk: in the middle
    // of the object, only as its last bytes are written out, in the one
    // fragment that a small object travels in (the library, told of that
    // failure, would wait for a fragment that never comes), and before the
    // header is out.
    void unwritableFileIsRefused_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QList<bool>>("responses");  // of the object that fails and a small one after it
        QTest::newRow("folder blocked by a file") << "blocked" << QList<bool>{false, true};
        QTest::newRow("disk full") << "full" << QList<bool>{false, true};
        QTest::newRow("disk full at the end") << "end" << QList<bool>{false, true};
        QTest::newRow("disk full in the only fragment") << "only" << QList<bool>{false, true};
        QTest::newRow("no room for the header") << "header" << QList<bool>{false, false};
    }
    void unwritableFileIsRefused() {
        QFETCH(QString, how);
        QFETCH(QList<bool>, responses);
        // Several fragments, or one (the peer's fragments are 128 KB at most).
        const bool oneFragment = how == "only";
        const QString a = make("big.dcm", {{"PatientID", "W1"}, {"Modality", "CR"}, {"SeriesNumber", "1"}},
                               oneFragment ? 120 : 600, oneFragment ? 100 : 600);
        const QString b = make("small.dcm", {{"PatientID", "W2"}, {"Modality", "MR"}, {"SeriesNumber", "1"}});
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        if (oneFragment)
            QVERIFY(QFileInfo(a).size() > 32 * 1024 && QFileInfo(a).size() < 100 * 1024);
        else
            QVERIFY(QFileInfo(a).size() > 1000000);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        if (how == "blocked") {
            QFile block(m_folder + "/CR");
            QVERIFY(block.open(QIODevice::WriteOnly));
        }
        QVERIFY(start());
        qint64 limit = oneFragment ? 16 * 1024 : how == "header" ? 64 : 512 * 1024;
        if (how == "end") {
            // The size the object is stored with, learnt from a first copy.
            QCOMPARE(DicomTest::Send(m_port, {a}).responses(), QList<bool>({true}));
            const QString stored = received().value(0).file;
            limit = QFileInfo(stored).size() - 100;
            QVERIFY(QFile::remove(stored));
            QMutexLocker lk(&m_mutex);
            m_received.clear();
        }
        if (how != "blocked") {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit lim = old;
            lim.rlim_cur = rlim_t(limit);
            QCOMPARE(setrlimit(RLIMIT_FSIZE, &lim), 0);
        }
        // The peer's time-out guards against a hang only: the library's own
        // wait for the lost fragment is 60 s.
        const DicomTest::PeerResult r = DicomTest::Send(m_port, {a, b});
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY2(r.finished, qPrintable(r.output));
        QVERIFY2(r.output.contains("Refused: OutOfResources"), qPrintable(r.output));
        QCOMPARE(r.responses(), responses);
        QStringList expected;
        if (how == "blocked") expected << m_folder + "/CR";
        if (responses[1]) {
            QCOMPARE(received().size(), 1);
            const QString placedB = m_folder + "/MR/W2/1/" + received()[0].slotValues.value(AttributeSlot::SOPInstanceUID) + ".dcm";
            QCOMPARE(received()[0].file, placedB);
            expected << placedB;
        } else {
            QCOMPARE(received().size(), 0);
        }
        QStringList left = FilesUnder(m_folder);
        QVERIFY2(left == expected, qPrintable(left.join(",")));
        // Told as a write the file system refused for want of room; a
        // folder that cannot be made is no such failure.
        const QList<int> errors = notWritten();
        QCOMPARE(errors.size(), how == "blocked" ? 0 : int(responses.count(false)));
        for (int e : errors) QVERIFY2(StorageEvent::OutOfSpace(e), qPrintable(QString::number(e)));

        // Room again: the same service stores the object.
        if (how == "blocked") {
            QVERIFY(QFile::remove(m_folder + "/CR"));
            expected.removeOne(m_folder + "/CR");
        }
        QCOMPARE(DicomTest::Send(m_port, {a}).responses(), QList<bool>({true}));
        const QString placedA = received().last().file;
        QVERIFY(placedA.startsWith(m_folder + "/CR/W1/1/"));
        expected << placedA;
        expected.sort();
        left = FilesUnder(m_folder);
        QVERIFY2(left == expected, qPrintable(left.join(",")));
    }

    // A request whose calling or called AE title is blanks or NULs only is
    // rejected at once (A-ASSOCIATE-RJ, the title not recognised), not left
    // unanswered; a request with both titles is accepted.
    void blankAeTitleIsRejectedAtOnce_data() {
        QTest::addColumn<QByteArray>("called");
        QTest::addColumn<QByteArray>("calling");
        QTest::addColumn<int>("reason");  // 0: accepted
        const QByteArray blanks(16, ' '), nuls(16, '\0');
        QTest::newRow("calling blanks") << QByteArray("PELQUIN") << blanks << 3;
        QTest::newRow("calling NULs") << QByteArray("PELQUIN") << nuls << 3;
        QTest::newRow("called blanks") << blanks << QByteArray("DEVICE") << 7;
        QTest::newRow("called NULs") << nuls << QByteArray("DEVICE") << 7;
        QTest::newRow("both blank") << blanks << blanks << 7;
        QTest::newRow("both named") << QByteArray("PELQUIN") << QByteArray("DEVICE") << 0;
    }
    void blankAeTitleIsRejectedAtOnce() {
        QFETCH(QByteArray, called);
        QFETCH(QByteArray, calling);
        QFETCH(int, reason);
        QVERIFY(start());
        QTcpSocket peer;
        peer.connectToHost("127.0.0.1", quint16(m_port));
        QVERIFY(peer.waitForConnected(10000));
        peer.write(associateRequest(called, calling, UID_VerificationSOPClass));
        QVERIFY(peer.waitForBytesWritten(10000));
        // Unanswered, the connection would be dropped only after 180 s.
        QElapsedTimer t;
        t.start();
        while (peer.bytesAvailable() < 10 && peer.state() == QAbstractSocket::ConnectedState && t.elapsed() < 60000)
            peer.waitForReadyRead(1000);
        const QByteArray answer = peer.read(10);
        QCOMPARE(answer.size(), 10);
        if (reason == 0) {
            QCOMPARE(int(answer[0]), 0x02);  // A-ASSOCIATE-AC
            return;
        }
        QCOMPARE(int(answer[0]), 0x03);  // A-ASSOCIATE-RJ
        QCOMPARE(int(answer[7]), 1);     // rejected permanently
        QCOMPARE(int(answer[8]), 1);     // by the service user
        QCOMPARE(int(answer[9]), reason);
    }

    // A receive folder that cannot be made or written is a failed start,
    // and what stands in its way is left as it was.
    void unusableReceiveFolderIsAFailedStart_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("a file") << "";
        QTest::newRow("below a file") << "/below";
    }
    void unusableReceiveFolderIsAFailedStart() {
        QFETCH(QString, folder);
        QVERIFY(QDir(m_folder).removeRecursively());
        QFile block(m_folder);
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.close();
        m_port = DicomTest::FreePort();
        QCOMPARE(dicom_storescp_execute(m_port, "PELQUIN", m_folder + folder, callback()), 0);
        QCOMPARE(dicom_storescp_isrunning(), 0);
        QVERIFY(QFileInfo(m_folder).isFile());
        QCOMPARE(QFileInfo(m_folder).size(), 0);
    }

    // Connections that never send their request hold up no one: each is
    // negotiated on its own thread, so an echo and a store get through at
    // once, and a stop does not wait for the silent ones.
    void silentConnectionsHoldUpNoOne() {
        const QString a = make("a.dcm", {{"PatientID", "I1"}, {"Modality", "CR"}});
        QVERIFY(!a.isEmpty());
        QVERIFY(start());
        QTcpSocket idle[3];
        for (QTcpSocket& s : idle) {
            s.connectToHost("127.0.0.1", quint16(m_port));
            QVERIFY(s.waitForConnected(10000));
        }
        QElapsedTimer t;
        t.start();
        const DicomTest::PeerResult echo = DicomTest::Echo(m_port, 10000);
        QCOMPARE(echo.exitCode, 0);
        QCOMPARE(DicomTest::Send(m_port, {a}).responses(), QList<bool>({true}));
        // Silent connections left to their 30 s negotiation time-out would
        // hold up a serial acceptor for that long; these bounds only leave a
        // busy machine room below it.
        QVERIFY2(t.elapsed() < 15000, qPrintable(QString::number(t.elapsed())));
        for (QTcpSocket& s : idle) QCOMPARE(s.state(), QAbstractSocket::ConnectedState);
        t.restart();
        dicom_storescp_terminate();
        QVERIFY(dicom_storescp_wait(15000));
        QVERIFY2(t.elapsed() < 15000, qPrintable(QString::number(t.elapsed())));
    }

    // The object's keys name its rows and its file, so they must be UIDs as
    // the standard has them: two values that are not (1.2.77/1 and 1.2.77_1
    // would name one file) are refused, not one of them taken for the
    // other. A value with a NUL inside ends at the NUL, for the rows and
    // the file's path alike; a UID's NUL padding is no fault.
    void keysAndNuls_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("stored");  // null: refused
        QTest::newRow("patient id with a NUL") << "(0010,0020)" << QByteArray("AB\0CD", 5) << int(AttributeSlot::PatientID) << "AB";
        QTest::newRow("instance uid with NUL padding")
            << "(0008,0018)" << QByteArray("1.2.840.99.7\0", 13) << int(AttributeSlot::SOPInstanceUID) << "1.2.840.99.7";
        QTest::newRow("instance uid with a NUL inside")
            << "(0008,0018)" << QByteArray("1.2.840.99\0.7", 13) << int(AttributeSlot::SOPInstanceUID) << QString();
        QTest::newRow("instance uid with a slash") << "(0008,0018)" << QByteArray("1.2.77/1") << 1 << QString();
        QTest::newRow("instance uid with an underscore") << "(0008,0018)" << QByteArray("1.2.77_1") << 1 << QString();
        QTest::newRow("instance uid with bytes of no character set")
            << "(0008,0018)" << QByteArray("1.2.77\xff\xfe") << 1 << QString();
        QTest::newRow("instance uid too long") << "(0008,0018)" << QByteArray("1." + QByteArray(64, '3')) << 1 << QString();
        QTest::newRow("instance uid with an empty component") << "(0008,0018)" << QByteArray("1..2") << 1 << QString();
        QTest::newRow("study uid with letters") << "(0020,000d)" << QByteArray("1.2.abc") << 2 << QString();
        QTest::newRow("series uid with a hyphen") << "(0020,000e)" << QByteArray("1.2-3") << 3 << QString();
    }
    void keysAndNuls() {
        QFETCH(QString, tag);
        QFETCH(QByteArray, bytes);
        QFETCH(int, slot);
        QFETCH(QString, stored);
        const QString a = make("a.dcm", {{"PatientID", "N1"}, {"Modality", "CR"}, {"SeriesNumber", "1"}});
        QVERIFY(!a.isEmpty());
        QVERIFY(DicomTest::InsertBytes(a, tag, bytes));
        QVERIFY(start());
        const DicomTest::PeerResult r = DicomTest::Send(m_port, {a});
        if (stored.isNull()) {
            QCOMPARE(r.responses(), QList<bool>({false}));
            QVERIFY2(r.output.contains("DataSetDoesNotMatchSOPClass"), qPrintable(r.output));
            QVERIFY(received().isEmpty());
            QVERIFY(FilesUnder(m_folder).isEmpty());
            return;
        }
        QCOMPARE(r.responses(), QList<bool>({true}));
        const Received got = received().value(0);
        QCOMPARE(got.slotValues[slot], stored);
        const QString path = ReceivedFiles::ImagePath(QFileInfo(m_folder).absoluteFilePath(), got.slotValues[AttributeSlot::Modality],
                                                      got.slotValues[AttributeSlot::PatientID],
                                                      got.slotValues[AttributeSlot::SeriesNumber],
                                                      got.slotValues[AttributeSlot::SOPInstanceUID]);
        QCOMPARE(got.file, path);
        QCOMPARE(FilesUnder(m_folder), QStringList{path});
    }

    // Texts in ISO 2022 character sets with code extensions arrive as
    // UTF-8, each escape-delimited run read in its own set: the Japanese
    // sets (with katakana and JIS X 0212), Korean, the GB2312 form of
    // Chinese, and a Latin set, mixed with ASCII.
    void characterSetsAreConverted_data() {
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("expected");
        QTest::newRow("japanese, IR 87")
            << "\\ISO 2022 IR 87" << "(0010,0010)"
            << QByteArray("Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B=\x1b$B$d$^$@\x1b(B^\x1b$B$?$m$&\x1b(B")
            << int(AttributeSlot::PatientName) << QString("Yamada^Tarou=山田^太郎=やまだ^たろう");
        QTest::newRow("japanese, IR 13 and IR 87")
            << "ISO 2022 IR 13\\ISO 2022 IR 87" << "(0010,0010)"
            << QByteArray("\xd4\xcf\xc0\xde^\xc0\xdb\xb3=\x1b$B;3ED\x1b(J^\x1b$BB@O:\x1b(J=\x1b$B$d$^$@\x1b(J^\x1b$B$?$m$&\x1b(J")
            << int(AttributeSlot::PatientName) << QString("ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう");
        QTest::newRow("japanese, IR 159")
            << "\\ISO 2022 IR 87\\ISO 2022 IR 159" << "(0010,0010)" << QByteArray("Test^\x1b$(D0!\x1b(B")
            << int(AttributeSlot::PatientName) << QString("Test^丂");
        QTest::newRow("korean, IR 149")
            << "\\ISO 2022 IR 149" << "(0010,0010)"
            << QByteArray("Hong^Gildong=\x1b$)C\xfb\xf3^\x1b$)C\xd1\xce\xd4\xd7=\x1b$)C\xc8\xab^\x1b$)C\xb1\xe6\xb5\xbf")
            << int(AttributeSlot::PatientName) << QString("Hong^Gildong=洪^吉洞=홍^길동");
        QTest::newRow("chinese, IR 58")
            << "\\ISO 2022 IR 58" << "(0010,0010)" << QByteArray("Zhang^XiaoDong=\x1b$)A\xd5\xc5^\x1b$)A\xd0\xa1\xb6\xab=")
            << int(AttributeSlot::PatientName) << QString("Zhang^XiaoDong=张^小东=");
        QTest::newRow("chinese, IR 58, a description")
            << "\\ISO 2022 IR 58" << "(0008,1030)" << QByteArray("CT \x1b$)A\xd0\xd8\xb2\xbf") << 57 << QString("CT 胸部");
        QTest::newRow("latin, IR 100") << "ISO 2022 IR 100" << "(0010,0010)" << QByteArray("Buc^J\xe9r\xf4me")
                                       << int(AttributeSlot::PatientName) << QString("Buc^Jérôme");
        QTest::newRow("gb18030, no code extensions") << "GB18030" << "(0010,0010)" << QByteArray("\xd5\xc5\xc8\xfd^\xc0\xee")
                                                     << int(AttributeSlot::PatientName) << QString("张三^李");
        // UTF-8 as declared, and what is not UTF-8 in it replaced, never
        // read in another set (these bytes are 张 in GB18030).
        QTest::newRow("utf-8") << "ISO_IR 192" << "(0010,0010)" << QByteArray("\xe7\x8e\x8b^\xe5\xb0\x8f\xe6\x98\x8e")
                               << int(AttributeSlot::PatientName) << QString("王^小明");
        QTest::newRow("utf-8 with bytes that are not utf-8")
            << "ISO_IR 192" << "(0010,0010)" << QByteArray("Wang^\xd5\xc5") << int(AttributeSlot::PatientName)
            << QString("Wang^\uFFFD\uFFFD");
        QTest::newRow("utf-8 with a stray byte")
            << "ISO_IR 192" << "(0008,1030)" << QByteArray("\xe8\x83\xb8\xff\xe9\x83\xa8") << 57 << QString("胸\uFFFD部");
    }
    void characterSetsAreConverted() {
        QFETCH(QString, charset);
        QFETCH(QString, tag);
        QFETCH(QByteArray, bytes);
        QFETCH(int, slot);
        QFETCH(QString, expected);
        const QString a = make("a.dcm", {{"PatientID", "C1"}, {"Modality", "CR"}});
        QVERIFY(!a.isEmpty());
        QVERIFY(DicomTest::Modify(a, {"(0008,0005)=" + charset}));
        QVERIFY(DicomTest::InsertBytes(a, tag, bytes));
        QVERIFY(start());
        QCOMPARE(DicomTest::Send(m_port, {a}).responses(), QList<bool>({true}));
        QCOMPARE(received().value(0).slotValues.value(slot), expected);
    }

    // Whatever the transfer syntax the device sends in, and with sequences
    // of undefined length before the attributes the catalogue takes, every
    // slot reads the same (the usual syntaxes by a quick read of our own,
    // big endian and deflated ones by the library's reader).
    void sameValuesInEveryTransferSyntax_data() {
        QTest::addColumn<QString>("conversion");
        QTest::newRow("explicit little endian") << "+te";
        QTest::newRow("implicit little endian") << "+ti";
        QTest::newRow("explicit big endian") << "+tb";
        QTest::newRow("deflated") << "+td";
    }
    void sameValuesInEveryTransferSyntax() {
        QFETCH(QString, conversion);
        // One object for every row, so that even its UIDs and times agree.
        const QString a = m_work.filePath("every-syntax.dcm");
        if (!QFile::exists(a)) {
            QVERIFY(make("every-syntax.dcm", {{"PatientID", "T1"}, {"Modality", "CR"}, {"SeriesNumber", "4"}, {"InstanceNumber", "2"},
                                              {"PatientSex", "F"}, {"PixelSpacing", "0.5 \\ 0.25"}, {"StudyDescription", "Knee"}},
                         32, 24, 2) == a);
            QVERIFY(DicomTest::Modify(a, {"(0008,0005)=GB18030", "(0008,1140)[0].(0008,1150)=1.2.840.10008.5.1.4.1.1.7",
                                          "(0008,1140)[0].(0008,1155)=1.2.3.4", "(0008,1140)[1].(0008,1155)=1.2.3.5",
                                          "(0040,0275)[0].(0040,0007)=step"}));
            QVERIFY(DicomTest::InsertBytes(a, "(0010,0010)", QByteArray("\xd5\xc5\xc8\xfd^\xc0\xee")));  // 张三^李
            QVERIFY(DicomTest::InsertBytes(a, "(0010,4000)", QByteArray("comment \\ with a backslash")));
        }
        const QString converted = m_work.filePath("converted.dcm");
        QFile::remove(converted);
        QCOMPARE(QProcess::execute("dcmconv", {conversion, "+e", a, converted}), 0);
        QVERIFY(start());
        QCOMPARE(DicomTest::Send(m_port, {converted}).responses(), QList<bool>({true}));
        QStringList got = received().value(0).slotValues;
        got[AttributeSlot::TransferSyntaxUID].clear();
        QCOMPARE(got[AttributeSlot::PatientName], QString("张三^李"));
        QCOMPARE(got[20], QString("24"));  // Rows
        QCOMPARE(got[21], QString("32"));  // Columns
        QCOMPARE(got[22], QString("8"));   // BitsAllocated
        QCOMPARE(got[26], QString("3"));   // SamplesPerPixel
        QCOMPARE(got[29], QString("0.5\\0.25"));
        QCOMPARE(got[55], QString("comment \\ with a backslash"));
        QCOMPARE(got[57], QString("Knee"));
        QCOMPARE(got[AttributeSlot::SeriesNumber], QString("4"));
        QCOMPARE(got[AttributeSlot::InstanceNumber], QString("2"));
        QCOMPARE(got[AttributeSlot::PatientSex], QString("F"));
        static QStringList first;
        if (QTest::currentDataTag() == QLatin1String("explicit little endian")) first = got;
        QCOMPARE(got, first);
    }

    // A text value far beyond what a person reads reaches the catalogue cut
    // to the limit, and is never read whole; the stored file keeps all of
    // it. Sent in implicit VR it is a long LT; in explicit VR no LT can be
    // that long, so it travels as UN and is still read as the text it is.
    void longValueIsCutForTheCatalogueOnly_data() {
        QTest::addColumn<bool>("implicitVr");
        QTest::newRow("implicit VR") << true;
        QTest::newRow("explicit VR, as UN") << false;
    }
    void longValueIsCutForTheCatalogueOnly() {
        QFETCH(bool, implicitVr);
        const QString a = make("a.dcm", {{"PatientID", "V1"}, {"Modality", "CR"}});
        QVERIFY(!a.isEmpty());
        const std::string comment(1 << 20, 'x');
        {
            DcmFileFormat ff;
            QVERIFY(ff.loadFile(a.toStdString().c_str()).good());
            QVERIFY(ff.getDataset()->putAndInsertString(DCM_PatientComments, comment.c_str()).good());
            QVERIFY(ff.saveFile(a.toStdString().c_str(), implicitVr ? EXS_LittleEndianImplicit : EXS_LittleEndianExplicit)
                        .good());
        }
        QVERIFY(start());
        QCOMPARE(DicomTest::Send(m_port, {a}).responses(), QList<bool>({true}));
        const Received got = received().value(0);
        QCOMPARE(got.slotValues[55], QString(DicomAttributeRecord::MaxValueBytes, 'x'));
        DcmFileFormat stored;
        QVERIFY(stored.loadFile(got.file.toStdString().c_str()).good());
        DcmElement* el = nullptr;
        QVERIFY(stored.getDataset()->findAndGetElement(DCM_PatientComments, el).good());
        QCOMPARE(qint64(el->getLength()), qint64(comment.size()));
    }

    void portThatCannotBeUsedIsAFailedStart_data() {
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("occupy");
        QTest::newRow("in use") << 0 << true;
        QTest::newRow("zero") << 0 << false;
        QTest::newRow("negative") << -104 << false;
        QTest::newRow("above 65535") << 70000 << false;
    }
    void portThatCannotBeUsedIsAFailedStart() {
        QFETCH(int, port);
        QFETCH(bool, occupy);
        QTcpServer other;
        if (occupy) {
            QVERIFY(other.listen(QHostAddress::Any, 0));
            port = other.serverPort();
        }
        QElapsedTimer t;
        t.start();
        QCOMPARE(dicom_storescp_execute(port, "PELQUIN", m_folder, callback()), 0);
        QCOMPARE(dicom_storescp_isrunning(), 0);
        QVERIFY(t.elapsed() < 5000);
    }

    // Stop returns at once even while a receiving thread waits inside the
    // callback for the very thread that stops; that thread ends once the
    // callback returns, and the port can be used again.
    void stopNeverWaitsForTheCallback() {
        const QString a = make("a.dcm", {{"PatientID", "S1"}, {"Modality", "CR"}});
        QVERIFY(!a.isEmpty());
        QSemaphore inside, release;
        m_answer = [&](ImageReceivedEvent*) {
            inside.release();
            release.acquire();
            return 0;
        };
        QVERIFY(start());
        QProcess peer;
        peer.start("storescu", {"-aec", "PELQUIN", "localhost", QString::number(m_port), a});
        QVERIFY(inside.tryAcquire(1, 15000));

        // A stop that waited for the callback would never come back: the
        // callback is let go after a while, so that such a stop fails here
        // rather than hanging the test.
        QSemaphore stopped;
        std::thread watchdog([&] {
            if (!stopped.tryAcquire(1, 20000)) release.release();
        });
        QElapsedTimer t;
        t.start();
        dicom_storescp_terminate();
        const qint64 took = t.elapsed();
        stopped.release();
        watchdog.join();
        QVERIFY2(took < 10000, qPrintable(QString::number(took)));
        QCOMPARE(dicom_storescp_isrunning(), 0);
        QVERIFY(!dicom_storescp_wait(300));
        // The port is free again while the cut association is still ending.
        QCOMPARE(dicom_storescp_execute(m_port, "PELQUIN", m_folder, callback()), 1);
        dicom_storescp_terminate();
        release.release();
        QVERIFY(dicom_storescp_wait(10000));
        QVERIFY(peer.waitForFinished(10000));

        // The same port again at once.
        m_answer = nullptr;
        QCOMPARE(dicom_storescp_execute(m_port, "PELQUIN", m_folder, callback()), 1);
        QCOMPARE(DicomTest::Echo(m_port).exitCode, 0);
    }

    // An association that is still open when the service stops is cut, so
    // that stopping and starting again does not wait for an idle peer.
    void stopCutsOpenAssociations() {
        QVERIFY(start());
        QProcess idle;
        idle.setProcessChannelMode(QProcess::MergedChannels);
        // echoscu repeating its echo with long pauses keeps one association open.
        idle.start("echoscu", {"-v", "-aec", "PELQUIN", "--repeat", "100000", "localhost", QString::number(m_port)});
        QVERIFY(idle.waitForStarted(15000));
        // The stop comes only once the association is open (a slow start of
        // the peer must not make it connect after the stop).
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += idle.readAll()).contains("Association Accepted"), 15000);
        dicom_storescp_terminate();
        QVERIFY(dicom_storescp_wait(15000));
        QVERIFY(idle.waitForFinished(10000));
        QCOMPARE(dicom_storescp_execute(m_port, "PELQUIN", m_folder, callback()), 1);
    }

    // A program started while the service listens does not inherit its
    // port: after a stop the port is free at once even while that program
    // still runs.
    void startedProgramsDoNotKeepThePort() {
        QVERIFY(start());
        QProcess child;
        child.start("sleep", {"30"});
        QVERIFY(child.waitForStarted(15000));
        dicom_storescp_terminate();
        QVERIFY(dicom_storescp_wait(15000));
        QCOMPARE(dicom_storescp_execute(m_port, "PELQUIN", m_folder, callback()), 1);
        QCOMPARE(DicomTest::Echo(m_port).exitCode, 0);
        child.kill();
        child.waitForFinished(5000);
    }

    // Two senders at once are served at once, each on its own numbered thread.
    void severalAssociationsAtOnce() {
        const QString a = make("a.dcm", {{"PatientID", "C1"}, {"Modality", "CR"}});
        const QString b = make("b.dcm", {{"PatientID", "C2"}, {"Modality", "CR"}});
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QSemaphore inside;
        std::atomic<int> concurrent{0}, most{0};
        m_answer = [&](ImageReceivedEvent*) {
            const int now = ++concurrent;
            int prev = most.load();
            while (now > prev && !most.compare_exchange_weak(prev, now)) {
            }
            inside.release();
            // Wait (a bounded time) until the other sender is inside as well.
            inside.tryAcquire(2, 5000);
            inside.release(2);
            --concurrent;
            return 0;
        };
        QVERIFY(start());
        QProcess p1, p2;
        p1.start("storescu", {"-aec", "PELQUIN", "localhost", QString::number(m_port), a});
        p2.start("storescu", {"-aec", "PELQUIN", "localhost", QString::number(m_port), b});
        QVERIFY(p1.waitForFinished(15000) && p2.waitForFinished(15000));
        QCOMPARE(p1.exitCode(), 0);
        QCOMPARE(p2.exitCode(), 0);
        QCOMPARE(most.load(), 2);
        const QList<Received> got = received();
        QCOMPARE(got.size(), 2);
        QVERIFY(got[0].thread != got[1].thread);
    }

    // Every association's thread is ended and joined: a receiver that serves
    // thousands of short associations a day (echoes, single images) must not
    // keep a thread stack for each.
    void shortAssociationsLeaveNoThreadsBehind() {
        QVERIFY(start());
        QCOMPARE(DicomTest::Echo(m_port).exitCode, 0);
        const qint64 before = virtualMemoryKb();
        for (int i = 0; i < 40; ++i) QCOMPARE(DicomTest::Echo(m_port).exitCode, 0);
        // A stack each would be 40 x 8 MB; a few are kept for reuse.
        QVERIFY2(virtualMemoryKb() - before < 100 * 1024,
                 qPrintable(QString("grew by %1 kB").arg(virtualMemoryKb() - before)));
    }

    // What a receiver that died in the middle of an object left behind is
    // removed at the next start; the objects that a running receiver holds
    // stay, whatever process number their names bear: a receiver on the same
    // folder in another process namespace (a container) has numbers of its
    // own, which here may be of no process or of this one.
    void abandonedIncomingFilesAreRemoved() {
        pid_t gone = 4000000;
        while (::kill(gone, 0) == 0 || errno != ESRCH) --gone;
        const QString abandoned = m_folder + QString("/.incoming-%1-3.part").arg(gone);
        const QString abandonedOfLiving = m_folder + QString("/.incoming-%1-5.part").arg(::getppid());
        const QString heldUnderGone = m_folder + QString("/.incoming-%1-4.part").arg(gone);
        const QString heldUnderOurs = m_folder + QString("/.incoming-%1-9999.part").arg(::getpid());
        const QString other = m_folder + "/.incoming-notes.txt";
        for (const QString& f : {abandoned, abandonedOfLiving, heldUnderGone, heldUnderOurs, other}) {
            QFile file(f);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QProcess holder1, holder2;
        QVERIFY(HoldLock(holder1, heldUnderGone));
        QVERIFY(HoldLock(holder2, heldUnderOurs));
        QVERIFY(start());
        QVERIFY(QFile::exists(heldUnderGone));
        QVERIFY(QFile::exists(heldUnderOurs));
        QVERIFY(QFile::exists(other));
        QVERIFY(!QFile::exists(abandoned));
        QVERIFY(!QFile::exists(abandonedOfLiving));
        // Once their receiver has ended they go at the next start.
        for (QProcess* p : {&holder1, &holder2}) {
            p->kill();
            p->waitForFinished();
        }
        dicom_storescp_terminate();
        QVERIFY(dicom_storescp_wait(10000));
        QVERIFY(start());
        QVERIFY(!QFile::exists(heldUnderGone));
        QVERIFY(!QFile::exists(heldUnderOurs));
    }

    void pathComponentsAreSafe_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("component");
        QTest::newRow("plain") << "P100" << "P100";
        QTest::newRow("parent") << ".." << "__";
        QTest::newRow("dot") << "." << "_";
        QTest::newRow("parent and name") << "../x" << "___x";
        QTest::newRow("absolute") << "/etc/passwd" << "_etc_passwd";
        QTest::newRow("backslash") << "a\\..\\b" << "a____b";
        QTest::newRow("control") << QString("a\tb\nc") << "a_b_c";
        QTest::newRow("empty") << "" << "_";
        QTest::newRow("blanks") << "   " << "_";
        QTest::newRow("chinese") << "张三" << "张三";
        QTest::newRow("dots inside") << "1.2.840.10008" << "1.2.840.10008";
        QTest::newRow("long") << QString(300, 'x') << QString(ReceivedFiles::MaxComponentLength, 'x');
        // Within the file system's 255 bytes: 66 characters of 3 bytes each.
        QTest::newRow("long chinese") << QString(100, QChar(0x5F20)) << QString(66, QChar(0x5F20));
    }
    void pathComponentsAreSafe() {
        QFETCH(QString, value);
        QFETCH(QString, component);
        QCOMPARE(ReceivedFiles::SafeComponent(value), component);
        const QString path = ReceivedFiles::ImagePath("/r", value, value, value, value);
        QVERIFY(!path.contains("/../"));
        QCOMPARE(path.count('/'), 5);
    }

    // Each association's socket sends without Nagle's delay (else every
    // answer waits for the peer's delayed acknowledgement), and the
    // program's environment is left as the service found it.
    void noDelayOnTheSocketNotInTheEnvironment() {
        QVERIFY(start());
        DicomTest::RawAssociation device;
        QVERIFY(device.Open(m_port, {UID_SecondaryCaptureImageStorage}));
        QVERIFY(!qEnvironmentVariableIsSet("TCP_NODELAY"));
        // The service's end of the connection, among this process's sockets:
        // the one whose own port is the service's and which has a peer.
        QList<int> noDelay;
        for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
            if (!fd.symLinkTarget().contains("socket:")) continue;
            const int n = fd.fileName().toInt();
            sockaddr_in own{}, peer{};
            socklen_t len = sizeof own, peerLen = sizeof peer;
            if (::getsockname(n, reinterpret_cast<sockaddr*>(&own), &len) != 0 || own.sin_family != AF_INET ||
                ntohs(own.sin_port) != m_port || ::getpeername(n, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0)
                continue;
            int on = 0;
            socklen_t onLen = sizeof on;
            QCOMPARE(::getsockopt(n, IPPROTO_TCP, TCP_NODELAY, &on, &onLen), 0);
            noDelay << on;
        }
        QVERIFY(!noDelay.isEmpty());
        for (int on : noDelay) QVERIFY(on != 0);
    }
};

QTEST_GUILESS_MAIN(TestReceiverStorage)
#include "tst_receiver_storage.moc"
