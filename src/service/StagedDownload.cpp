// The staging file of one download, from its creation to its rename into place.
#include "service/StagedDownload.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>
#include <utility>

namespace zelu {

namespace fs = std::filesystem;

namespace {

// The name only has to differ from every other staging file's (the file is created
// exclusively anyway), so each thread seeds a generator of its own once rather than
// reading the system's randomness for every download.
std::string randomUUID() {
    // Being thread_local, the generator needs no lock; the random device is read only on a
    // thread's first call.
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    unsigned char bytes[16];
    for (int i = 0; i < 16; i += 8) {
        const std::uint64_t word = generator();
        for (int j = 0; j < 8; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    // Only the high bits are fixed: 0xAB becomes 0x4B here, and byte 8 always ends up between 0x80
    // and 0xBF.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, the layout
        // isDownloadStagingName() checks.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[bytes[i] >> 4]);
        out.push_back(hex[bytes[i] & 15]);
    }
    return out;
}

// The default argument reads errno at the call; commit() passes its stored error instead, since
// errno may have changed after the flush.
[[noreturn]] void throwErrno(const std::string& what, const fs::path& path, int error = errno) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

struct timespec modificationTime(std::int64_t mtimeNs) {
    std::int64_t seconds = mtimeNs / 1'000'000'000, nanos = mtimeNs % 1'000'000'000;
    // C++ division rounds toward zero, but a timespec needs nanoseconds from 0 to 999,999,999. For
    // -1,500,000,000 the division gives -1 s and -500,000,000 ns, corrected to -2 s and
    // 500,000,000 ns.
    if (nanos < 0) {
        seconds -= 1;
        nanos += 1'000'000'000;
    }
    return {static_cast<time_t>(seconds), static_cast<long>(nanos)};
}

int flushError(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

}  // namespace

bool isDownloadStagingName(std::string_view name) {
    constexpr std::size_t uuidLength = 36;
    // The exact length is checked first, so prefix and suffix cannot overlap and the 36 characters
    // between them (32 digits, 4 dashes) exist. Hex digits of either case pass, though
    // randomUUID() writes capitals.
    if (name.size() != downloadStagingPrefix.size() + uuidLength + downloadStagingSuffix.size() ||
        !name.starts_with(downloadStagingPrefix) || !name.ends_with(downloadStagingSuffix))
        return false;
    const std::string_view uuid = name.substr(downloadStagingPrefix.size(), uuidLength);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? uuid[i] != '-' : !std::isxdigit(static_cast<unsigned char>(uuid[i]))) return false;
    }
    return true;
}

// Descriptors become -1 and the name empty in the source, so its destructor neither closes the
// file nor removes it.
StagedDownload::StagedDownload(StagedDownload&& other) noexcept
    : target_(std::move(other.target_)),
      folder_(std::exchange(other.folder_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      staging_(std::exchange(other.staging_, {})),
      written_(other.written_),
      flushError_(other.flushError_) {}

StagedDownload& StagedDownload::operator=(StagedDownload&& other) noexcept {
    if (this != &other) {
        // The file held so far is closed and its staging file removed before the members are
        // overwritten, or both would leak.
        discard();
        target_ = std::move(other.target_);
        folder_ = std::exchange(other.folder_, -1);
        fd_ = std::exchange(other.fd_, -1);
        staging_ = std::exchange(other.staging_, {});
        written_ = other.written_;
        flushError_ = other.flushError_;
    }
    return *this;
}

StagedDownload::~StagedDownload() { discard(); }

StagedDownload StagedDownload::create(const DownloadTarget& target, int folder) {
    StagedDownload staged;
    staged.target_ = target;
    staged.target_.openFolder = nullptr;
    // With a descriptor of its own, the caller may close `folder` at once, and later steps stay in
    // the same directory even if its path changes. If a later step throws, the destructor of
    // `staged` closes it.
    staged.folder_ = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (staged.folder_ < 0) throwErrno("cannot open folder", target.shown);
    std::string name = std::string(downloadStagingPrefix) + randomUUID() + std::string(downloadStagingSuffix);
    staged.fd_ = ::openat(staged.folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (staged.fd_ < 0) throwErrno("cannot create the download file", target.shown);
    // Set only after the exclusive create succeeded: discard() removes whatever this names, and
    // after a name clash that would be another download's file.
    staged.staging_ = std::move(name);
    return staged;
}

void StagedDownload::write(const char* data, std::size_t size) {
    while (size > 0) {
        // A write may take only part: if 60 of 100 bytes go out, the loop goes on with the other
        // 40. An interrupted call is simply repeated.
        ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwErrno("cannot write the download file", target_.shown);
        data += n;
        size -= static_cast<std::size_t>(n);
        written_ += n;
    }
}

void StagedDownload::finish(std::int64_t mtimeNs) {
    struct stat existing {};
    // A download into a free name has no permissions to keep: it never replaces a file.
    if (!target_.expectAbsent &&
        ::fstatat(folder_, target_.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(fd_, existing.st_mode & 07777);  // keep the replaced file's permissions
    // Leaves the access time alone. This has to come after the last write(), which would set the
    // modification time to now again.
    const struct timespec times[2] = {{0, UTIME_OMIT}, modificationTime(mtimeNs)};
    ::futimens(fd_, times);  // a failure here does not undo the download
}

void StagedDownload::startWriteback() {
    // Offset 0 with length 0 covers the file to its end. This call does not write the metadata, so
    // flush() is still needed.
    if (fd_ >= 0 && flushError_ < 0) ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void StagedDownload::flush() {
    // Runs at most once per file, so a failed flush stays failed: a second fsync could report
    // success although data was lost.
    if (fd_ >= 0 && flushError_ < 0) flushError_ = flushError(fd_);
}

DownloadResult StagedDownload::commit() {
    flush();
    // Any value but 0 throws, including the -1 left when there was no open file to flush.
    if (const int error = flushError_)
        throwErrno("cannot flush the download file", target_.shown, error);
    struct stat written {};
    if (::fstat(fd_, &written) != 0) throwErrno("cannot read the download file", target_.shown);
    ::close(fd_);
    // Keeps discard() from closing the number again, which another thread may have been given
    // since.
    fd_ = -1;
    // Checked right before the rename to keep the gap between them short. On either refusal
    // staging_ stays set, so the destructor removes the file.
    if (target_.unchanged && !target_.unchanged(folder_, target_.name)) return {DownloadOutcome::DestinationChanged};
    if (!moveIntoPlace()) return {DownloadOutcome::DestinationChanged};
    // The staging name is gone after the rename; clearing it leaves discard() nothing to unlink.
    staging_.clear();
    return {DownloadOutcome::Committed, std::int64_t(written.st_size), written.st_mtim};
}

// False when something appeared where nothing was expected.
bool StagedDownload::moveIntoPlace() {
    const int folder = folder_;
    if (!target_.expectAbsent) {
        if (::renameat(folder, staging_.c_str(), folder, target_.name.c_str()) != 0)
            throwErrno("cannot move the download into place", target_.shown);
        return true;
    }
    if (::renameat2(folder, staging_.c_str(), folder, target_.name.c_str(), RENAME_NOREPLACE) == 0) return true;
    // A taken name is an ordinary outcome, reported as a changed destination; only other errors
    // throw.
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS) throwErrno("cannot move the download into place", target_.shown);
    // A file system that cannot refuse replacement in a rename can in a hard link.
    if (::linkat(folder, staging_.c_str(), folder, target_.name.c_str(), 0) != 0) {
        if (errno == EEXIST) return false;
        throwErrno("cannot move the download into place", target_.shown);
    }
    ::unlinkat(folder, staging_.c_str(), 0);
    // The link gave the same file its final name, so dropping the staging name loses no data.
    staging_.clear();
    return true;
}

void StagedDownload::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // The name is relative to folder_, so the folder is closed last. Every member is reset, which
    // makes a repeated call harmless.
    if (!staging_.empty()) ::unlinkat(folder_, staging_.c_str(), 0);
    staging_.clear();
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}

}  // namespace zelu
