#pragma once
#include "dictionaries/DictForm.h"

// The vocabulary form "词库维护": the terms that the report editor suggests
// while a report is written, each with the keywords under which it is also
// found ("V" as the whole keyword makes it a symbol button of the editor).
class Frmck : public DictForm {
    Q_OBJECT
public:
    static Frmck& Get();

    FORM_CONTROL(QLabel, Label2)
    FORM_CONTROL(ThemedTextBox, Text1)
    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(ThemedTextBox, Text2)

protected:
    Frmck();
    QString FormCaption() const override { return QStringLiteral("词库维护"); }
    void CreateBoxes(PictureBox* panel) override;
    QList<GridColumn> Columns() const override;
    QString ListQuery() const override { return QStringLiteral("select * from zymc"); }
    bool KeyIsNumber() const override { return true; }
    bool ShowSelectedRow(int row) override;
    void ShowGridRow(int row) override;
    void LockBoxes(bool locked) override;
    void EmptyBoxes() override;
    QWidget* FirstBox() override { return Text1(); }
    QString DeleteNoKeyText() const override { return QStringLiteral("请选择你要删除的专业词汇"); }
    QString DeletePrompt() const override;
    bool CheckInput() override;
    QueryResult RunInsert() override;
    QueryResult RunUpdate() override;
    QueryResult RunDelete() override;
    QStringList InsertedCells(const QueryResult& insert) override;
    void WriteUpdatedCells(int row) override;

private:
    // The keywords as stored: the empty box as Null.
    QVariant keywords();
};
