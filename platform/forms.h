#pragma once
#include <QDialog>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <utility>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>

// Twips: 1440 per inch, 15 per pixel at 96 dots per inch. Positions and sizes
// in the forms are given in twips and converted here, once.
namespace Twips {
constexpr int PerPixel = 15;
inline int ToPx(double twips) { return int(twips >= 0 ? (twips / PerPixel + 0.5) : (twips / PerPixel - 0.5)); }
inline int FromPx(int px) { return px * PerPixel; }
// A place given in twips (left, top, width, height), in pixels.
inline QRect ToPx(const QRect& twips) {
    return {ToPx(twips.x()), ToPx(twips.y()), ToPx(twips.width()), ToPx(twips.height())};
}
}

class QWidget;

namespace Forms {
// Moves the focus from the given control to the next control of its window in
// tab order, as the key handlers do that "send TAB". Skips hidden, disabled
// and non-tabbable controls; wraps round at the end.
void SendTab(QWidget* from);
// The forms' design font (宋体, 9 points). The Song face is looked up under
// its Windows names and found in AR PL UMing, falling back to WenQuanYi.
QFont DesignFont();
// The same face at another size.
QFont DesignFont(double points);
// The height a list or tree row needs for text in a font: from the highest
// to the lowest ink of Chinese and Latin characters (whichever of them and
// the font's own ascent and descent reach further), with two pixels above
// and below.
int TextRowHeight(const QFont& font);
// Registers the font substitutions once; FormWindow does it on first use.
void InstallFontSubstitutions();
// The screen's size in pixels (the primary screen's whole area), which forms
// that plan their layout for a screen read. Tests set another size; an
// empty size gives the real screen back.
QSize ScreenSize();
void SetScreenSize(const QSize& size);

// Makes a control, names it, places it in twips and keeps it in the form's
// member; further arguments go to the control's constructor after its
// parent. One line per row of a form's design.
template <class T, class... Args>
T* Make(QPointer<T>& member, QWidget* parent, const char* name, const QRect& twips, Args&&... args) {
    T* c = new T(parent, std::forward<Args>(args)...);
    c->setObjectName(QString::fromUtf8(name));
    c->setGeometry(Twips::ToPx(twips));
    member = c;
    return c;
}
}

class Form;

// The top-level window of a form. It hands the window's events to the form.
class FormWindow : public QDialog {
    Q_OBJECT
public:
    explicit FormWindow(Form* form);
    Form* form() const { return m_form; }

    // The form's BackColor (a stored colour, 0x00BBGGRR or a system colour).
    void SetBackColor(int32_t color);
    int32_t BackColor() const { return m_backColor; }
    // A fixed dialog border: the client area is w x h pixels, no resizing,
    // no minimise or maximise buttons.
    void SetFixedDialog(int w, int h);

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;
    void reject() override;

private:
    Form* m_form;
    int32_t m_backColor;
};

// A form: one object for the whole run. Loading builds the window and its
// controls and runs Form_Load; unloading destroys them but keeps the form's
// members, so a value set at one opening is still there at the next. The
// first touch of a control (through the accessor that FORM_CONTROL declares)
// loads the form, so a caller can fill a form before showing it.
class Form : public QObject {
    Q_OBJECT
public:
    enum UnloadMode { vbFormControlMenu = 0, vbFormCode = 1, vbAppWindows = 2, vbAppTaskManager = 3 };

    explicit Form(const QString& name);
    ~Form() override;

    QString Name() const { return m_name; }
    bool IsLoaded() const { return m_window != nullptr; }
    // The window, loading the form first when needed.
    FormWindow* window();
    // Loads without showing.
    void Load();
    // Runs QueryUnload and Form_Unload; either may cancel. True when unloaded.
    bool Unload(UnloadMode mode = vbFormCode);
    // Shows the form; a modal show returns when the form has been closed.
    void Show(bool modal = false);
    void Hide();
    bool IsModalShowing() const { return m_modalDepth > 0; }
    bool Visible() const;

    // Caption and geometry in twips.
    void SetCaption(const QString& caption);
    QString Caption() const;

    // Hot keys seen before the focused control: when set, Form_KeyDown gets
    // each key pressed anywhere in the form; setting key to 0 swallows it.
    bool KeyPreview = false;

    // Where the window appears when shown after loading: 0 where the window
    // system puts it, 1 centred over the active form, 2 centred on the screen.
    int StartUpPosition = 0;

    // Every loaded form, in loading order.
    static QList<Form*> LoadedForms();
    // Called when no form is loaded any more (the program's end). The check
    // runs once the event handler that unloaded a form has returned, so a
    // handler may unload one form and show another (re-login). Forms that
    // are loaded but not showing at that moment cannot be reached by the
    // user: they are unloaded (their unload handlers run, without the power
    // to cancel) and the program ends.
    static void SetOnLastFormUnloaded(std::function<void()> f);

    // Tests script modal forms: while a handler is set, a modal Show calls it
    // with the shown form instead of waiting. A form the handler left showing
    // is unloaded after it; one that hid itself stays loaded.
    static void SetModalHandler(std::function<void(Form*)> handler);
    static bool HasModalHandler();

protected:
    // Builds the controls into the new window.
    virtual void CreateControls(FormWindow* w) = 0;
    virtual void Form_Load() {}
    virtual void Form_Activate() {}
    virtual void Form_Resize() {}
    virtual void Form_Paint() {}
    virtual void Form_QueryUnload(int& cancel, int unloadMode) {}
    virtual void Form_Unload(int& cancel) {}
    virtual void Form_KeyDown(int& keyCode, int shift) {}
    void ensureLoaded() const { const_cast<Form*>(this)->Load(); }

    // A form opened often may have its next window made ahead: once it has
    // unloaded, and the program has gone back to its event loop, a fresh
    // window is built by CreateControls and kept hidden, and the next
    // loading takes it instead of building one then. The window is the one
    // a loading would build, with no state of the last opening; Form_Load
    // still runs at the loading. Only a form whose CreateControls reads
    // nothing that may change between openings (data, settings, rights)
    // may set this. The building is moved out of the opening, not saved.
    bool BuildWindowAhead = false;

private:
    friend class FormWindow;
    friend class KeyPreviewFilter;
    void destroyWindow();
    void destroyWindowQuietly();
    static void endIfNoFormShows();
    // Runs Form_Activate unless this form is already the active one.
    void fireActivate();
    void placeOnShow();
    // The window a form shown modally now is owned by: the active form's,
    // else the program's active window; none when neither shows.
    QWidget* openerWindow() const;
    // Makes the opener's window the transient parent of this form's window
    // (none: no owner).
    void setOwner(QWidget* opener);
    // After an unload: builds the next window once the running handler has
    // returned, unless the form has loaded again or the program is ending.
    void queueWindowAhead();
    void buildWindowAhead();

    QString m_name;
    FormWindow* m_window = nullptr;
    // The window built ahead, hidden, not yet the form's.
    FormWindow* m_nextWindow = nullptr;
    bool m_aheadQueued = false;
    bool m_loading = false;
    bool m_unloading = false;
    bool m_placed = false;
    int m_modalDepth = 0;
    QObject* m_keyFilter = nullptr;
};

// Declares a control member with its loading accessor: NAME() loads the form
// and returns the control; m_NAME is the member the form's CreateControls
// sets.
#define FORM_CONTROL(Type, NAME)                  \
public:                                           \
    Type* NAME() {                                \
        ensureLoaded();                           \
        return m_##NAME;                          \
    }                                             \
                                                  \
protected:                                        \
    QPointer<Type> m_##NAME;                      \
                                                  \
public:
