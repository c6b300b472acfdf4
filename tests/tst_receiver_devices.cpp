// The receiver as devices meet it: the storage service and the catalogue
// together in this process, the receiver's window taking each object, and
// associations of the test's own as the devices, which send an object's bytes
// as its file holds them: every storage class, a study sent again under
// another patient ID, damaged heads, values in VRs that do not say text, and
// associations that say nothing.
#include "core/ModADOconnect.h"
#include "platform/gbk.h"
#include "platform/profile.h"
#include "platform/storage.h"
#include "platform/storagepaths.h"
#include "platform/storagescan.h"
#include "platform/winmsg.h"
#include "receiver/IniFile.h"
#include "receiver/ReceiverDialog.h"
#include "receiver/RecordReceivedImage.h"
#include "support/dicomfiles.h"
#include "support/fixture.h"
#include "support/receiver.h"

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcuid.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtEndian>
#include <QtTest>
#include <memory>
#include <vector>
#include <zlib.h>

using DicomTest::Element;

namespace {
// A storage class of a modality's own, which no library knows.
const QString PrivateCtStorage = QStringLiteral("1.2.826.0.1.3680043.9.7433.1.1");

using Values = QList<QPair<DcmTagKey, QString>>;

// An object as a library writes it, in explicit VR little endian.
bool writeObject(const QString& path, const Values& values) {
    DcmFileFormat ff;
    DcmDataset* ds = ff.getDataset();
    for (const auto& [tag, value] : values)
        if (ds->putAndInsertString(tag, value.toUtf8().constData()).bad()) return false;
    return ff.saveFile(path.toStdString().c_str(), EXS_LittleEndianExplicit).good();
}

// A UID value of a raw data set.
QByteArray uid(const QString& value) {
    QByteArray b = value.toLatin1();
    if (b.size() % 2) b.append('\0');
    return b;
}
QByteArray text(const QByteArray& value) { return value.size() % 2 ? value + ' ' : value; }

// The catalogue's value of an image, read through its rows: Patient and
// Study by the image's study.
QString catalogued(const QString& sop, const QString& column) {
    return DbValue("select " + column +
                       " from dcmImage i join Study s on s.StudyInstanceUID = i.StudyInstanceUID "
                       "join Patient p on p.PatientUID = s.PatientUID where i.SOPInstanceUID = ?",
                   {sop});
}

// A value as the library reads it from the file; "<unread>" when the
// library cannot read the file.
QString libraryValue(const QString& path, const DcmTagKey& tag) {
    DcmFileFormat ff;
    if (ff.loadFile(path.toStdString().c_str()).bad()) return "<unread>";
    OFString v;
    if (ff.getDataset()->findAndGetOFStringArray(tag, v).bad()) return QString();
    return QString::fromLatin1(v.c_str()).trimmed();
}

// The bytes of `levels` sequences (0008,1115), each the one item of the
// sequence around it: in explicit VR (big endian with bigEndian) or in
// implicit VR, of undefined lengths or of defined ones that add up.
QByteArray nestedSequences(int levels, bool implicitVr, bool bigEndian, bool definedLengths) {
    QByteArray b;
    auto number = [&b, bigEndian](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.append(char(v >> (8 * (bigEndian ? bytes - 1 - i : i)) & 0xff));
    };
    const quint32 level = implicitVr ? 16 : 20;  // a sequence's header and its item's
    for (int k = 0; k < levels; ++k) {
        const quint32 inside = quint32(levels - 1 - k) * level;
        number(0x0008, 2);
        number(0x1115, 2);
        if (!implicitVr) {
            b.append("SQ", 2);
            number(0, 2);
        }
        number(definedLengths ? inside + 8 : 0xffffffff, 4);
        number(0xfffe, 2);
        number(0xe000, 2);
        number(definedLengths ? inside : 0xffffffff, 4);
    }
    if (!definedLengths)
        for (int k = 0; k < levels; ++k) {
            number(0xfffe, 2), number(0xe00d, 2), number(0, 4);
            number(0xfffe, 2), number(0xe0dd, 2), number(0, 4);
        }
    return b;
}

// The bytes as a raw deflate stream (the deflated transfer syntax's, padded
// to an even length), with
// `zeros` zero bytes between `before` and `after`. The zeros are not
// compressed one by one: a megabyte of them compressed from a fresh state
// (after a full flush) is the same bytes every time.
QByteArray deflated(const QByteArray& before, qint64 zeros = 0, const QByteArray& after = {}) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    QByteArray out;
    auto put = [&z, &out](const QByteArray& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        char buf[65536];
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            deflate(&z, flush);
            out.append(buf, int(sizeof buf - z.avail_out));
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    put(before, Z_FULL_FLUSH);
    const qint64 block = 1 << 20;
    if (zeros > 0) {
        const int start = int(out.size());
        put(QByteArray(int(std::min(zeros, block)), '\0'), Z_FULL_FLUSH);
        const QByteArray once = out.mid(start);
        for (qint64 done = block; done + block <= zeros; done += block) out += once;
        if (zeros > block && zeros % block) put(QByteArray(int(zeros % block), '\0'), Z_FULL_FLUSH);
    }
    put(after, Z_FINISH);
    deflateEnd(&z);
    // A stream of odd length is padded, as the transfer syntax has it.
    if (out.size() % 2) out.append('\0');
    return out;
}

// A figure of this process's memory from /proc/self/status, in kB.
qint64 memoryKb(const char* field) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
}

class TestReceiverDevices : public QObject {
    Q_OBJECT

    std::unique_ptr<ProgramFolder> m_folder;
    std::unique_ptr<ReceiverDialog> m_window;
    QTemporaryDir m_files;
    int m_port = 0;

    QString receiveFolder() const { return m_folder->file("dicom"); }
    QString file(const QString& name) const { return m_files.filePath(name); }

    // The receiver's window with its service running on a free port,
    // storing under the program folder's dicom/.
    bool startReceiver() {
        m_port = DicomTest::FreePort();
        Profile::WriteString("input", "iport", QString::number(m_port), IniFile::PathOf("options.ini"));
        Profile::WriteString("input", "dir", receiveFolder(), IniFile::PathOf("options.ini"));
        m_window = std::make_unique<ReceiverDialog>();
        SetReceiverMainWindow(m_window.get());
        m_window->OnStartReceive();
        return dicom_storescp_isrunning() == 1;
    }
    // Sends one file on an association that proposes only its class (in
    // the transfer syntax given, or in explicit and implicit VR little
    // endian): the status answered, -1 when none came.
    int send(const QString& path, const QString& sopClass, const QString& syntax = QString()) {
        DicomTest::RawAssociation device;
        if (!(syntax.isEmpty() ? device.Open(m_port, {sopClass})
                               : device.Open(m_port, {sopClass}, QStringLiteral("PELQUIN"), syntax)))
            return -1;
        return device.Store(path);
    }

