#pragma once
#include <QString>
#include <QStringList>

// Deleting one report: its row goes, and the study it was made from counts
// as not reported again, in one transaction. Shared by the editor's delete
// and the main window's.
namespace ReportStore {

// Deletes the report with the key (ctid as decimal text) and sets Status back
// to Null on the Study rows that name it; their PatientUIDs are put into
// *freedStudies. On a failure the database is as it was: the message has
// been shown (title "系统错误") and false is returned.
bool DeleteReport(const QString& key, QStringList* freedStudies = nullptr);

}
