/*
 * Declares the body part form as a set of DictForm overrides around a single text box, Text1. The
 * display, locking, emptying, checking and SQL overrides all work on that box or on the current
 * key, so a further field would have to be added to each of them.
 */
#pragma once
#include "dictionaries/DictForm.h"

// The body parts form "检查部位设置": the top level of the template
// catalogue. The key is the database's autonumber.
class FrmMBpart : public DictForm {
    Q_OBJECT
public:
    static FrmMBpart& Get();

    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(ThemedTextBox, Text1)

protected:
    FrmMBpart();
    QString FormCaption() const override { return QStringLiteral("检查部位设置"); }
    void CreateBoxes(PictureBox* panel) override;
    QList<GridColumn> Columns() const override;
    QString ListQuery() const override { return QStringLiteral("select * from bodypart"); }
    // Goes with RunUpdate and RunDelete, which bind KeyNumber() rather than the key's text.
    bool KeyIsNumber() const override { return true; }
    void ShowGridRow(int row) override;
    // The flag is inverted: locked true disables the box.
    void LockBoxes(bool locked) override { Text1()->setEnabled(!locked); }
    void EmptyBoxes() override { Text1()->SetText(QString()); }
    QWidget* FirstBox() override { return Text1(); }
    QString DeleteNoKeyText() const override { return QStringLiteral("请选择你要删除的检查部位"); }
    QString DeletePrompt() const override;
    bool CheckInput() override;
    QueryResult RunInsert() override;
    QueryResult RunUpdate() override;
    QueryResult RunDelete() override;
    QStringList InsertedCells(const QueryResult& insert) override;
    void WriteUpdatedCells(int row) override;
};
