/*
 * Turns drawing calls given in a chosen scale into QPainter work on either a print document or a
 * page image in memory. The base class converts lengths to device pixels, measures text at one
 * fixed resolution for both targets, and brackets its painting with BeginDrawing and EndDrawing.
 * The printer opens a document at the first drawing, keeps one painter for all its pages and
 * writes to a temporary file, which EndDoc submits to CUPS and KillDoc deletes; its device
 * settings can change only between documents. The page surface takes a new painter for each call
 * and copies its image to the screen at every repaint.
 */
#include "platform/printer.h"
#include "platform/forms.h"
#include "platform/textlines.h"
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <cmath>
#include <vector>
#include <cups/cups.h>

namespace {
// The resolution at which every target measures its text: fine enough that
// rounding to its pixels is far below anything a page shows.
constexpr double MeasureDpi = 1200.0;
// The printer's line width counts dots of a 600 dpi printer, whatever the
// driver's resolution, so a rule is as thick on every printer.
constexpr double PrinterDotsPerInch = 600.0;

// The image is never drawn on; it only carries a resolution for font metrics. 1200 dpi divided by
// 0.0254 m per inch rounds to 47244 dots per metre.
const QImage& measuringDevice() {
    static const QImage device = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        const int dpm = qRound(MeasureDpi / 0.0254);
        img.setDotsPerMeterX(dpm);
        img.setDotsPerMeterY(dpm);
        return img;
    }();
    return device;
}

// Lengths from these metrics are in 1200 dpi pixels, so callers divide by MeasureDpi to get inches
// before going to any scale or device.
QFontMetricsF measure(const QFont& font) { return QFontMetricsF(font, &measuringDevice()); }

// A stored colour as a colour to paint with; system colours as the usual
// Windows scheme has them.
QColor storedColor(int32_t c) {
    // With the top bit set the low byte is a system colour index, not a red value: 0x8000000F
    // gives index 15, the button face.
    if (c & int32_t(0x80000000u)) {
        switch (c & 0xFF) {
        case 5: return Qt::white;                  // window
        case 13: return QColor(0, 120, 215);       // highlight
        case 15: return QColor(240, 240, 240);     // button face
        case 16: return QColor(160, 160, 160);     // button shadow
        case 22: return QColor(227, 227, 227);     // 3-D light
        default: return Qt::black;                 // the text colours
        }
    }
    // Red sits in the lowest byte, the reverse of QRgb, so 0x000000FF is pure red.
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

bool knownFamily(const QString& name) {
    // The family list is read once, at the first call, and the comparison ignores case.
    static const QStringList families = QFontDatabase::families();
    for (const QString& f : families)
        if (f.compare(name, Qt::CaseInsensitive) == 0) return true;
    // The forms' Windows faces (宋体 ...) stand for the installed ones.
    return !QFont::substitutes(name).isEmpty();
}

// In pixel mode the units per inch are the device's own resolution, so ToDevice and FromDevice
// leave a value as it is.
double unitsPerInch(int mode, double deviceDpi) {
    switch (mode) {
    case ScaleModes::vbPoints: return 72.0;
    case ScaleModes::vbPixels: return deviceDpi;
    case ScaleModes::vbInches: return 1.0;
    case ScaleModes::vbMillimeters: return 25.4;
    case ScaleModes::vbCentimeters: return 2.54;
    default: return 1440.0;
    }
}
}

// ------------------------------------------------------------- DrawTarget

DrawTarget::DrawTarget() {
    m_font = Forms::DesignFont();
    m_fontName = m_font.family();
    // Outlines without hinting: the same shapes and advances at every size
    // and resolution (no bitmap strikes of small sizes on the screen).
    m_font.setHintingPreference(QFont::PreferNoHinting);
    m_font.setStyleStrategy(QFont::StyleStrategy(QFont::ForceOutline | QFont::PreferAntialias));
}

DrawTarget::~DrawTarget() = default;

void DrawTarget::SetFontName(const QString& name) {
    if (name.trimmed().isEmpty() || !knownFamily(name)) return;
    m_font.setFamily(name);
    // Kept beside the QFont so that FontName gives back the name as it was set.
    m_fontName = name;
}

void DrawTarget::SetFontSize(double points) {
    // Written as a negation so that NaN is refused along with zero and negative sizes.
    if (!(points > 0) || !std::isfinite(points) || points > 16000) return;
    m_font.setPointSizeF(points);
}

