// The system settings dialog and the password dialog: what they show, their
// checks and messages, and what they write.
#include "core/FrmJCpz.h"
#include "core/FrmPassword.h"
#include "core/UserPassword.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "core/Modini.h"
#include "core/login.h"
#include "platform/gbk.h"
#include "support/fixture.h"
#include "support/formtest.h"
#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

using namespace Mmain;

namespace {
// Reads the file afresh on each call, so a check sees what was written and not what a dialog
// holds. A missing key comes back as the empty default and looks the same as an empty value.
QString ini(const QString& key) { return Modini::ReadIni("system", key, "", Modini::IniPath()); }

// The stored password of a user; "<null>" for Null, "<none>" without a row.
QString storedPassword(const QString& user) { return DbValue("select userpassword from user where userid=?", {user}); }

// Whether the user's stored password is as expected: "hash:" and a password
// for the hash of that password, else the stored text itself.
bool passwordIs(const QString& user, const QString& expected) {
    const QString now = storedPassword(user);
    if (!expected.startsWith("hash:")) return now == expected;
    const QString pw = expected.mid(5);
    // Matching alone is not enough: the value must also be tagged as a hash and must not contain
    // the password in readable form.
    return UserPassword::IsHashed(now) && UserPassword::Matches(pw, now) && !now.contains(pw);
}

// A value tagged as a hash that cannot be read (its hash is too short).
const QString Unreadable = "pbkdf2-sha256$100000$c2FsdHNhbHRzYWx0c2FsdA==$c2hvcnQ=";

// Joins the eight rights into one string, so a change to any of them shows up in a single
// comparison before and after a save.
QString rightsOf(const QString& user) {
    return DbValue("select qx1||qx2||qx3||qx4||qx5||qx6||qx7||qx8 from user where userid=?", {user});
}
}

// Each test works in its own program folder, while the dialogs reach the user, the hospital name
// and the palette through globals of Mmain. A test therefore sets those globals and the ini file
// before it first touches a dialog, and reads the file, the database and the globals again
// afterwards.
class TestSettingsDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<ProgramFolder> folder;

