// One run of SyncEngine::syncOnce(): the working state of a pass and its phases.
//
// The phases live in one source file per group: PassOutline.cpp (gathering, the order
// of phases, status lines), KindConflicts.cpp and FolderCreation.cpp, FileReconciliation.cpp,
// FolderDeletions.cpp and ClosingBaseline.cpp. A failure that may pass (the network, the
// service, a full disk) ends the pass with that error; a path that fails for a reason
// that will not pass by itself is left out (PassSkips.cpp). Only the closing step writes
// the manifest file, and only when the manifest changed (uploads record their pending
// uploads in its journal).
//
// What the pass knows of each file it transferred (`known_`) is the baseline it leaves
// for the path: the close takes the last listing's etag only where the remote side
// still holds what the pass saw or sent, and a change made on either side after the
// transfer shows as a change in the next pass. A pass that ends early still writes what
// it transferred into the baseline, so the next pass recognises its own work.
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sync/SyncEngine.h"
#include "sync/pass/DecisionRows.h"
#include "sync/pass/DownloadWorkers.h"
#include "sync/pass/FileDecisionTable.h"
#include "sync/pass/PassViews.h"
#include "sync/records/AscendingFinder.h"
#include "sync/records/PathKeys.h"

namespace zelu {

// A file as the pass left it: the local signature it read or produced, and the remote
// etag it saw, or, after an upload, the size and time the service must now report.
struct KnownFile {
    std::string localName;  // the disk's spelling, the manifest key
    std::string localSignature;
    std::string remoteETag;
    bool uploaded = false;
    std::int64_t uploadedSize = 0;
    std::int64_t uploadedMtimeNs = 0;
    // A transfer was given up because the file changed under it: the path keeps its
    // previous baseline, so the next pass sees the change.
    bool leftForNextPass = false;
};

// What the first scan and listing showed of a path both held as a file, kept for the
// close once the views themselves are let go; the texts stay in their arenas.
struct FirstSeenFile {
    std::string_view etag;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
};

// Lookups in the first listing and scan, for keys taken in ascending order: in the views
// themselves, or in what was kept of them once they were let go.
class FirstViewsAt {
public:
    FirstViewsAt(const LocalView& local, const KeyedItems<RemoteItem>& remote, const KeyedItems<FirstSeenFile>& kept)
        : local_(local), remote_(remote), kept_(kept) {}
    // Both showed a file at `key`, the local one of this file's size and time, the remote
    // one with this one's etag.
    bool showedFile(std::string_view key, const LocalItem& local, const RemoteItem& remote);

private:
    AscendingFinder<LocalView> local_;
    AscendingFinder<KeyedItems<RemoteItem>> remote_;
    AscendingFinder<KeyedItems<FirstSeenFile>> kept_;
};

class ReconcilePass {
public:
    explicit ReconcilePass(SyncEngine& engine);
    SyncSummary run();

private:
    // PassOutline.cpp
    RemoteView listRemote(bool first = false);
    RemoteView gatherListing(RemoteView view, bool first);
    LocalView scanLocal(bool removeStaging = false) const;
    // A listing and a scan at once, the listing on a thread of its own; `meanwhile` runs
    // on a third one, and must touch nothing the scan or the listing does.
    std::pair<RemoteView, LocalView> listAndScan(bool first = false, const std::function<void()>& meanwhile = {});
    void loadManifest();
    void takeBaseline();
    void hideUnknownBaseline();
    // The entries the pass started with, as the manifest spells them.
    const BaselineView& loadedEntries() const;
    // The first listing and scan left nothing for the later ones to find.
    bool leftNothingToDo() const;
    void recordUnsafePaths();
    void record(const std::string& path, const std::string* state, const std::string* detail,
                const CounterSteps& counters);

    // PassUnknownFolders.cpp: subtrees below folders the scan could not list are left
    // out of every view, and keep their baseline, so nothing there reads as deleted.
    bool isBelowUnknown(std::string_view key) const;
    void markUnknown(const std::vector<std::string>& remotePaths);
    void hideUnknown(LocalView& view) const;
    void hideUnknown(RemoteView& view) const;
    void hideUnknown(BaselineView& view) const;
    void keepUnknownBaseline(BaselineView& entries) const;
    void holdKindConflict(const std::string& key);

    // PassSkips.cpp: paths left out of this pass for a reason that will not pass by
    // itself. Each such path gets one line naming the reason and keeps its previous
    // baseline, and so does everything below it; the pass goes on with every other path
    // and ends in PathsSkippedError, naming how many it left out.
    template <class Step>
    bool attempt(const std::string& key, Step&& step) {
        if (isSkipped(key)) return false;
        try {
            step();
            return true;
        } catch (...) {
            skipOrRethrow(key, std::current_exception());
            return false;
        }
    }
    bool isSkipped(const std::string& key) const;
    void skip(const std::string& key, const std::string& shown, const std::string& detail);
    void skipOrRethrow(const std::string& key, const std::exception_ptr& error);
    // Hides remote paths the local side cannot hold (too long, a file and a folder at one
    // path); the first listing reports them.
    void screenRemote(RemoteView& view, bool report);
    void keepSkippedBaseline(BaselineView& entries) const;

