#pragma once
#include <QFont>
#include <algorithm>
#include <QImage>
#include <QList>
#include <QPageSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>

class QPainter;
class QPrinter;

// The scale modes of a drawing target: the unit of its coordinates and sizes.
namespace ScaleModes {
enum { vbTwips = 1, vbPoints = 2, vbPixels = 3, vbInches = 5, vbMillimeters = 6, vbCentimeters = 7 };
}

// The drawing calls that the forms runtime gives its printer and its picture
// boxes, written once for both: a report is drawn with the same calls on the
// printer and on the preview's page surface.
//
// Coordinates are in the target's scale (ScaleMode), from the top-left corner
// of its drawing area (for the printer, of the printable area). Colours are
// stored values (0x00BBGGRR; a value with the top bit set is a system colour).
//
// Text is measured the same way on every target: widths and heights come from
// the font's outlines, not from one device's pixel grid, so a text takes the
// same millimetres on a 96 dpi preview as on a 1200 dpi printer and the two
// break lines and pages at the same places.
class DrawTarget {
public:
    DrawTarget();
    virtual ~DrawTarget();
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    // The font. A value the target refuses is ignored and the property keeps
    // its value: an empty or unknown face name, a size that is not above 0.
    void SetFontName(const QString& name);
    QString FontName() const { return m_fontName; }
    void SetFontSize(double points);
    double FontSize() const { return m_font.pointSizeF(); }
    void SetFontBold(bool on) { m_font.setBold(on); }
    bool FontBold() const { return m_font.bold(); }
    void SetFontItalic(bool on) { m_font.setItalic(on); }
    bool FontItalic() const { return m_font.italic(); }
    void SetFontStrikethru(bool on) { m_font.setStrikeOut(on); }
    bool FontStrikethru() const { return m_font.strikeOut(); }
    void SetFontUnderline(bool on) { m_font.setUnderline(on); }
    bool FontUnderline() const { return m_font.underline(); }
    const QFont& Font() const { return m_font; }

    // Colour of text and lines.
    int32_t ForeColor = 0;
    // Width of lines in device pixels.
    int DrawWidth = 1;
    // Where the next text starts, in the scale.
    double CurrentX = 0, CurrentY = 0;

    void SetScaleMode(int mode);
    int ScaleMode() const { return m_scaleMode; }
    // The drawing area (the printer's printable area) in the scale.
    double ScaleWidth() const;
    double ScaleHeight() const;

    // Draws the text with its top-left corner at the current position in the
    // current font and colour, then moves to x = 0 and y + the text's height.
    // A line break in the text starts a new line at x = 0.
    void Print(const QString& text);
    // Width (of the widest line) and height (of all lines) of a text in the
    // current font, in the scale.
    double TextWidth(const QString& text) const;
    double TextHeight(const QString& text) const;
    // A straight line in ForeColor and DrawWidth; the position moves to its end.
    void Line(double x1, double y1, double x2, double y2);
    // The picture stretched into the rectangle.
    void PaintPicture(const QImage& picture, double x, double y, double width, double height);

    // A length in the scale as device pixels, and back.
    double ToDevice(double v) const;
    double FromDevice(double px) const;

protected:
    // Device pixels per inch.
    virtual double DeviceDpi() const = 0;
    // The drawing area in device pixels.
    virtual QSizeF DeviceArea() const = 0;
    // A painter in device pixels, or null when the target cannot draw now.
    virtual QPainter* BeginDrawing() = 0;
    // After each drawing call.
    virtual void EndDrawing() {}
    // The pen width in device pixels for a DrawWidth.
    virtual double PenWidth(int drawWidth) const { return std::max(1, drawWidth); }

private:
    QFont m_font;
    QString m_fontName;
    int m_scaleMode = ScaleModes::vbTwips;
};

// One paper form of a printer: its name as the driver gives it and its id,
// the paper size code of the Windows device mode (9 is A4). Sizes without
// such a code (a driver's own sizes) get ids from 256 up, in the driver's
// order, as Windows drivers number their custom forms.
struct PaperForm {
    QString Name;
    int Id = 0;
    QPageSize Size;
};

