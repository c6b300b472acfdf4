#include "dictionaries/FrmJCbgdc.h"
#include "dictionaries/DictChecks.h"
#include "platform/msgbox.h"

using ModADOconnect::ExecuteSql;
using ModADOconnect::OpenQuery;

FrmJCbgdc& FrmJCbgdc::Get() {
    static FrmJCbgdc* f = new FrmJCbgdc;
    return *f;
}

FrmJCbgdc::FrmJCbgdc() : DictForm("FrmJCbgdc") {}

void FrmJCbgdc::CreateBoxes(PictureBox* panel) {
    m_Label1 = MakeLabel(panel, "Label1", {240, 300, 1095, 255}, QStringLiteral("医师代号："));
    m_Text1 = MakeTextBox(panel, "Text1", {1200, 240, 1935, 360});
    m_Label2 = MakeLabel(panel, "Label2", {240, 780, 1095, 255}, QStringLiteral("医师姓名："));
    m_Text2 = MakeTextBox(panel, "Text2", {1200, 720, 1935, 360});
    m_Label3 = MakeLabel(panel, "Label3", {240, 1245, 1095, 255}, QStringLiteral("所属科室："));
    m_Comboks = new ComboBox(panel);
    m_Comboks->setObjectName("Comboks");
    m_Comboks->setFont(BoxFont());
    m_Comboks->setGeometry(Twips::ToPx(1200), Twips::ToPx(1200), Twips::ToPx(1935), Twips::ToPx(330));
    m_Comboks->setEnabled(false);
    QWidget::setTabOrder(m_Text1, m_Text2);
    QWidget::setTabOrder(m_Text2, m_Comboks);
}

QList<DictForm::GridColumn> FrmJCbgdc::Columns() const {
    return {{QStringLiteral("医师代号"), 1000, FlexGrid::flexAlignCenterCenter},
            {QStringLiteral("医师姓名"), 1340, FlexGrid::flexAlignCenterCenter},
            {QStringLiteral("所属科室"), 1330, FlexGrid::flexAlignCenterCenter}};
}

// Doctors whose department exists show its name; those whose code names no
// department show an empty one. The fourth field, the stored code, is kept
// aside for picking the department entry.
QString FrmJCbgdc::ListQuery() const {
    return QStringLiteral("select a.dcid,a.dcname,b.ksname,a.ksid from doctor a,section b where a.ksid=b.ksid "
                          "union select dcid,dcname,'',ksid from doctor where ksid not in (select ksid from section)");
}

// The department box is filled before the list, so that the first doctor's
// department is picked as the list shows it and an edit of that doctor
// right after opening can be saved.
void FrmJCbgdc::BeforeList() {
    m_deptOf.clear();
    Comboks()->Clear();
    const QueryResult r = OpenQuery(QStringLiteral("select * from section"));
    if (r.ErrorNumber() == ModADOconnect::NoRows) return;
    if (r.ErrorNumber() != 0) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    const Recordset& rs = *r.Data();
    for (int i = 0; i < rs.RecordCount(); ++i) {
        const QVariant name = rs.At(i, 1);
        Comboks()->AddItem(name.isNull() ? QString() : name.toString());
        Comboks()->setItemData(Comboks()->NewIndex(), rs.At(i, 0).toString(), DepartmentCodeRole);
    }
}

QString FrmJCbgdc::DepartmentCode(int index) {
    if (index < 0 || index >= Comboks()->ListCount()) return {};
    return Comboks()->itemData(index, DepartmentCodeRole).toString();
}

void FrmJCbgdc::WriteListRow(int row, const Recordset& rs, int i) {
    DictForm::WriteListRow(row, rs, i);
    m_deptOf.insert(rs.At(i, 0).toString(), rs.At(i, 3).toString());
}

bool FrmJCbgdc::pickDepartment(int row) {
    ComboBox* c = Comboks();
    const QString name = MSHFlexGrid1()->TextMatrix(row, 2);
    const auto stored = m_deptOf.constFind(MSHFlexGrid1()->TextMatrix(row, 0));
    int pick = -1;
    for (int i = 0; stored != m_deptOf.constEnd() && i < c->ListCount(); ++i)
        if (DepartmentCode(i) == *stored && c->List(i) == name) {
            pick = i;
            break;
        }
    // Without the stored code the last entry of the name is taken.
    if (pick < 0)
        for (int i = 0; i < c->ListCount(); ++i)
            if (c->List(i) == name) pick = i;
    if (pick < 0) return false;
    c->SetListIndex(pick);
    return true;
}