    // The object of the file was answered `status`: refused, with no row and
    // no file, when the library cannot read it or find its keys (0xC000
    // when it cannot read it through); otherwise stored and catalogued with
    // the library's values, as a file the library reads.
    void storedAsTheLibraryReads(const QString& path, int status) {
        const QString librarySop = libraryValue(path, DCM_SOPInstanceUID);
        const bool readable = librarySop != "<unread>" && !librarySop.isEmpty() &&
                              !libraryValue(path, DCM_StudyInstanceUID).isEmpty() &&
                              !libraryValue(path, DCM_SeriesInstanceUID).isEmpty();
        if (!readable) {
            QVERIFY2(status > 0, qPrintable(QString::number(status, 16)));
            // What the library cannot read through cannot be understood.
            if (librarySop == "<unread>") QCOMPARE(status, int(StoreStatus::CannotUnderstand));
            QCOMPARE(RowCount("dcmImage"), 0);
            QCOMPARE(FilesUnder(receiveFolder()), QStringList());
            return;
        }
        QCOMPARE(status, 0);
        // Whatever is answered success is a file the library reads, and
        // DCMTK's own dump of it ends well.
        for (const QString& stored : FilesUnder(receiveFolder())) {
            QVERIFY2(DcmFileFormat().loadFile(stored.toStdString().c_str()).good(), qPrintable(stored));
            QVERIFY2(DicomTest::RunTool("dcmdump", {stored}), qPrintable(stored));
        }
        QCOMPARE(RowCount("dcmImage"), 1);
        QCOMPARE(DbValue("select SOPInstanceUID from dcmImage"), librarySop);
        const struct {
            const char* column;
            DcmTagKey tag;
        } compared[] = {{"p.PatientID", DCM_PatientID},      {"s.PatientID", DCM_PatientID},
                        {"p.PatientsName", DCM_PatientName}, {"p.PatientsSex", DCM_PatientSex},
                        {"i.Modality", DCM_Modality},        {"i.SeriesNumber", DCM_SeriesNumber},
                        {"i.InstanceNumber", DCM_InstanceNumber}};
        for (const auto& c : compared) {
            QString expected = libraryValue(path, c.tag);
            if (expected.isEmpty()) expected = "<null>";
            QVERIFY2(catalogued(librarySop, c.column) == expected,
                     qPrintable(QString("%1: %2, the library reads %3").arg(c.column, catalogued(librarySop, c.column), expected)));
        }
        const QString stored = ReceivedFiles::ImagePath(receiveFolder(), libraryValue(path, DCM_Modality),
                                                        libraryValue(path, DCM_PatientID),
                                                        libraryValue(path, DCM_SeriesNumber), librarySop);
        QCOMPARE(FilesUnder(receiveFolder()), QStringList{stored});
    }

private Q_SLOTS:
    void initTestCase() { ReceiverTest::InitProgram(); }
    void init() {
        QCOMPARE(ReceiverTest::Start(m_folder), QString());
        ServiceRunning = 0;
        QVERIFY(startReceiver());
    }
    void cleanup() {
        dicom_storescp_terminate();
        for (int i = 0; i < 2000 && !dicom_storescp_wait(10); ++i) QCoreApplication::processEvents();
        SetReceiverMainWindow(nullptr);
        m_window.reset();
        QTRY_VERIFY(Catalogue::WaitForAnnouncements(0));
        Catalogue::Close();
        MsgBoxTest::Uninstall();
        m_folder.reset();
    }

    // Every storage class the library lists is accepted, with a class no
    // library knows (a modality's private one) and verification, however
    // many a device proposes at once; a class of another service is not.
    void everyStorageClassIsAccepted() {
        QVERIFY(!dcmFindNameOfUID(PrivateCtStorage.toLatin1().constData()));
        QStringList classes;
        for (int i = 0; i < numberOfDcmAllStorageSOPClassUIDs; ++i) classes << dcmAllStorageSOPClassUIDs[i];
        classes << PrivateCtStorage << UID_RETIRED_UltrasoundImageStorage << UID_RETIRED_NuclearMedicineImageStorage;
        QVERIFY(classes.size() > 128);
        for (int first = 0; first < classes.size(); first += 120) {
            const QStringList some = classes.mid(first, 120);
            DicomTest::RawAssociation device;
            QVERIFY(device.Open(m_port, some + QStringList{UID_VerificationSOPClass, UID_FINDStudyRootQueryRetrieveInformationModel}));
            for (const QString& c : some)
                QVERIFY2(device.AcceptedSyntax(c) == UID_LittleEndianExplicitTransferSyntax, qPrintable(c));
            QCOMPARE(device.AcceptedSyntax(UID_VerificationSOPClass), QString(UID_LittleEndianExplicitTransferSyntax));
            QCOMPARE(device.AcceptedSyntax(UID_FINDStudyRootQueryRetrieveInformationModel), QString());
        }
        // A device that proposes nothing the receiver takes is rejected.
        DicomTest::RawAssociation other;
        QVERIFY(!other.Open(m_port, {UID_FINDStudyRootQueryRetrieveInformationModel}));
    }

    // A device that proposes only its own class has its objects stored and
    // catalogued, whatever the class.
    void everyStorageClassIsCatalogued_data() {
        QTest::addColumn<QString>("sopClass");
        QTest::addColumn<QString>("modality");
        QTest::newRow("first of the list") << QString(dcmAllStorageSOPClassUIDs[0]) << "OT";
        QTest::newRow("last of the list") << QString(dcmAllStorageSOPClassUIDs[numberOfDcmAllStorageSOPClassUIDs - 1]) << "OT";
        QTest::newRow("x-ray radiofluoroscopic") << QString(UID_XRayRadiofluoroscopicImageStorage) << "RF";
        QTest::newRow("x-ray angiographic") << QString(UID_XRayAngiographicImageStorage) << "XA";
        QTest::newRow("ultrasound multi-frame") << QString(UID_UltrasoundMultiframeImageStorage) << "US";
        QTest::newRow("nuclear medicine") << QString(UID_NuclearMedicineImageStorage) << "NM";
        QTest::newRow("x-ray radiation dose report") << QString(UID_XRayRadiationDoseSRStorage) << "SR";
        QTest::newRow("private CT") << PrivateCtStorage << "CT";
    }
    void everyStorageClassIsCatalogued() {
        QFETCH(QString, sopClass);
        QFETCH(QString, modality);
        const QString sop = DicomTest::NewUid();
        const QString path = file("object.dcm");
        QVERIFY(writeObject(path, {{DCM_SOPClassUID, sopClass}, {DCM_SOPInstanceUID, sop},
                                   {DCM_StudyInstanceUID, DicomTest::NewUid()}, {DCM_SeriesInstanceUID, DicomTest::NewUid()},
                                   {DCM_PatientID, "C-1"}, {DCM_Modality, modality}, {DCM_SeriesNumber, "2"}}));
        QCOMPARE(send(path, sopClass), 0);
        QCOMPARE(catalogued(sop, "i.Attr0"), sopClass);
        QCOMPARE(FilesUnder(receiveFolder()), QStringList{ReceivedFiles::ImagePath(receiveFolder(), modality, "C-1", "2", sop)});
    }

