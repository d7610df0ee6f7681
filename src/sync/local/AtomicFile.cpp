/*
 * Replaces a file by writing a temporary beside it and renaming that over the target, so a reader
 * sees the old content or the new, not a part. Bytes go from the producer through the buffer of
 * writeThrough to writeAll, then come flush, close, rename and a flush of the folder, in that
 * order. The steps work on one open folder descriptor, so they stay in the same directory even if
 * its path changes. The cleanup finds leftovers by the same prefix and suffix length that the
 * writer uses.
 */
#include "sync/local/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cerrno>
#include <memory>
#include <random>

#include "sync/local/LocalPaths.h"

namespace zelu {

namespace {

constexpr std::size_t kSuffixLength = 12;

std::string temporaryPrefix(const std::string& name) { return "." + name + ".tmp-"; }

std::string randomSuffix() {
    // One generator per thread, seeded once, needs no lock. A repeated name does no harm, as
    // O_EXCL refuses it and the caller draws again.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    for (std::size_t i = 0; i < kSuffixLength; ++i) suffix += digits[generator() % 36];
    return suffix;
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& shown) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throwFileError("cannot write file", shown, errno);
        }
        // write may take fewer bytes than offered; the loop goes on with the rest.
        bytes.remove_prefix(std::size_t(n));
    }
}

// Runs `produce` with a sink that writes in pieces of about kBufferBytes.
void writeThrough(int fd, const std::function<void(const ByteSink&)>& produce, const std::filesystem::path& shown) {
    constexpr std::size_t kBufferBytes = 1 << 16;
    std::string buffer;
    buffer.reserve(kBufferBytes);
    produce([&](std::string_view bytes) {
        // With 60000 bytes held and 10000 arriving, the sum passes 65536, so the 60000 are written
        // and the 10000 kept. A piece of 70000 flushes what is held and then goes straight to the
        // file, which keeps the bytes in order.
        if (buffer.size() + bytes.size() > kBufferBytes) {
            writeAll(fd, buffer, shown);
            buffer.clear();
        }
        if (bytes.size() >= kBufferBytes) writeAll(fd, bytes, shown);
        else buffer.append(bytes);
    });
    writeAll(fd, buffer, shown);
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, unsigned mode) {
    writeFileAtomically(target, [bytes](const ByteSink& put) { put(bytes); }, mode);
}

void writeFileAtomically(const std::filesystem::path& target, const std::function<void(const ByteSink&)>& produce,
                         unsigned mode) {
    std::filesystem::path folderPath = target.parent_path().empty() ? "." : target.parent_path();
    FileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) throwFileError("cannot open folder", folderPath, errno);

    const std::string name = target.filename().string();
    std::string temporary;
    FileDescriptor file;
    for (int attempt = 0; !file; ++attempt) {
        temporary = temporaryPrefix(name) + randomSuffix();
        file = FileDescriptor(
            ::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        // Only a taken name is tried again, with attempts 0 to 9, ten in all; any other error
        // throws at once.
        if (!file && (errno != EEXIST || attempt > 8)) throwFileError("cannot create file", folderPath / temporary, errno);
    }
    try {
        // The mode asked for, whatever the umask made of it.
        if (::fchmod(file.get(), mode) != 0) throwFileError("cannot set permissions", folderPath / temporary, errno);
        writeThrough(file.get(), produce, folderPath / temporary);
        // The data must reach the disk before the rename, or a crash could leave the target's name
        // on an incomplete file.
        if (::fsync(file.get()) != 0) throwFileError("cannot flush file", folderPath / temporary, errno);
        // Closed by hand because close can still report a write error. release() gives up
        // ownership first, so the descriptor is not closed twice.
        if (::close(file.release()) != 0) throwFileError("cannot close file", folderPath / temporary, errno);
        if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0)
            throwFileError("cannot replace file", target, errno);
    } catch (...) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        // Also reached when the producer throws. The rename is the last step of the try block, so
        // the target still has its old content here.
        throw;
    }
    // The new file is in place, but without the folder flush it may not survive a crash.
    if (::fsync(folder.get()) != 0) throwFileError("cannot flush folder", folderPath, errno);
}

// Makes a best effort and reports no failure. The temporary of a write still under way matches as
// well, so call this only while nobody is writing the same target.
void removeLeftoverTemporaries(const std::filesystem::path& target) {
    const std::filesystem::path folderPath = target.parent_path().empty() ? "." : target.parent_path();
    const int fd = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::fdopendir(fd), ::closedir);
    if (!folder) {
        ::close(fd);
        return;
    }
    const std::string prefix = temporaryPrefix(target.filename().string());
    while (const dirent* item = ::readdir(folder.get())) {
        const std::string_view name = item->d_name;
        // The exact length keeps out temporaries of other targets. For "a" the prefix ".a.tmp-"
        // has 7 characters, so a match has 19; a temporary of "a.tmp-x" starts the same way but
        // has 25.
        if (!name.starts_with(prefix) || name.size() != prefix.size() + kSuffixLength) continue;
        struct stat st {};
        if (::fstatat(fd, item->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(fd, item->d_name, 0);
    }
}

}  // namespace zelu
