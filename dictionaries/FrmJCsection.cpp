/*
 * Keeps the section table, a code and a name per department, through the hooks of DictForm. The
 * grid shows both columns, so browsing copies a row into the boxes without another query.
 * CheckInput tests the boxes, and the insert and update take their texts as typed. OriginalKey
 * holds the stored code, by which update and delete find the row after the code box was edited.
 */
#include "dictionaries/FrmJCsection.h"
#include "dictionaries/DictChecks.h"
#include "platform/msgbox.h"
#include <QRegularExpression>

using ModADOconnect::ExecuteSql;

FrmJCsection& FrmJCsection::Get() {
    static FrmJCsection* f = new FrmJCsection;
    return *f;
}

FrmJCsection::FrmJCsection() : DictForm("FrmJCsection") {}

bool FrmJCsection::IsNumeric(const QString& text) {
    // Built once and kept. It takes "070", " 12 ", "12.", "-.5" and "1e3", and refuses an empty
    // text, "12a" and "1,000".
    static const QRegularExpression number(QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    return number.match(text).hasMatch();
}

void FrmJCsection::CreateBoxes(PictureBox* panel) {
    m_Label1 = MakeLabel(panel, "Label1", {240, 300, 1095, 255}, QStringLiteral("科室编号："));
    m_Text1 = MakeTextBox(panel, "Text1", {1200, 240, 1935, 360});
    m_Label2 = MakeLabel(panel, "Label2", {240, 780, 1095, 255}, QStringLiteral("科室名称："));
    m_Text2 = MakeTextBox(panel, "Text2", {1200, 720, 1935, 360});
    QWidget::setTabOrder(m_Text1, m_Text2);
}

QList<DictForm::GridColumn> FrmJCsection::Columns() const {
    return {{QStringLiteral("科室编号"), 1200, FlexGrid::flexAlignCenterCenter},
            {QStringLiteral("科室名称"), 2000, FlexGrid::flexAlignCenterCenter}};
}

void FrmJCsection::ShowGridRow(int row) {
    Text1()->SetText(MSHFlexGrid1()->TextMatrix(row, 0));
    Text2()->SetText(MSHFlexGrid1()->TextMatrix(row, 1));
}

void FrmJCsection::LockBoxes(bool locked) {
    Text1()->setEnabled(!locked);
    Text2()->setEnabled(!locked);
}

void FrmJCsection::EmptyBoxes() {
    Text1()->SetText(QString());
    Text2()->SetText(QString());
}

DictForm::Message FrmJCsection::UpdateNoKeyMessage() const {
    return {QStringLiteral("没有符合条件的数据记录"), vb::vbInformation, QStringLiteral("提示")};
}

DictForm::Message FrmJCsection::SavedMessage() const {
    return {QStringLiteral("数据已经保存"), vb::vbInformation, QStringLiteral("提示")};
}

QString FrmJCsection::DeletePrompt() const {
    return QStringLiteral("你将删除科室编号为 ") + OriginalKey + QStringLiteral(" 的科室,删除后将不能恢复,请确认是否删除?");
}

bool FrmJCsection::CheckInput() {
    const QString title = QStringLiteral("提示");
    if (Text1()->Text().isEmpty()) {
        MsgBox(QStringLiteral("科室编号不能为空,请输入"), vb::vbInformation, title);
        Text1()->setFocus();
        return false;
    }
    // Tested after the empty case, since IsNumeric is false for an empty text too and would bring
    // up the wrong message. The refused text is selected, so that typing replaces it.
    if (!IsNumeric(Text1()->Text())) {
        MsgBox(QStringLiteral("科室编号必须为数字,请重新输入"), vb::vbInformation, title);
        Text1()->setFocus();
        Text1()->selectAll();
        return false;
    }
    if (Text2()->Text().isEmpty()) {
        MsgBox(QStringLiteral("科室名称名称不能为空,请输入"), vb::vbInformation, title);
        Text2()->setFocus();
        return false;
    }
    // An update hands over the stored code too, so that saving a department under its unchanged
    // code can be told from taking another's.
    return !DictChecks::CodeTaken(QStringLiteral("section"), QStringLiteral("ksid"), Text1()->Text(),
                                  EditMode == QLatin1String("update") ? OriginalKey : QString(),
                                  QStringLiteral("科室编号已存在"), Text1());
}

QueryResult FrmJCsection::RunInsert() {
    // No column names are given, so the order of the values must follow the table: code, then
    // name.
    return ExecuteSql(QStringLiteral("insert into section values(?,?)"), {Text1()->Text(), Text2()->Text()});
}

QueryResult FrmJCsection::RunUpdate() {
    // The first code is the new one, the last the old one that finds the row.
    return ExecuteSql(QStringLiteral("update section set ksid=?,ksname=? where ksid=?"),
                      {Text1()->Text(), Text2()->Text(), OriginalKey});
}

QueryResult FrmJCsection::RunDelete() {
    return ExecuteSql(QStringLiteral("delete from section where ksid=?"), {OriginalKey});
}

// The cells follow the order of Columns.
QStringList FrmJCsection::InsertedCells(const QueryResult&) { return {Text1()->Text(), Text2()->Text()}; }

void FrmJCsection::WriteUpdatedCells(int row) {
    MSHFlexGrid1()->SetTextMatrix(row, 0, Text1()->Text());
    MSHFlexGrid1()->SetTextMatrix(row, 1, Text2()->Text());
}
