// One line of an ignore file in gitignore syntax, parsed once and matched against
// relative paths many times.
//
// Syntax: `*` matches anything but "/", `?` one character but "/", `[a-z]`, `[!a-z]`,
// `[^a-z]` and `[[:alpha:]]` one character of a class; `**` between slashes (or at
// either end) matches any number of folders; "\" makes the next character literal. A
// leading "!" re-includes, a trailing "/" matches folders only, a "/" at the start or in
// the middle anchors the pattern at the root; without one, the pattern matches the last
// name of a path at any depth. Blank lines and lines starting with "#" are not patterns;
// trailing spaces are dropped unless escaped.
//
// Paths are keys (PathKeys.h): NFC, "/"-separated, no leading or trailing "/". The
// pattern is brought to NFC too, so either spelling of a letter matches both.
//
//   std::optional<IgnorePattern> p = IgnorePattern::parse("build/");
//   p->matches("src/build", /*isFolder=*/true);   // true
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelu {

class IgnorePattern {
public:
    // Nothing for a blank line or a comment.
    static std::optional<IgnorePattern> parse(std::string_view line);

    // Whether the pattern names `path` itself (not what lies above it).
    bool matches(std::string_view path, bool isFolder) const;
    // The same, with the path's last name already split off: the rules try every pattern
    // on one path.
    bool matches(std::string_view path, std::string_view lastName, bool isFolder) const;
    // Whether a match re-includes instead of leaving out ("!").
    bool reincludes() const { return negated_; }

private:
    // How the glob is matched: most ignore lines are a plain name, "*.ext" or "name*",
    // which need no general matching.
    enum class Shape { literal, suffix, prefix, glob };

    IgnorePattern() = default;
    bool matchesText(std::string_view text) const;
    // A quick refusal: the byte the matched text must begin or end with, where the glob
    // fixes it (most paths meet no ignore pattern, and most fail on these bytes alone).
    bool mayMatch(std::string_view text) const;
    void fixEnds();

    std::string glob_;     // without "!", the anchoring "/" and the trailing "/"
    std::string literal_;  // the fixed part, for the shapes other than glob
    Shape shape_ = Shape::glob;
    bool negated_ = false;
    bool folderOnly_ = false;
    bool anchored_ = false;  // matched against the whole path, not the last name
    int firstByte_ = -1, lastByte_ = -1;  // -1: any
};

// Whether `text` matches the glob `pattern` (the syntax above, without "!" and the
// anchoring rules): `*` and `?` never match "/", `**` between slashes matches folders.
bool globMatches(std::string_view pattern, std::string_view text);

}  // namespace zelu
