#pragma once
#include "platform/forms.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "platform/themedtextbox.h"
#include <QLabel>


// The password dialog "密码设置": the signed-in user changes their own
// password (user.userpassword; the empty password is stored as Null).
class FrmPassword : public Form {
    Q_OBJECT
public:
    static FrmPassword& Get();

    FORM_CONTROL(PictureBox, Picdata)
    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(ThemedTextBox, Text1)
    FORM_CONTROL(QLabel, Label2)
    FORM_CONTROL(ThemedTextBox, Text2)
    FORM_CONTROL(QLabel, Label3)
    FORM_CONTROL(ThemedTextBox, Text3)
    FORM_CONTROL(ThemedButton, ButtnSave)
    FORM_CONTROL(ThemedButton, ButtnQuit)

    void ButtnSave_Click();
    void ButtnQuit_Click();
    void ApplyTheme();

protected:
    FrmPassword();
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;
};
