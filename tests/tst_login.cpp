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
#include <openssl/evp.h>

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

// A well-formed hash of the password at the given count, as a version that
// hashed with that count would have stored it.
QString hashWithCount(const QString& password, int iterations) {
    const QByteArray utf8 = password.toUtf8(), salt(16, '\x11');
    QByteArray hash(32, '\0');
    PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                      int(salt.size()), iterations, EVP_sha256(), int(hash.size()),
                      reinterpret_cast<unsigned char*>(hash.data()));
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

// A stored hash of "Secret1" with one of its four parts replaced.
QString withPart(int part, const QString& text) {
    QStringList parts = UserPassword::Stored("Secret1").toString().split('$');
    parts[part] = text;
    return parts.join('$');
}

// Signs in through the form; true when it let the user in.
bool signInWith(const QString& code, const QString& typed) {
    // The main window's unload closes the connection, as re-login does.
    UnloadAllForms();
    if (!ModADOconnect::IsOpen()) ModADOconnect::OpenConnection();
    login& f = login::Get();
    f.Show();
    f.Text1()->SetText(code);
    f.Text2()->SetText(typed);
    f.buttonlogin_Click();
    return !f.IsLoaded();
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
        // A damaged hash, or a count no sign-in should run, is no hash.
        QString damaged = a;
        damaged.replace("$100000$", "$999999999$");
        QVERIFY(!UserPassword::IsHashed(damaged));
        QVERIFY(!UserPassword::Matches("Secret1", damaged));
        QVERIFY(!UserPassword::IsHashed(a.left(a.size() - 4)));
        QVERIFY(!UserPassword::IsHashed("Secret1"));
        // The text a hash takes fits the column; nothing cuts it.
        QVERIFY(UserPassword::Stored(QString(300, QChar(0x5BC6))).toString().size() < 100);
    }

    // Each kind of stored value against the texts a user may type: the
    // stored text itself, the password it stands for, and nothing. A value
    // tagged as a hash is a hash even when it cannot be read: it lets no
    // one in, least of all with its own text. Null and an empty text are
    // both the empty password.
    void storedValueAgainstTyped_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("signsIn");
        struct Kind {
            const char* name;
            QVariant stored;
            QString right;  // the password it stands for
            bool storedText, rightPassword, empty;  // which of the three sign in
        };
        const QString overLimit = hashWithCount("Secret1", 10 * UserPassword::Iterations + 1);
        const QList<Kind> kinds{
            {"Null", QVariant(QMetaType::fromType<QString>()), "", true, true, true},
            {"empty text", QString(""), "", true, true, true},
            {"clear", QString("Secret1"), "Secret1", true, true, false},
            {"hash", UserPassword::Stored("Secret1"), "Secret1", false, true, false},
            {"count just over the limit", overLimit, "Secret1", false, false, false},
            {"count far over the limit", withPart(1, "999999999"), "Secret1", false, false, false},
            {"count beyond a number", withPart(1, "99999999999999999999"), "Secret1", false, false, false},
            {"count zero", withPart(1, "0"), "Secret1", false, false, false},
            {"count negative", withPart(1, "-100000"), "Secret1", false, false, false},
            {"count not a number", withPart(1, "1e5"), "Secret1", false, false, false},
            {"salt not base64", withPart(2, "!!salt!!"), "Secret1", false, false, false},
            {"salt empty", withPart(2, ""), "Secret1", false, false, false},
            {"hash not base64", withPart(3, "#not*base64#"), "Secret1", false, false, false},
            {"hash too short", withPart(3, QString::fromLatin1(QByteArray(16, 'h').toBase64())), "Secret1", false,
             false, false},
            {"hash too long", withPart(3, QString::fromLatin1(QByteArray(33, 'h').toBase64())), "Secret1", false,
             false, false},
            {"a part missing", withPart(3, "").chopped(1), "Secret1", false, false, false},
            {"a part too many", withPart(3, "x$y"), "Secret1", false, false, false},
            {"the tag alone", QString("pbkdf2-sha256$"), "", false, false, false},
        };
        for (const Kind& k : kinds) {
            const QString text = k.stored.toString();
            QTest::addRow("%s, the stored text", k.name) << k.stored << text << k.storedText;
            if (k.right != text) QTest::addRow("%s, its password", k.name) << k.stored << k.right << k.rightPassword;
            if (!text.isEmpty() && !k.right.isEmpty()) QTest::addRow("%s, nothing", k.name) << k.stored << QString() << k.empty;
        }
    }
    void storedValueAgainstTyped() {
        QFETCH(QVariant, stored);
        QFETCH(QString, typed);
        QFETCH(bool, signsIn);
        DbExec("insert into user values ('tried', '试用', ?, 1, 0, 0, 0, 0, 0, 0, 0)", {stored});
        MsgBoxCatcher boxes;
        QCOMPARE(signInWith("tried", typed), signsIn);
        QCOMPARE(boxes.prompts(), signsIn ? QStringList() : QStringList{WrongText});
        if (signsIn) return;
        // A refused value is left as it was, for the administrator to reset.
        QCOMPARE(DbValue("select userpassword from user where userid='tried'"),
                 stored.isNull() ? QString("<null>") : stored.toString());
    }

    // A refusal costs one hash at this program's count, whether the code
    // exists or not and whatever its stored value is: the time it takes
    // tells no one which codes exist or what they hold. A stored count far
    // above this program's is not run at all.
    void everyRefusalRunsOneHash_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QVariant>("stored");  // for the code 'tried'
        QTest::addColumn<QString>("typed");
        const QVariant none;
        QTest::newRow("unknown code") << "nobody" << none << "Secret1";
        QTest::newRow("unknown code, nothing typed") << "nobody" << none << "";
        QTest::newRow("hash, wrong password") << "tried" << UserPassword::Stored("Secret1") << "Secret2";
        QTest::newRow("hash, nothing typed") << "tried" << UserPassword::Stored("Secret1") << "";
        QTest::newRow("Null, a password typed") << "tried" << QVariant(QMetaType::fromType<QString>()) << "x";
        QTest::newRow("clear, wrong password") << "tried" << QVariant("Secret1") << "Secret2";
        QTest::newRow("unreadable hash") << "tried" << QVariant(withPart(3, "#")) << "Secret1";
        QTest::newRow("count at the old limit") << "tried" << QVariant(withPart(1, "9999999")) << "Secret1";
    }
    void everyRefusalRunsOneHash() {
        QFETCH(QString, code);
        QFETCH(QVariant, stored);
        QFETCH(QString, typed);
        if (stored.isValid()) DbExec("insert into user values ('tried', '试用', ?, 1, 0, 0, 0, 0, 0, 0, 0)", {stored});
        MsgBoxCatcher boxes;
        UnloadAllForms();
        login& f = login::Get();
        f.Show();
        f.Text1()->SetText(code);
        f.Text2()->SetText(typed);
        const qint64 before = UserPassword::RoundsRun();
        f.buttonlogin_Click();
        QCOMPARE(UserPassword::RoundsRun() - before, qint64(UserPassword::Iterations));
        QCOMPARE(boxes.prompts(), QStringList{WrongText});
    }

    // A password kept in clear signs in once and is then replaced by its
    // hash, which signs in from then on; a failed attempt replaces nothing.
    void clearPasswordReplacedAtSignIn() {
        MsgBoxCatcher boxes;
        QVERIFY(!signInWith("doc1", "secret1"));
        QCOMPARE(DbValue("select userpassword from user where userid='doc1'"), QString("Secret1"));
        QVERIFY(signInWith("doc1", "Secret1"));
        const QString stored = DbValue("select userpassword from user where userid='doc1'");
        QVERIFY2(UserPassword::IsHashed(stored), qPrintable(stored));
        QVERIFY(UserPassword::Matches("Secret1", stored));
        QVERIFY(signInWith("doc1", "Secret1"));
        QCOMPARE(DbValue("select userpassword from user where userid='doc1'"), stored);
        QVERIFY(!signInWith("doc1", "secret1"));
        QVERIFY(!signInWith("doc1", stored));
        QVERIFY(!signInWith("doc1", ""));
        QCOMPARE(boxes.prompts(), (QStringList{WrongText, WrongText, WrongText, WrongText}));
        // A quote and blanks go into the hash as typed.
        QVERIFY(signInWith("o'neil", "it's"));
        QVERIFY(UserPassword::Matches("it's", DbValue("select userpassword from user where userid='o''neil'")));
        QVERIFY(signInWith("o'neil", "it's"));
        // Null stays Null.
        QVERIFY(signInWith("nopw", ""));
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
