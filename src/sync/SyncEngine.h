// SyncEngine: reconciles one folder binding, a local root with one remote scope.
//
// The engine holds its DesktopAPI value (already scoped to the binding's share and
// remote path), the root, the manifest location, the read-only flag and the scope
// label, all fixed at construction. Everything it remembers between passes is in the
// manifest file and, for paths waiting to be tried again, the retry file beside it.
// Whether the built-in list of temporary files is left out of the sync (IgnoreRules.h)
// and the excluded remote folders are the settings that may change between passes: each
// pass reads them as it starts, with the binding's ".zeluignore". All calls are
// synchronous; run them off the UI thread. Two passes of one engine never interleave: a
// second syncOnce() waits for the first to finish. Across programs, one pass of a
// binding runs at a time: syncOnce() throws BindingBusyError at once when another
// program's pass holds the binding (BindingLock.h).
//
//   SyncEngine engine(api, "/home/u/Cloud", /*readOnly=*/false, "My Drive");
//   SyncSummary summary = engine.syncOnce();
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "service/DesktopAPI.h"
#include "sync/local/LocalPaths.h"
#include "sync/local/LocalScan.h"
#include "sync/manifest/ManifestName.h"
#include "sync/manifest/ManifestStore.h"
#include "sync/manifest/RetryState.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

// What the caller knows of the local side before a pass: nothing has changed below the
// root since this engine's previous pass began (a watcher that was watching the whole
// tree then saw no event since, and lost none).
struct PassHints {
    bool localUnchanged = false;
};

// What the engine's last full pass left for a later one to skip its work on: set when
// that pass found nothing to do on either side and left no path out but those a quiet
// pass tells again as they were: paths the rules and excluded folders leave out, paths
// skipped for their names, paths waiting for their retry, and deletions held until let
// through.
struct QuietBasis {
    bool settled = false;
    ListingValidator listing;  // of the listing that pass closed on
    int filesInSync = 0;
    std::chrono::steady_clock::time_point scannedAt{};
    std::string localDigest;  // of the scan that pass closed on (pass/ScanDigest.h)
    std::size_t ignored = 0, excluded = 0;  // paths that pass left out, told again by a quiet one
    // The retry records that pass left (each a path it skipped, waiting), and each
    // path as its line spelled it: quiet only until the first of them is due.
    RetryRecords waiting;
    std::map<std::string, std::string, std::less<>> waitingShown;
    // The paths it skipped for their names, found unfit at its gathering, with their
    // lines in that pass's order. A listing "not modified" and a local side the watcher
    // saw nothing of (or a scan of the same digest) hold the same names, so a whole pass
    // would skip them again: told again, and the pass ends in the same error.
    std::vector<SkippedPath> namesSkipped;
    // The deletions it held and their line: quiet only while the binding's state holds
    // as many, not let through.
    std::size_t heldDeletions = 0;
    std::string heldDetail;
};

// When a pass holds its deletions back: at least `minimumFiles` files, and more than
// `percent` of the baseline's files (DeletionHold.h). A minimum of 0 holds nothing.
struct DeletionThreshold {
    int minimumFiles = 50;
    int percent = 50;
    bool exceededBy(std::size_t deletions, std::size_t baselineFiles) const {
        return minimumFiles > 0 && deletions >= std::size_t(minimumFiles) &&
               deletions * 100 > baselineFiles * std::size_t(percent);
    }
};

class SyncEngine {
public:
    // Creates the manifest folder when needed; throws filesystem_error when it cannot.
    SyncEngine(DesktopAPI api, std::filesystem::path root, bool readOnly = false,
               std::string scopeLabel = "My Drive");

    const DesktopAPI& api() const { return api_; }
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& manifestURL() const { return manifestURL_; }
    bool readOnly() const { return readOnly_; }
    const std::string& scopeLabel() const { return scopeLabel_; }
    bool defaultIgnores() const { return defaultIgnores_; }
    void setDefaultIgnores(bool on) {
        if (defaultIgnores_.exchange(on) != on) settingsChanged_ = true;
    }
    // Remote folders (paths relative to the binding's remote folder) this computer does
    // not sync: nothing below them is downloaded, uploaded or deleted on either side.
    std::vector<std::string> excludedFolders() const;
    void setExcludedFolders(std::vector<std::string> remotePaths);
    // Moves the local copy of an excluded folder (or file) at the relative `path` to the
    // recovery area and forgets what the baseline knew below it, so that syncing the
    // folder here again downloads it afresh; the cloud is not touched. Waits for a pass
    // that runs. Nothing there does nothing.
    void moveLocalCopyAside(const std::string& path);

    // The paths waiting to be tried again after a failure (RetryState.h), beside the manifest.
    const RetryStore& retryStore() const { return retryStore_; }
    // The time retry delays are measured in; a test may put it forward.
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    void setClock(Clock clock) { clock_ = std::move(clock); }
    std::chrono::system_clock::time_point now() const { return clock_ ? clock_() : std::chrono::system_clock::now(); }

    // Manifest file and its journal (ManifestStore.h): missing or unreadable loads as
    // the empty manifest; save is atomic and folds the journal in.
    SyncManifest loadManifest() const;
    void saveManifest(const SyncManifest& manifest) const;
    void saveManifest(const BaselineView& entries, const std::map<std::string, PendingUpload>& pendingUploads) const;
    const ManifestStore& manifestStore() const { return manifestStore_; }

