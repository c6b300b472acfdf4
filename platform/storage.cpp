#include "platform/storage.h"
#include "platform/gbk.h"
#include "platform/killpoint.h"
#include "platform/storagecharset.h"
#include "platform/storagepaths.h"
#include "platform/worklock.h"
#include "platform/storagescan.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmdata/dcdeftag.h"
#include "dcmtk/dcmdata/dcfilefo.h"
#include "dcmtk/dcmdata/dcvr.h"
#include "dcmtk/dcmdata/dcxfer.h"
#include "dcmtk/dcmdata/dcostrmf.h"
#include "dcmtk/dcmdata/dcstack.h"
#include "dcmtk/dcmdata/dcspchrs.h"
#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmnet/dcmlayer.h"
#include "dcmtk/dcmnet/dcmtrans.h"
#include "dcmtk/dcmnet/dul.h"
#include "dcmtk/dcmnet/dulstruc.h"
#include "dcmtk/dcmnet/assoc.h"
#include "dcmtk/dcmnet/dimse.h"
#include "dcmtk/dcmnet/scpthrd.h"
#include "dcmtk/oflog/oflog.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <pthread.h>
#include <sys/file.h>
#include <signal.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <span>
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

// Values of these kinds are texts in the object's character set; the others
// are ASCII by definition, which not every device keeps to.
bool characterSetDependent(DcmEVR vr) {
    return vr == EVR_PN || vr == EVR_LO || vr == EVR_SH || vr == EVR_ST || vr == EVR_LT || vr == EVR_UT ||
           vr == EVR_UC;
}

// The longest prefix of at most n bytes that ends on a whole UTF-8 character.
void cutUtf8(std::string& s, size_t n) {
    if (s.size() <= n) return;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
}

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
    return s.substr(b, e - b);
}

