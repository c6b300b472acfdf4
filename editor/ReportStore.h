#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class Recordset;
class QueryResult;

// Deleting one report: its row goes, and the study it was made from counts
// as not reported again, in one transaction. Shared by the editor's delete
// and the main window's.
namespace ReportStore {

// Deletes the report with the key (ctid as decimal text) and sets Status back
// to Null on the Study rows that name it; their PatientUIDs are put into
// *freedStudies. On a failure the database is as it was: the message has
// been shown (title "系统错误"), after the transaction ended, and false is
// returned.
bool DeleteReport(const QString& key, QStringList* freedStudies = nullptr);

// The delete's question, then the delete, of a report the user sees as
// shown: a snapshot of it as read gives one (empty when not known). read
// gives the stored report's snapshot (empty when there is no such report),
// or puts a failed read into its argument. When the stored report differs
// from the one shown (another workstation saved it since), the question
// begins with ChangedElsewhereLine. The delete takes the report only as it
// stood when the user answered: a save that came in between is asked about
// again. A failure is shown as DeleteReport shows it. True when deleted.
bool AskAndDelete(const QString& key, const QString& question, QByteArray shown,
                  const std::function<QByteArray(QueryResult*)>& read, QStringList* freedStudies = nullptr);

// The line put before a delete's question when the stored report is not
// the one on show.
inline const QString ChangedElsewhereLine = QStringLiteral("该报告已被其他工作站修改，仍要删除吗？");

// The columns the editor's save writes, in the order it binds them: the
// report's fields, the workstation's name and the four image slots.
const QStringList& SavedColumns();

// What a user writes of a report in the editor (every column of its save
// but the workstation's name), reduced to a short fingerprint: two reads of
// the row give the same stamp exactly when none of those columns changed in
// between. The printed mark and the other columns the editor leaves alone
// do not count. row is at the report's row
// and holds those columns by name.
QByteArray ReportStamp(const Recordset& row);
// The stamp of the stored report; empty when there is no such row. On a
// failing read *failed gets the result and the stamp is empty.
QByteArray StoredReportStamp(qint64 ctid, QueryResult* failed);

}
