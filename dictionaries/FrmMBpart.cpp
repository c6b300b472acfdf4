/*
 * Supplies the body part dictionary's own pieces to DictForm: one name box, two grid columns, and
 * the SQL that adds, renames and deletes rows of bodypart. A name goes from grid column 1 into
 * Text1, from there into the bound SQL parameters, and through InsertedCells or WriteUpdatedCells
 * back to the grid.
 */
#include "dictionaries/FrmMBpart.h"
#include "platform/msgbox.h"

using ModADOconnect::ExecuteSql;

FrmMBpart& FrmMBpart::Get() {
    // Built on the first call and shared by later ones; holding it by pointer means no static
    // destructor runs at program exit.
    static FrmMBpart* f = new FrmMBpart;
    return *f;
}

FrmMBpart::FrmMBpart() : DictForm("FrmMBpart") {}

void FrmMBpart::CreateBoxes(PictureBox* panel) {
    m_Label1 = MakeLabel(panel, "Label1", {240, 300, 1095, 255}, QStringLiteral("检查部位："));
    m_Text1 = MakeTextBox(panel, "Text1", {1200, 240, 1935, 360});
}

QList<DictForm::GridColumn> FrmMBpart::Columns() const {
    return {{QStringLiteral("自动编号"), 1000, FlexGrid::flexAlignCenterCenter},
            {QStringLiteral("检查部位名称"), 2000, FlexGrid::flexAlignCenterCenter}};
}

void FrmMBpart::ShowGridRow(int row) { Text1()->SetText(MSHFlexGrid1()->TextMatrix(row, 1)); }

QString FrmMBpart::DeletePrompt() const {
    return QStringLiteral("你将删除自动编号为 ") + OriginalKey + QStringLiteral(" 的检查部位,删除后将不能恢复.") +
           QStringLiteral("\r\n") + QStringLiteral("并且这个检查部位所对应的模板将成为不可使用的模板,请确认是否删除?");
}

bool FrmMBpart::CheckInput() {
    if (Text1()->Text().isEmpty()) {
        MsgBox(QStringLiteral("检查部位名称不能为空,请输入"), vb::vbCritical, QStringLiteral("错误"));
        Text1()->setFocus();
        return false;
    }
    return true;
}

QueryResult FrmMBpart::RunInsert() {
    return ExecuteSql(QStringLiteral("insert into bodypart(partname) values(?)"), {Text1()->Text()});
}

QueryResult FrmMBpart::RunUpdate() {
    // The values bind by position, so the name must come first and the key second.
    return ExecuteSql(QStringLiteral("update bodypart set partname=? where partid=?"), {Text1()->Text(), KeyNumber()});
}

QueryResult FrmMBpart::RunDelete() {
    return ExecuteSql(QStringLiteral("delete from bodypart where partid=?"), {KeyNumber()});
}

// The new row's key is the one its own insert was given: names repeat, so
// reading it back by name could find an older part.
QStringList FrmMBpart::InsertedCells(const QueryResult& insert) {
    // Cells follow the order of Columns(): insert id 12 gives "12" in column 0 and the name in
    // column 1.
    return {QString::number(insert.LastInsertId()), Text1()->Text()};
}

// Only column 1 is rewritten, because the update leaves partid as it was.
void FrmMBpart::WriteUpdatedCells(int row) { MSHFlexGrid1()->SetTextMatrix(row, 1, Text1()->Text()); }
