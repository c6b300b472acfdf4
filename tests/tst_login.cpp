// The sign-in form: the lookup by code and password, its messages, which
// boxes are cleared and where the focus goes, the signed-in user's globals,
// and the form's look in each theme.
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/UserPassword.h"
#include "core/login.h"
#include "mainwindow/frmMain.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include <QtTest>

using namespace Mmain;

namespace {
const QString Hint = "\r\n初始用户代号为\"admin\",密码为空";
const QString WrongText = "用户登录的用户代号或密码错误！" + Hint;
const QString EmptyCodeText = "用户代号不能为空！" + Hint;

void addUsers() {
    const char* rows[] = {
        "insert into user values ('doc1', '王医生', 'Secret1', 1, 0, 1, 0, 1, 0, 1, 0)",
        "insert into user values ('nopw', '李医生', Null, 0, 1, 0, 0, 0, 0, 0, 0)",
        "insert into user values (' pad ', '空格', 'pw', 1, 1, 1, 1, 1, 1, 1, 1)",
        "insert into user values ('o''neil', '奥尼尔', 'it''s', 1, 1, 0, 0, 0, 0, 0, 0)",
        "insert into user values ('nulls', Null, 'pw', Null, 1, Null, 0, Null, Null, Null, 2)",
    };
    for (const char* sql : rows) DbExec(sql);
}

QString rightsText(const std::array<bool, 8>& r) {
    QString s;
    for (bool b : r) s += b ? '1' : '0';
    return s;
}
}

class TestLogin : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;

