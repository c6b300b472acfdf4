/*
 * Keeps the user table through the hooks of DictForm: two boxes for code and name, and eight check
 * boxes for the rights, laid out from two constant tables. The grid holds code and name alone, so
 * the rights come from the list's own result for the first row and from a fresh read by code for a
 * row picked later. OriginalKey, kept by the base, is the stored code: update, delete and the
 * duplicate test go by it, so the code itself can be edited. rightValues hands the rights to
 * insert and update in column order.
 */
#include "dictionaries/FrmJCdoctor.h"
#include "dictionaries/DictChecks.h"
#include "platform/msgbox.h"

using ModADOconnect::ExecuteSql;
using ModADOconnect::OpenQuery;

namespace {
const QString Admin = QStringLiteral("admin");

// The rights as the panel shows them: the general group, then the
// administrator group, each top to bottom; with the tool tip and the value a
// new user starts with.
struct Right {
    // Ties the entry to its check box and to its qx column. The order within a table is the order
    // on screen, not that of the numbers: right 6 stands between 2 and 4.
    int k;
    const char* caption;
    // A null tip leaves the check box without a tool tip.
    const char* tip;
    bool preset;
};
const Right GeneralRights[] = {
    {1, "浏览报告权限", "可以查看、打印已经有的报告", true},
    {2, "编辑报告权限", "可以新建、修改、删除自己的报告", true},
    {6, "编辑模板词库权限", "可以新建、修改、删除模板和词库", true},
    {4, "图像接收管理权限", nullptr, true},
    {7, "查询统计权限", nullptr, true},
};
const Right AdminRights[] = {
    {5, "基础数据维护", "可以编辑包括用户、科室、医师、部位分类、二级分类等的基本设置", false},
    {3, "编辑他人报告", "可以修改、删除他人写的报告", false},
    {8, "数据备份还原", nullptr, false},
};
}

// The pointer is static, not the form, so no destructor runs for it at program exit, when Qt's
// application object may already be gone.
FrmJCdoctor& FrmJCdoctor::Get() {
    static FrmJCdoctor* f = new FrmJCdoctor;
    return *f;
}

FrmJCdoctor::FrmJCdoctor() : DictForm("FrmJCdoctor") {}

// Gives null outside 1 to 8. The callers use the result untested, so their loops and the numbers
// in the two tables must stay within that range.
QCheckBox* FrmJCdoctor::Checkqx(int k) {
    switch (k) {
    case 1: return Checkqx1();
    case 2: return Checkqx2();
    case 3: return Checkqx3();
    case 4: return Checkqx4();
    case 5: return Checkqx5();
    case 6: return Checkqx6();
    case 7: return Checkqx7();
    case 8: return Checkqx8();
    default: return nullptr;
    }
}

