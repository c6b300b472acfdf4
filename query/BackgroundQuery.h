#pragma once
#include <QString>
#include <functional>

struct sqlite3;

// A long search of a list form run on a thread of its own, with a connection
// of its own to the program's database (kept for the next search, closed
// with Close or when the form unloads): meanwhile the window goes on
// painting, timers run, and a wait cursor shows once the search has taken a
// moment; what the user types or clicks waits until the search is done, as
// it would while the window thread searched.
class BackgroundQuery {
public:
    BackgroundQuery() = default;
    ~BackgroundQuery();
    BackgroundQuery(const BackgroundQuery&) = delete;
    BackgroundQuery& operator=(const BackgroundQuery&) = delete;

    // Runs work with the connection on the search thread and returns when it
    // has ended. False, with the database's message, when the connection
    // could not be opened (work does not run then).
    bool Run(const std::function<void(sqlite3*)>& work, QString* message);
    void Close();

    // How long a search runs before the wait cursor shows.
    static constexpr int WaitCursorAfterMs = 150;

private:
    bool open(QString* message);
    sqlite3* m_db = nullptr;
    QString m_path;
};
