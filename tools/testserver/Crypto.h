// Small cryptographic helpers of the service: random identifiers and tokens, SHA-256,
// constant-time comparison and salted password hashes (all on OpenSSL).
//
//   std::string token = randomToken();          // 256 random bits, URL-safe
//   std::string stored = sha256Hex(token);      // only the hash is kept
//   PasswordHash h = hashPassword("secret");    // salt + PBKDF2-HMAC-SHA256
//   bool ok = checkPassword("secret", h);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelu::testserver {

// `bytes` random bytes as lower-case hexadecimal (2 * bytes characters).
std::string randomHex(std::size_t bytes);
// A bearer token: 32 random bytes, base64url without padding.
std::string randomToken();
// A short code a person can type: 8 letters and digits without look-alikes, as XXXX-XXXX.
std::string randomUserCode();
std::uint64_t randomUInt64();

std::string sha256Hex(std::string_view data);
// Equal contents, in time that does not depend on where they differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

struct PasswordHash {
    std::string salt;  // hex
    std::string hash;  // hex
};
PasswordHash hashPassword(std::string_view password);
bool checkPassword(std::string_view password, const PasswordHash& stored);

}  // namespace zelu::testserver
