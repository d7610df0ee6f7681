/*
 * Gathers descriptors of folders, keyed by path, then opens the ancestors still lacking and calls
 * fsync on the whole set. Each descriptor is a duplicate, so a caller may close its own right
 * after add. flushAll empties the map even when a flush failed, so a folder must be added again to
 * be tried again.
 */
#include "sync/local/FolderFlushes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace zelu {

void FolderFlushes::add(const std::string& relativeFolder, int folder) {
    if (folders_.contains(relativeFolder)) return;
    FileDescriptor own(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!own) throwFileError("cannot open folder", root_ / relativeFolder, errno);
    folders_.emplace(relativeFolder, std::move(own));
}

namespace {

std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

// The parents are opened from the root as they are now, without following a link.
void FolderFlushes::addParents() {
    std::map<std::string, FileDescriptor> parents;
    for (const auto& added : folders_)
        for (std::string path = added.first; !path.empty();) {
            path = parentOf(path);
            // Climbing stops at a path already held or queued, since the walk from that entry
            // covers the rest: once "a/b" has queued "a" and "", "a/c" stops at "a".
            if (folders_.contains(path) || !parents.emplace(path, FileDescriptor()).second) break;
        }
    if (parents.empty()) return;
    FileDescriptor root = openRootFolder(root_);
    for (auto& [path, folder] : parents) {
        folder = path.empty() ? FileDescriptor(::fcntl(root.get(), F_DUPFD_CLOEXEC, 0))
                              : openFolderChain(root.get(), relativePieces(path), false, path);
        if (folder) folders_.emplace(path, std::move(folder));  // one gone meanwhile has nothing to keep
    }
}

void FolderFlushes::flushAll() {
    std::exception_ptr first;
    try {
        addParents();
    } catch (...) {
        first = std::current_exception();
    }
    for (const auto& [path, folder] : folders_) {
        // fsync stands first in the condition so that it still runs for the remaining folders once
        // an error is held.
        if (::fsync(folder.get()) == 0 || first) continue;
        try {
            throwFileError("cannot flush folder", root_ / path, errno);
        } catch (...) {
            first = std::current_exception();
        }
    }
    folders_.clear();
    if (first) std::rethrow_exception(first);
}

}  // namespace zelu
