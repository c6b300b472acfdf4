/*
 * Builds paths as pure string work, without state. Each catalogue value is cleaned on its own
 * before any "/" is added, then the pieces are joined under the receive folder. ImagePath and
 * PatientFolder share these steps, so with equal arguments an image's path begins with its patient
 * folder.
 */
#include "platform/storagepaths.h"
#include "platform/app.h"
#include <QDir>

namespace ReceivedFiles {

QString SafeComponent(const QString& value) {
    QString s = value.trimmed();
    for (QChar& c : s) {
        const char16_t u = c.unicode();
        if (u == '/' || u == '\\' || u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0)) c = QLatin1Char('_');
    }
    // ".." anywhere is replaced, not only as a whole component: the value
    // may be joined with others by a reader that does not split it again.
    while (s.contains(QLatin1String(".."))) s.replace(QLatin1String(".."), QLatin1String("__"));
    if (s == QLatin1String(".")) s = QStringLiteral("_");
    // File systems count a name's length in bytes (255 at most).
    auto cut = [&s](int n) {
        // A cut between the two halves of a surrogate pair would leave half a character, so the
        // whole pair goes.
        if (n > 0 && n < s.size() && s.at(n - 1).isHighSurrogate()) --n;
        s.truncate(n);
    };
    // Characters first, then bytes: 128 characters of three bytes each make 384 bytes, and the
    // loop shortens them to 66 (198 bytes).
    if (s.size() > MaxComponentLength) cut(MaxComponentLength);
    while (s.toUtf8().size() > MaxComponentBytes) cut(int(s.size()) - 1);
    // An empty component would give "//" and lose a folder level.
    if (s.isEmpty()) s = QStringLiteral("_");
    return s;
}

QString ImageKey(const QString& modality, const QString& patientId, const QString& seriesNumber,
                 const QString& sopInstanceUid) {
    return SafeComponent(modality) + '/' + SafeComponent(patientId) + '/' + SafeComponent(seriesNumber) + '/' +
           SafeComponent(sopInstanceUid);
}

QString Join(const QString& receiveFolder, const QString& relative) {
    QString folder = receiveFolder;
    while (folder.size() > 1 && (folder.endsWith('/') || folder.endsWith('\\'))) folder.chop(1);
    // With no folder, a leading "/" would turn the relative path into an absolute one.
    if (folder.isEmpty()) return relative;
    if (folder == QLatin1String("/")) return folder + relative;
    return folder + '/' + relative;
}

QString ImagePath(const QString& receiveFolder, const QString& modality, const QString& patientId,
                  const QString& seriesNumber, const QString& sopInstanceUid) {
    // The extension comes after the byte limit: at most 200 + 4 bytes, still under 255.
    return Join(receiveFolder, ImageKey(modality, patientId, seriesNumber, sopInstanceUid) + QStringLiteral(".dcm"));
}

QString PatientFolder(const QString& receiveFolder, const QString& modality, const QString& patientId) {
    return Join(receiveFolder, SafeComponent(modality) + '/' + SafeComponent(patientId));
}

QString ReceiveFolderPath(const QString& dir) {
    if (QDir::isAbsolutePath(dir)) return QDir::cleanPath(dir);
    return QDir::cleanPath(QDir(App::Path()).absoluteFilePath(dir));
}
}
