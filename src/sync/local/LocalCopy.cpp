/*
 * Copies, removes and moves files, folders and symbolic links, each addressed by one name inside a
 * folder that the caller holds open. copyItem checks that the target name is free and then
 * recurses through copyUnchecked, which picks a copier by type. moveItem tries a rename first and
 * turns to copyItem plus removeItem when the folders lie on different file systems. Links are
 * handled as links and never followed. The shown path serves error messages only.
 */
#include "sync/local/LocalCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "sync/local/LocalPaths.h"

namespace zelu {

namespace {

// O_NOFOLLOW makes the open fail if a link has taken the folder's place since it was examined, so
// a walk cannot be led into another tree.
constexpr int kOpenFolder = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct stat statItem(int folder, const std::string& name, const std::string& shown) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        throwFileError("cannot read item properties", shown, errno);
    return st;
}

// Collects the names before the caller acts on them, so removing children does not disturb a
// listing in progress. The duplicate descriptor shares its read position with the original, hence
// the rewind, and closedir closes only the duplicate.
std::vector<std::string> folderNames(int folder, const std::string& shown) {
    int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        int error = errno;
        if (fd >= 0) ::close(fd);
        throwFileError("cannot list folder", shown, error);
    }
    std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, ::closedir);
    ::rewinddir(dir);
    std::vector<std::string> names;
    while (true) {
        // readdir returns null both at the end and on an error; only errno, cleared before each
        // call, tells them apart.
        errno = 0;
        dirent* item = ::readdir(dir);
        if (!item) {
            if (errno != 0) throwFileError("cannot list folder", shown, errno);
            return names;
        }
        std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
}

// Lets the kernel copy where it can and falls back to read and write where it cannot. The null
// offsets make both descriptors' own positions advance, so the fallback resumes where the kernel
// copy stopped.
void copyBytes(int from, int to, const std::string& shown) {
    while (true) {
        ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
        if (n == 0) return;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            throwFileError("cannot copy file", shown, errno);
        break;
    }
    char buffer[1 << 16];
    while (true) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR) continue;
            throwFileError("cannot read file", shown, errno);
        }
        // write may take less than asked: if 40000 of 65536 bytes go out, the next turn sends the
        // remaining 25536 from buffer + 40000.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) throwFileError("cannot write file", shown, errno);
            done += w;
        }
    }
}

void keepTimes(int fd, const struct stat& st) {
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);  // best effort, as a copy's times are
}

