/*
 * Fills in DictForm for the bgxm table with three boxes that mirror grid columns 0 to 2: code,
 * name and data type. ShowGridRow copies a row into the boxes and WriteUpdatedCells copies them
 * back, while RunUpdate sends just the name to the database.
 */
#include "dictionaries/Frmbgxm.h"
#include "platform/msgbox.h"

using ModADOconnect::ExecuteSql;

Frmbgxm& Frmbgxm::Get() {
    static Frmbgxm* f = new Frmbgxm;
    return *f;
}

Frmbgxm::Frmbgxm() : DictForm("Frmbgxm") {}

void Frmbgxm::CreateBoxes(PictureBox* panel) {
    m_Label1 = MakeLabel(panel, "Label1", {240, 300, 1095, 255}, QStringLiteral("项目代号："));
    m_Text1 = MakeTextBox(panel, "Text1", {1200, 240, 1935, 360});
    m_Label2 = MakeLabel(panel, "Label2", {240, 780, 1095, 255}, QStringLiteral("项目名称："));
    m_Text2 = MakeTextBox(panel, "Text2", {1200, 720, 1935, 360});
    m_Label3 = MakeLabel(panel, "Label3", {240, 1260, 1110, 255}, QStringLiteral("数据类型："));
    // A plain text box in spite of its name, so the data type is shown as text and there is no
    // list to choose from.
    m_Comboks = MakeTextBox(panel, "Comboks", {1200, 1200, 1935, 375});
}

QList<DictForm::GridColumn> Frmbgxm::Columns() const {
    return {{QStringLiteral("项目代号"), 1000, FlexGrid::flexAlignCenterCenter},
            {QStringLiteral("项目名称"), 1670, FlexGrid::flexAlignLeftCenter},
            {QStringLiteral("数据类型"), 1000, FlexGrid::flexAlignCenterCenter}};
}

void Frmbgxm::ShowGridRow(int row) {
    // The column numbers here must match the order in Columns() and in WriteUpdatedCells.
    Text1()->SetText(MSHFlexGrid1()->TextMatrix(row, 0));
    Text2()->SetText(MSHFlexGrid1()->TextMatrix(row, 1));
    Comboks()->SetText(MSHFlexGrid1()->TextMatrix(row, 2));
}

void Frmbgxm::EmptyBoxes() {
    Text1()->SetText(QString());
    Text2()->SetText(QString());
    Comboks()->SetText(QString());
}

bool Frmbgxm::CheckInput() {
    // The name is the one required box; an empty code or data type passes.
    if (Text2()->Text().isEmpty()) {
        MsgBox(QStringLiteral("请输入项目名称"), vb::vbInformation, QStringLiteral("提示"));
        Text2()->setFocus();
        return false;
    }
    return true;
}

QueryResult Frmbgxm::RunUpdate() {
    // The row is found by OriginalKey, not by the text in the code box, and xmmc is the only
    // column changed.
    return ExecuteSql(QStringLiteral("update bgxm set xmmc=? where xmid=?"), {Text2()->Text(), OriginalKey});
}

void Frmbgxm::WriteUpdatedCells(int row) {
    MSHFlexGrid1()->SetTextMatrix(row, 0, Text1()->Text());
    MSHFlexGrid1()->SetTextMatrix(row, 1, Text2()->Text());
    MSHFlexGrid1()->SetTextMatrix(row, 2, Comboks()->Text());
}
