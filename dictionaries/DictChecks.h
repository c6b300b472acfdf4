#pragma once
#include "core/ModADOconnect.h"
#include <QString>

class QWidget;

// Checks and messages that the dictionary forms with typed codes share.
namespace DictChecks {
// True when the typed code already keys a row of the table other than the
// row being updated (ownKey: its key before editing; empty for a new row).
// The form then shows the message (title "错误", error icon) and puts the
// focus in the code box with its text selected, so that the user learns it
// in words before the database refuses the statement. Codes compare exactly,
// as the key does. A look-up that fails leaves the verdict to the statement.
// table and column are the form's own names, never typed text.
bool CodeTaken(const QString& table, const QString& column, const QString& code, const QString& ownKey,
               const QString& message, QWidget* codeBox);

// The message of a save that the database refused for a reason no check
// foresaw: a line in Chinese, then the database's own text on a second line.
QString SaveFailedText(const QueryResult& result);
}