private Q_SLOTS:
    // Qt Test runs this before every test function and again before every data row, so no row sees
    // what an earlier one saved.
    void init() {
        QVERIFY(OpenProgramFolder(folder));
        // Cleared first, so that no colour of an earlier test's theme is left over.
        ThemePalette.fill(0);
        LoadThemePalette(2);
        // The same name as hname in the folder's options.ini. The tests for refused saves and for
        // quitting rely on this: they expect this name both in the file and in memory.
        HospitalName = "人民医院";
        CurrentUserId = "admin";
        // One user for each way a password can be kept without a hash: plain text, Null and empty
        // text. The dialog has to treat the last two alike.
        for (const char* sql : {"insert into user values ('doc1', '王医生', 'Secret1', 1, 1, 0, 0, 0, 0, 0, 0)",
                                "insert into user values ('nopw', '李医生', Null, 0, 1, 0, 0, 0, 0, 0, 0)",
                                "insert into user values ('blank', '赵医生', '', 0, 1, 0, 0, 0, 0, 0, 0)"})
            DbExec(sql);
        DbExec("insert into user values ('damaged', '钱医生', ?, 0, 1, 0, 0, 0, 0, 0, 0)", {Unreadable});
    }
    void cleanup() {
        // The forms go first, while the folder and the database they work on still exist.
        UnloadAllForms();
        folder.reset();
    }

    // ---------------------------------------------------------------- FrmJCpz

    void settingsShowWhatIsKept_data() {
        // Only "1" ticks the box. An empty or non-numeric value counts as unticked and raises no
        // error.
        QTest::addColumn<QString>("kz");
        QTest::addColumn<bool>("ticked");
        QTest::newRow("kz 0") << "0" << false;
        QTest::newRow("kz 1") << "1" << true;
        QTest::newRow("kz missing") << "" << false;
        QTest::newRow("kz not a number") << "abc" << false;
    }
    void settingsShowWhatIsKept() {
        QFETCH(QString, kz);
        QFETCH(bool, ticked);
        QVERIFY(Modini::WriteIni("system", "kz", kz, Modini::IniPath()));
        QVERIFY(Modini::WriteIni("system", "machine", "三号机", Modini::IniPath()));
        // The file and the global get different names on purpose; with equal ones the check of
        // Text1 could not tell which of them the dialog had used.
        QVERIFY(Modini::WriteIni("system", "hname", "文件里的名字", Modini::IniPath()));
        HospitalName = "内存里的名字";
        // The ini values are in place before the dialog is first used, because it takes them over
        // when it loads. Show is never called here, so the boxes must be filled without it.
        FrmJCpz& f = FrmJCpz::Get();
        QCOMPARE(f.Caption(), QString("系统设置"));
        // The hospital name is the one in memory, not read again.
        QCOMPARE(f.Text1()->Text(), QString("内存里的名字"));
        QCOMPARE(f.Text2()->Text(), QString("三号机"));
        QCOMPARE(f.Checkkz()->isChecked(), ticked);
        QCOMPARE(f.Checkkz()->text(), QString("编辑报告框适应窗口大小"));
        QCOMPARE((QStringList{f.Label1()->text(), f.Label2()->text(), f.ButtnSave()->Caption(), f.ButtnQuit()->Caption()}),
                 (QStringList{"医院名称：", "机器名称：", "保 存", "退 出"}));
    }

    void settingsSave_data() {
        QTest::addColumn<QString>("hname");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<QString>("message");
        QTest::newRow("saved, box empty") << "第一医院" << "一号机" << false << "";
        QTest::newRow("saved, box ticked") << "第一医院" << "一号机" << true << "";
        // A single space passes the check for empty names, which looks at the text untrimmed.
        QTest::newRow("blank names are names") << " " << " " << true << "";
        QTest::newRow("no hospital name") << "" << "一号机" << true << "医院名称不能为空";
        QTest::newRow("no machine name") << "第一医院" << "" << true << "机器名称不能为空";
        QTest::newRow("neither: the hospital first") << "" << "" << true << "医院名称不能为空";
    }
    void settingsSave() {
        QFETCH(QString, hname);
        QFETCH(QString, machine);
        QFETCH(bool, tick);
        QFETCH(QString, message);
        // A save writes only "0" or "1", so a "7" still there after a refusal proves that kz was
        // not written.
        QVERIFY(Modini::WriteIni("system", "kz", "7", Modini::IniPath()));
        const QString machineBefore = ini("machine");
        MsgBoxCatcher boxes;
        FrmJCpz& f = FrmJCpz::Get();
        f.Show();
        f.Text1()->SetText(hname);
        f.Text2()->SetText(machine);
        f.Checkkz()->setChecked(tick);
        QTest::mouseClick(f.ButtnSave(), Qt::LeftButton);
        if (message.isEmpty()) {
            QCOMPARE(boxes.count(), 0);
            QVERIFY(!f.IsLoaded());
            // A name of one space reads back from the file as empty, while HospitalName keeps the
            // space until the settings are next loaded. Any other name here reads back unchanged.
            QCOMPARE(ini("hname"), hname.trimmed().isEmpty() ? QString() : hname);
            QCOMPARE(HospitalName, hname);
            QCOMPARE(ini("machine"), machine.trimmed());
            QCOMPARE(ini("kz"), QString(tick ? "1" : "0"));
            return;
        }
        // Comparing the whole list also proves that checking stops at the first fault: with both
        // names empty only the hospital message appears.
        QCOMPARE(boxes.prompts(), QStringList{message});
        QCOMPARE(boxes.last().Title, QString("错误"));
        QCOMPARE(boxes.last().Buttons, int(vb::vbCritical));
        QVERIFY(f.IsLoaded());
        // Both names are checked before anything is written. With an empty machine name, a valid
        // new hospital name must reach neither the file nor the global.
        QCOMPARE(ini("hname"), QString("人民医院"));
        QCOMPARE(ini("machine"), machineBefore);
        QCOMPARE(ini("kz"), QString("7"));
        QCOMPARE(HospitalName, QString("人民医院"));
    }

    // An older installation's options.ini, in the code page, whose machine
    // name is UTF-8 as well: the dialog shows the name written there, a name
    // pasted over it keeps to one line, and the save keeps the file in the
    // code page, every other line as it was.
    void settingsOfAnOlderFile() {
        // In GBK the machine name is the bytes CA B7 C7 BF, which also form two valid UTF-8
        // characters. The encoding therefore cannot be judged from that value alone.
        const QString older = "[system]\nhname=市人民医院\nmachine=史强\nkz=0\n[input]\ndir=/data/影像\n";
        QVERIFY(WriteFile(Modini::IniPath(), Gbk::Encode(older)));
        // The save writes back the hospital name shown, which comes from memory. It has to equal
        // the one in the file, or the comparison of the whole file below would find a second
        // changed line.
        HospitalName = "市人民医院";
        MsgBoxCatcher boxes;
        FrmJCpz& f = FrmJCpz::Get();
        f.Show();
        QCOMPARE(f.Text2()->Text(), QString("史强"));
        f.Text2()->setFocus();
        f.Text2()->selectAll();
        // U+2028 and U+0085 are line breaks other than the usual newline. The one between the
        // characters becomes a space and the one at the end disappears, giving "谢 叶".
        QGuiApplication::clipboard()->setText(QString("谢") + QChar(0x2028) + "叶" + QChar(0x85));
        QTest::keyClick(f.Text2(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(f.Text2()->Text(), QString("谢 叶"));
        QTest::mouseClick(f.ButtnSave(), Qt::LeftButton);
        QCOMPARE(boxes.count(), 0);
        QVERIFY(!f.IsLoaded());
        // Compares bytes, not decoded text, so a change of encoding, line ends or the [input]
        // section would fail here too.
        QCOMPARE(ReadFile(Modini::IniPath()), Gbk::Encode(QString(older).replace("史强", "谢 叶")));
        QCOMPARE(ini("machine"), QString("谢 叶"));
    }

    // A settings file that cannot be written is reported; the dialog stays
    // open rather than closing as if the settings were kept.
    void settingsWriteFailureIsReported() {
        QFile::remove(folder->file("options.ini"));
        // A folder with the file's name cannot be opened as a file, so the write fails whatever
        // rights the test runs with.
        QVERIFY(QDir(folder->path()).mkdir("options.ini"));
        MsgBoxCatcher boxes;
        FrmJCpz& f = FrmJCpz::Get();
        f.Show();
        f.Text1()->SetText("第一医院");
        f.Text2()->SetText("一号机");
        f.ButtnSave_Click();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.last().Title, QString("错误"));
        QCOMPARE(boxes.last().Buttons, int(vb::vbCritical));
        QVERIFY(boxes.last().Prompt.startsWith("系统设置未能保存"));
        QVERIFY(f.IsLoaded());
        // The global may change only once the file has been written; otherwise the program would
        // go on with a name that is lost at the next start.
        QCOMPARE(HospitalName, QString("人民医院"));
    }

    void settingsQuitWritesNothing() {
        FrmJCpz& f = FrmJCpz::Get();
        f.Show();
        f.Text1()->SetText("别的医院");
        QTest::mouseClick(f.ButtnQuit(), Qt::LeftButton);
        QVERIFY(!f.IsLoaded());
        QCOMPARE(ini("hname"), QString("人民医院"));
        QCOMPARE(HospitalName, QString("人民医院"));
    }

    void settingsShownModally() {
        MsgBoxCatcher boxes;
        // Show(true) returns only when the dialog has closed, so the steps must be set up
        // beforehand and run from inside it. The click on save unloads the dialog and thereby lets
        // Show return.
        ModalScript script([](Form*) {
            FrmJCpz::Get().Text1()->SetText("模态医院");
            FrmJCpz::Get().ButtnSave()->click();
        });
        FrmJCpz::Get().Show(true);
        QCOMPARE(script.shown, QStringList{"FrmJCpz"});
        QCOMPARE(ini("hname"), QString("模态医院"));
        // Get hands out the form without loading it; otherwise asking here would load it again and
        // the check could not pass.
        QVERIFY(!FrmJCpz::Get().IsLoaded());
    }

    // ------------------------------------------------------------ FrmPassword

    void passwordChange_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("oldTyped");
        QTest::addColumn<QString>("newTyped");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");  // empty: changed
        QTest::addColumn<QString>("stored");   // the password afterwards
        QTest::newRow("changed") << "doc1" << "Secret1" << "新密码1" << "新密码1" << "" << "hash:新密码1";
        QTest::newRow("Null password, empty old box") << "nopw" << "" << "abc" << "abc" << "" << "hash:abc";
        // An empty new password is stored as Null and not as the hash of an empty text, so such a
        // user is again one without a password.
        QTest::newRow("empty new password stores Null") << "doc1" << "Secret1" << "" << "" << "" << "<null>";
        // If the text were pasted into the SQL statement, its quote would end the password and the
        // rest would set qx8. It has to arrive as data and be hashed whole.
        QTest::newRow("quote in the new password") << "doc1" << "Secret1" << "x', qx8='1" << "x', qx8='1" << ""
                                                   << "hash:x', qx8='1";
        // Pasted into the statement, this text would turn the update on admin and comment out the
        // real condition. The checks on admin's rights and password in passwordChange cover that.
        QTest::newRow("injection through the new password") << "doc1" << "Secret1" << "x' where userid='admin' --"
                                                            << "x' where userid='admin' --" << ""
                                                            << "hash:x' where userid='admin' --";
        QTest::newRow("confirmation differs") << "doc1" << "Secret1" << "a" << "b"
                                              << "两次输入的新密码不一致，请从新输入" << "Secret1";
        QTest::newRow("wrong old password") << "doc1" << "Secret2" << "a" << "a"
                                            << "输入的原密码不正确，请重新输入" << "Secret1";
        // Passwords kept as plain text are compared with regard to case.
        QTest::newRow("old password in another case") << "doc1" << "secret1" << "a" << "a"
                                                      << "输入的原密码不正确，请重新输入" << "Secret1";
        QTest::newRow("Null password, something typed") << "nopw" << "x" << "a" << "a"
                                                        << "输入的原密码不正确，请重新输入" << "<null>";
        QTest::newRow("empty text password, empty old box") << "blank" << "" << "abc" << "abc" << "" << "hash:abc";
        QTest::newRow("empty text password, something typed") << "blank" << "x" << "a" << "a"
                                                              << "输入的原密码不正确，请重新输入" << "";
        // The tag decides how a value is compared. One that cannot be read as a hash must not fall
        // back to a plain text comparison, or typing the stored text itself would be accepted.
        QTest::newRow("unreadable hash, its own text") << "damaged" << Unreadable << "a" << "a"
                                                       << "输入的原密码不正确，请重新输入" << Unreadable;
        QTest::newRow("unreadable hash, empty old box") << "damaged" << "" << "a" << "a"
                                                        << "输入的原密码不正确，请重新输入" << Unreadable;
        // Without a row the error is about missing data, not a wrong password, and the save must
        // not create the user.
        QTest::newRow("user no longer there") << "ghost" << "" << "a" << "a" << "没有符合条件的数据返回" << "<none>";
    }
    void passwordChange() {
        QFETCH(QString, user);
        QFETCH(QString, oldTyped);
        QFETCH(QString, newTyped);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        QFETCH(QString, stored);
        CurrentUserId = user;
        const QString adminBefore = rightsOf("admin"), userRightsBefore = rightsOf(user);
        MsgBoxCatcher boxes;
        FrmPassword& f = FrmPassword::Get();
        f.Show();
        f.Text1()->SetText(oldTyped);
        f.Text2()->SetText(newTyped);
        f.Text3()->SetText(confirm);
        QTest::mouseClick(f.ButtnSave(), Qt::LeftButton);
        QVERIFY2(passwordIs(user, stored), qPrintable(storedPassword(user)));
        // No statement reaches past the one password.
        QCOMPARE(rightsOf("admin"), adminBefore);
        QCOMPARE(rightsOf(user), userRightsBefore);
        // admin has no password in the folder's database, so any value here would come from a
        // statement that hit the wrong row.
        QCOMPARE(storedPassword("admin"), QString("<null>"));
        if (message.isEmpty()) {
            QCOMPARE(boxes.count(), 0);
            QVERIFY(!f.IsLoaded());
            return;
        }
        QCOMPARE(boxes.prompts(), QStringList{message});
        QCOMPARE(boxes.last().Buttons, int(vb::vbCritical));
        QCOMPARE(boxes.last().Title, QString(user == "ghost" ? "系统错误" : "错误"));
        QVERIFY(f.IsLoaded());
        // When the new passwords differ, both are cleared and the focus goes to the first of them;
        // the old password stays and need not be typed again.
        if (message.startsWith("两次")) {
            QCOMPARE(f.Text1()->Text(), oldTyped);
            QCOMPARE(f.Text2()->Text(), QString());
            QCOMPARE(f.Text3()->Text(), QString());
            QCOMPARE(FocusedControl(f), static_cast<QWidget*>(f.Text2()));
        } else if (message.startsWith("输入的原密码")) {
            // When the old password is wrong all three boxes keep their text and only the focus
            // moves. The row for the missing user takes neither branch, so its boxes and focus are
            // not checked.
            QCOMPARE(f.Text1()->Text(), oldTyped);
            QCOMPARE(f.Text2()->Text(), newTyped);
            QCOMPARE(f.Text3()->Text(), confirm);
            QCOMPARE(FocusedControl(f), static_cast<QWidget*>(f.Text1()));
        }
    }

    // The current password is checked against its hash; the new one is
    // stored hashed and signs in.
    void passwordChangeAgainstHash() {
        DbExec("update user set userpassword=? where userid='doc1'", {UserPassword::Stored("旧密码").toString()});
        CurrentUserId = "doc1";
        MsgBoxCatcher boxes;
        FrmPassword& f = FrmPassword::Get();
        f.Show();
        // The first part of the right password, to show that a partial match is refused.
        f.Text1()->SetText("旧密");
        f.Text2()->SetText("New2");
        f.Text3()->SetText("New2");
        f.ButtnSave_Click();
        QCOMPARE(boxes.prompts(), QStringList{"输入的原密码不正确，请重新输入"});
        // Only the old password is corrected. The new one is still in its boxes from the first
        // try, so the second save can succeed.
        f.Text1()->SetText("旧密码");
        f.ButtnSave_Click();
        // The catcher keeps counting over the whole test, so a count still at 1 means that the
        // second save, and later the sign-in, showed no message.
        QCOMPARE(boxes.count(), 1);
        QVERIFY(!f.IsLoaded());
        QVERIFY(passwordIs("doc1", "hash:New2"));
        login& l = login::Get();
        l.Text1()->SetText("doc1");
        l.Text2()->SetText("New2");
        l.buttonlogin_Click();
        QCOMPARE(boxes.count(), 1);
        QVERIFY(!l.IsLoaded());
    }

    void passwordBoxesShowStars() {
        FrmPassword& f = FrmPassword::Get();
        QCOMPARE(f.Caption(), QString("密码设置"));
        QCOMPARE((QStringList{f.Label1()->text(), f.Label2()->text(), f.Label3()->text(), f.ButtnSave()->Caption(),
                              f.ButtnQuit()->Caption()}),
                 (QStringList{"原密码：", "新密码：", "确认密码：", "保 存", "退 出"}));
        for (ThemedTextBox* t : {f.Text1(), f.Text2(), f.Text3()}) {
            t->SetText("ab");
            // displayText is what the box draws, as opposed to the text it holds.
            QCOMPARE(t->displayText(), QString("**"));
        }
    }

    void passwordQuitChangesNothing() {
        CurrentUserId = "doc1";
        FrmPassword& f = FrmPassword::Get();
        f.Show();
        // All three entries would pass the checks, so it is the quit button alone that keeps the
        // password from changing.
        f.Text1()->SetText("Secret1");
        f.Text2()->SetText("a");
        f.Text3()->SetText("a");
        QTest::mouseClick(f.ButtnQuit(), Qt::LeftButton);
        QVERIFY(!f.IsLoaded());
        QCOMPARE(storedPassword("doc1"), QString("Secret1"));
    }

    // An emptied password signs in with an empty box; the old one no longer.
    void emptiedPasswordSignsInWithAnEmptyBox() {
        MsgBoxCatcher boxes;
        CurrentUserId = "doc1";
        FrmPassword& p = FrmPassword::Get();
        // The two boxes for the new password stay empty. They agree with each other, so this
        // counts as a valid change to no password.
        p.Text1()->SetText("Secret1");
        p.ButtnSave_Click();
        QVERIFY(!p.IsLoaded());
        login& l = login::Get();
        l.Text1()->SetText("doc1");
        l.Text2()->SetText("Secret1");
        l.buttonlogin_Click();
        QCOMPARE(boxes.count(), 1);
        // Only the user is entered again. The sign-in with an empty password succeeds, so the
        // refused attempt must have emptied the password box.
        l.Text1()->SetText("doc1");
        l.buttonlogin_Click();
        QCOMPARE(boxes.count(), 1);
        QVERIFY(!l.IsLoaded());
        QCOMPARE(CurrentUserName, QString("王医生"));
    }

    void dialogsLook_data() {
        QTest::addColumn<int>("theme");
        QTest::addColumn<bool>("password");
        // Three themes for each of the two dialogs make six rows.
        for (int t = 1; t <= 3; ++t) {
            QTest::addRow("settings, theme %d", t) << t << false;
            QTest::addRow("password, theme %d", t) << t << true;
        }
    }
    void dialogsLook() {
        QFETCH(int, theme);
        QFETCH(bool, password);
        // Replaces the theme 2 loaded by init, and has to come before the dialog is first used,
        // since the dialog takes its colours from the palette.
        LoadThemePalette(theme);
        Form& f = password ? static_cast<Form&>(FrmPassword::Get()) : static_cast<Form&>(FrmJCpz::Get());
        PictureBox* picdata = password ? FrmPassword::Get().Picdata() : FrmJCpz::Get().Picdata();
        ThemedButton* save = password ? FrmPassword::Get().ButtnSave() : FrmJCpz::Get().ButtnSave();
        const QImage img = GrabImage(f.window());
        const QRect r = picdata->geometry();
        // One pixel left of the panel is still the form's background, and the panel's own first
        // column is its border line. QRect's right and bottom are the last pixels inside, so that
        // corner belongs to the border too, while three pixels further in the panel is white.
        QCOMPARE(StoredColor(img, r.left() - 1, r.top() + 5), ThemePalette[PanelBackColor]);
        QCOMPARE(StoredColor(img, r.left(), r.top() + 5), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(img, r.right(), r.bottom()), ThemePalette[ThemeLineColor]);
        QCOMPARE(StoredColor(img, r.left() + 3, r.bottom() - 3), 0xFFFFFF);
        QCOMPARE(save->BackColor1, ThemePalette[ButtonColor3]);
        QCOMPARE(save->BackColor2, ThemePalette[ButtonColor4]);
    }
};

// Supplies main with the application object that widgets need. The moc file is included below it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestSettingsDialogs)
#include "tst_settingsdialogs.moc"