// The application's one printer (the forms runtime's Printer object) over the
// system's printers (CUPS). Every form prints on it; choosing a printer in a
// settings dialog or selecting one by name before printing changes it for the
// whole program.
//
// A document begins with the first drawing on it; NewPage ends a page and
// starts the next; EndDoc sends the document, KillDoc throws it away.
class Printer : public DrawTarget {
public:
    static Printer& Instance();

    // The installed printers' device names in the system's order (the
    // Printers collection), and their number.
    static QStringList DeviceNames();
    static int Count();
    // The paper forms of an installed printer in the driver's order; empty
    // for a printer that offers none, or that cannot be reached (reachable
    // false: not installed, or the print system does not answer).
    static QList<PaperForm> PaperFormsOf(const QString& deviceName, bool* reachable = nullptr);

    // Makes the installed printer of that device name (exact, case-sensitive)
    // the application's printer, with that printer's own defaults. False, and
    // nothing changes, when no installed printer has the name or a document is
    // open.
    bool Select(const QString& deviceName);
    // Empty when no printer is installed.
    QString DeviceName() const { return m_deviceName; }
    bool HasDevice() const { return !m_deviceName.isEmpty(); }
    QList<PaperForm> PaperForms() const { return m_papers; }

    // Each setter returns false, changing nothing, for a value the printer
    // refuses (or while a document is open).
    int PaperSize() const;
    bool SetPaperSize(int id);
    // 1 monochrome, 2 colour.
    int ColorMode() const;
    bool SetColorMode(int mode);
    // 1 portrait, 2 landscape.
    int Orientation() const;
    bool SetOrientation(int orientation);
    // -1 draft, -2 low, -3 medium, -4 high (passed to CUPS as the job's
    // print-quality), or a resolution in dots per inch that the printer has.
    int PrintQuality() const { return m_quality; }
    bool SetPrintQuality(int quality);

    // The paper's size in twips, as turned by the orientation.
    double Width() const;
    double Height() const;

    // The job's title in the printer's queue.
    QString DocName = QStringLiteral("Kelvora");

    bool DocumentOpen() const;
    void NewPage();
    // Ends the document and hands it to the printer. True when a document was
    // sent; false when nothing had been drawn or the printer failed, with
    // the print system's reason in LastError (empty when it gave none).
    bool EndDoc();
    QString LastError() const { return m_lastError; }
    // Throws the open document away; nothing reaches the printer.
    void KillDoc();

protected:
    double DeviceDpi() const override;
    QSizeF DeviceArea() const override;
    QPainter* BeginDrawing() override;
    double PenWidth(int drawWidth) const override;

private:
    Printer();
    ~Printer() override;
    // Takes the system's default printer, or the first one.
    void chooseDefault();
    void adopt(const QString& deviceName);
    bool submit(const QString& file);
    void discardFile();
    void fitMargins();

    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<QPainter> m_painter;
    QString m_deviceName;
    QString m_documentFile;
    QString m_lastError;
    QList<PaperForm> m_papers;
    int m_quality = -4;
    bool m_failed = false;
};

// A page held in memory at the screen's 96 dots per inch, drawn with the
// printer's calls: the preview's sheet. What is drawn stays until Cls or a
// resize, and survives every repaint.
class PageSurface : public QWidget, public DrawTarget {
    Q_OBJECT
public:
    explicit PageSurface(QWidget* parent = nullptr);
    ~PageSurface() override;

    void SetBackColor(int32_t color);
    int32_t BackColor() const { return m_back; }
    // Clears the page to the back colour and moves to (0, 0).
    void Cls();
    // The page as drawn.
    const QImage& Image() const { return m_image; }

    static constexpr double ScreenDpi = 96.0;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    double DeviceDpi() const override { return ScreenDpi; }
    QSizeF DeviceArea() const override { return QSizeF(width(), height()); }
    QPainter* BeginDrawing() override;
    void EndDrawing() override;

private:
    void ensureImage();
    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
    int32_t m_back = 0xFFFFFF;
};
