/*
 * Opens folders below a root one piece at a time, holding each by descriptor, so that a folder
 * renamed or replaced by a link during the walk cannot redirect the next step. Path text is split
 * and checked by relativePieces, and openFolderChain then walks the pieces. FileDescriptor closes
 * what it owns, on the error paths too.
 */
#include "sync/LocalPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "sync/SyncErrors.h"

namespace zelu {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test, moving an object onto itself would close the descriptor it goes on
    // holding.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

void throwFileError(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

FileDescriptor openRootFolder(const std::filesystem::path& root) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throwFileError("cannot open folder", root, errno);
    return FileDescriptor(fd);
}

// For "Docs/Q1" the first slash is at 4, giving "Docs", and the search resumes at 5 for "Q1".
// "Docs/" and "a//b" are refused because they yield an empty piece.
std::vector<std::string> relativePieces(const std::string& relativePath) {
    if (relativePath.empty() || relativePath.front() == '/') throw UnsafeLocalPathError(relativePath);
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    while (true) {
        auto slash = relativePath.find('/', start);
        std::string piece = relativePath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (piece.empty() || piece == "." || piece == "..") throw UnsafeLocalPathError(relativePath);
        pieces.push_back(std::move(piece));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return pieces;
}

// A failed lookup also gives false, so a missing name does not count as a link.
bool isSymbolicLink(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

FileDescriptor openFolderChain(int base, const std::vector<std::string>& pieces, bool create,
                               const std::string& shownPath, unsigned mode) {
    // Works on a duplicate, as the loop closes each folder once the next is open and the caller's
    // base must stay open. With no pieces the duplicate itself is returned.
    FileDescriptor current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    if (!current) throwFileError("cannot open folder", shownPath, errno);
    for (const std::string& piece : pieces) {
        int fd = ::openat(current.get(), piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            if (!create) return FileDescriptor();
            // EEXIST means that someone else made the item first; the second open still checks
            // that it is a folder and not a link.
            if (::mkdirat(current.get(), piece.c_str(), mode) != 0 && errno != EEXIST)
                throwFileError("cannot create folder", shownPath, errno);
            fd = ::openat(current.get(), piece.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            // Saved at once, because the link check below makes a system call that can change
            // errno.
            int error = errno;
            // ENOTDIR also comes from a regular file in the way, so the item itself is looked at
            // before it is called a link.
            if ((error == ELOOP || error == ENOTDIR) && isSymbolicLink(current.get(), piece))
                throw UnsafeLocalPathError(shownPath);
            throwFileError("cannot open folder", shownPath, error);
        }
        current = FileDescriptor(fd);
    }
    return current;
}

}  // namespace zelu
