#pragma once
#include "platform/themedtextbox.h"
#include <QComboBox>
#include <QString>
#include <functional>

// The handlers a combo box offers its form: those of a text box, and Click.
struct ComboBoxEvents : TextBoxEvents {
    std::function<void()> OnClick;
};

// The combo box of the forms, with the events in the order the forms were
// written against:
// - OnClick runs on a pick only: an entry chosen with the mouse or the arrow
//   keys, or ListIndex set by the program. A pick does not run OnChange,
//   although the box's text becomes the entry's.
// - OnChange runs when the text changes by typing or by a write of the
//   program (SetText); never on a pick.
// - ListIndex is the entry picked last, and -1 once the text was typed or
//   written, even when it then equals an entry's text: only a pick picks.
// - What the user types, pastes or drops keeps to one line of text, as in
//   a text box (TextBoxInput::OneLine).
// - Enter goes to the key handlers (OnKeyDown, OnKeyPress) and no further: it
//   neither picks the entry that the text names nor adds the text to the
//   list. Typed text is not completed from the list.
// - Every entry carries a whole number (ItemData) and the box free text
//   (Tag). Clear empties the list and the text and runs no handler.
// Style vbComboDropdown can be typed into; vbComboDropdownList only picks,
// and shows its design text (SetText) until the first pick.
class ComboBox : public QComboBox, public ComboBoxEvents {
    Q_OBJECT
public:
    enum StyleValue { vbComboDropdown = 0, vbComboDropdownList = 2 };
    explicit ComboBox(QWidget* parent = nullptr, int style = vbComboDropdown);

    int Style() const { return m_style; }
    QString Text() const;
    void SetText(const QString& text);

    void AddItem(const QString& item);
    // Adds the entries at the end in their order, as AddItem one by one
    // does; the list takes them in at once.
    void AddItems(const QStringList& items);
    int ListCount() const { return count(); }
    QString List(int index) const { return itemText(index); }
    // The index of the entry added last, -1 before any.
    int NewIndex() const { return m_newIndex; }
    qint64 ItemData(int index) const;
    void SetItemData(int index, qint64 value);
    int ListIndex() const { return m_listIndex; }
    // A valid index picks that entry (OnClick runs); -1 picks none and
    // empties the text; other values change nothing.
    void SetListIndex(int index);
    void Clear();

    int SelStart() const;
    void SetSelStart(int pos);
    int SelLength() const;
    void SetSelLength(int len);

    void SendTab();

    // Locked: the text can be read and selected, but neither typed nor
    // picked (the list does not open, the arrow keys and wheel pick nothing).
    void SetLocked(bool locked);
    bool Locked() const { return m_locked; }
    void showPopup() override;

    // Gives a combo box's list rows tall enough for the text of its entries:
    // Qt makes them as tall as the font's line, which the Song face's
    // characters overreach, so that neighbouring entries overlap. A ComboBox
    // does it whenever its list opens; forms do it for the plain QComboBoxes
    // of their windows, whose rows are fitted at once when the list exists,
    // else when the user first presses the mouse or a key on the box (Qt
    // builds a list only when it is first needed). Doing it again changes
    // nothing.
    static void FitListRows(QComboBox* box);

    QString Tag;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void picked(int index);
    int m_style;
    int m_listIndex = -1;
    int m_newIndex = -1;
    QString m_designText;
    // The typed box's text after its last change.
    QString m_editText;
    bool m_locked = false;
};