    // A study sent again after its patient ID was corrected: every image is
    // filed under the PatientID its study was first received with, where the
    // workstation builds its path from the Study row, and a copy sent again
    // keeps the file of the first.
    void studyKeepsItsFirstPatientId() {
        const QString study = DicomTest::NewUid(), first = DicomTest::NewUid(), second = DicomTest::NewUid();
        const QString a = file("a.dcm"), b = file("b.dcm"), again = file("again.dcm");
        const QString rf = UID_XRayRadiofluoroscopicImageStorage;
        QVERIFY(writeObject(a, {{DCM_SOPClassUID, rf}, {DCM_SOPInstanceUID, first}, {DCM_StudyInstanceUID, study},
                                {DCM_SeriesInstanceUID, DicomTest::NewUid()}, {DCM_PatientID, "TEMP-7"},
                                {DCM_Modality, "RF"}, {DCM_SeriesNumber, "1"}}));
        QVERIFY(writeObject(b, {{DCM_SOPClassUID, rf}, {DCM_SOPInstanceUID, second}, {DCM_StudyInstanceUID, study},
                                {DCM_SeriesInstanceUID, DicomTest::NewUid()}, {DCM_PatientID, "H-1234"},
                                {DCM_Modality, "RF"}, {DCM_SeriesNumber, "2"}}));
        QVERIFY(writeObject(again, {{DCM_SOPClassUID, rf}, {DCM_SOPInstanceUID, first}, {DCM_StudyInstanceUID, study},
                                    {DCM_SeriesInstanceUID, DicomTest::NewUid()}, {DCM_PatientID, "H-1234"},
                                    {DCM_Modality, "RF"}, {DCM_SeriesNumber, "9"}, {DCM_PatientComments, "again"}}));
        QCOMPARE(send(a, rf), 0);
        QCOMPARE(send(b, rf), 0);
        QCOMPARE(RowCount("Study"), 1);
        QCOMPARE(DbValue("select PatientID from Study"), QString("TEMP-7"));
        const QStringList expected{ReceivedFiles::ImagePath(receiveFolder(), "RF", "TEMP-7", "1", first),
                                   ReceivedFiles::ImagePath(receiveFolder(), "RF", "TEMP-7", "2", second)};
        QCOMPARE(FilesUnder(receiveFolder()), expected);
        const QByteArray firstCopy = ReadFile(expected[0]);

        QCOMPARE(send(again, rf), 0);
        QCOMPARE(RowCount("dcmImage"), 2);
        QCOMPARE(FilesUnder(receiveFolder()), expected);
        QCOMPARE(ReadFile(expected[0]), firstCopy);
        // The list names each file where it was put.
        QTRY_COMPARE(m_window->List()->topLevelItemCount(), 3);
        QCOMPARE(m_window->List()->topLevelItem(0)->text(0), expected[0]);
        QCOMPARE(m_window->List()->topLevelItem(1)->text(0), expected[1]);
    }

