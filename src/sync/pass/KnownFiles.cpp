#include "sync/pass/KnownFiles.h"

#include <algorithm>

#include "sync/local/LocalScan.h"

namespace zelu {

namespace {

bool hasStep(const FileRow& row, FileStep step) {
    return std::find(row.steps.begin(), row.steps.end(), step) != row.steps.end();
}

// The signature the next scan will read for a file just downloaded, computed as the scan
// does from what the download put in place (not from the path, where an edit made right
// after the rename would pass for it).
std::string signatureAfterDownload(const std::string& localName, const DownloadResult& download) {
    return LocalEntry{localName, false, download.size, nanosecondsSince1970(download.mtime)}.signature();
}

}  // namespace

const KnownFile* KnownFiles::find(std::string_view key) const {
    auto found = files_.find(key);
    return found == files_.end() ? nullptr : &found->second;
}

void KnownFiles::noteDownloaded(const std::string& key, const std::string& localName, const DownloadResult& got,
                                std::string_view etag) {
    files_[key] = {localName, signatureAfterDownload(localName, got), std::string(etag)};
}

// With the old etag, a local change the remote side never had (a read-only binding's)
// would read as in sync.
void KnownFiles::notePreserved(const std::string& key, const std::string& localName, const std::string& signature) {
    files_[key] = {localName, signature, etagUnknown};
}

// No line and no counter: nothing happened to the path that the user would miss.
void KnownFiles::leaveForNextPass(const std::string& key) {
    KnownFile left;
    left.leftForNextPass = true;
    files_[key] = std::move(left);
}

// Paths found in sync need no note: the first scan and listing still hold what the pass
// saw.
void KnownFiles::noteSettled(const FileRow& row, const KeyedPath& path, const LocalItem* local,
                             const std::optional<std::string>& uploadedETag) {
    if (hasStep(row, FileStep::DownloadRemote))
        return;  // noted when the download was put in place
    if (hasStep(row, FileStep::UploadNew) || hasStep(row, FileStep::UploadOverBaseline))
        files_[path.key] = {path.localName, local->signature(), {}, true, local->size, local->mtimeNs,
                            uploadedETag.value_or("")};
    else
        files_.erase(path.key);
}

void KnownFiles::noteFolderMade(const std::string& key, const std::string& localName, std::string_view remoteETag) {
    folders_[key] = {localName, std::string(remoteETag)};
}

// An upload's etag is the one its completion reply gave; without one, only a listing
// can tell it, and until one does the entry says the remote side holds the uploaded
// size and time.
BaselineEntry KnownFiles::entryOf(const KnownFile& known) {
    if (!known.uploaded) return {known.localSignature, known.remoteETag, false};
    return {known.localSignature, known.uploadedETag.empty() ? etagUnknown : known.uploadedETag, false};
}

// Another spelling of a path the pass settled gives way to the disk's.
void KnownFiles::keepIn(BaselineView& entries, const std::function<bool(const std::string& key)>& only) const {
    bool added = false;
    for (const auto& [key, known] : files_) {
        if (known.localSignature.empty() || !only(key)) continue;
        entries.eraseIf([&key](std::string_view path, const BaselineItem&) { return pathKey(path) == key; });
        addBaseline(entries, known.localName, entryOf(known));
        added = true;
    }
    if (added) entries.settleKeepingLast();
}

ManifestStore::EntryChanges KnownFiles::progressChanges(const BaselineView& loaded) const {
    ManifestStore::EntryChanges changes;
    for (const auto& [path, entry] : loaded)
        if (auto known = files_.find(pathKey(path));
            known != files_.end() && !known->second.localSignature.empty() && known->second.localName != path)
            changes.emplace_back(std::string(path), std::nullopt);
    for (const auto& [key, known] : files_)
        if (!known.localSignature.empty()) changes.emplace_back(known.localName, entryOf(known));
    return changes;
}

}  // namespace zelu
