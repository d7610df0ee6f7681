// The resumable chunked upload of one local file.
#include "sync/ResumableUpload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <set>

#include "sync/SyncEngine.h"
#include "sync/local/LocalPaths.h"
#include "sync/local/LocalScan.h"
#include "sync/records/SyncErrors.h"

namespace zelu {

namespace {

// The upload in use: either a pending one taken up again or a freshly opened one.
struct UploadPlan {
    std::string uploadID;
    std::int64_t chunkSize = 0;
    std::int64_t chunkCount = 0;
};

// Opens the file read-only without following a link anywhere below the root; a pipe
// put in its place is refused rather than blocking the pass.
FileDescriptor openLocalFile(int root, const std::filesystem::path& rootPath, const std::string& path) {
    std::vector<std::string> pieces = relativePieces(path);
    std::vector<std::string> parents(pieces.begin(), pieces.end() - 1);
    FileDescriptor parent = openFolderChain(root, parents, /*create=*/false, path);
    if (!parent) throwFileError("cannot open file", rootPath / path, ENOENT);
    FileDescriptor file(::openat(parent.get(), pieces.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        int error = errno;
        if (error == ELOOP && isSymbolicLink(parent.get(), pieces.back())) throw UnsafeLocalPathError(path);
        throwFileError("cannot open file", rootPath / path, error);
    }
    struct stat st {};
    if (::fstat(file.get(), &st) != 0) throwFileError("cannot open file", rootPath / path, errno);
    if (!S_ISREG(st.st_mode)) throwFileError("cannot open file", rootPath / path, EINVAL);
    return file;
}

// Thrown by a chunk being sent when the file ends before the chunk does.
struct FileShrank {};

// One chunk of the open file, read from its offset while it is sent, so that no more
// than libcurl's upload buffer of it is in memory at a time.
class FileChunk : public BodySource {
public:
    FileChunk(int fd, std::int64_t offset, std::int64_t length, const std::filesystem::path& shown)
        : fd_(fd), offset_(offset), length_(length), shown_(shown) {}

    std::int64_t size() const override { return length_; }

    std::size_t read(std::int64_t at, char* into, std::size_t max) override {
        for (;;) {
            ssize_t n = ::pread(fd_, into, max, off_t(offset_ + at));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throwFileError("cannot read file", shown_, errno);
            if (n == 0) throw FileShrank{};
            return std::size_t(n);
        }
    }

private:
    int fd_;
    std::int64_t offset_, length_;
    const std::filesystem::path& shown_;
};

// Whether the open file still has the size and time the scan saw.
bool fileStillAsScanned(int fd, const LocalEntry& entry, const std::filesystem::path& shown) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throwFileError("cannot read item properties", shown, errno);
    return std::int64_t(st.st_size) == entry.size && nanosecondsSince1970(st.st_mtim) == entry.mtimeNs;
}

bool reusable(const PendingUpload& pending, const LocalEntry& entry, const std::optional<std::string>& remoteETag) {
    return pending.localSignature == entry.signature() && pending.remoteETag == remoteETag &&
           chunksAreUsable(entry.size, pending.chunkSize, pending.chunkCount);
}

// The etag a completion reply gives the new version: one a listing could carry (no
// control character), else none, and the version's etag is left for a listing to show.
std::optional<std::string> newVersionETag(const APIMessage& completed) {
    if (!completed.etag || completed.etag->empty()) return std::nullopt;
    RemoteEntry asListed;
    asListed.etag = *completed.etag;
    if (!asListed.hasSendableETag()) return std::nullopt;
    return completed.etag;
}

}  // namespace

bool chunksAreUsable(std::int64_t size, std::int64_t chunkSize, std::int64_t chunkCount) {
    if (size < 0 || chunkSize < 0 || chunkCount < 0 || chunkSize > maxChunkBytes) return false;
    if (chunkSize > 0 && chunkCount > 0 && chunkCount - 1 > std::numeric_limits<std::int64_t>::max() / chunkSize)
        return false;
    if (size == 0) return true;
    return chunkSize > 0 && chunkCount >= (size - 1) / chunkSize + 1;
}

SyncManifest SyncEngine::uploadFile(const LocalEntry& entry, const std::optional<std::string>& remoteETag,
                                    SyncManifest manifest, const std::optional<std::string>& remotePath) const {
    uploadFileInto(entry, remoteETag, manifest, remotePath);
    return manifest;
}

std::optional<std::string> SyncEngine::uploadFileInto(const LocalEntry& entry,
                                                      const std::optional<std::string>& remoteETag,
                                                      SyncManifest& manifest,
                                                      const std::optional<std::string>& remotePath) const {
    const std::filesystem::path file = root_ / entry.path;
    std::optional<UploadPlan> plan;

    if (auto found = manifest.pendingUploads.find(entry.path); found != manifest.pendingUploads.end()) {
        const PendingUpload pending = found->second;
        if (reusable(pending, entry, remoteETag)) {
            try {
                api_.uploadStatus(pending.uploadID);  // only: does the service still know it?
                plan = UploadPlan{pending.uploadID, pending.chunkSize, pending.chunkCount};
            } catch (const std::exception&) {
                api_.abortUpload(pending.uploadID);
                manifest.pendingUploads.erase(found);
            }
        } else {
            api_.abortUpload(pending.uploadID);
        }
    }

    if (!plan) {
        UploadInit opened = api_.uploadInit(remotePath.value_or(entry.path), entry.size, entry.mtimeNs, remoteETag);
        if (!chunksAreUsable(entry.size, opened.chunk_size, opened.chunk_count)) {
            api_.abortUpload(opened.upload_id);
            throw UploadChunksError(entry.path);
        }
        plan = UploadPlan{opened.upload_id, opened.chunk_size, opened.chunk_count};
        PendingUpload pending{opened.upload_id, entry.signature(), remoteETag, opened.chunk_size, opened.chunk_count};
        manifestStore_.recordPending(entry.path, pending);
        manifest.pendingUploads.insert_or_assign(entry.path, std::move(pending));
    }

    std::set<std::int64_t> received;
    for (std::int64_t index : api_.uploadStatus(plan->uploadID).received)
        if (index >= 0 && index < plan->chunkCount) received.insert(index);

    // The file is checked before each chunk and after the last: an edit while the chunks
    // travel would otherwise complete a version that never existed. A shrink while a
    // chunk is read ends that chunk's request.
    auto dropChanged = [&] {
        api_.abortUpload(plan->uploadID);
        manifest.pendingUploads.erase(entry.path);
        manifestStore_.clearPending(entry.path);
        throw UploadSourceChangedError(entry.path);
    };
    FileDescriptor fd;
    try {
        fd = openLocalFile(rootFolder().get(), root_, entry.path);
    } catch (const std::filesystem::filesystem_error& e) {
        if (e.code() != std::errc::no_such_file_or_directory) throw;
        dropChanged();  // gone since the scan: the next pass sees the deletion
    }
    for (std::int64_t i = 0; i < plan->chunkCount; ++i) {
        if (received.count(i)) continue;
        if (!fileStillAsScanned(fd.get(), entry, file)) dropChanged();
        std::int64_t offset = i * plan->chunkSize;
        std::int64_t length = std::min(std::max<std::int64_t>(entry.size - offset, 0), plan->chunkSize);
        FileChunk chunk(fd.get(), offset, length, file);
        try {
            api_.uploadChunk(plan->uploadID, i, chunk);
        } catch (const FileShrank&) {
            dropChanged();
        }
    }
    if (!fileStillAsScanned(fd.get(), entry, file)) dropChanged();

    APIMessage completed;
    try {
        completed = api_.uploadComplete(plan->uploadID);
        manifest.pendingUploads.erase(entry.path);
        manifestStore_.clearPending(entry.path);
    } catch (const std::exception&) {
        // A half-finished completion is not resumable: drop it so the next pass opens afresh.
        api_.abortUpload(plan->uploadID);
        manifest.pendingUploads.erase(entry.path);
        manifestStore_.clearPending(entry.path);
        throw;
    }
    return newVersionETag(completed);
}

}  // namespace zelu
