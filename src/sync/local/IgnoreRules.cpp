#include "sync/local/IgnoreRules.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace zelu {

namespace {

// Keep in step with the list in README.md.
constexpr std::array<std::string_view, 16> defaults{
    "*.swp",            // vim's swap files
    "*.swo",            //
    "*~",               // backups of many editors
    ".#*",              // emacs' lock links
    "\\#*#",            // emacs' autosaves
    "*.kate-swp",       // kate's swap files
    ".~lock.*#",        // LibreOffice's lock files
    "~$*",              // Microsoft Office's owner files
    "~*.tmp",           // Microsoft Office's saves in progress
    ".goutputstream-*", // GLib's saves in progress
    "*.part",           // partial downloads (Firefox and others)
    "*.partial",        //
    "*.crdownload",     // partial downloads (Chromium browsers)
    ".fuse_hidden*",    // files deleted while open on a FUSE mount
    ".nfs[0-9a-f]*",    // the same on NFS
    ".Trash-*/",        // a desktop's trash on a removable disk
};

// Reads a regular file without following a link; empty when there is none to read.
std::string readRulesFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    std::string text;
    std::array<char, 8192> buffer{};
    constexpr std::size_t limit = 1 << 20;  // a rules file has no reason to be larger
    while (text.size() < limit) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer.data(), std::size_t(got));
    }
    ::close(fd);
    return text;
}

bool isRulesFile(std::string_view path) { return path == ignoreFileName; }

}  // namespace

std::span<const std::string_view> defaultIgnorePatterns() { return defaults; }

IgnoreRules IgnoreRules::parse(std::string_view text, bool withDefaults) {
    IgnoreRules rules;
    if (withDefaults)
        for (std::string_view line : defaults) rules.add(line);
    rules.add(text);
    return rules;
}

IgnoreRules IgnoreRules::forBinding(const std::filesystem::path& root, bool withDefaults) {
    return parse(readRulesFile(root / ignoreFileName), withDefaults);
}

void IgnoreRules::add(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (std::optional<IgnorePattern> pattern = IgnorePattern::parse(text.substr(0, end)))
            patterns_.push_back(std::move(*pattern));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

bool IgnoreRules::leavesOutItself(std::string_view path, bool isFolder) const {
    if (isRulesFile(path)) return false;
    const std::size_t slash = path.rfind('/');
    const std::string_view lastName = slash == std::string_view::npos ? path : path.substr(slash + 1);
    for (auto pattern = patterns_.rbegin(); pattern != patterns_.rend(); ++pattern)
        if (pattern->matches(path, lastName, isFolder)) return !pattern->reincludes();
    return false;
}

bool IgnoreRules::leavesOut(std::string_view path, bool isFolder) const {
    if (patterns_.empty()) return false;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
        if (leavesOutItself(path.substr(0, slash), /*isFolder=*/true)) return true;
    return leavesOutItself(path, isFolder);
}

bool IgnoreRules::leavesOut(std::string_view path, bool isFolder, FolderVerdicts& folders) const {
    if (patterns_.empty()) return false;
    const std::size_t last = path.rfind('/');
    if (last != std::string_view::npos && path.substr(0, last) != folders.lastKept) {
        for (std::size_t slash = path.find('/'); slash <= last; slash = path.find('/', slash + 1)) {
            const std::string_view folder = path.substr(0, slash);
            auto known = folders.known.find(folder);
            if (known == folders.known.end()) known = folders.known.emplace(folder, leavesOutItself(folder, true)).first;
            if (known->second) return true;
        }
        folders.lastKept.assign(path.substr(0, last));
    }
    return leavesOutItself(path, isFolder);
}

}  // namespace zelu
