/*
 * Turns the status lines of a finished pass into attention entries and keeps the list free of
 * duplicates, sorted newest first and capped. Entries are matched by a key of kind, binding and
 * path, which decides whether an event is new, replaces an entry or merely repeats it. The
 * constructor, takePass and setHeld finish with order(); prune and dismiss only erase, so the
 * order survives them. File system questions go through the RecoveryLookup callbacks, of which
 * each may be left unset.
 */
#include "app/AttentionList.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <utility>

#include "sync/records/SyncTexts.h"

namespace zelu {

namespace {

// Serves both directions of the name lookup. The names are stored, so renaming one makes saved
// entries unrecognizable, and a new kind needs a row and a larger array size.
constexpr std::array<std::pair<AttentionEntry::Kind, const char*>, 3> kindNames{{
    {AttentionEntry::Kind::Conflict, "conflict"},
    {AttentionEntry::Kind::SkippedPath, "skipped"},
    {AttentionEntry::Kind::Held, "held"},
}};

AttentionEntry entryOf(AttentionEntry::Kind kind, const SyncFolderConfig& binding, const FileSyncStatus& line) {
    return AttentionEntry{.kind = kind,
                          .bindingID = binding.id,
                          .scope = binding.remoteName,
                          .path = line.path,
                          .state = line.state,
                          .detail = line.detail,
                          .copyPath = {},
                          .count = 1,
                          .actionLabel = std::nullopt,
                          // As the file keeps it, so an entry read back is the same entry.
                          .since = std::chrono::floor<std::chrono::milliseconds>(line.updatedAt)};
}

// Equal times compare as neither first, so the stable sorts leave such entries in their existing
// order.
bool newestFirst(const AttentionEntry& a, const AttentionEntry& b) { return a.since > b.since; }

}  // namespace

// A skipped "a.txt" in binding "b1" gives "skipped|b1|a.txt". Because the kind is part of the key,
// the same path can also have a conflict entry.
std::string AttentionEntry::key() const { return std::string(attentionKindName(kind)) + "|" + bindingID + "|" + path; }

const char* attentionKindName(AttentionEntry::Kind kind) {
    for (const auto& [k, name] : kindNames)
        if (k == kind) return name;
    return "conflict";
}

std::optional<AttentionEntry::Kind> attentionKindNamed(const std::string& name) {
    for (const auto& [kind, n] : kindNames)
        if (name == n) return kind;
    // An unknown name gives no kind, unlike the opposite direction, which falls back to
    // "conflict".
    return std::nullopt;
}

// Matches a part of the state, so a line with more words around the conflict text still counts;
// skipped lines need the exact state.
bool isConflictLine(const FileSyncStatus& line) { return line.state.find(texts::conflict) != std::string::npos; }

bool isSkippedLine(const FileSyncStatus& line) {
    return line.state == texts::pathSkipped || line.state == texts::unsafeRemotePath;
}

AttentionList::AttentionList(AttentionEntries entries) : entries_(std::move(entries)) { order(); }

// The pointer leads into entries_ and is invalid once the list is changed.
const AttentionEntry* AttentionList::find(const std::string& key) const {
    for (const AttentionEntry& entry : entries_)
        if (entry.key() == key) return &entry;
    return nullptr;
}

AttentionEntries AttentionList::takePass(const SyncFolderConfig& binding, const StatusLines& lines,
                                         const RecoveryLookup& lookup) {
    // Keyed once: a large pass may leave thousands of paths out.
    std::unordered_map<std::string, std::size_t> known;
    // The stored indexes hold only because entries_ is neither resized nor reordered until the
    // loop over the lines has ended.
    for (std::size_t i = 0; i < entries_.size(); ++i) known.emplace(entries_[i].key(), i);
    std::unordered_map<std::string, std::size_t> addedAt;
    std::set<std::string> skippedNow, replaced;
    AttentionEntries added;
    for (const FileSyncStatus& line : lines) {
        const bool conflict = isConflictLine(line);
        if (!conflict && !isSkippedLine(line)) continue;
        AttentionEntry entry =
            entryOf(conflict ? AttentionEntry::Kind::Conflict : AttentionEntry::Kind::SkippedPath, binding, line);
        std::string key = entry.key();
        if (conflict) {
            // Every conflict line is a version kept anew, even on a path seen before.
            entry.copyPath = lookup.copyOf ? lookup.copyOf(binding, line.path) : std::string();
            // The older conflict is only marked here and erased after the loop, which keeps the
            // indexes in `known` right.
            if (known.contains(key)) replaced.insert(key);
        } else {
            skippedNow.insert(key);
            if (auto at = known.find(key); at != known.end()) {
                // Still left out: the same thing, told once; only its reason may have changed.
                entries_[at->second].state = entry.state;
                entries_[at->second].detail = entry.detail;
                // Leaving early keeps the entry's original time and keeps it out of the returned
                // list, so the user is not notified again.
                continue;
            }
        }
        // When one pass reports the same key twice, the later line takes over the earlier one's
        // slot, so a key is added once.
        if (auto at = addedAt.find(key); at != addedAt.end()) {
            added[at->second] = std::move(entry);
            continue;
        }
        addedAt.emplace(std::move(key), added.size());
        added.push_back(std::move(entry));
    }
    // A skipped path this pass did not meet again synced, or is gone.
    std::erase_if(entries_, [&](const AttentionEntry& e) {
        const std::string key = e.key();
        if (replaced.contains(key)) return true;
        // With "a" and "b" listed as skipped and only "b" met again, "a" goes. Other bindings'
        // entries are untouched, since this pass says nothing about them.
        return e.kind == AttentionEntry::Kind::SkippedPath && e.bindingID == binding.id && !skippedNow.contains(key);
    });
    std::stable_sort(added.begin(), added.end(), newestFirst);
    entries_.insert(entries_.end(), added.begin(), added.end());
    order();
    // Holds everything this pass added, even entries that the cap in order() has just cut from the
    // list.
    return added;
}

AttentionEntries AttentionList::setHeld(const std::string& bindingID, AttentionEntries held) {
    AttentionEntries added;
    std::set<std::string> heldNow;
    for (AttentionEntry& entry : held) {
        // Both fields are part of the key, so they are set before key() is called, whatever the
        // caller put there.
        entry.kind = AttentionEntry::Kind::Held;
        entry.bindingID = bindingID;
        heldNow.insert(entry.key());
        const AttentionEntry* known = find(entry.key());
        // An unchanged count means nothing new to tell: 12 held again as 12 keeps the old entry,
        // while 15 replaces it and is returned.
        if (known && known->count == entry.count) continue;
        // Erasing first keeps the key unique; `known` must not be used after this.
        std::erase_if(entries_, [&](const AttentionEntry& e) { return e.key() == entry.key(); });
        added.push_back(entry);
        entries_.push_back(std::move(entry));
    }
    std::erase_if(entries_, [&](const AttentionEntry& e) {
        // An empty `held` leaves heldNow empty, so every held entry of the binding goes.
        return e.kind == AttentionEntry::Kind::Held && e.bindingID == bindingID && !heldNow.contains(e.key());
    });
    order();
    return added;
}

bool AttentionList::prune(const SyncFolderList& bindings, const RecoveryLookup& lookup) {
    const std::size_t before = entries_.size();
    std::erase_if(entries_, [&](const AttentionEntry& entry) {
        auto binding = std::find_if(bindings.begin(), bindings.end(),
                                    [&](const SyncFolderConfig& b) { return b.id == entry.bindingID; });
        if (binding == bindings.end()) return true;
        // A conflict whose copy could not be located has nothing to check, so it stays until
        // dismissed or until its binding goes.
        if (entry.kind != AttentionEntry::Kind::Conflict || entry.copyPath.empty()) return false;
        if (lookup.folderPresent && !lookup.folderPresent(*binding)) return false;
        // Without a copyExists callback the entry is kept.
        return lookup.copyExists && !lookup.copyExists(*binding, entry.copyPath);
    });
    return entries_.size() != before;
}

bool AttentionList::dismiss(const std::string& key) {
    return std::erase_if(entries_, [&key](const AttentionEntry& e) { return e.key() == key; }) > 0;
}

void AttentionList::order() {
    std::stable_sort(entries_.begin(), entries_.end(), newestFirst);
    // Cutting the tail drops the oldest entries, which is right only after the sort above.
    if (entries_.size() > maxAttentionEntries) entries_.resize(maxAttentionEntries);
}

}  // namespace zelu
