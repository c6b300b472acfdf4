#include "platform/shell.h"
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace Shell {
namespace {
std::function<bool(const Request&)>& handler() {
    static std::function<bool(const Request&)> h;
    return h;
}
}

void SetHandler(std::function<bool(const Request&)> h) { handler() = std::move(h); }

bool Execute(const QString& verb, const QString& file, const QString& parameters, const QString& directory,
             int showCmd, std::function<void()> failedLater) {
    const Request req{verb, file, parameters, directory, showCmd};
    if (handler()) return handler()(req);
    const QFileInfo fi(file);
    if (!fi.exists()) return false;
    if (fi.isFile() && fi.isExecutable()) {
        return QProcess::startDetached(fi.absoluteFilePath(), QProcess::splitCommand(parameters),
                                       directory.isEmpty() ? QString() : directory);
    }
    // The desktop's opener tells by its exit status whether a program took
    // the document (xdg-open: 0 done, 3 no program, 4 the program failed);
    // it is watched, not waited for, since it may stay with the program it
    // started.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) return QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absoluteFilePath()));
    auto* p = new QProcess;
    p->setProgram(opener);
    p->setArguments({fi.absoluteFilePath()});
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(p, &QProcess::finished, p, [p, failedLater](int code, QProcess::ExitStatus status) {
        if ((status != QProcess::NormalExit || code != 0) && failedLater) failedLater();
        p->deleteLater();
    });
    p->start();
    if (!p->waitForStarted()) {
        delete p;
        return false;
    }
    return true;
}
}
