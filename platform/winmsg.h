#pragma once
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// Window lookup and synchronous messages between the two programs.
//
// A window that wants to be found registers its caption (WindowRegistration).
// Each registration listens on a local socket whose name is derived from the
// caption, the user and an optional scope, so only the same user's programs
// see it. FindWindow looks a caption up by connecting to that socket;
// SendMessage writes (message, wParam, lParam) and waits for the window's
// answer, giving up after a time-out so that a hung window never blocks the
// sender for ever.
//
// The scope is the environment variable KELVORA_WINMSG_SCOPE (empty by
// default). Programs started from one another inherit it; tests set a scope
// of their own so that parallel test programs never find each other.
namespace WinMsg {

constexpr int DefaultTimeoutMs = 5000;

// What a registered window does with a message: its window procedure.
using WindowProc = std::function<int64_t(uint32_t msg, int64_t wParam, int64_t lParam)>;

// A found window; false when no window had the caption.
class Window {
public:
    Window() = default;
    explicit operator bool() const { return !m_caption.isEmpty(); }
    QString Caption() const { return m_caption; }

private:
    friend Window FindWindow(const QString& caption);
    QString m_caption;
};

// The window registered with exactly this caption, or a false Window.
Window FindWindow(const QString& caption);

// Sends a message to the window and waits for its window procedure's return
// value. Returns false, with *result left at 0, when the window is null or
// gone or did not answer within timeoutMs; nothing is sent to a null window.
// A window registered by the calling thread gets the call directly, as a
// window procedure of one's own thread does.
bool SendMessage(const Window& window, uint32_t msg, int64_t wParam, int64_t lParam, int64_t* result = nullptr,
                 int timeoutMs = DefaultTimeoutMs);

// The local socket name that a caption is registered under.
QString ServerName(const QString& caption);

class Server;

// Registers a caption for as long as it lives; messages reach the procedure
// on the thread that created the registration, between its events.
class WindowRegistration : public QObject {
    Q_OBJECT
public:
    WindowRegistration(const QString& caption, WindowProc proc, QObject* parent = nullptr);
    ~WindowRegistration() override;
    // False when another live window already holds the caption.
    bool IsRegistered() const;
    QString Caption() const { return m_caption; }

private:
    QString m_caption;
    std::unique_ptr<Server> m_server;
};

}
