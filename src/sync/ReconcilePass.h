// One run of SyncEngine::syncOnce(): the working state of a pass and its phases.
//
// The phases live in one source file per group: PassOutline.cpp (gathering, the order
// of phases, status lines), KindConflicts.cpp and FolderCreation.cpp, FileReconciliation.cpp,
// FolderDeletions.cpp and ClosingBaseline.cpp. The first failure of any step ends the
// pass with that error; only the closing step writes the manifest.
//
// What the pass knows of each file it transferred or found in sync (`known_`) decides,
// at the close, whether the last listing and scan may become the new baseline: a path
// that changed on either side while the pass ran keeps its previous baseline entry, so
// the next pass still sees the change.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sync/DecisionRows.h"
#include "sync/FileDecisionTable.h"
#include "sync/PassViews.h"
#include "sync/PathKeys.h"
#include "sync/SyncEngine.h"

namespace zelu {

// A file as the pass left it: the local signature it read or produced, and the remote
// etag it saw, or, after an upload, the size and time the service must now report.
struct KnownFile {
    std::string localSignature;
    std::string remoteETag;
    bool uploaded = false;
    std::int64_t uploadedSize = 0;
    std::int64_t uploadedMtimeNs = 0;
    // A transfer was given up because the file changed under it: the path keeps its
    // previous baseline, so the next pass sees the change.
    bool leftForNextPass = false;
};

class ReconcilePass {
public:
    explicit ReconcilePass(SyncEngine& engine);
    SyncSummary run();

private:
    // PassOutline.cpp
    RemoteView listRemote() const;
    LocalView scanLocal(bool removeStaging = false) const;
    void recordUnsafePaths();
    void record(const std::string& path, const std::string* state, const std::string* detail,
                const CounterSteps& counters);

    // PassUnknownFolders.cpp: subtrees below folders the scan could not list are left
    // out of every view, and keep their baseline, so nothing there reads as deleted.
    bool isBelowUnknown(const std::string& key) const;
    void markUnknown(const std::vector<std::string>& remotePaths);
    void hideUnknown(LocalView& view) const;
    void hideUnknown(RemoteView& view) const;
    void hideUnknown(BaselineView& view) const;
    void keepUnknownBaseline(std::map<std::string, BaselineEntry>& entries) const;
    void holdKindConflict(const std::string& key);

    // PassPaths.cpp: spellings and guarded local locations.
    KeyedPath spellFromRemote(const std::string& key, const std::string& remoteName) const;
    KeyedPath spellFromLocal(const std::string& key, const std::string& localName) const;
    KeyedPath spell(const std::string& key, const LocalEntry* local, const RemoteEntry* remote) const;
    std::filesystem::path guardedLocation(const std::string& localName) const;
    static std::string signatureAfterDownload(const std::string& localName, const DownloadResult& download);

    // KindConflicts.cpp
    void resolveKindConflicts();
    bool resolveKindConflict(const std::string& key);

    // FolderCreation.cpp
    void createRemoteFoldersLocally();
    void createLocalFoldersRemotely();
    bool knownFolder(const std::string& key) const;

    // FileReconciliation.cpp
    void reconcileFiles();
    void reconcileFile(const std::string& key, const BaselineEntry* base, const LocalEntry* local,
                       const RemoteEntry* remote);
    // False when the step was given up and the path is left to the next pass.
    bool carryOut(FileStep step, const KeyedPath& path, const BaselineEntry* base, const LocalEntry* local,
                  const RemoteEntry* remote);
    bool upload(const LocalEntry& local, const std::optional<std::string>& remoteETag);
    void leaveForNextPass(const std::string& key);
    void noteKnown(const FileRow& row, const KeyedPath& path, const LocalEntry* local);

    // FolderDeletions.cpp
    std::vector<std::string> folderPaths() const;
    void applyFolderDeletions(const std::vector<std::string>& folders);

    // ClosingBaseline.cpp
    std::map<std::string, BaselineEntry> closingBaseline(const RemoteView& remote, const LocalView& local) const;
    std::optional<BaselineEntry> settledEntry(const std::string& key, const RemoteEntry& remote,
                                              const LocalEntry& local) const;
    void close();

    SyncEngine& engine_;
    SyncSummary summary_;
    SyncManifest manifest_;   // working manifest; uploads replace it
    BaselineView baseline_;   // the manifest's entries as loaded, by key
    RemoteView remote_;       // first listing
    LocalView local_;         // first scan, as kind conflicts leave it
    std::map<std::string, KnownFile> known_;
    mutable std::set<std::string> unknownFolders_;  // keys of folders no scan could list in full
    std::set<std::string> unknownItems_;            // keys of listed items the pass cannot act on
};

}  // namespace zelu
