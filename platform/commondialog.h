#pragma once
#include <QString>
#include <cstdint>
#include <functional>

class QWidget;

// The common dialog control as font dialog and colour dialog. The caller
// presets the properties, shows a dialog and reads the properties back: a
// confirmed dialog leaves the user's choice in them, a cancelled one leaves
// them as preset. Colours are stored values (0x00BBGGRR).
//
// The font dialog is one of ours: besides face, style and size it edits the
// effects (strikeout, underline) and the text colour when Flags has
// cdlCFEffects.
class CommonDialog {
public:
    enum FontFlags { cdlCFScreenFonts = 1, cdlCFPrinterFonts = 2, cdlCFBoth = 3, cdlCFEffects = 256 };
    enum Kind { FontDialog, ColorDialog };

    // Reported as a failure of the Show call (false) when set; a dialog
    // without it reports a cancellation as success, as the control does.
    bool CancelError = false;
    int Flags = 0;
    QString FontName;
    double FontSize = 0;
    bool FontBold = false;
    bool FontItalic = false;
    bool FontStrikethru = false;
    bool FontUnderline = false;
    int32_t Color = 0;

    // Shows the dialog modally over parent. False when it was cancelled and
    // CancelError is set.
    bool ShowFont(QWidget* parent = nullptr);
    bool ShowColor(QWidget* parent = nullptr);

    // Tests answer the dialogs without showing them: while a handler is set,
    // a Show call hands it a copy of the dialog's properties; the handler
    // changes them and returns true to confirm (the copy is taken over) or
    // false to cancel (it is dropped).
    static void SetTestHandler(std::function<bool(CommonDialog& dialog, Kind kind)> handler);
    static bool HasTestHandler();

private:
    bool finish(bool confirmed, const CommonDialog& chosen);
};
