// Users, devices and pairings.
#include <cctype>

#include "HttpError.h"
#include "ServerTexts.h"
#include "StoreRows.h"

namespace zelu::testserver {
namespace {

// Given to the client in seconds and stored as an absolute time in nanoseconds. 600 s is
// 600,000,000,000 ns, beyond 32 bits, so the 64-bit type is needed for the multiplication.
constexpr std::int64_t pairingLifetimeSeconds = 600;

// Throws 400 unless the name has 1 to 64 bytes, all from the listed ASCII set. Because other
// letters are refused, names need no Unicode normalization before the exact SQL comparisons made
// elsewhere.
void checkUserName(const std::string& name) {
    bool ok = !name.empty() && name.size() <= 64 &&
              name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._@-") ==
                  std::string::npos;
    if (!ok) throw HttpError(400, texts::missingField("name"));
}

// People type codes in any letter case, with or without the dash.
std::string normalizeUserCode(const std::string& typed) {
    // Spaces and dashes are dropped first and the dash is put back at the end, so "abcd efgh" and
    // "ABCDEFGH" both become "ABCD-EFGH".
    std::string code;
    for (char c : typed) {
        if (c == ' ' || c == '-') continue;
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a non-ASCII byte can be where char is signed.
        code.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    // Input of another length stays without a dash and is simply looked up as it is.
    return code.size() == 8 ? code.substr(0, 4) + "-" + code.substr(4) : code;
}

}  // namespace

// Creates the user together with the root folder of their tree. Both rows belong to one
// transaction, so a failure in between leaves neither a user without a root nor a root without a
// user.
User Store::createUser(const std::string& name, const std::string& password, std::int64_t quota) {
    checkUserName(name);
    if (quota < 0) throw HttpError(400, texts::missingField("quota"));
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    {
        Statement exists = db_.prepare("SELECT 1 FROM users WHERE name = ?1");
        exists.bind(1, name);
        if (exists.step()) throw HttpError(409, texts::userExists);
    }
    // The NULL parent marks the top of a tree: walks up through the parents end here. The folder
    // goes in before the user because the user's row stores its id.
    Statement root = db_.prepare(
        "INSERT INTO items (owner, parent, name, name_key, kind, size, mtime_ns, etag) "
        "VALUES (?1, NULL, '', '', 'folder', 0, ?2, ?3)");
    root.bind(1, name).bind(2, nowNs()).bind(3, newETag()).run();
    // Read before the next insert, which would replace the value.
    std::int64_t rootID = db_.lastInsertID();
    PasswordHash h = hashPassword(password);
    Statement user = db_.prepare(
        "INSERT INTO users (name, password_salt, password_hash, quota, root) VALUES (?1, ?2, ?3, ?4, ?5)");
    user.bind(1, name).bind(2, h.salt).bind(3, h.hash).bind(4, quota).bind(5, rootID).run();
    tx.commit();
    return User{name, quota, rootID};
}

// An absent argument leaves its column as it is. A quota below the space already used is accepted,
// since only negative values are refused. Both updates commit together, so a refused quota also
// leaves the password unchanged.
void Store::updateUser(const std::string& name, std::optional<std::int64_t> quota,
                       std::optional<std::string> password) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    Statement exists = db_.prepare("SELECT 1 FROM users WHERE name = ?1");
    exists.bind(1, name);
    if (!exists.step()) throw HttpError(404, texts::unknownUser);
    if (quota) {
        if (*quota < 0) throw HttpError(400, texts::missingField("quota"));
        db_.prepare("UPDATE users SET quota = ?1 WHERE name = ?2").bind(1, *quota).bind(2, name).run();
    }
    if (password) {
        PasswordHash h = hashPassword(*password);
        db_.prepare("UPDATE users SET password_salt = ?1, password_hash = ?2 WHERE name = ?3")
            .bind(1, h.salt)
            .bind(2, h.hash)
            .bind(3, name)
            .run();
    }
    tx.commit();
}

std::optional<User> Store::findUser(const std::string& name) {
    std::lock_guard lock(mutex_);
    Statement st = db_.prepare("SELECT name, quota, root FROM users WHERE name = ?1");
    st.bind(1, name);
    if (!st.step()) return std::nullopt;
    return User{st.text(0), st.int64(1), st.int64(2)};
}

bool Store::checkLogin(const std::string& name, const std::string& password) {
    PasswordHash stored;
    {
        std::lock_guard lock(mutex_);
        Statement st = db_.prepare("SELECT password_salt, password_hash FROM users WHERE name = ?1");
        st.bind(1, name);
        if (!st.step()) {
            hashPassword(password);  // spend the same time as for a known user
            return false;
        }
        stored = PasswordHash{st.text(0), st.text(1)};
    }
    // The salt and hash were copied out, so the check runs after the lock is released and does not
    // hold up other store operations.
    return checkPassword(password, stored);
}

std::int64_t Store::usedSpace(const std::string& user) {
    std::lock_guard lock(mutex_);
    return usedSpaceLocked(user);
}

// The caller must hold mutex_. It is not recursive, so operations that already own it must call
// this and not usedSpace(). The sum goes by the owner of the items, so a file that a grantee puts
// in a shared folder counts against the folder's owner.
std::int64_t Store::usedSpaceLocked(const std::string& user) {
    // SUM over no rows is NULL, which COALESCE turns into 0. An aggregate query gives one row even
    // then, so the result of step() needs no check.
    Statement st = db_.prepare("SELECT COALESCE(SUM(size), 0) FROM items WHERE owner = ?1 AND kind = 'file'");
    st.bind(1, user);
    st.step();
    return st.int64(0);
}

// Like usedSpaceLocked(), this relies on the caller holding mutex_.
std::int64_t Store::quotaOf(const std::string& user) {
    Statement st = db_.prepare("SELECT quota FROM users WHERE name = ?1");
    st.bind(1, user);
    if (!st.step()) throw HttpError(404, texts::unknownUser);
    return st.int64(0);
}

// The clear token leaves only in the return value, while the table gets its SHA-256. A lost token
// therefore cannot be read back; the device needs a new one.
IssuedToken Store::issueDevice(const std::string& user, const std::string& deviceName) {
    std::lock_guard lock(mutex_);
    Statement exists = db_.prepare("SELECT 1 FROM users WHERE name = ?1");
    exists.bind(1, user);
    if (!exists.step()) throw HttpError(404, texts::unknownUser);
    IssuedToken issued{randomToken(), "dev-" + randomHex(8)};
    db_.prepare("INSERT INTO devices (id, user, name, token_hash, created_ns) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, issued.deviceID)
        .bind(2, user)
        .bind(3, deviceName)
        .bind(4, sha256Hex(issued.token))
        .bind(5, nowNs())
        .run();
    return issued;
}

std::optional<Device> Store::authenticate(const std::string& token) {
    std::lock_guard lock(mutex_);
    // Looking up a hash of a 256-bit random token leaks nothing useful through timing.
    Statement st = db_.prepare("SELECT id, user, name FROM devices WHERE token_hash = ?1");
    // Must stay the same hash that issueDevice() and pollPairing() store, or no issued token would
    // be found.
    st.bind(1, sha256Hex(token));
    if (!st.step()) return std::nullopt;
    return Device{st.text(0), st.text(1), st.text(2)};
}

bool Store::revokeDevice(const std::string& user, const std::string& deviceID) {
    std::lock_guard lock(mutex_);
    // The condition on the user keeps one user from revoking another's device: such an id deletes
    // nothing and gives false, just like an unknown one.
    db_.prepare("DELETE FROM devices WHERE id = ?1 AND user = ?2").bind(1, deviceID).bind(2, user).run();
    return db_.changes() > 0;
}

PairingStart Store::startPairing(const std::string& deviceName) {
    std::lock_guard lock(mutex_);
    PairingStart start{randomHex(16), randomUserCode(), pairingLifetimeSeconds};
    db_.prepare(
           "INSERT INTO pairings (id, user_code, device_name, state, expires_ns) "
           "VALUES (?1, ?2, ?3, 'pending', ?4)")
        .bind(1, start.id)
        .bind(2, start.userCode)
        .bind(3, deviceName)
        .bind(4, nowNs() + pairingLifetimeSeconds * 1'000'000'000)
        .run();
    return start;
}

// Finding, checking and approving happen in a single UPDATE. A code that is unknown, expired or no
// longer pending matches no row, so changes() is 0 and the result is false; approving the same
// code twice fails the second time.
bool Store::approvePairing(const std::string& userCode, const std::string& user) {
    std::lock_guard lock(mutex_);
    Statement exists = db_.prepare("SELECT 1 FROM users WHERE name = ?1");
    exists.bind(1, user);
    if (!exists.step()) throw HttpError(404, texts::unknownUser);
    db_.prepare(
           "UPDATE pairings SET state = 'approved', user = ?1 "
           "WHERE user_code = ?2 AND state = 'pending' AND expires_ns > ?3")
        .bind(1, user)
        .bind(2, normalizeUserCode(userCode))
        .bind(3, nowNs())
        .run();
    return db_.changes() > 0;
}

std::optional<PairingPoll> Store::pollPairing(const std::string& pairingID) {
    std::unique_lock lock(mutex_);
    Statement st = db_.prepare("SELECT state, user, device_name, expires_ns FROM pairings WHERE id = ?1");
    st.bind(1, pairingID);
    if (!st.step()) return std::nullopt;
    std::string state = st.text(0);
    std::optional<std::string> user = st.optionalText(1);
    std::string deviceName = st.text(2);
    // Expiry is worked out when polled; the row itself stays 'pending'. At the exact expiry time
    // this reports "expired", in line with approvePairing(), which needs expires_ns to be later
    // than now.
    if (state == "pending") return PairingPoll{nowNs() < st.int64(3) ? "pending" : "expired", {}, {}};
    if (state != "approved" || !user) return PairingPoll{"completed", {}, deviceName};
    // The token is made at the first poll after approval and handed out exactly once;
    // only its hash is kept.
    IssuedToken issued{randomToken(), "dev-" + randomHex(8)};
    // The new device and the 'completed' state must be saved together. Otherwise a failure between
    // them could leave the pairing approved, and the next poll would issue a second token. Polls
    // arriving together are serialized by the lock, and the later one gets "completed" without a
    // token.
    Transaction tx(db_);
    db_.prepare("INSERT INTO devices (id, user, name, token_hash, created_ns) VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, issued.deviceID)
        .bind(2, *user)
        .bind(3, deviceName)
        .bind(4, sha256Hex(issued.token))
        .bind(5, nowNs())
        .run();
    db_.prepare("UPDATE pairings SET state = 'completed', device_id = ?1 WHERE id = ?2")
        .bind(1, issued.deviceID)
        .bind(2, pairingID)
        .run();
    tx.commit();
    return PairingPoll{"approved", issued.token, deviceName};
}

}  // namespace zelu::testserver
