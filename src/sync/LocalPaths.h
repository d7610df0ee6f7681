// Descriptor-based steps through the local tree that never follow a symbolic link below
// the root: every folder on the way is opened with O_NOFOLLOW, so a link planted inside
// the root (or a path piece such as "..") can never lead the engine outside it.
//
//   FileDescriptor root = openRootFolder(engineRoot);
//   FileDescriptor parent = openFolderChain(root.get(), {"Docs", "Q1"}, /*create=*/true, "Docs/Q1");
//   // then openat(parent.get(), "report.pdf", O_NOFOLLOW | ...)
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

// The root as the user chose it (a link in the root's own path is followed).
// Throws filesystem_error.
FileDescriptor openRootFolder(const std::filesystem::path& root);

// "a/b/c" -> {"a", "b", "c"}; refuses an empty path, a leading "/", and empty, "." and
// ".." pieces with UnsafeLocalPathError.
std::vector<std::string> relativePieces(const std::string& relativePath);

// Opens the folders `pieces` one below the other, starting at `base`. With `create`,
// missing folders are made (mode 0777 before umask, or `mode`); without it a missing
// folder gives an empty FileDescriptor. A symbolic link on the way throws
// UnsafeLocalPathError naming `shownPath`; any other failure throws filesystem_error.
FileDescriptor openFolderChain(int base, const std::vector<std::string>& pieces, bool create,
                               const std::string& shownPath, unsigned mode = 0777);

// True when `name` inside `folder` is a symbolic link (not followed).
bool isSymbolicLink(int folder, const std::string& name);

}  // namespace zelu
