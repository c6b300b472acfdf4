#include "editor/ReportStore.h"
#include "core/ModADOconnect.h"
#include "platform/msgbox.h"

namespace ReportStore {
namespace {
bool failed(const QueryResult& r, bool noRowsIsFine = false) {
    if (r.ErrorNumber() == 0 || (noRowsIsFine && r.ErrorNumber() == ModADOconnect::NoRows)) return false;
    MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
    return true;
}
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
    ModADOconnect::Transaction t;
    if (failed(t.Begun())) return false;
    const QueryResult studies = OpenQuery(QStringLiteral("select PatientUID from Study where Status=?"), {status});
    if (failed(studies, true)) return false;
    if (failed(ExecuteSql(QStringLiteral("delete from reports where ctid=?"), {ctid}))) return false;
    if (failed(ExecuteSql(QStringLiteral("update Study set Status=Null where Status=?"), {status}))) return false;
    if (failed(t.Commit())) return false;
    if (freedStudies) {
        freedStudies->clear();
        if (studies.HasData())
            for (int i = 0; i < studies.Data()->RecordCount(); ++i) *freedStudies << studies.Data()->At(i, 0).toString();
    }
    return true;
}
}
