// The glob is matched by hand: no library packaged for the system matches gitignore's
// `**` on paths without a repository around it, and POSIX fnmatch() knows no `**`.
// `?` and classes take one character (a whole UTF-8 sequence), not one byte.
#include "sync/local/IgnorePattern.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <utility>

#include "sync/records/PathKeys.h"

namespace zelu {

namespace {

// One character of UTF-8 text at `at`: its code point and its length in bytes. A byte
// that begins no valid sequence is a character of its own.
std::pair<char32_t, std::size_t> characterAt(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length <= 1 || at + length > text.size()) return {lead, 1};
    char32_t point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next >> 6) != 0x2) return {lead, 1};
        point = (point << 6) | (next & 0x3F);
    }
    return {point, length};
}

struct NamedClass {
    std::string_view name;
    int (*test)(int);
};

constexpr std::array<NamedClass, 12> namedClasses{{{"alnum", ::isalnum},
                                                   {"alpha", ::isalpha},
                                                   {"blank", ::isblank},
                                                   {"cntrl", ::iscntrl},
                                                   {"digit", ::isdigit},
                                                   {"graph", ::isgraph},
                                                   {"lower", ::islower},
                                                   {"print", ::isprint},
                                                   {"punct", ::ispunct},
                                                   {"space", ::isspace},
                                                   {"upper", ::isupper},
                                                   {"xdigit", ::isxdigit}}};

// Whether ASCII `point` is of the class named `name`; a name not known matches nothing.
bool inNamedClass(std::string_view name, char32_t point) {
    if (point >= 0x80) return false;
    for (const NamedClass& named : namedClasses)
        if (named.name == name) return named.test(int(point)) != 0;
    return false;
}

// The class that opens at `pattern[at]` ("["): whether `point` is in it, and where the
// pattern goes on after its "]". Nothing when the class is never closed.
std::optional<std::pair<bool, std::size_t>> matchClass(std::string_view pattern, std::size_t at, char32_t point) {
    std::size_t p = at + 1;
    const bool negated = p < pattern.size() && (pattern[p] == '!' || pattern[p] == '^');
    if (negated) ++p;
    bool found = false;
    for (bool first = true; p < pattern.size(); first = false) {
        if (pattern[p] == ']' && !first) return std::pair{found != negated, p + 1};
        if (pattern.compare(p, 2, "[:") == 0) {
            const std::size_t close = pattern.find(":]", p + 2);
            if (close == std::string_view::npos) return std::nullopt;
            found = found || inNamedClass(pattern.substr(p + 2, close - p - 2), point);
            p = close + 2;
            continue;
        }
        if (pattern[p] == '\\' && p + 1 < pattern.size()) ++p;
        auto [low, lowLength] = characterAt(pattern, p);
        p += lowLength;
        char32_t high = low;
        if (p + 1 < pattern.size() && pattern[p] == '-' && pattern[p + 1] != ']') {
            ++p;
            if (pattern[p] == '\\' && p + 1 < pattern.size()) ++p;
            auto [end, endLength] = characterAt(pattern, p);
            high = end;
            p += endLength;
        }
        found = found || (low <= point && point <= high);
    }
    return std::nullopt;
}

bool globFrom(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t);

// `**` at `p`, with a "/" or the start before it: the stars and the "/" after them match
// any number of whole folders (or, at the end, everything that is left).
std::optional<bool> doubleStar(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t) {
    std::size_t after = p;
    while (after < pattern.size() && pattern[after] == '*') ++after;
    if (after == pattern.size()) return true;
    if (pattern[after] != '/') return std::nullopt;
    if (globFrom(pattern, after + 1, text, t)) return true;
    for (std::size_t at = t; at < text.size(); ++at)
        if (text[at] == '/' && globFrom(pattern, after + 1, text, at + 1)) return true;
    return false;
}

// `*` at `p`: any run of characters within one name.
bool singleStar(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t) {
    while (p < pattern.size() && pattern[p] == '*') ++p;
    if (p == pattern.size()) return text.find('/', t) == std::string_view::npos;
    for (std::size_t at = t; at <= text.size(); ++at) {
        if (globFrom(pattern, p, text, at)) return true;
        if (at < text.size() && text[at] == '/') return false;
    }
    return false;
}

