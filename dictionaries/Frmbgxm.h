#pragma once
#include "dictionaries/DictForm.h"

// The report item captions form "报告项目名称设置": the captions of the 22
// report items, changed one at a time. Items are neither added nor
// removed, so the form has no New and no Delete; only the caption box can
// be edited.
class Frmbgxm : public DictForm {
    Q_OBJECT
public:
    static Frmbgxm& Get();

    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(ThemedTextBox, Text1)
    FORM_CONTROL(QLabel, Label2)
    FORM_CONTROL(ThemedTextBox, Text2)
    FORM_CONTROL(QLabel, Label3)
    FORM_CONTROL(ThemedTextBox, Comboks)

protected:
    Frmbgxm();
    QString FormCaption() const override { return QStringLiteral("报告项目名称设置"); }
    QSize ClientTwips() const override { return {8085, 5235}; }
    int QuitButtonLeft() const override { return 7080; }
    bool HasNewAndDelete() const override { return false; }
    void CreateBoxes(PictureBox* panel) override;
    QList<GridColumn> Columns() const override;
    QString ListQuery() const override { return QStringLiteral("select * from bgxm order by xmid"); }
    void ShowGridRow(int row) override;
    void LockBoxes(bool locked) override { Text2()->setEnabled(!locked); }
    void EmptyBoxes() override;
    QWidget* FirstBox() override { return Text2(); }
    bool CheckInput() override;
    QueryResult RunUpdate() override;
    void WriteUpdatedCells(int row) override;
};
