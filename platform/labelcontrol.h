#pragma once
#include <QHash>
#include <QLabel>
#include <QStaticText>
#include <functional>

class QPainter;

// The label of the forms: a caption that can be clicked, and with AutoSize
// set takes the size of its caption (in its own font) at every caption
// change, keeping its top-left corner. The widths of captions are measured
// once per font and remembered: shaping a text costs microseconds, and a
// panel of a thousand suggestion labels is recaptioned at every keystroke.
//
// For the same reason a label out of sight only remembers its caption (the
// label's text follows when it is shown), and a shown one draws its caption
// from a text laid out once per caption and font, where QLabel would lay it
// out again at every paint.
class LabelControl : public QLabel {
    Q_OBJECT
public:
    explicit LabelControl(QWidget* parent = nullptr);
    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool on);

    std::function<void()> OnClick;

    // A panel of many labels paints their captions itself, with one painter
    // for all of them, where each label would make its own: its labels that
    // draw plainly then draw nothing of their own. Set for a parent that
    // calls PaintChildCaptions at the end of its paint.
    static void SetCaptionsPaintedBy(QWidget* parent);
    static bool PaintsCaptions(const QWidget* parent);
    static void PaintChildCaptions(QWidget* parent, QPainter& p);

Q_SIGNALS:
    void Click();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    struct CaptionCache;
    static CaptionCache* cacheFor(const QFont& font);
    void fit();
    void syncText(bool repaint);
    bool drawsPlainly() const;
    // The caption laid out once for this label's font.
    const QStaticText& layout();
    // Where the caption's line starts, in the label.
    QPointF captionAt();
    bool m_autoSize = false;
    // The label's text lags behind the caption while it is hidden.
    bool m_textBehind = false;
    QString m_caption;
    // What is remembered of captions in this label's font.
    CaptionCache* m_cache = nullptr;
};
