#pragma once
#include <QString>

// The receiver program: one copy per desktop, the database connection of the
// working folder, and the receiver window for the program's whole life.
class ReceiverApp {
public:
    static inline const QString Title = QStringLiteral("Pelquin");
    static inline const QString DbOpenFailedText =
        QStringLiteral("数据库连接失败，确认数据库data.mdb是否在当前路径下!");

    // Runs the program. Returns false in every case: the program ends when it
    // returns.
    bool InitInstance();

    // How long the end of the program waits for the receiving threads.
    static constexpr int ExitWaitMs = 5000;
    // True when the last InitInstance left threads of the service running.
    bool ThreadsLeft() const { return m_threadsLeft; }

private:
    bool m_threadsLeft = false;
};
