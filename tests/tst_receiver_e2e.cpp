// The pelquin program itself, started as the workstation starts it (offscreen),
// driven through its window messages, with storescu and echoscu as the
// devices and this test as the workstation that is told of new studies.
#include "core/ModADOconnect.h"
#include "platform/app.h"
#include "platform/profile.h"
#include "platform/storagepaths.h"
#include "platform/winmsg.h"
#include "receiver/ReceiverDialog.h"
#include "receiver/RecordReceivedImage.h"
#include "support/databasefiles.h"
#include "support/dicomfiles.h"
#include "support/fixture.h"
#include "support/sharelocks.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <memory>
#include <sys/resource.h>

namespace {
// An object's SOP instance and the bytes of its pixels; false when the file
// does not read.
bool objectOf(const QString& path, QString* instance, QByteArray* pixels) {
    DcmFileFormat ff;
    if (ff.loadFile(path.toUtf8().constData()).bad()) return false;
    OFString uid;
    const Uint8* p = nullptr;
    unsigned long n = 0;
    if (ff.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid).bad() ||
        ff.getDataset()->findAndGetUint8Array(DCM_PixelData, p, &n).bad() || !p)
        return false;
    *instance = QString::fromLatin1(uid.c_str());
    *pixels = QByteArray(reinterpret_cast<const char*>(p), qsizetype(n));
    return true;
}

// Whether each object sent lies whole in the receive folder at the place of
// its values (Modality/PatientID/SeriesNumber/SOPInstanceUID.dcm), and
// nothing else lies there but the files named in `others`.
bool storedWhole(const QString& receiveFolder, const QMap<QString, DicomTest::Keys>& sent,
                 const QStringList& others = {}) {
    QStringList expected = others;
    for (auto o = sent.begin(); o != sent.end(); ++o) {
        QString instance, stored;
        QByteArray pixels, storedPixels;
        auto key = [&o](const char* name) {
            for (const auto& [k, v] : o.value())
                if (k == QLatin1String(name)) return v;
            return QString();
        };
        if (!objectOf(o.key(), &instance, &pixels)) return false;
        const QString place =
            ReceivedFiles::ImagePath(receiveFolder, key("Modality"), key("PatientID"), key("SeriesNumber"), instance);
        if (!objectOf(place, &stored, &storedPixels) || stored != instance || storedPixels != pixels) {
            qWarning() << "not stored whole:" << o.key() << "at" << place;
            return false;
        }
        expected << place;
    }
    expected.sort();
    const QStringList there = FilesUnder(receiveFolder);
    if (there != expected) qWarning() << "the receive folder holds" << there << "not" << expected;
    return there == expected;
}

// The files of objects on their way in.
QStringList incomingFiles(const QString& receiveFolder) {
    QStringList out;
    for (const QString& f : FilesUnder(receiveFolder))
        if (QFileInfo(f).fileName().startsWith(".incoming-")) out << f;
    return out;
}
}

class TestReceiverE2E : public QObject {
    Q_OBJECT

    QByteArray m_scope;

