#include "platform/winmsg.h"
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QPointer>
#include <QThread>
#include <QVariant>
#include <QtEndian>
#include <unistd.h>

namespace WinMsg {

namespace {
// One message on the wire: message number, wParam, lParam, little-endian;
// the answer is the procedure's 64-bit result.
constexpr int RequestSize = 4 + 8 + 8;
constexpr int AnswerSize = 8;

QByteArray encodeRequest(uint32_t msg, int64_t w, int64_t l) {
    QByteArray b(RequestSize, '\0');
    qToLittleEndian<quint32>(msg, b.data());
    qToLittleEndian<qint64>(w, b.data() + 4);
    qToLittleEndian<qint64>(l, b.data() + 12);
    return b;
}
}

// The listening side of one registration.
class Server : public QObject {
public:
    Server(const QString& caption, WindowProc proc) : m_proc(std::move(proc)) {
        const QString name = ServerName(caption);
        // The caption belongs to a live window when its socket answers; a
        // socket left behind by a program that ended without cleaning up
        // answers nothing and is replaced. (Listening with access options
        // would silently take the name over, so the test comes first.)
        {
            QLocalSocket probe;
            probe.connectToServer(name);
            if (probe.waitForConnected(500)) {
                probe.disconnectFromServer();
                return;
            }
        }
        QLocalServer::removeServer(name);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server.listen(name)) return;
        m_listening = true;
        QObject::connect(&m_server, &QLocalServer::newConnection, this, [this] { accept(); });
    }
    ~Server() override { m_server.close(); }

    bool listening() const { return m_listening; }
    int64_t call(uint32_t msg, int64_t w, int64_t l) { return m_proc ? m_proc(msg, w, l) : 0; }

private:
    void accept() {
        while (QLocalSocket* s = m_server.nextPendingConnection()) {
            s->setParent(this);
            QObject::connect(s, &QLocalSocket::readyRead, this, [this, s] { serve(s); });
            QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            if (s->bytesAvailable() >= RequestSize) serve(s);
        }
    }

    void serve(QLocalSocket* s) {
        QPointer<QLocalSocket> guard(s);
        // A procedure that runs an event loop of its own may see the same
        // socket signal again; the outer call finishes the queue.
        if (s->property("busy").toBool()) return;
        s->setProperty("busy", true);
        while (guard && guard->bytesAvailable() >= RequestSize) {
            const QByteArray req = guard->read(RequestSize);
            const auto msg = qFromLittleEndian<quint32>(req.constData());
            const auto w = qFromLittleEndian<qint64>(req.constData() + 4);
            const auto l = qFromLittleEndian<qint64>(req.constData() + 12);
            const int64_t r = call(msg, w, l);
            if (!guard) return;
            QByteArray ans(AnswerSize, '\0');
            qToLittleEndian<qint64>(r, ans.data());
            guard->write(ans);
            guard->flush();
        }
        if (guard) guard->setProperty("busy", false);
    }

    QLocalServer m_server;
    WindowProc m_proc;
    bool m_listening = false;
};

namespace {
// Windows registered by this process, for the direct call of a window owned
// by the sending thread.
struct Local {
    QMutex mutex;
    QHash<QString, Server*> byCaption;
};
Local& local() {
    static Local l;
    return l;
}
Server* localServer(const QString& caption) {
    QMutexLocker lock(&local().mutex);
    return local().byCaption.value(caption, nullptr);
}
}

QString ServerName(const QString& caption) {
    const QByteArray scope = qgetenv("KELVORA_WINMSG_SCOPE");
    QCryptographicHash h(QCryptographicHash::Sha1);
    h.addData(scope);
    h.addData(QByteArray(1, '\0'));
    h.addData(caption.toUtf8());
    // Relative names live in the temporary folder; the user id keeps one
    // user's windows apart from another's.
    return QStringLiteral("kelvora-wnd-%1-%2").arg(uint(getuid())).arg(QString::fromLatin1(h.result().toHex().left(32)));
}

Window FindWindow(const QString& caption) {
    Window w;
    if (caption.isEmpty()) return w;
    if (localServer(caption)) {
        w.m_caption = caption;
        return w;
    }
    QLocalSocket s;
    s.connectToServer(ServerName(caption));
    if (s.waitForConnected(1000)) {
        w.m_caption = caption;
        s.disconnectFromServer();
    }
    return w;
}

bool SendMessage(const Window& window, uint32_t msg, int64_t wParam, int64_t lParam, int64_t* result, int timeoutMs) {
    if (result) *result = 0;
    if (!window) return false;
    if (Server* srv = localServer(window.Caption()); srv && srv->thread() == QThread::currentThread()) {
        const int64_t r = srv->call(msg, wParam, lParam);
        if (result) *result = r;
        return true;
    }
    QDeadlineTimer deadline(std::max(0, timeoutMs));
    QLocalSocket s;
    s.connectToServer(ServerName(window.Caption()));
    if (!s.waitForConnected(int(deadline.remainingTime()))) return false;
    s.write(encodeRequest(msg, wParam, lParam));
    if (!s.waitForBytesWritten(int(deadline.remainingTime()))) {
        if (s.bytesToWrite() > 0) return false;
    }
    while (s.bytesAvailable() < AnswerSize) {
        if (deadline.hasExpired() || s.state() != QLocalSocket::ConnectedState) {
            if (s.bytesAvailable() >= AnswerSize) break;
            s.abort();
            return false;
        }
        s.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    const QByteArray ans = s.read(AnswerSize);
    if (result) *result = qFromLittleEndian<qint64>(ans.constData());
    s.disconnectFromServer();
    return true;
}

WindowRegistration::WindowRegistration(const QString& caption, WindowProc proc, QObject* parent)
    : QObject(parent), m_caption(caption) {
    if (caption.isEmpty() || localServer(caption)) return;
    auto srv = std::make_unique<Server>(caption, std::move(proc));
    if (!srv->listening()) return;
    {
        QMutexLocker lock(&local().mutex);
        if (local().byCaption.contains(caption)) return;
        local().byCaption.insert(caption, srv.get());
    }
    m_server = std::move(srv);
}

WindowRegistration::~WindowRegistration() {
    if (!m_server) return;
    {
        QMutexLocker lock(&local().mutex);
        if (local().byCaption.value(m_caption) == m_server.get()) local().byCaption.remove(m_caption);
    }
    m_server.reset();
}

bool WindowRegistration::IsRegistered() const { return bool(m_server); }

}
