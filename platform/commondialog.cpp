/*
 * Runs the modal font and colour choosers over a CommonDialog's properties. Each Show call works
 * on a copy, which the test handler, if one is set, or else the real dialog fills in; finish then
 * copies it back only when the choice was confirmed, so a cancelled dialog leaves the properties
 * as they were. FontPicker loads its widgets from the properties, redraws its sample as they
 * change and hands the result over through read.
 */
#include "platform/commondialog.h"
#include "platform/combobox.h"
#include "platform/forms.h"
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// While this is set, no window opens: the handler edits the copy it is given, and its return value
// stands for confirmed or cancelled.
std::function<bool(CommonDialog&, CommonDialog::Kind)> g_handler;

// Red sits in the lowest byte and blue in the third, the reverse of the usual RRGGBB: 0x000080
// gives QColor(128, 0, 0), a dark red. Bits above the low 24 are dropped.
QColor toColor(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
int32_t fromColor(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// The sixteen colours that the font dialog offers, as Windows names them.
const struct {
    const char* name;
    int32_t color;
} Colors[] = {{"黑色", 0x000000}, {"褐红色", 0x000080}, {"绿色", 0x008000}, {"橄榄色", 0x008080},
              {"深蓝色", 0x800000}, {"紫色", 0x800080}, {"深青色", 0x808000}, {"灰色", 0x808080},
              {"银色", 0xC0C0C0}, {"红色", 0x0000FF}, {"酸橙色", 0x00FF00}, {"黄色", 0x00FFFF},
              {"蓝色", 0xFF0000}, {"紫红色", 0xFF00FF}, {"水绿色", 0xFFFF00}, {"白色", 0xFFFFFF}};

// The order is a code: row = 2 for bold plus 1 for italic, so bold italic is row 3. The
// constructor, read and showSample all rely on it, so reordering the names would change what a row
// means.
const char* const Styles[] = {"常规", "斜体", "粗体", "粗斜体"};
const double Sizes[] = {8, 9, 10, 10.5, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};

// The font dialog: face, style, size, and with the effects the strikeout,
// the underline and the colour, over a sample of the choice.
class FontPicker : public QDialog {
public:
    FontPicker(QWidget* parent, const CommonDialog& d) : QDialog(parent) {
        setObjectName("CommonFontDialog");
        setWindowTitle(QStringLiteral("字体"));
        setFont(Forms::DesignFont());
        auto* grid = new QGridLayout(this);

        grid->addWidget(new QLabel(QStringLiteral("字体(&F):")), 0, 0);
        m_face = new QLineEdit(d.FontName);
        m_face->setObjectName("FontName");
        m_faces = new QListWidget;
        m_faces->setObjectName("FontNames");
        QStringList faces = QFontDatabase::families();
        // The Windows faces that the settings name stand for installed ones.
        for (const char* f : {"宋体", "黑体"})
            if (!faces.contains(QString::fromUtf8(f))) faces.prepend(QString::fromUtf8(f));
        // A face that is not installed is still listed, so that the current setting can be
        // selected below.
        if (!d.FontName.isEmpty() && !faces.contains(d.FontName)) faces.prepend(d.FontName);
        m_faces->addItems(faces);
        grid->addWidget(m_face, 1, 0);
        grid->addWidget(m_faces, 2, 0);

        grid->addWidget(new QLabel(QStringLiteral("字形(&Y):")), 0, 1);
        m_styles = new QListWidget;
        m_styles->setObjectName("FontStyles");
        for (const char* s : Styles) m_styles->addItem(QString::fromUtf8(s));
        m_styles->setCurrentRow((d.FontBold ? 2 : 0) + (d.FontItalic ? 1 : 0));
        grid->addWidget(m_styles, 1, 1, 2, 1);

        grid->addWidget(new QLabel(QStringLiteral("大小(&S):")), 0, 2);
        // A size of zero or less leaves the box empty, and read then keeps the old size.
        m_size = new QLineEdit(d.FontSize > 0 ? QString::number(d.FontSize, 'g', 7) : QString());
        m_size->setObjectName("FontSize");
        m_sizes = new QListWidget;
        m_sizes->setObjectName("FontSizes");
        for (double s : Sizes) m_sizes->addItem(QString::number(s));
        grid->addWidget(m_size, 1, 2);
        grid->addWidget(m_sizes, 2, 2);

        auto* effects = new QGroupBox(QStringLiteral("效果"));
        auto* ev = new QVBoxLayout(effects);
        m_strike = new QCheckBox(QStringLiteral("删除线(&K)"));
        m_strike->setObjectName("FontStrikethru");
        m_strike->setChecked(d.FontStrikethru);
        m_underline = new QCheckBox(QStringLiteral("下划线(&U)"));
        m_underline->setObjectName("FontUnderline");
        m_underline->setChecked(d.FontUnderline);
        m_color = new QComboBox;
        m_color->setObjectName("FontColor");
        ComboBox::FitListRows(m_color);
        for (const auto& c : Colors) addColor(QString::fromUtf8(c.name), c.color);
        // A colour outside the sixteen gets an entry of its own, so confirming without touching
        // the colour returns it unchanged.
        int at = m_color->findData(d.Color);
        if (at < 0) {
            addColor(QStringLiteral("自定义"), d.Color);
            at = m_color->count() - 1;
        }
        m_color->setCurrentIndex(at);
        ev->addWidget(m_strike);
        ev->addWidget(m_underline);
        ev->addWidget(new QLabel(QStringLiteral("颜色(&C):")));
        ev->addWidget(m_color);
        // Hidden effects still hold the values loaded above, so read writes back the same
        // strikeout, underline and colour when the flag is absent.
        effects->setVisible(d.Flags & CommonDialog::cdlCFEffects);
        grid->addWidget(effects, 3, 0);

        auto* sampleBox = new QGroupBox(QStringLiteral("示例"));
        auto* sv = new QVBoxLayout(sampleBox);
        m_sample = new QLabel(QStringLiteral("AaBbYy 放射检查报告单"));
        m_sample->setObjectName("FontSample");
        m_sample->setAlignment(Qt::AlignCenter);
        m_sample->setMinimumSize(220, 60);
        sv->addWidget(m_sample);
        grid->addWidget(sampleBox, 3, 1, 1, 2);

        auto* buttons = new QDialogButtonBox;
        buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)->setObjectName("OK");
        buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)->setObjectName("Cancel");
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        grid->addWidget(buttons, 4, 0, 1, 3);

        // The link runs one way: a pick in a list fills its text box, but typing does not move the
        // list. The text boxes hold the choice, and read takes face and size from them alone.
        connect(m_faces, &QListWidget::currentTextChanged, m_face, &QLineEdit::setText);
        connect(m_sizes, &QListWidget::currentTextChanged, m_size, &QLineEdit::setText);
        for (QLineEdit* e : {m_face, m_size}) connect(e, &QLineEdit::textChanged, this, [this] { showSample(); });
        connect(m_styles, &QListWidget::currentRowChanged, this, [this] { showSample(); });
        for (QCheckBox* b : {m_strike, m_underline}) connect(b, &QCheckBox::toggled, this, [this] { showSample(); });
        connect(m_color, &QComboBox::currentIndexChanged, this, [this] { showSample(); });
        if (auto found = m_faces->findItems(d.FontName, Qt::MatchExactly); !found.isEmpty())
            m_faces->setCurrentItem(found.first());
        m_face->setText(d.FontName);
        // The widgets were filled before their signals were connected, so the first sample has to
        // be drawn by hand.
        showSample();
    }

    // The choice into the dialog's properties.
    void read(CommonDialog& d) const {
        // A blank face leaves the property as it came in.
        if (!m_face->text().trimmed().isEmpty()) d.FontName = m_face->text().trimmed();
        bool ok = false;
        // The number is read with a point as decimal sign whatever the locale: "10.5" is taken,
        // while "10,5", "abc" and "0" keep the old size.
        const double size = m_size->text().trimmed().toDouble(&ok);
        if (ok && size > 0) d.FontSize = size;
        // No selected row (-1) counts as row 0, regular. Row 3 gives bold (3 >= 2) and italic (3 %
        // 2 == 1).
        const int style = std::max(0, m_styles->currentRow());
        d.FontBold = style >= 2;
        d.FontItalic = style % 2 == 1;
        d.FontStrikethru = m_strike->isChecked();
        d.FontUnderline = m_underline->isChecked();
        d.Color = int32_t(m_color->currentData().toLongLong());
    }

private:
    void addColor(const QString& name, int32_t color) {
        QPixmap swatch(16, 12);
        swatch.fill(toColor(color));
        m_color->addItem(QIcon(swatch), name, QVariant::fromValue<qlonglong>(color));
    }
    void showSample() {
        QFont f(m_face->text());
        bool ok = false;
        const double size = m_size->text().toDouble(&ok);
        // Only the sample is capped, to keep it within the dialog: a choice of 72 is drawn at 36
        // points, yet read returns 72.
        if (ok && size > 0) f.setPointSizeF(std::min(size, 36.0));
        const int style = std::max(0, m_styles->currentRow());
        f.setBold(style >= 2);
        f.setItalic(style % 2 == 1);
        f.setStrikeOut(m_strike->isChecked());
        f.setUnderline(m_underline->isChecked());
        m_sample->setFont(f);
        QPalette pal = m_sample->palette();
        pal.setColor(QPalette::WindowText, toColor(int32_t(m_color->currentData().toLongLong())));
        m_sample->setPalette(pal);
    }

    QLineEdit* m_face;
    QListWidget* m_faces;
    QListWidget* m_styles;
    QLineEdit* m_size;
    QListWidget* m_sizes;
    QCheckBox* m_strike;
    QCheckBox* m_underline;
    QComboBox* m_color;
    QLabel* m_sample;
};
}

