#pragma once
#include <QHash>
#include <QLabel>
#include <functional>

// The label of the forms: a caption that can be clicked, and with AutoSize
// set takes the size of its caption (in its own font) at every caption
// change, keeping its top-left corner. The widths of captions are measured
// once per font and remembered: shaping a text costs microseconds, and a
// panel of a thousand suggestion labels is recaptioned at every keystroke.
class LabelControl : public QLabel {
    Q_OBJECT
public:
    explicit LabelControl(QWidget* parent = nullptr);
    QString Caption() const { return text(); }
    void SetCaption(const QString& caption);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool on);

    std::function<void()> OnClick;

Q_SIGNALS:
    void Click();

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void fit();
    bool m_autoSize = false;
    // The remembered widths of captions in this label's font.
    QHash<QString, int>* m_widths = nullptr;
};
