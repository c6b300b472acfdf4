#include "platform/storage.h"
#include "platform/gbk.h"
#include "platform/storagepaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcostrmf.h"
#include "dcmtk/dcmdata/dcspchrs.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmnet/dcmtrans.h"
#include "dcmtk/dcmnet/dulstruc.h"
#include "dcmtk/dcmnet/assoc.h"
#include "dcmtk/dcmnet/dimse.h"
#include "dcmtk/dcmnet/scpthrd.h"
#include "dcmtk/oflog/oflog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// ---------------------------------------------------------------- attributes

const std::array<DcmTagKey, DicomAttributeRecord::SlotCount>& slotTags() {
    static const std::array<DcmTagKey, DicomAttributeRecord::SlotCount> tags = {
        DCM_SOPClassUID,                         // 0
        DCM_SOPInstanceUID,                      // 1
        DCM_StudyInstanceUID,                    // 2
        DCM_SeriesInstanceUID,                   // 3
        DCM_PatientID,                           // 4
        DCM_PatientName,                         // 5
        DCM_PatientSex,                          // 6
        DCM_PatientBirthDate,                    // 7
        DCM_PatientBirthTime,                    // 8
        DCM_PatientAge,                          // 9
        DCM_StudyDate,                           // 10
        DCM_StudyTime,                           // 11
        DCM_AccessionNumber,                     // 12
        DCM_Modality,                            // 13
        DCM_InstanceNumber,                      // 14
        DCM_ImageType,                           // 15
        DCM_ContentDate,                         // 16
        DCM_ContentTime,                         // 17
        DCM_AcquisitionDate,                     // 18
        DCM_AcquisitionTime,                     // 19
        DCM_Rows,                                // 20
        DCM_Columns,                             // 21
        DCM_BitsAllocated,                       // 22
        DCM_BitsStored,                          // 23
        DCM_HighBit,                             // 24
        DCM_PixelRepresentation,                 // 25
        DCM_SamplesPerPixel,                     // 26
        DCM_PhotometricInterpretation,           // 27
        DCM_NumberOfFrames,                      // 28
        DCM_PixelSpacing,                        // 29
        DCM_ImagerPixelSpacing,                  // 30
        DCM_WindowCenter,                        // 31
        DCM_WindowWidth,                         // 32
        DCM_RescaleIntercept,                    // 33
        DCM_RescaleSlope,                        // 34
        DCM_KVP,                                 // 35
        DCM_ExposureTime,                        // 36
        DCM_XRayTubeCurrent,                     // 37
        DCM_Exposure,                            // 38
        DCM_ImageComments,                       // 39
        DCM_TransferSyntaxUID,                   // 40: the transfer syntax it was received in
        DCM_SeriesNumber,                        // 41
        DCM_SeriesDate,                          // 42
        DCM_SeriesTime,                          // 43
        DCM_SeriesDescription,                   // 44
        DCM_ImagePositionPatient,                // 45
        DCM_ImageOrientationPatient,             // 46
        DCM_SliceThickness,                      // 47
        DCM_SliceLocation,                       // 48
        DCM_ProtocolName,                        // 49
        DCM_PatientPosition,                     // 50
        DCM_AcquisitionNumber,                   // 51
        DCM_RETIRED_OtherPatientIDs,             // 52
        DCM_OtherPatientNames,                   // 53
        DCM_EthnicGroup,                         // 54
        DCM_PatientComments,                     // 55
        DCM_StudyID,                             // 56
        DCM_StudyDescription,                    // 57
        DCM_ReferringPhysicianName,              // 58
        DCM_InstitutionName,                     // 59
        DCM_InstitutionalDepartmentName,         // 60
        DCM_PatientSize,                         // 61
        DCM_PatientWeight,                       // 62
        DCM_AdditionalPatientHistory,            // 63
        DCM_NameOfPhysiciansReadingStudy,        // 64
        DCM_AdmittingDiagnosesDescription,       // 65
        DCM_BodyPartExamined,                    // 66
        DCM_StationName,                         // 67
        DCM_Manufacturer,                        // 68
        DCM_ViewPosition,                        // 69
        DCM_Laterality,                          // 70
        DCM_OperatorsName,                       // 71
        DCM_PerformingPhysicianName,             // 72
        DCM_PerformedProcedureStepDescription,   // 73
        DCM_FrameOfReferenceUID,                 // 74
    };
    return tags;
}

