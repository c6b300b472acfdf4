#include "platform/combobox.h"
#include "platform/forms.h"
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

ComboBox::ComboBox(QWidget* parent, int style) : QComboBox(parent), m_style(style) {
    // Setting a text box makes the box editable, at a third of the cost of
    // making it editable first (which builds a text box only to replace it).
    if (style != vbComboDropdownList) setLineEdit(new QLineEdit(this));
    setInsertPolicy(QComboBox::NoInsert);
    setDuplicatesEnabled(true);
    setMaxVisibleItems(12);
    // Without a placeholder the first entry added would be picked and shown.
    setPlaceholderText(QStringLiteral(" "));
    if (QLineEdit* edit = lineEdit()) {
        setCompleter(nullptr);
        // Qt picks the entry that the typed text names when the box loses
        // the focus or Enter is pressed: typing is never a pick here.
        disconnect(edit, &QLineEdit::editingFinished, this, nullptr);
        disconnect(edit, &QLineEdit::returnPressed, this, nullptr);
        connect(edit, &QLineEdit::textEdited, this, [this] {
            m_listIndex = -1;
            if (OnChange) OnChange();
        });
    }
    connect(this, &QComboBox::activated, this, [this](int index) { picked(index); });
}

void ComboBox::picked(int index) {
    if (index < 0 || index >= count()) return;
    m_listIndex = index;
    // The entry's text, even when Qt thought the pick already current.
    if (QLineEdit* edit = lineEdit(); edit && edit->text() != itemText(index)) edit->setText(itemText(index));
    if (OnClick) OnClick();
}

QString ComboBox::Text() const {
    if (QLineEdit* edit = lineEdit()) return edit->text();
    return m_listIndex >= 0 ? itemText(m_listIndex) : m_designText;
}

void ComboBox::SetText(const QString& text) {
    QLineEdit* edit = lineEdit();
    if (!edit) {
        // A list shows its design text until an entry is picked.
        m_designText = text;
        setPlaceholderText(text.isEmpty() ? QStringLiteral(" ") : text);
        // It reads as the box's text, not as a grey hint.
        QPalette pal = palette();
        pal.setColor(QPalette::PlaceholderText, pal.color(QPalette::Text));
        setPalette(pal);
        return;
    }
    m_listIndex = -1;
    const bool changed = edit->text() != text;
    if (changed) edit->setText(text);
    edit->setCursorPosition(0);
    if (changed && OnChange) OnChange();
}

void ComboBox::AddItem(const QString& item) {
    // Adding leaves the text as it is (Qt would show an entry in an empty
    // list's box).
    QLineEdit* edit = lineEdit();
    const QString text = edit ? edit->text() : QString();
    addItem(item);
    m_newIndex = count() - 1;
    if (edit && edit->text() != text) edit->setText(text);
}

qint64 ComboBox::ItemData(int index) const { return itemData(index, Qt::UserRole).toLongLong(); }
void ComboBox::SetItemData(int index, qint64 value) {
    if (index >= 0 && index < count()) setItemData(index, value, Qt::UserRole);
}

void ComboBox::SetListIndex(int index) {
    if (index == -1) {
        m_listIndex = -1;
        setCurrentIndex(-1);
        if (QLineEdit* edit = lineEdit()) edit->clear();
        return;
    }
    if (index < 0 || index >= count()) return;
    setCurrentIndex(index);
    picked(index);
}

void ComboBox::Clear() {
    m_listIndex = -1;
    m_newIndex = -1;
    clear();
    if (QLineEdit* edit = lineEdit()) edit->clear();
}

int ComboBox::SelStart() const {
    QLineEdit* edit = lineEdit();
    if (!edit) return 0;
    return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
}
void ComboBox::SetSelStart(int pos) {
    if (QLineEdit* edit = lineEdit()) {
        edit->deselect();
        edit->setCursorPosition(std::clamp(pos, 0, int(edit->text().size())));
    }
}
int ComboBox::SelLength() const {
    QLineEdit* edit = lineEdit();
    return edit ? int(edit->selectedText().size()) : 0;
}
void ComboBox::SetSelLength(int len) {
    if (QLineEdit* edit = lineEdit()) {
        const int start = SelStart();
        const int end = std::clamp(start + std::max(0, len), 0, int(edit->text().size()));
        edit->setSelection(start, end - start);
    }
}

void ComboBox::SendTab() { Forms::SendTab(this); }

void ComboBox::SetLocked(bool locked) {
    m_locked = locked;
    if (QLineEdit* edit = lineEdit()) edit->setReadOnly(locked);
}

void ComboBox::showPopup() {
    if (!m_locked) QComboBox::showPopup();
}

void ComboBox::wheelEvent(QWheelEvent* e) {
    if (m_locked) {
        e->ignore();
        return;
    }
    QComboBox::wheelEvent(e);
}

void ComboBox::keyPressEvent(QKeyEvent* e) {
    if (m_locked) {
        switch (e->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_F4:
            e->accept();
            return;
        default: break;
        }
    }
    TextBoxKeys::Deliver(e, *this, [this](QKeyEvent* k) {
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            k->accept();
            return;
        }
        QComboBox::keyPressEvent(k);
    });
}

void ComboBox::focusInEvent(QFocusEvent* e) {
    QComboBox::focusInEvent(e);
    if (OnGotFocus) OnGotFocus();
}

void ComboBox::focusOutEvent(QFocusEvent* e) {
    QComboBox::focusOutEvent(e);
    if (OnLostFocus) OnLostFocus();
}