void DrawTarget::SetScaleMode(int mode) {
    // An unlisted code leaves the mode alone. CurrentX and CurrentY keep their numbers when the
    // mode changes, so they then stand for another place on the page.
    switch (mode) {
    case ScaleModes::vbTwips:
    case ScaleModes::vbPoints:
    case ScaleModes::vbPixels:
    case ScaleModes::vbInches:
    case ScaleModes::vbMillimeters:
    case ScaleModes::vbCentimeters: m_scaleMode = mode; break;
    default: break;
    }
}

// Goes by way of inches: 720 twips are 0.5 inch, which is 48 pixels at 96 dpi and 300 at 600 dpi.
double DrawTarget::ToDevice(double v) const { return v / unitsPerInch(m_scaleMode, DeviceDpi()) * DeviceDpi(); }
double DrawTarget::FromDevice(double px) const { return px / DeviceDpi() * unitsPerInch(m_scaleMode, DeviceDpi()); }

double DrawTarget::ScaleWidth() const { return FromDevice(DeviceArea().width()); }
double DrawTarget::ScaleHeight() const { return FromDevice(DeviceArea().height()); }

double DrawTarget::TextWidth(const QString& text) const {
    const QFontMetricsF fm = measure(m_font);
    double w = 0;
    for (const QString& line : TextLines::Split(text)) w = std::max(w, fm.horizontalAdvance(line));
    // A widest line of 600 measured pixels is 0.5 inch, so 720 in twips or 36 in points, whatever
    // the device.
    return w / MeasureDpi * unitsPerInch(m_scaleMode, DeviceDpi());
}

// Counts the font height once per line with no extra leading. Print steps its lines by the same
// height, so the two must change together or the position after Print no longer matches what was
// drawn.
double DrawTarget::TextHeight(const QString& text) const {
    const QFontMetricsF fm = measure(m_font);
    return fm.height() * TextLines::Split(text).size() / MeasureDpi * unitsPerInch(m_scaleMode, DeviceDpi());
}

void DrawTarget::Print(const QString& text) {
    const QStringList lines = TextLines::Split(text);
    const QFontMetricsF fm = measure(m_font);
    // drawText places the baseline, not the top edge, so the ascent is added to bring the top of
    // the text to CurrentY.
    const double ascent = fm.ascent() / MeasureDpi * DeviceDpi();
    const double lineHeight = fm.height() / MeasureDpi * DeviceDpi();
    if (QPainter* p = BeginDrawing()) {
        p->setFont(m_font);
        p->setPen(storedColor(ForeColor));
        const double top = ToDevice(CurrentY);
        for (int i = 0; i < lines.size(); ++i) {
            const double x = i == 0 ? ToDevice(CurrentX) : 0.0;
            // An empty line draws nothing but still takes its height, because the offset comes
            // from the line's index.
            if (!lines[i].isEmpty()) p->drawText(QPointF(x, top + i * lineHeight + ascent), lines[i]);
        }
        EndDrawing();
    }
    // The position moves even when no painter was available, so a caller's layout runs the same
    // way whether or not the target can draw.
    CurrentX = 0;
    CurrentY += TextHeight(text);
}

void DrawTarget::Line(double x1, double y1, double x2, double y2) {
    if (QPainter* p = BeginDrawing()) {
        QPen pen(storedColor(ForeColor));
        pen.setWidthF(PenWidth(DrawWidth));
        // Qt's default square cap would lengthen the line by half the pen width at each end.
        pen.setCapStyle(Qt::FlatCap);
        p->setPen(pen);
        p->drawLine(QPointF(ToDevice(x1), ToDevice(y1)), QPointF(ToDevice(x2), ToDevice(y2)));
        EndDrawing();
    }
    CurrentX = x2;
    CurrentY = y2;
}

void DrawTarget::PaintPicture(const QImage& picture, double x, double y, double width, double height) {
    // Tested before BeginDrawing, so a null picture doesn't open a print document.
    if (picture.isNull()) return;
    if (QPainter* p = BeginDrawing()) {
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->drawImage(QRectF(ToDevice(x), ToDevice(y), ToDevice(width), ToDevice(height)), picture);
        EndDrawing();
    }
}

// ----------------------------------------------------------------- Printer

Printer& Printer::Instance() {
    // Lives to the end of the program: a printer destroyed after the
    // application object could no longer reach the print system.
    static Printer* p = new Printer;
    return *p;
}

Printer::Printer() { chooseDefault(); }
Printer::~Printer() = default;

