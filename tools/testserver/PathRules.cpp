/*
 * Splits client paths into names and gives the key for comparing names. `splitClientPath` checks
 * the characters of the whole path first, then cuts at each "/" and tests each name, so a refusal
 * leaves no partial result. `joinPath` restores the text of an accepted path unchanged, as nothing
 * is normalized outside `nameKey`.
 */
#include "PathRules.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

#include "HttpError.h"
#include "ServerTexts.h"

namespace zelu::testserver {
namespace {

[[noreturn]] void refuse(const std::string& why) { throw HttpError(400, texts::invalidPath(why)); }

void checkCharacters(const std::string& path) {
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(path.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(path.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0 || cp < 0) refuse("not valid UTF-8");
        // The last range is the C1 controls, U+0080 to U+009F.
        if (cp < 0x20 || cp == 0x7f || (cp >= 0x80 && cp < 0xa0)) refuse("control character");
        p += n;
        left -= n;
    }
}

}  // namespace

std::vector<std::string> splitClientPath(const std::string& path) {
    std::vector<std::string> names;
    if (path.empty()) return names;
    checkCharacters(path);
    if (path.front() == '/') refuse("absolute path");
    std::size_t start = 0;
    while (true) {
        std::size_t slash = path.find('/', start);
        std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Also catches doubled and trailing slashes: "Docs/" gives "Docs" and then an empty name.
        if (name.empty()) refuse("empty name");
        if (name == "." || name == "..") refuse("\".\" or \"..\"");
        names.push_back(std::move(name));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return names;
}

std::string joinPath(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names) {
        if (!out.empty()) out += '/';
        out += n;
    }
    return out;
}

std::string nameKey(const std::string& name) {
    // The library allocates the result with malloc, hence `free`. It gives null on failure, and
    // the name then stands as its own key.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> nfc(
        utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(name.c_str())), &std::free);
    return nfc ? std::string(reinterpret_cast<const char*>(nfc.get())) : name;
}

}  // namespace zelu::testserver
