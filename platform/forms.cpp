#include "platform/forms.h"
#include "core/Mmain.h"
#include "platform/combobox.h"
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {
QList<Form*>& loadedForms() {
    static QList<Form*> l;
    return l;
}
std::function<void()> g_onLast;
std::function<void(Form*)> g_modalHandler;
// The form whose Activate ran last. Only another form taking over (or this
// one unloading) changes it: a message box or another program in between
// does not make the form's return count as a new activation.
Form* g_activeForm = nullptr;
// A button-face grey, the default back colour of a form.
constexpr int32_t DefaultBackColor = int32_t(0x8000000F);
// The grey of disabled text on Windows.
const QColor GrayText(0x6D, 0x6D, 0x6D);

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
        // A key that its control ignores (a function key in a text box)
        // travels on to the control's containers, through this filter again:
        // the form sees each key press once, at the control it was meant for.
        if (e == m_last && ke->key() == m_lastKey && ke->timestamp() == m_lastTime && m_lastReceiver &&
            w->isAncestorOf(m_lastReceiver))
            return false;
        m_last = e;
        m_lastKey = ke->key();
        m_lastTime = ke->timestamp();
        m_lastReceiver = w;
        int key = ke->key();
        m_form->Form_KeyDown(key, shiftState(ke->modifiers()));
        // Only a handler that set the code to 0 swallows the key: a key
        // that comes without a code (a character from an input method)
        // goes on to its control.
        return ke->key() != 0 && key == 0;
    }

private:
    Form* m_form;
    const QEvent* m_last = nullptr;
    int m_lastKey = 0;
    quint64 m_lastTime = 0;
    QPointer<QWidget> m_lastReceiver;
};

namespace Forms {
void InstallFontSubstitutions() {
    static bool done = false;
    if (done) return;
    done = true;
    // The forms were designed in 宋体; AR PL UMing is the Song face that
    // Debian ships, WenQuanYi the fallback when it is missing.
    const QStringList song{"AR PL UMing CN", "AR PL UMing TW", "WenQuanYi Micro Hei"};
    for (const char* name : {"宋体", "SimSun", "新宋体", "NSimSun"}) QFont::insertSubstitutions(QString::fromUtf8(name), song);
    QFont::insertSubstitutions("黑体", {"WenQuanYi Micro Hei", "AR PL UMing CN"});
}

namespace {
QSize g_screenSize;
}

QSize ScreenSize() {
    if (g_screenSize.isValid()) return g_screenSize;
    if (QScreen* s = QGuiApplication::primaryScreen()) return s->geometry().size();
    return {1024, 768};
}

void SetScreenSize(const QSize& size) { g_screenSize = size; }

QFont DesignFont() { return DesignFont(9); }

int TextRowHeight(const QFont& font) {
    static QHash<QString, int> known;
    const QString key = font.key();
    if (const auto it = known.constFind(key); it != known.constEnd()) return *it;
    const QFontMetrics fm(font);
    const QRect ink = fm.tightBoundingRect(QStringLiteral("胸部颅椎盆泌ÅÉgjpqy|"));
    const int top = std::min(-fm.ascent(), ink.top());
    const int bottom = std::max(fm.descent(), ink.bottom() + 1);
    const int h = bottom - top + 4;
    known.insert(key, h);
    return h;
}

QFont DesignFont(double points) {
    InstallFontSubstitutions();
    QFont f(QStringLiteral("宋体"));
    f.setPointSizeF(points);
    return f;
}

namespace {
bool canTakeTab(QWidget* w, QWidget* top) {
    return w && w != top && w->window() == top && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
           w->isVisibleTo(top) && !w->focusProxy();
}
}

void SendTab(QWidget* from) {
    if (!from) return;
    QWidget* top = from->window();
    // A control that stands in for another (its focus proxy) is walked from
    // the proxy, which is where the focus really is.
    QWidget* start = from;
    while (start->focusProxy()) start = start->focusProxy();
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
        if (canTakeTab(w, top)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}
}

FormWindow::FormWindow(Form* form) : QDialog(nullptr), m_form(form), m_backColor(DefaultBackColor) {
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::WindowMinMaxButtonsHint);
    setObjectName(form->Name());
    setFont(Forms::DesignFont());
    // A disabled field keeps its white ground and shows its text in grey, as
    // on Windows. Qt's own look fills it with the window's grey and greys
    // the text to nearly the same shade: an empty box then looks like the
    // panel around it and one holding text like a grey box, and a saved
    // report shown in its disabled fields can hardly be read.
    QPalette pal = palette();
    pal.setColor(QPalette::Disabled, QPalette::Base, pal.color(QPalette::Active, QPalette::Base));
    pal.setColor(QPalette::Disabled, QPalette::Text, GrayText);
    setPalette(pal);
    SetBackColor(DefaultBackColor);
}