// Each value of a multi-valued text (UTF-8) without its blanks around it,
// as the library gives it.
void trimComponents(std::string& s) {
    if (s.find('\\') == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    size_t b = 0;
    for (;;) {
        size_t e = s.find('\\', b);
        const size_t end = e == std::string::npos ? s.size() : e;
        size_t i = b, j = end;
        while (i < j && s[i] == ' ') ++i;
        while (j > i && s[j - 1] == ' ') --j;
        out.append(s, i, j - i);
        if (e == std::string::npos) break;
        out += '\\';
        b = e + 1;
    }
    s.swap(out);
}

// The texts of one object as UTF-8, trimmed of their padding. Values of the
// character-set dependent kinds are converted from the object's specific
// character set: ISO 2022 code extensions by our own decoder, single sets
// by the library's converter, the Chinese code page (however a device names
// it) as GB18030. Bytes in no declared set (a device that sends Chinese
// without declaring it, or under a name no standard has) are read one way
// for the whole object: as UTF-8 when every value that needs decoding is
// well-formed UTF-8, else as GB18030, the code page such devices write in.
// A short GBK name is often well-formed UTF-8 by chance, so a value on its
// own cannot tell. No value is longer than MaxValueBytes.
class AttributeReader {
public:
    // The bytes of one value as stored, and its VR.
    struct Raw {
        std::string bytes;
        DcmEVR vr = EVR_UNKNOWN;
        bool present = false;
    };

    explicit AttributeReader(const std::string& specificCharacterSet) {
        if (!specificCharacterSet.empty())
            m_terms = DicomCharset::Terms(QString::fromLatin1(specificCharacterSet.data(), int(specificCharacterSet.size())));
        m_codeExtensions = DicomCharset::UsesCodeExtensions(m_terms);
        m_gbk = DicomCharset::NamesGbk(m_terms);
        m_ir58 = DicomCharset::NamesIr58(m_terms);
    }

    // Decides, from all the values of the object that will be read, how
    // bytes in no declared set are read.
    void decide(std::span<const Raw> raws) {
        m_undeclared = DicomCharset::Undeclared::Utf8;
        for (const Raw& r : raws) {
            const QByteArray bytes = QByteArray::fromRawData(r.bytes.data(), int(r.bytes.size()));
            if (r.present && DicomCharset::NeedsDecoding(bytes) && !Gbk::IsUtf8(bytes)) {
                m_undeclared = DicomCharset::Undeclared::Gbk;
                return;
            }
        }
    }

    // The value's text from its bytes as stored (at most MaxValueBytes).
    // A value with bytes beyond ASCII is read in the object's character set
    // whatever its VR: a device that sends a name as UI, or a code string
    // with accents, still means text, and the catalogue takes only UTF-8.
    std::string text(const Raw& raw) {
        std::string out;
        if (DicomCharset::NeedsDecoding(QByteArray::fromRawData(raw.bytes.data(), int(raw.bytes.size())))) {
            out = convert(raw.bytes, raw.vr);
            const QByteArray converted = QByteArray::fromRawData(out.data(), int(out.size()));
            if (!Gbk::IsUtf8(converted)) out = QString::fromUtf8(converted).toUtf8().toStdString();
        } else {
            out = raw.bytes;
        }
        // After the decoding: in a two-byte set a character's second byte
        // may be that of a backslash.
        if (raw.vr != EVR_LT && raw.vr != EVR_ST && raw.vr != EVR_UT) trimComponents(out);
        cutUtf8(out, DicomAttributeRecord::MaxValueBytes);
        return trimmed(out);
    }

    // The bytes of an element of the library's data set; never read beyond
    // MaxValueBytes, however long it is in the file.
    static Raw read(DcmDataset& ds, const DcmTagKey& tag) {
        Raw raw;
        DcmElement* el = nullptr;
        if (ds.findAndGetElement(tag, el).bad() || !el) return raw;
        constexpr Uint32 limit = DicomAttributeRecord::MaxValueBytes;
        if (el->getLength() > limit) {
            if (el->isaString()) {
                // Only the head of a value this long is read from the file.
                raw.bytes.assign(limit, '\0');
                if (el->getPartialValue(raw.bytes.data(), 0, limit).bad()) return {};
            } else {
                OFString first;
                if (el->getOFString(first, 0).bad()) return raw;
                raw.bytes.assign(first.c_str(), first.length());
            }
        } else {
            OFString value;
            if (el->getOFStringArray(value).bad()) return raw;
            raw.bytes.assign(value.c_str(), value.length());
        }
        raw.vr = el->ident();
        raw.present = true;
        return raw;
    }

private:
    std::string convert(const std::string& value, DcmEVR vr) {
        const QByteArray raw(value.data(), int(value.size()));
        // The code page, however it is named; and ISO 2022 IR 58 without an
        // escape sequence, which such devices write as the code page.
        if (m_gbk || (m_ir58 && !raw.contains('\x1b'))) return Gbk::Decode(raw).toUtf8().toStdString();
        // A value of another kind is decoded as a multi-valued one.
        if (!characterSetDependent(vr)) vr = EVR_LO;
        if (m_codeExtensions) {
            const auto kind = vr == EVR_PN                                                   ? DicomCharset::ValueKind::PersonName
                              : (vr == EVR_ST || vr == EVR_LT || vr == EVR_UT || vr == EVR_UC) ? DicomCharset::ValueKind::Text
                                                                                               : DicomCharset::ValueKind::MultiValued;
            return DicomCharset::DecodeIso2022(raw, m_terms, kind, m_undeclared).toUtf8().toStdString();
        }
        // Declared UTF-8 is read as UTF-8, whatever bytes a device put in:
        // what is not UTF-8 is replaced, never read in another set.
        if (m_terms.size() == 1 && m_terms.value(0) == QLatin1String("ISO_IR 192"))
            return QString::fromUtf8(raw).toUtf8().toStdString();
        if (!m_selected) {
            m_selected = true;
            m_convertible = !m_terms.isEmpty() && !m_terms.value(0).isEmpty() &&
                            m_converter.selectCharacterSet(m_terms.value(0).toLatin1().constData()).good();
        }
        const char* delimiters = vr == EVR_PN ? "\\^=" : (vr == EVR_ST || vr == EVR_LT || vr == EVR_UT) ? "" : "\\";
        if (m_convertible) {
            OFString converted;
            if (m_converter.convertString(OFString(value.data(), value.size()), converted, delimiters).good())
                return std::string(converted.c_str(), converted.length());
        }
        // Decided for the object: every value of it is UTF-8, this one too.
        if (m_undeclared == DicomCharset::Undeclared::Utf8) return value;
        return Gbk::Decode(raw).toUtf8().toStdString();
    }

    QStringList m_terms;
    bool m_codeExtensions = false;
    bool m_gbk = false;
    bool m_ir58 = false;
    DicomCharset::Undeclared m_undeclared = DicomCharset::Undeclared::Utf8;
    DcmSpecificCharacterSet m_converter;
    bool m_selected = false;
    bool m_convertible = false;
};

using SlotValues = std::array<std::string, DicomAttributeRecord::SlotCount>;

// What the quick read of a file's head asks for: every slot's tag and the
// character set, in tag order, with the dictionary's VR of each.
struct ScanPlan {
    std::vector<DicomScan::Wanted> wanted;
    std::vector<int> slotOf;  // by position in `wanted`; -1 for the character set
    std::vector<DcmEVR> vrOf;
};
const ScanPlan& scanPlan() {
    static const ScanPlan plan = [] {
        std::vector<std::pair<uint32_t, int>> tags;
        const auto& slotTagList = slotTags();
        for (int k = 0; k < DicomAttributeRecord::SlotCount; ++k)
            if (k != AttributeSlot::TransferSyntaxUID)
                tags.push_back({uint32_t(slotTagList[k].getGroup()) << 16 | slotTagList[k].getElement(), k});
        tags.push_back({uint32_t(DCM_SpecificCharacterSet.getGroup()) << 16 | DCM_SpecificCharacterSet.getElement(), -1});
        std::sort(tags.begin(), tags.end());
        ScanPlan p;
        for (const auto& [tag, slot] : tags) {
            const DcmTag t(DcmTagKey(Uint16(tag >> 16), Uint16(tag & 0xFFFF)));
            const char* name = t.getVR().getValidVRName();
            DicomScan::Wanted w{tag, {name[0], name[1]}};
            p.wanted.push_back(w);
            p.slotOf.push_back(slot);
            p.vrOf.push_back(t.getEVR());
        }
        return p;
    }();
    return plan;
}

// What the library's dictionary makes of an attribute, as it reads one in
// implicit VR: a private one by its creator.
DicomScan::DictionaryKind dictionaryKind(uint32_t tag, const char* creator) {
    const DcmEVR vr = DcmTag(DcmTagKey(Uint16(tag >> 16), Uint16(tag & 0xFFFF)), creator).getEVR();
    if (vr == EVR_SQ) return DicomScan::DictionaryKind::Sequence;
    if (vr == EVR_UN || vr == EVR_UNKNOWN || vr == EVR_UNKNOWN2B) return DicomScan::DictionaryKind::Unknown;
    return DicomScan::DictionaryKind::Other;
}

using RawValues = std::array<AttributeReader::Raw, DicomAttributeRecord::SlotCount>;

// The slots' texts from their bytes, read in the object's character set.
void decodeSlots(AttributeReader& reader, const RawValues& raws, SlotValues& values) {
    reader.decide(raws);
    for (int k = 0; k < DicomAttributeRecord::SlotCount; ++k)
        if (raws[k].present) values[k] = reader.text(raws[k]);
}

// The slots' values from a quick read of the file's head, when the file is
// one for it (DicomScan::Outcome::Read).
DicomScan::Outcome quickRead(const std::string& file, SlotValues& values) {
    const ScanPlan& plan = scanPlan();
    std::vector<DicomScan::Value> found;
    const DicomScan::Outcome outcome = DicomScan::ReadHead(file.c_str(), plan.wanted, DicomAttributeRecord::MaxValueBytes,
                                                           &found, nullptr, &dictionaryKind);
    if (outcome != DicomScan::Outcome::Read) return outcome;
    std::string charset;
    for (size_t i = 0; i < found.size(); ++i)
        if (plan.slotOf[i] < 0) charset = found[i].bytes;
    RawValues raws;
    for (size_t i = 0; i < found.size(); ++i) {
        const int slot = plan.slotOf[i];
        const DicomScan::Value& v = found[i];
        if (slot < 0 || !v.present) continue;
        if (v.vr[0] == 'U' && v.vr[1] == 'S') {
            // Unsigned shorts, written as the library writes them.
            std::string text;
            for (size_t b = 0; b + 1 < v.bytes.size(); b += 2) {
                if (!text.empty()) text += '\\';
                text += std::to_string(unsigned(uchar(v.bytes[b])) | unsigned(uchar(v.bytes[b + 1])) << 8);
            }
            values[slot] = std::move(text);
            continue;
        }
        const DicomScan::Wanted& w = plan.wanted[i];
        AttributeReader::Raw& raw = raws[slot];
        raw.vr = v.vr[0] == w.vr[0] && v.vr[1] == w.vr[1] ? plan.vrOf[i] : DcmVR(std::string(v.vr, 2).c_str()).getEVR();
        raw.bytes = v.bytes;
        raw.present = true;
        // The library takes every blank out of a UID that it reads whole
        // (fullRead), so that one with a blank inside names the same object
        // in every transfer syntax.
        if (raw.vr == EVR_UI && v.length <= DicomAttributeRecord::MaxValueBytes)
            raw.bytes.erase(std::remove_if(raw.bytes.begin(), raw.bytes.end(),
                                           [](char c) { return std::isspace(uchar(c)) != 0; }),
                            raw.bytes.end());
    }
    AttributeReader reader(trimmed(charset));
    decodeSlots(reader, raws, values);
    return outcome;
}

// The slots' values as the library's reader reads the file, all of it (long
// values are left in the file); false when it cannot read it, or (`tooDeep`)
// when its sequences nest deeper than any real object's, which no reader is
// to be given. Runs where the file's nesting fits the stack (libraryRead):
// the library goes down its stack for each level as it reads, and back up
// as it lets go of what it read.
bool fullRead(const std::string& file, SlotValues& values, bool& tooDeep) {
    DcmFileFormat ff;
    if (ff.loadFile(OFFilename(file.c_str()), EXS_Unknown, EGL_noChange, 4096, ERM_autoDetect).bad()) return false;
    DcmDataset& ds = *ff.getDataset();
    // Each level below the data set is a sequence and one of its items.
    DcmStack stack;
    unsigned long deepest = 0;
    while (ds.nextObject(stack, OFTrue).good()) deepest = std::max(deepest, stack.card());
    if (deepest > 0 && (deepest - 1) / 2 > unsigned(DicomScan::MaxNesting)) {
        tooDeep = true;
        return false;
    }
    OFString charset;
    ds.findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);
    RawValues raws;
    const auto& tags = slotTags();
    for (int k = 0; k < DicomAttributeRecord::SlotCount; ++k)
        if (k != AttributeSlot::TransferSyntaxUID) raws[k] = AttributeReader::read(ds, tags[k]);
    AttributeReader reader(std::string(charset.c_str(), charset.length()));
    decodeSlots(reader, raws, values);
    return true;
}

