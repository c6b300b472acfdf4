#include "platform/themedtextbox.h"
#include "platform/forms.h"
#include "platform/textlines.h"
#include <QApplication>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

namespace {
// Shows a chosen character in place of each character of a password box.
class PasswordCharStyle : public QProxyStyle {
public:
    explicit PasswordCharStyle(QChar ch) : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), m_ch(ch) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return m_ch.unicode();
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

private:
    QChar m_ch;
};

QStyle* passwordStyle(QChar ch) {
    static QHash<QChar, QStyle*> styles;
    auto it = styles.find(ch);
    if (it != styles.end()) return it.value();
    auto* s = new PasswordCharStyle(ch);
    s->setParent(qApp);
    styles.insert(ch, s);
    return s;
}
}

namespace TextBoxKeys {
int KeyCode(int k) {
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return k;  // 65..90
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return k;  // 48..57
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return 112 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    default: return 0;
    }
}

int ShiftState(Qt::KeyboardModifiers m) {
    int s = 0;
    if (m & Qt::ShiftModifier) s |= 1;
    if (m & Qt::ControlModifier) s |= 2;
    if (m & Qt::AltModifier) s |= 4;
    return s;
}

int KeyAscii(const QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return 13;
    if (e->key() == Qt::Key_Backspace) return 8;
    if (e->key() == Qt::Key_Escape) return 27;
    const QString t = e->text();
    if (t.isEmpty()) return 0;
    const QChar c = t.at(0);
    if (c.unicode() == 127) return 0;  // Delete types nothing
    return c.unicode();
}

namespace {
// True when a handler swallowed the key; a changed character code is put
// into *replacement.
bool runKeyHandlers(QKeyEvent* e, const TextBoxEvents& h, QString* replacement) {
    if (h.OnKeyDown) {
        int code = KeyCode(e->key());
        if (code != 0) {
            h.OnKeyDown(code, ShiftState(e->modifiers()));
            if (code == 0) return true;
        }
    }
    if (h.OnKeyPress) {
        const int ascii = KeyAscii(e);
        if (ascii != 0) {
            int changed = ascii;
            h.OnKeyPress(changed);
            if (changed == 0) return true;
            if (changed != ascii) *replacement = QString(QChar(changed));
        }
    }
    return false;
}
}

void Deliver(QKeyEvent* e, const TextBoxEvents& handlers, const std::function<void(QKeyEvent*)>& base) {
    QString replacement;
    if (runKeyHandlers(e, handlers, &replacement)) {
        e->accept();
        return;
    }
    if (replacement.isEmpty()) {
        base(e);
        return;
    }
    QKeyEvent other(e->type(), e->key(), e->modifiers(), replacement, e->isAutoRepeat(), ushort(e->count()));
    base(&other);
    e->setAccepted(other.isAccepted());
}
}

// ------------------------------------------------------------ what goes in

namespace TextBoxInput {
namespace {
// What the filters change: control characters and the line breaks that are
// no control characters.
bool needsCare(QChar c) { return IsControl(c) || TextLines::IsBreak(c); }
bool untouched(const QString& text) { return std::none_of(text.begin(), text.end(), needsCare); }
}

QString Lines(const QString& text) {
    if (untouched(text)) return text;
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            out += c;
        else if (TextLines::IsBreak(c))
            out += QLatin1Char('\n');
        else if (!IsControl(c))
            out += c;
    }
    return out;
}

QString OneLine(const QString& text) {
    if (untouched(text)) return text;
    // A copied cell or line ends in a line break, which would otherwise
    // leave a blank at the end of the box.
    qsizetype end = text.size();
    while (end > 0 && TextLines::IsBreak(text.at(end - 1))) --end;
    QString out;
    out.reserve(end);
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text.at(i);
        if (const qsizetype n = TextLines::BreakAt(text, i)) {
            // CR LF is one break, one blank.
            out += QLatin1Char(' ');
            i += n - 1;
        } else if (c == QLatin1Char('\t'))
            out += QLatin1Char(' ');
        else if (!IsControl(c))
            out += c;
    }
    return out;
}

