/*
 * Lets a test work forms without a user: message boxes and modal showing are diverted to the test,
 * while clicks, grid rows and pixels are read or driven through the real controls. StartFormTest
 * and EndFormTest frame a test. Between them, ProcessPending has to run before a test looks at the
 * effect of queued calls or deletions.
 */
#include "support/formtest.h"
#include "support/fixture.h"
#include "platform/combobox.h"
#include "platform/flexgrid.h"
#include <QAbstractButton>
#include <QCoreApplication>
#include <QPixmap>
#include <QTest>
#include <QWidget>

MsgBoxCatcher::MsgBoxCatcher() { MsgBoxTest::Install(); }
MsgBoxCatcher::~MsgBoxCatcher() { MsgBoxTest::Uninstall(); }

QStringList MsgBoxCatcher::prompts() const {
    QStringList l;
    for (const MsgBoxRecord& r : MsgBoxTest::Records()) l << r.Prompt;
    return l;
}

ModalScript::ModalScript(std::function<void(Form*)> script) : m_script(std::move(script)) {
    // The handler captures this, so the destructor has to clear it. It leaves no handler at all,
    // not an earlier one, so two scripts should not be nested.
    Form::SetModalHandler([this](Form* f) {
        shown << f->Name();
        if (m_script) m_script(f);
    });
}
ModalScript::~ModalScript() { Form::SetModalHandler({}); }

void ProcessPending() {
    // processEvents can leave deferred deletions waiting when no event loop runs, so they are sent
    // by name, and once more for objects that the processed events released.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

void UnloadAllForms() {
    for (Form* f : Form::LoadedForms()) f->Unload(Form::vbAppWindows);
    ProcessPending();
}

bool StartFormTest(std::unique_ptr<ProgramFolder>& folder, std::unique_ptr<MsgBoxCatcher>& boxes) {
    if (!OpenProgramFolder(folder)) return false;
    boxes = std::make_unique<MsgBoxCatcher>();
    return true;
}

void EndFormTest(std::unique_ptr<ProgramFolder>& folder, std::unique_ptr<MsgBoxCatcher>& boxes) {
    // Forms go first, while the database is open and the catcher can still answer a box raised by
    // unloading.
    UnloadAllForms();
    boxes.reset();
    folder.reset();
}

QWidget* FocusedControl(Form& form) { return form.IsLoaded() ? form.window()->focusWidget() : nullptr; }

QImage GrabImage(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

int32_t StoredColor(const QImage& img, int x, int y) {
    const QRgb c = img.pixel(x, y);
    // Red goes to the lowest byte, the reverse of QRgb: red 255, green 128, blue 0 gives 255 + 128
    // * 256 = 33023.
    return qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16);
}

QStringList GridRow(FlexGrid* g, int row) {
    QStringList l;
    for (int c = 0; c < g->Cols(); ++c) l << g->TextMatrix(row, c);
    return l;
}

QStringList GridColumn(FlexGrid* g, int col) {
    QStringList l;
    for (int r = 1; r < g->Rows(); ++r) l << g->TextMatrix(r, col);
    return l;
}

void SelectGridRow(FlexGrid* g, int row) {
    g->SetRow(row);
    g->SetRowSel(row);
}

QStringList ListItems(ComboBox* c) {
    QStringList l;
    for (int i = 0; i < c->ListCount(); ++i) l << c->List(i);
    return l;
}
