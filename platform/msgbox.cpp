#include "platform/msgbox.h"
#include "platform/textlines.h"
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace {
std::function<int(const MsgBoxRecord&)> g_handler;
bool g_installed = false;
QList<MsgBoxRecord> g_records;
QList<int> g_queue;
QString g_appTitle = "Kelvora";
QPointer<QWidget> g_owner;

struct ButtonSpec {
    QMessageBox::StandardButton button;
    int result;
    QString text;
};

// Keeps a question open until one of its buttons answers it.
class AnswerRequired : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Close) {
            e->ignore();
            return true;
        }
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) return true;
        return false;
    }
};

QList<ButtonSpec> buttonsFor(int style) {
    switch (style & 7) {
    case vb::vbOKCancel: return {{QMessageBox::Ok, vb::vbOK, "确定"}, {QMessageBox::Cancel, vb::vbCancel, "取消"}};
    case vb::vbAbortRetryIgnore:
        return {{QMessageBox::Abort, vb::vbAbort, "中止(&A)"},
                {QMessageBox::Retry, vb::vbRetry, "重试(&R)"},
                {QMessageBox::Ignore, vb::vbIgnore, "忽略(&I)"}};
    case vb::vbYesNoCancel:
        return {{QMessageBox::Yes, vb::vbYes, "是(&Y)"},
                {QMessageBox::No, vb::vbNo, "否(&N)"},
                {QMessageBox::Cancel, vb::vbCancel, "取消"}};
    case vb::vbYesNo: return {{QMessageBox::Yes, vb::vbYes, "是(&Y)"}, {QMessageBox::No, vb::vbNo, "否(&N)"}};
    case vb::vbRetryCancel: return {{QMessageBox::Retry, vb::vbRetry, "重试(&R)"}, {QMessageBox::Cancel, vb::vbCancel, "取消"}};
    default: return {{QMessageBox::Ok, vb::vbOK, "确定"}};
    }
}
}

void SetMsgBoxAppTitle(const QString& title) { g_appTitle = title; }
void SetMsgBoxOwner(QWidget* owner) { g_owner = owner; }

int MsgBox(const QString& prompt, int buttons, const QString& title) {
    MsgBoxRecord rec{prompt, buttons, title.isEmpty() ? g_appTitle : title, 0};
    if (g_installed) {
        if (!g_queue.isEmpty())
            rec.Answer = g_queue.takeFirst();
        else if (g_handler)
            rec.Answer = g_handler(rec);
        else
            rec.Answer = MsgBoxTest::DefaultAnswer(buttons);
        g_records << rec;
        return rec.Answer;
    }
    QWidget* parent = QApplication::activeWindow();
    if (g_owner && !(parent && (parent == g_owner || g_owner->isAncestorOf(parent)))) parent = g_owner;
    QMessageBox box(parent);
    box.setWindowTitle(rec.Title);
    // The prompts break lines with CR LF; the box shows one line break each.
    box.setTextFormat(Qt::PlainText);
    box.setText(TextLines::Unified(prompt, QStringLiteral("\n")));
    switch (buttons & 0x70) {
    case vb::vbCritical: box.setIcon(QMessageBox::Critical); break;
    case vb::vbQuestion: box.setIcon(QMessageBox::Question); break;
    case vb::vbExclamation: box.setIcon(QMessageBox::Warning); break;
    case vb::vbInformation: box.setIcon(QMessageBox::Information); break;
    default: box.setIcon(QMessageBox::NoIcon);
    }
    const QList<ButtonSpec> specs = buttonsFor(buttons);
    QList<QAbstractButton*> made;
    for (const ButtonSpec& s : specs) {
        QPushButton* b = box.addButton(s.button);
        b->setText(s.text);
        made << b;
    }
    int def = (buttons & vb::vbDefaultButton3) ? 2 : (buttons & vb::vbDefaultButton2) ? 1 : 0;
    if (def < made.size()) box.setDefaultButton(static_cast<QPushButton*>(made[def]));
    // A question without a cancel answer (Yes/No, Abort/Retry/Ignore) is
    // answered with one of its buttons: Escape and the close button do
    // nothing, so that neither can stand for "No" (discard the report).
    bool hasCancel = specs.size() == 1;
    for (const ButtonSpec& s : specs) hasCancel = hasCancel || s.result == vb::vbCancel;
    // A message box is a dialog: a title and at most a close button, never
    // the minimise and maximise buttons a window manager may otherwise give it.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (hasCancel) flags |= Qt::WindowCloseButtonHint;
    box.setWindowFlags(flags);
    AnswerRequired required;
    if (!hasCancel) box.installEventFilter(&required);
    // Set last: setting the flags resets it.
    if (g_owner) box.setWindowModality(Qt::WindowModal);
    box.exec();
    const int idx = made.indexOf(box.clickedButton());
    if (idx < 0) {
        // Closed with the window's close button: the cancel answer where there is one.
        for (const ButtonSpec& s : specs)
            if (s.result == vb::vbCancel) return vb::vbCancel;
        return specs.size() == 1 ? specs[0].result : vb::vbNo;
    }
    return specs[idx].result;
}

namespace MsgBoxTest {
void Install(std::function<int(const MsgBoxRecord&)> handler) {
    g_handler = std::move(handler);
    g_installed = true;
    g_records.clear();
    g_queue.clear();
}
void Uninstall() {
    g_installed = false;
    g_handler = nullptr;
    g_queue.clear();
}
bool Installed() { return g_installed; }
QList<MsgBoxRecord>& Records() { return g_records; }
void Clear() { g_records.clear(); }
void QueueAnswers(const QList<int>& answers) { g_queue << answers; }
int DefaultAnswer(int buttons) {
    const QList<ButtonSpec> specs = buttonsFor(buttons);
    int def = (buttons & vb::vbDefaultButton3) ? 2 : (buttons & vb::vbDefaultButton2) ? 1 : 0;
    return specs.value(def, specs.first()).result;
}
}
