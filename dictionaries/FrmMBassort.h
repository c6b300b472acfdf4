#pragma once
#include "dictionaries/DictForm.h"
#include "platform/combobox.h"
#include <QHash>
#include <QVector>

// The body-part categories form "检查部位分类设置": the second level of the
// template catalogue, each category tied to a body part picked from the
// part combo (whose Tag holds the picked part's partid).
class FrmMBassort : public DictForm {
    Q_OBJECT
public:
    static FrmMBassort& Get();

    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(ThemedTextBox, Text1)
    FORM_CONTROL(QLabel, Label2)
    FORM_CONTROL(ComboBox, Text2)

    // The partid of each entry of the part combo, in entry order.
    QVector<qint64> PartIds;

    void Text2_Click();
    // Picks the first entry whose text equals the combo's text exactly.
    void SelectComboItemByText();

protected:
    FrmMBassort();
    QString FormCaption() const override { return QStringLiteral("检查部位分类设置"); }
    void CreateBoxes(PictureBox* panel) override;
    QList<GridColumn> Columns() const override;
    QString ListQuery() const override;
    bool KeyIsNumber() const override { return true; }
    void BeforeList() override;
    void WriteListRow(int row, const Recordset& rs, int i) override;
    bool ShowSelectedRow(int row) override;
    void ShowGridRow(int row) override;
    void LockBoxes(bool locked) override;
    void EmptyBoxes() override;
    QWidget* FirstBox() override { return Text1(); }
    QString DeleteNoKeyText() const override { return QStringLiteral("请选择你要删除的部位分类"); }
    QString DeletePrompt() const override;
    bool CheckInput() override;
    QueryResult RunInsert() override;
    QueryResult RunUpdate() override;
    QueryResult RunDelete() override;
    QStringList InsertedCells(const QueryResult& insert) override;
    void WriteUpdatedCells(int row) override;
    void AfterRowDeleted(const QString& key) override { m_partOf.remove(key.toLongLong()); }

private:
    // The stored partid of each listed category, by assortid: a category's
    // part is picked by it, since part names repeat.
    QHash<qint64, qint64> m_partOf;
};
