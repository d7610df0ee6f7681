/*
 * Turns relative paths into open folder descriptors, so later steps can act on a name inside an
 * open parent. A path is split and checked first, then openFolderChain tries a single kernel call
 * and falls back to a walk that opens one folder at a time. The walk also takes over when folders
 * have to be made, because the kernel call here just opens. FolderMaker adds a shortcut by keeping
 * the last folder open between calls. Whether the kernel call is tried is one flag shared by the
 * whole process.
 */
#include "sync/local/LocalPaths.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "sync/records/SyncErrors.h"

namespace zelu {

namespace {

constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::atomic<bool> kernelResolution{true};

std::string joined(const std::vector<std::string>& pieces) {
    std::string path;
    for (const std::string& piece : pieces) {
        // The separator goes between pieces and not in front: {"a", "b"} gives "a/b". A leading
        // "/" would make the path absolute, which RESOLVE_BENEATH refuses.
        if (!path.empty()) path += '/';
        path += piece;
    }
    return path;
}

// What one openat2 call made of a folder path.
enum class Resolved { Opened, Missing, Unsupported };

// Opens `path` below `base` in one call that refuses every link and every way out of
// `base`. Unsupported: no such call here, or a path the call cannot take (too long, or
// renames racing with it); the caller then walks the path itself.
Resolved resolveBeneath(int base, const std::string& path, FileDescriptor& out, const std::string& shown) {
    // Relaxed order is enough: a thread that reads an old value makes one more call and gets
    // ENOSYS itself.
    if (!kernelResolution.load(std::memory_order_relaxed)) return Resolved::Unsupported;
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    for (int attempt = 0; attempt < 3; ++attempt) {
        long fd = ::syscall(SYS_openat2, base, path.c_str(), &how, sizeof how);
        if (fd >= 0) {
            out = FileDescriptor(int(fd));
            return Resolved::Opened;
        }
        switch (errno) {
        case EAGAIN:
        case EINTR:
            // Continues the for loop, not the switch. After three such results the function
            // reports Unsupported, so a busy tree ends in the walk and not in an error.
            continue;
        case ENOENT:
            return Resolved::Missing;
        case ELOOP:
        case EXDEV:
            throw UnsafeLocalPathError(shown);
        case ENOSYS:
            // A kernel without the call will not gain it while the process runs, so later paths go
            // straight to the walk. The cases below concern one path or call and leave the flag
            // on.
            kernelResolution = false;
            return Resolved::Unsupported;
        case E2BIG:
        case EINVAL:
        case EPERM:
        case ENAMETOOLONG:
            return Resolved::Unsupported;
        default:
            throwFileError("cannot open folder", shown, errno);
        }
    }
    return Resolved::Unsupported;
}

// One folder of `parent`, opened with O_NOFOLLOW and, with `create`, made when missing;
// an empty FileDescriptor when it is missing and not to be made.
FileDescriptor openOneFolder(int parent, const std::string& piece, bool create, const std::string& shown,
                             unsigned mode) {
    int fd = ::openat(parent, piece.c_str(), kOpenFolder);
    if (fd < 0 && errno == ENOENT) {
        if (!create) return FileDescriptor();
        // EEXIST means someone else made the name since the openat above. The second openat then
        // decides whether it is a folder, with links still refused.
        if (::mkdirat(parent, piece.c_str(), mode) != 0 && errno != EEXIST)
            throwFileError("cannot create folder", shown, errno);
        fd = ::openat(parent, piece.c_str(), kOpenFolder);
    }
    if (fd < 0) {
        // Saved first, because the fstatat in isSymbolicLink can overwrite errno. With O_DIRECTORY
        // and O_NOFOLLOW a link may show up as ENOTDIR, just like a plain file, so the name is
        // looked at to tell them apart.
        int error = errno;
        if ((error == ELOOP || error == ENOTDIR) && isSymbolicLink(parent, piece)) throw UnsafeLocalPathError(shown);
        throwFileError("cannot open folder", shown, error);
    }
    return FileDescriptor(fd);
}

// The same one folder at a time.
FileDescriptor walkFolders(int base, const std::vector<std::string>& pieces, bool create, const std::string& shown,
                           unsigned mode) {
    // Works on a duplicate, so the caller's `base` stays open when `current` is replaced. With no
    // pieces the duplicate itself is the result.
    FileDescriptor current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    if (!current) throwFileError("cannot open folder", shown, errno);
    for (const std::string& piece : pieces) {
        // The parent stays open until openOneFolder returns; the move assignment then closes it,
        // so the walk holds few descriptors at any depth.
        current = openOneFolder(current.get(), piece, create, shown, mode);
        if (!current) return current;
    }
    return current;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this check, assigning an object to itself would close its descriptor and keep the
    // stale number.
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
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return FileDescriptor(fd);
    const int error = errno;
    struct stat st {};
    // Asked before the errno cases: a link at the root can fail with ENOTDIR and would otherwise
    // be reported as NotFolder.
    if (::lstat(root.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) throw LocalRootError(LocalRootError::Reason::Link, root);
    if (error == ENOENT) throw LocalRootError(LocalRootError::Reason::Missing, root);
    if (error == ENOTDIR) throw LocalRootError(LocalRootError::Reason::NotFolder, root);
    throw LocalRootError(LocalRootError::Reason::Unreadable, root);
}

std::vector<std::string> relativePieces(const std::string& relativePath) {
    if (relativePath.empty() || relativePath.front() == '/') throw UnsafeLocalPathError(relativePath);
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    while (true) {
        auto slash = relativePath.find('/', start);
        std::string piece = relativePath.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // A trailing slash is caught here too: for "a/" the second round starts at 2, the end of
        // the string, and yields an empty piece.
        if (piece.empty() || piece == "." || piece == "..") throw UnsafeLocalPathError(relativePath);
        pieces.push_back(std::move(piece));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return pieces;
}

bool isSymbolicLink(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

void useKernelPathResolution(bool on) { kernelResolution = on; }

FileDescriptor openFolderChain(int base, const std::vector<std::string>& pieces, bool create,
                               const std::string& shownPath, unsigned mode) {
    // An empty path would come back from the kernel as ENOENT and look like a missing folder, so
    // an empty chain goes directly to the walk.
    if (!pieces.empty()) {
        FileDescriptor opened;
        switch (resolveBeneath(base, joined(pieces), opened, shownPath)) {
        case Resolved::Opened:
            return opened;
        case Resolved::Missing:
            if (!create) return FileDescriptor();
            break;  // the walk makes what is missing
        case Resolved::Unsupported:
            break;
        }
    }
    return walkFolders(base, pieces, create, shownPath, mode);
}

ItemPlace openItemPlace(int root, const std::string& relativePath, bool createFolders) {
    std::vector<std::string> pieces = relativePieces(relativePath);
    // relativePieces returns at least one piece or throws, so back() is valid. For "report.pdf" no
    // folders remain and the place holds a duplicate of `root`. The item itself is not opened or
    // checked here.
    std::string name = std::move(pieces.back());
    pieces.pop_back();
    return {openFolderChain(root, pieces, createFolders, relativePath), std::move(name)};
}

void FolderMaker::make(const std::string& relativePath) {
    // Only the new last piece is split off here: the parent, when it is the folder made
    // last, was checked then, and reading the whole path again would cost its depth.
    if (relativePath.empty() || relativePath.front() == '/') throw UnsafeLocalPathError(relativePath);
    const std::size_t slash = relativePath.rfind('/');
    const std::size_t parentLength = slash == std::string::npos ? 0 : slash;
    const std::string name = relativePath.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty() || name == "." || name == "..") throw UnsafeLocalPathError(relativePath);
    // Equal length plus the prefix test means the parent is exactly lastPath_. After "a/b", the
    // path "a/b/c" has parent length 3 and matches; "a/c" has length 1 and reopens its chain.
    const bool parentIsLast = last_ && lastPath_.size() == parentLength && relativePath.starts_with(lastPath_);
    if (!parentIsLast) {
        std::vector<std::string> pieces = relativePieces(relativePath);
        pieces.pop_back();
        last_ = openFolderChain(root_, pieces, /*create=*/true, relativePath);
        // Set together with last_, so that if making the new folder throws below, the two still
        // describe the same folder and the next call can rely on them.
        lastPath_ = relativePath.substr(0, parentLength);
    }
    last_ = openOneFolder(last_.get(), name, /*create=*/true, relativePath, 0777);
    lastPath_ = relativePath;
}

}  // namespace zelu