    // Damaged heads that a device sends as they are: the catalogue holds
    // what the library reads from the same bytes, and an object the library
    // cannot read, or whose keys it cannot find, is refused and leaves
    // nothing behind. (A data set of odd length never arrives: the library
    // ends the association at its first odd fragment.)
    void damagedHeadsReadAsTheLibraryReads_data() {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("bigEndian");
        // The answer fixed for both byte orders; -1 where only the library's
        // reading of the bytes says.
        QTest::addColumn<int>("answer");
        QTest::newRow("none") << "none" << false << -1;
        QTest::newRow("instance UID twice") << "repeated" << false << -1;
        QTest::newRow("patient ID after the study UID") << "out of order" << false << -1;
        QTest::newRow("modality after the instance number") << "late" << false << -1;
        QTest::newRow("patient ID after the pixel data") << "after pixels" << false << -1;
        QTest::newRow("values of odd length") << "odd" << false << -1;
        QTest::newRow("nested sequences of undefined length") << "nested" << false << -1;
        QTest::newRow("truncated in the pixel data") << "truncated pixels" << false << -1;
        QTest::newRow("truncated in the head") << "truncated head" << false << -1;
        QTest::newRow("stray bytes at the end") << "stray" << false << -1;
        QTest::newRow("a length beyond the end") << "long length" << false << -1;
        // Not a VR of the standard: the library reads a 4-byte length after
        // it, where the quick reader would read a 2-byte one.
        QTest::newRow("unknown VR on the modality") << "unknown VR" << false << -1;
        QTest::newRow("unknown VR inside an item") << "unknown VR in item" << false << -1;
        // Defined lengths that do not add up: the sequence and the data set
        // around it read well, the item inside does not.
        QTest::newRow("an element that overruns its item") << "overrun item" << false << -1;
        QTest::newRow("an item that overruns its sequence") << "overrun sequence" << false << -1;
        QTest::newRow("items short of their sequence") << "short sequence" << false << -1;
        QTest::newRow("sequences of defined length that add up") << "defined" << false << -1;
        // Read as the library reads them whatever the transfer syntax: the
        // same object gets the same answer little and big endian (where
        // the quick reader of little endian files leaves them to the
        // library).
        const struct {
            const char* name;
            const char* damage;
            int answer;
        } bothOrders[] = {
            // The library takes the blank out of the UID.
            {"a blank inside the instance UID", "blank in UID", 0},
            // The library keeps the meta header's transfer syntax, whatever
            // (0002,0010) in the data set says.
            {"meta header attributes in the data set", "meta in data set", 0},
            // The library reads a UN of defined length that its dictionary
            // makes a sequence as one, and refuses what is not.
            {"a sequence sent as UN holding junk", "UN junk", int(StoreStatus::CannotUnderstand)},
            {"a sequence sent as UN holding an item", "UN item", 0},
            {"a private sequence of a known creator sent as UN holding junk", "private UN junk",
             int(StoreStatus::CannotUnderstand)},
        };
        for (const auto& c : bothOrders) {
            QTest::newRow(c.name) << c.damage << false << c.answer;
            QTest::newRow(qPrintable(QString(c.name) + ", big endian")) << c.damage << true << c.answer;
        }
    }
    void damagedHeadsReadAsTheLibraryReads() {
        QFETCH(QString, damage);
        QFETCH(bool, bigEndian);
        QFETCH(int, answer);
        auto el = [bigEndian](quint16 group, quint16 element, const char* vr, const QByteArray& value) {
            return Element(group, element, vr, value, bigEndian);
        };
        const QString ct = UID_CTImageStorage;
        const QString sop = DicomTest::NewUid(), study = DicomTest::NewUid(), series = DicomTest::NewUid();
        const QByteArray classElement = el(0x0008, 0x0016, "UI", uid(ct));
        const QByteArray sopElement =
            el(0x0008, 0x0018, "UI", uid(damage == "blank in UID" ? sop.left(12) + ' ' + sop.mid(12) : sop));
        const QByteArray modality = el(0x0008, 0x0060, damage == "unknown VR" ? "XX" : "CS", text("CT"));
        QByteArray name = el(0x0010, 0x0010, "PN", text("Wang^Wei"));
        const QByteArray patientId = el(0x0010, 0x0020, "LO", damage == "odd" ? QByteArray("P-1") : text("P-1"));
        const QByteArray sex = el(0x0010, 0x0040, "CS", text("M"));
        const QByteArray studyElement = el(0x0020, 0x000d, "UI", uid(study));
        const QByteArray seriesElement = el(0x0020, 0x000e, "UI", uid(series));
        const QByteArray seriesNumber = el(0x0020, 0x0011, "IS", text("3"));
        const QByteArray instanceNumber = el(0x0020, 0x0013, "IS", text("7"));
        const QByteArray rows = el(0x0028, 0x0010, "US", bigEndian ? QByteArray("\x00\x02", 2) : QByteArray("\x02\x00", 2));
        QByteArray pixels = el(0x7fe0, 0x0010, "OW", QByteArray(8, '\x11'));
        QByteArray nested;
        if (damage == "nested") {
            nested = DicomTest::UndefinedLength(0x0008, 0x1115, "SQ") + DicomTest::UndefinedLength(0xfffe, 0xe000, "") +
                     DicomTest::UndefinedLength(0x0008, 0x1140, "SQ") + DicomTest::UndefinedLength(0xfffe, 0xe000, "") +
                     Element(0x0008, 0x1155, "UI", uid("1.2.3.4")) +
                     QByteArray("\xfe\xff\x0d\xe0\0\0\0\0\xfe\xff\xdd\xe0\0\0\0\0", 16) +
                     QByteArray("\xfe\xff\x0d\xe0\0\0\0\0\xfe\xff\xdd\xe0\0\0\0\0", 16);
        }
        if (damage == "odd") name = Element(0x0010, 0x0010, "PN", "Wang^We");
        // A referenced image sequence of defined length, its one item of
        // defined length (each as damaged), in the data set's order.
        auto item = [](const QByteArray& contents, int length) {
            QByteArray b("\xfe\xff\x00\xe0", 4);
            b += QByteArray(4, '\0');
            qToLittleEndian<quint32>(quint32(length), b.data() + 4);
            return b + contents;
        };
        auto definedSequence = [](quint16 element, const QByteArray& items, int length) {
            QByteArray b = Element(0x0008, element, "SQ", items);
            qToLittleEndian<quint32>(quint32(length), b.data() + 8);
            return b;
        };
        const QByteArray reference =
            Element(0x0008, 0x1150, "UI", uid(ct)) + Element(0x0008, 0x1155, "UI", uid("1.2.3.4"));
        QByteArray referenced;
        if (damage == "unknown VR in item") {
            const QByteArray inner =
                Element(0x0008, 0x1150, "UI", uid(ct)) + Element(0x0008, 0x1155, "HS", uid("1.2.3.4"));
            referenced = definedSequence(0x1140, item(inner, inner.size()), inner.size() + 8);
        } else if (damage == "overrun item") {
            // The item ends four bytes inside its last element.
            referenced = definedSequence(0x1140, item(reference, reference.size() - 4), reference.size() + 8);
        } else if (damage == "overrun sequence") {
            referenced = definedSequence(0x1140, item(reference, reference.size()), reference.size() + 4);
        } else if (damage == "short sequence") {
            referenced = definedSequence(0x1140, item(reference, reference.size()), reference.size() + 16) +
                         QByteArray(8, '\0');
        } else if (damage == "defined") {
            const QByteArray inner = definedSequence(0x1140, item(reference, reference.size()), reference.size() + 8);
            referenced = definedSequence(0x1115, item(inner, inner.size()), inner.size() + 8);
        }
        // A UN value holds implicit VR little endian in either byte order.
        using DicomTest::ImplicitElement;
        const QByteArray junk("abcdefgh");
        if (damage == "UN junk") referenced = el(0x0008, 0x1140, "UN", junk);
        if (damage == "UN item")
            referenced = el(0x0008, 0x1140, "UN",
                            ImplicitElement(0xfffe, 0xe000, ImplicitElement(0x0008, 0x1150, uid(ct)) +
                                                                ImplicitElement(0x0008, 0x1155, uid("1.2.3.4"))));
        // DCMTK's own private dictionary makes (0009,"DCMTK_ANONYMIZER",00)
        // a sequence.
        if (damage == "private UN junk")
            referenced = el(0x0009, 0x0010, "LO", "DCMTK_ANONYMIZER") + el(0x0009, 0x1000, "UN", junk);

        QByteArray head = classElement + sopElement;
        if (damage == "repeated") head += Element(0x0008, 0x0018, "UI", uid(DicomTest::NewUid()));
        if (damage != "late") head += modality;
        head += nested + referenced + name;
        if (damage != "out of order" && damage != "after pixels") head += patientId;
        head += sex + studyElement;
        if (damage == "out of order") head += patientId;
        head += seriesElement + seriesNumber + instanceNumber;
        if (damage == "late") head += modality;
        head += rows;
        if (damage == "meta in data set") {
            // Data set attributes of the meta header that name implicit VR,
            // then an empty date whose explicit header, read as implicit VR,
            // gives a length that ends at the file's last byte, the pixel
            // data filling it up: read as implicit VR the file reads through
            // with no value where the library finds them all.
            const QByteArray date = el(0x0008, 0x0012, "DA", QByteArray());
            const int implicitLength = 'D' | 'A' << 8;
            pixels = el(0x7fe0, 0x0010, "OW", QByteArray(implicitLength - (date.size() - 8) - head.size() - 12, '\x11'));
            head = el(0x0002, 0x0010, "UI", uid(UID_LittleEndianImplicitTransferSyntax)) + date + head;
        }
        QByteArray data = head + pixels;
        if (damage == "after pixels") data += patientId;
        if (damage == "truncated pixels") data.chop(4);
        if (damage == "truncated head") data = head.left(head.indexOf(patientId) + 10);
        if (damage == "stray") data += QByteArray(2, '\0');
        if (damage == "long length") {
            // The pixel data says 4096 bytes and holds 8.
            QByteArray longer = pixels;
            longer.replace(8, 4, QByteArray("\x00\x10\x00\x00", 4));
            data = head + longer;
        }

        const QString path = file("damaged.dcm");
        const QString syntax = bigEndian ? UID_BigEndianExplicitTransferSyntax : UID_LittleEndianExplicitTransferSyntax;
        QVERIFY(DicomTest::WriteRawFile(path, ct, sop, syntax, data));
        const int status = send(path, ct, syntax);
        if (answer >= 0) QCOMPARE(status, answer);
        storedAsTheLibraryReads(path, status);
    }

