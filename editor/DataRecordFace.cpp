// The editor's face: the field captions from the report items, the colours
// of the current theme, and the page shown.
#include "core/FormChrome.h"
#include "core/Mmain.h"
#include "core/ModADOconnect.h"
#include "editor/DataRecord.h"
#include "platform/msgbox.h"

using namespace Mmain;

namespace {
// The colour groups of a page or tab button: the first group is its lower
// face colour with the pressed face, the second its upper face colour with
// the hover face.
void setFirstGroup(ThemedButton* b, int32_t c) {
    for (uint32_t id : {ThemedButton::DispBackColor2, ThemedButton::DispDownBackColor1, ThemedButton::DispDownBackColor2})
        b->SetDispProperty(id, c);
}
void setSecondGroup(ThemedButton* b, int32_t c) {
    for (uint32_t id : {ThemedButton::DispBackColor1, ThemedButton::DispHoverBackColor1, ThemedButton::DispHoverBackColor2})
        b->SetDispProperty(id, c);
}
}

// The captions are replaced as a set or not at all: the query error and the row count are both
// checked before the first label is touched.
void DataRecord::LoadFieldCaptions() {
    const QueryResult r = ModADOconnect::OpenQuery(QStringLiteral("select * from bgxm order by xmid"));
    // No rows: the labels keep their design captions, without a word.
    if (r.ErrorNumber() == ModADOconnect::NoRows) return;
    if (r.ErrorNumber() != 0) {
        MsgBox(r.ErrorDescription(), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    const Recordset& rs = *r.Data();
    // Rows are matched to labels by position, not by their xmid value, so the exact count matters.
    // With the eighth row missing, the ninth item's caption would land on Label32 and the later
    // ones would shift with it.
    if (rs.RecordCount() != 22) {
        MsgBox(QStringLiteral("打印项目设置错误"), vb::vbCritical, QStringLiteral("错误"));
        return;
    }
    // Report items 1 to 20 in xmid order; 21 and 22 caption no field.
    QLabel* labels[20] = {Label1(),  Label2(),  Label3(),  Label4(),  Label5(),  Label6(),  Label7(),
                          Label32(), Label8(),  Label33(), Label9(),  Label10(), Label12(), Label11(),
                          Label13(), Label34(), Label18(), Label15(), Label17(), Label16()};
    // The array order is the item order, not the label number: k = 6 is Label7, k = 7 is Label32,
    // k = 8 is Label8. The caption comes from column index 1 of a "select *", so the column order
    // of bgxm matters too.
    for (int k = 0; k < 20; ++k) {
        const QVariant caption = rs.At(k, 1);
        // A null caption blanks the label instead of leaving its design text.
        labels[k]->setText(caption.isNull() ? QString() : caption.toString());
    }
}

// Sets the border and text colours only. The faces of Buttninfo and Buttnpic depend on the page
// shown and come from ShowEditorPage.
void DataRecord::styleTab(ThemedButton* b) {
    b->SetDispProperty(ThemedButton::DispBorderColor, ThemePalette[ThemeLineColor]);
    for (uint32_t id : {ThemedButton::DispForeColor, ThemedButton::DispHoverForeColor, ThemedButton::DispDownForeColor})
        b->SetDispProperty(id, ThemePalette[ButtonColor5]);
}

// Colours are copied from ThemePalette at the moment of the call, so this has to run again after
// the palette changes. ShowEditorPage reads the same palette for the page buttons and is not
// called from here.
void DataRecord::ApplyEditorTheme() {
    // 1. Backgrounds.
    window()->SetBackColor(ThemePalette[FormBackColor]);
    Pictitle()->SetBackColor(ThemePalette[FormBackColor]);
    Pictool()->SetBackColor(ThemePalette[ToolbarBackColor]);
    for (PictureBox* p : {Picpic(), Picdata(), Picdata2()}) p->SetBackColor(ThemePalette[PanelBackColor]);
    Shapebar()->SetFillColor(ThemePalette[FormBackColor]);
    for (PictureBox* p : {RptPictureBox(), Picmc(), Picts(), Picms()}) p->SetBackColor(ThemePalette[PanelBackColor]);
    // The vocabulary panel and the picture page's tools sit on the same face.
    Piczymc()->SetBackColor(ThemePalette[PanelBackColor]);
    Picdcmtool()->SetBackColor(ThemePalette[PanelBackColor]);
    Picbottom()->SetBackColor(ThemePalette[FormBackColor]);
    // 2.
    Linetool1()->SetBorderColor(ThemePalette[ThemeLineColor]);
    Linetool2()->SetBorderColor(ThemePalette[ThemeLineColor]);
    // 3.
    for (int i = 0; i < 4; ++i)
        if (PictureBox* p = Picload(i)) p->SetBackColor(ThemePalette[PanelBackColor]);
    // 4.
    DrawToolLine();
    PaintBasicInfoTitle();
    // 5.
    PicdataLine()->SetBorderColor(ThemePalette[ThemeLineColor]);
    Linepicbar1()->SetBorderColor(ThemePalette[ThemeLineColor]);
    PaintImageStripTitle();
    RptPictureBoxLine()->SetBorderColor(ThemePalette[ThemeLineColor]);
    // The bands and the gradient are drawn lines, so the back colour set above does not recolour
    // them; they have to be painted again.
    PaintBottomPanel();
    // 6. Buttons.
    for (ThemedButton* b : {ButtnNew(), ButtnEnable(), ButtnSave(), ButtnDel(), ButtnPrint(), Buttnmbzr(), ButtnSwmb(),
                            ButtnBack(), ButtnCopy(), ButtnClear()})
        FormChrome::ToolbarButtonStyle(b);
    for (ThemedButton* b : {Addpic(), ButtnPicDel(), ButtnPicDcm()}) FormChrome::DialogButtonStyle(b);
    for (ThemedButton* b : {Buttninfo(), Buttnpic(), btnMS(), btnFH(), btnCK()}) styleTab(b);
    for (ThemedButton* b : {dcmbutn1(), dcmbutn2()}) setFirstGroup(b, ThemePalette[FormBackColor]);
}

// EditorPage must be set before the call: 0 shows Picdata2, 1 shows Picpic, and another value
// leaves buttons and pages as they are.
void DataRecord::ShowEditorPage() {
    if (EditorPage != 0 && EditorPage != 1) return;
    ThemedButton* shown = EditorPage == 0 ? Buttninfo() : Buttnpic();
    ThemedButton* other = EditorPage == 0 ? Buttnpic() : Buttninfo();
    setFirstGroup(other, ColorAdd(ThemePalette[GradientColor1], 60));
    setSecondGroup(other, ColorAdd(ThemePalette[GradientColor1], 5));
    // The lower face is derived from PanelBackColor, the back colour of the pages themselves,
    // while the other button takes both its groups from GradientColor1.
    setFirstGroup(shown, ColorAdd(ThemePalette[PanelBackColor], 10));
    setSecondGroup(shown, ColorAdd(ThemePalette[GradientColor1], -20));
    PictureBox* page = EditorPage == 0 ? Picdata2() : Picpic();
    (EditorPage == 0 ? Picpic() : Picdata2())->setVisible(false);
    page->setVisible(true);
    if (LayoutFollowsWindow == 0) {
        // Same sum as in Form_Resize, with the same gap of 60 twips; change both together. At 15
        // twips a pixel, a page at x = 100 and 600 wide gives 1500 + 9000 + 60 = 10560 twips, or
        // pixel 704. In layout 1 Form_Resize gives both pages one width, so the strip need not
        // move here.
        const int left = Twips::FromPx(page->x()) + Twips::FromPx(page->width()) + 60;
        RptPictureBox()->move(Twips::ToPx(left), RptPictureBox()->y());
    }
}
