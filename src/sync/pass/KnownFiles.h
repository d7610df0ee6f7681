// What the pass knows of each file it moved: the baseline it leaves for the path; and
// the folders it made, which the close records where they still stand.
//
// A close on a last listing takes its etag only where the remote side still holds what
// the pass saw or sent; one on the first views takes an upload's etag from its
// completion reply. Either way a change made on either side after the transfer shows as
// a change in the next pass. A pass that ends early still writes what it transferred into
// the manifest's journal (progressChanges()), so the next pass recognises its own work.
//
//   known.noteDownloaded(path.key, path.localName, got, remote.etag);
//   if (const KnownFile* k = known.find(key)) entry = KnownFiles::entryOf(*k);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "service/DownloadTarget.h"
#include "sync/manifest/ManifestStore.h"
#include "sync/pass/FileDecisionTable.h"
#include "sync/pass/PassViews.h"
#include "sync/records/BaselineItems.h"
#include "sync/records/PathKeys.h"

namespace zelu {

// A file as the pass left it: the local signature it read or produced, and the remote
// etag it saw, or, after an upload, the size and time the service must now report and
// the etag its completion reply gave the new version (empty: none given).
struct KnownFile {
    std::string localName;  // the disk's spelling, the manifest key
    std::string localSignature;
    std::string remoteETag;
    bool uploaded = false;
    std::int64_t uploadedSize = 0;
    std::int64_t uploadedMtimeNs = 0;
    std::string uploadedETag = {};
    // A transfer was given up because the file changed under it: the path keeps its
    // previous baseline, so the next pass sees the change.
    bool leftForNextPass = false;
};

class KnownFiles {
public:
    bool empty() const { return files_.empty(); }
    const KnownFile* find(std::string_view key) const;

    // A download put in place at `localName`, of the remote item with `etag`.
    void noteDownloaded(const std::string& key, const std::string& localName, const DownloadResult& got,
                        std::string_view etag);
    // The local file, with `signature`, was kept in the recovery area ahead of a download:
    // the remote side counts as changed until it holds what the local file holds.
    void notePreserved(const std::string& key, const std::string& localName, const std::string& signature);
    // A transfer given up because the file changed under it.
    void leaveForNextPass(const std::string& key);
    // What a settled file row leaves the close to trust for its path; `uploadedETag`, the
    // etag an upload's completion reply gave the new version.
    void noteSettled(const FileRow& row, const KeyedPath& path, const LocalItem* local,
                     const std::optional<std::string>& uploadedETag = std::nullopt);
    // A folder the pass made on the side that lacked it, at `localName` on the disk, with
    // the etag the listing gave it (made remotely: none known).
    void noteFolderMade(const std::string& key, const std::string& localName, std::string_view remoteETag);
    struct MadeFolder {
        std::string localName;
        std::string remoteETag;
    };
    const std::map<std::string, MadeFolder, std::less<>>& madeFolders() const { return folders_; }

    // The baseline a transfer leaves: what the pass received or sent.
    static BaselineEntry entryOf(const KnownFile& known);
    // Visits every file the pass left a baseline for, in key order.
    template <class Visit>
    void forEachLeft(Visit visit) const {
        for (const auto& [key, known] : files_)
            if (!known.leftForNextPass && !known.localSignature.empty()) visit(key, known);
    }
    // The journal's records of what the pass transferred, over `loaded`, the entries the
    // pass started with.
    ManifestStore::EntryChanges progressChanges(const BaselineView& loaded) const;
    // Puts into the closing `entries` what the pass left of each file it moved whose key
    // `only` accepts, in place of any entry of that key: a path left out after the pass
    // acted on it (a local version kept before a download that then failed) keeps that
    // work, as a pass that ends early keeps it in the journal.
    void keepIn(BaselineView& entries, const std::function<bool(const std::string& key)>& only) const;

private:
    std::map<std::string, KnownFile, std::less<>> files_;
    std::map<std::string, MadeFolder, std::less<>> folders_;
};

}  // namespace zelu
