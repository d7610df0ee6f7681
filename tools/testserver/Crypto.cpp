/*
 * Turns OpenSSL's random generator, SHA-256 and PBKDF2 into printable strings. The random helpers
 * share one byte source and differ in how they encode it. A password check repeats the derivation
 * with the stored salt and compares the two results through their digests. A failing generator or
 * derivation throws instead of returning a partial result.
 */
#include "Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace zelu::testserver {
namespace {

constexpr int passwordIterations = 20000;

std::vector<unsigned char> randomBytes(std::size_t n) {
    std::vector<unsigned char> out(n);
    if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) throw std::runtime_error("RAND_bytes failed");
    return out;
}

std::string toHex(const unsigned char* data, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 15]);
    }
    return out;
}

// The salt goes in as its hex text, not as decoded bytes, and the iteration count is not stored
// with the hash. Changing either one makes every existing hash stop matching.
std::string pbkdf2Hex(std::string_view password, const std::string& saltHex) {
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(saltHex.data()), static_cast<int>(saltHex.size()),
                          passwordIterations, EVP_sha256(), sizeof out, out) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return toHex(out, sizeof out);
}

}  // namespace

std::string randomHex(std::size_t bytes) {
    auto b = randomBytes(bytes);
    return toHex(b.data(), b.size());
}

std::string randomToken() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    auto b = randomBytes(32);
    std::string out;
    // 6 bits per character from a 24-bit group; 32 bytes give 43 characters (256 bits).
    for (std::size_t i = 0; i < b.size(); i += 3) {
        std::uint32_t group = b[i] << 16;
        if (i + 1 < b.size()) group |= b[i + 1] << 8;
        if (i + 2 < b.size()) group |= b[i + 2];
        // Three bytes give 4 characters, two give 3 and one gives 2. For 32 bytes, ten full groups
        // give 40 characters and the last two bytes give 3.
        std::size_t chars = i + 2 < b.size() ? 4 : (i + 1 < b.size() ? 3 : 2);
        for (std::size_t c = 0; c < chars; ++c) out.push_back(alphabet[(group >> (18 - 6 * c)) & 63]);
    }
    return out;
}

std::string randomUserCode() {
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";  // 32 symbols, no 0/O, 1/I
    auto b = randomBytes(8);
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4) out.push_back('-');
        // The low five bits pick one of 32 symbols, and as 256 is a multiple of 32 each is equally
        // likely. Eight symbols carry 40 random bits.
        out.push_back(alphabet[b[i] & 31]);
    }
    return out;
}

std::uint64_t randomUInt64() {
    auto b = randomBytes(8);
    std::uint64_t v = 0;
    for (unsigned char c : b) v = (v << 8) | c;
    return v;
}

std::string sha256Hex(std::string_view data) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    return toHex(digest, sizeof digest);
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    // Comparing digests keeps the time independent of both the contents and the lengths.
    std::string da = sha256Hex(a), db = sha256Hex(b);
    // Both digests are 64 hex characters, so one length serves for both even when the inputs
    // differ in size.
    return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

PasswordHash hashPassword(std::string_view password) {
    PasswordHash h;
    // A new salt per call gives equal passwords different hashes, so a check must go through
    // checkPassword() and not compare two new hashes.
    h.salt = randomHex(16);
    h.hash = pbkdf2Hex(password, h.salt);
    return h;
}

bool checkPassword(std::string_view password, const PasswordHash& stored) {
    return constantTimeEqual(pbkdf2Hex(password, stored.salt), stored.hash);
}

}  // namespace zelu::testserver
