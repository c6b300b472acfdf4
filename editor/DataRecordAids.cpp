// The writing aids of the findings page: the three assist tabs (vocabulary
// suggestions, symbol buttons, common descriptions), the findings boxes'
// focus, and the patient fields' look-ups. The tabs switch panels here; the
// aids themselves fill in the handlers below.
#include "core/Mmain.h"
#include "editor/DataRecord.h"

using namespace Mmain;

namespace {
void setGroups(ThemedButton* b, int32_t first, int32_t second) {
    for (uint32_t id : {ThemedButton::DispBackColor2, ThemedButton::DispDownBackColor1, ThemedButton::DispDownBackColor2})
        b->SetDispProperty(id, first);
    for (uint32_t id : {ThemedButton::DispBackColor1, ThemedButton::DispHoverBackColor1, ThemedButton::DispHoverBackColor2})
        b->SetDispProperty(id, second);
}

// Shows the panel of tab `tab` and hides the other two; the shown tab's
// button is drawn nearest to the theme's gradient colour.
void switchTab(int tab, PictureBox* const panels[3], ThemedButton* const buttons[3]) {
    for (int i = 0; i < 3; ++i) panels[i]->setVisible(i == tab);
    for (int i = 0; i < 3; ++i) {
        if (i == tab)
            setGroups(buttons[i], ColorAdd(ThemePalette[GradientColor1], 30), ColorAdd(ThemePalette[GradientColor1], 10));
        else
            setGroups(buttons[i], ColorAdd(ThemePalette[GradientColor1], 80), ColorAdd(ThemePalette[GradientColor1], 40));
    }
}
}

void DataRecord::btnCK_Click() {
    EndDescriptionEdit();
    PictureBox* const panels[3] = {Piczymc(), Picts(), Picms()};
    ThemedButton* const buttons[3] = {btnCK(), btnFH(), btnMS()};
    switchTab(0, panels, buttons);
    AssistTab = 0;
}

void DataRecord::btnFH_Click() {
    EndDescriptionEdit();
    PictureBox* const panels[3] = {Piczymc(), Picts(), Picms()};
    ThemedButton* const buttons[3] = {btnCK(), btnFH(), btnMS()};
    switchTab(1, panels, buttons);
    AssistTab = 1;
}

void DataRecord::btnMS_Click() {
    // An edit of a description cell in progress stays open.
    PictureBox* const panels[3] = {Piczymc(), Picts(), Picms()};
    ThemedButton* const buttons[3] = {btnCK(), btnFH(), btnMS()};
    switchTab(2, panels, buttons);
    AssistTab = 2;
}

void DataRecord::EndDescriptionEdit() {
    if (Textedit()->isVisible()) Textedit()->hide();
}

void DataRecord::Text14_GotFocus() { LastFindingsBox = QStringLiteral("Text14"); }
void DataRecord::Text15_GotFocus() { LastFindingsBox = QStringLiteral("Text15"); }
void DataRecord::Text16_GotFocus() { LastFindingsBox = QStringLiteral("Text16"); }

// ---- Filled in by the writing aids.
void DataRecord::SetupDescriptionGrid() {}
void DataRecord::LoadDescriptions(QString&) {}
void DataRecord::TreeMS_NodeClick(TreeNode*) {}
void DataRecord::TreeMS_AfterLabelEdit(int&, QString&) {}
void DataRecord::Gridms_KeyPress(int&) {}
void DataRecord::Gridms_Click() {}
void DataRecord::Gridms_DblClick() {}
void DataRecord::Textedit_KeyPress(int&) {}
void DataRecord::SaveDescriptionCell() {}
void DataRecord::btnTS_Click(int) {}
void DataRecord::Labelzych_Click(int) {}
void DataRecord::butnCKup_Click() {}
void DataRecord::butnCKdown_Click() {}
void DataRecord::Text14_Change() {}
void DataRecord::Text15_Change() {}
void DataRecord::Text16_Change() {}
void DataRecord::Text6_Change() {}
void DataRecord::Text6_Click() {}
void DataRecord::Combopart_Click() {}
void DataRecord::Combopart_Change() {}
void DataRecord::Buttnmbzr_Click() {}
void DataRecord::ButtnSwmb_Click() {}

// The look-up of earlier reports by patient name comes with the prior
// reports dialog; until then Enter moves on.
void DataRecord::Text2_KeyPress(int& keyAscii) { EnterMovesOn(keyAscii, Text2()); }
