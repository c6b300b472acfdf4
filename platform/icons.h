#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>

// Pictures for buttons and menu items, by their standard freedesktop names
// ("document-new", "edit-delete", "document-print"), from the icon theme that
// the set-up installs (Adwaita). Every form takes its pictures through here,
// so the theme is chosen in one place and a name it lacks gives an empty
// picture, never a failure.
namespace Icons {
// The theme the pictures come from.
QString ThemeName();
// The icon of a standard name; a null icon when the theme has no such name.
QIcon Get(const QString& name);
// The icon drawn at size x size pixels; a null pixmap when there is none.
QPixmap Pixmap(const QString& name, int size);
}
