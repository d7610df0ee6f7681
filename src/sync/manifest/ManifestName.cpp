// Where a binding's manifest lives: the folder and the file name derived from the
// binding key.
#include <openssl/sha.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "sync/manifest/ManifestName.h"

namespace zelu {

namespace {

// The token encodes this many bytes of the key; longer keys get a digest as well.
constexpr std::size_t kTokenKeyBytes = 21;
constexpr std::size_t kTokenLength = 28;

std::string base64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned v = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
        if (n > 1) v |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (n > 2) v |= unsigned(static_cast<unsigned char>(bytes[i + 2]));
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += n > 1 ? alphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? alphabet[v & 63] : '=';
    }
    return out;
}

std::string digestHex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::filesystem::path userDataDirectory() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // The base-directory rules ignore a relative value.
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* entry = ::getpwuid(::getuid());
        if (!entry || !entry->pw_dir || entry->pw_dir[0] != '/')
            throw std::filesystem::filesystem_error("cannot find the user's data directory",
                                                    std::make_error_code(std::errc::no_such_file_or_directory));
        home = entry->pw_dir;
    }
    return std::filesystem::path(home) / ".local" / "share";
}

}  // namespace

std::filesystem::path manifestDirectory() { return userDataDirectory() / "ZELUDesktop"; }

std::string bindingKey(const std::filesystem::path& root, const DesktopAPI& api) {
    std::string rootPath = root.string();
    while (rootPath.size() > 1 && rootPath.back() == '/') rootPath.pop_back();
    return rootPath + "|" + api.shareID().value_or("my_drive") + "|" + api.remotePath();
}

std::string manifestFileName(const std::string& key) {
    std::string token = base64(key);
    for (char& c : token) {
        if (c == '/') c = '_';
        else if (c == '+') c = '-';
    }
    if (token.size() > kTokenLength) token.resize(kTokenLength);
    // The token covers only the key's first bytes; two bindings under one long parent
    // folder would share it, so longer keys carry a digest of the whole key.
    if (key.size() > kTokenKeyBytes) token += "-" + digestHex(key);
    return "sync-manifest-" + token + ".json";
}

}  // namespace zelu