    // The same in implicit VR, where the library knows each value's VR from
    // its dictionary (a private one's by the creator of its block): a value
    // it takes for a sequence is read as one, whatever its bytes, and one
    // it takes for text is not, whatever its length.
    void implicitHeadsReadAsTheLibraryReads_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("none") << "none";
        QTest::newRow("sequences that add up") << "sequences";
        QTest::newRow("a sequence holding no items") << "not items";
        QTest::newRow("an element that overruns its item") << "overrun item";
        QTest::newRow("a private sequence of a known creator holding no items") << "private not items";
        QTest::newRow("a private value of a creator no dictionary knows") << "private unknown";
        QTest::newRow("a private value with no creator") << "private alone";
        QTest::newRow("a known creator named in the item only") << "creator in item";
        QTest::newRow("text of undefined length") << "undefined text";
        QTest::newRow("a value no dictionary knows, of undefined length") << "undefined unknown";
    }
    void implicitHeadsReadAsTheLibraryReads() {
        QFETCH(QString, damage);
        using DicomTest::ImplicitElement;
        const QString ct = UID_CTImageStorage;
        const QString sop = DicomTest::NewUid();
        auto item = [](const QByteArray& contents) { return ImplicitElement(0xfffe, 0xe000, contents); };
        const QByteArray reference =
            ImplicitElement(0x0008, 0x1150, uid(ct)) + ImplicitElement(0x0008, 0x1155, uid("1.2.3.4"));
        const QByteArray junk("abcdefgh");
        QByteArray extra, privateBlock;
        if (damage == "sequences") extra = ImplicitElement(0x0008, 0x1140, item(reference) + item(reference));
        if (damage == "not items") extra = ImplicitElement(0x0008, 0x1140, junk);
        if (damage == "overrun item") {
            QByteArray shortItem = item(reference);
            qToLittleEndian<quint32>(quint32(reference.size() - 4), shortItem.data() + 4);
            extra = ImplicitElement(0x0008, 0x1140, shortItem);
        }
        if (damage == "undefined text") extra = ImplicitElement(0x0008, 0x1030, item(reference), true) +
                                                QByteArray("\xfe\xff\xdd\xe0\0\0\0\0", 8);
        if (damage == "undefined unknown") extra = ImplicitElement(0x0008, 0x9999, item(reference), true) +
                                                   QByteArray("\xfe\xff\xdd\xe0\0\0\0\0", 8);
        // DCMTK's own private dictionary makes (0009,"DCMTK_ANONYMIZER",00)
        // a sequence.
        if (damage == "private not items")
            privateBlock = ImplicitElement(0x0009, 0x0010, "DCMTK_ANONYMIZER") + ImplicitElement(0x0009, 0x1000, junk);
        if (damage == "private unknown")
            privateBlock = ImplicitElement(0x0009, 0x0010, "SOMEONE ") + ImplicitElement(0x0009, 0x1000, junk);
        if (damage == "private alone") privateBlock = ImplicitElement(0x0009, 0x1000, junk);
        if (damage == "creator in item")
            extra = ImplicitElement(0x0008, 0x1140,
                                    item(reference + ImplicitElement(0x0009, 0x0010, "DCMTK_ANONYMIZER") +
                                         ImplicitElement(0x0009, 0x1000, junk)));
        const QByteArray data = ImplicitElement(0x0008, 0x0016, uid(ct)) + ImplicitElement(0x0008, 0x0018, uid(sop)) +
                                ImplicitElement(0x0008, 0x0060, text("CT")) + extra + privateBlock +
                                ImplicitElement(0x0010, 0x0010, text("Wang^Wei")) +
                                ImplicitElement(0x0010, 0x0020, text("P-1")) +
                                ImplicitElement(0x0020, 0x000d, uid(DicomTest::NewUid())) +
                                ImplicitElement(0x0020, 0x000e, uid(DicomTest::NewUid())) +
                                ImplicitElement(0x0020, 0x0011, text("3"));
        const QString path = file("implicit.dcm");
        QVERIFY(DicomTest::WriteRawFile(path, ct, sop, UID_LittleEndianImplicitTransferSyntax, data));
        DicomTest::RawAssociation device;
        QVERIFY(device.Open(m_port, {ct}, QStringLiteral("PELQUIN"), true));
        QCOMPARE(device.AcceptedSyntax(ct), QString(UID_LittleEndianImplicitTransferSyntax));
        const int status = device.Store(path);
        // Released, the association has finished with the object.
        device.Release();
        storedAsTheLibraryReads(path, status);
    }

    // Text columns hold UTF-8 only: a value in a VR that is not a text VR
    // is read in the object's character set too, and bytes that no
    // character set explains become U+FFFD, never raw bytes.
    void onlyUtf8IsCatalogued_data() {
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QByteArray>("nameElement");
        QTest::addColumn<QByteArray>("sexElement");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sex");
        QTest::newRow("a Chinese name sent as UI")
            << "GB18030" << Element(0x0010, 0x0010, "UI", text("\xd5\xc5\xc8\xfd^\xc0\xee")) << Element(0x0010, 0x0040, "CS", text("M"))
            << "张三^李" << "M";
        QTest::newRow("a code string with accents")
            << "ISO_IR 100" << Element(0x0010, 0x0010, "PN", text("Buc^J\xe9r\xf4me")) << Element(0x0010, 0x0040, "CS", text("\xc9"))
            << "Buc^Jérôme" << "É";
        QTest::newRow("bytes of no character set, sent as UN")
            << "" << Element(0x0010, 0x0010, "UN", text("A\xff\xfe")) << Element(0x0010, 0x0040, "CS", text("\xff"))
            << "" << "";
    }
    void onlyUtf8IsCatalogued() {
        QFETCH(QString, charset);
        QFETCH(QByteArray, nameElement);
        QFETCH(QByteArray, sexElement);
        QFETCH(QString, name);
        QFETCH(QString, sex);
        const QString ct = UID_CTImageStorage;
        const QString sop = DicomTest::NewUid();
        QByteArray data;
        if (!charset.isEmpty()) data += Element(0x0008, 0x0005, "CS", text(charset.toLatin1()));
        data += Element(0x0008, 0x0016, "UI", uid(ct)) + Element(0x0008, 0x0018, "UI", uid(sop)) + nameElement +
                Element(0x0010, 0x0020, "LO", text("U-1")) + sexElement +
                Element(0x0020, 0x000d, "UI", uid(DicomTest::NewUid())) + Element(0x0020, 0x000e, "UI", uid(DicomTest::NewUid()));
        const QString path = file("text.dcm");
        QVERIFY(DicomTest::WriteRawFile(path, ct, sop, UID_LittleEndianExplicitTransferSyntax, data));
        QCOMPARE(send(path, ct), 0);
        for (const char* column : {"PatientsName", "PatientsSex"}) {
            const QByteArray stored = QByteArray::fromHex(DbValue(QString("select hex(%1) from Patient").arg(column)).toLatin1());
            QVERIFY2(Gbk::IsUtf8(stored), column);
        }
        if (!name.isEmpty()) QCOMPARE(DbValue("select PatientsName from Patient"), name);
        if (!sex.isEmpty()) QCOMPARE(DbValue("select PatientsSex from Patient"), sex);
    }

    // Sequences nested far deeper than any real object's: the library's
    // reader would go down its stack a level each, until the receiver and
    // every association in it died. The object is refused unread, whatever
    // its encoding and whichever reader would have had it, nothing of it
    // stays, and the receiver goes on serving. Nesting as deep as a real
    // object's, or deeper, is still stored, also where the library reads
    // it among many items.
    void deepNestingIsRefused_data() {
        QTest::addColumn<int>("levels");
        QTest::addColumn<QString>("syntax");
        QTest::addColumn<bool>("definedLengths");
        // A top-level attribute out of order leaves the object to the
        // library's reader.
        QTest::addColumn<bool>("outOfOrder");
        QTest::addColumn<int>("flatItems");  // items of one more sequence beside the nesting
        QTest::addColumn<int>("answer");
        const int refused = StoreStatus::CannotUnderstand;
        const QString el = UID_LittleEndianExplicitTransferSyntax, il = UID_LittleEndianImplicitTransferSyntax,
                      eb = UID_BigEndianExplicitTransferSyntax, df = UID_DeflatedExplicitVRLittleEndianTransferSyntax;
        QTest::newRow("20000, undefined lengths") << 20000 << el << false << false << 0 << refused;
        QTest::newRow("20000, defined lengths") << 20000 << el << true << false << 0 << refused;
        QTest::newRow("20000, implicit VR") << 20000 << il << false << false << 0 << refused;
        QTest::newRow("20000, deflated") << 20000 << df << false << false << 0 << refused;
        QTest::newRow("20000, big endian") << 20000 << eb << false << false << 0 << refused;
        QTest::newRow("20000, out of order") << 20000 << el << false << true << 0 << refused;
        QTest::newRow("20000, deflated, out of order") << 200 << df << false << true << 0 << refused;
        QTest::newRow("100000, out of order") << 100000 << el << false << true << 0 << refused;
        QTest::newRow("just too deep") << DicomScan::MaxNesting + 1 << el << false << false << 0 << refused;
        QTest::newRow("just too deep, big endian") << DicomScan::MaxNesting + 1 << eb << false << false << 0 << refused;
        QTest::newRow("deepest taken") << DicomScan::MaxNesting << el << false << false << 0 << 0;
        QTest::newRow("deepest taken, big endian") << DicomScan::MaxNesting << eb << false << false << 0 << 0;
        QTest::newRow("deepest taken among many items, big endian") << DicomScan::MaxNesting << eb << false << false << 3000 << 0;
        QTest::newRow("deepest taken, deflated, out of order") << DicomScan::MaxNesting << df << true << true << 300 << 0;
    }
    void deepNestingIsRefused() {
        QFETCH(int, levels);
        QFETCH(QString, syntax);
        QFETCH(bool, definedLengths);
        QFETCH(bool, outOfOrder);
        QFETCH(int, flatItems);
        QFETCH(int, answer);
        const bool implicitVr = syntax == UID_LittleEndianImplicitTransferSyntax;
        const bool bigEndian = syntax == UID_BigEndianExplicitTransferSyntax;
        auto el = [&](quint16 group, quint16 element, const char* vr, const QByteArray& value) {
            return implicitVr ? DicomTest::ImplicitElement(group, element, value) : Element(group, element, vr, value, bigEndian);
        };
        const QString ct = UID_CTImageStorage;
        const QString sop = DicomTest::NewUid();
        QByteArray flat;
        for (int i = 0; i < flatItems; ++i) flat += nestedSequences(1, implicitVr, bigEndian, true).mid(implicitVr ? 8 : 12);
        if (flatItems) {
            QByteArray header = el(0x0008, 0x1140, "SQ", QByteArray());
            header.chop(4);
            for (int i = 0; i < 4; ++i) header.append(char(0xff));
            flat = header + flat + QByteArray("\xfe\xff\xdd\xe0\0\0\0\0", 8);
            if (bigEndian) flat.replace(flat.size() - 8, 4, QByteArray("\xff\xfe\xe0\xdd", 4));
        }
        const QByteArray patientId = el(0x0010, 0x0020, "LO", text("N-1"));
        const QByteArray study = el(0x0020, 0x000d, "UI", uid(DicomTest::NewUid()));
        const QByteArray data = el(0x0008, 0x0016, "UI", uid(ct)) + el(0x0008, 0x0018, "UI", uid(sop)) +
                                el(0x0008, 0x0060, "CS", text("CT")) +
                                nestedSequences(levels, implicitVr, bigEndian, definedLengths) + flat +
                                el(0x0010, 0x0010, "PN", text("Deep^Nest")) + (outOfOrder ? study + patientId : patientId + study) +
                                el(0x0020, 0x000e, "UI", uid(DicomTest::NewUid())) + el(0x0020, 0x0011, "IS", text("1"));
        const QString path = file("nested.dcm");
        const bool deflate = syntax == UID_DeflatedExplicitVRLittleEndianTransferSyntax;
        QVERIFY(DicomTest::WriteRawFile(path, ct, sop, syntax, deflate ? deflated(data) : data));
        QCOMPARE(send(path, ct, syntax), answer);
        if (answer != 0) {
            QCOMPARE(RowCount("dcmImage"), 0);
            QCOMPARE(FilesUnder(receiveFolder()), QStringList());
        } else {
            QCOMPARE(catalogued(sop, "p.PatientID"), QString("N-1"));
        }
        // The receiver serves on.
        const QString after = file("after.dcm");
        QVERIFY(DicomTest::MakeImage(after, {{"PatientID", "N-2"}, {"Modality", "CR"}}));
        QCOMPARE(DicomTest::Send(m_port, {after}).responses(), QList<bool>({true}));
    }

    // A deflated object a megabyte long that inflates to a gigabyte, in a
    // value before the attributes the catalogue takes or in its pixel data:
    // its attributes are read as it inflates, a buffer at a time, its pixel
    // data not at all, so that the receiver's memory stays where it was;
    // the object is stored as it was sent. One whose attributes are out of
    // order, which only the library's reader reads (inflating all of it
    // into memory), is refused unread.
    void deflatedObjectIsNotInflatedIntoMemory_data() {
        QTest::addColumn<bool>("inPixelData");
        QTest::addColumn<bool>("outOfOrder");
        QTest::newRow("a private value before the patient") << false << false;
        QTest::newRow("the pixel data") << true << false;
        QTest::newRow("the pixel data, out of order") << true << true;
    }
    void deflatedObjectIsNotInflatedIntoMemory() {
        QFETCH(bool, inPixelData);
        QFETCH(bool, outOfOrder);
        const qint64 inflated = qint64(1) << 30;
        const QString ct = UID_CTImageStorage;
        const QString sop = DicomTest::NewUid();
        QByteArray head = Element(0x0008, 0x0016, "UI", uid(ct)) + Element(0x0008, 0x0018, "UI", uid(sop)) +
                          Element(0x0008, 0x0060, "CS", text("CT"));
        const QByteArray patientId = Element(0x0010, 0x0020, "LO", text("Z-1"));
        const QByteArray study = Element(0x0020, 0x000d, "UI", uid(DicomTest::NewUid()));
        QByteArray tail = Element(0x0010, 0x0010, "PN", text("Wei^Zheng")) +
                          (outOfOrder ? study + patientId : patientId + study) +
                          Element(0x0020, 0x000e, "UI", uid(DicomTest::NewUid())) + Element(0x0020, 0x0011, "IS", text("2"));
        QByteArray big = Element(inPixelData ? 0x7fe0 : 0x0009, inPixelData ? 0x0010 : 0x1010, "OB", QByteArray());
        qToLittleEndian<quint32>(quint32(inflated), big.data() + 8);
        QByteArray bytes;
        if (inPixelData) {
            bytes = deflated(head + tail + big, inflated);
        } else {
            head += Element(0x0009, 0x0010, "LO", text("BOMB")) + big;
            bytes = deflated(head, inflated, tail);
        }
        QVERIFY(bytes.size() < 4 << 20);
        const QString path = file("deflated.dcm");
        QVERIFY(DicomTest::WriteRawFile(path, ct, sop, UID_DeflatedExplicitVRLittleEndianTransferSyntax, bytes));

        // The peak of this process's memory from here on.
        QFile clear("/proc/self/clear_refs");
        QVERIFY(clear.open(QIODevice::WriteOnly) && clear.write("5") == 1);
        clear.close();
        const qint64 before = memoryKb("VmRSS:");
        QCOMPARE(send(path, ct, UID_DeflatedExplicitVRLittleEndianTransferSyntax),
                 outOfOrder ? int(StoreStatus::CannotUnderstand) : 0);
        const qint64 peak = memoryKb("VmHWM:");
        QVERIFY2(peak - before < 250 * 1024, qPrintable(QString("%1 MB more").arg((peak - before) / 1024)));
        if (outOfOrder) {
            QCOMPARE(RowCount("dcmImage"), 0);
            QCOMPARE(FilesUnder(receiveFolder()), QStringList());
            return;
        }
        QCOMPARE(catalogued(sop, "p.PatientID"), QString("Z-1"));
        QCOMPARE(catalogued(sop, "p.PatientsName"), QString("Wei^Zheng"));
        const QStringList stored = FilesUnder(receiveFolder());
        QCOMPARE(stored.size(), 1);
        QVERIFY(ReadFile(stored[0]).endsWith(bytes));
    }

    // A command that names another object than the data set it carries:
    // the sender would be told that an instance is stored that no row and
    // no file has. Refused, nothing stored, as the library's own storage
    // service refuses it.
    void commandNamingAnotherObjectIsRefused_data() {
        QTest::addColumn<bool>("otherInstance");
        QTest::newRow("another instance") << true;
        QTest::newRow("another class") << false;
    }
    void commandNamingAnotherObjectIsRefused() {
        QFETCH(bool, otherInstance);
        const QString ct = UID_CTImageStorage, mr = UID_MRImageStorage;
        const QString named = DicomTest::NewUid(), carried = otherInstance ? DicomTest::NewUid() : named;
        const QByteArray data = Element(0x0008, 0x0016, "UI", uid(otherInstance ? ct : mr)) +
                                Element(0x0008, 0x0018, "UI", uid(carried)) + Element(0x0010, 0x0020, "LO", text("M-1")) +
                                Element(0x0020, 0x000d, "UI", uid(DicomTest::NewUid())) +
                                Element(0x0020, 0x000e, "UI", uid(DicomTest::NewUid()));
        const QString path = file("mismatch.dcm");
        QVERIFY(DicomTest::WriteRawFile(path, ct, named, UID_LittleEndianExplicitTransferSyntax, data));
        QCOMPARE(send(path, ct), int(StoreStatus::DataSetMismatch));
        QCOMPARE(RowCount("dcmImage"), 0);
        QCOMPARE(RowCount("Patient"), 0);
        QCOMPARE(FilesUnder(receiveFolder()), QStringList());
    }

    // Chinese names as devices send them: in GBK, with no character set
    // declared or under a name that no standard has. The object is read one
    // way for all its values, as the device wrote it: a short GBK name is
    // often well-formed UTF-8 by chance (郑伟 would be read "֣ΰ"), so its
    // other values decide. An object in real UTF-8 without a declaration
    // stays UTF-8.
    void chineseNamesAsDevicesSendThem_data() {
        QTest::addColumn<QString>("charset");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<bool>("bigEndian");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QString>("expectedDescription");
        const QByteArray chest = Gbk::Encode("胸部正位");
        for (const QString& n : {QString("郑伟"), QString("谢强"), QString("郑英")}) {
            QVERIFY(Gbk::IsUtf8(Gbk::Encode(n)));
            QTest::newRow(qPrintable("undeclared, " + n)) << "" << Gbk::Encode(n) << chest << false << n << "胸部正位";
        }
        QTest::newRow("undeclared, big endian") << "" << Gbk::Encode("郑伟") << chest << true << "郑伟" << "胸部正位";
        QTest::newRow("undeclared, the name alone in GBK") << "" << Gbk::Encode("张三") << QByteArray("CHEST") << false << "张三" << "CHEST";
        QTest::newRow("undeclared UTF-8") << "" << QString("郑伟").toUtf8() << QString("胸部正位").toUtf8() << false << "郑伟" << "胸部正位";
        for (const char* term : {"GB2312", "ISO_IR 58", "ISO 2022 IR 58", "gb18030", "Gbk", "GBK"})
            QTest::newRow(term) << term << Gbk::Encode("郑伟") << QByteArray("CHEST") << false << "郑伟" << "CHEST";
        QTest::newRow("ISO 2022 IR 58, big endian")
            << "ISO 2022 IR 58" << Gbk::Encode("谢强") << chest << true << "谢强" << "胸部正位";
    }
    void chineseNamesAsDevicesSendThem() {
        QFETCH(QString, charset);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, description);
        QFETCH(bool, bigEndian);
        QFETCH(QString, expectedName);
        QFETCH(QString, expectedDescription);
        const QString ct = UID_CTImageStorage;
        const QString sop = DicomTest::NewUid();
        QByteArray data;
        if (!charset.isEmpty()) data += Element(0x0008, 0x0005, "CS", text(charset.toLatin1()), bigEndian);
        data += Element(0x0008, 0x0016, "UI", uid(ct), bigEndian) + Element(0x0008, 0x0018, "UI", uid(sop), bigEndian) +
                Element(0x0008, 0x1030, "LO", text(description), bigEndian) + Element(0x0010, 0x0010, "PN", text(name), bigEndian) +
                Element(0x0010, 0x0020, "LO", text("G-1"), bigEndian) +
                Element(0x0020, 0x000d, "UI", uid(DicomTest::NewUid()), bigEndian) +
                Element(0x0020, 0x000e, "UI", uid(DicomTest::NewUid()), bigEndian);
        const QString syntax = bigEndian ? UID_BigEndianExplicitTransferSyntax : UID_LittleEndianExplicitTransferSyntax;
        const QString path = file("gbk.dcm");
        QVERIFY(DicomTest::WriteRawFile(path, ct, sop, syntax, data));
        QCOMPARE(send(path, ct, syntax), 0);
        QCOMPARE(catalogued(sop, "p.PatientsName"), expectedName);
        QCOMPARE(catalogued(sop, "s.Attr57"), expectedDescription);
    }

    // Associations that negotiate and then say nothing fill every place;
    // once they have waited a moment, a device that comes later takes the
    // place of the one silent longest instead of being refused.
    void idleAssociationsGiveWay() {
        const QString a = file("a.dcm");
        QVERIFY(DicomTest::MakeImage(a, {{"PatientID", "I2"}, {"Modality", "CR"}}));
        std::vector<std::unique_ptr<DicomTest::RawAssociation>> idle;
        QElapsedTimer opening;
        opening.start();
        for (int i = 0; i < 64; ++i) {
            idle.push_back(std::make_unique<DicomTest::RawAssociation>());
            QVERIFY(idle.back()->Open(m_port, {UID_SecondaryCaptureImageStorage}));
        }
        // Every place is taken by an association silent for a moment only
        // (unless opening them took so long that the first waited enough).
        DicomTest::RawAssociation early;
        const bool refused = !early.Open(m_port, {UID_SecondaryCaptureImageStorage});
        if (opening.elapsed() < StorageService::SilentWhenFullMs) QVERIFY(refused);
        QTest::qWait(int(StorageService::SilentWhenFullMs) + 500);
        QElapsedTimer t;
        t.start();
        QCOMPARE(DicomTest::Send(m_port, {a}).responses(), QList<bool>({true}));
        QCOMPARE(RowCount("dcmImage"), 1);
        QCOMPARE(DicomTest::Echo(m_port).exitCode, 0);
        QVERIFY2(t.elapsed() < 20000, qPrintable(QString::number(t.elapsed())));
    }

    // Associations that stop in the middle of an object (a device whose
    // link broke) fill every place; once the first has been silent long
    // enough, a device that comes later takes its place and is stored, and
    // the object cut off leaves neither a file nor rows.
    void stalledAssociationsGiveWay() {
        const QString a = file("a.dcm");
        const QString b = file("b.dcm");
        QVERIFY(DicomTest::MakeImage(a, {{"PatientID", "S1"}, {"Modality", "CR"}}));
        QVERIFY(DicomTest::MakeImage(b, {{"PatientID", "S2"}, {"Modality", "CR"}}, 64, 64));
        auto incoming = [this] {
            return QDir(receiveFolder()).entryList({".incoming-*.part"}, QDir::Files | QDir::Hidden);
        };
        QString first;
        std::vector<std::unique_ptr<DicomTest::RawAssociation>> stalled;
        for (int i = 0; i < StorageService::MaxAssociations; ++i) {
            stalled.push_back(std::make_unique<DicomTest::RawAssociation>());
            QVERIFY(stalled.back()->Open(m_port, {UID_SecondaryCaptureImageStorage}));
            QVERIFY(stalled.back()->StoreUnfinished(b));
            if (i == 0) {
                // The one silent longest.
                QTRY_COMPARE_WITH_TIMEOUT(incoming().size(), 1, 20000);
                first = incoming().value(0);
                // Held by the receiver while it comes in: another receiver's
                // start on this folder leaves it alone.
                QTRY_VERIFY_WITH_TIMEOUT(LockHeld(receiveFolder() + "/" + first), 20000);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(incoming().size(), StorageService::MaxAssociations, 20000);
        QTest::qWait(int(StorageService::SilentWhenFullMs) + 500);
        QCOMPARE(DicomTest::Send(m_port, {a}).responses(), QList<bool>({true}));
        QCOMPARE(RowCount("dcmImage"), 1);
        QCOMPARE(DbValue("select PatientID from Study"), QString("S1"));
        QTRY_COMPARE_WITH_TIMEOUT(incoming().size(), StorageService::MaxAssociations - 1, 20000);
        QVERIFY(!incoming().contains(first));
        QCOMPARE(FilesUnder(receiveFolder()).filter("/CR/").size(), 1);
        QCOMPARE(RowCount("Patient"), 1);
    }
};

QTEST_MAIN(TestReceiverDevices)
#include "tst_receiver_devices.moc"
