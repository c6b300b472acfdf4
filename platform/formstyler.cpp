/*
 * Keeps the process's one styler, the forms attached to it and the theme values it was handed.
 * Attaching records a form once and writes the current line colour into its window's palette, so
 * that colour has to be set before the forms attach. The gradient colours and the style flag are
 * only stored and reported.
 */
#include "platform/formstyler.h"
#include "platform/flexgrid.h"
#include "platform/forms.h"
#include <QPalette>
#include <memory>

namespace {
std::unique_ptr<FormStyler>& instance() {
    static std::unique_ptr<FormStyler> p;
    return p;
}
// Pads to six digits: 255 gives 0x0000FF.
QString hex(int32_t c) { return QString::asprintf("0x%06X", uint32_t(c)); }
}

FormStyler* FormStyler::Instance() { return instance().get(); }
FormStyler& FormStyler::Create() {
    // The earlier object is destroyed here with its attachments and log, so a pointer taken from
    // Instance() before must not be used afterwards.
    instance() = std::make_unique<FormStyler>();
    return *instance();
}

void FormStyler::style(Form& form) {
    // window() would load an unloaded form, so this test has to come first.
    if (!form.IsLoaded()) return;
    FormWindow* w = form.window();
    QPalette pal = w->palette();
    pal.setColor(QPalette::Highlight, FlexGrid::ColorOf(m_lineColor));
    pal.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    w->setPalette(pal);
}

void FormStyler::AttachForm(Form& form) {
    Calls << QStringLiteral("AttachForm(%1)").arg(form.Name());
    if (!IsAttached(form)) m_forms.append(&form);
    style(form);
}

void FormStyler::DetachForm(Form& form) {
    Calls << QStringLiteral("DetachForm(%1)").arg(form.Name());
    m_forms.removeAll(&form);
    // A QPointer turns null when its form is destroyed; such entries are dropped here.
    m_forms.removeAll(nullptr);
}

void FormStyler::SetGradientStart(int32_t c) {
    Calls << QStringLiteral("SetGradientStart(%1)").arg(hex(c));
    m_gradientStart = c;
}
void FormStyler::SetGradientEnd(int32_t c) {
    Calls << QStringLiteral("SetGradientEnd(%1)").arg(hex(c));
    m_gradientEnd = c;
}
void FormStyler::SetLineColor(int32_t c) {
    Calls << QStringLiteral("SetLineColor(%1)").arg(hex(c));
    // Forms already attached keep their look until they load again.
    m_lineColor = c;
}
void FormStyler::SetStyleFlag(int32_t flag) {
    Calls << QStringLiteral("SetStyleFlag(%1)").arg(flag);
    m_styleFlag = flag;
}

bool FormStyler::IsAttached(const Form& form) const {
    for (const auto& f : m_forms)
        if (f == &form) return true;
    return false;
}
int FormStyler::AttachedCount() const {
    int n = 0;
    for (const auto& f : m_forms)
        if (f) ++n;
    return n;
}
