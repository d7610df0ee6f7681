#include "sync/local/RecoveryArea.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "sync/local/LocalCopy.h"
#include "sync/local/LocalPaths.h"
#include "sync/records/SyncErrors.h"

namespace zelu {

namespace {

// The folder that will hold a kept item, open, and the item's stamped name there.
struct RecoverySlot {
    FileDescriptor folder;
    std::string name;   // the item's own name
    std::string stamp;
    std::filesystem::path folderURL;

    // The n-th name for the item: the stamped name, then a counter inside the stamp.
    std::string candidate(int n) const { return stampedName(name, n == 1 ? stamp : stamp + " " + std::to_string(n)); }
};

// Copies of one path within one second share a stamp; a counter keeps them apart.
constexpr int kMaxCopiesPerSecond = 10000;

// The item's own folder and name, both below the root; an empty folder when a folder on
// the way is missing (so the item is too).
ItemPlace openLocalItem(int root, const std::string& path) {
    // Copying the recovery area into itself would never end.
    if (relativePieces(path).front() == recoveryFolderName) throw UnsafeLocalPathError(path);
    return openItemPlace(root, path, /*createFolders=*/false);
}

bool itemExists(const ItemPlace& item) {
    if (!item.folder) return false;
    struct stat st {};
    return ::fstatat(item.folder.get(), item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

RecoverySlot prepareSlot(const std::filesystem::path& rootPath, int root, const std::string& path,
                         const std::string& label) {
    std::vector<std::string> pieces = relativePieces(path);
    std::vector<std::string> chain{recoveryFolderName};
    for (std::string& piece : relativePieces(label)) chain.push_back(std::move(piece));
    chain.insert(chain.end(), pieces.begin(), pieces.end() - 1);

    std::filesystem::path folderURL = rootPath;
    for (const std::string& piece : chain) folderURL /= piece;
    return {openFolderChain(root, chain, /*create=*/true, path), pieces.back(),
            conflictStamp(std::chrono::system_clock::now()), std::move(folderURL)};
}

// Runs `place(name)` with the slot's names in turn until one is not taken yet.
template <class Place>
void placeUnderFreeName(const RecoverySlot& slot, Place place) {
    for (int n = 1;; ++n) {
        try {
            place(slot.candidate(n));
            return;
        } catch (const std::filesystem::filesystem_error& e) {
            if (e.code() != std::errc::file_exists || n == kMaxCopiesPerSecond) throw;
        }
    }
}

}  // namespace

std::string conflictStamp(std::chrono::system_clock::time_point time) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &utc);
    return text;
}

std::string stampedName(const std::string& name, const std::string& stamp) {
    auto dot = name.rfind('.');
    bool hasExtension = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    std::string base = hasExtension ? name.substr(0, dot) : name;
    std::string suffix = " (ZELU conflict " + stamp + ")";
    return hasExtension ? base + suffix + name.substr(dot) : base + suffix;
}

std::filesystem::path recoveryPlace(const std::filesystem::path& rootPath, int root, const std::string& path,
                                    const std::string& label) {
    RecoverySlot slot = prepareSlot(rootPath, root, path, label);
    for (int n = 1;; ++n) {
        struct stat st {};
        const std::string name = slot.candidate(n);
        if (::fstatat(slot.folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || n == kMaxCopiesPerSecond)
            return slot.folderURL / name;
    }
}

void copyToRecovery(const std::filesystem::path& rootPath, int root, const std::string& path,
                    const std::string& label) {
    ItemPlace item = openLocalItem(root, path);
    if (!itemExists(item)) return;
    RecoverySlot slot = prepareSlot(rootPath, root, path, label);
    placeUnderFreeName(slot, [&](const std::string& name) {
        copyItem(item.folder.get(), item.name, slot.folder.get(), name, path);
    });
}

void moveToRecovery(const std::filesystem::path& rootPath, int root, const std::string& path,
                    const std::string& label) {
    ItemPlace item = openLocalItem(root, path);
    if (!itemExists(item)) return;
    RecoverySlot slot = prepareSlot(rootPath, root, path, label);
    placeUnderFreeName(slot, [&](const std::string& name) {
        moveItem(item.folder.get(), item.name, slot.folder.get(), name, path);
    });
}

}  // namespace zelu
