#pragma once
#include "platform/forms.h"
#include "platform/picturebox.h"
#include "platform/themedbutton.h"
#include <QLabel>

// The about box "关于本软件": the product name and its version on a white
// panel, and a button that closes it.
class FrmAbout : public Form {
    Q_OBJECT
public:
    static FrmAbout& Get();

    FORM_CONTROL(PictureBox, Picdata)
    FORM_CONTROL(QLabel, Label1)
    FORM_CONTROL(QLabel, Label2)
    FORM_CONTROL(ThemedButton, ButtnSave)

    void ButtnSave_Click();
    void ApplyTheme();

protected:
    FrmAbout();
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;
};
