#pragma once
#include <QString>

// The one way a stored report reaches the report editor. Each caller names
// its hand-off; the loader reads the row, and only when it has it writes the
// editor's fields, image slots and image tree and sets the editor's buttons
// and members for that hand-off. It shows nothing: the main window and the
// query form then show the editor modally, the prior-reports dialog unloads
// itself over the editor that is already open.
enum class ReportHandOff {
    MainView,     // the main window's report list: view
    MainCopy,     // ... copy as a new report (today's date, the signed-in user)
    MainModify,   // ... modify
    StudyReport,  // the study list: the report made from a study ("完成")
    PriorView,    // the prior-reports dialog: view, the list left alone
    PriorCopy,    // ... copy into the report being written
    QueryView,    // the query form: view, the list left alone
};

// Loads the report whose key (ctid, as the caller's grid cell holds it) is
// given. False when it did not load: its message has been shown and the
// editor, its image slots and tree included, is as it was.
bool LoadReportIntoEditor(const QString& key, ReportHandOff mode);
