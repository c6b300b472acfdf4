#include "core/login.h"
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/UserPassword.h"
#include "mainwindow/frmMain.h"
#include "platform/msgbox.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "platform/themedtextbox.h"

login& login::Get() {
    static login* f = new login;
    return *f;
}

login::login() : Form("login") { StartUpPosition = 2; }

QString login::HintLine() { return QStringLiteral("初始用户代号为\"admin\",密码为空"); }

void login::CreateControls(FormWindow* w) {
    auto px = [](int twips) { return Twips::ToPx(twips); };
    w->setWindowTitle(QStringLiteral("用户登录"));
    w->SetFixedDialog(px(5400), px(3150));

    m_Pictitle = new PictureBox(w);
    m_Pictitle->setObjectName("Pictitle");
    m_Pictitle->setGeometry(0, 0, px(5400), px(870));
    m_Pictitle->OnPaint = [this] { Pictitle_Paint(); };

    m_Label3 = new QLabel(QStringLiteral("Kelvora"), m_Pictitle);
    m_Label3->setObjectName("Label3");
    QFont big = w->font();
    big.setFamily(QStringLiteral("Arial"));
    big.setPointSize(20);
    big.setBold(true);
    big.setItalic(true);
    m_Label3->setFont(big);
    m_Label3->setGeometry(px(360), px(105), px(3300), px(630));

    m_Label4 = new QLabel(QStringLiteral("V4.0"), m_Pictitle);
    m_Label4->setObjectName("Label4");
    QFont ver = w->font();
    ver.setFamily(QStringLiteral("Arial"));
    ver.setBold(true);
    m_Label4->setFont(ver);
    m_Label4->setGeometry(px(4380), px(480), px(900), px(270));

    m_Label1 = new QLabel(QStringLiteral("代  号："), w);
    m_Label1->setObjectName("Label1");
    m_Label1->setGeometry(px(960), px(1185), px(900), px(270));
    m_Text1 = new ThemedTextBox(w);
    m_Text1->setObjectName("Text1");
    m_Text1->setGeometry(px(1860), px(1140), px(2520), px(330));
    m_Text1->OnKeyPress = [this](int& k) { Text1_KeyPress(k); };

    m_Label2 = new QLabel(QStringLiteral("密  码："), w);
    m_Label2->setObjectName("Label2");
    m_Label2->setGeometry(px(960), px(1695), px(900), px(270));
    m_Text2 = new ThemedTextBox(w);
    m_Text2->setObjectName("Text2");
    m_Text2->setGeometry(px(1860), px(1650), px(2520), px(330));
    m_Text2->SetPasswordChar("*");
    m_Text2->OnKeyPress = [this](int& k) { Text2_KeyPress(k); };

    m_buttonlogin = new ThemedButton(w);
    m_buttonlogin->setObjectName("buttonlogin");
    m_buttonlogin->SetCaption(QStringLiteral("登 录"));
    m_buttonlogin->setGeometry(px(1320), px(2370), px(1200), px(405));
    connect(m_buttonlogin.data(), &QAbstractButton::clicked, this, [this] { buttonlogin_Click(); });

    m_buttonquit = new ThemedButton(w);
    m_buttonquit->setObjectName("buttonquit");
    m_buttonquit->SetCaption(QStringLiteral("退 出"));
    m_buttonquit->setGeometry(px(2880), px(2370), px(1200), px(405));
    connect(m_buttonquit.data(), &QAbstractButton::clicked, this, [this] { buttonquit_Click(); });

    QWidget::setTabOrder(m_Text1, m_Text2);
    QWidget::setTabOrder(m_Text2, m_buttonlogin);
    QWidget::setTabOrder(m_buttonlogin, m_buttonquit);
    m_Text1->setFocus();
}

void login::Form_Load() { ApplyTheme(); }

void login::ApplyTheme() {
    window()->SetBackColor(Mmain::ThemePalette[Mmain::ToolbarBackColor]);
    FormChrome::DialogButtonStyle(m_buttonlogin);
    FormChrome::DialogButtonStyle(m_buttonquit);
}

void login::Pictitle_Paint() { FormChrome::DrawLoginTitle(m_Pictitle); }

void login::Text1_KeyPress(int& KeyAscii) {
    if (KeyAscii == 13) Text2()->setFocus();
}

void login::Text2_KeyPress(int& KeyAscii) {
    if (KeyAscii == 13) buttonlogin_Click();
}

void login::buttonlogin_Click() {
    const QString code = Text1()->Text();
    const QString password = Text2()->Text();
    if (code.isEmpty()) {
        MsgBox(QStringLiteral("用户代号不能为空！") + "\r\n" + HintLine(), vb::vbCritical, QStringLiteral("错误"));
        Text2()->SetText(QString());
        Text1()->setFocus();
        return;
    }

    // The typed code is bound, never joined into the statement: a quote in
    // it is just a character of the code, and blanks are part of it. The
    // password is checked here against the stored hash (Null being the empty
    // password), as typed, blanks and letter case included.
    QueryResult rs = ModADOconnect::OpenQuery(QStringLiteral("select * from user where userid=?"), {code});
    bool wrong = rs.ErrorNumber() == ModADOconnect::NoRows;
    // A code without a user is refused after the same hash a wrong password
    // costs: the time of the refusal does not tell which codes exist.
    if (wrong) UserPassword::CheckWithoutUser(password);
    if (rs.ErrorNumber() == 0) {
        const QVariant stored = rs.Data()->Fields(2);
        wrong = !UserPassword::Matches(password, stored);
        // A password an older version kept in clear is replaced by its hash
        // now that it has been typed. Only that very value is replaced, and a
        // failure leaves it for the next sign-in.
        if (!wrong && !stored.isNull() && !UserPassword::IsHashed(stored.toString())) {
            const QVariant hashed = UserPassword::Stored(password);
            if (hashed.isValid())
                ModADOconnect::ExecuteSql(
                    QStringLiteral("update user set userpassword=? where userid=? and userpassword=?"),
                    {hashed, code, stored});
        }
    }

    if (rs.ErrorNumber() == 0 && !wrong) {
        const RecordsetPtr row = rs.Data();
        Mmain::CurrentUserId = row->Text(0);
        Mmain::CurrentUserName = row->Text(1);
        for (int i = 0; i < 8; ++i) {
            // Null reads as false; any number other than 0 is true.
            const QVariant v = row->Fields(3 + i);
            bool number = false;
            const double d = v.toDouble(&number);
            Mmain::UserRights[i] = !v.isNull() && (number ? d != 0 : !v.toString().trimmed().isEmpty());
        }
        frmMain::Get().Show();
        rs = QueryResult();
        Unload();
        return;
    }
    if (wrong)
        MsgBox(QStringLiteral("用户登录的用户代号或密码错误！") + "\r\n" + HintLine(), vb::vbCritical, QStringLiteral("错误"));
    else
        MsgBox(rs.ErrorDescription(), vb::vbCritical, QStringLiteral("系统错误"));
    rs = QueryResult();
    Text1()->SetText(QString());
    Text2()->SetText(QString());
    Text1()->setFocus();
}

void login::buttonquit_Click() { Unload(); }