// Runs work on a thread of its own whose stack has `bytes`, and waits for
// it; false when no such thread could be made. The stack is the process's
// only while the work runs.
bool onStackOf(size_t bytes, const std::function<void()>& work) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    bytes = (bytes + page - 1) / page * page + page;
    void* stack = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                         -1, 0);
    if (stack == MAP_FAILED) return false;
    const auto unmap = qScopeGuard([stack, bytes] { ::munmap(stack, bytes); });
    // The lowest page guards against running off the end.
    ::mprotect(stack, page, PROT_NONE);
    pthread_attr_t attr;
    if (::pthread_attr_init(&attr) != 0) return false;
    const auto destroyAttr = qScopeGuard([&attr] { ::pthread_attr_destroy(&attr); });
    if (::pthread_attr_setstack(&attr, stack, bytes) != 0 || ::pthread_attr_setguardsize(&attr, 0) != 0) return false;
    struct Job {
        const std::function<void()>* work;
        std::exception_ptr failure;
    } job{&work, nullptr};
    pthread_t thread;
    const auto run = [](void* arg) -> void* {
        auto* j = static_cast<Job*>(arg);
        try {
            (*j->work)();
        } catch (...) {
            j->failure = std::current_exception();
        }
        return nullptr;
    };
    if (::pthread_create(&thread, &attr, run, &job) != 0) return false;
    ::pthread_join(thread, nullptr);
    if (job.failure) std::rethrow_exception(job.failure);
    return true;
}

// What the library's reader is given, beside what fits any receiving
// thread's stack: about 1.5 KB of stack a level in an optimised build
// (measured), several times that under the sanitizers; and a deflated data
// set, which it inflates whole into memory, only up to a size that a
// workstation PC takes without notice. One such reading runs at a time, so
// that associations at once never hold more than one of them.
constexpr uint64_t ItemTagsOnAnyStack = 256;
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t StackPerItem = 16384;
constexpr size_t ReadingStackLimit = size_t(1) << 30;
#else
constexpr size_t StackPerItem = 4096;
constexpr size_t ReadingStackLimit = size_t(256) << 20;
#endif
constexpr size_t ReadingStackBase = size_t(1) << 20;
constexpr uint64_t MaxItemTags = (ReadingStackLimit - ReadingStackBase) / StackPerItem;
constexpr uint64_t MaxInflatedBytes = uint64_t(64) << 20;
std::mutex g_largeReading;

// The slots' values by the library's reader, for a file that the quick
// read leaves to it: the status to answer, Success when they are read.
// Before the library reads a byte, the file is measured: its nesting can
// be no deeper than it has items, so the reading is given a stack that
// many levels fit in; a file with more items than any stack we give holds,
// or a deflated one that inflates beyond what we hold in memory, is
// refused unread.
Uint16 libraryRead(const std::string& file, SlotValues& values) {
    const DicomScan::Extent extent = DicomScan::MeasureDataSet(file.c_str());
    if (!extent.readable || extent.itemTags > MaxItemTags || (extent.deflated && extent.bytes > MaxInflatedBytes))
        return StoreStatus::CannotUnderstand;
    bool read = false, tooDeep = false;
    if (extent.itemTags <= ItemTagsOnAnyStack && !extent.deflated) {
        read = fullRead(file, values, tooDeep);
    } else {
        std::lock_guard<std::mutex> one(g_largeReading);
        if (!onStackOf(ReadingStackBase + size_t(extent.itemTags) * StackPerItem,
                       [&] { read = fullRead(file, values, tooDeep); }))
            return StoreStatus::OutOfResources;
    }
    return read ? StoreStatus::Success : StoreStatus::CannotUnderstand;
}

// A UID as the standard has it: digits and dots, no empty component, at
// most 64 characters. Anything else would not name the object's file
// unchanged, and two such values could name the same file.
bool validUid(const std::string& uid) {
    if (uid.empty() || uid.size() > 64 || uid.front() == '.' || uid.back() == '.') return false;
    char prev = '.';
    for (char c : uid) {
        if (c == '.' && prev == '.') return false;
        if (c != '.' && (c < '0' || c > '9')) return false;
        prev = c;
    }
    return true;
}

// ------------------------------------------------------------------ sockets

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

// Handing an accepted connection to the library. The library takes a
// connection that was accepted elsewhere from one process-wide setting, read
// as it starts to receive an association request; the setting is held for
// one receiving thread from the moment it is set until the library has
// wrapped the socket (the transport layer below is told of that), so the
// thread then reads the request itself while others are handed theirs.
std::mutex g_handOverMutex;
thread_local std::unique_lock<std::mutex>* t_handOver = nullptr;

void endHandOver() {
    if (!t_handOver) return;
    dcmExternalSocketHandle.set(DCMNET_INVALID_SOCKET);
    t_handOver->unlock();
    t_handOver = nullptr;
}

class HandOverLayer : public DcmTransportLayer {
public:
    DcmTransportConnection* createConnection(DcmNativeSocketType openSocket, OFBool useSecureLayer) override {
        endHandOver();
        return DcmTransportLayer::createConnection(openSocket, useSecureLayer);
    }
};

// Receives the association request on a connection accepted by the
// listening loop; the connection belongs to the library from here on.
OFCondition receiveAssociationOn(T_ASC_Network* network, int fd, const DcmSCPConfig& cfg, T_ASC_Association** assoc) {
    std::unique_lock<std::mutex> lk(g_handOverMutex);
    dcmExternalSocketHandle.set(fd);
    t_handOver = &lk;
    const OFCondition cond = ASC_receiveAssociation(network, assoc, cfg.getMaxReceivePDULength(), nullptr, nullptr,
                                                    OFFalse, DUL_NOBLOCK, int(cfg.getConnectionTimeout()));
    if (t_handOver) {
        // The library gave up before it took the socket.
        endHandOver();
        ::close(fd);
    }
    return cond;
}

// -------------------------------------------------------------- negotiation

// The transfer syntaxes an object is accepted in, in our order of preference
// where a device offers several.
const char* const StorageSyntaxes[] = {
    UID_LittleEndianExplicitTransferSyntax, UID_LittleEndianImplicitTransferSyntax,
    UID_BigEndianExplicitTransferSyntax, UID_DeflatedExplicitVRLittleEndianTransferSyntax,
    UID_JPEGProcess14SV1TransferSyntax, UID_JPEGProcess14TransferSyntax,
    UID_JPEGProcess1TransferSyntax, UID_JPEGProcess2_4TransferSyntax,
    UID_JPEGLSLosslessTransferSyntax, UID_JPEGLSLossyTransferSyntax,
    UID_JPEG2000LosslessOnlyTransferSyntax, UID_JPEG2000TransferSyntax,
    UID_RLELosslessTransferSyntax, UID_MPEG2MainProfileAtMainLevelTransferSyntax,
    UID_MPEG4HighProfileLevel4_1TransferSyntax};