bool isAscii(const OFString& s) {
    for (size_t i = 0; i < s.length(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

// The texts of one object as UTF-8. Values of the character-set dependent
// kinds are converted from the object's specific character set; a value
// that does not convert (a device that sends Chinese without declaring it)
// is taken as UTF-8 when it is well-formed UTF-8 and as GB18030 otherwise.
class AttributeReader {
public:
    explicit AttributeReader(DcmDataset& ds) : m_ds(ds) {}

    std::string read(const DcmTagKey& tag) {
        DcmElement* el = nullptr;
        if (m_ds.findAndGetElement(tag, el).bad() || !el) return {};
        OFString value;
        if (el->getOFStringArray(value).bad()) return {};
        const DcmEVR vr = el->ident();
        const bool textual = vr == EVR_PN || vr == EVR_LO || vr == EVR_SH || vr == EVR_ST || vr == EVR_LT ||
                             vr == EVR_UT || vr == EVR_UC;
        std::string out;
        if (!textual || isAscii(value)) {
            out.assign(value.c_str(), value.length());
        } else {
            out = convert(value, vr);
        }
        return trim(out);
    }

private:
    std::string convert(const OFString& value, DcmEVR vr) {
        if (!m_selected) {
            m_selected = true;
            OFString charset;
            m_ds.findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);
            m_convertible = m_converter.selectCharacterSet(charset).good();
        }
        const char* delimiters = vr == EVR_PN ? "\\^=" : (vr == EVR_ST || vr == EVR_LT || vr == EVR_UT) ? "" : "\\";
        if (m_convertible) {
            OFString converted;
            if (m_converter.convertString(value, converted, delimiters).good())
                return std::string(converted.c_str(), converted.length());
        }
        const QByteArray raw(value.c_str(), int(value.length()));
        if (Gbk::IsUtf8(raw)) return raw.toStdString();
        return Gbk::Decode(raw).toUtf8().toStdString();
    }

    static std::string trim(const std::string& s) {
        size_t b = 0, e = s.size();
        while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
        while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
        return s.substr(b, e - b);
    }

    DcmDataset& m_ds;
    DcmSpecificCharacterSet m_converter;
    bool m_selected = false;
    bool m_convertible = false;
};

// ------------------------------------------------------------------ sockets

// Whether a TCP socket of this machine listens on the port (IPv4 or IPv6).
bool someoneListens(int port) {
    for (const char* file : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            // "sl local_address rem_address st ..." with hexadecimal address:port.
            char local[80] = {}, remote[80] = {}, state[8] = {};
            if (std::sscanf(line.c_str(), " %*[^:]: %79s %79s %7s", local, remote, state) != 3) continue;
            const char* colon = std::strrchr(local, ':');
            if (!colon) continue;
            if (std::strtol(colon + 1, nullptr, 16) == port && std::strcmp(state, "0A") == 0) return true;
        }
    }
    return false;
}

// Whether the port can be bound as the service binds it.
bool portFree(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(quint16(port));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return ok;
}

// Wakes a listening loop that waits for its next connection, so that it
// sees at once that it has been told to stop: a connection that closes
// without a word.
void wakeListener(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(quint16(port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(fd);
}

// ------------------------------------------------------------------ service

// What the receiving threads of one start of the service share.
struct Shared {
    QString folder;
    StoreScpCallbackFn callback;
    std::atomic<bool> stopping{false};

    std::mutex socketsMutex;
    std::set<int> sockets;  // our own duplicates of the associations' sockets

    void addSocket(int fd) {
        std::lock_guard<std::mutex> lk(socketsMutex);
        sockets.insert(fd);
        if (stopping) ::shutdown(fd, SHUT_RDWR);
    }
    void removeSocket(int fd) {
        std::lock_guard<std::mutex> lk(socketsMutex);
        sockets.erase(fd);
    }
    // Cuts every open association: a thread reading from its peer wakes at
    // once. The descriptors are ours, so none can have been reused.
    void cutAll() {
        std::lock_guard<std::mutex> lk(socketsMutex);
        for (int fd : sockets) ::shutdown(fd, SHUT_RDWR);
    }
};

// The socket of a transport connection, which the class keeps to itself.
struct SocketOf : DcmTransportConnection {
    static int get(DcmTransportConnection* c) {
        DcmNativeSocketType (DcmTransportConnection::*getter)() = &SocketOf::getSocket;
        return int((c->*getter)());
    }
};

// Objects on their way in are named after this, the receiving process and a
// number, in the receive folder itself.
const QString IncomingPrefix = QStringLiteral(".incoming-");

// Removes what a receiver that ended in the middle of an object (a crash, a
// power cut) left in the receive folder; a running receiver's files stay.
void removeAbandonedIncoming(const QString& folder) {
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    for (const QString& name : dir.entryList({IncomingPrefix + "*.part"}, QDir::Files | QDir::Hidden)) {
        // A file that has not grown for a day is abandoned whatever its
        // number: after a restart another process may have the same one.
        const bool stale = QFileInfo(dir.filePath(name)).lastModified().secsTo(QDateTime::currentDateTime()) > 24 * 3600;
        bool ok = false;
        const pid_t pid = name.mid(IncomingPrefix.size()).section('-', 0, 0).toInt(&ok);
        if (!stale && ok && pid > 0 && (pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM)) continue;
        QFile::remove(dir.filePath(name));
    }
}

std::atomic<int> g_threadNumbers{0};
std::atomic<unsigned> g_tempNumbers{0};

// One association's receiver, on the association's own thread.
class ReceiverSCP : public DcmThreadSCP {
public:
    explicit ReceiverSCP(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    OFCondition run(T_ASC_Association* assoc) override {
        m_association = assoc;
        return DcmThreadSCP::run(assoc);
    }

protected:
    OFCondition handleIncomingCommand(T_DIMSE_Message* msg, const DcmPresentationContextInfo& presInfo) override {
        if (m_shared && m_shared->stopping) {
            abortAssociation();
            return DUL_PEERABORTEDASSOCIATION;
        }
        if (msg->CommandField != DIMSE_C_STORE_RQ) return DcmThreadSCP::handleIncomingCommand(msg, presInfo);

        T_DIMSE_C_StoreRQ& req = msg->msg.CStoreRQ;
        const std::string incoming = incomingPath();
        // Linked into its place by the end, or refused: never left behind.
        const auto removeIncoming = qScopeGuard([&incoming] { ::unlink(incoming.c_str()); });
        bool written = false;
        const OFCondition cond = receiveIntoFile(req, presInfo.presentationContextID, incoming, written);
        if (cond.bad()) return cond;
        Uint16 status = StoreStatus::OutOfResources;
        try {
            if (written) status = store(req, incoming, presInfo);
        } catch (const std::exception&) {
            // A value the file system cannot take as a name, or a folder
            // that cannot be read: this object is refused, the association
            // goes on.
            status = StoreStatus::OutOfResources;
        }
        return sendSTOREResponse(presInfo.presentationContextID, req, status);
    }

private:
    // A file of its own in the receive folder for an object on its way in.
    std::string incomingPath() const {
        const QString name = QStringLiteral("%1%2-%3.part").arg(IncomingPrefix).arg(::getpid()).arg(++g_tempNumbers);
        return ReceivedFiles::Join(m_shared->folder, name).toStdString();
    }

    // Receives the C-STORE's data set straight into the file as it arrives,
    // after the file meta header: a large object is never held in memory and
    // is stored as it was sent. `written` is false when the file could not be
    // created or written in full; the data set has then been read and dropped
    // and no file is left. A bad condition ends the association.
    OFCondition receiveIntoFile(T_DIMSE_C_StoreRQ& req, T_ASC_PresentationContextID presID, const std::string& file,
                                bool& written) {
        written = false;
        if (!m_association) return DIMSE_ILLEGALASSOCIATION;
        if (req.DataSetType == DIMSE_DATASET_NULL) return DIMSE_BADMESSAGE;
        const T_DIMSE_BlockingMode blocking = getSharedConfig()->getDIMSEBlockingMode();
        const int timeout = int(getSharedConfig()->getDIMSETimeout());

        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(file).parent_path();
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
        DcmOutputFileStream* out = nullptr;
        OFCondition cond = DIMSE_createFilestream(OFFilename(file.c_str()), &req, m_association, presID, OFTrue, &out);
        if (cond.bad()) {
            // The file may have been made before its meta header failed.
            delete out;
            ::unlink(file.c_str());
            DIC_UL bytes = 0, pdvs = 0;
            return DIMSE_ignoreDataSet(m_association, blocking, timeout, &bytes, &pdvs);
        }
        T_ASC_PresentationContextID dataPresID = presID;
        cond = DIMSE_receiveDataSetInFile(m_association, blocking, timeout, &dataPresID, out, nullptr, nullptr);
        out->flush();
        const offile_off_t expected = out->tell();
        const bool good = out->good();
        delete out;  // closes the file

        struct stat st {};
        written = cond.good() && good && dataPresID == presID && ::stat(file.c_str(), &st) == 0 &&
                  offile_off_t(st.st_size) == expected;
        if (written) return EC_Normal;
        ::unlink(file.c_str());
        // A file that could not be written: the rest of the data set has
        // been read, the association goes on and the object is refused.
        if (cond.good() || (cond.module() == OFM_dcmnet && cond.code() == DIMSEC_OUTOFRESOURCES)) return EC_Normal;
        return cond;
    }

    Uint16 store(const T_DIMSE_C_StoreRQ& req, const std::string& incoming, const DcmPresentationContextInfo& presInfo) {
        // Values longer than this stay in the file: the pixel data is not read.
        DcmFileFormat ff;
        if (ff.loadFile(OFFilename(incoming.c_str()), EXS_Unknown, EGL_noChange, 4096).bad())
            return StoreStatus::CannotUnderstand;
        DcmDataset& ds = *ff.getDataset();
        std::array<std::string, DicomAttributeRecord::SlotCount> values;
        AttributeReader reader(ds);
        const auto& tags = slotTags();
        for (int k = 0; k < DicomAttributeRecord::SlotCount; ++k)
            if (k != AttributeSlot::TransferSyntaxUID) values[k] = reader.read(tags[k]);
        values[AttributeSlot::TransferSyntaxUID] = presInfo.acceptedTransferSyntax.c_str();
        if (values[AttributeSlot::SOPInstanceUID].empty()) values[AttributeSlot::SOPInstanceUID] = req.AffectedSOPInstanceUID;
        if (values[AttributeSlot::SOPClassUID].empty()) values[AttributeSlot::SOPClassUID] = req.AffectedSOPClassUID;
        // Without its three keys an object cannot be catalogued or found again.
        if (values[AttributeSlot::StudyInstanceUID].empty() || values[AttributeSlot::SeriesInstanceUID].empty() ||
            values[AttributeSlot::SOPInstanceUID].empty())
            return StoreStatus::DataSetMismatch;

        auto q = [&](int slot) { return QString::fromUtf8(values[slot].data(), int(values[slot].size())); };
        const QString path = ReceivedFiles::ImagePath(m_shared->folder, q(AttributeSlot::Modality), q(AttributeSlot::PatientID),
                                                      q(AttributeSlot::SeriesNumber), q(AttributeSlot::SOPInstanceUID));
        const std::string file = path.toStdString();
        if (m_shared->stopping) return StoreStatus::OutOfResources;
        // An object sent again keeps the copy received first. A file placed
        // for an object that the catalogue then refuses stays for the
        // sender's next try: taking it back could take away the file of a
        // copy of the same object that another association has just recorded.
        if (!place(incoming, file)) return StoreStatus::OutOfResources;

        if (m_threadNumber == 0) m_threadNumber = ++g_threadNumbers;
        DicomAttributeRecord record;
        for (int k = 0; k < DicomAttributeRecord::SlotCount; ++k) record.Slots[k] = values[k].c_str();
        ImageReceivedEvent event;
        event.Attributes = &record;
        event.FileName = file;
        event.ThreadNumber = m_threadNumber;
        int code = StorageEvent::ImageStored;
        const int answer = m_shared->callback ? m_shared->callback(&code, &event) : 0;
        return answer == 0 ? StoreStatus::Success : StoreStatus::OutOfResources;
    }

    // Links the received file into its place, so that no reader ever sees a
    // partial file and two copies of one object arriving at once leave the
    // first in place. The received file itself is left to the caller.
    static bool place(const std::string& incoming, const std::string& file) {
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) return true;
        const std::filesystem::path target(file);
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec && !std::filesystem::is_directory(target.parent_path(), ec)) return false;
        if (::link(incoming.c_str(), file.c_str()) == 0 || errno == EEXIST) return true;
        // A file system without hard links, or a folder on another one: a
        // copy under a name of its own, renamed into place.
        if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK || errno == EXDEV) {
            const std::string copy = file + ".part" + std::to_string(::getpid()) + "-" + std::to_string(++g_tempNumbers);
            if (std::filesystem::copy_file(incoming, copy, ec) && ::rename(copy.c_str(), file.c_str()) == 0) return true;
            ::unlink(copy.c_str());
        }
        return false;
    }

    std::shared_ptr<Shared> m_shared;
    T_ASC_Association* m_association = nullptr;
    int m_threadNumber = 0;  // given when the association stores its first object
};

// Associations served at once; one more is refused as a local limit.
constexpr size_t MaxAssociations = 64;

// One start of the service: its configuration and listening thread.
//
// The listening loop is our own rather than DCMTK's DcmSCPPool: in 3.6.7 a
// pool worker deletes itself when its association ends while the listening
// thread may still be storing the worker's thread id into it (a quick
// association, such as a refused one, ends before pthread_create has
// returned), which corrupts the heap; and its worker threads are never
// joined, so a receiver that runs for weeks would run out of threads.
struct Run {
    int port = 0;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    DcmSCPConfig config;
    std::thread thread;
    bool finished = false;  // guarded by g_mutex
    bool failed = false;
};

// A receiving thread and whether it has ended; owned by the listening thread.
struct Association {
    std::thread thread;
    std::atomic<bool> ended{false};
};

void refuse(T_ASC_Association* assoc, T_ASC_RejectParametersReason reason) {
    T_ASC_RejectParameters rej;
    rej.result = ASC_RESULT_REJECTEDTRANSIENT;
    rej.source = ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED;
    rej.reason = reason;
    ASC_rejectAssociation(assoc, &rej);
    ASC_dropAssociation(assoc);
    ASC_destroyAssociation(&assoc);
}

// Accepts associations until told to stop, each on a receiving thread of
// its own, then waits for the receiving threads (cut by the stop) to end.
OFCondition listen(Run& run) {
    T_ASC_Network* network = nullptr;
    OFCondition cond = ASC_initializeNetwork(NET_ACCEPTOR, run.port, int(run.config.getACSETimeout()), &network);
    if (cond.bad()) return cond;
    const DcmSharedSCPConfig shared(run.config);
    std::list<std::unique_ptr<Association>> associations;
    auto joinEnded = [&associations] {
        for (auto it = associations.begin(); it != associations.end();) {
            if ((*it)->ended) {
                (*it)->thread.join();
                it = associations.erase(it);
            } else {
                ++it;
            }
        }
    };
    while (!run.shared->stopping) {
        T_ASC_Association* assoc = nullptr;
        cond = ASC_receiveAssociation(network, &assoc, run.config.getMaxReceivePDULength(), nullptr, nullptr, OFFalse,
                                      run.config.getConnectionBlockingMode(), int(run.config.getConnectionTimeout()));
        joinEnded();
        if (cond.bad()) {
            // A wait without a request, or a connection that said nothing.
            if (cond == DUL_NOASSOCIATIONREQUEST) {
                ASC_destroyAssociation(&assoc);
            } else {
                if (assoc) {
                    ASC_dropAssociation(assoc);
                    ASC_destroyAssociation(&assoc);
                }
                // A connection that cannot be taken (no descriptors left)
                // stays waiting: try again a little later, not at once.
                if (!run.shared->stopping) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            continue;
        }
        if (run.shared->stopping) {
            refuse(assoc, ASC_REASON_SP_PRES_TEMPORARYCONGESTION);
            break;
        }
        if (associations.size() >= MaxAssociations) {
            refuse(assoc, ASC_REASON_SP_PRES_LOCALLIMITEXCEEDED);
            continue;
        }
        auto a = std::make_unique<Association>();
        Association* self = a.get();
        try {
            a->thread = std::thread([self, assoc, shared, s = run.shared] {
                // Our own copy of the association's socket, so that a stop
                // can cut it; it stays registered until the association is
                // dropped, which waits for the peer to close.
                int fd = -1;
                if (auto* key = reinterpret_cast<PRIVATE_ASSOCIATIONKEY*>(assoc->DULassociation); key && key->connection)
                    fd = ::fcntl(SocketOf::get(key->connection), F_DUPFD_CLOEXEC, 0);
                if (fd >= 0) s->addSocket(fd);
                try {
                    // The receiver owns the association from here on and
                    // drops it when it is destroyed.
                    ReceiverSCP scp(s);
                    if (scp.setSharedConfig(shared).good()) {
                        scp.run(assoc);
                    } else {
                        T_ASC_Association* own = assoc;
                        ASC_dropAssociation(own);
                        ASC_destroyAssociation(&own);
                    }
                } catch (...) {
                    // Nothing may end the program from a receiving thread;
                    // the association is dropped with the receiver.
                }
                if (fd >= 0) {
                    s->removeSocket(fd);
                    ::close(fd);
                }
                self->ended = true;
            });
        } catch (const std::system_error&) {
            refuse(assoc, ASC_REASON_SP_PRES_TEMPORARYCONGESTION);
            continue;
        }
        associations.push_back(std::move(a));
    }
    // The port is let go at once, so that a new start need not wait for the
    // associations still ending.
    ASC_dropNetwork(&network);
    for (auto& a : associations) a->thread.join();
    return EC_Normal;
}

std::mutex g_mutex;
std::condition_variable g_changed;
// Left to the end of the process, not destroyed with the static objects: a
// service still stopping at exit has a listening thread that cannot be
// joined from a static destructor.
std::unique_ptr<Run>& g_current = *new std::unique_ptr<Run>;
std::vector<std::unique_ptr<Run>>& g_stopped = *new std::vector<std::unique_ptr<Run>>;

// Joins the listening threads of stopped starts that have ended and forgets
// them. Holds g_mutex.
void reapLocked() {
    for (auto it = g_stopped.begin(); it != g_stopped.end();) {
        if ((*it)->finished) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = g_stopped.erase(it);
        } else {
            ++it;
        }
    }
}

// True when every stopped start's threads have ended. Holds g_mutex.
bool allStoppedLocked() {
    for (const auto& r : g_stopped)
        if (!r->finished) return false;
    return true;
}

void configure(DcmSCPConfig& cfg, int port, const QString& aeTitle) {
    cfg.setPort(Uint16(port));
    cfg.setAETitle(aeTitle.toStdString().c_str());
    cfg.setRespondWithCalledAETitle(OFTrue);
    // The listening loop looks at its stop flag between waits of one second
    // (and at once when the stop wakes it).
    cfg.setConnectionBlockingMode(DUL_NOBLOCK);
    cfg.setConnectionTimeout(1);
    cfg.setACSETimeout(30);
    cfg.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    cfg.setDIMSETimeout(60);
    cfg.setMaxReceivePDULength(ASC_MAXIMUMPDUSIZE);
    cfg.setHostLookupEnabled(OFFalse);
    cfg.setProgressNotificationMode(OFFalse);

    OFList<OFString> xfers;
    for (const char* uid : {UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax,
                            UID_BigEndianExplicitTransferSyntax, UID_DeflatedExplicitVRLittleEndianTransferSyntax,
                            UID_JPEGProcess14SV1TransferSyntax, UID_JPEGProcess14TransferSyntax,
                            UID_JPEGProcess1TransferSyntax, UID_JPEGProcess2_4TransferSyntax,
                            UID_JPEGLSLosslessTransferSyntax, UID_JPEGLSLossyTransferSyntax,
                            UID_JPEG2000LosslessOnlyTransferSyntax, UID_JPEG2000TransferSyntax,
                            UID_RLELosslessTransferSyntax, UID_MPEG2MainProfileAtMainLevelTransferSyntax,
                            UID_MPEG4HighProfileLevel4_1TransferSyntax})
        xfers.push_back(uid);
    OFList<OFString> verification;
    verification.push_back(UID_LittleEndianExplicitTransferSyntax);
    verification.push_back(UID_LittleEndianImplicitTransferSyntax);
    verification.push_back(UID_BigEndianExplicitTransferSyntax);
    cfg.addPresentationContext(UID_VerificationSOPClass, verification, ASC_SC_ROLE_DEFAULT);
    for (int i = 0; i < numberOfDcmAllStorageSOPClassUIDs; ++i)
        cfg.addPresentationContext(dcmAllStorageSOPClassUIDs[i], xfers, ASC_SC_ROLE_DEFAULT);
}

void quietLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The receiver shows its failures itself; the library's own messages
        // would only go to a console nobody reads.
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        // Debian's DCMTK leaves Nagle's algorithm on unless told otherwise,
        // which delays every C-STORE response by the peer's delayed ACK.
        if (qgetenv("TCP_NODELAY") != "1") qputenv("TCP_NODELAY", "1");
    });
}
}

