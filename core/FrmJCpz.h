#pragma once
#include "platform/forms.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include "platform/themedtextbox.h"
#include <QCheckBox>
#include <QLabel>


// The system settings dialog "系统设置": the hospital name, this
// workstation's name and whether the report editor's boxes follow its window,
// kept in options.ini [system] hname, machine and kz.
class FrmJCpz : public Form {
    Q_OBJECT
public:
    static FrmJCpz& Get();

    FORM_CONTROL(PictureBox, Picdata)
    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(ThemedTextBox, Text1)
    FORM_CONTROL(QLabel, Label2)
    FORM_CONTROL(ThemedTextBox, Text2)
    FORM_CONTROL(QCheckBox, Checkkz)
    FORM_CONTROL(ThemedButton, ButtnSave)
    FORM_CONTROL(ThemedButton, ButtnQuit)

    void ButtnSave_Click();
    void ButtnQuit_Click();
    void ApplyTheme();
    void LoadSystemSettings();

protected:
    FrmJCpz();
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;
};
