#pragma once
#include "dictionaries/DictForm.h"
#include "platform/combobox.h"
#include <QHash>

// The requesting doctors form "申请医师设置": each doctor with a code, a name
// and a department picked from the department box (entry text the
// department's name; the entry keeps the department's code as its text, under
// DepartmentCodeRole, so that a code such as 070 is stored as it was typed).
class FrmJCbgdc : public DictForm {
    Q_OBJECT
public:
    static FrmJCbgdc& Get();

    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(ThemedTextBox, Text1)
    FORM_CONTROL(QLabel, Label2)
    FORM_CONTROL(ThemedTextBox, Text2)
    FORM_CONTROL(QLabel, Label3)
    FORM_CONTROL(ComboBox, Comboks)

    // The item data role under which a department entry keeps its code.
    static constexpr int DepartmentCodeRole = Qt::UserRole + 1;
    // The code of the department entry (empty for no entry).
    QString DepartmentCode(int index);

protected:
    FrmJCbgdc();
    QString FormCaption() const override { return QStringLiteral("申请医师设置"); }
    void CreateBoxes(PictureBox* panel) override;
    QList<GridColumn> Columns() const override;
    QString ListQuery() const override;
    void BeforeList() override;
    void WriteListRow(int row, const Recordset& rs, int i) override;
    bool ShowSelectedRow(int row) override;
    void ShowGridRow(int row) override;
    void LockBoxes(bool locked) override;
    void EmptyBoxes() override;
    QWidget* FirstBox() override { return Text1(); }
    QString DeleteNoKeyText() const override { return QStringLiteral("请选择你要删除的医师"); }
    QString DeletePrompt() const override;
    bool CheckInput() override;
    QueryResult RunInsert() override;
    QueryResult RunUpdate() override;
    QueryResult RunDelete() override;
    QStringList InsertedCells(const QueryResult& insert) override;
    void WriteUpdatedCells(int row) override;
    void AfterRowDeleted(const QString& key) override { m_deptOf.remove(key); }

private:
    // Picks the department entry of the doctor in grid row `row`: the entry
    // with the doctor's stored department code and the row's department
    // name, else the last entry of that name. False when none matches.
    bool pickDepartment(int row);
    // True (after its message) when the typed code belongs to another doctor.
    bool codeTaken();
    // The stored department code of each listed doctor, by doctor code.
    QHash<QString, QString> m_deptOf;
};