quint32 AttributeSlot::Tag(int slot) {
    if (slot < 0 || slot >= DicomAttributeRecord::SlotCount) return 0;
    const DcmTagKey& t = slotTags()[slot];
    return (quint32(t.getGroup()) << 16) | t.getElement();
}

int dicom_storescp_execute(int port, const QString& aeTitle, const QString& folder, StoreScpCallbackFn callback) {
    if (port < 1 || port > 65535) return 0;
    std::unique_lock<std::mutex> lk(g_mutex);
    if (g_current && !g_current->finished) return 1;
    if (g_current) g_stopped.push_back(std::move(g_current));
    reapLocked();
    if (!portFree(port)) {
        // A service stopped a moment ago may still hold the port while its
        // last association ends.
        g_changed.wait_for(lk, std::chrono::seconds(3), allStoppedLocked);
        reapLocked();
        if (!portFree(port)) return 0;
    }
    quietLibrary();

    auto run = std::make_unique<Run>();
    run->port = port;
    run->shared->folder = folder.isEmpty() ? QString() : QFileInfo(folder).absoluteFilePath();
    removeAbandonedIncoming(run->shared->folder);
    run->shared->callback = std::move(callback);
    configure(run->config, port, aeTitle);
    Run* r = run.get();
    run->thread = std::thread([r] {
        const OFCondition cond = listen(*r);
        std::lock_guard<std::mutex> guard(g_mutex);
        r->failed = cond.bad();
        r->finished = true;
        g_changed.notify_all();
    });
    g_current = std::move(run);

    // Started once the port listens; failed when the listening loop ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!r->finished) {
        lk.unlock();
        const bool listening = someoneListens(port);
        lk.lock();
        if (listening && !r->finished) return 1;
        if (std::chrono::steady_clock::now() > deadline) break;
        g_changed.wait_for(lk, std::chrono::milliseconds(5));
    }
    if (!r->finished) {
        // Neither listening nor ended: give it up.
        r->shared->stopping = true;
        wakeListener(port);
    }
    g_stopped.push_back(std::move(g_current));
    return 0;
}

int dicom_storescp_isrunning() {
    std::lock_guard<std::mutex> lk(g_mutex);
    return g_current && !g_current->finished && !g_current->shared->stopping ? 1 : 0;
}

void dicom_storescp_terminate() {
    std::lock_guard<std::mutex> lk(g_mutex);
    if (!g_current) return;
    g_current->shared->stopping = true;
    g_current->shared->cutAll();
    wakeListener(g_current->port);
    g_stopped.push_back(std::move(g_current));
}

bool dicom_storescp_wait(int timeoutMs) {
    std::unique_lock<std::mutex> lk(g_mutex);
    g_changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), allStoppedLocked);
    reapLocked();
    return allStoppedLocked();
}