private Q_SLOTS:
    void init() {
        QVERIFY(OpenProgramFolder(folder));
        addUsers();
        ThemePalette.fill(0);
        LoadThemePalette(1);
        CurrentUserId = "before";
        CurrentUserName = "before";
        UserRights.fill(true);
    }
    void cleanup() {
        UnloadAllForms();
        folder.reset();
    }

    void signIn_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");  // empty: signed in
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("rights");
        auto ok = [](const char* name, const char* code, const char* pw, const QString& user, const char* rights) {
            QTest::newRow(name) << QString(code) << QString(pw) << QString() << user << QString(rights);
        };
        auto refused = [](const char* name, const char* code, const char* pw, const QString& msg = WrongText) {
            QTest::newRow(name) << QString(code) << QString(pw) << msg << QString() << QString();
        };
        ok("admin with an empty box", "admin", "", "系统管理员", "11111111");
        refused("admin's Null password against a typed one", "admin", "x");
        ok("Null password, empty box", "nopw", "", "李医生", "01000000");
        refused("Null password against a typed one", "nopw", "anything");
        ok("set password", "doc1", "Secret1", "王医生", "10101010");
        refused("set password against an empty box", "doc1", "");
        refused("wrong password", "doc1", "Secret2");
        refused("unknown code", "nobody", "");
        refused("blanks are part of the code", "pad", "pw");
        ok("code with its blanks", " pad ", "pw", "空格", "11111111");
        ok("a quote in code and password", "o'neil", "it's", "奥尼尔", "11000000");
        ok("Null name and rights read as empty and false", "nulls", "pw", "", "01000001");
        refused("injection in the code", "admin' or 'x'='x", "");
        refused("injection in the password", "admin", "' or '1'='1");
        refused("comment in the code", "admin' --", "x");
        refused("injection with an empty password", "x' or userid='admin' or 'a'='", "");
        refused("empty code", "", "Secret1", EmptyCodeText);
    }
    void signIn() {
        QFETCH(QString, code);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(QString, userName);
        QFETCH(QString, rights);
        MsgBoxCatcher boxes;
        login& f = login::Get();
        f.Show();
        QTest::keyClicks(f.Text1(), code);
        QTest::keyClicks(f.Text2(), password);
        QTest::mouseClick(f.buttonlogin(), Qt::LeftButton);

        if (message.isEmpty()) {
            QCOMPARE(boxes.count(), 0);
            QCOMPARE(CurrentUserId, code);
            QCOMPARE(CurrentUserName, userName);
            QCOMPARE(rightsText(UserRights), rights);
            QVERIFY(!f.IsLoaded());
            QVERIFY(frmMain::Get().IsLoaded());
            QVERIFY(frmMain::Get().Visible());
            return;
        }
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().Prompt, message);
        QCOMPARE(boxes.last().Title, QString("错误"));
        QCOMPARE(boxes.last().Buttons, int(vb::vbCritical));
        QVERIFY(f.IsLoaded());
        QVERIFY(!frmMain::Get().IsLoaded());
        QCOMPARE(CurrentUserId, QString("before"));
        // Both boxes are cleared after a refusal; the empty-code message
        // clears only the password.
        QCOMPARE(f.Text1()->Text(), message == EmptyCodeText ? code : QString());
        QCOMPARE(f.Text2()->Text(), QString());
        QCOMPARE(FocusedControl(f), static_cast<QWidget*>(f.Text1()));
    }

    // The stored form of a password: Null for none, else a tagged, salted
    // hash that holds nothing of the password and differs at each storing.
    void storedForm() {
        QVERIFY(UserPassword::Stored("").isNull());
        QVERIFY(UserPassword::Stored("").isValid());
        const QString a = UserPassword::Stored("Secret1").toString(), b = UserPassword::Stored("Secret1").toString();
        QVERIFY2(a.startsWith("pbkdf2-sha256$100000$"), qPrintable(a));
        QVERIFY(a != b);
        QVERIFY(!a.contains("Secret1"));
        QVERIFY(UserPassword::IsHashed(a));
        QVERIFY(UserPassword::Matches("Secret1", a));
        QVERIFY(!UserPassword::Matches("secret1", a));
        QVERIFY(!UserPassword::Matches("", a));
        QVERIFY(!UserPassword::Matches(a, a));
        // A damaged hash, or a count no sign-in should run, matches only as
        // the text it is.
        QString damaged = a;
        damaged.replace("$100000$", "$999999999$");
        QVERIFY(!UserPassword::IsHashed(damaged));
        QVERIFY(!UserPassword::Matches("Secret1", damaged));
        QVERIFY(!UserPassword::IsHashed(a.left(a.size() - 4)));
        QVERIFY(!UserPassword::IsHashed("Secret1"));
        // The text a hash takes fits the column; nothing cuts it.
        QVERIFY(UserPassword::Stored(QString(300, QChar(0x5BC6))).toString().size() < 100);
    }

    // A password kept in clear signs in once and is then replaced by its
    // hash, which signs in from then on; a failed attempt replaces nothing.
    void clearPasswordReplacedAtSignIn() {
        MsgBoxCatcher boxes;
        login& f = login::Get();
        auto signIn = [&](const QString& code, const QString& pw) {
            // The main window's unload closes the connection, as re-login does.
            UnloadAllForms();
            if (!ModADOconnect::IsOpen()) ModADOconnect::OpenConnection();
            f.Show();
            f.Text1()->SetText(code);
            f.Text2()->SetText(pw);
            f.buttonlogin_Click();
            return !f.IsLoaded();
        };
        QVERIFY(!signIn("doc1", "secret1"));
        QCOMPARE(DbValue("select userpassword from user where userid='doc1'"), QString("Secret1"));
        QVERIFY(signIn("doc1", "Secret1"));
        const QString stored = DbValue("select userpassword from user where userid='doc1'");
        QVERIFY2(UserPassword::IsHashed(stored), qPrintable(stored));
        QVERIFY(UserPassword::Matches("Secret1", stored));
        QVERIFY(signIn("doc1", "Secret1"));
        QCOMPARE(DbValue("select userpassword from user where userid='doc1'"), stored);
        QVERIFY(!signIn("doc1", "secret1"));
        QVERIFY(!signIn("doc1", stored));
        QVERIFY(!signIn("doc1", ""));
        QCOMPARE(boxes.prompts(), (QStringList{WrongText, WrongText, WrongText, WrongText}));
        // A quote and blanks go into the hash as typed.
        QVERIFY(signIn("o'neil", "it's"));
        QVERIFY(UserPassword::Matches("it's", DbValue("select userpassword from user where userid='o''neil'")));
        QVERIFY(signIn("o'neil", "it's"));
        // Null stays Null.
        QVERIFY(signIn("nopw", ""));
        QCOMPARE(DbValue("select userpassword from user where userid='nopw'"), QString("<null>"));
    }

    void injectionLeavesTheTableAlone() {
        MsgBoxCatcher boxes;
        login& f = login::Get();
        f.Text1()->SetText("admin'; delete from user; --");
        f.Text2()->SetText("x");
        f.buttonlogin_Click();
        const QueryResult r = ModADOconnect::OpenQuery("select count(*) from user");
        QCOMPARE(r.Data()->Fields(0).toInt(), 6);
    }

    void queryFailureIsReported() {
        MsgBoxCatcher boxes;
        QCOMPARE(ModADOconnect::ExecuteSql("drop table user").ErrorNumber(), 0);
        login& f = login::Get();
        f.Show();
        f.Text1()->SetText("admin");
        f.Text2()->SetText("pw");
        f.buttonlogin_Click();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().Title, QString("系统错误"));
        QCOMPARE(boxes.last().Buttons, int(vb::vbCritical));
        QVERIFY(boxes.last().Prompt.contains("user"));
        QCOMPARE(f.Text1()->Text(), QString());
        QCOMPARE(f.Text2()->Text(), QString());
        QCOMPARE(FocusedControl(f), static_cast<QWidget*>(f.Text1()));
    }

    void enterMovesOnThenSignsIn() {
        MsgBoxCatcher boxes;
        login& f = login::Get();
        f.Show();
        f.Text1()->setFocus();
        QTest::keyClicks(f.Text1(), "doc1");
        QTest::keyClick(f.Text1(), Qt::Key_Return);
        QCOMPARE(FocusedControl(f), static_cast<QWidget*>(f.Text2()));
        QVERIFY(f.IsLoaded());
        QTest::keyClicks(f.Text2(), "Secret1");
        QTest::keyClick(f.Text2(), Qt::Key_Return);
        QCOMPARE(boxes.count(), 0);
        QVERIFY(!f.IsLoaded());
        QCOMPARE(CurrentUserName, QString("王医生"));
    }

    void enterWithWrongPasswordRefuses() {
        MsgBoxCatcher boxes;
        login& f = login::Get();
        f.Show();
        QTest::keyClicks(f.Text1(), "doc1");
        QTest::keyClicks(f.Text2(), "nope");
        QTest::keyClick(f.Text2(), Qt::Key_Return);
        QCOMPARE(boxes.prompts(), QStringList{WrongText});
        QCOMPARE(FocusedControl(f), static_cast<QWidget*>(f.Text1()));
    }

    void quitUnloads() {
        login& f = login::Get();
        f.Show();
        QTest::mouseClick(f.buttonquit(), Qt::LeftButton);
        QVERIFY(!f.IsLoaded());
    }

    void captions() {
        login& f = login::Get();
        QCOMPARE(f.Caption(), QString("用户登录"));
        QCOMPARE(f.Label3()->text(), QString("Kelvora"));
        QCOMPARE(f.Label4()->text(), QString("V4.0"));
        QCOMPARE(f.Label1()->text(), QString("代  号："));
        QCOMPARE(f.Label2()->text(), QString("密  码："));
        QCOMPARE(f.buttonlogin()->Caption(), QString("登 录"));
        QCOMPARE(f.buttonquit()->Caption(), QString("退 出"));
        f.Text2()->SetText("abc");
        QCOMPARE(f.Text2()->displayText(), QString("***"));
    }

    void looksInEachTheme_data() {
        QTest::addColumn<int>("theme");
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
    }
    void looksInEachTheme() {
        QFETCH(int, theme);
        LoadThemePalette(theme);
        login& f = login::Get();
        f.Show();
        const QImage img = GrabImage(f.window());
        const QRect title = f.Pictitle()->geometry();
        QCOMPARE(f.window()->BackColor(), ThemePalette[ToolbarBackColor]);
        QCOMPARE(StoredColor(img, title.width() / 2, title.bottom() + 10), ThemePalette[ToolbarBackColor]);
        // The title strip: the gradient from row 1, the line on its last row.
        const int x = title.width() - 3;
        QCOMPARE(StoredColor(img, x, title.bottom()), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(img, x, title.bottom() - 1), ThemePalette[GradientColor1]);
        QCOMPARE(StoredColor(img, x, 1), FormChrome::VerticalGradient(ThemePalette[GradientColor1],
                                                                      ThemePalette[GradientColor2], 1,
                                                                      title.height() - 2));
        QCOMPARE(f.buttonlogin()->BackColor1, ThemePalette[ButtonColor3]);
        QCOMPARE(f.buttonquit()->BorderColor, ThemePalette[ThemeLineColor]);
    }
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
