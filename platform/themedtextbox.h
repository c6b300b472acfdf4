#pragma once
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>

// What the boxes take of a text that the user types, pastes, drops or
// commits through an input method, or that SetSelText inserts. Control
// characters (U+0000 to U+001F, U+007F and U+0080 to U+009F) have no place in
// what the boxes hold: the database's LIKE and instr stop at a NUL, so no word
// after it is ever found, and lists and printouts draw the others as boxes.
// NEL (U+0085) and the line and paragraph separators (U+2028, U+2029) end a
// line as a line feed does: lists draw them as a second, clipped line and
// printing cuts the value there, so they are taken as line breaks.
namespace TextBoxInput {
// True for U+0000 to U+001F, U+007F and U+0080 to U+009F.
inline bool IsControl(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}
// A multi-line box keeps tabs and line breaks and drops every other control
// character; NEL, U+2028 and U+2029 become a line feed, as the box gives its
// own line breaks.
QString Lines(const QString& text);
// A one-line box keeps one line, as a standard line edit does: line breaks
// at the end are dropped, every other line break (CR LF, CR, LF, NEL, U+2028
// or U+2029) and every tab becomes one blank, every other control character
// is dropped.
QString OneLine(const QString& text);
// After a user's edit of a one-line edit: makes what the edit put in one
// line (OneLine), given the text before the edit, and leaves the caret after
// it. What the edit did not touch stays as it is, line breaks that the
// program wrote included. True when the text was rewritten.
bool KeepOneLine(QLineEdit* edit, const QString& before);
// Gives a plain line edit (one that is no ThemedTextBox) the same rule: what
// the user types, pastes or drops into it keeps to one line (KeepOneLine).
void KeepToOneLine(QLineEdit* edit);
}

// The event handlers that both text boxes offer to their forms.
struct TextBoxEvents {
    std::function<void()> OnChange;
    std::function<void(int& keyAscii)> OnKeyPress;
    std::function<void(int& keyCode, int shift)> OnKeyDown;
    std::function<void()> OnGotFocus;
    std::function<void()> OnLostFocus;
};

// The maker's text box, one line. It behaves as the forms expect of a text
// box:
// - a write by the program (SetText, setText, clear) leaves the caret at 0
//   and runs OnChange, which thus also sees the caret at 0; writing the text
//   it already holds only moves the caret;
// - typing runs OnChange with the caret where the typing left it;
// - OnKeyDown (key code, shift state) and then OnKeyPress (character code,
//   13 for Enter) see each key before the box does; setting the code to 0
//   swallows the key, changing the character code types that character
//   instead;
// - SendTab() moves the focus on in tab order, as a handler that "sends TAB";
//   a box that takes the focus keeps its caret (no select-all on tabbing in).
// - it is one line of text: what the user types, pastes or drops, or
//   SetSelText inserts, passes through TextBoxInput::OneLine (a line break
//   becomes a blank, a control character is dropped). A text the program
//   writes is kept as it is.
// PasswordChar "*" shows every character as "*".
class ThemedTextBox : public QLineEdit, public TextBoxEvents {
    Q_OBJECT
public:
    explicit ThemedTextBox(QWidget* parent = nullptr);

    QString Text() const { return QLineEdit::text(); }
    void SetText(const QString& text);
    // Hide QLineEdit's own writers so that code holding a ThemedTextBox gets
    // the caret rule.
    void setText(const QString& text) { SetText(text); }
    void clear() { SetText(QString()); }

    // Caret and selection, counted in characters.
    int SelStart() const;
    void SetSelStart(int pos);
    int SelLength() const { return int(selectedText().size()); }
    void SetSelLength(int len);
    QString SelText() const { return selectedText(); }
    // Replaces the selection (or inserts at the caret) as typing would.
    void SetSelText(const QString& text);

    // "" shows the text; any other character shows that character for each
    // of the text's.
    void SetPasswordChar(const QString& ch);
    QString PasswordChar() const { return m_passwordChar; }
    // Locked: the text can be selected and copied but not changed.
    void SetLocked(bool locked) { setReadOnly(locked); }
    bool Locked() const { return isReadOnly(); }

    void SendTab();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void textChangedByQt();
    void keepOneLine();
    bool m_programWrite = false;
    bool m_cleaning = false;
    // The text after the last change, to tell what an edit put in.
    QString m_lastText;
    QString m_passwordChar;
};

// The multi-line variant for the forms' large text boxes, with the same
// rules (program writes leave the caret at 0 and run OnChange; the key
// handlers; SendTab). Tab itself moves the focus on rather than typing a tab.
// What the user pastes, drops or commits through an input method, or
// SetSelText inserts, passes through TextBoxInput::Lines.
class ThemedTextArea : public QPlainTextEdit, public TextBoxEvents {
    Q_OBJECT
public:
    explicit ThemedTextArea(QWidget* parent = nullptr);

    QString Text() const { return toPlainText(); }
    void SetText(const QString& text);
    void setPlainText(const QString& text) { SetText(text); }
    void clear() { SetText(QString()); }

    int SelStart() const;
    void SetSelStart(int pos);
    int SelLength() const;
    void SetSelLength(int len);
    QString SelText() const;
    void SetSelText(const QString& text);

    void SetLocked(bool locked) { setReadOnly(locked); }
    bool Locked() const { return isReadOnly(); }

    void SendTab();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

private:
    bool m_programWrite = false;
    QString m_last;
};

namespace TextBoxKeys {
// The key code that the forms' KeyDown handlers see for a key (vbKey codes:
// letters in upper case, digits, 13 Enter, 27 Escape, 112 F1 ...); 0 for a
// key without one.
int KeyCode(int qtKey);
// The shift state: 1 Shift, 2 Ctrl, 4 Alt.
int ShiftState(Qt::KeyboardModifiers m);
// The character code that KeyPress sees (13 for Enter, 8 Backspace), or 0
// for a key that types nothing.
int KeyAscii(const QKeyEvent* e);
// Runs the box's KeyDown and KeyPress handlers on a key, then hands the key
// to the box's own handling (base) unless a handler swallowed it; a changed
// character code is handed on as that character.
void Deliver(QKeyEvent* e, const TextBoxEvents& handlers, const std::function<void(QKeyEvent*)>& base);
}