const char* const VerificationSyntaxes[] = {UID_LittleEndianExplicitTransferSyntax,
                                            UID_LittleEndianImplicitTransferSyntax,
                                            UID_BigEndianExplicitTransferSyntax};

// Whether objects of the SOP class are taken: every storage class the
// library knows (those it lists, and the retired ones of the standard's
// storage branch that an older device may still send), and every class it
// does not know at all, which a modality uses for its private objects
// (private CT and MR storage). Classes the library knows as something else
// (queries, retrieves, print) are not ours.
bool storageClass(const char* uid) {
    static const std::set<std::string> known = [] {
        std::set<std::string> s;
        for (int i = 0; i < numberOfDcmAllStorageSOPClassUIDs; ++i) s.insert(dcmAllStorageSOPClassUIDs[i]);
        return s;
    }();
    static const char StorageBranch[] = "1.2.840.10008.5.1.4.1.1.";
    return known.count(uid) || dcmIsaStorageSOPClassUID(uid, ESSC_All) ||
           std::strncmp(uid, StorageBranch, sizeof StorageBranch - 1) == 0 || dcmFindNameOfUID(uid) == nullptr;
}

// The transfer syntax to accept of those proposed: the first of ours in our
// order, else any other encapsulated one the library knows (its data set
// reads as explicit little endian); empty when none can be stored.
std::string chooseSyntax(const T_ASC_PresentationContext& pc, const char* const* ours, size_t count,
                         bool otherEncapsulated) {
    for (size_t i = 0; i < count; ++i)
        for (int k = 0; k < pc.transferSyntaxCount; ++k)
            if (std::strcmp(pc.proposedTransferSyntaxes[k], ours[i]) == 0) return ours[i];
    if (otherEncapsulated)
        for (int k = 0; k < pc.transferSyntaxCount; ++k) {
            const DcmXfer xfer(pc.proposedTransferSyntaxes[k]);
            if (xfer.getXfer() != EXS_Unknown && xfer.isEncapsulated()) return pc.proposedTransferSyntaxes[k];
        }
    return {};
}

// Answers every presentation context of the request: verification, and
// storage of any class that storageClass() takes, each in a transfer syntax
// we can store. The library's association configuration is not used for
// this: it holds at most 128 contexts, fewer than the storage classes.
OFCondition acceptContexts(T_ASC_Parameters* params) {
    const int n = ASC_countPresentationContexts(params);
    for (int i = 0; i < n; ++i) {
        T_ASC_PresentationContext pc;
        OFCondition cond = ASC_getPresentationContext(params, i, &pc);
        if (cond.bad()) return cond;
        std::string syntax;
        bool known = true;
        if (std::strcmp(pc.abstractSyntax, UID_VerificationSOPClass) == 0)
            syntax = chooseSyntax(pc, VerificationSyntaxes, std::size(VerificationSyntaxes), false);
        else if (storageClass(pc.abstractSyntax))
            syntax = chooseSyntax(pc, StorageSyntaxes, std::size(StorageSyntaxes), true);
        else
            known = false;
        if (!syntax.empty())
            cond = ASC_acceptPresentationContext(params, pc.presentationContextID, syntax.c_str(), ASC_SC_ROLE_DEFAULT);
        else
            cond = ASC_refusePresentationContext(params, pc.presentationContextID,
                                                 known ? ASC_P_TRANSFERSYNTAXESNOTSUPPORTED
                                                       : ASC_P_ABSTRACTSYNTAXNOTSUPPORTED);
        if (cond.bad()) return cond;
    }
    return EC_Normal;
}

// ------------------------------------------------------------------ service

// How long ago the socket last received data from its peer, as the
// kernel saw it arrive, whether or not it has been read yet; unbounded when
// that cannot be told (the caller's own bound then holds).
int64_t msSinceDataReceived(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (fd < 0 || ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        len < socklen_t(offsetof(tcp_info, tcpi_last_data_recv) + sizeof info.tcpi_last_data_recv))
        return std::numeric_limits<int64_t>::max();
    return int64_t(info.tcpi_last_data_recv);
}

// What the receiving threads of one start of the service share.
struct Shared {
    QString folder;
    StoreScpCallbackFn callback;
    std::atomic<bool> stopping{false};
    std::atomic<int> established{0};  // associations past negotiation

    std::mutex socketsMutex;
    std::set<int> sockets;  // our own duplicates of the connections' sockets

    void addSocket(int fd) {
        std::lock_guard<std::mutex> lk(socketsMutex);
        sockets.insert(fd);
        if (stopping) ::shutdown(fd, SHUT_RDWR);
    }
    void removeSocket(int fd) {
        std::lock_guard<std::mutex> lk(socketsMutex);
        sockets.erase(fd);
    }
    // Cuts every open connection: a thread reading from its peer wakes at
    // once. The descriptors are ours, so none can have been reused.
    void cutAll() {
        std::lock_guard<std::mutex> lk(socketsMutex);
        for (int fd : sockets) ::shutdown(fd, SHUT_RDWR);
    }
    void cut(int fd) {
        std::lock_guard<std::mutex> lk(socketsMutex);
        if (sockets.count(fd)) ::shutdown(fd, SHUT_RDWR);
    }

    // The associations being served, each with the moment it began to wait
    // for its peer (0 while this side works on an object: reading it,
    // recording it, answering). It waits between objects and inside one,
    // for the rest of its data set alike.
    struct Serving {
        int socket = -1;
        std::atomic<int64_t> waitingSinceMs{0};
    };
    std::mutex servingMutex;
    std::set<Serving*> serving;

    void addServing(Serving* a) {
        std::lock_guard<std::mutex> lk(servingMutex);
        serving.insert(a);
    }
    void removeServing(Serving* a) {
        std::lock_guard<std::mutex> lk(servingMutex);
        serving.erase(a);
    }
    // Cuts the association whose peer has sent nothing for longest, when
    // that is at least minSilentMs; true when one was cut. A peer that
    // stopped in the middle of an object counts as one between objects
    // does: its partial object is dropped with the association.
    bool cutSilentLongest(int64_t nowMs, int64_t minSilentMs) {
        std::lock_guard<std::mutex> lk(servingMutex);
        Serving* chosen = nullptr;
        int64_t chosenSilence = -1;
        for (Serving* a : serving) {
            const int64_t since = a->waitingSinceMs;
            if (since <= 0) continue;
            const int64_t silence = std::min(nowMs - since, msSinceDataReceived(a->socket));
            if (silence >= minSilentMs && silence > chosenSilence) {
                chosen = a;
                chosenSilence = silence;
            }
        }
        if (!chosen) return false;
        cut(chosen->socket);
        // Cut once: it is no longer counted among those that wait.
        serving.erase(chosen);
        return true;
    }
};

int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Objects on their way in are named after this, the receiving process and a
// random part, in the receive folder itself.
const QString IncomingPrefix = QStringLiteral(".incoming-");

// The random part of a work file's name. The process number alone names no
// file of its own: another receiver on the folder, in a container of its own
// or on another host, may run under the same number.
QString randomPart() { return QString::number(QRandomGenerator::global()->generate64(), 36); }

