#include "sync/records/RemotePathSafety.h"

#include <utf8proc.h>

namespace zelu {

namespace {

bool isSafePiece(std::string_view piece) { return !piece.empty() && piece != "." && piece != ".."; }

bool isPlainCodepoint(utf8proc_int32_t codepoint) {
    return codepoint >= 0x20 && !(codepoint >= 0x7F && codepoint <= 0x9F) && codepoint != '\\';
}

// Valid UTF-8 without C0, DEL or C1 control characters and without a backslash.
bool hasOnlyPlainCharacters(std::string_view text) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t offset = 0;
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    while (offset < size) {
        // Nearly every character of a listed path is ASCII, which needs no decoding.
        if (bytes[offset] < 0x80) {
            if (!isPlainCodepoint(bytes[offset++])) return false;
            continue;
        }
        utf8proc_int32_t codepoint = 0;
        const auto length = utf8proc_iterate(bytes + offset, size - offset, &codepoint);
        if (length <= 0 || !isPlainCodepoint(codepoint)) return false;
        offset += length;
    }
    return true;
}

}  // namespace

bool isSafeRemotePath(std::string_view path) {
    if (path.empty() || !hasOnlyPlainCharacters(path)) return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        if (!isSafePiece(path.substr(start, end == std::string_view::npos ? end : end - start))) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

}  // namespace zelu
