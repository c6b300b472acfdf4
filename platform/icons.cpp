#include "platform/icons.h"
#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace Icons {
namespace {
constexpr const char* Theme = "Adwaita";

// Qt looks in the desktop's theme, which a plain X server or the offscreen
// platform does not name: the installed theme is named once, here.
void chooseTheme() {
    static bool done = false;
    if (done) return;
    done = true;
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& p : {QStringLiteral("/usr/share/icons"), QStringLiteral("/usr/local/share/icons")})
        if (!paths.contains(p) && QFileInfo(p).isDir()) paths << p;
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QString::fromLatin1(Theme));
}
}

QString ThemeName() {
    chooseTheme();
    return QIcon::themeName();
}

QIcon Get(const QString& name) {
    chooseTheme();
    // Looking a name up reads the theme's folders; the forms ask for the
    // same few names at every load.
    static QHash<QString, QIcon> cache;
    const auto it = cache.constFind(name);
    if (it != cache.constEnd()) return *it;
    const QIcon icon = QIcon::hasThemeIcon(name) ? QIcon::fromTheme(name) : QIcon();
    cache.insert(name, icon);
    return icon;
}

QPixmap Pixmap(const QString& name, int size) {
    const QIcon icon = Get(name);
    return icon.isNull() ? QPixmap() : icon.pixmap(size, size);
}
}