bool KeepOneLine(QLineEdit* edit, const QString& before) {
    const QString now = edit->text();
    if (untouched(now)) return false;
    // The caret stands right after what went in, so the text behind it is
    // the untouched tail; comparing texts alone cannot tell where "b\na"
    // went into "ab".
    const int caret = edit->cursorPosition();
    const qsizetype suffix = std::min<qsizetype>(now.size() - caret, before.size());
    const qsizetype most = std::min(before.size() - suffix, qsizetype(caret));
    qsizetype prefix = 0;
    while (prefix < most && before.at(prefix) == now.at(prefix)) ++prefix;
    const QString inserted = now.mid(prefix, now.size() - prefix - suffix);
    const QString kept = OneLine(inserted);
    // Control characters that a program write had put there stay.
    if (kept == inserted) return false;
    edit->setText(now.left(prefix) + kept + now.right(suffix));
    edit->setCursorPosition(int(prefix + kept.size()));
    return true;
}

void KeepToOneLine(QLineEdit* edit) {
    // The text after the last change, to tell what an edit put in: textEdited
    // comes before textChanged, so it still holds the text before the edit.
    struct LastText : QObject {
        using QObject::QObject;
        QString text;
    };
    auto* last = new LastText(edit);
    last->text = edit->text();
    QObject::connect(edit, &QLineEdit::textChanged, last, [edit, last] { last->text = edit->text(); });
    QObject::connect(edit, &QLineEdit::textEdited, last, [edit, last] { KeepOneLine(edit, last->text); });
}
}

// ---------------------------------------------------------------- one line

ThemedTextBox::ThemedTextBox(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this] { textChangedByQt(); });
    // textEdited comes before textChanged, so OnChange sees the text as kept.
    connect(this, &QLineEdit::textEdited, this, [this] { keepOneLine(); });
}

void ThemedTextBox::textChangedByQt() {
    // The write that mends the text is only a step of the user's edit, which
    // reports the change once, with the mended text.
    if (m_cleaning) return;
    const QString now = QLineEdit::text();
    // An edit that the mending undid entirely changed nothing.
    const bool same = now == m_lastText;
    m_lastText = now;
    if (m_programWrite || same) return;
    if (OnChange) OnChange();
}

void ThemedTextBox::keepOneLine() {
    // A line break pasted into a one-line box would otherwise travel on as
    // it is: into options.ini, where "name\n[input]\ndir=..." becomes lines
    // and sections of their own, or into a column meant for one line.
    m_cleaning = true;
    TextBoxInput::KeepOneLine(this, m_lastText);
    m_cleaning = false;
}

void ThemedTextBox::SetText(const QString& text) {
    const bool changed = text != QLineEdit::text();
    m_programWrite = true;
    if (changed) QLineEdit::setText(text);
    setCursorPosition(0);
    m_programWrite = false;
    if (changed && OnChange) OnChange();
}

int ThemedTextBox::SelStart() const { return hasSelectedText() ? selectionStart() : cursorPosition(); }

void ThemedTextBox::SetSelStart(int pos) {
    deselect();
    setCursorPosition(std::clamp(pos, 0, int(QLineEdit::text().size())));
}

void ThemedTextBox::SetSelLength(int len) {
    const int start = SelStart();
    const int end = std::clamp(start + std::max(0, len), 0, int(QLineEdit::text().size()));
    setSelection(start, end - start);
}

void ThemedTextBox::SetSelText(const QString& text) { insert(text); }

void ThemedTextBox::SetPasswordChar(const QString& ch) {
    m_passwordChar = ch.left(1);
    if (m_passwordChar.isEmpty()) {
        setEchoMode(QLineEdit::Normal);
        setStyle(QApplication::style());
    } else {
        setStyle(passwordStyle(m_passwordChar.at(0)));
        setEchoMode(QLineEdit::Password);
    }
}

void ThemedTextBox::SendTab() { Forms::SendTab(this); }