    // The program copied into a folder of its own, so that the options.ini
    // beside it is the test's.
    bool install(const QString& folder) {
        const QString to = folder + "/pelquin";
        QFile::remove(to);
        return QFile::copy(ProgramFolder::deliveredFolder() + "/pelquin", to) &&
               QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The program installed in the test's program folder, set to listen on a
    // free port and to store under dicom/.
    bool installListening(const ProgramFolder& folder, int& port) {
        port = DicomTest::FreePort();
        const QString ini = folder.file("options.ini");
        return folder.ok() && install(folder.path()) &&
               Profile::WriteString("input", "iport", QString::number(port), ini) &&
               Profile::WriteString("input", "dir", "dicom", ini);
    }
    // The program started; in the environment given (a share's locks), in
    // this test's window scope unless another is given; through a program
    // that starts it (unshare) when one is given.
    void start(QProcess& p, const QString& exeFolder, const QString& workingFolder,
               QProcessEnvironment env = QProcessEnvironment::systemEnvironment(), const QByteArray& scope = {},
               const QStringList& through = {}) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("KELVORA_WINMSG_SCOPE", QString::fromLatin1(scope.isEmpty() ? m_scope : scope));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(workingFolder);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        if (through.isEmpty())
            p.start(exeFolder + "/pelquin", {});
        else
            p.start(through[0], through.mid(1) + QStringList{exeFolder + "/pelquin"});
        QVERIFY(p.waitForStarted(15000));
    }
    static bool command(int id) {
        const WinMsg::Window w = WinMsg::FindWindow(ReceiverDialog::Caption);
        return w && WinMsg::SendMessage(w, ReceiverDialog::WM_COMMAND, id, 0, nullptr, 10000);
    }
    // The same to the program of another window scope.
    bool commandIn(const QByteArray& scope, int id) {
        qputenv("KELVORA_WINMSG_SCOPE", scope);
        const bool done = command(id);
        qputenv("KELVORA_WINMSG_SCOPE", m_scope);
        return done;
    }
    bool windowIn(const QByteArray& scope) {
        qputenv("KELVORA_WINMSG_SCOPE", scope);
        const bool found = bool(WinMsg::FindWindow(ReceiverDialog::Caption));
        qputenv("KELVORA_WINMSG_SCOPE", m_scope);
        return found;
    }

private Q_SLOTS:
    void initTestCase() {
        m_scope = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        qputenv("KELVORA_WINMSG_SCOPE", m_scope);
    }

