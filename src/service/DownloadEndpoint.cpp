// File download: the body streams into a staging file beside the destination, which is
// swapped in with one rename only after the whole body arrived. On any failure the
// destination is left as it was and the staging file is removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

[[noreturn]] void throwErrno(const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// Receives a 2xx body into the staging file; other statuses stay in memory.
class StagingSink : public BodySink {
public:
    explicit StagingSink(fs::path destination) : destination_(std::move(destination)) {}
    ~StagingSink() override { discard(); }

    bool begin(long status) override {
        if (status < 200 || status > 299) return false;
        try {
            fs::create_directories(destination_.parent_path());
            staging_ = destination_.parent_path() / (".zelu-download-" + randomUUID() + ".tmp");
            fd_ = ::open(staging_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd_ < 0) {
                staging_.clear();
                throwErrno("cannot create the download file", destination_.parent_path());
            }
        } catch (...) {
            error_ = std::current_exception();
        }
        return true;
    }

    void write(const char* data, std::size_t size) override {
        if (error_) std::rethrow_exception(error_);
        while (size > 0) {
            ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = std::make_exception_ptr(fs::filesystem_error(
                    "cannot write the download file", staging_, std::error_code(errno, std::generic_category())));
                std::rethrow_exception(error_);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    std::exception_ptr error() const { return error_; }

    // Flushes the staging file and renames it over the destination.
    void commit(std::int64_t mtimeNs) {
        if (error_) std::rethrow_exception(error_);
        struct stat existing {};
        if (::stat(destination_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
            ::fchmod(fd_, existing.st_mode & 07777);  // keep the replaced file's permissions
        if (::fsync(fd_) != 0) throwErrno("cannot flush the download file", staging_);
        ::close(fd_);
        fd_ = -1;
        if (::rename(staging_.c_str(), destination_.c_str()) != 0) throwErrno("cannot move the download into place", destination_);
        staging_.clear();
        setModificationTime(mtimeNs);
    }

private:
    void setModificationTime(std::int64_t mtimeNs) {
        std::int64_t seconds = mtimeNs / 1'000'000'000, nanos = mtimeNs % 1'000'000'000;
        if (nanos < 0) {
            seconds -= 1;
            nanos += 1'000'000'000;
        }
        struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), static_cast<long>(nanos)}};
        ::utimensat(AT_FDCWD, destination_.c_str(), times, 0);  // a failure here does not undo the download
    }

    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!staging_.empty()) ::unlink(staging_.c_str());
        staging_.clear();
    }

    fs::path destination_;
    fs::path staging_;
    int fd_ = -1;
    std::exception_ptr error_;
};

}  // namespace

void DesktopAPI::download(const RemoteEntry& entry, const fs::path& destination, const ProgressObserver& progress) const {
    QueryItems query{{"path", scopedPath(entry.path)}};
    if (shareID_) query.emplace_back("share_id", *shareID_);
    HttpRequest req = request("api/desktop/v1/files", "GET", query);
    req.kind = RequestKind::Transfer;

    StagingSink sink(destination);
    const ProgressObserver observer = progress ? progress : transfer_progress::forDownload(entry.path, entry.size_bytes);
    HttpResponse response;
    try {
        response = Transport::send(req, &sink, observer);
    } catch (const TransportError&) {
        if (sink.error()) std::rethrow_exception(sink.error());
        throw;
    }
    if (response.status < 100) throw APIError(texts::invalidDownloadReply);
    if (response.status < 200 || response.status > 299) throwFailure(response.body, texts::downloadFailed(response.status));
    sink.commit(entry.mtime_ns);
}

}  // namespace zelu
