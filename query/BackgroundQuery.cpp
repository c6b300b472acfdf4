#include "query/BackgroundQuery.h"
#include "core/ModADOconnect.h"
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <sqlite3.h>
#include <thread>

BackgroundQuery::~BackgroundQuery() { Close(); }

void BackgroundQuery::Close() {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_path.clear();
}

bool BackgroundQuery::open(QString* message) {
    const QString path = QFileInfo(ModADOconnect::DatabasePath()).absoluteFilePath();
    if (m_db && path == m_path) return true;
    Close();
    // As the program's own connection: never a new file, the receiver's
    // writes waited for, and nothing written from here. One thread at a
    // time uses it (the search's, while the window's waits), so it takes no
    // lock of its own for each call.
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        if (message) *message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
    m_db = db;
    m_path = path;
    return true;
}

bool BackgroundQuery::Run(const std::function<void(sqlite3*)>& work, QString* message) {
    if (!open(message)) return false;
    QEventLoop loop;
    bool cursor = false;
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, [&cursor] {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        cursor = true;
    });
    later.start(WaitCursorAfterMs);
    sqlite3* db = m_db;
    std::thread worker([&work, db, &loop] {
        work(db);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    // Paint events, timers and posted events go on; input waits.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    later.stop();
    if (cursor) QApplication::restoreOverrideCursor();
    return true;
}
