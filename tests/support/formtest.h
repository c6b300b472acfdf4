#pragma once
#include "platform/forms.h"
#include "platform/msgbox.h"
#include <QImage>
#include <QKeyEvent>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class ComboBox;
class QAbstractButton;
class FlexGrid;
class ProgramFolder;

// Helpers for tests that drive forms.

// While alive, every message box is recorded and answered without showing:
// with queued answers first, else with the box's default button.
class MsgBoxCatcher {
public:
    MsgBoxCatcher();
    ~MsgBoxCatcher();
    QList<MsgBoxRecord>& records() { return MsgBoxTest::Records(); }
    int count() const { return int(MsgBoxTest::Records().size()); }
    MsgBoxRecord last() const { return MsgBoxTest::Records().value(MsgBoxTest::Records().size() - 1); }
    QStringList prompts() const;
    void clear() { MsgBoxTest::Clear(); }
    void queue(const QList<int>& answers) { MsgBoxTest::QueueAnswers(answers); }
};

// While alive, showing a form modally runs the script with the form instead
// of waiting; a form the script leaves showing is unloaded afterwards.
class ModalScript {
public:
    explicit ModalScript(std::function<void(Form*)> script = {});
    ~ModalScript();
    // The names of the forms shown modally, in order.
    QStringList shown;

private:
    std::function<void(Form*)> m_script;
};

// A left click on the button, as the user gives it.
void Click(QAbstractButton* button);
// Shows the form modally, as its opener does, and runs the script with it
// while it shows.
template <class F>
void WhileShownModal(F& form, const std::function<void(F&)>& script) {
    ModalScript modal([&](Form* shown) {
        if (shown == &form) script(form);
    });
    form.Show(true);
}

// Records the keys that reach a control: install it as the control's event
// filter.
class KeyWatch : public QObject {
public:
    QList<int> keys;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) keys << static_cast<QKeyEvent*>(e)->key();
        return false;
    }
};

// Unloads every loaded form and lets the destroyed windows go.
void UnloadAllForms();

// How most form tests start: a program folder of the test's own with its
// database open, and every message box caught. False when the folder could
// not be made.
bool StartFormTest(std::unique_ptr<ProgramFolder>& folder, std::unique_ptr<MsgBoxCatcher>& boxes);
// And how they end: every form unloaded, then the catcher and the folder
// gone.
void EndFormTest(std::unique_ptr<ProgramFolder>& folder, std::unique_ptr<MsgBoxCatcher>& boxes);
// Runs the deferred deletions and the queued calls.
void ProcessPending();
// The control of the form's window that holds (or will get) the focus.
QWidget* FocusedControl(Form& form);
// The widget as it looks now, children included.
QImage GrabImage(QWidget* w);
// A pixel as a stored colour (0x00BBGGRR).
int32_t StoredColor(const QImage& img, int x, int y);
// The cells of a grid row, left to right.
QStringList GridRow(FlexGrid* g, int row);
// A grid column's cells below the header row, top to bottom.
QStringList GridColumn(FlexGrid* g, int col);
// Makes the row the grid's current and selected row.
void SelectGridRow(FlexGrid* g, int row);
// A list's entries, in order.
QStringList ListItems(ComboBox* c);
