/*
 * Looks for a Chinese catalogue in Qt's translations folder and, once one loads, switches the
 * application's texts and default locale together.
 */
#include "platform/translation.h"
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Translation {
bool InstallQtChinese() {
    static QTranslator* installed = nullptr;
    if (installed) return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!t->load(QStringLiteral("qtbase_zh_CN"), dir) && !t->load(QStringLiteral("qt_zh_CN"), dir)) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    // Dates, numbers and the calendar pop-up follow the same language.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Set only on success: a failed call can be repeated, and later calls install no second
    // translator.
    installed = t;
    return true;
}
}
