/*
 * Turns paths into NFC keys, compares texts by those keys and splits paths into pieces. ASCII text
 * takes a shortcut past utf8proc wherever the answer is already certain.
 */
#include "sync/records/PathKeys.h"

#include <cstdlib>

#include <utf8proc.h>

namespace zelu {

namespace {

bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace

std::string pathKey(std::string_view text) {
    // Almost every path is ASCII, whose NFC form is itself; skip the library call.
    if (isASCII(text)) return std::string(text);
    utf8proc_uint8_t* composed = nullptr;
    const auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                     static_cast<utf8proc_ssize_t>(text.size()), &composed,
                                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    // A negative length is an error, such as invalid UTF-8; the text then stands as its own key,
    // byte for byte.
    if (length < 0) return std::string(text);
    std::string result(reinterpret_cast<const char*>(composed), static_cast<std::size_t>(length));
    // utf8proc_map allocates its result with malloc, so the copy above is followed by free.
    std::free(composed);
    return result;
}

bool isComposedKey(std::string_view text) { return isASCII(text) || pathKey(text) == text; }

bool sameText(std::string_view a, std::string_view b) {
    if (a == b) return true;
    // Both must be ASCII for this shortcut: the Kelvin sign U+212A composes to a plain "K", so one
    // ASCII side can still match.
    if (isASCII(a) && isASCII(b)) return false;
    return pathKey(a) == pathKey(b);
}

int pathDepth(std::string_view path) { return static_cast<int>(pathPieces(path).size()); }

std::vector<std::string_view> pathPieces(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // After the last piece start becomes size + 1, which ends the loop; "/a//b/" gives "a" and
    // "b".
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) pieces.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace zelu
