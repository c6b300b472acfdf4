#include "platform/singleinstance.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

SingleInstance::SingleInstance(const QString& key) : m_key(key) {}
SingleInstance::~SingleInstance() { Release(); }

QString SingleInstance::LockPath(const QString& key) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    QDir().mkpath(dir);
    // The key is a path; its hash keeps the name short and free of separators.
    const QByteArray h = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return dir + "/kelvora-" + QString::fromLatin1(h) + ".lock";
}

bool SingleInstance::TryAcquire() {
    if (m_lock && m_lock->isLocked()) return true;
    m_lock = std::make_unique<QLockFile>(LockPath(m_key));
    // The lock is held for the whole run: it must never count as stale
    // because it is old, only because its owner is gone.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) return true;
    m_lock.reset();
    return false;
}

void SingleInstance::Release() {
    if (m_lock) m_lock->unlock();
    m_lock.reset();
}

bool SingleInstance::Held() const { return m_lock && m_lock->isLocked(); }
