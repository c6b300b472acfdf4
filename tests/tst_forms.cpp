// The forms runtime and its controls: form lifecycle, modal forms and
// message boxes in tests, text boxes, tab order, the form's key preview,
// control arrays, the themed button, the Line control, the picture box's
// border, the single-copy lock and twips.
#include "platform/combobox.h"
#include "platform/controlarray.h"
#include "platform/forms.h"
#include "platform/labelcontrol.h"
#include "platform/linecontrol.h"
#include "platform/picturebox.h"
#include "platform/msgbox.h"
#include "platform/singleinstance.h"
#include "platform/themedbutton.h"
#include "platform/themedtextbox.h"
#include "support/formtest.h"
#include <QCheckBox>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {
// A form that counts its events and can refuse to unload.
class CountingForm : public Form {
public:
    explicit CountingForm(const QString& name = "CountingForm") : Form(name) {}
    FORM_CONTROL(ThemedTextBox, Text1)
    FORM_CONTROL(ThemedTextBox, Text2)
    FORM_CONTROL(QCheckBox, Check1)
    FORM_CONTROL(ThemedTextBox, Text3)
    FORM_CONTROL(ThemedButton, Buttn1)
    int loads = 0, activates = 0, queryUnloads = 0, unloads = 0, lastUnloadMode = -1;
    bool refuseUnload = false;
    QString kept;  // a member that outlives the controls

protected:
    void CreateControls(FormWindow* w) override {
        auto place = [](QWidget* c, const char* name, int y) {
            c->setObjectName(name);
            c->setGeometry(10, y, 100, 22);
        };
        place(m_Text1 = new ThemedTextBox(w), "Text1", 10);
        place(m_Text2 = new ThemedTextBox(w), "Text2", 40);
        place(m_Check1 = new QCheckBox("check", w), "Check1", 70);
        place(m_Text3 = new ThemedTextBox(w), "Text3", 100);
        place(m_Buttn1 = new ThemedButton(w), "Buttn1", 130);
        m_Buttn1->SetCaption("保存(&S)");
        QWidget::setTabOrder(m_Text1, m_Text2);
        QWidget::setTabOrder(m_Text2, m_Check1);
        QWidget::setTabOrder(m_Check1, m_Text3);
        QWidget::setTabOrder(m_Text3, m_Buttn1);
    }
    void Form_Load() override { ++loads; }
    void Form_Activate() override { ++activates; }
    void Form_QueryUnload(int& cancel, int mode) override {
        ++queryUnloads;
        lastUnloadMode = mode;
        if (refuseUnload) cancel = 1;
    }
    void Form_Unload(int&) override { ++unloads; }
};

// A counting form whose next window is built ahead after each unload.
class AheadForm : public CountingForm {
public:
    explicit AheadForm(const QString& name = "AheadForm") : CountingForm(name) { BuildWindowAhead = true; }
    int builds = 0;

protected:
    void CreateControls(FormWindow* w) override {
        ++builds;
        CountingForm::CreateControls(w);
    }
};

// A form with key preview, its boxes inside a panel as the forms place them.
class PreviewForm : public Form {
public:
    PreviewForm() : Form("PreviewForm") { KeyPreview = true; }
    FORM_CONTROL(ThemedTextBox, Text1)
    FORM_CONTROL(ThemedTextBox, Text2)
    QList<int> seen;
    bool swallowF9 = false;

protected:
    void CreateControls(FormWindow* w) override {
        auto* panel = new PictureBox(w);
        panel->setGeometry(0, 0, 300, 100);
        m_Text1 = new ThemedTextBox(panel);
        m_Text1->setGeometry(10, 10, 100, 22);
        m_Text2 = new ThemedTextBox(panel);
        m_Text2->setGeometry(10, 40, 100, 22);
    }
    void Form_KeyDown(int& key, int) override {
        seen << key;
        if (swallowF9 && key == Qt::Key_F9) key = 0;
    }
};
}

// A panel of fields as the editor shows a saved report: boxes holding text
// and empty ones, beside one box still enabled.
class FieldsForm : public Form {
public:
    FieldsForm() : Form("FieldsForm") {}
    QWidget* enabled = nullptr;
    QList<QWidget*> filled, empty;

protected:
    void CreateControls(FormWindow* w) override {
        w->resize(420, 260);
        w->SetBackColor(0xEED8BA);  // a tinted panel, as the themes give
        int y = 10;
        auto place = [&](QWidget* c, int h = 24) {
            c->setGeometry(10, y, 200, h);
            y += h + 6;
            return c;
        };
        auto* box = new ThemedTextBox(w);
        enabled = place(box);
        box = new ThemedTextBox(w);
        box->SetText("X2026001");
        filled << place(box);
        empty << place(new ThemedTextBox(w));
        auto* area = new ThemedTextArea(w);
        area->SetText("两肺纹理清晰");
        filled << place(area, 60);
        auto* combo = new ComboBox(w);
        combo->AddItem("男");
        combo->SetListIndex(0);
        filled << place(combo);
        empty << place(new ComboBox(w));
        auto* plain = new QLineEdit("张三", w);
        filled << place(plain);
        for (QWidget* c : filled + empty) c->setEnabled(false);
    }
};

