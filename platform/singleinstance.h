#pragma once
#include <QString>
#include <memory>

class QLockFile;

// One running copy per program. The program holds a lock file named after
// its key for as long as it runs; a second copy finds the lock held and
// ends, leaving the first untouched. A lock left by a copy that died is
// taken over. The key is the program's own file, so two copies of one
// installation exclude each other while separate installations (or tests,
// each in a folder of its own) do not.
class SingleInstance {
public:
    explicit SingleInstance(const QString& key);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this is the only running copy; the lock is then held until
    // Release or destruction. Calling it again while held returns true.
    bool TryAcquire();
    void Release();
    bool Held() const;

    // Where the lock of a key lives (a per-user folder).
    static QString LockPath(const QString& key);

private:
    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
};