void copyFile(int fromFolder, const std::string& name, int toFolder, const std::string& toName,
              const std::string& shown) {
    // O_NONBLOCK keeps the open from hanging if the name has become a FIFO since its type was
    // read.
    FileDescriptor from(::openat(fromFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!from) throwFileError("cannot open file", shown, errno);
    struct stat st {};
    if (::fstat(from.get(), &st) != 0) throwFileError("cannot read item properties", shown, errno);
    // The umask may strip bits from the mode given here, which is why fchmod sets it again once
    // the bytes are in.
    FileDescriptor to(::openat(toFolder, toName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               st.st_mode & 07777));
    if (!to) throwFileError("cannot create file", shown, errno);
    copyBytes(from.get(), to.get(), shown);
    ::fchmod(to.get(), st.st_mode & 07777);
    // Must follow the last write, which would otherwise set a new modification time.
    keepTimes(to.get(), st);
    // Closed by hand because some file systems report a failed write only at close, and the result
    // has to be checked.
    if (::close(to.release()) != 0) throwFileError("cannot write file", shown, errno);
}

void copyLink(int fromFolder, const std::string& name, int toFolder, const std::string& toName,
              const std::string& shown) {
    std::vector<char> target(4096);
    while (true) {
        ssize_t n = ::readlinkat(fromFolder, name.c_str(), target.data(), target.size());
        if (n < 0) throwFileError("cannot read link", shown, errno);
        // readlinkat cuts a long target without an error, so a full buffer counts as cut: a result
        // of 4096 doubles the buffer to 8192 and reads again, while 4095 is accepted.
        if (std::size_t(n) < target.size()) {
            target.resize(std::size_t(n));
            break;
        }
        target.resize(target.size() * 2);
    }
    // readlinkat adds no terminator, and symlinkat needs one.
    target.push_back('\0');
    if (::symlinkat(target.data(), toFolder, toName.c_str()) != 0) throwFileError("cannot create link", shown, errno);
}

void copyUnchecked(int fromFolder, const std::string& name, int toFolder, const std::string& toName,
                   const std::string& shown);

void copyFolder(int fromFolder, const std::string& name, int toFolder, const std::string& toName,
                const struct stat& st, const std::string& shown) {
    FileDescriptor from(::openat(fromFolder, name.c_str(), kOpenFolder));
    if (!from) throwFileError("cannot open folder", shown, errno);
    // Starts as 0700 so that children can be created even when the source folder is read-only. The
    // real mode and times come after the children, since each new entry changes the folder's
    // modification time.
    if (::mkdirat(toFolder, toName.c_str(), 0700) != 0) throwFileError("cannot create folder", shown, errno);
    FileDescriptor to(::openat(toFolder, toName.c_str(), kOpenFolder));
    if (!to) throwFileError("cannot open folder", shown, errno);
    for (const std::string& child : folderNames(from.get(), shown))
        copyUnchecked(from.get(), child, to.get(), child, shown + "/" + child);
    ::fchmod(to.get(), st.st_mode & 07777);
    keepTimes(to.get(), st);
}

void copyUnchecked(int fromFolder, const std::string& name, int toFolder, const std::string& toName,
                   const std::string& shown) {
    struct stat st {};
    if (::fstatat(fromFolder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;  // vanished inside the folder being copied
        throwFileError("cannot read item properties", shown, errno);
    }
    if (S_ISREG(st.st_mode)) copyFile(fromFolder, name, toFolder, toName, shown);
    else if (S_ISDIR(st.st_mode)) copyFolder(fromFolder, name, toFolder, toName, st, shown);
    else if (S_ISLNK(st.st_mode)) copyLink(fromFolder, name, toFolder, toName, shown);
}

}  // namespace

void copyItem(int fromFolder, const std::string& name, int toFolder, const std::string& toName,
              const std::string& shownPath) {
    // An existing target fails before anything is made, so the cleanup below only ever
    // removes what this copy created.
    struct stat existing {};
    if (::fstatat(toFolder, toName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        throwFileError("cannot copy item", shownPath, EEXIST);
    try {
        copyUnchecked(fromFolder, name, toFolder, toName, shownPath);
    } catch (const std::filesystem::filesystem_error& e) {
        // This error can mean that someone else took the target name after the check above, so
        // whatever stands there is left alone. After other errors the partial copy is removed, and
        // a failure of that cleanup is dropped in favour of the first error.
        if (e.code() != std::errc::file_exists) {
            try {
                removeItem(toFolder, toName, shownPath);
            } catch (const std::exception&) {
            }
        }
        throw;
    }
}

// Works depth first, because AT_REMOVEDIR takes only an empty folder. An item that is already gone
// counts as removed, at the first look as well as at the final unlinkat.
void removeItem(int folder, const std::string& name, const std::string& shownPath) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return;
        throwFileError("cannot remove item", shownPath, errno);
    }
    if (S_ISDIR(st.st_mode)) {
        FileDescriptor inner(::openat(folder, name.c_str(), kOpenFolder));
        if (!inner) throwFileError("cannot open folder", shownPath, errno);
        for (const std::string& child : folderNames(inner.get(), shownPath))
            removeItem(inner.get(), child, shownPath + "/" + child);
    }
    if (::unlinkat(folder, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
        throwFileError("cannot remove item", shownPath, errno);
}

void moveItem(int fromFolder, const std::string& name, int toFolder, const std::string& toName,
              const std::string& shownPath) {
    // RENAME_NOREPLACE checks and renames in one step; a taken target name gives EEXIST, which
    // ends in the throw below rather than in a fallback.
    if (::renameat2(fromFolder, name.c_str(), toFolder, toName.c_str(), RENAME_NOREPLACE) == 0) return;
    int error = errno;
    if (error == EXDEV) {
        copyItem(fromFolder, name, toFolder, toName, shownPath);
        // Reached only when copyItem did not throw, so a failed copy leaves the source in place.
        removeItem(fromFolder, name, shownPath);
        return;
    }
    if (error != EINVAL && error != ENOSYS) throwFileError("cannot move item", shownPath, error);
    // The file system cannot refuse replacement itself: a hard link can (files and links),
    // and for a folder the check just before the rename narrows the window.
    struct stat st = statItem(fromFolder, name, shownPath);
    if (!S_ISDIR(st.st_mode)) {
        // linkat fails with EEXIST if the target name is taken, and with flags 0 it links a
        // symbolic link itself, not what it points to. Until unlinkat runs the item has both
        // names, so stopping in between loses nothing; if unlinkat fails, both names remain.
        if (::linkat(fromFolder, name.c_str(), toFolder, toName.c_str(), 0) != 0)
            throwFileError("cannot move item", shownPath, errno);
        if (::unlinkat(fromFolder, name.c_str(), 0) != 0) throwFileError("cannot move item", shownPath, errno);
        return;
    }
    struct stat existing {};
    if (::fstatat(toFolder, toName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        throwFileError("cannot move item", shownPath, EEXIST);
    if (::renameat(fromFolder, name.c_str(), toFolder, toName.c_str()) != 0)
        throwFileError("cannot move item", shownPath, errno);
}

}  // namespace zelu
