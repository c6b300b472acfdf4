#include "editor/ReportStore.h"
#include "core/ModADOconnect.h"
#include "platform/msgbox.h"
#include <QCryptographicHash>

namespace ReportStore {
namespace {
bool failedStep(const QueryResult& r, QueryResult* failure, bool noRowsIsFine = false) {
    if (r.ErrorNumber() == 0 || (noRowsIsFine && r.ErrorNumber() == ModADOconnect::NoRows)) return false;
    *failure = r;
    return true;
}

// The columns of the save that hold what a user typed or captured (not the
// workstation's name, which only says who saved last).
const QStringList& stampedColumns() {
    static const QStringList c = [] {
        QStringList l = SavedColumns();
        l.removeAll(QStringLiteral("facility"));
        return l;
    }();
    return c;
}
}

const QStringList& SavedColumns() {
    static const QStringList c = QStringLiteral(
                                     "brname,sex,age,ageunit,bedid,sectionoffice,utpatientid,inpatientid,pgdate,pgdr,"
                                     "rpdr,facility,times,part,checktechnique,checkname,checksymptom,checkconclusion,"
                                     "obligate1,obligate2,obligate3,obligate4,obligate5,picref1,picref2,picref3,"
                                     "picref4,picjpg1,picjpg2,picjpg3,picjpg4")
                                     .split(',');
    return c;
}

bool DeleteReport(const QString& key, QStringList* freedStudies) {
    using ModADOconnect::ExecuteSql;
    using ModADOconnect::OpenQuery;
    const QString status = key.trimmed();
    bool isNumber = false;
    const qint64 ctid = status.toLongLong(&isNumber);
    if (!isNumber) {
        MsgBox(ModADOconnect::NoRowsText, vb::vbCritical, QStringLiteral("系统错误"));
        return false;
    }
    QueryResult failure, studies;
    const QueryResult ended = ModADOconnect::RunTransaction([&] {
        studies = OpenQuery(QStringLiteral("select PatientUID from Study where Status=?"), {status});
        return !failedStep(studies, &failure, true) &&
               !failedStep(ExecuteSql(QStringLiteral("delete from reports where ctid=?"), {ctid}), &failure) &&
               !failedStep(ExecuteSql(QStringLiteral("update Study set Status=Null where Status=?"), {status}),
                           &failure);
    });
    if (ended.ErrorNumber() != 0) failure = ended;
    if (failure.ErrorNumber() != 0) {
        MsgBox(failure.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
        return false;
    }
    if (freedStudies) {
        freedStudies->clear();
        if (studies.HasData())
            for (int i = 0; i < studies.Data()->RecordCount(); ++i) *freedStudies << studies.Data()->At(i, 0).toString();
    }
    return true;
}

QByteArray ReportStamp(const Recordset& row) {
    QCryptographicHash h(QCryptographicHash::Sha1);
    for (const QString& name : stampedColumns()) {
        const QVariant v = row.Fields(name);
        // Each field with its kind and length, so that no two rows run together.
        QByteArray bytes;
        char kind = 'N';
        if (!v.isNull()) {
            kind = v.typeId() == QMetaType::QByteArray ? 'B' : 'T';
            bytes = kind == 'B' ? v.toByteArray() : v.toString().toUtf8();
        }
        h.addData(QByteArrayView(&kind, 1));
        h.addData(QByteArray::number(bytes.size()) + ':');
        h.addData(bytes);
    }
    return h.result();
}

QByteArray StoredReportStamp(qint64 ctid, QueryResult* failed) {
    const QueryResult r = ModADOconnect::OpenQuery(
        QStringLiteral("select ") + stampedColumns().join(',') + QStringLiteral(" from reports where ctid=?"), {ctid});
    if (r.ErrorNumber() == ModADOconnect::NoRows) return {};
    if (r.ErrorNumber() != 0) {
        if (failed) *failed = r;
        return {};
    }
    return ReportStamp(*r.Data());
}
}