void FrmJCdoctor::CreateBoxes(PictureBox* panel) {
    m_Label1 = MakeLabel(panel, "Label1", {240, 300, 1095, 255}, QStringLiteral("用户代号："));
    m_Text1 = MakeTextBox(panel, "Text1", {1200, 240, 1935, 360});
    m_Label2 = MakeLabel(panel, "Label2", {240, 780, 1095, 255}, QStringLiteral("用户姓名："));
    m_Text2 = MakeTextBox(panel, "Text2", {1200, 720, 1935, 360});

    // The rights sit in a widget of their own, since disabling a parent in Qt disables its
    // children: LockBoxes locks all eight with one call.
    m_Picqx = new QWidget(panel);
    m_Picqx->setObjectName("Picqx");
    m_Picqx->setFont(BoxFont());
    m_Picqx->setGeometry(Twips::ToPx(240), Twips::ToPx(1140), Twips::ToPx(3495), Twips::ToPx(2850));
    m_Picqx->setEnabled(false);
    auto px = [](int t) { return Twips::ToPx(t); };
    m_Label3 = new QLabel(QStringLiteral("一般权限："), m_Picqx);
    m_Label3->setObjectName("Label3");
    m_Label3->setGeometry(0, 0, px(2000), px(255));
    m_Label4 = new QLabel(QStringLiteral("管理员权限："), m_Picqx);
    m_Label4->setObjectName("Label4");
    m_Label4->setGeometry(0, px(1770), px(2000), px(255));
    m_Line1 = new LineControl(m_Picqx);
    m_Line1->setObjectName("Line1");
    m_Line1->SetBorderColor(0x808080);
    m_Line1->SetPoints(0, px(1710), px(3495), px(1710));

    // Place 0 is a filler, so that right k is found at boxes[k].
    QPointer<QCheckBox>* boxes[] = {nullptr,      &m_Checkqx1, &m_Checkqx2, &m_Checkqx3, &m_Checkqx4,
                                    &m_Checkqx5, &m_Checkqx6, &m_Checkqx7, &m_Checkqx8};
    auto place = [&](const Right& r, int top) {
        auto* c = new QCheckBox(QString::fromUtf8(r.caption), m_Picqx);
        c->setObjectName(QStringLiteral("Checkqx%1").arg(r.k));
        if (r.tip) c->setToolTip(QString::fromUtf8(r.tip));
        c->setGeometry(px(240), px(top), px(3000), px(255));
        *boxes[r.k] = c;
    };
    // The general rights take the tops 300 to 1380 and end at 1635, above the line at 1710; the
    // administrator rights take 2040 to 2580 and end at 2835 of the panel's 2850. One more entry
    // in either table needs a new layout.
    int top = 300;
    for (const Right& r : GeneralRights) place(r, top), top += 270;
    top = 2040;
    for (const Right& r : AdminRights) place(r, top), top += 270;

    QWidget::setTabOrder(m_Text1, m_Text2);
}

QList<DictForm::GridColumn> FrmJCdoctor::Columns() const {
    return {{QStringLiteral("用户代号"), 1200, FlexGrid::flexAlignCenterCenter},
            {QStringLiteral("用户姓名"), 2000, FlexGrid::flexAlignCenterCenter}};
}

// The result still holds the whole first row, so no second query is needed. Columns 0 to 2 are
// code, name and password; right k is therefore column 2 + k, from 3 for qx1 to 10 for qx8.
void FrmJCdoctor::ShowFirstRow(const Recordset& rs) {
    ShowGridRow(1);
    for (int k = 1; k <= 8; ++k) Checkqx(k)->setChecked(rs.At(0, 2 + k).toInt() != 0);
}

// The user is read again by its code, so the rights shown are the stored ones.
bool FrmJCdoctor::ShowSelectedRow(int row) {
    // Set before the read, so that update and delete refer to the picked row even when the read
    // fails.
    OriginalKey = MSHFlexGrid1()->TextMatrix(row, 0);
    const QueryResult r = OpenQuery(QStringLiteral("select * from user where userid=?"), {OriginalKey});
    // A user no longer stored gives false without a message here; another error is shown first.
    if (r.ErrorNumber() == ModADOconnect::NoRows) return false;
    if (r.ErrorNumber() != 0) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
        return false;
    }
    const Recordset& u = *r.Data();
    Text1()->SetText(u.Text(0));
    Text2()->SetText(u.Text(1));
    for (int k = 1; k <= 8; ++k) Checkqx(k)->setChecked(u.Fields(2 + k).toInt() != 0);
    return true;
}

void FrmJCdoctor::ShowGridRow(int row) {
    Text1()->SetText(MSHFlexGrid1()->TextMatrix(row, 0));
    Text2()->SetText(MSHFlexGrid1()->TextMatrix(row, 1));
}

void FrmJCdoctor::LockBoxes(bool locked) {
    Text1()->setEnabled(!locked);
    Text2()->setEnabled(!locked);
    Picqx()->setEnabled(!locked);
}

void FrmJCdoctor::EmptyBoxes() {
    Text1()->SetText(QString());
    Text2()->SetText(QString());
    for (int k = 1; k <= 8; ++k) Checkqx(k)->setChecked(false);
}

