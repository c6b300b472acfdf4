#pragma once
#include "platform/forms.h"

// The workstation's main window: maximised, captioned with the product name,
// which the receiver looks it up by.
class frmMain : public Form {
    Q_OBJECT
public:
    static frmMain& Get();

protected:
    frmMain();
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;
};
