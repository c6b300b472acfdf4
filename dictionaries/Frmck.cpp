/*
 * Supplies the vocabulary table zymc to the shared dictionary form: its two boxes, its grid
 * columns and its insert, update and delete statements. A selected grid row gives its key to
 * OriginalKey and its texts to the boxes. Changes travel back from the boxes through the Run
 * methods, and the grid row is then rewritten from the same boxes. Grid column 0 holds the key,
 * column 1 the term and column 2 the keywords, an order that several methods rely on.
 */
#include "dictionaries/Frmck.h"
#include "platform/msgbox.h"

using ModADOconnect::ExecuteSql;

Frmck& Frmck::Get() {
    static Frmck* f = new Frmck;
    return *f;
}

Frmck::Frmck() : DictForm("Frmck") {}

void Frmck::CreateBoxes(PictureBox* panel) {
    m_Label2 = MakeLabel(panel, "Label2", {120, 450, 975, 255}, QStringLiteral("专业词汇:"));
    m_Text1 = MakeTextBox(panel, "Text1", {1080, 360, 2055, 360});
    m_Label1 = MakeLabel(panel, "Label1", {240, 915, 1095, 255}, QStringLiteral("关键词："));
    m_Text2 = MakeTextBox(panel, "Text2", {1080, 840, 2055, 375});
    QWidget::setTabOrder(m_Text1, m_Text2);
}

QList<DictForm::GridColumn> Frmck::Columns() const {
    return {{QStringLiteral("编号"), 650, FlexGrid::flexAlignCenterCenter},
            {QStringLiteral("专业词汇"), 2030, FlexGrid::flexAlignLeftCenter},
            {QStringLiteral("关键词"), 1000, FlexGrid::flexAlignLeftCenter}};
}

bool Frmck::ShowSelectedRow(int row) {
    // The blank row of an empty list has no key: the one held stays (0).
    const QString cell = MSHFlexGrid1()->TextMatrix(row, 0);
    if (!cell.isEmpty()) OriginalKey = KeyFromCell(cell);
    ShowGridRow(row);
    return true;
}

void Frmck::ShowGridRow(int row) {
    Text1()->SetText(MSHFlexGrid1()->TextMatrix(row, 1));
    Text2()->SetText(MSHFlexGrid1()->TextMatrix(row, 2));
}

void Frmck::LockBoxes(bool locked) {
    Text1()->setEnabled(!locked);
    Text2()->setEnabled(!locked);
}

void Frmck::EmptyBoxes() {
    Text1()->SetText(QString());
    Text2()->SetText(QString());
}

QString Frmck::DeletePrompt() const {
    return QStringLiteral("你将删除编号为 ") + OriginalKey + QStringLiteral(" 的专业词汇,删除后将不能恢复,请确认是否删除?");
}

bool Frmck::CheckInput() {
    // Just the term is required. An empty keyword box passes, because keywords() turns it into
    // Null for the statements.
    if (Text1()->Text().isEmpty()) {
        MsgBox(QStringLiteral("专业名词不能为空,请输入"), vb::vbCritical, QStringLiteral("错误"));
        Text1()->setFocus();
        return false;
    }
    return true;
}

QVariant Frmck::keywords() { return Text2()->Text().isEmpty() ? QVariant() : QVariant(Text2()->Text()); }

QueryResult Frmck::RunInsert() {
    return ExecuteSql(QStringLiteral("insert into zymc(name,fl) values(?,?)"), {Text1()->Text(), keywords()});
}

QueryResult Frmck::RunUpdate() {
    // The values are bound by position, so their order must follow the question marks, with the
    // key last.
    return ExecuteSql(QStringLiteral("update zymc set name=?,fl=? where id=?"), {Text1()->Text(), keywords(), KeyNumber()});
}

QueryResult Frmck::RunDelete() { return ExecuteSql(QStringLiteral("delete from zymc where id=?"), {KeyNumber()}); }

// The new row's key is the one its own insert was given: terms repeat, so
// reading it back by the term could find an older entry.
QStringList Frmck::InsertedCells(const QueryResult& insert) {
    return {QString::number(insert.LastInsertId()), Text1()->Text(), Text2()->Text()};
}

// Column 0 is left alone: an update changes the term and keywords but keeps the row's key.
void Frmck::WriteUpdatedCells(int row) {
    MSHFlexGrid1()->SetTextMatrix(row, 1, Text1()->Text());
    MSHFlexGrid1()->SetTextMatrix(row, 2, Text2()->Text());
}
