/*
 * Turns a kind of share and its folders into the setting text of the preloaded lock library. That
 * text goes either to the copy in this process, through Set, or to a program about to start,
 * through Environment. Both use setting(), so the two ways describe a share alike.
 */
#include "support/sharelocks.h"
#include <QRegularExpression>
#include <QtTest>
#include <dlfcn.h>

namespace ShareLocks {
namespace {
using Configure = void (*)(const char*);
// Looked up by name at run time, so nothing here links the library; null when it is not preloaded,
// and Set then does nothing.
Configure configure() { return reinterpret_cast<Configure>(dlsym(RTLD_DEFAULT, "kelvora_share_locks")); }

QString setting(Kind kind, const QStringList& folders) {
    if (kind == Kind::Local) return {};
    QStringList parts;
    for (const QString& f : folders)
        parts << (kind == Kind::Nfs ? QStringLiteral("nfs:") : QStringLiteral("none:")) + f;
    // Two folders of kind Nfs give "nfs:/a;nfs:/b".
    return parts.join(QLatin1Char(';'));
}
}

bool Loaded() { return configure() != nullptr; }

void Set(Kind kind, const QString& folder) {
    if (const Configure c = configure()) c(setting(kind, {folder}).toLocal8Bit().constData());
}

QProcessEnvironment Environment(Kind kind, const QStringList& folders, QProcessEnvironment base) {
    // Removed before the Local return, so that such a program does not inherit this process's
    // setting.
    base.remove(QStringLiteral("KELVORA_SHARE_LOCKS"));
    if (kind == Kind::Local) return base;
    const QString preload = base.value(QStringLiteral("LD_PRELOAD"));
    const QString library = QStringLiteral(KELVORA_SHARE_LOCKS_LIBRARY);
    // Split at colons and blanks, so a library already listed is not added twice.
    if (!preload.split(QRegularExpression(QStringLiteral("[: ]")), Qt::SkipEmptyParts).contains(library))
        base.insert(QStringLiteral("LD_PRELOAD"), preload.isEmpty() ? library : library + QLatin1Char(':') + preload);
    base.insert(QStringLiteral("KELVORA_SHARE_LOCKS"), setting(kind, folders));
    // A program built with AddressSanitizer wants its runtime first among
    // the libraries; this one, which only passes lock calls on, may come
    // before it.
    const QString asan = base.value(QStringLiteral("ASAN_OPTIONS"));
    if (!asan.contains(QStringLiteral("verify_asan_link_order")))
        base.insert(QStringLiteral("ASAN_OPTIONS"), asan.isEmpty() ? QStringLiteral("verify_asan_link_order=0")
                                                                   : asan + QStringLiteral(":verify_asan_link_order=0"));
    return base;
}

void AddShareRows() {
    QTest::addColumn<Kind>("kind");
    QTest::newRow("NFS client's locks") << Kind::Nfs;
    QTest::newRow("no locks") << Kind::None;
}
}
