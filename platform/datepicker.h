#pragma once
#include <QDate>
#include <QDateEdit>

// The date picker: a date without time of day, shown "yyyy-mm-dd", with a
// drop-down calendar. Change is raised only when the user changes the date;
// setting Value from code raises nothing, so a form that sets the date and
// then loads its list loads it once.
class DatePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DatePicker(QWidget* parent = nullptr);

    QDate Value() const { return date(); }
    void SetValue(const QDate& d);
    // The value as the database stores a date: "yyyy-mm-dd".
    QString IsoText() const { return Value().toString(Qt::ISODate); }

Q_SIGNALS:
    void Change();

protected:
    bool event(QEvent* e) override;

private:
    bool m_settingFromCode = false;
};
