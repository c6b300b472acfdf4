#pragma once
// The printer lists of the print settings dialogs as a user works them.
// Header only: the receiver's tests, which link no printing, share the
// support folder.
#include "printing/PrinterLists.h"
#include <QComboBox>
#include <QString>
#include <QStringList>

namespace PrinterListTest {

// A user's pick of an entry of a list, by position or by text.
inline void Pick(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}
inline void Pick(QComboBox* box, const QString& text) { Pick(box, box->findText(text)); }

// The entry a list has chosen, "<none>" when it has none (typed text
// included).
inline QString Chosen(QComboBox* box) {
    const int i = PrinterLists::ListIndex(box);
    return i < 0 ? QStringLiteral("<none>") : box->itemText(i);
}

// A list's entries, in order.
inline QStringList Entries(QComboBox* box) {
    QStringList l;
    for (int i = 0; i < box->count(); ++i) l << box->itemText(i);
    return l;
}
}
