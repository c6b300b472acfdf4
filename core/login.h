#pragma once
#include "platform/forms.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "platform/themedtextbox.h"
#include <QLabel>


// The sign-in form "用户登录": the user's code and password. Shown without
// waiting at start-up and at re-login; a successful sign-in sets the
// signed-in user's id, name and rights (Mmain), shows the main window and
// unloads this form. Quitting it while no other form is loaded ends the
// program.
class login : public Form {
    Q_OBJECT
public:
    static login& Get();

    FORM_CONTROL(PictureBox, Pictitle)
    FORM_CONTROL(QLabel, Label3)
    FORM_CONTROL(QLabel, Label4)
    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(ThemedTextBox, Text1)
    FORM_CONTROL(QLabel, Label2)
    FORM_CONTROL(ThemedTextBox, Text2)
    FORM_CONTROL(ThemedButton, buttonlogin)
    FORM_CONTROL(ThemedButton, buttonquit)

    void buttonlogin_Click();
    void buttonquit_Click();
    void Text1_KeyPress(int& KeyAscii);
    void Text2_KeyPress(int& KeyAscii);
    void Pictitle_Paint();
    void ApplyTheme();

    // The line that follows each sign-in message, naming the delivered account.
    static QString HintLine();

protected:
    login();
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;
};
