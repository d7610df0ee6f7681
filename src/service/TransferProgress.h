// Process-wide reporting of file transfers, for progress displays such as the one of
// the command-line client.
//
// While a TransferObserverScope lives, every file download and every chunk upload of
// DesktopAPI reports how far the file has come, from whatever thread the transfer runs
// on (the observer must be thread-safe). Without a scope nothing is reported and
// nothing is remembered.
//
//   TransferObserverScope scope([](const TransferProgress& p) { show(p.path, p.doneBytes, p.totalBytes); });
//   engine.syncOnce();   // downloads and uploads report through the lambda
//
// A second observer, where given, hears each pass's plan of transfers before they start.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "service/Transport.h"

namespace zelu {

struct TransferProgress {
    enum class Direction { Upload, Download };
    Direction direction = Direction::Download;
    std::string path;             // relative to the binding's scope; empty when not known
    std::int64_t doneBytes = 0;   // of the whole file
    std::int64_t totalBytes = 0;  // size of the whole file; 0 when not known
};

using TransferObserver = std::function<void(const TransferProgress&)>;

// The file transfers a pass is about to make, told once before the first of them: how
// many files with content and their bytes. Empty files move no bytes and report no
// progress, so they are not counted.
struct TransferPlan {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    bool operator==(const TransferPlan&) const = default;
};

using TransferPlanObserver = std::function<void(const TransferPlan&)>;

// Installs the observers for the whole process until the scope ends. Scopes do not nest.
class TransferObserverScope {
public:
    explicit TransferObserverScope(TransferObserver observer, TransferPlanObserver plan = {});
    ~TransferObserverScope();
    TransferObserverScope(const TransferObserverScope&) = delete;
    TransferObserverScope& operator=(const TransferObserverScope&) = delete;
};

namespace transfer_progress {

// Whether anyone listens for plans: a pass works its plan out only then.
bool wantsPlan();
void planned(const TransferPlan& plan);

// The transport observer for a download of `path` with `totalBytes`, or an empty one
// when no scope is installed (then the transport does no extra work).
ProgressObserver forDownload(const std::string& path, std::int64_t totalBytes);

// Uploads are known by their id once opened; chunk progress is then mapped to the file.
void uploadOpened(const std::string& uploadID, const std::string& path, std::int64_t totalBytes,
                  std::int64_t chunkSize);
ProgressObserver forChunk(const std::string& uploadID, std::int64_t index);
void uploadClosed(const std::string& uploadID);

}  // namespace transfer_progress

}  // namespace zelu