void ThemedTextBox::keyPressEvent(QKeyEvent* e) {
    TextBoxKeys::Deliver(e, *this, [this](QKeyEvent* k) { QLineEdit::keyPressEvent(k); });
}

void ThemedTextBox::focusInEvent(QFocusEvent* e) {
    // Taking the focus leaves the caret and selection where they were: a box
    // tabbed into does not select its whole text (the caret-driven handlers
    // rely on an untouched box keeping its caret at 0).
    if (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason ||
        e->reason() == Qt::ShortcutFocusReason) {
        QFocusEvent other(e->type(), Qt::OtherFocusReason);
        QLineEdit::focusInEvent(&other);
    } else {
        QLineEdit::focusInEvent(e);
    }
    if (OnGotFocus) OnGotFocus();
}

void ThemedTextBox::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    if (OnLostFocus) OnLostFocus();
}

// -------------------------------------------------------------- multi-line

ThemedTextArea::ThemedTextArea(QWidget* parent) : QPlainTextEdit(parent) {
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // Formatting alone also reports a change; only a new text counts.
        const QString now = toPlainText();
        if (now == m_last) return;
        m_last = now;
        if (!m_programWrite && OnChange) OnChange();
    });
}

void ThemedTextArea::SetText(const QString& text) {
    // What the box holds is known: every change of it passes through m_last.
    const bool changed = text != m_last;
    m_programWrite = true;
    if (changed) QPlainTextEdit::setPlainText(text);
    m_last = toPlainText();
    QTextCursor c = textCursor();
    c.setPosition(0);
    setTextCursor(c);
    m_programWrite = false;
    if (changed && OnChange) OnChange();
}

int ThemedTextArea::SelStart() const { return textCursor().selectionStart(); }

void ThemedTextArea::SetSelStart(int pos) {
    QTextCursor c = textCursor();
    c.setPosition(std::clamp(pos, 0, int(toPlainText().size())));
    setTextCursor(c);
}

int ThemedTextArea::SelLength() const {
    const QTextCursor c = textCursor();
    return c.selectionEnd() - c.selectionStart();
}

void ThemedTextArea::SetSelLength(int len) {
    QTextCursor c = textCursor();
    const int start = c.selectionStart();
    c.setPosition(start);
    c.setPosition(std::clamp(start + std::max(0, len), 0, int(toPlainText().size())), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

QString ThemedTextArea::SelText() const {
    // Paragraph separators read back as the line breaks the text holds.
    return textCursor().selectedText().replace(QChar::ParagraphSeparator, '\n');
}

void ThemedTextArea::SetSelText(const QString& text) { insertPlainText(TextBoxInput::Lines(text)); }

void ThemedTextArea::insertFromMimeData(const QMimeData* source) {
    // Only the plain text goes in: Qt would take a text/markdown offer as
    // formatted text even in a plain box.
    QMimeData plain;
    if (source->hasText()) plain.setText(TextBoxInput::Lines(source->text()));
    QPlainTextEdit::insertFromMimeData(&plain);
}

void ThemedTextArea::inputMethodEvent(QInputMethodEvent* e) {
    const QString kept = TextBoxInput::Lines(e->commitString());
    if (kept == e->commitString()) {
        QPlainTextEdit::inputMethodEvent(e);
        return;
    }
    QInputMethodEvent other(e->preeditString(), e->attributes());
    other.setCommitString(kept, e->replacementStart(), e->replacementLength());
    QPlainTextEdit::inputMethodEvent(&other);
    e->setAccepted(other.isAccepted());
}

void ThemedTextArea::SendTab() { Forms::SendTab(this); }

void ThemedTextArea::keyPressEvent(QKeyEvent* e) {
    TextBoxKeys::Deliver(e, *this, [this](QKeyEvent* k) { QPlainTextEdit::keyPressEvent(k); });
}

void ThemedTextArea::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    if (OnGotFocus) OnGotFocus();
}

void ThemedTextArea::focusOutEvent(QFocusEvent* e) {
    QPlainTextEdit::focusOutEvent(e);
    if (OnLostFocus) OnLostFocus();
}