void FormWindow::SetBackColor(int32_t color) {
    m_backColor = color;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Mmain::ToQColor(color));
    setPalette(pal);
    setAutoFillBackground(true);
    update();
}

void FormWindow::SetFixedDialog(int w, int h) {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(w, h);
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
void FormWindow::showEvent(QShowEvent* e) {
    // The form's plain combo boxes get list rows that hold their text, as
    // every ComboBox has them.
    for (QComboBox* box : findChildren<QComboBox*>())
        if (!qobject_cast<ComboBox*>(box)) ComboBox::FitListRows(box);
    QDialog::showEvent(e);
}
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
        m_form->fireActivate();
        return r;
    }
    return QDialog::event(e);
}
void FormWindow::reject() {}

Form::Form(const QString& name) : m_name(name) {}
Form::~Form() {
    loadedForms().removeAll(this);
    if (g_activeForm == this) g_activeForm = nullptr;
    delete m_window;
    delete m_nextWindow;
}

void Form::fireActivate() {
    if (!m_window || g_activeForm == this) return;
    g_activeForm = this;
    Form_Activate();
}

void Form::placeOnShow() {
    if (m_placed || !m_window) return;
    m_placed = true;
    if (StartUpPosition == 0) return;
    QWidget* over = nullptr;
    if (StartUpPosition == 1 && g_activeForm && g_activeForm != this && g_activeForm->m_window)
        over = g_activeForm->m_window;
    QRect area;
    if (over) {
        area = over->frameGeometry();
    } else {
        QScreen* s = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        if (!s) return;
        area = s->availableGeometry();
    }
    const QSize size = m_window->frameGeometry().size().expandedTo(m_window->size());
    m_window->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

FormWindow* Form::window() {
    Load();
    return m_window;
}

void Form::Load() {
    if (m_window || m_loading) return;
    m_loading = true;
    m_placed = false;
    const bool built = m_nextWindow != nullptr;
    m_window = built ? std::exchange(m_nextWindow, nullptr) : new FormWindow(this);
    if (!m_keyFilter) {
        m_keyFilter = new KeyPreviewFilter(this);
        qApp->installEventFilter(m_keyFilter);
    }
    loadedForms().append(this);
    if (!built) CreateControls(m_window);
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
    if (g_activeForm == this) g_activeForm = nullptr;
    if (w->isVisible()) {
        if (m_modalDepth > 0) w->done(0);
        w->hide();
    }
    w->deleteLater();
    m_unloading = false;
    loadedForms().removeAll(this);
    // The program ends once the running handler has returned and no form is
    // left showing; a handler that unloads one form and then shows another
    // keeps it alive.
    if (g_onLast && QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), &Form::endIfNoFormShows, Qt::QueuedConnection);
    queueWindowAhead();
}

void Form::queueWindowAhead() {
    if (!BuildWindowAhead || m_nextWindow || m_aheadQueued || !QCoreApplication::instance()) return;
    m_aheadQueued = true;
    // Queued after the check for the program's end, which the unload
    // queued first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_aheadQueued = false;
            buildWindowAhead();
        },
        Qt::QueuedConnection);
}

void Form::buildWindowAhead() {
    // Loaded again meanwhile: the controls are the shown window's.
    if (m_window || m_nextWindow || m_loading) return;
    // No form left: the program is ending, nothing will open again.
    if (g_onLast && loadedForms().isEmpty()) return;
    // Loading, so that a control touched while they are made does not load
    // the form.
    m_loading = true;
    auto* w = new FormWindow(this);
    CreateControls(w);
    m_nextWindow = w;
    m_loading = false;
}

