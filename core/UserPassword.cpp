#include "core/UserPassword.h"
#include <QByteArray>
#include <QStringList>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace UserPassword {
namespace {
const QString Tag = QStringLiteral("pbkdf2-sha256");
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;
// A stored count above this is refused rather than run: a damaged or planted
// value must not hang the sign-in.
constexpr int MaxIterations = 10000000;

QByteArray derive(const QString& password, const QByteArray& salt, int iterations) {
    const QByteArray utf8 = password.toUtf8();
    QByteArray out(HashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(utf8.constData(), int(utf8.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), HashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        return {};
    return out;
}

struct Parsed {
    int iterations = 0;
    QByteArray salt, hash;
};

bool parse(const QString& stored, Parsed* p) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != Tag) return false;
    bool ok = false;
    p->iterations = parts[1].toInt(&ok);
    if (!ok || p->iterations < 1 || p->iterations > MaxIterations) return false;
    const auto decode = [](const QString& text, QByteArray* out) {
        const auto r = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!r) return false;
        *out = *r;
        return true;
    };
    return decode(parts[2], &p->salt) && decode(parts[3], &p->hash) && !p->salt.isEmpty() &&
           p->hash.size() == HashBytes;
}
}

QVariant Stored(const QString& password) {
    if (password.isEmpty()) return QVariant(QMetaType::fromType<QString>());
    QByteArray salt(SaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), SaltBytes) != 1) return {};
    const QByteArray hash = derive(password, salt, Iterations);
    if (hash.isEmpty()) return {};
    return QStringLiteral("%1$%2$%3$%4")
        .arg(Tag)
        .arg(Iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(hash.toBase64()));
}

bool IsHashed(const QString& stored) {
    Parsed p;
    return parse(stored, &p);
}

bool Matches(const QString& typed, const QVariant& stored) {
    if (stored.isNull()) return typed.isEmpty();
    if (typed.isEmpty()) return false;
    const QString text = stored.toString();
    Parsed p;
    if (!parse(text, &p)) return text == typed;
    const QByteArray hash = derive(typed, p.salt, p.iterations);
    return hash.size() == HashBytes && CRYPTO_memcmp(hash.constData(), p.hash.constData(), HashBytes) == 0;
}
}
