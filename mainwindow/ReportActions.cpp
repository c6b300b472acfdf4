#include "mainwindow/frmMain.h"

// The report list's actions: new, view, modify, delete, copy and print.
void frmMain::新建报告_Click() {}
void frmMain::查看报告_Click() {}
void frmMain::修改报告_Click() {}
void frmMain::删除报告_Click() {}
void frmMain::复制报告_Click() {}
void frmMain::打印报告_Click() {}
