#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <cstdint>

// The tool-bar and dialog button. Its look is set through colour properties
// that the forms set by number (the style tables), each also reachable by
// name. Colours are stored values (0x00BBGGRR, or a system colour).
//
// The face is a vertical gradient from the first back colour at the top to
// the second at the bottom: BackColor1/2 at rest, HoverBackColor1/2 under the
// mouse, DownBackColor1/2 while pressed; the caption takes ForeColor,
// HoverForeColor or DownForeColor in the same states; the one-pixel border
// takes BorderColor.
class ThemedButton : public QAbstractButton {
    Q_OBJECT
public:
    enum DispId : uint32_t {
        DispText = 0x68030006,
        DispEnabled = 0x68030008,
        DispValue = 0x68030009,
        DispFontBold = 0x6803000A,
        DispBorderStyle = 0x6803000B,
        DispCaption = 0x6803000C,
        DispForeColor = 0x6803000D,
        DispHoverForeColor = 0x6803000E,
        DispDownForeColor = 0x6803000F,
        DispBorderColor = 0x68030011,
        DispHoverBackColor1 = 0x68030012,
        DispHoverBackColor2 = 0x68030013,
        DispBackColor1 = 0x68030014,
        DispDownBackColor1 = 0x68030015,
        DispDownBackColor2 = 0x68030016,
        DispBackColor2 = 0x68030017,
    };

    explicit ThemedButton(QWidget* parent = nullptr);

    // Sets a property by its number; unknown numbers are ignored.
    void SetDispProperty(uint32_t dispId, int32_t value);
    void SetDispText(uint32_t dispId, const QString& value);
    int32_t DispProperty(uint32_t dispId) const;

    // Caption with an access key marked by "&".
    void SetCaption(const QString& caption);
    QString Caption() const { return m_caption; }
    // Free text the forms keep on the button.
    void SetText2(const QString& t) { m_text2 = t; }
    QString Text2() const { return m_text2; }
    void SetPicture(const QPixmap& p);
    QPixmap Picture() const { return m_picture; }
    // Where a picture stands beside a caption: false to its left, true above
    // it (the large tool-bar buttons).
    bool PictureAbove = false;

    // Non-zero: the button is shown selected (pressed in: a double frame and
    // the caption one pixel lower), as the list switches mark the current one.
    int32_t Value = 0;
    // Non-zero: the caption is drawn bold.
    int32_t FontBold = 0;
    // 0: flat, border only while hovered or pressed; otherwise always framed.
    int32_t BorderStyle = 1;
    int32_t ForeColor = 0x000000;
    int32_t HoverForeColor = 0x000000;
    int32_t DownForeColor = 0x000000;
    int32_t BorderColor = 0x404040;
    int32_t HoverBackColor1 = 0xFFFFFF, HoverBackColor2 = 0xFFFFFF;
    int32_t BackColor1 = 0xF0F0F0, BackColor2 = 0xF0F0F0;
    int32_t DownBackColor1 = 0xC6C6C6, DownBackColor2 = 0xC6C6C6;

    QSize sizeHint() const override;
    bool IsHovered() const { return m_hover; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QString m_caption;
    QString m_text2;
    QPixmap m_picture;
    bool m_hover = false;
};

// A button of a form's tool bar: named, 870 twips square at `left` twips from
// the bar's left and 60 from its top, its caption under its picture (the
// icon named, iconSize pixels), taking no focus. A tip, an Alt key or an icon
// left out (nullptr, 0) is not set.
ThemedButton* MakeToolButton(QWidget* bar, const char* name, int left, const char* caption, const char* tip,
                             int altKey, const char* icon, int iconSize);

// A row of a form's tool bar table: the member that keeps the button, then
// the button as MakeToolButton takes it, then the form's handler of its
// click.
template <class F>
struct ToolButtonRow {
    QPointer<ThemedButton>* member;
    const char* name;
    int left;
    const char* caption;
    const char* tip;
    int altKey;
    const char* icon;
    void (F::*click)();
};

// Makes a form's tool buttons on the bar, one a row, each kept in its member
// and running its handler on the form when clicked.
template <class F>
void MakeToolButtons(F* form, QWidget* bar, const QList<ToolButtonRow<F>>& rows, int iconSize) {
    for (const ToolButtonRow<F>& r : rows) {
        ThemedButton* b = MakeToolButton(bar, r.name, r.left, r.caption, r.tip, r.altKey, r.icon, iconSize);
        const auto click = r.click;
        QObject::connect(b, &QAbstractButton::clicked, form, [form, click] { (form->*click)(); });
        *r.member = b;
    }
}
