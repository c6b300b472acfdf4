/*
 * Lets the signed-in user change the password. Saving compares the two entries of the new
 * password, reads the user's row, checks the old password against it and then stores the new
 * value. Each step that fails shows a message and returns with the dialog still open, so the
 * update is reached only when all the checks have passed. Both statements are bound to
 * Mmain::CurrentUserId, which must be set before saving.
 */
#include "core/FrmPassword.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/UserPassword.h"
#include "platform/msgbox.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "platform/themedtextbox.h"

FrmPassword& FrmPassword::Get() {
    static FrmPassword* f = new FrmPassword;
    return *f;
}

FrmPassword::FrmPassword() : Form("FrmPassword") { StartUpPosition = 1; }

void FrmPassword::CreateControls(FormWindow* w) {
    auto px = [](int twips) { return Twips::ToPx(twips); };
    w->setWindowTitle(QStringLiteral("密码设置"));
    w->SetFixedDialog(px(4920), px(3000));

    m_Picdata = new PictureBox(w);
    m_Picdata->setObjectName("Picdata");
    m_Picdata->setGeometry(px(120), px(120), px(4680), px(2160));

    const QString labels[3] = {QStringLiteral("原密码："), QStringLiteral("新密码："), QStringLiteral("确认密码：")};
    // Pointers to the members let one loop fill them. The order is fixed by ButtnSave_Click: Text1
    // is the old password, Text2 the new one, Text3 its repetition.
    QPointer<QLabel>* labelMembers[3] = {&m_Label1, &m_Label2, &m_Label3};
    QPointer<ThemedTextBox>* boxMembers[3] = {&m_Text1, &m_Text2, &m_Text3};
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(labels[i], m_Picdata);
        l->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        // Rows are 540 twips apart: labels at 405, 945 and 1485, boxes 45 higher at 360, 900 and
        // 1440. The last box ends at 1770, inside the panel's 2160.
        l->setGeometry(px(360), px(405 + 540 * i), px(1080), px(270));
        auto* t = new ThemedTextBox(m_Picdata);
        t->setObjectName(QStringLiteral("Text%1").arg(i + 1));
        t->setGeometry(px(1440), px(360 + 540 * i), px(2880), px(330));
        // The typed text shows as asterisks, while Text() is what the checks below compare.
        t->SetPasswordChar("*");
        *labelMembers[i] = l;
        *boxMembers[i] = t;
    }

    m_ButtnSave = new ThemedButton(w);
    m_ButtnSave->setObjectName("ButtnSave");
    m_ButtnSave->SetCaption(QStringLiteral("保 存"));
    m_ButtnSave->setGeometry(px(2040), px(2460), px(1200), px(405));
    connect(m_ButtnSave.data(), &QAbstractButton::clicked, this, [this] { ButtnSave_Click(); });

    m_ButtnQuit = new ThemedButton(w);
    m_ButtnQuit->setObjectName("ButtnQuit");
    m_ButtnQuit->SetCaption(QStringLiteral("退 出"));
    m_ButtnQuit->setGeometry(px(3480), px(2460), px(1200), px(405));
    connect(m_ButtnQuit.data(), &QAbstractButton::clicked, this, [this] { ButtnQuit_Click(); });

    QWidget::setTabOrder(m_Text1, m_Text2);
    QWidget::setTabOrder(m_Text2, m_Text3);
    QWidget::setTabOrder(m_Text3, m_ButtnSave);
    QWidget::setTabOrder(m_ButtnSave, m_ButtnQuit);
    m_Text1->setFocus();
}

// Only colours are set; no stored password is ever put into the boxes.
void FrmPassword::Form_Load() { ApplyTheme(); }

void FrmPassword::ApplyTheme() { FormChrome::ApplyDialogTheme(window(), m_Picdata, {m_ButtnSave, m_ButtnQuit}); }

void FrmPassword::ButtnSave_Click() {
    // Compared first, as this needs no database. Two empty boxes are equal and pass, which is how
    // a password is removed.
    if (Text2()->Text() != Text3()->Text()) {
        MsgBox(QStringLiteral("两次输入的新密码不一致，请从新输入"), vb::vbCritical, QStringLiteral("错误"));
        // The old password stays in its box, so only the new one has to be typed again.
        Text2()->SetText(QString());
        Text3()->SetText(QString());
        Text2()->setFocus();
        return;
    }
    // The row is read at each save, so the check uses the password as stored now. It is taken by
    // position, as Fields(2) of select *, so the column order of the user table matters here.
    QueryResult rs = ModADOconnect::OpenQuery(QStringLiteral("select * from user where userid=?"),
                                              {Mmain::CurrentUserId});
    // Tested before the data is used, since a failed query has no row to check against.
    if (rs.ErrorNumber() != 0) {
        MsgBox(rs.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
        return;
    }
    // The current password is checked as sign-in checks it: Null, or an
    // empty text, is the empty password; a hash, or a clear password an
    // older version kept, is checked against the typed text, letter case
    // included.
    if (!UserPassword::Matches(Text1()->Text(), rs.Data()->Fields(2))) {
        MsgBox(QStringLiteral("输入的原密码不正确，请重新输入"), vb::vbCritical, QStringLiteral("错误"));
        Text1()->setFocus();
        return;
    }
    // The new password is stored as its salted hash; the empty password as
    // Null.
    const QVariant newValue = UserPassword::Stored(Text2()->Text());
    // isValid and not isNull: a QVariant with a typed Null is still valid, so the empty password
    // passes, while one without a type means that no hash was made.
    if (!newValue.isValid()) {
        MsgBox(QStringLiteral("无法生成密码的散列值，密码未修改"), vb::vbCritical, QStringLiteral("系统错误"));
        return;
    }
    const QueryResult up = ModADOconnect::ExecuteSql(QStringLiteral("update user set userpassword=? where userid=?"),
                                                     {newValue, Mmain::CurrentUserId});
    // On failure the dialog keeps its entries, so the save can be tried again.
    if (up.ErrorNumber() != 0) {
        MsgBox(up.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
        return;
    }
    Unload();
}

// Closes without touching the database.
void FrmPassword::ButtnQuit_Click() { Unload(); }
