/*
 * Deletes a report's row together with the mark it left on its study, and fingerprints rows so
 * that a delete can notice a save made meanwhile. AskAndDelete takes a stamp through the caller's
 * read, asks the user, then has deleteReportIf repeat the read inside the transaction;
 * DeleteReport runs the same delete with no check. Both stamp functions hash one shared column
 * list by name, so a row read whole and a row read by StoredReportStamp give comparable stamps.
 */
#include "editor/ReportStore.h"
#include "core/ModADOconnect.h"
#include "platform/msgbox.h"
#include <QCryptographicHash>

namespace ReportStore {
namespace {
// Copies the failing result into *failure. The callers chain these with &&, so the first failure
// stops the later steps and is the one kept.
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

// The order counts for the stamp too: ReportStamp hashes the fields in this order, so stamps taken
// under different orders do not compare.
const QStringList& SavedColumns() {
    static const QStringList c = QStringLiteral(
                                     "brname,sex,age,ageunit,bedid,sectionoffice,utpatientid,inpatientid,pgdate,pgdr,"
                                     "rpdr,facility,times,part,checktechnique,checkname,checksymptom,checkconclusion,"
                                     "obligate1,obligate2,obligate3,obligate4,obligate5,picref1,picref2,picref3,"
                                     "picref4,picjpg1,picjpg2,picjpg3,picjpg4")
                                     .split(',');
    return c;
}

namespace {
enum class DeleteOutcome { Deleted, Failed, Changed };
// The delete; asConfirmed (when given) runs inside its transaction before
// the row goes, and false there leaves everything as it was, without a
// message: Changed.
DeleteOutcome deleteReportIf(const QString& key, const std::function<bool()>& asConfirmed,
                             QStringList* freedStudies) {
    using ModADOconnect::ExecuteSql;
    using ModADOconnect::OpenQuery;
    const QString status = key.trimmed();
    bool isNumber = false;
    const qint64 ctid = status.toLongLong(&isNumber);
    if (!isNumber) {
        MsgBox(ModADOconnect::NoRowsText, vb::vbCritical, QStringLiteral("系统错误"));
        return DeleteOutcome::Failed;
    }
    QueryResult failure, studies;
    bool changed = false;
    const QueryResult ended = ModADOconnect::RunTransaction([&] {
        if (asConfirmed && !asConfirmed()) {
            changed = true;
            return false;
        }
        // Read before the update below, which sets Status to Null and leaves nothing to find the
        // studies by. A report made from no study finds no row, which is no failure here.
        studies = OpenQuery(QStringLiteral("select PatientUID from Study where Status=?"), {status});
        return !failedStep(studies, &failure, true) &&
               !failedStep(ExecuteSql(QStringLiteral("delete from reports where ctid=?"), {ctid}), &failure) &&
               !failedStep(ExecuteSql(QStringLiteral("update Study set Status=Null where Status=?"), {status}),
                           &failure);
    });
    // An error of the transaction itself replaces that of a step. Both are handled before changed
    // is looked at, so a transaction that ends in an error gives Failed even when the report had
    // changed.
    if (ended.ErrorNumber() != 0) failure = ended;
    if (failure.ErrorNumber() != 0) {
        MsgBox(failure.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
        return DeleteOutcome::Failed;
    }
    if (changed) return DeleteOutcome::Changed;
    // Filled only after a successful delete; on the other outcomes the caller's list keeps what it
    // held.
    if (freedStudies) {
        freedStudies->clear();
        if (studies.HasData())
            for (int i = 0; i < studies.Data()->RecordCount(); ++i) *freedStudies << studies.Data()->At(i, 0).toString();
    }
    return DeleteOutcome::Deleted;
}
}

bool DeleteReport(const QString& key, QStringList* freedStudies) {
    return deleteReportIf(key, {}, freedStudies) == DeleteOutcome::Deleted;
}

bool AskAndDelete(const QString& key, const QString& question, QByteArray shown,
                  const std::function<QByteArray(QueryResult*)>& read, QStringList* freedStudies) {
    for (;;) {
        QueryResult failed;
        const QByteArray stored = read(&failed);
        if (failed.ErrorNumber() != 0) {
            MsgBox(failed.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
            return false;
        }
        // Another workstation saved the report since it was shown: its
        // change would go without a word.
        const bool changed = !shown.isEmpty() && !stored.isEmpty() && stored != shown;
        const QString text = changed ? ChangedElsewhereLine + QStringLiteral("\r\n") + question : question;
        if (MsgBox(text, vb::vbOKCancel, QStringLiteral("提示")) != vb::vbOK) return false;
        const DeleteOutcome outcome = deleteReportIf(
            key,
            [&] {
                QueryResult readFailure;
                const QByteArray now = read(&readFailure);
                // Compared with stored, the state the user was asked about, not with shown. A
                // failed read refuses the delete, and the next round reads again and reports the
                // error if it persists. An empty stamp on either side lets the delete go on.
                return readFailure.ErrorNumber() == 0 && (now.isEmpty() || stored.isEmpty() || now == stored);
            },
            freedStudies);
        if (outcome != DeleteOutcome::Changed) return outcome == DeleteOutcome::Deleted;
        // The next round warns against the state just asked about. With A shown and stored, a save
        // of B during the question refuses the delete; the loop then reads B, finds it unlike A
        // and asks with the warning line.
        shown = stored;
    }
}

QByteArray ReportStamp(const Recordset& row) {
    QCryptographicHash h(QCryptographicHash::Sha1);
    for (const QString& name : stampedColumns()) {
        const QVariant v = row.Fields(name);
        // Each field with its kind and length, so that no two rows run together.
        QByteArray bytes;
        // The texts "ab" and "c" go in as T2:abT1:c, but "a" and "bc" as T1:aT2:bc. Null goes in
        // as N0: and an empty text that is not null as T0:, so these differ as well.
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
    // *failed stays untouched here, which lets a caller tell a deleted report from one that could
    // not be read.
    if (r.ErrorNumber() == ModADOconnect::NoRows) return {};
    if (r.ErrorNumber() != 0) {
        if (failed) *failed = r;
        return {};
    }
    return ReportStamp(*r.Data());
}
}
