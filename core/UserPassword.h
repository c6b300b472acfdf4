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
// while stored hashes keep working. Null, and an empty text, is the empty
// password, as before. A value with the tag is a hash even when it cannot be
// read (a damaged count, salt or hash): no typed text matches it, and the
// administrator sets the password again. A value without the tag is a
// password kept in clear by an older version: it still matches as typed, and
// sign-in replaces it by its hash.
namespace UserPassword {
// The iterations of a new hash: about 50 ms of one core, so that a sign-in
// stays quick while a guess at a copied database costs as much.
constexpr int Iterations = 100000;

// The value to store for a typed password: Null (a null text) for the empty
// password, else a new hash with a new salt. An invalid QVariant when no
// hash could be made (no random salt to be had): the caller stores nothing.
QVariant Stored(const QString& password);

// Whether the typed password is the one the stored value stands for. Null
// and an empty text stand for the empty password only; a hash is checked
// against the typed text; a tagged value that is no readable hash matches
// nothing; any other text is a clear password compared exactly, letter case
// included. A non-empty password never matches the empty one, nor the empty
// password a stored text. Every check runs one hash at this program's count
// (or at a stored hash's own), whatever is stored, so that the time it takes
// does not tell what is stored.
bool Matches(const QString& typed, const QVariant& stored);

// The work of a check for a user code that has no row, which is refused:
// the same hash as Matches runs, so that the time of a refusal does not tell
// whether a user code exists.
void CheckWithoutUser(const QString& typed);

// The hash rounds run so far by this process (stores and checks), so that a
// test can see that each check does the same work.
qint64 RoundsRun();

// True for a value in the hashed form above (any well-formed tag and count).
bool IsHashed(const QString& stored);
}
