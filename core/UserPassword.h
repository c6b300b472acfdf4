#pragma once
#include <QString>
#include <QVariant>

// How user.userpassword keeps a password. The column lies in data.mdb, which
// many departments keep on a shared folder, so it never holds a password
// itself: it holds a salted, slow hash in the form
//
//     pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>
//
// (PBKDF2-HMAC-SHA256, a random 16-byte salt per password, a 32-byte hash).
// The tag names the scheme and the count, so that either can change later
// while stored hashes keep working. Null is the empty password, as before.
// A value without the tag is a password kept in clear by an older version:
// it still matches as typed, and sign-in replaces it by its hash.
namespace UserPassword {
// The iterations of a new hash: about 50 ms of one core, so that a sign-in
// stays quick while a guess at a copied database costs as much.
constexpr int Iterations = 100000;

// The value to store for a typed password: Null (a null text) for the empty
// password, else a new hash with a new salt. An invalid QVariant when no
// hash could be made (no random salt to be had): the caller stores nothing.
QVariant Stored(const QString& password);

// Whether the typed password is the one the stored value stands for. Null
// stands for the empty password only; a hash is checked against the typed
// text; any other text is a clear password compared exactly, letter case
// included. A non-empty password never matches Null, nor the empty password
// a stored text.
bool Matches(const QString& typed, const QVariant& stored);

// True for a value in the hashed form above (any well-formed tag and count).
bool IsHashed(const QString& stored);
}