class TestForms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() {
        UnloadAllForms();
        Form::SetOnLastFormUnloaded({});
    }

    void firstTouchLoadsAndUnloadKeepsMembers() {
        CountingForm f;
        QVERIFY(!f.IsLoaded());
        f.Text1()->SetText("abc");
        QVERIFY(f.IsLoaded());
        QCOMPARE(f.loads, 1);
        f.Text2();
        QCOMPARE(f.loads, 1);
        f.kept = "kept";
        QVERIFY(f.Unload());
        QVERIFY(!f.IsLoaded());
        QCOMPARE(f.unloads, 1);
        QCOMPARE(f.kept, QString("kept"));
        // The next touch builds fresh controls and loads again.
        QCOMPARE(f.Text1()->Text(), QString());
        QCOMPARE(f.loads, 2);
    }

    // A form whose window is built ahead loads as any other: the window
    // built after an unload is hidden, the form is not loaded until touched,
    // and the next loading finds fresh controls and runs Form_Load.
    void windowBuiltAheadIsFreshAndUnseen() {
        CountingForm other("Other");
        other.Show();
        AheadForm f;
        f.Text1()->SetText("first opening");
        f.Buttn1()->setEnabled(false);
        f.Show();
        QVERIFY(f.Unload());
        ProcessPending();
        QCOMPARE(f.builds, 2);
        QVERIFY(!f.IsLoaded());
        QVERIFY(!Form::LoadedForms().contains(&f));
        QCOMPARE(f.Text1()->Text(), QString());
        QVERIFY(f.Buttn1()->isEnabled());
        QCOMPARE(f.builds, 2);
        QCOMPARE(f.loads, 2);
        QVERIFY(!f.Visible());
        // Opened modally, closed by the script's end, and opened again.
        ModalScript script([](Form* shown) { static_cast<CountingForm*>(shown)->Text1()->SetText("typed"); });
        f.Show(true);
        ProcessPending();
        QCOMPARE(f.builds, 3);
        QCOMPARE(f.Text1()->Text(), QString());
        QCOMPARE(f.loads, 3);
    }

    // Loaded again before its window could be built: the loaded window
    // keeps its controls, and nothing is built while it is loaded.
    void loadedAgainBeforeTheWindowIsBuilt() {
        CountingForm other("Other");
        other.Show();
        AheadForm f;
        f.Show();
        f.Unload();
        f.Text1()->SetText("second opening");
        ProcessPending();
        QCOMPARE(f.builds, 2);
        QCOMPARE(f.Text1()->Text(), QString("second opening"));
        QCOMPARE(f.Text1()->window(), static_cast<QWidget*>(f.window()));
    }

    // The last form unloading ends the program without a window built for
    // it; a window built ahead (hidden, not loaded) keeps no program alive.
    void windowBuiltAheadDoesNotKeepTheProgram() {
        int ended = 0;
        Form::SetOnLastFormUnloaded([&] { ++ended; });
        AheadForm alone("Alone");
        alone.Show();
        alone.Unload();
        ProcessPending();
        QCOMPARE(ended, 1);
        QCOMPARE(alone.builds, 1);
        ended = 0;
        CountingForm main("Main");
        AheadForm f;
        main.Show();
        f.Show();
        f.Unload();
        ProcessPending();
        QCOMPARE(f.builds, 2);
        QCOMPARE(ended, 0);
        main.Unload();
        ProcessPending();
        QCOMPARE(ended, 1);
    }

    void unloadCanBeRefused() {
        CountingForm f;
        f.Show();
        f.refuseUnload = true;
        QVERIFY(!f.Unload());
        QVERIFY(f.IsLoaded());
        // The window's close button asks the same way, with its own mode.
        f.window()->close();
        QVERIFY(f.IsLoaded());
        QCOMPARE(f.lastUnloadMode, int(Form::vbFormControlMenu));
        f.refuseUnload = false;
        f.window()->close();
        QVERIFY(!f.IsLoaded());
        QCOMPARE(f.unloads, 1);
    }

    void activateRunsOncePerActivation() {
        CountingForm f;
        f.Show();
        QCoreApplication::processEvents();
        QCOMPARE(f.activates, 1);
        f.Show();
        QCOMPARE(f.activates, 1);
    }

    void modalShowRunsTheScript() {
        CountingForm f("Scripted");
        ModalScript script([](Form* shown) {
            auto* cf = static_cast<CountingForm*>(shown);
            QVERIFY(cf->Visible());
            cf->Text1()->SetText("typed");
        });
        f.Show(true);
        QCOMPARE(script.shown, QStringList{"Scripted"});
        QCOMPARE(f.Text1()->Text(), QString());  // left showing, so unloaded after the script
        QCOMPARE(f.loads, 2);
    }

    void modalFormThatHidesStaysLoaded() {
        CountingForm f;
        ModalScript script([](Form* shown) { shown->Hide(); });
        f.Text1()->SetText("kept in the control");
        f.Show(true);
        QVERIFY(f.IsLoaded());
        QCOMPARE(f.Text1()->Text(), QString("kept in the control"));
    }

    // A form shown modally is owned by the form it was shown from (its
    // window's transient parent), so that the window manager keeps it above
    // that form: a click on the opener must not raise the opener over it.
    // A window built ahead of its opening gets its owner at the opening, and
    // the opener's unloading leaves the form it owned alone.
    void modalFormIsOwnedByItsOpener() {
        CountingForm main("Main"), editor("Editor");
        AheadForm manager("Manager");
        main.Show();
        QWindow* editorOwner = nullptr;
        QList<QWindow*> managerOwners;
        bool managerHides = false;
        ModalScript script([&](Form* shown) {
            if (shown == &editor) {
                editorOwner = editor.window()->windowHandle()->transientParent();
                manager.Show(true);
                ProcessPending();
                // The second opening takes the window built after the first.
                QCOMPARE(manager.builds, 2);
                managerHides = true;
                manager.Show(true);
            } else if (shown == &manager) {
                managerOwners << manager.window()->windowHandle()->transientParent();
                if (managerHides) manager.Hide();
            }
        });
        editor.Show(true);
        QCOMPARE(editorOwner, main.window()->windowHandle());
        QCOMPARE(managerOwners.size(), 2);
        QVERIFY(managerOwners[0] && managerOwners[1]);
        QCOMPARE(managerOwners[0], managerOwners[1]);
        QCOMPARE(script.shown, (QStringList{"Editor", "Manager", "Manager"}));
        // The editor has unloaded; the manager, which hid itself, stays
        // loaded with its window, owned by no one now.
        ProcessPending();
        QVERIFY(!editor.IsLoaded());
        QVERIFY(manager.IsLoaded());
        QPointer<FormWindow> kept = manager.window();
        QVERIFY(kept);
        QCOMPARE(kept->windowHandle()->transientParent(), static_cast<QWindow*>(nullptr));
        QCOMPARE(manager.builds, 2);
    }

    // A form shown modally without an owner form blocks every other form of
    // the program, not only the one it was shown from, and stays above the
    // form that was active.
    void modalFormBlocksTheWholeProgram() {
        CountingForm main("Main"), other("Other"), dialog("Dialog");
        main.Show();
        other.Show();
        int clicks = 0;
        for (CountingForm* f : {&main, &other})
            connect(f->Buttn1(), &QAbstractButton::clicked, f, [&] { ++clicks; });
        const auto clickOn = [](CountingForm& f) {
            QTest::mouseClick(f.window()->windowHandle(), Qt::LeftButton, {}, f.Buttn1()->geometry().center());
        };
        bool ran = false;
        QTimer::singleShot(0, &dialog, [&] {
            ran = true;
            QCOMPARE(dialog.window()->windowModality(), Qt::ApplicationModal);
            QCOMPARE(dialog.window()->windowHandle()->transientParent(), other.window()->windowHandle());
            clickOn(main);
            clickOn(other);
            QCOMPARE(clicks, 0);
        });
        QTimer::singleShot(0, &dialog, [&] { dialog.Unload(); });
        dialog.Show(true);
        QVERIFY(ran);
        clickOn(main);
        QCOMPARE(clicks, 1);
    }

    // The program ends when no form is loaded once the handler has returned:
    // unloading one form and showing another in the same handler keeps it.
    void lastFormUnloadedIsCheckedAfterTheHandler() {
        int ended = 0;
        Form::SetOnLastFormUnloaded([&] { ++ended; });
        CountingForm a("A"), b("B");
        a.Show();
        a.Unload();
        b.Show();
        ProcessPending();
        QCOMPARE(ended, 0);
        b.Unload();
        QCOMPARE(ended, 0);
        ProcessPending();
        QCOMPARE(ended, 1);
    }

    // A box that the handler opens after unloading the last form stays until
    // it is answered (its own event loop must not end the program under it);
    // the program ends once it has gone.
    void boxAfterTheLastFormStaysUntilAnswered() {
        int ended = 0;
        Form::SetOnLastFormUnloaded([&] { ++ended; });
        CountingForm a("A");
        a.Show();
        a.Unload();
        QDialog box;
        QTimer::singleShot(300, &box, [&] {
            QCOMPARE(ended, 0);
            QVERIFY(box.isVisible());
            box.accept();
        });
        QCOMPARE(box.exec(), int(QDialog::Accepted));
        QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 10000);
    }

    // A form left loaded but hidden does not keep an unreachable program
    // running once the last showing form unloads.
    void hiddenFormsDoNotKeepTheProgramAlive() {
        int ended = 0;
        Form::SetOnLastFormUnloaded([&] { ++ended; });
        CountingForm shown("Shown"), touched("Touched");
        touched.Text1()->SetText("only touched");
        touched.refuseUnload = true;
        shown.Show();
        shown.Unload();
        ProcessPending();
        QCOMPARE(ended, 1);
        QVERIFY(!touched.IsLoaded());
        QCOMPARE(touched.unloads, 1);
    }

    void msgBoxIsRecordedAndAnswered() {
        MsgBoxCatcher boxes;
        QCOMPARE(MsgBox("删除吗？", vb::vbYesNo | vb::vbQuestion | vb::vbDefaultButton2, "提示"), int(vb::vbNo));
        boxes.queue({vb::vbYes});
        QCOMPARE(MsgBox("再删除吗？", vb::vbYesNo, "提示"), int(vb::vbYes));
        QCOMPARE(MsgBox("完成"), int(vb::vbOK));
        QCOMPARE(boxes.count(), 3);
        QCOMPARE(boxes.records()[0].Buttons, vb::vbYesNo | vb::vbQuestion | vb::vbDefaultButton2);
        QCOMPARE(boxes.records()[1].Answer, int(vb::vbYes));
        QCOMPARE(boxes.last().Title, QString("Kelvora"));
    }

    // A question without a cancel answer ("报告未保存，是否保存？") cannot be
    // closed by Escape or the close button, which would stand for "No"; a
    // box with Cancel closes as Cancel.
    void yesNoBoxWaitsForAnAnswer_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("staysAfterClose");
        QTest::addColumn<int>("answer");
        QTest::newRow("yes/no") << int(vb::vbYesNo) << true << int(vb::vbYes);
        QTest::newRow("ok/cancel") << int(vb::vbOKCancel) << false << int(vb::vbCancel);
    }
    void yesNoBoxWaitsForAnAnswer() {
        QFETCH(int, buttons);
        QFETCH(bool, staysAfterClose);
        QFETCH(int, answer);
        bool stayed = false;
        // Where Escape closes the box, the second look is still pending when
        // the test returns: it must die with the test's frame.
        QObject scope;
        QTimer::singleShot(50, &scope, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            QTest::keyClick(box, Qt::Key_Escape);
            box->close();
            QTimer::singleShot(50, &scope, [&, box = QPointer<QMessageBox>(box)] {
                stayed = box && box->isVisible();
                if (stayed) box->buttons().first()->click();
            });
        });
        QCOMPARE(MsgBox("报告未保存，是否保存？", buttons, "提示"), answer);
        QCOMPARE(stayed, staysAfterClose);
    }

    // A message box is a dialog: a title bar without the minimise and
    // maximise buttons; the close button only where Cancel answers it.
    void messageBoxIsADialog_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("ok, error icon") << int(vb::vbCritical) << true;
        QTest::newRow("ok/cancel") << int(vb::vbOKCancel) << true;
        QTest::newRow("yes/no") << int(vb::vbYesNo | vb::vbQuestion) << false;
        QTest::newRow("yes/no/cancel") << int(vb::vbYesNoCancel) << true;
    }
    void messageBoxIsADialog() {
        QFETCH(int, buttons);
        QFETCH(bool, closeButton);
        Qt::WindowFlags flags;
        bool seen = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            QMessageBox* box = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
            if (!box) return;
            poll.stop();
            seen = true;
            flags = box->windowFlags();
            box->buttons().first()->click();
        });
        poll.start();
        MsgBox("提示文字", buttons, "提示");
        QVERIFY(seen);
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(flags & Qt::WindowTitleHint);
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QCOMPARE(bool(flags & Qt::WindowCloseButtonHint), closeButton);
    }

    // Writes by the program run the change handler with the caret at 0;
    // typing runs it with the caret after the typing.
    void textBoxWrites_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("changes");
        QTest::newRow("new text") << "" << "胸部正位片" << 1;
        QTest::newRow("replaced") << "abc" << "abcd" << 1;
        QTest::newRow("cleared") << "abc" << "" << 1;
        QTest::newRow("same text") << "abc" << "abc" << 0;
    }
    void textBoxWrites() {
        QFETCH(QString, before);
        QFETCH(QString, written);
        QFETCH(int, changes);
        ThemedTextBox box;
        box.SetText(before);
        box.setCursorPosition(int(before.size()));
        int seen = 0;
        QList<int> carets;
        box.OnChange = [&] {
            ++seen;
            carets << box.SelStart();
        };
        box.SetText(written);
        QCOMPARE(seen, changes);
        QCOMPARE(box.Text(), written);
        QCOMPARE(box.SelStart(), 0);
        for (int c : carets) QCOMPARE(c, 0);
    }

    void textBoxTypingAndKeys() {
        ThemedTextBox box;
        QList<int> carets;
        box.OnChange = [&] { carets << box.SelStart(); };
        QList<int> pressed;
        box.OnKeyPress = [&](int& k) {
            pressed << k;
            if (k == 'x') k = 0;       // swallowed
            if (k == 'a') k = 'b';     // typed as another character
        };
        QTest::keyClicks(&box, "cxa");
        QCOMPARE(box.Text(), QString("cb"));
        QCOMPARE(carets, (QList<int>{1, 2}));
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(pressed, (QList<int>{'c', 'x', 'a', 13}));
        // Setting the text while typing does not move the caret but to 0.
        box.SetText("xyz");
        QCOMPARE(box.SelStart(), 0);
        box.clear();
        QCOMPARE(box.Text(), QString());
    }

    void passwordCharShowsStars() {
        ThemedTextBox box;
        box.SetPasswordChar("*");
        box.SetText("秘密ab");
        QCOMPARE(box.displayText(), QString("****"));
        QCOMPARE(box.Text(), QString("秘密ab"));
        box.SetPasswordChar("");
        QCOMPARE(box.displayText(), QString("秘密ab"));
    }

    // A one-line box keeps one line of what is pasted or inserted: a line
    // break becomes a blank (none at the end), a tab a blank, another
    // control character nothing; the change handler sees the kept text, once.
    void textBoxKeepsOneLineOfWhatGoesIn_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<bool>("paste");  // through the clipboard, else SetSelText
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("caretAfter");
        const QChar nul(0);
        QTest::newRow("pasted into an empty box") << "" << 0 << "人民医院\n[input]\ndir=/" << true << "人民医院 [input] dir=/" << 18;
        QTest::newRow("pasted in the middle") << "ab" << 1 << "XY\r\nZ" << true << "aXY Zb" << 5;
        QTest::newRow("a trailing line break") << "ab" << 2 << "cd\r\n" << true << "abcd" << 4;
        QTest::newRow("a leading line break") << "ab" << 1 << "\nxyz" << true << "a xyzb" << 5;
        QTest::newRow("a bare carriage return") << "" << 0 << "a\rb" << true << "a b" << 3;
        QTest::newRow("inserted by the program") << "ab" << 2 << "c\nd" << false << "abc d" << 5;
        QTest::newRow("inserted text like its neighbours") << "ab" << 1 << "b\na" << false << "ab ab" << 4;
        QTest::newRow("one line goes in whole") << "ab" << 1 << "XY" << true << "aXYb" << 3;
        QTest::newRow("a NUL") << "ab" << 1 << QString("X") + nul + "Y" << true << "aXYb" << 3;
        QTest::newRow("U+0001, ESC and DEL") << "" << 0 << "a\x01" "b\x1b" "c\x7f" "d" << true << "abcd" << 4;
        QTest::newRow("a tab") << "" << 0 << "a\tb" << true << "a b" << 3;
        QTest::newRow("a NUL alone puts in nothing") << "ab" << 1 << QString(nul) << true << "ab" << 1;
        QTest::newRow("a line break alone puts in nothing") << "ab" << 1 << "\r\n" << true << "ab" << 1;
    }
    void textBoxKeepsOneLineOfWhatGoesIn() {
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, inserted);
        QFETCH(bool, paste);
        QFETCH(QString, after);
        QFETCH(int, caretAfter);
        ThemedTextBox box;
        box.SetText(before);
        box.SetSelStart(caret);
        QStringList seen;
        box.OnChange = [&] { seen << box.Text(); };
        if (paste) {
            QGuiApplication::clipboard()->setText(inserted);
            QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
        } else {
            box.SetSelText(inserted);
        }
        QCOMPARE(box.Text(), after);
        QCOMPARE(box.SelStart(), caretAfter);
        QCOMPARE(seen, after == before ? QStringList() : QStringList{after});
    }

    // A line break or control character that the program wrote stays;
    // typing next to it is kept.
    void textBoxKeepsLineBreaksWrittenByTheProgram() {
        ThemedTextBox box;
        const QString written = QString("a\nb") + QChar(0);
        box.SetText(written);
        QCOMPARE(box.Text(), written);
        box.SetSelStart(4);
        QTest::keyClicks(&box, "c");
        QCOMPARE(box.Text(), written + "c");
    }

    void textAreaWrites() {
        ThemedTextArea area;
        int changes = 0;
        QList<int> carets;
        area.OnChange = [&] {
            ++changes;
            carets << area.SelStart();
        };
        area.SetText("第一行\n第二行");
        QCOMPARE(changes, 1);
        QCOMPARE(carets, QList<int>{0});
        QCOMPARE(area.SelStart(), 0);
        area.SetText("第一行\n第二行");
        QCOMPARE(changes, 1);
        area.SetSelStart(3);
        area.SetSelLength(2);
        QCOMPARE(area.SelText(), QString("\n第"));
        area.SetSelText("X");
        QCOMPARE(area.Text(), QString("第一行X二行"));
        QCOMPARE(changes, 2);
    }

    // "Sends TAB": the next control in tab order that can take the focus.
    void sendTabFollowsTabOrder_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("disable");
        QTest::addColumn<QString>("expected");
        QTest::newRow("next box") << 1 << "" << "Text2";
        QTest::newRow("to the check box") << 2 << "" << "Check1";
        QTest::newRow("skips a disabled control") << 2 << "Check1" << "Text3";
        QTest::newRow("skips a hidden control") << 1 << "hide Text2" << "Check1";
        QTest::newRow("wraps round") << 5 << "" << "Text1";
    }
    void sendTabFollowsTabOrder() {
        QFETCH(int, from);
        QFETCH(QString, disable);
        QFETCH(QString, expected);
        CountingForm f;
        f.Show();
        QWidget* controls[] = {nullptr, f.Text1(), f.Text2(), f.Check1(), f.Text3(), f.Buttn1()};
        if (disable == "Check1") f.Check1()->setEnabled(false);
        if (disable == "hide Text2") f.Text2()->hide();
        controls[from]->setFocus();
        Forms::SendTab(controls[from]);
        QCOMPARE(FocusedControl(f)->objectName(), expected);
    }

    void tabbingInKeepsTheCaret() {
        CountingForm f;
        f.Show();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        f.Text2()->SetText("已有文字");
        f.Text1()->setFocus();
        Forms::SendTab(f.Text1());
        QCOMPARE(FocusedControl(f), static_cast<QWidget*>(f.Text2()));
        QCOMPARE(f.Text2()->SelStart(), 0);
        QCOMPARE(f.Text2()->SelLength(), 0);
    }

    void textBoxEnterCanSendTab() {
        CountingForm f;
        f.Show();
        f.Text1()->OnKeyPress = [&](int& k) {
            if (k == 13) {
                k = 0;
                f.Text1()->SendTab();
            }
        };
        f.Text1()->setFocus();
        QTest::keyClick(f.Text1(), Qt::Key_Return);
        QCOMPARE(FocusedControl(f), static_cast<QWidget*>(f.Text2()));
    }

    // Each style property changes what the button looks like.
    void buttonPropertiesChangeTheLook_data() {
        QTest::addColumn<uint>("dispId");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("expected");
        QTest::newRow("border colour") << uint(ThemedButton::DispBorderColor) << 0x0000FF << 30 << 0 << 0x0000FF;
        QTest::newRow("face top colour") << uint(ThemedButton::DispBackColor1) << 0x00FF00 << 30 << 1 << 0x00FF00;
        QTest::newRow("face bottom colour") << uint(ThemedButton::DispBackColor2) << 0xFF0000 << 30 << 28 << 0xFF0000;
        QTest::newRow("flat: no border at rest") << uint(ThemedButton::DispBorderStyle) << 0 << 30 << 0 << 0xF0F0F0;
        QTest::newRow("selected: double frame") << uint(ThemedButton::DispValue) << 1 << 30 << 1 << 0x404040;
    }
    void buttonPropertiesChangeTheLook() {
        QFETCH(uint, dispId);
        QFETCH(int, value);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, expected);
        ThemedButton b;
        b.resize(80, 30);
        b.SetDispProperty(ThemedButton::DispBackColor1, 0xF0F0F0);
        b.SetDispProperty(ThemedButton::DispBackColor2, 0xF0F0F0);
        b.SetDispProperty(dispId, value);
        QCOMPARE(b.DispProperty(dispId), value);
        QCOMPARE(StoredColor(GrabImage(&b), x, y), expected);
    }

    // Resting, hovered and pressed faces and captions take their own colours.
    void buttonHoverAndPressedLooks_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        QTest::addColumn<int>("caption");
        QTest::newRow("at rest") << "rest" << 0x101010 << 0x202020 << 0x0000FF;
        QTest::newRow("hovered") << "hover" << 0x303030 << 0x404040 << 0x00FF00;
        QTest::newRow("pressed") << "down" << 0x505050 << 0x606060 << 0xFF0000;
    }
    void buttonHoverAndPressedLooks() {
        QFETCH(QString, state);
        QFETCH(int, top);
        QFETCH(int, bottom);
        QFETCH(int, caption);
        ThemedButton b;
        b.resize(80, 30);
        b.SetCaption("保 存");
        b.SetDispProperty(ThemedButton::DispBorderStyle, 1);
        b.SetDispProperty(ThemedButton::DispBackColor1, 0x101010);
        b.SetDispProperty(ThemedButton::DispBackColor2, 0x202020);
        b.SetDispProperty(ThemedButton::DispForeColor, 0x0000FF);
        b.HoverBackColor1 = 0x303030;
        b.HoverBackColor2 = 0x404040;
        b.HoverForeColor = 0x00FF00;
        b.DownBackColor1 = 0x505050;
        b.DownBackColor2 = 0x606060;
        b.DownForeColor = 0xFF0000;
        if (state == "hover") {
            QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
            QCoreApplication::sendEvent(&b, &enter);
        } else if (state == "down") {
            b.setDown(true);
        }
        const QImage img = GrabImage(&b);
        QCOMPARE(StoredColor(img, 2, 1), top);
        QCOMPARE(StoredColor(img, 2, img.height() - 2), bottom);
        bool captionSeen = false;
        for (int y = 0; y < img.height() && !captionSeen; ++y)
            for (int x = 0; x < img.width() && !captionSeen; ++x) captionSeen = StoredColor(img, x, y) == caption;
        QVERIFY(captionSeen);
    }

    void buttonCaptionColoursAndEnabled() {
        ThemedButton b;
        b.resize(80, 30);
        b.SetCaption("保 存");
        auto hasColour = [](const QImage& img, int32_t c) {
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (StoredColor(img, x, y) == c) return true;
            return false;
        };
        b.SetDispProperty(ThemedButton::DispForeColor, 0x0000FF);
        QVERIFY(hasColour(GrabImage(&b), 0x0000FF));
        b.SetDispProperty(ThemedButton::DispEnabled, 0);
        QVERIFY(!b.isEnabled());
        QCOMPARE(b.DispProperty(ThemedButton::DispEnabled), 0);
        QVERIFY(!hasColour(GrabImage(&b), 0x0000FF));
        b.SetDispProperty(ThemedButton::DispEnabled, -1);
        QVERIFY(b.isEnabled());
    }

    void buttonAccessKeyClicks() {
        CountingForm f;
        f.Show();
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        int clicks = 0;
        connect(f.Buttn1(), &QAbstractButton::clicked, this, [&] { ++clicks; });
        QTest::keyClick(f.window(), Qt::Key_S, Qt::AltModifier);
        QTRY_COMPARE(clicks, 1);
        f.Buttn1()->setEnabled(false);
        QTest::keyClick(f.window(), Qt::Key_S, Qt::AltModifier);
        QTest::qWait(200);
        QCOMPARE(clicks, 1);
    }

    void lineControlDrawsBetweenItsPoints() {
        QWidget container;
        container.resize(40, 20);
        container.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, Qt::white);
        container.setPalette(pal);
        auto* line = new LineControl(&container);
        line->SetPoints(5, 10, 30, 10);
        line->SetBorderColor(0x0000FF);
        QImage img = GrabImage(&container);
        QCOMPARE(StoredColor(img, 5, 10), 0x0000FF);
        QCOMPARE(StoredColor(img, 29, 10), 0x0000FF);
        QCOMPARE(StoredColor(img, 30, 10), 0xFFFFFF);
        QCOMPARE(StoredColor(img, 5, 9), 0xFFFFFF);
        line->SetY1(15);
        line->SetY2(15);
        img = GrabImage(&container);
        QCOMPARE(StoredColor(img, 10, 10), 0xFFFFFF);
        QCOMPARE(StoredColor(img, 10, 15), 0x0000FF);
    }

    void singleInstanceLock() {
        const QString key = QDir::tempPath() + "/kelvora-lock-test-" + QString::number(QCoreApplication::applicationPid());
        SingleInstance first(key), second(key), other(key + "-other");
        QVERIFY(first.TryAcquire());
        QVERIFY(first.TryAcquire());
        QVERIFY(!second.TryAcquire());
        QVERIFY(other.TryAcquire());
        first.Release();
        QVERIFY(second.TryAcquire());
    }

    // The form sees each key once, before the control, whether the control
    // takes the key (a letter) or lets it go on to its containers (F5); the
    // key still reaches the control unless the form swallows it.
    void keyPreviewSeesEachKeyOnce() {
        PreviewForm f;
        f.Show();
        KeyWatch watch;
        f.Text1()->installEventFilter(&watch);
        f.Text1()->setFocus();
        QTest::keyClick(f.Text1(), Qt::Key_F5);
        QTest::keyClick(f.Text1(), Qt::Key_A);
        QTest::keyClick(f.Text1(), Qt::Key_F5);
        QCOMPARE(f.seen, (QList<int>{Qt::Key_F5, Qt::Key_A, Qt::Key_F5}));
        QCOMPARE(watch.keys, (QList<int>{Qt::Key_F5, Qt::Key_A, Qt::Key_F5}));
        QCOMPARE(f.Text1()->Text(), QString("a"));
        f.swallowF9 = true;
        QTest::keyClick(f.Text1(), Qt::Key_F9);
        QCOMPARE(f.seen.last(), int(Qt::Key_F9));
        QCOMPARE(watch.keys.last(), int(Qt::Key_F5));
        // Keys of another window are not the form's.
        ThemedTextBox other;
        other.show();
        QTest::keyClick(&other, Qt::Key_F2);
        QCOMPARE(f.seen.size(), 4);
        f.KeyPreview = false;
        QTest::keyClick(f.Text2(), Qt::Key_F2);
        QCOMPARE(f.seen.size(), 4);
    }

    // A character that comes without a key code, as some input methods
    // send it, is typed; the form still sees it first.
    void keyPreviewPassesKeysWithoutACode() {
        PreviewForm f;
        f.Show();
        f.Text1()->setFocus();
        QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("肺"));
        QCoreApplication::sendEvent(f.Text1(), &e);
        QCOMPARE(f.seen, QList<int>{0});
        QCOMPARE(f.Text1()->Text(), QStringLiteral("肺"));
    }

    // Elements made at run time copy element 0 of the design: place, font,
    // colours and caption; they start hidden, and each click names its
    // element.
    void controlArrayLoadsCopies() {
        QWidget top;
        auto* first = new ThemedButton(&top);
        first->setGeometry(30, 20, 40, 25);
        first->SetCaption("°");
        first->SetDispProperty(ThemedButton::DispBackColor1, 0x123456);
        first->setToolTip("tip");
        ControlArray<ThemedButton> btnTS;
        QList<int> clicks;
        btnTS.Click = [&](int i) { clicks << i; };
        btnTS.Set(0, first);
        QCOMPARE(btnTS.Load(0), nullptr);
        QCOMPARE(btnTS.Load(-1), nullptr);
        ThemedButton* b = btnTS.Load(3);
        QVERIFY(b);
        QCOMPARE(b->parentWidget(), &top);
        QCOMPARE(b->geometry(), first->geometry());
        QCOMPARE(b->Caption(), QString("°"));
        QCOMPARE(b->BackColor1, 0x123456);
        QCOMPARE(b->toolTip(), QString("tip"));
        QVERIFY(b->isHidden());
        QCOMPARE(btnTS(3), b);
        QCOMPARE(btnTS(2), nullptr);
        QCOMPARE(btnTS.Count(), 2);
        QCOMPARE(btnTS.UBound(), 3);
        b->click();
        first->click();
        QCOMPARE(clicks, (QList<int>{3, 0}));
        // An element whose control has gone reads as not loaded.
        delete b;
        QCOMPARE(btnTS(3), nullptr);
        QCOMPARE(btnTS.UBound(), 0);

        ControlArray<LabelControl> Labelzych;
        auto* label = new LabelControl(&top);
        label->SetAutoSize(true);
        label->SetCaption("两肺纹理清晰");
        Labelzych.Set(0, label);
        Labelzych.Click = [&](int i) { clicks << 100 + i; };
        LabelControl* l = Labelzych.Load(1);
        QCOMPARE(l->Caption(), QString("两肺纹理清晰"));
        l->show();
        top.show();
        QTest::mouseClick(l, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(clicks.last(), 101);
        l->SetCaption("肺");
        QCOMPARE(l->width(), l->fontMetrics().horizontalAdvance("肺"));
    }

    // A label draws its caption exactly as a plain-text QLabel of the same
    // font, colour, size and alignment draws its text.
    void labelDrawsAsQLabel_data() {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("taller");  // pixels above the caption's own height
        QTest::addColumn<bool>("enabled");
        const int left = Qt::AlignLeft | Qt::AlignVCenter;
        QTest::newRow("term") << "两肺纹理增多，建议复查" << left << 0 << true;
        QTest::newRow("latin and signs") << "C:\\片 50% a_b, it's" << left << 0 << true;
        QTest::newRow("outside the basic plane") << "\U00020000字" << left << 0 << true;
        QTest::newRow("centred in a taller label") << "心影增大" << left << 7 << true;
        QTest::newRow("centred, even room") << "心影增大" << left << 4 << true;
        QTest::newRow("top") << "心影增大" << int(Qt::AlignLeft | Qt::AlignTop) << 6 << true;
        QTest::newRow("bottom") << "心影增大" << int(Qt::AlignLeft | Qt::AlignBottom) << 5 << true;
        QTest::newRow("right") << "心影增大" << int(Qt::AlignRight | Qt::AlignVCenter) << 3 << true;
        QTest::newRow("disabled") << "心影增大" << left << 0 << false;
        QTest::newRow("empty") << "" << left << 0 << true;
    }
    void labelDrawsAsQLabel() {
        QFETCH(QString, caption);
        QFETCH(int, alignment);
        QFETCH(int, taller);
        QFETCH(bool, enabled);
        QWidget top;
        top.resize(400, 120);
        QPalette pal = top.palette();
        pal.setColor(QPalette::WindowText, QColor(0x20, 0x40, 0xA0));
        top.setPalette(pal);
        top.setFont(Forms::DesignFont(10.5));
        auto* label = new LabelControl(&top);
        label->SetAutoSize(true);
        label->SetCaption(caption);
        label->SetAutoSize(false);
        label->resize(std::max(label->width(), 30) + 20, label->height() + taller);
        label->setAlignment(Qt::Alignment(alignment));
        label->setEnabled(enabled);
        auto* plain = new QLabel(&top);
        plain->setTextFormat(Qt::PlainText);
        plain->setText(caption);
        plain->setGeometry(label->geometry().translated(0, 50));
        plain->setAlignment(Qt::Alignment(alignment));
        plain->setEnabled(enabled);
        // The same label on a panel that paints its labels' captions itself,
        // beside a plain label on a panel of the same colour.
        auto* panel = new PictureBox(&top);
        auto* own = new PictureBox(&top);
        for (PictureBox* box : {panel, own}) {
            box->SetBackColor(0xE0F0FF);
            box->setGeometry(0, box == panel ? 100 : 150, 400, 50);
        }
        LabelControl::SetCaptionsPaintedBy(panel);
        auto* onPanel = new LabelControl(panel);
        onPanel->SetAutoSize(true);
        onPanel->SetCaption(caption);
        onPanel->SetAutoSize(false);
        onPanel->setGeometry(label->geometry());
        onPanel->setAlignment(Qt::Alignment(alignment));
        onPanel->setEnabled(enabled);
        auto* plainOnBox = new QLabel(own);
        plainOnBox->setTextFormat(Qt::PlainText);
        plainOnBox->setText(caption);
        plainOnBox->setGeometry(label->geometry());
        plainOnBox->setAlignment(Qt::Alignment(alignment));
        plainOnBox->setEnabled(enabled);
        top.resize(400, 200);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        const QImage shown = GrabImage(&top);
        QCOMPARE(shown.copy(label->geometry()), shown.copy(plain->geometry()));
        QCOMPARE(shown.copy(onPanel->geometry().translated(panel->pos())),
                 shown.copy(plainOnBox->geometry().translated(own->pos())));
        // A caption changed later is painted by the panel too.
        onPanel->SetCaption(caption + "影");
        plainOnBox->setText(caption + "影");
        QTest::qWait(50);
        const QImage again = GrabImage(&top);
        QCOMPARE(again.copy(onPanel->geometry().translated(panel->pos())),
                 again.copy(plainOnBox->geometry().translated(own->pos())));
    }

    // A label out of sight takes a caption for later; shown, it shows the
    // caption it has by then, and a shown label that is given another
    // caption is painted again.
    void labelCaptionWhileHiddenAndShown() {
        QWidget top;
        top.resize(300, 60);
        auto* label = new LabelControl(&top);
        label->SetAutoSize(true);
        label->hide();
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        label->SetCaption("肺纹理");
        QCOMPARE(label->Caption(), QString("肺纹理"));
        QCOMPARE(label->width(), label->fontMetrics().horizontalAdvance("肺纹理"));
        // Paints of the label's place.
        struct PaintCounter : QObject {
            QRegion painted;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
                return false;
            }
        } counter;
        label->installEventFilter(&counter);
        label->show();
        QCOMPARE(label->text(), QString("肺纹理"));
        QTRY_VERIFY(counter.painted.contains(label->rect()));
        QTest::qWait(50);
        counter.painted = QRegion();
        // A caption of the same width: the label keeps its size.
        const QSize size = label->size();
        label->SetCaption("心影大");
        QCOMPARE(label->size(), size);
        QCOMPARE(label->text(), QString("心影大"));
        QTRY_VERIFY(counter.painted.contains(label->rect()));
        // Given its caption again, it is not painted again.
        QTest::qWait(50);
        counter.painted = QRegion();
        label->SetCaption("心影大");
        QTest::qWait(50);
        QVERIFY(counter.painted.isEmpty());
    }

    // A disabled field looks the same holding text or not: it keeps the
    // white ground of an enabled field, and its text is a grey that reads.
    void disabledFieldsKeepTheirGround() {
        FieldsForm form;
        form.Show();
        QVERIFY(QTest::qWaitForWindowExposed(form.window()));
        const QImage shown = GrabImage(form.window());
        // The ground right of the short texts, clear of frames and arrows.
        auto ground = [&](QWidget* c) {
            return QColor(shown.pixel(c->mapTo(form.window(), QPoint(c->width() * 3 / 4, c->height() / 2)))).name();
        };
        const QString white = ground(form.enabled);
        QCOMPARE(white, QColor(Qt::white).name());
        for (QWidget* c : form.filled + form.empty)
            QVERIFY2(ground(c) == white, qPrintable(c->metaObject()->className() + QString(" ") + ground(c)));
        for (QWidget* c : form.filled) {
            const QRect r(c->mapTo(form.window(), QPoint(2, 2)), c->size() - QSize(4, 4));
            int darkest = 255;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.left() + r.width() / 2; ++x) darkest = std::min(darkest, qGray(shown.pixel(x, y)));
            QVERIFY2(darkest <= 150, qPrintable(c->metaObject()->className() + QString(" text at grey %1").arg(darkest)));
        }
        form.Unload();
    }

    // Straight solid lines drawn on a box without a drawing are kept as
    // pixel runs: the box shows and gives back the same pixels as one that
    // drew them into its image, through resizes, Cls and many lines.
    void pictureBoxLinesWithoutADrawing_data() {
        QTest::addColumn<QString>("steps");
        QTest::newRow("frame") << "frame";
        QTest::newRow("frame, smaller, larger") << "frame shrink grow";
        QTest::newRow("line, Cls, line") << "line cls line";
        QTest::newRow("many lines") << "many";
        QTest::newRow("outside and wide") << "outside";
        QTest::newRow("frame and a diagonal") << "frame diagonal";
        QTest::newRow("frame, new back colour") << "frame back";
    }
    void pictureBoxLinesWithoutADrawing() {
        QFETCH(QString, steps);
        QWidget top;
        top.resize(300, 200);
        PictureBox lazy(&top), drawn(&top);
        for (PictureBox* p : {&lazy, &drawn}) p->setGeometry(0, 0, 120, 80);
        drawn.move(150, 0);
        top.show();
        for (PictureBox* p : {&lazy, &drawn}) p->SetBackColor(0xF0E0D0);
        drawn.Image();  // this one draws into its image from the start
        for (PictureBox* p : {&lazy, &drawn}) {
            for (const QString& step : steps.split(' ')) {
                const int W = p->ScaleWidth(), H = p->ScaleHeight();
                if (step == "frame") {
                    p->ForeColor = 0x808080;
                    p->Line(0, 0, W, 0);
                    p->Line(0, 0, 0, H - 1);
                    p->Line(0, H - 1, W, H - 1);
                    p->Line(W - 1, 0, W - 1, H);
                } else if (step == "shrink") {
                    p->resize(60, 30);
                } else if (step == "grow") {
                    p->resize(140, 90);
                } else if (step == "line") {
                    p->Line(5, 10, 100, 10, 0x0000FF);
                } else if (step == "cls") {
                    p->Cls();
                } else if (step == "many") {
                    for (int i = 0; i < 40; ++i) p->Line(0, i, W, i, 0x010101 * (i * 5));
                } else if (step == "outside") {
                    p->DrawWidth = 3;
                    p->Line(-20, 40, 500, 40, 0x00FF00);
                    p->Line(119, -5, 119, 300, 0xFF0000);
                    p->DrawWidth = 1;
                } else if (step == "diagonal") {
                    p->Line(0, 0, W, H, 0x0000FF);
                } else if (step == "back") {
                    p->SetBackColor(0xFFFFFF);
                }
            }
        }
        const QImage shownLazy = GrabImage(&lazy), shownDrawn = GrabImage(&drawn);
        QCOMPARE(shownLazy, shownDrawn);
        QCOMPARE(lazy.Image(), drawn.Image());
        QCOMPARE(GrabImage(&lazy), shownDrawn);
    }

    void pictureBoxBorderKeepsTheDrawingInside() {
        PictureBox p;
        p.resize(132, 132);
        p.show();
        p.SetBackColor(0xFFFFFF);
        p.SetBorderStyle(1);
        QCOMPARE(p.ScaleWidth(), 130);
        QCOMPARE(p.ScaleHeight(), 130);
        p.Line(0, 0, 130, 0, 0x0000FF);
        QCOMPARE(p.Image().size(), QSize(130, 130));
        const QImage shown = GrabImage(&p);
        QCOMPARE(StoredColor(shown, 0, 0), 0x808080);
        QCOMPARE(StoredColor(shown, 1, 1), 0x0000FF);
        QCOMPARE(StoredColor(shown, 1, 2), 0xFFFFFF);
        p.resize(62, 42);
        QCOMPARE(p.Image().size(), QSize(60, 40));
    }

    void twips_data() {
        QTest::addColumn<double>("twips");
        QTest::addColumn<int>("px");
        QTest::newRow("0") << 0.0 << 0;
        QTest::newRow("15 per pixel") << 1440.0 << 96;
        QTest::newRow("rounds up at half") << 22.5 << 2;
        QTest::newRow("rounds down below half") << 22.0 << 1;
        QTest::newRow("negative") << -30.0 << -2;
    }
    void twips() {
        QFETCH(double, twips);
        QFETCH(int, px);
        QCOMPARE(Twips::ToPx(twips), px);
    }
};

QTEST_MAIN(TestForms)
#include "tst_forms.moc"
