#include "mainwindow/frmMain.h"

frmMain& frmMain::Get() {
    static frmMain* f = new frmMain;
    return *f;
}

frmMain::frmMain() : Form("frmMain") {}

void frmMain::CreateControls(FormWindow* w) { w->setWindowTitle("Kelvora"); }

void frmMain::Form_Load() { window()->setWindowState(Qt::WindowMaximized); }
