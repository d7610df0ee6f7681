// File download: the body streams into a staging file in the destination's folder,
// which is swapped in with one rename on that folder's descriptor only after the whole
// body arrived, its length is the listed size and the caller's check still holds. On any
// failure or refusal the destination is left as it was and the staging file is removed.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <exception>
#include <random>
#include <system_error>

#include "service/DesktopAPI.h"
#include "service/ServiceTexts.h"
#include "service/TransferProgress.h"

namespace zelu {

namespace fs = std::filesystem;

namespace {

std::string randomUUID() {
    std::random_device device;
    unsigned char bytes[16];
    for (int i = 0; i < 16; i += 4) {
        unsigned int word = device();
        for (int j = 0; j < 4; ++j) bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    bytes[6] = (bytes[6] & 0x0F) | 0x40;  // version 4
    bytes[8] = (bytes[8] & 0x3F) | 0x80;  // RFC 4122 variant
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(hex[bytes[i] >> 4]);
        out.push_back(hex[bytes[i] & 15]);
    }
    return out;
}

[[noreturn]] void throwErrno(const std::string& what, const fs::path& path, int error = errno) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

struct timespec modificationTime(std::int64_t mtimeNs) {
    std::int64_t seconds = mtimeNs / 1'000'000'000, nanos = mtimeNs % 1'000'000'000;
    if (nanos < 0) {
        seconds -= 1;
        nanos += 1'000'000'000;
    }
    return {static_cast<time_t>(seconds), static_cast<long>(nanos)};
}

// Receives a 2xx body into the staging file; other statuses stay in memory. A body
// longer than the listed size stops the transfer at once.
class StagingSink : public BodySink {
public:
    StagingSink(const DownloadTarget& target, std::int64_t expectedSize) : target_(target), expected_(expectedSize) {}
    ~StagingSink() override { discard(); }

    bool begin(long status) override {
        if (status < 200 || status > 299) return false;
        try {
            folder_ = target_.openFolder();
            std::string name = std::string(downloadStagingPrefix) + randomUUID() + std::string(downloadStagingSuffix);
            fd_ = ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd_ < 0) throwErrno("cannot create the download file", target_.shown);
            staging_ = std::move(name);
        } catch (...) {
            error_ = std::current_exception();
        }
        return true;
    }

    void write(const char* data, std::size_t size) override {
        if (error_) std::rethrow_exception(error_);
        if (std::int64_t(size) > expected_ - written_) {
            tooLong_ = true;
            throw std::length_error("longer than listed");
        }
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = std::make_exception_ptr(fs::filesystem_error(
                    "cannot write the download file", target_.shown, std::error_code(errno, std::generic_category())));
                std::rethrow_exception(error_);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            written_ += n;
        }
    }

    std::exception_ptr error() const { return error_; }
    bool tooLong() const { return tooLong_; }

    // Flushes the staging file and renames it onto the destination, unless the body's
    // length or the destination says otherwise.
    DownloadResult commit(std::int64_t mtimeNs) {
        if (error_) std::rethrow_exception(error_);
        if (written_ != expected_) return {DownloadOutcome::LengthMismatch};
        struct stat existing {};
        if (::fstatat(folder_, target_.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode))
            ::fchmod(fd_, existing.st_mode & 07777);  // keep the replaced file's permissions
        const struct timespec times[2] = {{0, UTIME_OMIT}, modificationTime(mtimeNs)};
        ::futimens(fd_, times);  // a failure here does not undo the download
        if (::fsync(fd_) != 0) throwErrno("cannot flush the download file", target_.shown);
        struct stat written {};
        if (::fstat(fd_, &written) != 0) throwErrno("cannot read the download file", target_.shown);
        ::close(fd_);
        fd_ = -1;
        if (target_.unchanged && !target_.unchanged(folder_, target_.name))
            return {DownloadOutcome::DestinationChanged};
        if (!moveIntoPlace()) return {DownloadOutcome::DestinationChanged};
        staging_.clear();
        return {DownloadOutcome::Committed, std::int64_t(written.st_size), written.st_mtim};
    }

private:
    // False when something appeared where nothing was expected.
    bool moveIntoPlace() {
        const int folder = folder_;
        if (!target_.expectAbsent) {
            if (::renameat(folder, staging_.c_str(), folder, target_.name.c_str()) != 0)
                throwErrno("cannot move the download into place", target_.shown);
            return true;
        }
        if (::renameat2(folder, staging_.c_str(), folder, target_.name.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) return false;
        if (errno != EINVAL && errno != ENOSYS) throwErrno("cannot move the download into place", target_.shown);
        // A file system that cannot refuse replacement in a rename can in a hard link.
        if (::linkat(folder, staging_.c_str(), folder, target_.name.c_str(), 0) != 0) {
            if (errno == EEXIST) return false;
            throwErrno("cannot move the download into place", target_.shown);
        }
        ::unlinkat(folder, staging_.c_str(), 0);
        staging_.clear();
        return true;
    }

    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!staging_.empty()) ::unlinkat(folder_, staging_.c_str(), 0);
        staging_.clear();
    }

    const DownloadTarget& target_;
    std::int64_t expected_;
    int folder_ = -1;
    std::int64_t written_ = 0;
    std::string staging_;
    int fd_ = -1;
    bool tooLong_ = false;
    std::exception_ptr error_;
};

}  // namespace

bool isDownloadStagingName(std::string_view name) {
    constexpr std::size_t uuidLength = 36;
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

DownloadResult DesktopAPI::download(const RemoteEntry& entry, const DownloadTarget& target,
                                    const ProgressObserver& progress) const {
    QueryItems query{{"path", scopedPath(entry.path)}};
    if (shareID_) query.emplace_back("share_id", *shareID_);
    HttpRequest req = request("api/desktop/v1/files", "GET", query);
    req.kind = RequestKind::Transfer;

    StagingSink sink(target, entry.size_bytes);
    const ProgressObserver observer = progress ? progress : transfer_progress::forDownload(entry.path, entry.size_bytes);
    HttpResponse response;
    try {
        response = Transport::send(req, &sink, observer);
    } catch (const TransportError&) {
        if (sink.tooLong()) return {DownloadOutcome::LengthMismatch};
        if (sink.error()) std::rethrow_exception(sink.error());
        throw;
    }
    if (response.status < 100) throw APIError(texts::invalidDownloadReply);
    if (response.status < 200 || response.status > 299) throwFailure(response.body, texts::downloadFailed(response.status));
    return sink.commit(entry.mtime_ns);
}

DownloadResult DesktopAPI::download(const RemoteEntry& entry, const fs::path& destination,
                                    const ProgressObserver& progress) const {
    const fs::path parent = destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
    struct Folder {
        int fd = -1;
        ~Folder() {
            if (fd >= 0) ::close(fd);
        }
    } folder;
    auto openFolder = [&] {
        fs::create_directories(parent);
        folder.fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder.fd < 0) throwErrno("cannot open folder", parent);
        return folder.fd;
    };
    return download(entry, DownloadTarget{openFolder, destination.filename().string(), destination, {}, false}, progress);
}

}  // namespace zelu
