#include "core/UserPassword.h"
#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace UserPassword {
namespace {
const QString Tag = QStringLiteral("pbkdf2-sha256");
constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;
// A stored count above this is refused rather than run: a damaged or planted
// value must not hold the sign-in on the window's thread for seconds. This
// program writes Iterations; the room above it is for a later, slower count.
constexpr int MaxIterations = 10 * Iterations;

std::atomic<qint64> g_rounds{0};

QByteArray derive(const QString& password, const QByteArray& salt, int iterations) {
    g_rounds += iterations;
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

// Whether the text claims to be a hash. Such a value is never a password
// itself, whether or not the rest of it can be read.
bool tagged(const QString& stored) { return stored.startsWith(Tag + QLatin1Char('$')); }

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

// The salt a check hashes with when the stored value is no hash (or there is
// no stored value at all), at this program's count: such a check costs what
// one against a hash this program wrote costs.
const QByteArray& standInSalt() {
    static const QByteArray salt(SaltBytes, '\x5a');
    return salt;
}

bool sameHash(const QByteArray& made, const QByteArray& stored) {
    return made.size() == HashBytes && stored.size() == HashBytes &&
           CRYPTO_memcmp(made.constData(), stored.constData(), HashBytes) == 0;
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
    const QString text = stored.toString();
    Parsed p;
    const bool hashed = !stored.isNull() && parse(text, &p);
    // One hash for every check, whatever is stored: the time a refusal
    // takes tells nothing about the stored value.
    const QByteArray made = hashed ? derive(typed, p.salt, p.iterations) : derive(typed, standInSalt(), Iterations);
    if (hashed) return !typed.isEmpty() && sameHash(made, p.hash);
    if (tagged(text)) return false;
    // Null and an empty text are both the empty password.
    if (text.isEmpty()) return typed.isEmpty();
    return !typed.isEmpty() && text == typed;
}

void CheckWithoutUser(const QString& typed) { derive(typed, standInSalt(), Iterations); }

qint64 RoundsRun() { return g_rounds; }
}