// Walks both tables, so each of the eight boxes is set: 1, 2, 4, 6 and 7 on, 3, 5 and 8 off.
void FrmJCdoctor::PresetNew() {
    for (const Right& r : GeneralRights) Checkqx(r.k)->setChecked(r.preset);
    for (const Right& r : AdminRights) Checkqx(r.k)->setChecked(r.preset);
}

QString FrmJCdoctor::DeletePrompt() const {
    return QStringLiteral("你将删除用户代号为 ") + OriginalKey + QStringLiteral(" 的用户,删除后将不能恢复,请确认是否删除?");
}

// The code box shows the selected row's code while browsing; the key is
// looked at too, so that the built-in account stays protected whatever the
// box holds.
bool FrmJCdoctor::isAdmin() const { return m_Text1->Text() == Admin || OriginalKey == Admin; }

// True means refused, with the user already told why.
bool FrmJCdoctor::RefuseUpdate() {
    if (!isAdmin()) return false;
    MsgBox(QStringLiteral("不能修改管理员用户信息"), vb::vbInformation, QStringLiteral("提示"));
    return true;
}

bool FrmJCdoctor::RefuseDelete() {
    if (!isAdmin()) return false;
    MsgBox(QStringLiteral("不能删除管理员用户信息"), vb::vbInformation, QStringLiteral("提示"));
    return true;
}

bool FrmJCdoctor::CheckInput() {
    if (Text1()->Text().isEmpty()) {
        MsgBox(QStringLiteral("用户代号不能为空,请输入"), vb::vbCritical, QStringLiteral("错误"));
        Text1()->setFocus();
        return false;
    }
    if (Text2()->Text().isEmpty()) {
        MsgBox(QStringLiteral("用户名称不能为空,请输入"), vb::vbCritical, QStringLiteral("错误"));
        Text2()->setFocus();
        return false;
    }
    // An update passes the stored code as well, an insert an empty one, so that the user's own row
    // can be told from another's.
    return !DictChecks::CodeTaken(QStringLiteral("user"), QStringLiteral("userid"), Text1()->Text(),
                                  EditMode == QLatin1String("update") ? OriginalKey : QString(),
                                  QStringLiteral("用户代号已存在"), Text1());
}

QVariantList FrmJCdoctor::rightValues() {
    QVariantList v;
    for (int k = 1; k <= 8; ++k) v << (Checkqx(k)->isChecked() ? 1 : 0);
    return v;
}

QueryResult FrmJCdoctor::RunInsert() {
    // The values go by position, without column names: two texts, the Null password and eight
    // rights must match the table's eleven columns in order.
    return ExecuteSql(QStringLiteral("insert into user values(?,?,Null,?,?,?,?,?,?,?,?)"),
                      QVariantList{Text1()->Text(), Text2()->Text()} + rightValues());
}

QueryResult FrmJCdoctor::RunUpdate() {
    // The password is not among the columns set, so it stays as stored. The new code is bound
    // first and the old one last, for the where clause.
    return ExecuteSql(QStringLiteral("update user set userid=?,username=?,qx1=?,qx2=?,qx3=?,qx4=?,qx5=?,qx6=?,qx7=?,"
                                     "qx8=? where userid=?"),
                      QVariantList{Text1()->Text(), Text2()->Text()} + rightValues() + QVariantList{OriginalKey});
}

QueryResult FrmJCdoctor::RunDelete() {
    return ExecuteSql(QStringLiteral("delete from user where userid=?"), {OriginalKey});
}

QStringList FrmJCdoctor::InsertedCells(const QueryResult&) { return {Text1()->Text(), Text2()->Text()}; }

void FrmJCdoctor::WriteUpdatedCells(int row) {
    MSHFlexGrid1()->SetTextMatrix(row, 0, Text1()->Text());
    MSHFlexGrid1()->SetTextMatrix(row, 1, Text2()->Text());
}
