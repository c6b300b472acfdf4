#include "receiver/RecordReceivedImage.h"
#include "core/ModADOconnect.h"
#include "platform/msgbox.h"
#include "platform/winmsg.h"
#include <QDateTime>
#include <QStringList>
#include <QVector>

namespace Catalogue {
int NewStudyTimeoutMs = WinMsg::DefaultTimeoutMs;
}

namespace {
using Slots = QVector<QString>;

// The columns each table gets, in the tables' order, as (column, slot). A
// column that the system does not name itself is Attr and the slot number.
struct Column {
    QString name;
    int slot;
};

QString attr(int slot) { return QStringLiteral("Attr%1").arg(slot); }

QVector<Column> columns(std::initializer_list<int> slotList, std::initializer_list<std::pair<int, const char*>> named) {
    QVector<Column> out;
    for (int s : slotList) {
        QString name = attr(s);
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
// added by the insert itself.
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

// An empty value is stored as Null.
QVariant value(const Slots& s, int slot) {
    const QString& v = s[slot];
    return v.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(v);
}

QString insertSql(const QString& table, const QStringList& names) {
    QStringList marks;
    for (int i = 0; i < names.size(); ++i) marks << QStringLiteral("?");
    return QStringLiteral("insert into %1 (%2) values (%3)").arg(table, names.join(','), marks.join(','));
}

QueryResult insertRow(const QString& table, const QVector<Column>& cols, const Slots& s) {
    QStringList names;
    QVariantList values;
    for (const Column& c : cols) {
        names << c.name;
        values << value(s, c.slot);
    }
    return ModADOconnect::ExecuteSql(insertSql(table, names), values);
}

// The framework's box: the program's title, OK and the exclamation mark.
// Shown only outside a transaction: the box's own event loop may record the
// next object.
void report(const QString& text) { MsgBox(text, vb::vbOKOnly | vb::vbExclamation); }

bool ok(const QueryResult& r) { return r.ErrorNumber() == 0; }
bool found(const QueryResult& r) { return r.ErrorNumber() == 0 && r.Data() && r.Data()->RecordCount() > 0; }
bool lookupFailed(const QueryResult& r) { return r.ErrorNumber() != 0 && r.ErrorNumber() != ModADOconnect::NoRows; }

void announce(qint64 patientUid) {
    const WinMsg::Window w = WinMsg::FindWindow(QString::fromLatin1(Catalogue::WorkstationCaption));
    if (!w) return;
    // The answer is not used; a workstation that does not answer in time is
    // left behind.
    WinMsg::SendMessage(w, Catalogue::WM_NEW_STUDY, patientUid, 0, nullptr, Catalogue::NewStudyTimeoutMs);
}

// Writes the rows; the transaction is open. 0 when the study was known, the
// new PatientUID when it was not, -1 on a refused statement, which is left
// in *refused.
qint64 writeRows(const Slots& s, QString* refused) {
    auto fail = [&](const QueryResult& r) {
        *refused = r.ErrorDescription();
        return qint64(-1);
    };
    QueryResult r = ModADOconnect::OpenQuery("select PatientUID from Study where StudyInstanceUID=?",
                                             {value(s, AttributeSlot::StudyInstanceUID)});
    if (lookupFailed(r)) return fail(r);
    qint64 newStudy = 0;
    if (!found(r)) {
        r = insertRow("Patient", patientColumns(), s);
        if (!ok(r)) return fail(r);
        const qint64 uid = r.LastInsertId();
        if (uid <= 0) {
            *refused = QStringLiteral("未能取得新病人的编号");
            return -1;
        }

        QStringList names;
        QVariantList values;
        for (const Column& c : studyColumns()) {
            names << c.name;
            values << value(s, c.slot);
        }
        const QDateTime now = QDateTime::currentDateTime();
        names << "AccessDate" << "AccessTime" << "Status" << "PatientUID";
        values << now.toString("yyyy-MM-dd") << now.toString("HH:mm:ss") << QVariant(QMetaType::fromType<QString>())
               << uid;
        r = ModADOconnect::ExecuteSql(insertSql("Study", names), values);
        if (!ok(r)) return fail(r);
        newStudy = uid;
    }

    r = ModADOconnect::OpenQuery("select SeriesInstanceUID from Series where SeriesInstanceUID=?",
                                 {value(s, AttributeSlot::SeriesInstanceUID)});
    if (lookupFailed(r)) return fail(r);
    if (!found(r)) {
        r = insertRow("Series", seriesColumns(), s);
        if (!ok(r)) return fail(r);
    }

    r = ModADOconnect::OpenQuery("select SOPInstanceUID from dcmImage where SOPInstanceUID=?",
                                 {value(s, AttributeSlot::SOPInstanceUID)});
    if (lookupFailed(r)) return fail(r);
    if (!found(r)) {
        r = insertRow("dcmImage", imageColumns(), s);
        if (!ok(r)) return fail(r);
    }
    return newStudy;
}
}

bool RecordReceivedImage(const DicomAttributeRecord* attrs) {
    // The record is the service's and lives only during the call: copy it first.
    Slots s(DicomAttributeRecord::SlotCount);
    if (attrs)
        for (int k = 0; k < DicomAttributeRecord::SlotCount; ++k)
            if (attrs->Slots[k]) s[k] = QString::fromUtf8(attrs->Slots[k]);

    // Taking the write lock at the start: a read lock upgraded later could be
    // refused without waiting when the workstation writes in between.
    QueryResult r = ModADOconnect::ExecuteSql("begin immediate");
    if (!ok(r)) {
        report(r.ErrorDescription());
        return false;
    }
    QString refused;
    const qint64 newStudy = writeRows(s, &refused);
    if (newStudy < 0) {
        ModADOconnect::ExecuteSql("rollback");
        report(refused);
        return false;
    }
    r = ModADOconnect::ExecuteSql("commit");
    if (!ok(r)) {
        ModADOconnect::ExecuteSql("rollback");
        report(r.ErrorDescription());
        return false;
    }
    // Announced once the rows can be read.
    if (newStudy > 0) announce(newStudy);
    return true;
}
