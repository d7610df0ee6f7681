// File download: the body streams into a staging file in the destination's folder,
// which is swapped in with one rename on that folder's descriptor only after the whole
// body arrived, its length is the listed size and the caller's check still holds. On any
// failure or refusal the destination is left as it was and the staging file is removed;
// a body of another length than listed fails with DownloadLengthError.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>

#include "service/DesktopAPI.h"
#include "service/ServiceTexts.h"
#include "service/TransferProgress.h"

namespace zelu {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throwErrno(const std::string& what, const fs::path& path, int error = errno) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Receives a 2xx body into a staging file; other statuses stay in memory. A body
// longer than the listed size stops the transfer at once.
class StagingSink : public BodySink {
public:
    StagingSink(const DownloadTarget& target, std::int64_t expectedSize) : target_(target), expected_(expectedSize) {}

    bool begin(long status) override {
        if (status < 200 || status > 299) return false;
        try {
            staged_ = StagedDownload::create(target_, target_.openFolder());
        } catch (...) {
            error_ = std::current_exception();
        }
        return true;
    }

    void write(const char* data, std::size_t size) override {
        if (error_) std::rethrow_exception(error_);
        if (std::int64_t(size) > expected_ - staged_.written()) {
            tooLong_ = true;
            throw std::length_error("longer than listed");
        }
        try {
            staged_.write(data, size);
        } catch (...) {
            error_ = std::current_exception();
            throw;
        }
    }

    std::exception_ptr error() const { return error_; }
    bool tooLong() const { return tooLong_; }

    // The whole body arrived: staged for the commit unless its length says otherwise.
    StagedDownload staged(std::int64_t mtimeNs) {
        if (error_) std::rethrow_exception(error_);
        if (staged_.written() != expected_)
            throw DownloadLengthError(texts::downloadLengthMismatch(staged_.written(), expected_));
        staged_.finish(mtimeNs);
        return std::move(staged_);
    }

private:
    const DownloadTarget& target_;
    std::int64_t expected_;
    StagedDownload staged_;
    bool tooLong_ = false;
    std::exception_ptr error_;
};

}  // namespace

StagedDownload DesktopAPI::fetch(const RemoteEntry& entry, const DownloadTarget& target,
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
        if (sink.tooLong()) throw DownloadLengthError(texts::downloadTooLong(entry.size_bytes));
        if (sink.error()) std::rethrow_exception(sink.error());
        throw;
    }
    if (response.status < 100) throw APIError(texts::invalidDownloadReply);
    if (response.status < 200 || response.status > 299)
        throwFailure(response.body, texts::downloadFailed(response.status), response.status);
    return sink.staged(entry.mtime_ns);
}

DownloadResult DesktopAPI::download(const RemoteEntry& entry, const DownloadTarget& target,
                                    const ProgressObserver& progress) const {
    return fetch(entry, target, progress).commit();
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
