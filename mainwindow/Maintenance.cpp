#include "mainwindow/frmMain.h"

// Backup, restore and clearing of the database.
void frmMain::备份数据_Click() {}
void frmMain::还原数据_Click() {}
void frmMain::清空数据_Click() {}
