// Descriptor-based steps through the local tree that never follow a symbolic link below
// the root. A path is resolved by the kernel in one call (openat2 with RESOLVE_BENEATH |
// RESOLVE_NO_SYMLINKS) where it can, else one folder at a time with O_NOFOLLOW; either
// way a link planted inside the root, at any moment, can never lead the engine outside
// it. Changes are then made with mkdirat, renameat2 and unlinkat on the open parent.
//
//   FileDescriptor root = openRootFolder(engineRoot);
//   ItemPlace place = openItemPlace(root.get(), "Docs/Q1/report.pdf", /*createFolders=*/true);
//   // then openat(place.folder.get(), place.name.c_str(), O_NOFOLLOW | ...)
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zelu {

// Owns one open file descriptor; -1 means none.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { int fd = fd_; fd_ = -1; return fd; }

private:
    int fd_ = -1;
};

// Throws std::filesystem::filesystem_error for `error` (an errno value) about `path`.
[[noreturn]] void throwFileError(const std::string& what, const std::filesystem::path& path, int error);

// The bound folder, opened once per pass; every local step of the pass works from this
// descriptor and the root's path is never resolved again. The rule for links: the folders
// above the bound folder are the system's layout and are followed (/home may be a link),
// but the bound folder itself must be a folder, never a link: a link at the bound path
// is not followed (the pass stops and says which folder to bind instead), so swapping
// the folder for a link leads nowhere. Throws LocalRootError (missing, not a folder, a
// link, unreadable).
FileDescriptor openRootFolder(const std::filesystem::path& root);

// A descriptor a step borrows or owns: the pass's root while a pass runs, else one
// opened for the step alone.
class RootFolder {
public:
    explicit RootFolder(int borrowed) : fd_(borrowed) {}
    explicit RootFolder(FileDescriptor owned) : owned_(std::move(owned)), fd_(owned_.get()) {}
    int get() const { return fd_; }

private:
    FileDescriptor owned_;
    int fd_;
};

// "a/b/c" -> {"a", "b", "c"}; refuses an empty path, a leading "/", and empty, "." and
// ".." pieces with UnsafeLocalPathError.
std::vector<std::string> relativePieces(const std::string& relativePath);

// Opens the folders `pieces` one below the other, starting at `base`. With `create`,
// missing folders are made (mode 0777 before umask, or `mode`); without it a missing
// folder gives an empty FileDescriptor. A symbolic link on the way throws
// UnsafeLocalPathError naming `shownPath`; any other failure throws filesystem_error.
FileDescriptor openFolderChain(int base, const std::vector<std::string>& pieces, bool create,
                               const std::string& shownPath, unsigned mode = 0777);

// An item's open parent folder and its name there. `folder` is empty when a folder on
// the way is missing (and `createFolders` is false).
struct ItemPlace {
    FileDescriptor folder;
    std::string name;
};

// The place of `relativePath` below `root`; the rules of openFolderChain apply to the
// folders on the way, and the path is shown as given.
ItemPlace openItemPlace(int root, const std::string& relativePath, bool createFolders);

// Makes folders below an open root, parents before children, without reopening the
// whole chain for each: the folder made last stays open, so its child costs one
// mkdirat and one openat, and a chain of any depth costs time in proportion to its
// length. The rules of openFolderChain apply; an existing folder is fine.
//
//   FolderMaker maker(root.get());
//   for (const std::string& path : {"a", "a/b", "a/b/c"}) maker.make(path);
class FolderMaker {
public:
    explicit FolderMaker(int root) : root_(root) {}
    void make(const std::string& relativePath);

private:
    int root_;
    std::string lastPath_;
    FileDescriptor last_;
};

// True when `name` inside `folder` is a symbolic link (not followed).
bool isSymbolicLink(int folder, const std::string& name);

// Whether the kernel's one-call resolution is tried; off, every path is walked one
// folder at a time, as on kernels without it. For tests of the walk.
void useKernelPathResolution(bool on);

}  // namespace zelu