    // Local scan. Throws when the root is missing, not a folder or not listable.
    LocalSnapshot localSnapshot() const;
    // The same, also naming the subfolders that could not be listed in full; with
    // `removeStaging`, stale download staging files met on the way are removed.
    LocalSnapshot localSnapshot(std::set<std::string>& unlistedFolders, bool removeStaging = false) const;
    void makeLocalFolder(const std::string& path) const;

    // Recovery area under <root>/.zelu-conflicts.
    std::filesystem::path conflictURL(const std::string& path, const std::string& label) const;
    void preserveLocal(const std::string& path, const std::string& label) const;
    void quarantineLocal(const std::string& path) const;

    // Downloads `remote` to the relative `path`, its folders made as needed, all on
    // descriptors below the root. The local item is replaced only while it is still
    // what `seen` describes (null: nothing there); otherwise the download is discarded
    // and DestinationChanged returned. A link on the way throws UnsafeLocalPathError.
    DownloadResult downloadFile(const RemoteEntry& remote, const std::string& path, const LocalEntry* seen) const;
    // The same up to the commit, which the caller makes (StagedDownload.h); the check
    // against `seen` is made then. Several threads may fetch at once.
    StagedDownload fetchFile(const RemoteEntry& remote, const std::string& path, const LocalEntry* seen) const;
    // Removes the local file at `path` while it is still what `seen` describes; false
    // leaves it (it changed since the scan, or is gone).
    bool removeLocalFile(const std::string& path, const LocalEntry& seen) const;

    // Resumable chunked upload; returns the manifest with its pending record updated, and
    // records each change of that record in the manifest's journal (the baseline entries
    // it was handed are not written). A file that changes while it is read, or is gone
    // by then, aborts the upload with UploadSourceChangedError. `remotePath` is the path as the service
    // spells it (folders it already has keep its spelling); absent, the local spelling
    // is sent.
    SyncManifest uploadFile(const LocalEntry& entry, const std::optional<std::string>& remoteETag,
                            SyncManifest manifest, const std::optional<std::string>& remotePath = std::nullopt) const;
    // The same on the caller's manifest, which holds the pending record as the journal
    // does also when the upload fails: a pass that goes on after a failed upload keeps it.
    // Returns the etag the service's completion reply gives the new version, when it
    // gives one that can be sent back.
    std::optional<std::string> uploadFileInto(const LocalEntry& entry, const std::optional<std::string>& remoteETag, SyncManifest& manifest,
                        const std::optional<std::string>& remotePath = std::nullopt) const;

    // One reconcile pass. A pass after one that found both sides in sync, told that the
    // local side has not changed since, asks the service whether the listing changed
    // and, when it did not, does nothing: no scan, no manifest. The local folder is still
    // scanned in full at least every fullScanInterval(). Throws BindingBusyError while
    // another program syncs the binding, LocalRootError for a bound path that is missing
    // or a link, and BoundFolderChangedError for a folder that is not the binding's
    // (RootCheck.h); none of them has changed anything.
    SyncSummary syncOnce(const PassHints& hints = {});
    void setFullScanInterval(std::chrono::milliseconds interval) { fullScanInterval_ = interval; }
    // Whether a pass gives a line for each path it found in sync (SyncSummary::listsUnchanged).
    void setListsUnchanged(bool lists) { listsUnchanged_ = lists; }
    bool listsUnchanged() const { return listsUnchanged_; }
    std::chrono::milliseconds fullScanInterval() const { return fullScanInterval_; }
    // The user says the folder now at the bound path is the binding's: the next pass
    // compares the baseline against it (even when it is empty) and records it. Throws
    // LocalRootError when there is no folder there (or a link), filesystem_error when the
    // state cannot be written.
    void confirmRoot() const;
    // The user lets the deletions the last pass held through: the next pass carries
    // them. False when none are held.
    bool allowHeldDeletions() const;
    const DeletionThreshold& deletionThreshold() const { return deletionThreshold_; }
    void setDeletionThreshold(DeletionThreshold threshold) { deletionThreshold_ = threshold; }

    // The root for a local step: while a pass runs, the descriptor the pass opened the
    // bound folder with (every step of the pass works from it, from any thread); else
    // one opened for the step by the same rule (openRootFolder).
    RootFolder rootFolder() const;

private:
    DesktopAPI api_;
    std::filesystem::path root_;
    std::filesystem::path manifestURL_;
    ManifestStore manifestStore_;
    RetryStore retryStore_;
    Clock clock_;
    bool readOnly_;
    std::string scopeLabel_;
    std::atomic<bool> defaultIgnores_ = true;
    std::atomic<bool> listsUnchanged_ = true;
    mutable std::mutex settingsMutex_;
    std::vector<std::string> excludedFolders_;  // under settingsMutex_
    // A setting changed since the last pass began: the next one looks at both sides
    // whatever the quiet basis says, so that what it leaves out is counted anew.
    std::atomic<bool> settingsChanged_ = false;
    std::mutex passMutex_;
    FileDescriptor passRoot_;  // open while a pass runs
    // Both belong to the pass in progress, under passMutex_.
    QuietBasis quietBasis_;
    std::chrono::milliseconds fullScanInterval_{std::chrono::minutes(10)};
    friend class ReconcilePass;
    DeletionThreshold deletionThreshold_;
};

}  // namespace zelu
