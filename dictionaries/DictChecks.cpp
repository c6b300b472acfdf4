/*
 * Guards a save from two sides: CodeTaken asks the table before the statement runs and tells the
 * user itself, while SaveFailedText only builds the text that the caller shows once the database
 * has refused.
 */
#include "dictionaries/DictChecks.h"
#include "platform/msgbox.h"
#include "platform/themedtextbox.h"
#include <QWidget>

namespace DictChecks {
bool CodeTaken(const QString& table, const QString& column, const QString& code, const QString& ownKey,
               const QString& message, QWidget* codeBox) {
    // An update that keeps its code would otherwise count its own row and be refused.
    if (!ownKey.isEmpty() && code == ownKey) return false;
    // Only values can be bound to a placeholder, so the two names are put into the text.
    const QueryResult r = ModADOconnect::OpenQuery(
        QStringLiteral("select count(*) from %1 where %2=?").arg(table, column), {code});
    if (r.ErrorNumber() != 0 || r.Data()->Fields(0).toLongLong() == 0) return false;
    MsgBox(message, vb::vbCritical, QStringLiteral("错误"));
    if (codeBox) {
        codeBox->setFocus();
        if (auto* t = qobject_cast<ThemedTextBox*>(codeBox)) t->selectAll();
    }
    return true;
}

QString SaveFailedText(const QueryResult& result) {
    QString text = result.ErrorDescription();
    // A held database already says in full that nothing was changed.
    if (text == ModADOconnect::BusyText) return text;
    // The database's general Chinese line gives way to the save's own.
    const QString general = ModADOconnect::FailedLine + QStringLiteral("\r\n");
    if (text.startsWith(general)) text.remove(0, general.size());
    return QStringLiteral("数据保存失败") + QStringLiteral("\r\n") + text;
}
}
