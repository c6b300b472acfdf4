/*
 * Keeps the assortpart table, where each category has a name and the partid of its body part.
 * BeforeList fills the part combo and PartIds side by side, and WriteListRow notes each category's
 * partid in m_partOf, so that a row's part can be picked by key. A pick puts the partid into the
 * combo's Tag, and the insert and update read it from there. Keys are numbers given by the
 * database, so a new row takes its key from the insert's result.
 */
#include "dictionaries/FrmMBassort.h"
#include "platform/msgbox.h"

using ModADOconnect::ExecuteSql;
using ModADOconnect::OpenQuery;

namespace {
const QString NoPartText = QStringLiteral("请在部位列表中选择所属检查部位");
}

FrmMBassort& FrmMBassort::Get() {
    static FrmMBassort* f = new FrmMBassort;
    return *f;
}

FrmMBassort::FrmMBassort() : DictForm("FrmMBassort") {}

void FrmMBassort::CreateBoxes(PictureBox* panel) {
    m_Label1 = MakeLabel(panel, "Label1", {240, 300, 1095, 255}, QStringLiteral("分类名称:"));
    m_Text1 = MakeTextBox(panel, "Text1", {1200, 240, 1935, 360});
    m_Label2 = MakeLabel(panel, "Label2", {240, 780, 1095, 255}, QStringLiteral("所属部位："));
    m_Text2 = new ComboBox(panel);
    m_Text2->setObjectName("Text2");
    m_Text2->setFont(BoxFont());
    m_Text2->setGeometry(Twips::ToPx(1200), Twips::ToPx(720), Twips::ToPx(1935), Twips::ToPx(360));
    m_Text2->setEnabled(false);
    m_Text2->OnClick = [this] { Text2_Click(); };
    QWidget::setTabOrder(m_Text1, m_Text2);
}

QList<DictForm::GridColumn> FrmMBassort::Columns() const {
    return {{QStringLiteral("自编号"), 650, FlexGrid::flexAlignCenterCenter},
            {QStringLiteral("分类名称"), 1820, FlexGrid::flexAlignLeftCenter},
            {QStringLiteral("所属部位"), 1200, FlexGrid::flexAlignLeftCenter}};
}

QString FrmMBassort::ListQuery() const {
    // The fourth column, partid, has no grid column; WriteListRow keeps it in m_partOf. The join
    // leaves out a category whose part is not in bodypart.
    return QStringLiteral("select a.assortid,a.assortname,b.partname,a.partid from assortpart a, bodypart b "
                          "where a.partid=b.partid");
}

// The part combo is filled before the list, so that the first category's
// part can be picked as the list shows it.
void FrmMBassort::BeforeList() {
    // The map, the ids and the entries are emptied together before the query, so that after an
    // error none of them is left over from the last list.
    m_partOf.clear();
    PartIds.clear();
    Text2()->Clear();
    const QueryResult r = OpenQuery(QStringLiteral("select * from bodypart"));
    if (r.ErrorNumber() == ModADOconnect::NoRows) return;
    if (r.ErrorNumber() != 0) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    const Recordset& rs = *r.Data();
    PartIds.reserve(rs.RecordCount());
    for (int i = 0; i < rs.RecordCount(); ++i) {
        // A part with a Null name still gets an entry, an empty one: skipping it would shift the
        // later entries against PartIds.
        const QVariant name = rs.At(i, 1);
        Text2()->AddItem(name.isNull() ? QString() : name.toString());
        PartIds << rs.At(i, 0).toLongLong();
    }
}

void FrmMBassort::WriteListRow(int row, const Recordset& rs, int i) {
    DictForm::WriteListRow(row, rs, i);
    m_partOf.insert(rs.At(i, 0).toLongLong(), rs.At(i, 3).toLongLong());
}

void FrmMBassort::Text2_Click() {
    const int i = Text2()->ListIndex();
    // An empty Tag means that no part is picked. With PartIds 3 and 7, entry 1 gives "7" and index
    // -1 gives an empty Tag.
    Text2()->Tag = i < 0 || i >= PartIds.size() ? QString() : QString::number(PartIds[i]);
}

// Of several parts with one name this takes the first, which is why ShowGridRow tries the stored
// key before it. Without a match the selection is left alone.
void FrmMBassort::SelectComboItemByText() {
    ComboBox* c = Text2();
    const QString text = c->Text();
    for (int i = 0; i < c->ListCount(); ++i) {
        if (c->List(i) == text) {
            c->SetListIndex(i);
            return;
        }
    }
}

