#pragma once
#include <QList>
#include <QString>
#include <functional>

class QWidget;

// Message boxes, with the button and icon codes and answers of the forms
// runtime. Every box in both programs goes through MsgBox, so that tests can
// record each one and answer it without a box ever blocking.
namespace vb {
enum MsgBoxStyle {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    vbDefaultButton2 = 256,
    vbDefaultButton3 = 512,
};
enum MsgBoxResult { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };
}

struct MsgBoxRecord {
    QString Prompt;
    int Buttons = 0;
    QString Title;
    int Answer = 0;
};

// Shows the box and returns the button pressed. An empty title shows the
// program's name.
int MsgBox(const QString& prompt, int buttons = vb::vbOKOnly, const QString& title = QString());

namespace MsgBoxTest {
// While a handler is installed no box is shown: the handler answers it. The
// default handler answers with the box's default button (OK, Yes, Retry or
// Abort; the second button with vbDefaultButton2).
void Install(std::function<int(const MsgBoxRecord&)> handler = {});
void Uninstall();
bool Installed();
// Every box seen since Install (or Clear), with the answer given.
QList<MsgBoxRecord>& Records();
void Clear();
// Answers to give to the next boxes, in order; when empty the handler (or the
// default button) answers.
void QueueAnswers(const QList<int>& answers);
int DefaultAnswer(int buttons);
}

// The program's name, used as the title of a box without one.
void SetMsgBoxAppTitle(const QString& title);

// A program that lives in the tray names its window here: a box is then
// modal to this window, or to the dialog of its own that is active when the
// box is shown, whether the window is shown or hidden in the tray, and to no
// other window of the program, so that the tray icon still takes input
// while a box waits. Without an owner (the default) a box is modal to the
// whole program.
void SetMsgBoxOwner(QWidget* owner);