QStringList Printer::DeviceNames() { return QPrinterInfo::availablePrinterNames(); }
int Printer::Count() { return int(DeviceNames().size()); }

QList<PaperForm> Printer::PaperFormsOf(const QString& deviceName, bool* reachable) {
    QList<PaperForm> forms;
    // Set first, so that each early return reports the printer as unreachable. True with an empty
    // list means the printer was found but offers no sizes.
    if (reachable) *reachable = false;
    if (deviceName.isEmpty()) return forms;
    const QPrinterInfo info = QPrinterInfo::printerInfo(deviceName);
    if (info.isNull()) return forms;
    if (reachable) *reachable = true;
    // Advances only for sizes without a usable code: Windows ids 9, 0 and 256 in the driver's
    // order become 9, 256 and 257.
    int next = 256;
    for (const QPageSize& size : info.supportedPageSizes()) {
        const int w = size.windowsId();
        // 256 is the Windows code of "a size of the user's own".
        forms.append({size.name(), (w > 0 && w < 256) ? w : next++, size});
    }
    return forms;
}

void Printer::chooseDefault() {
    const QStringList names = DeviceNames();
    QString chosen = QPrinterInfo::defaultPrinterName();
    // value(0) yields an empty name when no printer is installed, and adopt turns that into the
    // state without a device.
    if (!names.contains(chosen)) chosen = names.value(0);
    adopt(chosen);
}

bool Printer::Select(const QString& deviceName) {
    if (DocumentOpen() || deviceName.isEmpty() || !DeviceNames().contains(deviceName)) return false;
    adopt(deviceName);
    return true;
}

