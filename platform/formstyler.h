#pragma once
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>

class Form;

// The form styler: one object for the process, created by the main window
// when it loads. Forms attach themselves at the end of their load and detach
// in their unload; the main window hands it the theme's line and gradient
// colours. A form attached takes the line colour as its selection highlight;
// a colour change reaches the forms attached after it, so an open form keeps
// its look until it loads again.
class FormStyler {
public:
    // The one instance, or null before the main window made it.
    static FormStyler* Instance();
    // Makes the instance (replacing an earlier one).
    static FormStyler& Create();

    void AttachForm(Form& form);
    void DetachForm(Form& form);
    void SetGradientStart(int32_t color);
    void SetGradientEnd(int32_t color);
    void SetLineColor(int32_t color);
    void SetStyleFlag(int32_t flag);

    bool IsAttached(const Form& form) const;
    int AttachedCount() const;
    int32_t GradientStart() const { return m_gradientStart; }
    int32_t GradientEnd() const { return m_gradientEnd; }
    int32_t LineColor() const { return m_lineColor; }
    int32_t StyleFlag() const { return m_styleFlag; }

    // Every call made on the instance, in order ("SetLineColor(0x404040)",
    // "AttachForm(frmMain)"), for tests.
    QStringList Calls;

private:
    void style(Form& form);
    QList<QPointer<Form>> m_forms;
    int32_t m_gradientStart = 0, m_gradientEnd = 0, m_lineColor = 0, m_styleFlag = 0;
};
