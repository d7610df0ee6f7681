// The sync engine's own failures. Each carries its complete user-facing text, shown as
// it stands (message(), also what()); platform errors (std::filesystem::filesystem_error)
// and the service client's errors pass through the engine unchanged.
//
//   try { engine.localSnapshot(); } catch (const LocalRootError& e) { show(e.message()); }
#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "sync/records/NameRule.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

class SyncError : public std::runtime_error {
public:
    explicit SyncError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
    std::string errorDescription() const { return what(); }
};

// The binding's root is missing, not a folder, a symbolic link or cannot be listed. A
// pass must stop on it: an unmounted disk would otherwise read as every file deleted.
class LocalRootError : public SyncError {
public:
    enum class Reason { Missing, NotFolder, Link, Unreadable };
    LocalRootError(Reason reason, std::filesystem::path root);
    Reason reason() const { return reason_; }
    const std::filesystem::path& root() const { return root_; }

private:
    Reason reason_;
    std::filesystem::path root_;
};

// The folder at the bound path is not the one the baseline was made from (another device
// or inode: a folder moved away and another put in its place, a disk mounted elsewhere),
// or it is empty while the baseline holds files (what an unmounted disk or a failed
// network mount leaves behind). The pass stops before it changes anything on either
// side; the user confirms the folder (SyncEngine::confirmRoot) and the next pass then
// compares the baseline against it.
class BoundFolderChangedError : public SyncError {
public:
    enum class Reason { Replaced, LooksEmpty };
    BoundFolderChangedError(Reason reason, const std::filesystem::path& root);
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// A relative path that would leave the root: an absolute path, a "." or ".." piece, or a
// symbolic link on the way (or the recovery area itself being one).
class UnsafeLocalPathError : public SyncError {
public:
    explicit UnsafeLocalPathError(const std::string& path);
};

// The file changed while its upload read it (its size or time is no longer the scan's):
// the upload was aborted and its pending record dropped, from the caller's manifest and
// the journal alike, so that no version made of two versions reaches the service. The
// pass goes on and leaves the path to the next pass.
class UploadSourceChangedError : public SyncError {
public:
    explicit UploadSourceChangedError(const std::string& path);
};

// Chunk size or count of an upload that cannot describe the file.
class UploadChunksError : public SyncError {
public:
    explicit UploadChunksError(const std::string& path);
};

// A pass that went through but left some paths out: a reason that will not pass by
// itself (a name the local file system refuses, a link in the way, an item that cannot
// be read), a request of the path the service refused or dropped, or a path still
// waiting to be tried again. The summary holds every line of the pass, the reasons
// included, and the message names how many and the first reason; the binding still
// counts as failed, so nothing left undone reads as done.
class PathsSkippedError : public SyncError {
public:
    PathsSkippedError(SyncSummary summary, std::size_t skipped, const std::string& firstReason);
    const SyncSummary& summary() const { return summary_; }
    std::size_t skipped() const { return skipped_; }

private:
    SyncSummary summary_;
    std::size_t skipped_;
};

// Another program (zelu-desktop, `zelu sync`) is running a pass of this binding: this
// program leaves the binding out of this cycle and tries it again in the next.
class BindingBusyError : public SyncError {
public:
    BindingBusyError();
};

// The detail of the line for a local item left out for its name, and for a listed path
// left out for its own.
const std::string& localNameFaultDetail(NameFault fault);
const std::string& remotePathFaultDetail(NameFault fault);

// Where the failure of a step on one path belongs, and the detail of that path's line.
enum class FailureReach {
    // The network, the account or the service as a whole, or the local disk as a whole
    // (full, gone): every later request or write would meet it too, so the pass ends.
    Pass,
    // The local side cannot hold, read or reach the path (a name it refuses, no access,
    // a link in the way): it will not pass by itself.
    Lasting,
    // The service refused or dropped this path's request, or sent a body of the wrong
    // length: the path fails, every other path goes on, and it may pass later.
    OnePath,
};

struct FailureVerdict {
    FailureReach reach = FailureReach::Pass;
    std::string detail;  // empty for Pass
};

// A 401 (the device is no longer let in) and a 429 (the service asks for a pause) are
// the account's; any other status is the path's, 403 included: a service refuses writes
// to one path with it (a single-file share, a protected item), and a refusal of the
// whole account also stops the listing the next pass starts with.
FailureVerdict judgeFailure(const std::exception_ptr& error);

}  // namespace zelu
