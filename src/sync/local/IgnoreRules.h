// The ignore rules of one binding: the built-in list of temporary files (unless the
// binding turned it off), then the lines of the ".zeluignore" file at the bound folder's
// root. The last pattern that matches a path decides, so the file can re-include ("!")
// what the built-in list leaves out. A folder left out takes everything below it along:
// nothing below it can be re-included (as in gitignore).
//
// The ".zeluignore" file at the root is never left out, whatever the patterns say: it
// carries the rules to the binding's other computers.
//
//   IgnoreRules rules = IgnoreRules::forBinding(root, /*withDefaults=*/true);
//   rules.leavesOut("src/.main.c.swp", /*isFolder=*/false);   // true
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sync/local/IgnorePattern.h"

namespace zelu {

// Name of the rules file at a bound folder's root.
inline constexpr std::string_view ignoreFileName = ".zeluignore";

// The built-in patterns: editors' swap and backup files, office programs' lock and
// owner files, partial downloads and half-written saves.
std::span<const std::string_view> defaultIgnorePatterns();

class IgnoreRules {
public:
    IgnoreRules() = default;
    // The patterns of `text`, one a line, after those of `withDefaults`.
    static IgnoreRules parse(std::string_view text, bool withDefaults = false);
    // The rules of the bound folder at `root`: the built-in list if asked for, then its
    // ".zeluignore" when it is a readable regular file (a missing or unreadable one adds
    // nothing; a link is not followed).
    static IgnoreRules forBinding(const std::filesystem::path& root, bool withDefaults);

    bool empty() const { return patterns_.empty(); }
    std::size_t size() const { return patterns_.size(); }

    // The verdict on `path` itself, its folders not looked at: whether the last pattern
    // that matches leaves it out.
    bool leavesOutItself(std::string_view path, bool isFolder) const;
    // Whether `path` or any folder above it is left out.
    bool leavesOut(std::string_view path, bool isFolder) const;
    // The same, the verdicts on the folders above it kept in `folders` for the next
    // path: a pass asks about every path, and most share their folders (paths in key
    // order share them with the path before, which is not looked up again).
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    struct FolderVerdicts {
        std::unordered_map<std::string, bool, TextHash, std::equal_to<>> known;
        std::string lastKept;  // the folder of the last path asked about, none of its folders left out
    };
    bool leavesOut(std::string_view path, bool isFolder, FolderVerdicts& folders) const;

private:
    void add(std::string_view text);

    std::vector<IgnorePattern> patterns_;
};

}  // namespace zelu
