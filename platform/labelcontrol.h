#pragma once
#include <QLabel>
#include <functional>

// The label of the forms: a caption that can be clicked, and with AutoSize
// set takes the size of its caption (in its own font) at every caption
// change, keeping its top-left corner.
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

private:
    void fit();
    bool m_autoSize = false;
};
