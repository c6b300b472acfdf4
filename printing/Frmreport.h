#pragma once
#include "platform/forms.h"
#include "platform/linecontrol.h"
#include "platform/picturebox.h"
#include "platform/printer.h"
#include "platform/themedbutton.h"
#include "platform/themedscrollbar.h"
#include "printing/ReportFont.h"
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <array>
#include <cstdint>

// The report print settings as read ([printer] and [parameter]); lengths in
// millimetres. The printable size and offsets are taken from the printer
// once it has been configured.
struct ReportPrintSettings {
    QString PrinterName;
    int32_t PaperId = 0;
    QString ColorMode, Orientation, PrintQuality;
    float Top = 0, Bottom = 0, Left = 0, Right = 0;
    float LineSpacing1 = 0, LineSpacing2 = 0;
    std::array<float, 4> SectionSpacing{};
    float PictureSide = 0;
    bool PrintImages = false;
    int32_t RuleColor = 0;
    QString HeaderText, FooterText;
    float PrintableWidth = 0, PrintableHeight = 0, OffsetX = 0, OffsetY = 0;

    // Gives the printer the paper, colour mode, orientation and print quality
    // and millimetres as its scale; each value it refuses leaves that
    // property as it was.
    void ApplyTo(Printer& printer) const;
};

// The working lengths of one render, in the drawing target's units.
struct ReportDrawMetrics {
    double Left = 0, Right = 0, Top = 0, Bottom = 0;
    double LineSpacing1 = 0, LineSpacing2 = 0;
    std::array<double, 4> SectionSpacing{};
    double PictureSide = 0;
    double PageWidth = 0, PageHeight = 0;
    double OffsetX = 0, OffsetY = 0;
};

// The print preview "打印预览": one stored report laid out page by page as
// the printer prints it, with paging, zoom, the print settings and printing.
//
// A caller sets OpenStatus ("frmmain": the report selected in the main
// window's report list; "datarecord": the report on the record form, whose
// key it puts in EditorKey) and shows the form modally.
class Frmreport : public Form {
    Q_OBJECT
public:
    static Frmreport& Get();

    static inline const QString PrintMode = QStringLiteral("打印");
    static inline const QString PreviewMode = QStringLiteral("预览");

    FORM_CONTROL(PictureBox, Pictool)
    FORM_CONTROL(ThemedButton, CmdPrintSet)
    FORM_CONTROL(ThemedButton, CmdPrint)
    FORM_CONTROL(ThemedButton, ButtnQuit)
    FORM_CONTROL(ThemedButton, Cpageup)
    FORM_CONTROL(ThemedButton, Cpagedown)
    FORM_CONTROL(QLabel, Labelpagedq)
    FORM_CONTROL(QLabel, Labelpagecount)
    FORM_CONTROL(QComboBox, Combosf)
    FORM_CONTROL(ThemedButton, Cmdup)
    FORM_CONTROL(ThemedButton, Cmddown)
    FORM_CONTROL(LineControl, Line1)
    FORM_CONTROL(QFrame, Shape1)
    FORM_CONTROL(QFrame, Shape2)
    FORM_CONTROL(PictureBox, Picprview)
    FORM_CONTROL(PictureBox, PicpaperFrame)
    FORM_CONTROL(PageSurface, Picpaper)
    FORM_CONTROL(ThemedScrollBar, HScroll1)
    FORM_CONTROL(ThemedScrollBar, VScroll1)
    FORM_CONTROL(PictureBox, ShapeJ)

public:
    // ---- set by the caller before the form is shown.
    QString OpenStatus;
    // The key (ctid) of the report on the record form, for "datarecord".
    QString EditorKey;

    // ---- the report on view.
    int PageCount = 0;
    int CurrentPage = 1;
    int RenderPageNumber = 1;
    // Index c: the printed text of reports column c (1 to 24).
    std::array<QString, 26> ReportValues;
    // Index k: the caption of report item k (1 to 22).
    std::array<QString, 24> ItemCaptions;
    // Index n: the slot file of the report's image n (1 to 4), or "".
    std::array<QString, 5> ReportImageFiles;
    float PreviewZoom = 1;

    // ---- print settings and layout state.
    ReportPrintSettings Settings;
    std::array<ReportFontSetting, 10> ReportFonts;
    std::array<QString, 30> PositionLabels;
    std::array<QString, 30> PositionColumns;
    ReportDrawMetrics DrawMetrics;
    double PreviewRatio = 1;
    double FooterReserve = 0;

    // ---- print settings.
    void LoadReportSettings();
    void ApplyReportFont(DrawTarget& target, int n, const QString& mode);
    void ApplyReportFontUnzoomed(DrawTarget& target, int n);
    void ComputePreviewMetrics(const QString& mode);

    // ---- the page renderer. RenderReport returns false when a failure ended
    // it (reported to the user) or the printer did not take the document.
    bool RenderReport(const QString& mode, int page);
    void DrawPageHeader(const QString& mode, bool newPage);
    void DrawPageFooter(const QString& mode);
    bool PrintWrappedText(const QString& text, int maxLines, const QString& mode, int page, int fontNumber);
    bool CheckPageBreak(const QString& mode, int page);
    void ComputeFooterReserve(const QString& mode);

    // ---- the window.
    void CmdPrint_Click();
    void CmdPrintSet_Click();
    void ButtnQuit_Click();
    void Combosf_Click();
    void Cmdup_Click();
    void Cmddown_Click();
    void Cpagedown_MouseDown(int Button, int Shift, double X, double Y);
    void Cpageup_MouseDown(int Button, int Shift, double X, double Y);
    void VScroll1_Change();
    void HScroll1_Change();
    void Pictool_Resize();
    void LayoutPreviewArea();
    void ClearReportImageFiles();
    void ApplyTheme();

protected:
    Frmreport();
    void CreateControls(FormWindow* w) override;
    void Form_Load() override;
    void Form_Resize() override;
    void Form_Unload(int& cancel) override;

private:
    DrawTarget& target(const QString& mode);
    bool present(int position) const;
    QString valueAt(int position) const;
    bool loadReportRow(const QString& key);
    void showPageLabels();
    void countAndShowFirstPage();
    void zoomBy(int step);
};