// Removes what a receiver that ended in the middle of an object (a crash, a
// power cut) left in the receive folder; a running receiver's files stay.
// An object's file is held locked by its receiver for as long as the object
// is on its way in (receiveIntoFile): one that nobody holds was left by a
// receiver that ended. The process number in its name cannot tell: another
// receiver on the same folder may run in another process namespace (a
// container), where numbers are its own.
void removeAbandonedIncoming(const QString& folder) {
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    for (const QString& name : dir.entryList({IncomingPrefix + "*.part"}, QDir::Files | QDir::Hidden)) {
        WorkFileLock lock;
        if (lock.TryTake(dir.filePath(name))) lock.RemoveHeld();
    }
}

std::atomic<int> g_threadNumbers{0};

// Where the library writes a received data set: straight into the file
// behind its meta header with write(2), so that a failure shows where it
// happens, with its cause, not only when the file is closed. The library is
// never told of a failure: on one it drops the rest of the data set by
// waiting for its next fragment, and when the write that failed was of the
// last fragment, none comes, as the sender waits for its answer by then;
// both sides wait out the DIMSE time-out and the association is lost. So
// every fragment is taken and read to the end, and the first failure is kept
// for the answer.
class DataSetSink : public DcmConsumer {
public:
    explicit DataSetSink(int fd) : m_fd(fd) {}
    // The errno of the first failed write; 0 while none has failed.
    int error() const { return m_error; }

    OFBool good() const override { return OFTrue; }
    OFCondition status() const override { return EC_Normal; }
    OFBool isFlushed() const override { return OFTrue; }
    offile_off_t avail() const override { return std::numeric_limits<int32_t>::max(); }
    offile_off_t write(const void* buf, offile_off_t buflen) override {
        const char* p = static_cast<const char*>(buf);
        for (offile_off_t left = buflen; m_error == 0 && left > 0;) {
            const ssize_t n = ::write(m_fd, p, size_t(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : EIO;
                break;
            }
            p += n;
            left -= n;
        }
        return buflen;
    }
    void flush() override {}

private:
    int m_fd;
    int m_error = 0;
};

class DataSetStream : public DcmOutputStream {
public:
    explicit DataSetStream(DcmConsumer* sink) : DcmOutputStream(sink) {}
};

// The SOP instance a stored file holds, from its first few hundred bytes.
std::string storedInstance(const std::string& file) {
    DcmFileFormat ff;
    if (ff.loadFileUntilTag(OFFilename(file.c_str()), EXS_Unknown, EGL_noChange, 256, ERM_autoDetect, DCM_StudyDate)
            .bad())
        return {};
    OFString uid;
    if (ff.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid).bad() || uid.empty())
        ff.getMetaInfo()->findAndGetOFString(DCM_MediaStorageSOPInstanceUID, uid);
    return trimmed(std::string(uid.c_str(), uid.length()));
}

// One association's receiver, on the association's own thread.
class ReceiverSCP : public DcmThreadSCP {
public:
    ReceiverSCP(std::shared_ptr<Shared> shared, Shared::Serving* serving)
        : m_shared(std::move(shared)), m_serving(serving) {}

    OFCondition run(T_ASC_Association* assoc) override {
        m_association = assoc;
        return DcmThreadSCP::run(assoc);
    }

protected:
    // A request that names no one, calling or called (an AE title of blanks
    // or NULs only), is refused at once: accepted, its answer would have to
    // name that title, which the library cannot write, so it would send
    // nothing and wait for the peer to give up.
    OFBool checkCalledAETitleAccepted(const OFString& calledAE) override { return !trimmed(calledAE.c_str()).empty(); }
    OFBool checkCallingAETitleAccepted(const OFString& callingAE) override { return !trimmed(callingAE.c_str()).empty(); }

    OFCondition negotiateAssociation() override {
        if (!m_association) return DIMSE_ILLEGALASSOCIATION;
        return acceptContexts(m_association->params);
    }

    OFCondition handleIncomingCommand(T_DIMSE_Message* msg, const DcmPresentationContextInfo& presInfo) override {
        if (m_shared && m_shared->stopping) {
            abortAssociation();
            return DUL_PEERABORTEDASSOCIATION;
        }
        // The command has just come: waiting for the peer while the data set
        // comes in, busy from then until the answer has gone, then waiting
        // for the peer again.
        const bool storing = msg->CommandField == DIMSE_C_STORE_RQ;
        m_serving->waitingSinceMs = storing ? steadyMs() : 0;
        const auto waitingAgain = qScopeGuard([this] { m_serving->waitingSinceMs = steadyMs(); });
        if (!storing) return DcmThreadSCP::handleIncomingCommand(msg, presInfo);

        T_DIMSE_C_StoreRQ& req = msg->msg.CStoreRQ;
        std::string incoming;
        // The file made for the object, held locked while the object is on
        // its way in so that the start of another receiver on this folder
        // never takes it for abandoned; the lock goes after the file has
        // been moved or removed.
        WorkFileLock held;
        // Moved into its place by the end, or refused: never left behind;
        // only the file made here is ever removed.
        bool movedAway = false;
        const auto removeIncoming = qScopeGuard([&held, &movedAway] {
            if (!movedAway && held.Held()) held.RemoveHeld();
        });
        bool written = false;
        int writeError = 0;
        const OFCondition cond =
            receiveIntoFile(req, presInfo.presentationContextID, incoming, written, writeError, held);
        m_serving->waitingSinceMs = 0;
        if (cond.bad()) return cond;
        if (writeError != 0) notWritten(writeError);
        Uint16 status = StoreStatus::OutOfResources;
        try {
            if (written) status = store(req, incoming, presInfo, movedAway);
        } catch (const std::exception&) {
            // A value the file system cannot take as a name, or a folder
            // that cannot be read: this object is refused, the association
            // goes on.
            status = StoreStatus::OutOfResources;
        }
        return sendSTOREResponse(presInfo.presentationContextID, req, status);
    }

private:
    // Tells the receiver of an object whose file could not be written.
    void notWritten(int writeError) {
        if (!m_shared->callback) return;
        ImageReceivedEvent event;
        event.ThreadNumber = m_threadNumber;
        event.WriteError = writeError;
        event.Place = [](const QString&) { return false; };
        event.TakeBack = [] {};
        int code = StorageEvent::NotWritten;
        m_shared->callback(&code, &event);
    }

    // A name for an object on its way in, in the receive folder.
    std::string incomingPath() const {
        const QString name = QStringLiteral("%1%2-%3.part").arg(IncomingPrefix).arg(::getpid()).arg(randomPart());
        return ReceivedFiles::Join(m_shared->folder, name).toStdString();
    }