    // PassPaths.cpp: spellings and guarded local locations.
    KeyedPath spellFromRemote(const std::string& key, std::string_view remoteName) const;
    KeyedPath spellFromLocal(const std::string& key, const std::string& localName) const;
    KeyedPath spell(const std::string& key, const LocalItem* local, const RemoteItem* remote) const;
    std::filesystem::path guardedLocation(const std::string& localName) const;
    static std::string signatureAfterDownload(const std::string& localName, const DownloadResult& download);

    // KindConflicts.cpp
    void resolveKindConflicts();
    bool resolveKindConflict(const std::string& key);

    // FolderCreation.cpp
    void createRemoteFoldersLocally();
    void createLocalFoldersRemotely();
    bool knownFolder(const std::string& key) const;
    // Below a folder the baseline knows that the remote side deleted while it is still
    // here: the folder deletions keep all of it in the recovery area.
    bool insideRemotelyDeleted(const std::string& key) const;

    // FileReconciliation.cpp
    template <class Visit>
    void forEachFilePath(Visit visit) const;
    void reconcileFiles();
    void reserveStatusLines();
    void reconcileFile(const std::string& key, const BaselineItem* base, const LocalItem* local,
                       const RemoteItem* remote);
    // False when the step was given up and the path is left to the next pass.
    bool carryOut(FileStep step, const KeyedPath& path, const BaselineItem* base, const LocalItem* local,
                  const RemoteItem* remote);
    bool upload(const LocalEntry& local, const std::optional<std::string>& remoteETag, const std::string& remotePath);
    void leaveForNextPass(const std::string& key);
    void noteDownloaded(const KeyedPath& path, const DownloadResult& got, const RemoteItem& remote);
    void noteKnown(const FileRow& row, const KeyedPath& path, const LocalItem* local);

    // PassDownloads.cpp: downloads fetched by the workers, and the lines of the paths
    // after them, settled in key order.
    struct WaitingPath {
        const FileRow* row;
        KeyedPath path;
        const LocalItem* local;
        const RemoteItem* remote;  // with `download`
        std::unique_ptr<LocalEntry> seen;  // what the download's commit checks the destination against
        std::future<StagedDownload> download;  // valid for a download
    };
    static bool isDownloadOnly(const FileRow& row);
    void stageDownload(const FileRow& row, KeyedPath path, const LocalItem* local, const RemoteItem& remote);
    void wait(const FileRow& row, KeyedPath path, const LocalItem* local);
    void settleWaiting();
    void settleFirstWaiting();
    void commitDownload(WaitingPath& waiting);
    void dropWaiting() noexcept;

    // FolderDeletions.cpp
    std::vector<std::string> folderPaths() const;
    void applyFolderDeletions(const std::vector<std::string>& folders);
    void applyFolderDeletion(const std::string& key, const LocalView& local2, RemoteView& remote2,
                             std::set<std::string>& deletedHere);

    // ClosingBaseline.cpp
    BaselineView closingBaseline(const RemoteView& remote, const LocalView& local) const;
    std::optional<BaselineEntry> settledEntry(std::string_view key, const RemoteItem& remote,
                                              const LocalItem& local, FirstViewsAt& firstAt) const;
    void close();
    void releaseFirstViews();
    BaselineEntry knownEntry(const KnownFile& known) const;
    void keepProgress() const noexcept;
    void closeOn(const RemoteView& remote, const LocalView& local);
    // Whether the closing baseline would be exactly `entries`, worked out without building it.
    bool closingMatches(const RemoteView& remote, const LocalView& local, const BaselineView& entries) const;
    bool forEachClosingEntry(const RemoteView& remote, const LocalView& local,
                             const std::function<bool(const std::string&, BaselineEntry&&)>& visit) const;

    SyncEngine& engine_;
    SyncSummary summary_;
    SyncManifest manifest_;   // working manifest; uploads replace it
    bool manifestFileIsWhole_ = false;  // the file alone held manifest_ when loaded
    std::map<std::string, PendingUpload> loadedPending_;
    BaselineView loaded_;     // the manifest's entries as loaded, as it spells them; manifest_'s are empty
    BaselineView baseline_;   // the same by key, its texts in loaded_
    bool baselineIsLoaded_ = false;  // baseline_ is the loaded entries, and loaded_ is empty
    RemoteView remote_;       // first listing
    LocalView local_;         // first scan, as kind conflicts leave it
    KeyedItems<FirstSeenFile> firstSeen_;  // what the close reads of the two, once they are let go
    std::map<std::string, KnownFile, std::less<>> known_;
    std::deque<WaitingPath> waiting_;  // in key order
    std::size_t stagedDownloads_ = 0;  // of waiting_
    std::unique_ptr<DownloadWorkers> workers_;  // made for the first download
    mutable std::set<std::string, std::less<>> unknownFolders_;  // keys of folders no scan could list in full
    std::set<std::string, std::less<>> unknownItems_;          // keys of listed items the pass cannot act on
    std::set<std::string, std::less<>> skipped_;  // keys left out, with all below them
    std::size_t skipLines_ = 0;
    std::size_t localNameLimit_;  // bytes one piece of a local name may take
};

}  // namespace zelu
