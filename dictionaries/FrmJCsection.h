#pragma once
#include "dictionaries/DictForm.h"

// The departments form "科室设置": the departments that request
// examinations, each with a numeric code typed by the user and a name.
class FrmJCsection : public DictForm {
    Q_OBJECT
public:
    static FrmJCsection& Get();

    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(ThemedTextBox, Text1)
    FORM_CONTROL(QLabel, Label2)
    FORM_CONTROL(ThemedTextBox, Text2)

    // Whether a code reads as a number: digits with an optional sign,
    // decimal point and exponent, blanks around them allowed.
    static bool IsNumeric(const QString& text);

protected:
    FrmJCsection();
    QString FormCaption() const override { return QStringLiteral("科室设置"); }
    void CreateBoxes(PictureBox* panel) override;
    QList<GridColumn> Columns() const override;
    QString ListQuery() const override { return QStringLiteral("select * from section"); }
    void ShowGridRow(int row) override;
    void LockBoxes(bool locked) override;
    void EmptyBoxes() override;
    QWidget* FirstBox() override { return Text1(); }
    Message UpdateNoKeyMessage() const override;
    Message SavedMessage() const override;
    QString DeleteNoKeyText() const override { return QStringLiteral("请选择你要删除的科室"); }
    QString DeletePrompt() const override;
    bool CheckInput() override;
    QueryResult RunInsert() override;
    QueryResult RunUpdate() override;
    QueryResult RunDelete() override;
    QStringList InsertedCells(const QueryResult& insert) override;
    void WriteUpdatedCells(int row) override;
};