    // The file meta header of the C-STORE's object, as the library writes
    // it, into the stream.
    OFCondition writeMetaHeader(const T_DIMSE_C_StoreRQ& req, T_ASC_PresentationContextID presID,
                                DcmOutputStream& out) const {
        T_ASC_PresentationContext context;
        OFCondition cond = ASC_findAcceptedPresentationContext(m_association->params, presID, &context);
        if (cond.bad()) return cond;
        DcmMetaInfo meta;
        const Uint8 version[2] = {0, 1};
        cond = meta.putAndInsertUint32(DCM_FileMetaInformationGroupLength, 0);
        if (cond.good()) cond = meta.putAndInsertUint8Array(DCM_FileMetaInformationVersion, version, 2);
        if (cond.good()) cond = meta.putAndInsertString(DCM_MediaStorageSOPClassUID, req.AffectedSOPClassUID);
        if (cond.good()) cond = meta.putAndInsertString(DCM_MediaStorageSOPInstanceUID, req.AffectedSOPInstanceUID);
        if (cond.good()) cond = meta.putAndInsertString(DCM_TransferSyntaxUID, context.acceptedTransferSyntax);
        if (cond.good()) cond = meta.putAndInsertString(DCM_ImplementationClassUID, OFFIS_IMPLEMENTATION_CLASS_UID);
        if (cond.good())
            cond = meta.putAndInsertString(DCM_ImplementationVersionName, OFFIS_DTK_IMPLEMENTATION_VERSION_NAME);
        if (cond.good())
            cond = meta.putAndInsertString(DCM_SourceApplicationEntityTitle,
                                           trimmed(m_association->params->DULparams.callingAPTitle).c_str());
        if (cond.good())
            cond = meta.computeGroupLengthAndPadding(EGL_withGL, EPD_noChange, EXS_LittleEndianExplicit,
                                                     EET_ExplicitLength);
        if (cond.bad()) return cond;
        meta.transferInit();
        cond = meta.write(out, EXS_LittleEndianExplicit, EET_ExplicitLength, nullptr);
        meta.transferEnd();
        out.flush();
        return cond;
    }

    // Receives the C-STORE's data set straight into a file of its own as it
    // arrives, after the file meta header: a large object is never held in
    // memory and is stored as it was sent. `file` is the file made for it,
    // which `held` holds, for the caller to remove or move and then release.
    // `written` is false when the file could not be created or written in
    // full; the data set has then been read to its end and dropped, no file
    // is left, and `writeError` tells why when the file system refused
    // (errno). A bad condition ends the association.
    OFCondition receiveIntoFile(T_DIMSE_C_StoreRQ& req, T_ASC_PresentationContextID presID, std::string& file,
                                bool& written, int& writeError, WorkFileLock& held) {
        written = false;
        writeError = 0;
        if (!m_association) return DIMSE_ILLEGALASSOCIATION;
        if (req.DataSetType == DIMSE_DATASET_NULL) return DIMSE_BADMESSAGE;
        const T_DIMSE_BlockingMode blocking = getSharedConfig()->getDIMSEBlockingMode();
        const int timeout = int(getSharedConfig()->getDIMSETimeout());

        // Made here, exclusively, and locked before anything is written:
        // another receiver's start may take it for abandoned in the instant
        // between, and another is then made. Where the file system gives no
        // locks, it is received all the same.
        errno = 0;
        for (int attempt = 0; attempt < 3 && !held.Held(); ++attempt) {
            file = incomingPath();
            if (!held.Create(QFile::decodeName(file.c_str())) && errno != ENOENT && errno != EEXIST) break;
        }
        // A file that cannot be made or written from the start: the data set
        // is read to its end and dropped, nothing is left.
        const auto refuse = [&](int error) {
            writeError = error ? error : EIO;
            held.RemoveHeld();
            DIC_UL bytes = 0, pdvs = 0;
            return DIMSE_ignoreDataSet(m_association, blocking, timeout, &bytes, &pdvs);
        };
        if (!held.Held()) return refuse(errno);
        KillPoint::Reached("incoming-made");
        // Written through a descriptor of its own, whose closing tells the
        // failures that a network file system reports only then; the lock's
        // stays open until the file has been moved or removed.
        const int fd = ::fcntl(held.Descriptor(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return refuse(errno);
        // The meta header, then the data set, each write's errno the cause
        // when it fails.
        DataSetSink sink(fd);
        DataSetStream stream(&sink);
        if (writeMetaHeader(req, presID, stream).bad() || sink.error() != 0) {
            const int error = sink.error();
            ::close(fd);
            return refuse(error);
        }

        T_ASC_PresentationContextID dataPresID = presID;
        OFCondition cond =
            DIMSE_receiveDataSetInFile(m_association, blocking, timeout, &dataPresID, &stream, nullptr, nullptr);
        writeError = sink.error();
        if (::close(fd) != 0 && writeError == 0) writeError = errno;
        written = cond.good() && writeError == 0 && dataPresID == presID;
        if (written) return EC_Normal;
        held.RemoveHeld();
        // A file that could not be written: the rest of the data set has
        // been read, the association goes on and the object is refused.
        return cond;
    }

    // `movedAway` tells whether the received file has been renamed into its
    // place (and is no longer to be removed under its own name).
    Uint16 store(const T_DIMSE_C_StoreRQ& req, const std::string& incoming, const DcmPresentationContextInfo& presInfo,
                 bool& movedAway) {
        // One read of the file: a quick one of our own for the usual
        // transfer syntaxes, the library's for the rest and for a data set
        // the quick one cannot vouch for. An object nested deeper than any
        // real one is read by no one.
        SlotValues values;
        switch (quickRead(incoming, values)) {
        case DicomScan::Outcome::Read: break;
        case DicomScan::Outcome::TooDeep: return StoreStatus::CannotUnderstand;
        case DicomScan::Outcome::Library:
            values = SlotValues();
            if (const Uint16 status = libraryRead(incoming, values); status != StoreStatus::Success) return status;
            break;
        }
        values[AttributeSlot::TransferSyntaxUID] = presInfo.acceptedTransferSyntax.c_str();
        const std::string commandInstance = trimmed(req.AffectedSOPInstanceUID);
        const std::string commandClass = trimmed(req.AffectedSOPClassUID);
        if (values[AttributeSlot::SOPInstanceUID].empty()) values[AttributeSlot::SOPInstanceUID] = commandInstance;
        if (values[AttributeSlot::SOPClassUID].empty()) values[AttributeSlot::SOPClassUID] = commandClass;
        // The object's three keys name its rows and its file: without them,
        // or with values that are not UIDs, it can be neither catalogued
        // nor found again.
        for (int k : {AttributeSlot::StudyInstanceUID, AttributeSlot::SeriesInstanceUID, AttributeSlot::SOPInstanceUID})
            if (!validUid(values[k])) return StoreStatus::DataSetMismatch;
        // The sender is told that the instance its command names is stored:
        // a data set of another instance, or of another class, would be
        // acknowledged under a name that no row and no file has (and the
        // file's meta header, made from the command, would contradict it).
        if (values[AttributeSlot::SOPInstanceUID] != commandInstance || values[AttributeSlot::SOPClassUID] != commandClass)
            return StoreStatus::DataSetMismatch;
        // The catalogue takes each value as a C string: one with a NUL
        // inside ends there, for the rows and for the file's path alike.
        for (std::string& v : values)
            if (const size_t nul = v.find('\0'); nul != std::string::npos) v.resize(nul);

        auto q = [&](int slot) { return QString::fromUtf8(values[slot].data(), int(values[slot].size())); };
        const QString ownKey = ReceivedFiles::ImageKey(q(AttributeSlot::Modality), q(AttributeSlot::PatientID),
                                                       q(AttributeSlot::SeriesNumber), q(AttributeSlot::SOPInstanceUID));
        if (m_shared->stopping) return StoreStatus::OutOfResources;

        if (m_threadNumber == 0) m_threadNumber = ++g_threadNumbers;
        DicomAttributeRecord record;
        for (int k = 0; k < DicomAttributeRecord::SlotCount; ++k) record.Slots[k] = values[k].c_str();
        ImageReceivedEvent event;
        event.Attributes = &record;
        event.FileName = fileOf(ownKey);
        event.ThreadNumber = m_threadNumber;
        // The file is put in place by the callback, which knows where the
        // catalogue's rows will have it; the file it moved there, if any.
        // Success is answered only for a file in place at the key of the
        // last Place: a key that names no file (the empty one) never is.
        bool placeCalled = false, inPlace = false;
        std::string placed;
        const std::string& sop = values[AttributeSlot::SOPInstanceUID];
        event.Place = [&](const QString& key) {
            placeCalled = true;
            inPlace = false;
            if (key.isEmpty()) return false;
            const std::string file = fileOf(key);
            event.FileName = file;
            if (!placed.empty()) return inPlace = placed == file;
            bool ours = false;
            // An object sent again keeps the copy received first.
            if (!place(incoming, file, sop, ours, movedAway)) return false;
            if (ours) placed = file;
            return inPlace = true;
        };
        event.TakeBack = [&] {
            if (!placed.empty()) ::unlink(placed.c_str());
            placed.clear();
            inPlace = false;
        };
        int code = StorageEvent::ImageStored;
        const int answer = m_shared->callback ? m_shared->callback(&code, &event) : 0;
        if (answer != 0) {
            // Refused: the sender sends the whole object again, so nothing
            // of it stays.
            event.TakeBack();
            return StoreStatus::OutOfResources;
        }
        if (!placeCalled) event.Place(ownKey);
        // Recorded, but its file is not where the rows have it: the sender
        // sends it again, and that copy is put there.
        if (!inPlace) {
            event.TakeBack();
            return StoreStatus::OutOfResources;
        }
        return StoreStatus::Success;
    }

    std::string fileOf(const QString& key) const {
        return ReceivedFiles::Join(m_shared->folder, key + QStringLiteral(".dcm")).toStdString();
    }

    // Puts the received file at `file`, so that no reader ever sees a
    // partial file and two copies of one object arriving at once leave the
    // first in place. A file already there counts only when it holds the
    // same SOP instance. `ours` tells whether the file there is this copy,
    // `renamed` whether the received file went there under its new name;
    // otherwise it is left to the caller.
    static bool place(const std::string& incoming, const std::string& file, const std::string& sopInstance, bool& ours,
                      bool& renamed) {
        ours = false;
        auto existing = [&] { return storedInstance(file) == sopInstance; };
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (::renameat2(AT_FDCWD, incoming.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) {
                ours = renamed = true;
                return true;
            }
            if (errno == EEXIST) return existing();
            if (errno == ENOENT && attempt == 0) {
                std::error_code ec;
                const std::filesystem::path target(file);
                std::filesystem::create_directories(target.parent_path(), ec);
                if (ec && !std::filesystem::is_directory(target.parent_path(), ec)) return false;
                continue;
            }
            break;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EXDEV) return false;
        // A file system that cannot rename without replacing: a link, or a
        // copy under a name of its own linked into place.
        if (::link(incoming.c_str(), file.c_str()) == 0) return ours = true;
        if (errno == EEXIST) return existing();
        if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK || errno == EXDEV) {
            // Made exclusively under a name with a random part: another
            // receiver's copy is never overwritten nor removed.
            const std::string copy = file + ".part-" + randomPart().toStdString();
            std::error_code ec;
            if (!std::filesystem::copy_file(incoming, copy, ec)) {
                if (ec != std::errc::file_exists) ::unlink(copy.c_str());
                return false;
            }
            bool ok = true;
            if (::link(copy.c_str(), file.c_str()) == 0)
                ours = true;
            else
                ok = errno == EEXIST && existing();
            ::unlink(copy.c_str());
            return ok;
        }
        return false;
    }

    std::shared_ptr<Shared> m_shared;
    Shared::Serving* m_serving;
    T_ASC_Association* m_association = nullptr;
    int m_threadNumber = 0;  // given when the association stores its first object
};

// Associations served at once past their negotiation (see storage.h): a
// peer that opened an association and says nothing, a device that keeps its
// association open between patients, or one whose link broke in the middle
// of an object gives way to a newcomer once it has been silent long enough.
using StorageService::MaxAssociations;
using StorageService::SilentWhenFullMs;
// Connections still negotiating at once; beyond this the one that has
// waited longest is cut, so that silent connections cannot crowd out a
// device.
constexpr size_t MaxNegotiating = 64;

// One start of the service: its configuration and listening thread.
//
// The listening loop is our own rather than DCMTK's DcmSCPPool: in 3.6.7 a
// pool worker deletes itself when its association ends while the listening
// thread may still be storing the worker's thread id into it (a quick
// association, such as a refused one, ends before pthread_create has
// returned), which corrupts the heap; its worker threads are never joined,
// so a receiver that runs for weeks would run out of threads; and it reads
// each association request on the listening thread, so one connection that
// says nothing holds up every other for the ACSE time-out.
struct Run {
    int port = 0;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    DcmSCPConfig config;
    std::thread thread;
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // wakes the listening loop
    // Guarded by g_mutex:
    bool listening = false;     // the port listens
    bool portReleased = false;  // the port has been let go
    bool finished = false;      // the listening thread has ended
    bool failed = false;