    void receivesStudies() {
        ProgramFolder folder;
        int port = 0;
        QVERIFY(installListening(folder, port));

        // The objects: one study in three series (one multi-frame), a second
        // study of the same patient, a Chinese name in GB18030, an apostrophe,
        // and a PatientID that tries to climb out of the receive folder.
        QTemporaryDir files;
        const QString st1 = DicomTest::NewUid(), st2 = DicomTest::NewUid();
        const QString se1 = DicomTest::NewUid(), se2 = DicomTest::NewUid(), se3 = DicomTest::NewUid();
        const DicomTest::Keys p1{{"PatientID", "P1"}, {"PatientName", "Li^Lei"}, {"PatientSex", "F"}, {"Modality", "CR"}};
        struct Obj {
            QString name;
            DicomTest::Keys keys;
            int frames;
        };
        QList<Obj> objs{
            {"s1i1", p1 + DicomTest::Keys{{"StudyInstanceUID", st1}, {"SeriesInstanceUID", se1}, {"SeriesNumber", "1"}, {"InstanceNumber", "1"}}, 1},
            {"s1i2", p1 + DicomTest::Keys{{"StudyInstanceUID", st1}, {"SeriesInstanceUID", se1}, {"SeriesNumber", "1"}, {"InstanceNumber", "2"}}, 1},
            {"s2i1", p1 + DicomTest::Keys{{"StudyInstanceUID", st1}, {"SeriesInstanceUID", se2}, {"SeriesNumber", "2"}, {"InstanceNumber", "1"}}, 1},
            {"s3mf", p1 + DicomTest::Keys{{"StudyInstanceUID", st1}, {"SeriesInstanceUID", se3}, {"SeriesNumber", "3"}, {"InstanceNumber", "1"}}, 4},
            {"st2", p1 + DicomTest::Keys{{"StudyInstanceUID", st2}, {"SeriesNumber", "1"}}, 1},
            {"gb", {{"PatientID", "CN1"}, {"Modality", "DX"}, {"SeriesNumber", "1"}}, 1},
            {"apos", {{"PatientID", "O'B"}, {"PatientName", "O'Brien^Mary"}, {"Modality", "CR"}, {"SeriesNumber", "1"}}, 1},
            {"climb", {{"PatientID", "../x"}, {"Modality", "CR"}, {"SeriesNumber", "1"}}, 1},
        };
        QStringList paths;
        int seed = 0;
        for (const Obj& o : objs) {
            const QString path = files.filePath(o.name + ".dcm");
            QVERIFY2(DicomTest::MakeImage(path, o.keys, 32, 24, o.frames, ++seed), qPrintable(o.name));
            paths << path;
        }
        QVERIFY(DicomTest::Modify(paths[5], {"(0008,0005)=GB18030"}));
        QVERIFY(DicomTest::InsertBytes(paths[5], "(0010,0010)", QByteArray("\xd5\xc5\xc8\xfd^\xc0\xee")));  // 张三^李

        QList<qint64> announced;
        WinMsg::WindowRegistration workstation("Kelvora", [&](uint32_t msg, int64_t w, int64_t) -> int64_t {
            if (msg == Catalogue::WM_NEW_STUDY) announced << w;
            return 0;
        });
        QVERIFY(workstation.IsRegistered());

        QProcess pelquin;
        start(pelquin, folder.path(), folder.path());
        QTRY_VERIFY_WITH_TIMEOUT(bool(WinMsg::FindWindow(ReceiverDialog::Caption)), 10000);
        QVERIFY(command(ReceiverDialog::IDC_START));
        QCOMPARE(DicomTest::Echo(port).exitCode, 0);

        DicomTest::PeerResult sent = DicomTest::Send(port, paths);
        QCOMPARE(sent.successes(), paths.size());

        folder.openDatabase();
        QCOMPARE(RowCount("Patient"), 5);
        QCOMPARE(RowCount("Study"), 5);
        QCOMPARE(RowCount("Series"), 7);
        QCOMPARE(RowCount("dcmImage"), 8);
        QueryResult r = ModADOconnect::OpenQuery("select PatientUID from Patient order by PatientUID");
        QList<qint64> uids;
        for (RecordsetPtr d = r.Data(); !d->Eof(); d->MoveNext()) uids << d->Fields(0).toLongLong();
        QTRY_COMPARE(announced, uids);
        QCOMPARE(ModADOconnect::OpenQuery("select count(*) from Study where PatientID='P1'").Data()->Fields(0).toInt(), 2);
        QCOMPARE(ModADOconnect::OpenQuery("select PatientsName from Patient where PatientID='CN1'").Data()->Text(0),
                 QString("张三^李"));
        QCOMPARE(ModADOconnect::OpenQuery("select PatientsName from Patient where PatientID=?", {"O'B"}).Data()->Text(0),
                 QString("O'Brien^Mary"));
        QCOMPARE(ModADOconnect::OpenQuery("select Attr28 from dcmImage where InstanceNumber='1' and SeriesNumber='3'")
                     .Data()->Text(0),
                 QString("4"));

        // Every image lies where the readers will look for it, inside the
        // receive folder, and nothing else was written.
        r = ModADOconnect::OpenQuery(
            "select i.Modality, s.PatientID, i.SeriesNumber, i.SOPInstanceUID from dcmImage i, Study s "
            "where s.StudyInstanceUID = i.StudyInstanceUID");
        QStringList expected;
        for (RecordsetPtr d = r.Data(); !d->Eof(); d->MoveNext())
            expected << ReceivedFiles::ImagePath(folder.file("dicom"), d->Text(0), d->Text(1), d->Text(2), d->Text(3));
        expected.sort();
        QCOMPARE(FilesUnder(folder.file("dicom")), expected);
        QVERIFY(QFile::exists(folder.file("dicom/CR/___x/1")));
        QVERIFY(!QFile::exists(folder.file("x")) && !QFile::exists(folder.file("dicom/x")));

        // Everything again: nothing added, nothing announced.
        sent = DicomTest::Send(port, paths);
        QCOMPARE(sent.successes(), paths.size());
        QCOMPARE(RowCount("Patient"), 5);
        QCOMPARE(RowCount("Series"), 7);
        QCOMPARE(RowCount("dcmImage"), 8);
        QCOMPARE(FilesUnder(folder.file("dicom")).size(), 8);
        QTest::qWait(100);
        QCOMPARE(announced.size(), 5);

        // A second copy shows the first and ends.
        QProcess second;
        start(second, folder.path(), folder.path());
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(pelquin.state(), QProcess::Running);

        // "退出" ends the program while its service runs.
        QVERIFY(command(ReceiverDialog::ID_EXIT));
        QVERIFY(pelquin.waitForFinished(10000));
        QCOMPARE(pelquin.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pelquin.exitCode(), 0);
        QVERIFY(!WinMsg::FindWindow(ReceiverDialog::Caption));
        QVERIFY(DicomTest::Echo(port, 5000).exitCode != 0);
    }

