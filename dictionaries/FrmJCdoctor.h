#pragma once
#include "dictionaries/DictForm.h"
#include "platform/linecontrol.h"
#include <QCheckBox>

// The users form "用户管理": the accounts that sign in and their eight
// rights. The built-in account "admin" can be neither changed nor deleted
// here; a new user gets the empty (Null) password.
class FrmJCdoctor : public DictForm {
    Q_OBJECT
public:
    static FrmJCdoctor& Get();

    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(ThemedTextBox, Text1)
    FORM_CONTROL(QLabel, Label2)
    FORM_CONTROL(ThemedTextBox, Text2)
    FORM_CONTROL(QWidget, Picqx)
    FORM_CONTROL(QLabel, Label3)
    FORM_CONTROL(QLabel, Label4)
    FORM_CONTROL(LineControl, Line1)
    FORM_CONTROL(QCheckBox, Checkqx1)
    FORM_CONTROL(QCheckBox, Checkqx2)
    FORM_CONTROL(QCheckBox, Checkqx3)
    FORM_CONTROL(QCheckBox, Checkqx4)
    FORM_CONTROL(QCheckBox, Checkqx5)
    FORM_CONTROL(QCheckBox, Checkqx6)
    FORM_CONTROL(QCheckBox, Checkqx7)
    FORM_CONTROL(QCheckBox, Checkqx8)

    // The check box of right k (1 .. 8, user.qx1 .. qx8).
    QCheckBox* Checkqx(int k);

protected:
    FrmJCdoctor();
    QString FormCaption() const override { return QStringLiteral("用户管理"); }
    void CreateBoxes(PictureBox* panel) override;
    QList<GridColumn> Columns() const override;
    QString ListQuery() const override { return QStringLiteral("select * from user"); }
    void ShowFirstRow(const Recordset& rs) override;
    bool ShowSelectedRow(int row) override;
    void ShowGridRow(int row) override;
    void LockBoxes(bool locked) override;
    void EmptyBoxes() override;
    void PresetNew() override;
    QWidget* FirstBox() override { return Text1(); }
    QString DeleteNoKeyText() const override { return QStringLiteral("请选择你要删除的用户"); }
    QString DeletePrompt() const override;
    bool RefuseUpdate() override;
    bool RefuseDelete() override;
    bool CheckInput() override;
    QueryResult RunInsert() override;
    QueryResult RunUpdate() override;
    QueryResult RunDelete() override;
    QStringList InsertedCells(const QueryResult& insert) override;
    void WriteUpdatedCells(int row) override;

private:
    bool isAdmin() const;
    QVariantList rightValues();
};
