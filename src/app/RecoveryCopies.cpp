/*
 * Looks up items below a binding's folder without being led elsewhere by the path's text or by
 * links on disk. Each lookup first checks the text with staysBelow, then walks the real folders
 * with reachedWithoutLinks, since a harmless-looking name can still be a link. Failures come back
 * as an empty result.
 */
#include "app/RecoveryCopies.h"

#include <system_error>

#include "sync/local/RecoveryArea.h"

namespace zelu {

namespace fs = std::filesystem;

namespace {

// A relative path that names something below its base: no root, no "." or "..".
bool staysBelow(const fs::path& relative) {
    if (relative.empty() || relative.has_root_path()) return false;
    for (const fs::path& piece : relative)
        if (piece == "." || piece == "..") return false;
    return true;
}

// Every piece from `folder` down to `relative` exists and none is a link.
bool reachedWithoutLinks(const fs::path& folder, const fs::path& relative) {
    std::error_code error;
    // is_directory follows links, so the link test has to come first. With an empty `relative`
    // this is the whole check, which nearestFolderOf uses for the folder itself.
    if (fs::is_symlink(folder, error) || !fs::is_directory(folder, error)) return false;
    fs::path at = folder;
    for (const fs::path& piece : relative) {
        at /= piece;
        const fs::file_status status = fs::symlink_status(at, error);
        if (error || !fs::exists(status) || fs::is_symlink(status)) return false;
    }
    return true;
}

}  // namespace

std::string findRecoveryCopy(const fs::path& folder, const std::string& path) {
    const fs::path relative(path);
    if (!staysBelow(relative)) return {};
    // The stamped name around a marker gives what comes before and after any stamp.
    const std::string marker = "\x01";
    // For "a.txt" this leaves "a (ZELU conflict " before the stamp and ").txt" after it.
    const std::string pattern = stampedName(relative.filename().string(), marker);
    const std::string before = pattern.substr(0, pattern.find(marker));
    const std::string after = pattern.substr(pattern.find(marker) + marker.size());

    const fs::path area = folder / recoveryFolderName;
    std::error_code error;
    std::string newest, newestStamp;
    // A missing recovery folder sets `error` and gives an empty loop, hence "".
    for (const fs::directory_entry& label : fs::directory_iterator(area, error)) {
        if (!label.is_directory(error) || label.is_symlink(error)) continue;
        const fs::path parent = label.path().filename() / relative.parent_path();
        if (!reachedWithoutLinks(area, parent)) continue;
        for (const fs::directory_entry& item : fs::directory_iterator(area / parent, error)) {
            const std::string name = item.path().filename().string();
            // The length test keeps the two parts from matching the same characters in a short
            // name.
            if (name.size() < before.size() + after.size() || !name.starts_with(before) || !name.ends_with(after))
                continue;
            // Stamps are UTC times written so that a later one sorts after.
            std::string stamp = name.substr(before.size());
            // `stamp` still carries the ending, which is the same for all candidates and does not
            // disturb the order. The comparison runs across all label folders, and on a tie the
            // first one found stays.
            if (!newest.empty() && stamp <= newestStamp) continue;
            newestStamp = std::move(stamp);
            newest = (fs::path(recoveryFolderName) / parent / name).string();
        }
    }
    return newest;
}

std::optional<fs::path> placeInside(const fs::path& folder, const std::string& relative) {
    const fs::path path(relative);
    if (!staysBelow(path) || !reachedWithoutLinks(folder, path)) return std::nullopt;
    return folder / path;
}

std::optional<fs::path> nearestFolderOf(const fs::path& folder, const std::string& relative) {
    fs::path path(relative);
    if (!staysBelow(path)) return reachedWithoutLinks(folder, {}) ? std::optional(folder) : std::nullopt;
    // For "a/b/c.txt" this tries a/b, then a; the parent of "a" is empty, which ends the loop and
    // leaves `folder` itself.
    for (path = path.parent_path(); !path.empty(); path = path.parent_path()) {
        std::error_code error;
        // reachedWithoutLinks also accepts a plain file, so the directory test is still needed.
        if (reachedWithoutLinks(folder, path) && fs::is_directory(folder / path, error)) return folder / path;
    }
    return reachedWithoutLinks(folder, {}) ? std::optional(folder) : std::nullopt;
}

}  // namespace zelu
