#include "platform/shell.h"
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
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
             int showCmd) {
    const Request req{verb, file, parameters, directory, showCmd};
    if (handler()) return handler()(req);
    const QFileInfo fi(file);
    if (!fi.exists()) return false;
    if (fi.isFile() && fi.isExecutable()) {
        return QProcess::startDetached(fi.absoluteFilePath(), QProcess::splitCommand(parameters),
                                       directory.isEmpty() ? QString() : directory);
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fi.absoluteFilePath()));
}
}