    ~Run() {
        if (wake >= 0) ::close(wake);
    }
    void wakeUp() const {
        const uint64_t one = 1;
        if (wake >= 0) (void)!::write(wake, &one, sizeof one);
    }
};

// A receiving thread: negotiating, then serving its association; owned by
// the listening thread.
struct Association {
    std::thread thread;
    int socket = -1;  // our duplicate, for cutting it
    std::atomic<bool> negotiating{true};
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

std::mutex g_mutex;
std::condition_variable g_changed;

// One connection, on its own thread: the association request, then the
// association.
void serveConnection(Association* self, int fd, T_ASC_Network* network, const DcmSCPConfig* cfg,
                     DcmSharedSCPConfig sharedConfig, std::shared_ptr<Shared> s) {
    // Our own copy of the socket, so that a stop (or a crowd of silent
    // connections) can cut it; it stays registered until the connection is
    // closed.
    if (self->socket >= 0) s->addSocket(self->socket);
    T_ASC_Association* assoc = nullptr;
    const OFCondition cond = receiveAssociationOn(network, fd, *cfg, &assoc);
    {
        // The listening loop lets the network go only once no thread reads
        // a request through it.
        std::lock_guard<std::mutex> lk(g_mutex);
        self->negotiating = false;
        g_changed.notify_all();
    }
    try {
        if (cond.bad()) {
            if (assoc) {
                ASC_dropAssociation(assoc);
                ASC_destroyAssociation(&assoc);
            }
        } else if (s->stopping) {
            refuse(assoc, ASC_REASON_SP_PRES_TEMPORARYCONGESTION);
        } else if (++s->established > MaxAssociations && !s->cutSilentLongest(steadyMs(), SilentWhenFullMs)) {
            --s->established;
            refuse(assoc, ASC_REASON_SP_PRES_LOCALLIMITEXCEEDED);
        } else {
            // The receiver owns the association from here on and drops it
            // when it is destroyed.
            Shared::Serving serving;
            serving.socket = self->socket;
            serving.waitingSinceMs = steadyMs();
            s->addServing(&serving);
            {
                ReceiverSCP scp(s, &serving);
                if (scp.setSharedConfig(sharedConfig).good()) {
                    scp.run(assoc);
                } else {
                    ASC_dropAssociation(assoc);
                    ASC_destroyAssociation(&assoc);
                }
            }
            s->removeServing(&serving);
            --s->established;
        }
    } catch (...) {
        // Nothing may end the program from a receiving thread; the
        // association is dropped with the receiver.
    }
    if (self->socket >= 0) {
        s->removeSocket(self->socket);
        ::close(self->socket);
    }
    self->ended = true;
}

// Accepts connections until told to stop, each on a receiving thread of its
// own that reads the association request itself, then waits for the
// receiving threads (cut by the stop) to end.
OFCondition listen(Run& run) {
    T_ASC_Network* network = nullptr;
    OFCondition cond;
    {
        // The network binds its port only while no hand-over is under way.
        std::lock_guard<std::mutex> lk(g_handOverMutex);
        cond = ASC_initializeNetwork(NET_ACCEPTOR, run.port, int(run.config.getACSETimeout()), &network);
    }
    if (cond.bad()) return cond;
    ASC_setTransportLayer(network, new HandOverLayer, 1);
    const int listenFd = int(DUL_networkSocket(network->network));
    ::fcntl(listenFd, F_SETFL, ::fcntl(listenFd, F_GETFL) | O_NONBLOCK);
    // DCMTK makes the socket without close-on-exec: every program started
    // while the service listens (a shell action, a test's peer) would keep
    // the port bound after a stop, and connections to it would hang unaccepted.
    ::fcntl(listenFd, F_SETFD, ::fcntl(listenFd, F_GETFD) | FD_CLOEXEC);
    {
        std::lock_guard<std::mutex> lk(g_mutex);
        run.listening = true;
        g_changed.notify_all();
    }

    const DcmSharedSCPConfig sharedConfig(run.config);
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
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {run.wake, POLLIN, 0}};
        const int n = ::poll(fds, 2, 1000);
        joinEnded();
        if (run.shared->stopping) break;
        if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // A connection that cannot be taken (no descriptors left) stays
            // waiting: try again a little later, not at once.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // Debian's DCMTK leaves Nagle's algorithm on unless the program's
        // environment says otherwise, which delays every C-STORE response by
        // the peer's delayed ACK; the option is set on the socket instead,
        // and the library leaves it so.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        size_t negotiating = 0;
        Association* oldest = nullptr;
        for (auto& a : associations)
            if (a->negotiating && !a->ended) {
                if (!oldest) oldest = a.get();
                ++negotiating;
            }
        if (negotiating >= MaxNegotiating && oldest) run.shared->cut(oldest->socket);

