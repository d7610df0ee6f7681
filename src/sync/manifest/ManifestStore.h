// ManifestStore: a binding's manifest on disk, the file at rest and a journal beside it.
//
// The manifest file holds the whole manifest in the format of SyncManifest::toJSON.
// Changes made between two whole writes go to an append-only journal next to it (the
// manifest's name + ".journal"), one record per line, each setting or removing one path
// in `entries` or in `pendingUploads`. A record costs in proportion to itself, however
// large the baseline. load() applies the journal's records in order on top of the file;
// save() writes the whole manifest atomically and retires the journal. A manifest that
// never had a journal loads exactly as before, and one at rest has no journal.
//
// The journal's first line names the manifest file it extends (device, inode, size and
// modification time). A journal left behind when the file was replaced (a save that
// stopped before the journal was removed, say) no longer matches and is ignored; the
// next record then starts a fresh journal. A record that cannot be read, such as a last
// line cut short by a crash, is skipped: every record carries a path's whole value, so a
// skipped one reads as if it had never been made.
//
// The last good manifest: each whole write first keeps the file it replaces as the
// manifest's name + ".prev" (a hard link, so no copy is made), unless that file was found
// damaged; the first whole write, which replaces nothing, writes a copy of itself there.
// A manifest file that is damaged, or missing while a ".prev" is there, loads from
// ".prev" instead, and the load says so (ManifestSource) and logs it; only when
// neither can be read is the baseline lost, and the load says that too. A temporary file
// left by a whole write that was killed is removed by the next whole write.
//
// A close that changed few entries of a large manifest records them in the journal
// rather than rewriting the file (recordChangesWithin()), while the journal stays within
// an eighth of the file: loading then costs little more than the file alone. Past that
// share the caller saves the whole manifest, which folds the journal in.
//
// Durability: recordPending(), recordEntries() and recordChangesWithin() flush the journal to disk before they
// return, since a resumed upload and the next pass depend on them. The other records are handed to the system
// without a flush: they survive the process ending, and reach the disk with the next
// flush or the closing save.
//
//   ManifestStore store(manifestDirectory() / manifestFileName(key));
//   SyncManifest m = store.load();             // never fails
//   LoadedManifest c = store.loadWithState();  // the same in compact form, for a pass
//   store.recordPending("a.txt", pending);     // appended and flushed
//   store.clearPending("a.txt");
//   store.recordEntry("a.txt", entry);         // a path the pass has finished
//   store.clearEntry("gone.txt");
//   store.recordEntries({{"b.txt", entry}, {"c.txt", std::nullopt}});   // flushed
//   if (!store.recordChangesWithin(changes))   // a few changes, appended and flushed
//       store.save(closingManifest);           // whole file; the journal is retired
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sync/local/AtomicFile.h"
#include "sync/manifest/ManifestChanges.h"
#include "sync/records/BaselineItems.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

// Where a loaded manifest came from.
enum class ManifestSource {
    None,      // no manifest yet: a new binding
    File,      // the manifest file
    Previous,  // the manifest file was damaged or gone; the last good one was read
    Lost,      // neither could be read: the baseline is empty
};

// What loadWithState() found: the manifest in compact form, whether the file alone
// holds it (the file exists, decodes, and no journal record was applied on top of it),
// and whether records appended now extend exactly what was loaded (the file decoded and
// its journal, if it has one, read to its end).
struct LoadedManifest {
    CompactManifest manifest;
    bool fileIsWhole = false;
    bool extendable = false;
    ManifestSource source = ManifestSource::None;
};

class ManifestStore {
public:
    explicit ManifestStore(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }
    const std::filesystem::path& journalFile() const { return journal_; }
    const std::filesystem::path& previousFile() const { return previous_; }

    // Never fails: a missing or unreadable file is the last good one, else the empty
    // manifest; an unusable journal is no journal. A journal beside a file that does not
    // read still gives its pending uploads, so that no upload the service holds open is
    // forgotten.
    SyncManifest load() const { return std::move(loadWithState().manifest).expanded(); }
    LoadedManifest loadWithState() const;
    // The same, but a manifest file that is missing or cannot be read or decoded throws
    // (for checks that must tell a broken or absent file from an empty one).
    SyncManifest loadStrictly() const;

    // Writes the whole manifest atomically, then removes the journal. Throws
    // filesystem_error or the encoder's error; the previous file then stays intact.
    void save(const SyncManifest& manifest) const;
    // The same from compact entries, settled and under the manifest's spelling.
    void save(const BaselineView& entries, const std::map<std::string, PendingUpload>& pendingUploads) const;
    // True while a journal file exists beside the manifest.
    bool hasJournal() const;

    // Journal records; each throws filesystem_error when it cannot be written.
    void recordPending(const std::string& path, const PendingUpload& pending) const;
    void clearPending(const std::string& path) const;
    void recordEntry(const std::string& path, const BaselineEntry& entry) const;
    void clearEntry(const std::string& path) const;
    // Sets (or, for nullopt, removes) several entries in one append, flushed to disk:
    // the work of a pass that ends early, which the next pass must find.
    using EntryChanges = std::vector<std::pair<std::string, std::optional<BaselineEntry>>>;
    void recordEntries(const EntryChanges& changes) const;
    // Appends `changes` in one write, flushed to disk, when the journal then stays within
    // its share of the file; false, with nothing written, when it would not or there is
    // no file. Only for a manifest loaded extendable.
    bool recordChangesWithin(const ManifestChanges& changes) const;
    // Whether the journal, as it stands, is within its share of the file (true with no
    // journal, false with a journal but no file).
    bool journalWithinShare() const;

private:
    void writeWhole(const std::function<void(const ByteSink&)>& write) const;
    bool keepPrevious() const;
    void append(const std::string& record, bool flush) const;
    bool fitsShare(std::int64_t journalBytes) const;

    std::filesystem::path file_;
    std::filesystem::path journal_;
    std::filesystem::path previous_;
    // The manifest file was last found damaged, so it is not kept as the last good one.
    mutable std::atomic<bool> fileDamaged_{false};
};

}  // namespace zelu