// An empty function brings the real dialogs back.
void CommonDialog::SetTestHandler(std::function<bool(CommonDialog&, Kind)> handler) { g_handler = std::move(handler); }
bool CommonDialog::HasTestHandler() { return bool(g_handler); }

// Returns false only for a cancelled dialog with CancelError set. With it clear, a cancel also
// returns true, with the properties unchanged, so a caller that must tell the two apart has to set
// CancelError first.
bool CommonDialog::finish(bool confirmed, const CommonDialog& chosen) {
    if (confirmed) {
        // These two belong to the caller, not to the choice: they are saved before the whole
        // object is overwritten, so a handler's changes to them in the copy are lost.
        const bool cancelError = CancelError;
        const int flags = Flags;
        *this = chosen;
        CancelError = cancelError;
        Flags = flags;
        return true;
    }
    return !CancelError;
}

bool CommonDialog::ShowFont(QWidget* parent) {
    CommonDialog chosen = *this;
    // finish takes the copy by reference and its body starts after the handler has returned, so it
    // sees the handler's edits.
    if (g_handler) return finish(g_handler(chosen, FontDialog), chosen);
    FontPicker picker(parent ? parent : QApplication::activeWindow(), *this);
    const bool confirmed = picker.exec() == QDialog::Accepted;
    // The picker's widgets outlive exec, so the choice can still be read once the window has
    // closed.
    if (confirmed) picker.read(chosen);
    return finish(confirmed, chosen);
}

bool CommonDialog::ShowColor(QWidget* parent) {
    CommonDialog chosen = *this;
    if (g_handler) return finish(g_handler(chosen, ColorDialog), chosen);
    QColorDialog dialog(toColor(Color), parent ? parent : QApplication::activeWindow());
    dialog.setObjectName("CommonColorDialog");
    // Keeps to Qt's own widget dialog instead of the platform's.
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    // selectedColor is meaningful only after acceptance; fromColor keeps red, green and blue and
    // drops the alpha.
    if (confirmed) chosen.Color = fromColor(dialog.selectedColor());
    return finish(confirmed, chosen);
}