void Form::endIfNoFormShows() {
    if (!g_onLast) return;
    // A message box or dialog that the handler opened after unloading the
    // last form (such as the report of a failed reconnection) must stay
    // until it is answered: look again once it has gone.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        QTimer::singleShot(50, QCoreApplication::instance(), &Form::endIfNoFormShows);
        return;
    }
    const QList<Form*> loaded = loadedForms();
    for (Form* f : loaded)
        if (f->Visible()) return;
    // A form that was only loaded (a control touched, never shown) or that
    // hid itself cannot be reached any more: it would keep an invisible
    // program running, holding the single-copy lock. Unload it and end.
    for (Form* f : loaded) f->destroyWindowQuietly();
    if (loadedForms().isEmpty() && g_onLast) g_onLast();
}

void Form::destroyWindowQuietly() {
    int cancel = 0;
    Form_QueryUnload(cancel, vbAppWindows);
    Form_Unload(cancel);
    if (!m_window) return;
    m_unloading = true;
    FormWindow* w = m_window;
    m_window = nullptr;
    if (g_activeForm == this) g_activeForm = nullptr;
    w->hide();
    w->deleteLater();
    m_unloading = false;
    loadedForms().removeAll(this);
}

QWidget* Form::openerWindow() const {
    // The form that is active, as this runtime counts it: a form shown
    // from another's Form_Load or Form_Activate is owned by that form even
    // before the window manager has made its window the active one.
    if (g_activeForm && g_activeForm != this && g_activeForm->m_window && g_activeForm->m_window->isVisible())
        return g_activeForm->m_window;
    QWidget* active = QApplication::activeWindow();
    return active && active != m_window && active->isVisible() ? active : nullptr;
}

void Form::setOwner(QWidget* opener) {
    // The owner is the native window's transient parent, not a QWidget
    // parent: the opener's unloading must not delete this form's window,
    // and a window built ahead of its opening has no opener yet.
    m_window->winId();
    QWindow* mine = m_window->windowHandle();
    if (!mine) return;
    QWindow* owner = opener ? opener->window()->windowHandle() : nullptr;
    // A window that this one owns (shown over it at an earlier opening)
    // must not become its owner in turn: the window manager would get a
    // loop.
    for (QWindow* w = owner; w; w = w->transientParent()) {
        if (w->transientParent() == mine) {
            w->setTransientParent(nullptr);
            break;
        }
    }
    mine->setTransientParent(owner);
}

void Form::Show(bool modal) {
    Load();
    if (!m_window) return;
    placeOnShow();
    // A modal form is owned by the window it blocks, so that every window
    // manager keeps it above that window; a click on the blocked window
    // must not raise it over the form. It still blocks the whole program.
    setOwner(modal ? openerWindow() : nullptr);
    if (!modal) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        fireActivate();
        return;
    }
    ++m_modalDepth;
    if (g_modalHandler) {
        m_window->setWindowModality(Qt::NonModal);
        m_window->show();
        fireActivate();
        g_modalHandler(this);
        --m_modalDepth;
        // A handler that left the form showing has not closed it: close it
        // for the test. A form that hid itself stays loaded, as in a real run.
        if (m_window && m_window->isVisible()) destroyWindow();
        return;
    }
    m_window->setWindowModality(Qt::ApplicationModal);
    QPointer<FormWindow> w = m_window;
    // The window becomes active inside exec; Activate runs once it shows.
    QMetaObject::invokeMethod(
        w, [this] { fireActivate(); }, Qt::QueuedConnection);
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
QString Form::Caption() const {
    // Reading a property of the form loads it, as touching a control does.
    ensureLoaded();
    return m_window ? m_window->windowTitle() : QString();
}

QList<Form*> Form::LoadedForms() { return loadedForms(); }
void Form::SetOnLastFormUnloaded(std::function<void()> f) { g_onLast = std::move(f); }
void Form::SetModalHandler(std::function<void(Form*)> handler) { g_modalHandler = std::move(handler); }
bool Form::HasModalHandler() { return bool(g_modalHandler); }
