/*
 * Holds the process-wide transfer observers and the uploads now open, and builds the callbacks
 * that turn transport byte counts into progress of a whole file. A TransferObserverScope fills the
 * registry and empties it again. In between, uploadOpened records a file's size and chunk size,
 * forChunk uses them to place a chunk within the file, and uploadClosed forgets them. One mutex
 * guards this state, and observers are called after it is released.
 */
#include "service/TransferProgress.h"

#include <map>
#include <memory>
#include <mutex>

namespace zelu {

namespace {

struct OpenUpload {
    std::string path;
    std::int64_t totalBytes = 0;
    std::int64_t chunkSize = 0;
};

struct Registry {
    std::mutex mutex;
    std::shared_ptr<const TransferObserver> observer;
    std::shared_ptr<const TransferPlanObserver> plan;
    std::map<std::string, OpenUpload> uploads;
};

// Never deleted, so static destruction at exit cannot take the mutex away from a thread still
// transferring.
Registry& registry() {
    static Registry* instance = new Registry();  // used from transfer threads until exit
    return *instance;
}

// Hands out a shared copy, so the observer stays alive for callbacks already built even after the
// scope has ended.
std::shared_ptr<const TransferObserver> currentObserver() {
    std::lock_guard lock(registry().mutex);
    return registry().observer;
}

}  // namespace

TransferObserverScope::TransferObserverScope(TransferObserver observer, TransferPlanObserver plan) {
    std::lock_guard lock(registry().mutex);
    registry().observer = std::make_shared<const TransferObserver>(std::move(observer));
    // An empty plan observer is not stored, so wantsPlan() stays false.
    if (plan) registry().plan = std::make_shared<const TransferPlanObserver>(std::move(plan));
}

// Clears whatever is installed, not just what this scope set; an inner scope would therefore
// silence an outer one.
TransferObserverScope::~TransferObserverScope() {
    std::lock_guard lock(registry().mutex);
    registry().observer.reset();
    registry().plan.reset();
    registry().uploads.clear();
}

namespace transfer_progress {

bool wantsPlan() {
    std::lock_guard lock(registry().mutex);
    return registry().plan != nullptr;
}

void planned(const TransferPlan& plan) {
    std::shared_ptr<const TransferPlanObserver> observer;
    {
        std::lock_guard lock(registry().mutex);
        // Copied under the lock and called outside it, so the observer may call back into these
        // functions without deadlock. It can be null even after wantsPlan() said true, if the
        // scope ended in between.
        observer = registry().plan;
    }
    if (observer) (*observer)(plan);
}

ProgressObserver forDownload(const std::string& path, std::int64_t totalBytes) {
    auto observer = currentObserver();
    if (!observer) return {};
    // The caller's size wins; the transport's total is used only when that size is not positive.
    return [observer, path, totalBytes](long long done, long long total) {
        (*observer)({TransferProgress::Direction::Download, path, done, totalBytes > 0 ? totalBytes : total});
    };
}

void uploadOpened(const std::string& uploadID, const std::string& path, std::int64_t totalBytes,
                  std::int64_t chunkSize) {
    std::lock_guard lock(registry().mutex);
    if (registry().observer) registry().uploads[uploadID] = {path, totalBytes, chunkSize};
}

// Maps a chunk's bytes to the file: with chunkSize 1000, index 2 and 300 bytes done, the observer
// hears 2300. The record is copied, so closing the upload does not disturb a callback in use. For
// an unknown id the path is empty, the offset 0 and the total the transport's own.
ProgressObserver forChunk(const std::string& uploadID, std::int64_t index) {
    std::shared_ptr<const TransferObserver> observer;
    OpenUpload upload;
    {
        std::lock_guard lock(registry().mutex);
        observer = registry().observer;
        if (!observer) return {};
        if (auto found = registry().uploads.find(uploadID); found != registry().uploads.end()) upload = found->second;
    }
    // An upload resumed from an earlier run was opened elsewhere: only the chunk is known.
    const std::int64_t offset = upload.chunkSize > 0 ? index * upload.chunkSize : 0;
    return [observer, upload, offset](long long done, long long total) {
        (*observer)({TransferProgress::Direction::Upload, upload.path, offset + done,
                     upload.totalBytes > 0 ? upload.totalBytes : total});
    };
}

// An id that was never recorded is simply ignored.
void uploadClosed(const std::string& uploadID) {
    std::lock_guard lock(registry().mutex);
    registry().uploads.erase(uploadID);
}

}  // namespace transfer_progress

}  // namespace zelu