// Replaces the QPrinter, so no document may be open: its painter would be left working on a
// destroyed device. Select checks this, and the constructor runs before there is a document.
void Printer::adopt(const QString& deviceName) {
    m_deviceName = deviceName;
    m_papers = PaperFormsOf(deviceName);
    // 0 stands for no quality chosen; submit then sends no print-quality option.
    m_quality = 0;
    m_failed = false;
    if (deviceName.isEmpty()) {
        // A null m_printer marks the absence of a device, which the getters and setters test for.
        m_printer.reset();
        return;
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(deviceName);
    m_printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    // Puts the painter's origin at the corner of the printable area instead of the paper's.
    m_printer->setFullPage(false);
    m_printer->setPageSize(info.defaultPageSize());
    m_printer->setPageOrientation(QPageLayout::Portrait);
    m_printer->setColorMode(info.defaultColorMode() == QPrinter::GrayScale ? QPrinter::GrayScale : QPrinter::Color);
    // Comes last because the minimum margins depend on the page size and orientation set above.
    fitMargins();
}

// The printable area is all that the printer can print on: the page's
// margins are the device's own, not a default of the print system.
void Printer::fitMargins() {
    const QPageLayout layout = m_printer->pageLayout();
    m_printer->setPageMargins(layout.minimumMargins(), layout.units());
}

bool Printer::DocumentOpen() const { return m_painter && m_painter->isActive(); }

int Printer::PaperSize() const {
    if (!m_printer) return 0;
    const QPageSize current = m_printer->pageLayout().pageSize();
    // Keys are compared first, so that a form of equal dimensions earlier in the list isn't
    // reported in place of the one selected. Equivalent sizes count only when no key matches.
    for (const PaperForm& f : m_papers)
        if (f.Size.key() == current.key()) return f.Id;
    for (const PaperForm& f : m_papers)
        if (f.Size.isEquivalentTo(current)) return f.Id;
    return 256;
}

bool Printer::SetPaperSize(int id) {
    if (!m_printer || DocumentOpen()) return false;
    for (const PaperForm& f : m_papers)
        if (f.Id == id) {
            if (!m_printer->setPageSize(f.Size)) return false;
            // The new size can have other minimum margins, so the printable area is worked out
            // again.
            fitMargins();
            return true;
        }
    return false;
}

int Printer::ColorMode() const {
    if (!m_printer) return 0;
    return m_printer->colorMode() == QPrinter::Color ? 2 : 1;
}

bool Printer::SetColorMode(int mode) {
    if (!m_printer || DocumentOpen()) return false;
    if (mode == 1) {
        m_printer->setColorMode(QPrinter::GrayScale);
        return true;
    }
    // Colour needs the driver's support, while monochrome is accepted for every printer.
    if (mode == 2 && QPrinterInfo::printerInfo(m_deviceName).supportedColorModes().contains(QPrinter::Color)) {
        m_printer->setColorMode(QPrinter::Color);
        return true;
    }
    return false;
}

int Printer::Orientation() const {
    if (!m_printer) return 0;
    return m_printer->pageLayout().orientation() == QPageLayout::Landscape ? 2 : 1;
}

bool Printer::SetOrientation(int orientation) {
    if (!m_printer || DocumentOpen() || (orientation != 1 && orientation != 2)) return false;
    if (!m_printer->setPageOrientation(orientation == 2 ? QPageLayout::Landscape : QPageLayout::Portrait)) return false;
    fitMargins();
    return true;
}

bool Printer::SetPrintQuality(int quality) {
    if (!m_printer || DocumentOpen()) return false;
    // These levels are only stored, and reach the printer as a job option in submit. A positive
    // value below sets the resolution itself, which changes DeviceDpi and with it the results of
    // ToDevice and PenWidth.
    if (quality >= -4 && quality <= -1) {
        m_quality = quality;
        return true;
    }
    if (quality > 0 && QPrinterInfo::printerInfo(m_deviceName).supportedResolutions().contains(quality)) {
        m_printer->setResolution(quality);
        m_quality = quality;
        return true;
    }
    return false;
}

// Hands the finished document to CUPS as one job, with the options that
// make the printer take the paper and orientation it was laid out on. False
// when CUPS refuses it.
bool Printer::submit(const QString& file) {
    // Names and values alternate in this list, which owns the bytes that the CUPS options point
    // to. It must be complete before those pointers are taken and must outlive the print call.
    QList<QByteArray> options;
    auto option = [&](const char* name, const QByteArray& value) { options << QByteArray(name) << value; };
    const QPageLayout layout = m_printer->pageLayout();
    option("media", layout.pageSize().key().toUtf8());
    option("sides", "one-sided");
    if (layout.orientation() == QPageLayout::Landscape) option("landscape", "");
    option("print-color-mode", m_printer->colorMode() == QPrinter::Color ? "color" : "monochrome");
    // The draft-to-high qualities as the job's IPP print-quality (3 draft,
    // 4 normal, 5 high), which CUPS drivers turn into their own modes.
    if (m_quality < 0) {
        static const char* const ipp[] = {"3", "4", "4", "5"};
        // -1 picks index 0 and -4 index 3, so low and medium both become normal. SetPrintQuality
        // admits nothing below -4, which keeps the index in range.
        option("print-quality", ipp[-m_quality - 1]);
    }
    std::vector<cups_option_t> cupsOptions;
    for (int i = 0; i + 1 < options.size(); i += 2)
        cupsOptions.push_back({options[i].data(), options[i + 1].data()});
    const int job = cupsPrintFile(m_deviceName.toUtf8().constData(), QFile::encodeName(file).constData(),
                                  DocName.toUtf8().constData(), int(cupsOptions.size()), cupsOptions.data());
    // Read straight after the call, since CUPS keeps only the message of its latest request.
    if (job <= 0) m_lastError = QString::fromUtf8(cupsLastErrorString());
    return job > 0;
}

// Always in twips, whatever the scale mode: A4 in portrait, 210 mm wide, gives about 11906.
double Printer::Width() const { return m_printer ? m_printer->paperRect(QPrinter::Inch).width() * 1440.0 : 0.0; }
double Printer::Height() const { return m_printer ? m_printer->paperRect(QPrinter::Inch).height() * 1440.0 : 0.0; }

// The fallback without a printer must not be zero, because FromDevice divides by it.
double Printer::DeviceDpi() const { return m_printer ? m_printer->resolution() : PrinterDotsPerInch; }

QSizeF Printer::DeviceArea() const {
    return m_printer ? m_printer->pageRect(QPrinter::DevicePixel).size() : QSizeF();
}

// A DrawWidth of 2 is 4 dots at 1200 dpi and 1 dot at 300 dpi; zero and negative widths count as
// 1.
double Printer::PenWidth(int drawWidth) const { return std::max(1, drawWidth) * DeviceDpi() / PrinterDotsPerInch; }

QPainter* Printer::BeginDrawing() {
    // The same painter serves every call until EndDoc or KillDoc, so the pen and font set by one
    // call remain for the next.
    if (DocumentOpen()) return m_painter.get();
    // After a failed start no new attempt is made until EndDoc or KillDoc clears the flag;
    // otherwise a later call could begin a document that lacks its first part.
    if (!m_printer || m_failed) return nullptr;
    // The document is written to a file of its own and handed to CUPS only
    // when it is whole, so that a document thrown away never prints.
    QTemporaryFile file(QDir::temp().filePath(QStringLiteral("kelvora-print-XXXXXX")));
    // The file must outlast this local object, whose destructor would otherwise delete it;
    // discardFile removes it instead.
    file.setAutoRemove(false);
    if (!file.open()) {
        m_failed = true;
        return nullptr;
    }
    m_documentFile = file.fileName();
    file.close();
    m_printer->setDocName(DocName);
    // Must be set before begin, which starts the output.
    m_printer->printEngine()->setProperty(QPrintEngine::PPK_OutputFileName, m_documentFile);
    m_painter = std::make_unique<QPainter>();
    if (!m_painter->begin(m_printer.get())) {
        m_painter.reset();
        discardFile();
        // Nothing more is drawn on this document; EndDoc reports it.
        m_failed = true;
        return nullptr;
    }
    return m_painter.get();
}

// Called after the painter has ended, when the file is no longer being written. Clearing the name
// makes a repeated call, or one with no document, harmless.
void Printer::discardFile() {
    if (m_printer) m_printer->printEngine()->setProperty(QPrintEngine::PPK_OutputFileName, QString());
    if (!m_documentFile.isEmpty()) QFile::remove(m_documentFile);
    m_documentFile.clear();
}

void Printer::NewPage() {
    // With no document open this starts one, so the first page stays blank.
    if (!BeginDrawing()) return;
    // The failure is only recorded here; EndDoc then returns false without submitting the
    // document.
    if (!m_printer->newPage()) m_failed = true;
}

bool Printer::EndDoc() {
    m_lastError.clear();
    bool sent = false;
    if (DocumentOpen()) {
        // Ending the painter completes the file, so it has to come before submit.
        const bool ended = m_painter->end();
        // submit is reached only when every earlier test holds; if one fails, LastError stays
        // empty.
        sent = ended && !m_failed && m_printer->printerState() != QPrinter::Error && submit(m_documentFile);
    }
    m_painter.reset();
    discardFile();
    // Lets the next drawing start a fresh document after a failure.
    m_failed = false;
    return sent;
}

void Printer::KillDoc() {
    // Ends the output first, so that the file is finished with before it is deleted.
    if (DocumentOpen()) m_painter->end();
    m_painter.reset();
    discardFile();
    m_failed = false;
}

// ------------------------------------------------------------- PageSurface

PageSurface::PageSurface(QWidget* parent) : QWidget(parent) {
    // Qt then leaves the background unpainted, which works because paintEvent covers the whole
    // widget with an image of its size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    ensureImage();
}

PageSurface::~PageSurface() = default;

void PageSurface::ensureImage() {
    // At least one pixel each way, because a painter can't work on the null image that a zero size
    // would give.
    const QSize s(std::max(1, width()), std::max(1, height()));
    // An image of the right size is kept with its drawing; any other size gets a blank one in the
    // back colour.
    if (m_image.size() == s) return;
    QImage img(s, QImage::Format_RGB32);
    // 96 dpi rounds to 3780 dots per metre. Fonts sized in points take their pixel size from this,
    // so 12 points come out as 16 pixels.
    const int dpm = qRound(ScreenDpi / 0.0254);
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    img.fill(storedColor(m_back));
    m_image = img;
}

void PageSurface::SetBackColor(int32_t color) {
    m_back = color;
    // The new colour shows only by clearing, so the drawing and the current position are lost.
    Cls();
}

void PageSurface::Cls() {
    // No painter may be active on the image while it is refilled or replaced.
    m_painter.reset();
    ensureImage();
    m_image.fill(storedColor(m_back));
    CurrentX = CurrentY = 0;
    update();
}

QPainter* PageSurface::BeginDrawing() {
    ensureImage();
    m_painter = std::make_unique<QPainter>(&m_image);
    m_painter->setRenderHint(QPainter::TextAntialiasing);
    return m_painter.get();
}

void PageSurface::EndDrawing() {
    // Finishes the painting before the image is shown. update only schedules a repaint, so a run
    // of drawing calls can share one.
    m_painter.reset();
    update();
}

void PageSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawImage(0, 0, m_image);
}

void PageSurface::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Released first, because ensureImage may replace the image the painter works on. CurrentX and
    // CurrentY stay as they were, unlike after Cls.
    m_painter.reset();
    ensureImage();
}