    // A receive folder whose file system refuses the object's file (the
    // program's file size limit standing in for a full disk): the sender is
    // answered 0xA700 as soon as the object has been read, no file and no
    // row is left, and the same running program stores the object once the
    // folder takes files again.
    void fullDiskRefusesAtOnceAndRecovers_data() {
        QTest::addColumn<int>("size");  // of the object's pixels, square, RGB
        // In one fragment, and in many (the peer's fragments are 128 KB at most).
        QTest::newRow("small object") << 120;
        QTest::newRow("large object") << 600;
    }
    void fullDiskRefusesAtOnceAndRecovers() {
        QFETCH(int, size);
        ProgramFolder folder;
        int port = 0;
        QVERIFY(installListening(folder, port));
        QTemporaryDir files;
        const QString object = files.filePath("o.dcm");
        QVERIFY(DicomTest::MakeImage(object, {{"PatientID", "FD1"}, {"Modality", "DX"}, {"SeriesNumber", "1"}}, size, size));
        const qint64 objectSize = QFileInfo(object).size();

        QProcess pelquin;
        start(pelquin, folder.path(), folder.path());
        const auto end = qScopeGuard([&pelquin] {
            command(ReceiverDialog::ID_EXIT);
            if (!pelquin.waitForFinished(10000)) pelquin.kill();
            pelquin.waitForFinished(5000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(bool(WinMsg::FindWindow(ReceiverDialog::Caption)), 10000);
        QVERIFY(command(ReceiverDialog::IDC_START));

        // Too little room for the object's file.
        rlimit full{};
        QCOMPARE(prlimit(pid_t(pelquin.processId()), RLIMIT_FSIZE, nullptr, &full), 0);
        rlimit unlimited = full;
        full.rlim_cur = rlim_t(objectSize / 3);
        QCOMPARE(prlimit(pid_t(pelquin.processId()), RLIMIT_FSIZE, &full, nullptr), 0);
        // The peer's time-out guards against a hang only: left to the DIMSE
        // time-out, the answer would take a minute.
        DicomTest::PeerResult sent = DicomTest::Send(port, {object, object});
        QVERIFY2(sent.finished, qPrintable(sent.output));
        QCOMPARE(sent.responses(), QList<bool>({false, false}));
        QVERIFY2(sent.output.contains("Refused: OutOfResources"), qPrintable(sent.output));
        QCOMPARE(pelquin.state(), QProcess::Running);
        QCOMPARE(FilesUnder(folder.file("dicom")), QStringList());
        folder.openDatabase();
        QCOMPARE(RowCount("Patient"), 0);
        QCOMPARE(RowCount("dcmImage"), 0);

        QCOMPARE(prlimit(pid_t(pelquin.processId()), RLIMIT_FSIZE, &unlimited, nullptr), 0);
        sent = DicomTest::Send(port, {object});
        QCOMPARE(sent.responses(), QList<bool>({true}));
        QCOMPARE(RowCount("Patient"), 1);
        QCOMPARE(RowCount("dcmImage"), 1);
        const QStringList stored = FilesUnder(folder.file("dicom"));
        QCOMPARE(stored.size(), 1);
        QVERIFY2(stored[0].startsWith(folder.file("dicom/DX/FD1/1/")), qPrintable(stored[0]));
    }

    // A receive folder on a network share: with an NFS client's locks (an
    // exclusive lock granted on a descriptor open for writing only) or with
    // none at all (a share without a lock service). Every object is stored
    // whole at its place and no file of an object on its way in is left. At
    // the start, what a receiver that ended in the middle of an object left
    // goes where its lock tells it abandoned, and stays where no lock can
    // tell; one that a running receiver holds stays.
    void storesOnANetworkShare_data() {
        ShareLocks::AddShareRows();
    }
    void storesOnANetworkShare() {
        QFETCH(ShareLocks::Kind, kind);
        ProgramFolder folder;
        int port = 0;
        QVERIFY(installListening(folder, port));
        const QString recv = folder.file("dicom");
        const QProcessEnvironment share = ShareLocks::Environment(kind, {recv});

        QProcess ended;
        ended.start("true");
        QVERIFY(ended.waitForFinished(10000));
        const QString endedPid = QString::number(ended.processId());
        const QString abandoned = recv + "/.incoming-" + endedPid + "-3.part",
                      held = recv + "/.incoming-" + endedPid + "-4.part";
        QVERIFY(WriteFile(abandoned, "x") && WriteFile(held, "x"));
        QProcess holder;
        if (kind != ShareLocks::Kind::None) QVERIFY(HoldLock(holder, held, share));

        QTemporaryDir files;
        QMap<QString, DicomTest::Keys> sent;
        for (int i = 0; i < 4; ++i) {
            const DicomTest::Keys keys{{"PatientID", QString("N%1").arg(i)}, {"Modality", "CR"}, {"SeriesNumber", "1"}};
            const QString path = files.filePath(QString("o%1.dcm").arg(i));
            // The last in many fragments.
            const int size = i == 3 ? 600 : 32;
            QVERIFY(DicomTest::MakeImage(path, keys, size, size, 1, i));
            sent.insert(path, keys);
        }

        QProcess pelquin;
        start(pelquin, folder.path(), folder.path(), share);
        const auto end = qScopeGuard([&] {
            command(ReceiverDialog::ID_EXIT);
            if (!pelquin.waitForFinished(10000)) pelquin.kill();
            pelquin.waitForFinished(5000);
            holder.kill();
            holder.waitForFinished(5000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(bool(WinMsg::FindWindow(ReceiverDialog::Caption)), 10000);
        QVERIFY(command(ReceiverDialog::IDC_START));
        QTRY_COMPARE_WITH_TIMEOUT(DicomTest::Echo(port).exitCode, 0, 10000);
        const DicomTest::PeerResult r = DicomTest::Send(port, sent.keys());
        QCOMPARE(r.responses(), QList<bool>(sent.size(), true));
        folder.openDatabase();
        QCOMPARE(RowCount("dcmImage"), int(sent.size()));
        QStringList left{held};
        if (kind == ShareLocks::Kind::None) left << abandoned;
        left.sort();
        QCOMPARE(incomingFiles(recv), left);
        QVERIFY(storedWhole(recv, sent, left));
    }

    // A receiver killed while an object comes in: just after it made the
    // object's file, or in the middle of the object. At the next start the
    // file goes where its lock tells it abandoned (a local disk, an NFS
    // client's locks) and stays where no lock can tell (a share without
    // locks); the object sent again is stored whole either way.
    void killedWhileReceiving_data() {
        QTest::addColumn<ShareLocks::Kind>("kind");
        QTest::addColumn<bool>("midObject");
        QTest::newRow("file made, local disk") << ShareLocks::Kind::Local << false;
        QTest::newRow("file made, NFS client's locks") << ShareLocks::Kind::Nfs << false;
        QTest::newRow("file made, no locks") << ShareLocks::Kind::None << false;
        QTest::newRow("in the middle of the object, NFS client's locks") << ShareLocks::Kind::Nfs << true;
    }
    void killedWhileReceiving() {
        QFETCH(ShareLocks::Kind, kind);
        QFETCH(bool, midObject);
        ProgramFolder folder;
        int port = 0;
        QVERIFY(installListening(folder, port));
        const QString recv = folder.file("dicom");
        QProcessEnvironment share = ShareLocks::Environment(kind, {recv});
        QTemporaryDir files;
        const QString object = files.filePath("o.dcm");
        const DicomTest::Keys keys{{"PatientID", "K1"}, {"Modality", "CR"}, {"SeriesNumber", "1"}};
        QVERIFY(DicomTest::MakeImage(object, keys, 600, 600));

        QProcess pelquin;
        const auto end = qScopeGuard([&] {
            command(ReceiverDialog::ID_EXIT);
            if (!pelquin.waitForFinished(10000)) pelquin.kill();
            pelquin.waitForFinished(5000);
        });
        QProcessEnvironment killed = share;
        if (!midObject) killed.insert("KELVORA_KILL_AT", "incoming-made:1");
        start(pelquin, folder.path(), folder.path(), killed);
        QTRY_VERIFY_WITH_TIMEOUT(bool(WinMsg::FindWindow(ReceiverDialog::Caption)), 10000);
        QVERIFY(command(ReceiverDialog::IDC_START));
        QTRY_COMPARE_WITH_TIMEOUT(DicomTest::Echo(port).exitCode, 0, 10000);
        DicomTest::RawAssociation device;
        if (midObject) {
            QVERIFY(device.Open(port, {UID_SecondaryCaptureImageStorage}));
            QVERIFY(device.StoreUnfinished(object));
            QTRY_COMPARE_WITH_TIMEOUT(incomingFiles(recv).size(), 1, 20000);
            pelquin.kill();
        } else {
            QCOMPARE(DicomTest::Send(port, {object}).successes(), 0);
        }
        QVERIFY(pelquin.state() == QProcess::NotRunning || pelquin.waitForFinished(10000));
        QCOMPARE(pelquin.exitStatus(), QProcess::CrashExit);
        device.Release();
        const QStringList left = incomingFiles(recv);
        QCOMPARE(left.size(), 1);

        start(pelquin, folder.path(), folder.path(), share);
        QTRY_VERIFY_WITH_TIMEOUT(bool(WinMsg::FindWindow(ReceiverDialog::Caption)), 10000);
        QVERIFY(command(ReceiverDialog::IDC_START));
        QTRY_COMPARE_WITH_TIMEOUT(DicomTest::Echo(port).exitCode, 0, 10000);
        const QStringList stays = kind == ShareLocks::Kind::None ? left : QStringList();
        QCOMPARE(incomingFiles(recv), stays);
        QCOMPARE(DicomTest::Send(port, {object}).responses(), QList<bool>{true});
        QVERIFY(storedWhole(recv, {{object, keys}}, stays));
    }

    // Two receivers, each the first process of a PID namespace of its own
    // (as in two containers) and so of one process number, receive into one
    // folder at once: an object that the first is still receiving when the
    // second receives one, then many objects to both at once. Every object
    // is stored whole under its own name, and no file of an object on its
    // way in is left.
    void twoReceiversOfOneProcessNumber() {
        QProcess probe;
        probe.start("unshare", {"--pid", "--fork", "--kill-child", "true"});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP("unshare --pid --fork is not permitted here (it needs root, or user namespaces): two receivers "
                  "of one process number cannot be made");
        QTemporaryDir shared;
        const QString recv = shared.path();
        ProgramFolder one;
        QTemporaryDir two;
        QVERIFY(one.ok() && two.isValid());
        QVERIFY(QFile::copy(ProgramFolder::deliveredFolder() + "/data.mdb", two.filePath("data.mdb")));
        QVERIFY(QFile::copy(ProgramFolder::deliveredFolder() + "/options.ini", two.filePath("options.ini")));
        QFile::setPermissions(two.filePath("data.mdb"), QFile::ReadOwner | QFile::WriteOwner);
        QFile::setPermissions(two.filePath("options.ini"), QFile::ReadOwner | QFile::WriteOwner);
        struct Receiver {
            QString folder;
            int port = 0;
            QByteArray scope;
            QProcess process;
        };
        Receiver receivers[2];
        receivers[0].folder = one.path();
        receivers[1].folder = two.path();
        const auto end = qScopeGuard([&] {
            for (Receiver& r : receivers) {
                commandIn(r.scope, ReceiverDialog::ID_EXIT);
                if (!r.process.waitForFinished(10000)) r.process.kill();
                r.process.waitForFinished(5000);
            }
        });
        for (Receiver& r : receivers) {
            r.port = DicomTest::FreePort();
            r.scope = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
            const QString ini = r.folder + "/options.ini";
            QVERIFY(install(r.folder));
            QVERIFY(Profile::WriteString("input", "iport", QString::number(r.port), ini));
            QVERIFY(Profile::WriteString("input", "dir", recv, ini));
            start(r.process, r.folder, r.folder, QProcessEnvironment::systemEnvironment(), r.scope,
                  {"unshare", "--pid", "--fork", "--kill-child"});
        }
        for (Receiver& r : receivers) {
            QTRY_VERIFY_WITH_TIMEOUT(windowIn(r.scope), 10000);
            QVERIFY(commandIn(r.scope, ReceiverDialog::IDC_START));
            QTRY_COMPARE_WITH_TIMEOUT(DicomTest::Echo(r.port).exitCode, 0, 10000);
        }

        QTemporaryDir files;
        QMap<QString, DicomTest::Keys> sent;
        int seed = 0;
        auto make = [&](const QString& patient, int size) {
            const DicomTest::Keys keys{{"PatientID", patient}, {"Modality", "DX"}, {"SeriesNumber", "1"}};
            const QString path = files.filePath(patient + ".dcm");
            if (!DicomTest::MakeImage(path, keys, size, size, 1, ++seed)) return QString();
            sent.insert(path, keys);
            return path;
        };
        // The first receiver's object comes in half, and waits in its file
        // while the second receiver receives one.
        const QString waiting = make("A0", 600), meanwhile = make("B0", 32);
        QVERIFY(!waiting.isEmpty() && !meanwhile.isEmpty());
        DicomTest::RawAssociation device;
        QVERIFY(device.Open(receivers[0].port, {UID_SecondaryCaptureImageStorage}));
        QVERIFY(device.StoreUnfinished(waiting));
        QTRY_COMPARE_WITH_TIMEOUT(incomingFiles(recv).size(), 1, 20000);
        QCOMPARE(DicomTest::Send(receivers[1].port, {meanwhile}).responses(), QList<bool>{true});
        QCOMPARE(device.FinishStore(), 0);
        device.Release();

        // Then many to both at once.
        QStringList batches[2];
        for (int i = 1; i <= 8; ++i)
            for (int k = 0; k < 2; ++k) {
                batches[k] << make(QString("%1%2").arg(k ? 'B' : 'A').arg(i), 200);
                QVERIFY(!batches[k].last().isEmpty());
            }
        QProcess senders[2];
        for (int k = 0; k < 2; ++k) {
            senders[k].setProcessChannelMode(QProcess::MergedChannels);
            senders[k].start("storescu", QStringList{"-v", "-nh", "-aec", "PELQUIN", "localhost",
                                                     QString::number(receivers[k].port)} +
                                             batches[k]);
        }
        for (int k = 0; k < 2; ++k) {
            QVERIFY(senders[k].waitForFinished(60000));
            DicomTest::PeerResult r;
            r.output = QString::fromLocal8Bit(senders[k].readAll());
            QCOMPARE(r.responses(), QList<bool>(batches[k].size(), true));
        }
        QCOMPARE(incomingFiles(recv), QStringList());
        QVERIFY(storedWhole(recv, sent));
    }

    // data.mdb beside the program but not in the working folder: the program
    // shows its message and opens no window, and makes no database.
    void refusesWithoutDatabaseInTheWorkingFolder() {
        ProgramFolder folder;
        QVERIFY(folder.ok());
        QVERIFY(install(folder.path()));
        QTemporaryDir cwd;
        QProcess pelquin;
        start(pelquin, folder.path(), cwd.path());
        // The program now waits in its message box.
        QVERIFY(!pelquin.waitForFinished(1500));
        QVERIFY(!WinMsg::FindWindow(ReceiverDialog::Caption));
        QVERIFY(!QFile::exists(cwd.filePath("data.mdb")));
        pelquin.kill();
        pelquin.waitForFinished(5000);
    }

    // A log of another database beside data.mdb (an older data.mdb put back
    // by hand): the program shows its message, opens no window, and leaves
    // data.mdb and the log as they were.
    void refusesALogOfAnotherDatabase() {
        ProgramFolder folder;
        QVERIFY(folder.ok());
        QVERIFY(install(folder.path()));
        const QString db = folder.file("data.mdb");
        QVERIFY(PutForeignLog(db));
        const QByteArray before = Checksum(db), log = Checksum(db + "-wal");
        QProcess pelquin;
        start(pelquin, folder.path(), folder.path());
        // The log's index appears at the first read (and goes with the log
        // when a log is copied in); the look is over a moment later, and the
        // program then waits in its message box.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(db + "-shm") || !QFile::exists(db + "-wal"), 20000);
        QVERIFY(!pelquin.waitForFinished(3000));
        QVERIFY(!WinMsg::FindWindow(ReceiverDialog::Caption));
        pelquin.kill();
        pelquin.waitForFinished(5000);
        QCOMPARE(Checksum(db), before);
        QCOMPARE(Checksum(db + "-wal"), log);
    }
};

QTEST_GUILESS_MAIN(TestReceiverE2E)
#include "tst_receiver_e2e.moc"
