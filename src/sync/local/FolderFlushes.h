// Folders below a root that gained names since they were last flushed, flushed together:
// each once, however many files were renamed into it, so that landing many files costs
// one folder flush per folder rather than one per file. The folders on the way up to the
// root are flushed with them, since a folder made for a file lasts only with its own
// name in its parent.
//
//   FolderFlushes pending(root);
//   pending.add("Docs/Q1", folderFd);   // a file was just renamed into Docs/Q1
//   ...
//   pending.flushAll();                 // Docs/Q1, Docs and the root are on disk
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>

#include "sync/local/LocalPaths.h"

namespace zelu {

class FolderFlushes {
public:
    explicit FolderFlushes(std::filesystem::path root) : root_(std::move(root)) {}

    // `folder` (borrowed; a descriptor of its own is kept) is `relativeFolder` of the
    // root, "" for the root itself.
    void add(const std::string& relativeFolder, int folder);
    std::size_t size() const { return folders_.size(); }
    // Flushes every folder added and the folders above them, and forgets them all.
    // Throws the filesystem_error of the first that could not be flushed, after trying
    // the others.
    void flushAll();

private:
    void addParents();

    std::filesystem::path root_;
    std::map<std::string, FileDescriptor> folders_;  // by path below the root
};

}  // namespace zelu