// The selection display: a department that matches no entry leaves the box
// as it was.
bool FrmJCbgdc::ShowSelectedRow(int row) {
    FlexGrid* g = MSHFlexGrid1();
    OriginalKey = g->TextMatrix(row, 0);
    Text1()->SetText(g->TextMatrix(row, 0));
    Text2()->SetText(g->TextMatrix(row, 1));
    pickDepartment(row);
    return true;
}

// Loading row 1 and Update: the box shows the row's department, picked when
// an entry matches.
void FrmJCbgdc::ShowGridRow(int row) {
    FlexGrid* g = MSHFlexGrid1();
    Text1()->SetText(g->TextMatrix(row, 0));
    Text2()->SetText(g->TextMatrix(row, 1));
    if (!pickDepartment(row)) Comboks()->SetText(g->TextMatrix(row, 2));
}

void FrmJCbgdc::LockBoxes(bool locked) {
    Text1()->setEnabled(!locked);
    Text2()->setEnabled(!locked);
    Comboks()->setEnabled(!locked);
}

void FrmJCbgdc::EmptyBoxes() {
    Text1()->SetText(QString());
    Text2()->SetText(QString());
    Comboks()->SetText(QString());
}

QString FrmJCbgdc::DeletePrompt() const {
    return QStringLiteral("你将删除医师代号为 ") + OriginalKey + QStringLiteral(" 的医师,删除后将不能恢复,请确认是否删除?");
}

bool FrmJCbgdc::CheckInput() {
    const QString title = QStringLiteral("错误");
    struct Check {
        bool failed;
        const char* text;
        QWidget* focus;
    };
    const Check checks[] = {
        {Text1()->Text().isEmpty(), "医师代号不能为空,请输入", Text1()},
        {Text2()->Text().isEmpty(), "医师姓名不能为空,请输入", Text2()},
        {Comboks()->Text().isEmpty(), "所属科室不能为空,请输入", Comboks()},
        {Comboks()->ListIndex() < 0, "所属科室输入不正确", Comboks()},
    };
    for (const Check& c : checks) {
        if (!c.failed) continue;
        MsgBox(QString::fromUtf8(c.text), vb::vbCritical, title);
        c.focus->setFocus();
        return false;
    }
    return !codeTaken();
}

bool FrmJCbgdc::codeTaken() {
    return DictChecks::CodeTaken(QStringLiteral("doctor"), QStringLiteral("dcid"), Text1()->Text(),
                                 EditMode == QLatin1String("update") ? OriginalKey : QString(),
                                 QStringLiteral("医师代号已存在"), Text1());
}


// The department is always the picked entry's code, as the department form
// stored it (leading zeros included), never looked up from the typed text.
QueryResult FrmJCbgdc::RunInsert() {
    return ExecuteSql(QStringLiteral("insert into doctor values(?,?,?)"),
                      {Text1()->Text(), Text2()->Text(), DepartmentCode(Comboks()->ListIndex())});
}

QueryResult FrmJCbgdc::RunUpdate() {
    return ExecuteSql(QStringLiteral("update doctor set dcid=?,dcname=?,ksid=? where dcid=?"),
                      {Text1()->Text(), Text2()->Text(), DepartmentCode(Comboks()->ListIndex()), OriginalKey});
}

QueryResult FrmJCbgdc::RunDelete() {
    return ExecuteSql(QStringLiteral("delete from doctor where dcid=?"), {OriginalKey});
}

QStringList FrmJCbgdc::InsertedCells(const QueryResult&) {
    m_deptOf.insert(Text1()->Text(), DepartmentCode(Comboks()->ListIndex()));
    return {Text1()->Text(), Text2()->Text(), Comboks()->Text()};
}

void FrmJCbgdc::WriteUpdatedCells(int row) {
    FlexGrid* g = MSHFlexGrid1();
    m_deptOf.remove(OriginalKey);
    m_deptOf.insert(Text1()->Text(), DepartmentCode(Comboks()->ListIndex()));
    g->SetTextMatrix(row, 0, Text1()->Text());
    g->SetTextMatrix(row, 1, Text2()->Text());
    g->SetTextMatrix(row, 2, Comboks()->Text());
}
