#pragma once
// The printer lists of the print settings dialogs as a user works them.
// Header only: the receiver's tests, which link no printing, share the
// support folder.
#include "platform/themedtextbox.h"
#include "printing/PrinterLists.h"
#include "support/formtest.h"
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>
#include <optional>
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

// After a save that a print settings dialog refused: the one message, with
// its title and the critical icon; the dialog still open; the control that
// failed holding the focus with `selected` selected in it (by default all
// that it holds).
inline void VerifyRefused(Form& dialog, MsgBoxCatcher& boxes, QWidget* control, const QString& message,
                          const QString& title, const std::optional<QString>& selected = std::nullopt) {
    QCOMPARE(boxes.prompts(), QStringList{message});
    QCOMPARE(boxes.last().Title, title);
    QCOMPARE(boxes.last().Buttons, int(vb::vbCritical));
    QVERIFY(dialog.IsLoaded());
    QVERIFY(control);
    QWidget* focus = FocusedControl(dialog);
    QVERIFY(focus == control || control->isAncestorOf(focus));
    if (auto* box = qobject_cast<QComboBox*>(control))
        QCOMPARE(box->lineEdit()->selectedText(), selected.value_or(box->lineEdit()->text()));
    if (auto* box = qobject_cast<ThemedTextBox*>(control)) QCOMPARE(box->SelText(), selected.value_or(box->Text()));
}
}
