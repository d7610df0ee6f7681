/*
 * Puts a local item into the recovery folder by copying or moving it under a time-stamped name.
 * Both operations open the root, find the item below it, and return quietly when nothing is there.
 * Only then do they prepare a destination, so a missing item leaves no empty recovery folders
 * behind. The copy or move itself works on open folder descriptors and leaf names rather than on
 * full paths.
 */
#include "sync/RecoveryArea.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "sync/LocalCopy.h"
#include "sync/LocalPaths.h"
#include "sync/SyncEngine.h"
#include "sync/SyncErrors.h"

namespace zelu {

namespace {

// Where one item goes: the open folder that will hold it and its stamped name there.
struct RecoverySlot {
    FileDescriptor folder;
    std::string name;
    std::filesystem::path url;
};

// The item's own folder and name, both below the root; an empty folder when a folder on
// the way is missing (so the item is too).
struct LocalItem {
    FileDescriptor parent;
    std::vector<std::string> pieces;
};

LocalItem openLocalItem(int root, const std::string& path) {
    std::vector<std::string> pieces = relativePieces(path);
    // Copying the recovery area into itself would never end.
    if (pieces.front() == recoveryFolderName) throw UnsafeLocalPathError(path);
    std::vector<std::string> parents(pieces.begin(), pieces.end() - 1);
    // The parent names were copied out first because the pieces are moved into the result here.
    return {openFolderChain(root, parents, /*create=*/false, path), std::move(pieces)};
}

bool itemExists(const LocalItem& item) {
    if (!item.parent) return false;
    struct stat st {};
    // The entry itself is examined, so a symbolic link counts as existing even when its target is
    // gone.
    return ::fstatat(item.parent.get(), item.pieces.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// With path "docs/a.txt" and label "remote-deleted", the chain is .zelu-conflicts, remote-deleted,
// docs, and the stamped form of "a.txt" goes inside it.
RecoverySlot prepareSlot(const std::filesystem::path& rootPath, int root, const std::string& path,
                         const std::string& label) {
    std::vector<std::string> pieces = relativePieces(path);
    std::vector<std::string> chain{recoveryFolderName};
    for (std::string& piece : relativePieces(label)) chain.push_back(std::move(piece));
    chain.insert(chain.end(), pieces.begin(), pieces.end() - 1);

    std::string name = stampedName(pieces.back(), conflictStamp(std::chrono::system_clock::now()));
    std::filesystem::path url = rootPath;
    for (const std::string& piece : chain) url /= piece;
    url /= name;
    return {openFolderChain(root, chain, /*create=*/true, path), std::move(name), std::move(url)};
}

}  // namespace

std::string conflictStamp(std::chrono::system_clock::time_point time) {
    // Flooring first fixes the second before conversion: 53.9 becomes 53, and times before 1970 go
    // to the earlier second.
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &utc);
    return text;
}

std::string stampedName(const std::string& name, const std::string& stamp) {
    auto dot = name.rfind('.');
    // In "report.final.pdf" the last dot is at 12 of 16 characters, so ".pdf" is split off; ".env"
    // fails with its dot at 0, "notes." because 5 + 1 equals its size.
    bool hasExtension = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    std::string base = hasExtension ? name.substr(0, dot) : name;
    std::string suffix = " (ZELU conflict " + stamp + ")";
    return hasExtension ? base + suffix + name.substr(dot) : base + suffix;
}

// Asking for the location also creates its folders, and the stamp is that of this call.
std::filesystem::path SyncEngine::conflictURL(const std::string& path, const std::string& label) const {
    FileDescriptor root = openRootFolder(root_);
    return prepareSlot(root_, root.get(), path, label).url;
}

void SyncEngine::preserveLocal(const std::string& path, const std::string& label) const {
    FileDescriptor root = openRootFolder(root_);
    LocalItem item = openLocalItem(root.get(), path);
    if (!itemExists(item)) return;
    RecoverySlot slot = prepareSlot(root_, root.get(), path, label);
    copyItem(item.parent.get(), item.pieces.back(), slot.folder.get(), slot.name, path);
}

void SyncEngine::quarantineLocal(const std::string& path) const {
    FileDescriptor root = openRootFolder(root_);
    LocalItem item = openLocalItem(root.get(), path);
    if (!itemExists(item)) return;
    RecoverySlot slot = prepareSlot(root_, root.get(), path, "remote-deleted");
    moveItem(item.parent.get(), item.pieces.back(), slot.folder.get(), slot.name, path);
}

}  // namespace zelu
