/*
 * Works out the program folder anew on each call: a folder given to SetPath wins, else the
 * executable's folder, or the current directory while no application object exists.
 */
#include "platform/app.h"
#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSysInfo>

namespace {
QString& overridePath() {
    static QString p;
    return p;
}
}

namespace App {
QString Path() {
    if (!overridePath().isEmpty()) return overridePath();
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}
void SetPath(const QString& folder) {
    // The loop stops at one character, so "/" stays whole while "/data//" becomes "/data".
    QString f = folder;
    while (f.size() > 1 && f.endsWith('/')) f.chop(1);
    overridePath() = f;
}
QString File(const QString& name) {
    QString n = name;
    while (n.startsWith('/') || n.startsWith('\\')) n.remove(0, 1);
    return Path() + "/" + n;
}
QString HostName() {
    QString host = QSysInfo::machineHostName();
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    return host.isEmpty() ? QStringLiteral("host") : host;
}
}