bool FrmMBassort::ShowSelectedRow(int row) {
    // The blank row of an empty list has no key: the one held stays (0).
    const QString cell = MSHFlexGrid1()->TextMatrix(row, 0);
    if (!cell.isEmpty()) OriginalKey = KeyFromCell(cell);
    ShowGridRow(row);
    return true;
}

void FrmMBassort::ShowGridRow(int row) {
    FlexGrid* g = MSHFlexGrid1();
    Text1()->SetText(g->TextMatrix(row, 1));
    Text2()->SetText(g->TextMatrix(row, 2));
    // The category's own part, by its stored partid; by name only when the
    // stored part is not among the entries.
    const auto it = m_partOf.constFind(g->TextMatrix(row, 0).toLongLong());
    if (it != m_partOf.constEnd()) {
        const int i = int(PartIds.indexOf(it.value()));
        // The entry's text must also equal the name in the row, since list and combo come from
        // separate queries and the name may differ between them.
        if (i >= 0 && Text2()->List(i) == Text2()->Text()) {
            Text2()->SetListIndex(i);
            return;
        }
    }
    SelectComboItemByText();
}

void FrmMBassort::LockBoxes(bool locked) {
    Text1()->setEnabled(!locked);
    Text2()->setEnabled(!locked);
}

// The Tag keeps the part last picked; Save takes a part only when an entry
// is picked again.
void FrmMBassort::EmptyBoxes() {
    Text1()->SetText(QString());
    Text2()->SetText(QString());
}

QString FrmMBassort::DeletePrompt() const {
    return QStringLiteral("你将删除自动编号为 ") + OriginalKey + QStringLiteral(" 的分类名称,删除后将不能恢复.") +
           QStringLiteral("\r\n") + QStringLiteral("并且这个部位分类所对应的模板将成为不可使用的模板,请确认是否删除?");
}

bool FrmMBassort::CheckInput() {
    const QString title = QStringLiteral("错误");
    if (Text1()->Text().isEmpty()) {
        MsgBox(QStringLiteral("分类名称不能为空,请输入"), vb::vbCritical, title);
        Text1()->setFocus();
        return false;
    }
    if (Text2()->Text().isEmpty()) {
        MsgBox(NoPartText, vb::vbCritical, title);
        Text2()->setFocus();
        return false;
    }
    // A typed text, even one equal to a part's name, is not a pick.
    if (Text2()->ListIndex() < 0 || Text2()->Tag.isEmpty()) {
        MsgBox(NoPartText, vb::vbCritical, title);
        Text2()->SetText(QString());
        Text2()->setFocus();
        return false;
    }
    return true;
}

QueryResult FrmMBassort::RunInsert() {
    // The assortid is left to the database; InsertedCells fetches it from the result.
    return ExecuteSql(QStringLiteral("insert into assortpart(assortname,partid) values(?,?)"),
                      {Text1()->Text(), Text2()->Tag.toLongLong()});
}

QueryResult FrmMBassort::RunUpdate() {
    const QueryResult r = ExecuteSql(QStringLiteral("update assortpart set assortname=?,partid=? where assortid=?"),
                                     {Text1()->Text(), Text2()->Tag.toLongLong(), KeyNumber()});
    // The map follows after a successful update alone, so that a failed one leaves it with the
    // stored part. The grid has no cell for the partid that could show the change.
    if (r.ErrorNumber() == 0) m_partOf.insert(KeyNumber(), Text2()->Tag.toLongLong());
    return r;
}

QueryResult FrmMBassort::RunDelete() {
    return ExecuteSql(QStringLiteral("delete from assortpart where assortid=?"), {KeyNumber()});
}

// The new row's key is the one its own insert was given.
QStringList FrmMBassort::InsertedCells(const QueryResult& insert) {
    // Without this entry the new row's part would be looked up by name, and a repeated name could
    // pick the wrong one.
    m_partOf.insert(insert.LastInsertId(), Text2()->Tag.toLongLong());
    return {QString::number(insert.LastInsertId()), Text1()->Text(), Text2()->Text()};
}

// Column 0, the key, does not change in an update.
void FrmMBassort::WriteUpdatedCells(int row) {
    MSHFlexGrid1()->SetTextMatrix(row, 1, Text1()->Text());
    MSHFlexGrid1()->SetTextMatrix(row, 2, Text2()->Text());
}
