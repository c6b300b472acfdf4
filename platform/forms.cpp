#include "platform/forms.h"
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QWidget>

namespace {
QList<Form*>& loadedForms() {
    static QList<Form*> l;
    return l;
}
std::function<void()> g_onLast;
std::function<void(Form*)> g_modalHandler;

int shiftState(Qt::KeyboardModifiers m) {
    int s = 0;
    if (m & Qt::ShiftModifier) s |= 1;
    if (m & Qt::ControlModifier) s |= 2;
    if (m & Qt::AltModifier) s |= 4;
    return s;
}
}

// Sees key presses for every widget of a form whose KeyPreview is set.
class KeyPreviewFilter : public QObject {
public:
    explicit KeyPreviewFilter(Form* f) : QObject(f), m_form(f) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::KeyPress || !m_form->KeyPreview || !m_form->m_window) return false;
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->window() != m_form->m_window) return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        int key = ke->key();
        m_form->Form_KeyDown(key, shiftState(ke->modifiers()));
        return key == 0;
    }

private:
    Form* m_form;
};

FormWindow::FormWindow(Form* form) : QDialog(nullptr), m_form(form) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinMaxButtonsHint);
    setObjectName(form->Name());
}

void FormWindow::closeEvent(QCloseEvent* e) {
    if (!m_form || m_form->m_unloading) {
        e->accept();
        return;
    }
    e->ignore();
    // Closing from the window's own button goes through the form's unload,
    // which may cancel it.
    m_form->Unload(Form::vbFormControlMenu);
}
void FormWindow::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    if (m_form && !m_form->m_loading) m_form->Form_Resize();
}
void FormWindow::showEvent(QShowEvent* e) { QDialog::showEvent(e); }
void FormWindow::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    if (m_form) m_form->Form_Paint();
}
void FormWindow::keyPressEvent(QKeyEvent* e) {
    // A form closes by its own buttons, not by Escape.
    if (e->key() == Qt::Key_Escape) return;
    QDialog::keyPressEvent(e);
}
bool FormWindow::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate && m_form) {
        const bool r = QDialog::event(e);
        m_form->Form_Activate();
        return r;
    }
    return QDialog::event(e);
}
void FormWindow::reject() {}

Form::Form(const QString& name) : m_name(name) {}
Form::~Form() {
    loadedForms().removeAll(this);
    delete m_window;
}

FormWindow* Form::window() {
    Load();
    return m_window;
}

void Form::Load() {
    if (m_window || m_loading) return;
    m_loading = true;
    m_window = new FormWindow(this);
    if (!m_keyFilter) {
        m_keyFilter = new KeyPreviewFilter(this);
        qApp->installEventFilter(m_keyFilter);
    }
    loadedForms().append(this);
    CreateControls(m_window);
    Form_Load();
    m_loading = false;
}

bool Form::Unload(UnloadMode mode) {
    if (!m_window || m_unloading) return !m_window;
    int cancel = 0;
    Form_QueryUnload(cancel, mode);
    if (cancel) return false;
    Form_Unload(cancel);
    if (cancel) return false;
    destroyWindow();
    return true;
}

void Form::destroyWindow() {
    if (!m_window) return;
    m_unloading = true;
    FormWindow* w = m_window;
    m_window = nullptr;
    if (w->isVisible()) {
        if (m_modalDepth > 0) w->done(0);
        w->hide();
    }
    w->deleteLater();
    m_unloading = false;
    loadedForms().removeAll(this);
    if (loadedForms().isEmpty() && g_onLast) g_onLast();
}

void Form::Show(bool modal) {
    Load();
    if (!m_window) return;
    if (!modal) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        Form_Activate();
        return;
    }
    ++m_modalDepth;
    if (g_modalHandler) {
        m_window->setWindowModality(Qt::NonModal);
        m_window->show();
        Form_Activate();
        g_modalHandler(this);
        --m_modalDepth;
        if (m_window) destroyWindow();
        return;
    }
    m_window->setWindowModality(Qt::ApplicationModal);
    QPointer<FormWindow> w = m_window;
    w->exec();
    --m_modalDepth;
    // A form that only hid itself stays loaded, as the caller may read it.
}

void Form::Hide() {
    if (!m_window) return;
    if (m_modalDepth > 0 && !g_modalHandler)
        m_window->done(0);
    else
        m_window->hide();
}

bool Form::Visible() const { return m_window && m_window->isVisible(); }

void Form::SetCaption(const QString& caption) { window()->setWindowTitle(caption); }
QString Form::Caption() const { return m_window ? m_window->windowTitle() : QString(); }

QList<Form*> Form::LoadedForms() { return loadedForms(); }
void Form::SetOnLastFormUnloaded(std::function<void()> f) { g_onLast = std::move(f); }
void Form::SetModalHandler(std::function<void(Form*)> handler) { g_modalHandler = std::move(handler); }
bool Form::HasModalHandler() { return bool(g_modalHandler); }