        auto a = std::make_unique<Association>();
        a->socket = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        Association* self = a.get();
        try {
            a->thread = std::thread(serveConnection, self, fd, network, &run.config, sharedConfig, run.shared);
        } catch (const std::system_error&) {
            if (a->socket >= 0) ::close(a->socket);
            ::close(fd);
            continue;
        }
        associations.push_back(std::move(a));
    }
    // Every connection still negotiating has been cut by the stop; once
    // none reads through the network, the port is let go at once, so that a
    // new start need not wait for the associations still ending.
    run.shared->cutAll();
    {
        std::unique_lock<std::mutex> lk(g_mutex);
        g_changed.wait(lk, [&associations] {
            for (auto& a : associations)
                if (a->negotiating) return false;
            return true;
        });
    }
    ASC_dropNetwork(&network);
    {
        std::lock_guard<std::mutex> lk(g_mutex);
        run.portReleased = true;
        g_changed.notify_all();
    }
    for (auto& a : associations) a->thread.join();
    return EC_Normal;
}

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

// True when every stopped start has let its port go. Holds g_mutex.
bool allPortsReleasedLocked() {
    for (const auto& r : g_stopped)
        if (!r->portReleased && !r->finished) return false;
    return true;
}

void configure(DcmSCPConfig& cfg, int port, const QString& aeTitle) {
    cfg.setPort(Uint16(port));
    cfg.setAETitle(aeTitle.toStdString().c_str());
    cfg.setRespondWithCalledAETitle(OFTrue);
    cfg.setConnectionBlockingMode(DUL_NOBLOCK);
    cfg.setConnectionTimeout(1);
    cfg.setACSETimeout(30);
    cfg.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    cfg.setDIMSETimeout(60);
    cfg.setMaxReceivePDULength(ASC_MAXIMUMPDUSIZE);
    cfg.setHostLookupEnabled(OFFalse);
    cfg.setProgressNotificationMode(OFFalse);

    // The presentation contexts are answered by acceptContexts(), not
    // from the configuration.
}

void quietLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The receiver shows its failures itself; the library's own messages
        // would only go to a console nobody reads.
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        // A text too long for its VR in explicit VR travels as UN; read with
        // the dictionary's VR, it is still the text it is.
        dcmEnableUnknownVRConversion.set(OFTrue);
        // A file beyond the process's size limit is a failed write like a
        // full disk, refused and told, not the end of the program.
        ::signal(SIGXFSZ, SIG_IGN);
    });
}

// The receive folder made if need be; false when it cannot be made or
// written (the objects could only be refused).
bool usableFolder(const QString& folder) {
    const QString f = folder.isEmpty() ? QStringLiteral(".") : folder;
    if (!QDir().mkpath(f)) return false;
    return QFileInfo(f).isDir() && ::access(QFile::encodeName(f).constData(), W_OK | X_OK) == 0;
}
}

bool StorageEvent::OutOfSpace(int writeError) {
    return writeError == ENOSPC || writeError == EDQUOT || writeError == EFBIG;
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
        // last connections are cut.
        g_changed.wait_for(lk, std::chrono::seconds(3), allPortsReleasedLocked);
        reapLocked();
        if (!portFree(port)) return 0;
    }
    const QString absolute = folder.isEmpty() ? QString() : QFileInfo(folder).absoluteFilePath();
    if (!usableFolder(absolute)) return 0;
    quietLibrary();

    auto run = std::make_unique<Run>();
    run->port = port;
    run->shared->folder = absolute;
    removeAbandonedIncoming(run->shared->folder);
    run->shared->callback = std::move(callback);
    configure(run->config, port, aeTitle);
    Run* r = run.get();
    run->thread = std::thread([r] {
        const OFCondition cond = listen(*r);
        std::lock_guard<std::mutex> guard(g_mutex);
        r->failed = cond.bad();
        r->portReleased = true;
        r->finished = true;
        g_changed.notify_all();
    });
    g_current = std::move(run);

    // Started once the port listens; failed when the listening loop ended.
    g_changed.wait_for(lk, std::chrono::seconds(5), [r] { return r->listening || r->finished; });
    if (r->listening && !r->finished) return 1;
    if (!r->finished) {
        // Neither listening nor ended: give it up.
        r->shared->stopping = true;
        r->wakeUp();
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
    g_current->wakeUp();
    g_stopped.push_back(std::move(g_current));
}

bool dicom_storescp_wait(int timeoutMs) {
    std::unique_lock<std::mutex> lk(g_mutex);
    g_changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), allStoppedLocked);
    reapLocked();
    return allStoppedLocked();
}
