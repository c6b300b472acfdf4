#include "platform/datepicker.h"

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
