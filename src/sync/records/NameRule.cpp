/*
 * Checks names and paths and makes printable copies of them, all through one walk over the text's
 * characters. nameFault and pathFault look for a bad character in the whole text first and for an
 * empty, "." or ".." piece after that, so in "a//b" followed by a tab the tab is the fault
 * reported. shownName takes the same walk to its end, replacing the characters the checks refuse
 * instead of stopping at them.
 */
#include "sync/records/NameRule.h"

#include <utf8proc.h>

namespace zelu {

namespace {

bool isControl(utf8proc_int32_t codepoint) { return codepoint < 0x20 || (codepoint >= 0x7F && codepoint <= 0x9F); }

// Walks `text` a character at a time: `each(codepoint, character)` until it gives false,
// with a codepoint of -1 for a byte that does not start a valid character.
template <class Each>
void forEachCharacter(std::string_view text, Each each) {
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    utf8proc_ssize_t offset = 0;
    while (offset < size) {
        // Nearly every character of a path is ASCII, which needs no decoding.
        utf8proc_int32_t codepoint = bytes[offset];
        utf8proc_ssize_t length = 1;
        if (codepoint >= 0x80) {
            length = utf8proc_iterate(bytes + offset, size - offset, &codepoint);
            // Stepping a single byte past an invalid one keeps the walk moving and lets it pick up
            // again at the next valid character.
            if (length <= 0) codepoint = -1, length = 1;
        }
        if (!each(codepoint, text.substr(std::size_t(offset), std::size_t(length)))) return;
        offset += length;
    }
}

NameFault characterFault(std::string_view text) {
    NameFault fault = NameFault::None;
    forEachCharacter(text, [&fault](utf8proc_int32_t codepoint, std::string_view) {
        if (codepoint < 0) fault = NameFault::NotUTF8;
        else if (isControl(codepoint)) fault = NameFault::ControlCharacter;
        // Ends the walk at the first bad character, so a later one of another kind cannot
        // overwrite the fault.
        return fault == NameFault::None;
    });
    return fault;
}

bool isNoName(std::string_view piece) { return piece.empty() || piece == "." || piece == ".."; }

void appendCodepoint(std::string& out, utf8proc_int32_t codepoint) {
    utf8proc_uint8_t buffer[4];
    const auto length = utf8proc_encode_char(codepoint, buffer);
    out.append(reinterpret_cast<const char*>(buffer), std::size_t(length));
}

}  // namespace

NameFault nameFault(std::string_view name) {
    if (const NameFault fault = characterFault(name); fault != NameFault::None) return fault;
    return isNoName(name) ? NameFault::NoName : NameFault::None;
}

NameFault pathFault(std::string_view path) {
    if (const NameFault fault = characterFault(path); fault != NameFault::None) return fault;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        // When no slash is left, npos as the length takes the rest of the path. "a//b" gives an
        // empty piece at start 2 and "a/" one at its end, so both are NoName, as is the empty
        // path.
        if (isNoName(path.substr(start, end == std::string_view::npos ? end : end - start))) return NameFault::NoName;
        if (end == std::string_view::npos) return NameFault::None;
        start = end + 1;
    }
}

std::string shownName(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    forEachCharacter(text, [&shown](utf8proc_int32_t codepoint, std::string_view character) {
        if (codepoint < 0 || (codepoint >= 0x80 && codepoint <= 0x9F)) appendCodepoint(shown, 0xFFFD);
        else if (codepoint < 0x20) appendCodepoint(shown, 0x2400 + codepoint);
        else if (codepoint == 0x7F) appendCodepoint(shown, 0x2421);
        else shown.append(character);
        return true;
    });
    return shown;
}

}  // namespace zelu
