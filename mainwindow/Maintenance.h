#pragma once
#include <QString>

// Backup and restore of the whole database (the main window's maintenance
// menu) beyond the menu's handlers.
namespace Maintenance {
// The line of the window shown while a restore copies the database.
inline const QString RestoreText = QStringLiteral("正在还原数据库，请稍候…");

// Removes from folder the work files that a backup or restore of a
// workstation that ended during it left there (the copies of the chosen
// backup and of the live database, a backup not yet complete); those of a
// workstation still running stay, told by the lock it holds on them, and so
// does the copy that a failed restore kept for the user.
void RemoveAbandonedFiles(const QString& folder);
}
