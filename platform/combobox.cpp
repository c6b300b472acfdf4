#include "platform/combobox.h"
#include "platform/forms.h"
#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QWheelEvent>

namespace {
// Qt's own row painter for the list, with rows as tall as their text needs;
// the text stays centred in its row.
class FittedRows : public QAbstractItemDelegate {
public:
    FittedRows(QAbstractItemDelegate* qtRows, QObject* parent) : QAbstractItemDelegate(parent), m_qt(qtRows) {
        m_qt->setParent(this);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        m_qt->paint(p, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = m_qt->sizeHint(option, index);
        const QVariant font = index.data(Qt::FontRole);
        // A separator keeps its own thin row.
        if (index.data(Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator")) return s;
        s.setHeight(std::max(s.height(), Forms::TextRowHeight(font.isValid() ? font.value<QFont>() : option.font)));
        return s;
    }

private:
    QAbstractItemDelegate* m_qt;
};

// Qt gives a combo box's text box, when it has no completer, one of its own:
// a proxy of the whole list, kept up to date at every entry added, which
// these boxes never use (typing is not completed). A placeholder set first
// spares building it; it is taken off again at once.
QCompleter* placeholderCompleter() {
    static QPointer<QCompleter> c;
    if (!c) c = new QCompleter(qApp);
    return c;
}

// Puts the fitted rows into the box's list, which this builds when the box
// has none yet. Qt builds a box's list (a window of its own, costlier than
// the box) only when it is first needed, and then sets its own row painter.
void fitNow(QComboBox* box) {
    QAbstractItemView* view = box->view();
    QAbstractItemDelegate* current = view->itemDelegate();
    if (!current || dynamic_cast<FittedRows*>(current)) return;
    // Set on the list itself: the box's own setter would delete Qt's painter,
    // which the fitted rows keep using.
    view->setItemDelegate(new FittedRows(current, box));
}

// Fits a box's rows when the user first reaches for its list: a press of
// the mouse or a key, which the box would answer by opening it.
class FitOnFirstReach : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
            if (auto* box = qobject_cast<QComboBox*>(o)) {
                box->removeEventFilter(this);
                fitNow(box);
            }
            break;
        default: break;
        }
        return false;
    }
};
}

void ComboBox::FitListRows(QComboBox* box) {
    if (box->findChild<QAbstractItemView*>()) {
        fitNow(box);
        return;
    }
    static QPointer<FitOnFirstReach> fitter;
    if (!fitter) fitter = new FitOnFirstReach(qApp);
    box->installEventFilter(fitter);
}

ComboBox::ComboBox(QWidget* parent, int style) : QComboBox(parent), m_style(style) {
    // Setting a text box makes the box editable, at a third of the cost of
    // making it editable first (which builds a text box only to replace it).
    if (style != vbComboDropdownList) {
        auto* edit = new QLineEdit(this);
        edit->setCompleter(placeholderCompleter());
        setLineEdit(edit);
    }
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
        // What the user puts in keeps to one line of text, as in a text box.
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { m_editText = edit->text(); });
        connect(edit, &QLineEdit::textEdited, this, [this, edit] {
            // The change comes before the text is remembered.
            const QString before = m_editText;
            // An edit that the mending undid entirely changed nothing.
            if (TextBoxInput::KeepOneLine(edit, before) && edit->text() == before) return;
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

void ComboBox::AddItems(const QStringList& items) {
    if (items.isEmpty()) return;
    QLineEdit* edit = lineEdit();
    const QString text = edit ? edit->text() : QString();
    insertItems(count(), items);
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
    if (m_locked) return;
    fitNow(this);
    QComboBox::showPopup();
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
