#include "platform/datepicker.h"
#include <QEvent>

DatePicker::DatePicker(QWidget* parent) : QDateEdit(parent) {
    setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    setCalendarPopup(true);
    setDateRange(QDate(1753, 1, 1), QDate(9999, 12, 31));
    setDate(QDate::currentDate());
    connect(this, &QDateEdit::dateChanged, this, [this] {
        if (!m_settingFromCode) Q_EMIT Change();
    });
}

void DatePicker::SetValue(const QDate& d) {
    if (!d.isValid()) return;
    m_settingFromCode = true;
    setDate(d);
    m_settingFromCode = false;
}

// A key that is the shortcut of one of the form's menu items (Del, Ctrl+A
// ...) goes to the menu, as it does from every other control of the form,
// rather than to the date box's own editing.
bool DatePicker::event(QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride) {
        e->ignore();
        return false;
    }
    return QDateEdit::event(e);
}