bool globFrom(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t) {
    while (p < pattern.size()) {
        const char c = pattern[p];
        if (c == '*') {
            const bool atBoundary = p == 0 || pattern[p - 1] == '/';
            if (atBoundary && p + 1 < pattern.size() && pattern[p + 1] == '*')
                if (std::optional<bool> folders = doubleStar(pattern, p, text, t)) return *folders;
            return singleStar(pattern, p, text, t);
        }
        if (t == text.size()) return false;
        if (c == '?' || c == '[') {
            if (text[t] == '/') return false;
            auto [point, length] = characterAt(text, t);
            if (c == '?') {
                ++p;
            } else {
                auto inClass = matchClass(pattern, p, point);
                if (!inClass || !inClass->first) return false;
                p = inClass->second;
            }
            t += length;
            continue;
        }
        if (c == '\\' && p + 1 < pattern.size()) ++p;
        if (pattern[p] != text[t]) return false;
        ++p;
        ++t;
    }
    return t == text.size();
}

bool isGlobCharacter(char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

bool hasGlobCharacter(std::string_view text) {
    for (char c : text)
        if (isGlobCharacter(c)) return true;
    return false;
}

// Trailing spaces end a line unless the last of them is escaped.
std::string_view withoutTrailingSpaces(std::string_view line) {
    while (!line.empty() && line.back() == ' ') {
        std::size_t backslashes = 0;
        for (std::size_t at = line.size() - 1; at > 0 && line[at - 1] == '\\'; --at) ++backslashes;
        if (backslashes % 2 == 1) break;
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

bool globMatches(std::string_view pattern, std::string_view text) { return globFrom(pattern, 0, text, 0); }

std::optional<IgnorePattern> IgnorePattern::parse(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') return std::nullopt;
    line = withoutTrailingSpaces(line);
    IgnorePattern pattern;
    if (!line.empty() && line.front() == '!') {
        pattern.negated_ = true;
        line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
        pattern.folderOnly_ = true;
        line.remove_suffix(1);
    }
    pattern.anchored_ = line.find('/') != std::string_view::npos;
    if (!line.empty() && line.front() == '/') line.remove_prefix(1);
    if (line.empty()) return std::nullopt;
    pattern.glob_ = pathKey(line);
    const std::string_view glob = pattern.glob_;
    if (!hasGlobCharacter(glob)) {
        pattern.shape_ = Shape::literal;
        pattern.literal_ = glob;
    } else if (glob.front() == '*' && !hasGlobCharacter(glob.substr(1))) {
        pattern.shape_ = Shape::suffix;
        pattern.literal_ = glob.substr(1);
    } else if (glob.back() == '*' && !hasGlobCharacter(glob.substr(0, glob.size() - 1))) {
        pattern.shape_ = Shape::prefix;
        pattern.literal_ = glob.substr(0, glob.size() - 1);
    }
    pattern.fixEnds();
    return pattern;
}

// A glob that begins with a plain or escaped character matches only text that begins
// with it; one that ends with a character other than a wildcard, a class's "]" or an
// escape's backslash, only text that ends with it. (Paths and patterns are both NFC, and
// the matcher compares such characters byte for byte.)
void IgnorePattern::fixEnds() {
    const std::string_view glob = glob_;
    if (!isGlobCharacter(glob.front())) firstByte_ = static_cast<unsigned char>(glob.front());
    else if (glob.front() == '\\' && glob.size() > 1) firstByte_ = static_cast<unsigned char>(glob[1]);
    const char last = glob.back();
    if (!isGlobCharacter(last) && last != ']') lastByte_ = static_cast<unsigned char>(last);
}

bool IgnorePattern::mayMatch(std::string_view text) const {
    if (text.empty()) return firstByte_ < 0 && lastByte_ < 0;
    return (firstByte_ < 0 || static_cast<unsigned char>(text.front()) == firstByte_) &&
           (lastByte_ < 0 || static_cast<unsigned char>(text.back()) == lastByte_);
}

bool IgnorePattern::matches(std::string_view path, bool isFolder) const {
    const std::size_t slash = path.rfind('/');
    return matches(path, slash == std::string_view::npos ? path : path.substr(slash + 1), isFolder);
}

bool IgnorePattern::matches(std::string_view path, std::string_view lastName, bool isFolder) const {
    if (folderOnly_ && !isFolder) return false;
    const std::string_view text = anchored_ ? path : lastName;
    return mayMatch(text) && matchesText(text);
}

// A suffix or prefix shape is matched by its fixed part, but its star still stops at "/"
// (which only an anchored pattern's text holds).
bool IgnorePattern::matchesText(std::string_view text) const {
    switch (shape_) {
    case Shape::literal:
        return text == literal_;
    case Shape::suffix:
        return text.ends_with(literal_) && text.find('/') >= text.size() - literal_.size();
    case Shape::prefix:
        return text.starts_with(literal_) && text.find('/', literal_.size()) == std::string_view::npos;
    case Shape::glob:
        break;
    }
    return globMatches(glob_, text);
}

}  // namespace zelu
