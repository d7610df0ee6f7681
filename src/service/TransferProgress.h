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

// Installs the observer for the whole process until the scope ends. Scopes do not nest.
class TransferObserverScope {
public:
    explicit TransferObserverScope(TransferObserver observer);
    ~TransferObserverScope();
    TransferObserverScope(const TransferObserverScope&) = delete;
    TransferObserverScope& operator=(const TransferObserverScope&) = delete;
};

namespace transfer_progress {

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
