// BindingSyncState: what a binding remembers beside its manifest that is not a baseline:
// the identity of the folder the baseline was made from, a folder the user confirmed in
// its place, and the deletions a pass held back. It lives in its own small file next to
// the manifest ("sync-manifest-<token>.state.json"), written atomically.
//
// The file is one JSON object with one member per section:
//
//   {"root":{"device":2049,"inode":1234},
//    "confirmedRoot":{"device":2049,"inode":9876},
//    "heldDeletions":{"paths":["a.txt","b/c.txt"],"allowed":false}}
//
// A new section is a new member, with a field here and a reader and a writer of its own
// in BindingSyncState.cpp; members this version does not know are kept as they were read
// and written back unchanged, so an older program never drops a newer one's sections.
//
// Reading is tolerant, section by section: a file that is missing, unreadable or not a
// JSON object reads as the empty state (and `damaged` says so when it was there but
// could not be read); a section that does not decode reads as absent while the others
// stand. What that costs: a lost "root" is recorded afresh by the next pass, as for a
// binding made before it was kept (the empty-folder check still guards that pass); a
// lost "heldDeletions" makes the next pass decide its deletions again, holding them
// again when they are still many, and asking again if they had been allowed.
//
// Every change is a read-modify-write under a lock of its own (BindingStateFile::update),
// held only for that moment, so a confirmation from another program is never lost to
// the pass writing the same file.
//
//   BindingStateFile file(stateFileOf(engine.manifestURL()));
//   BindingSyncState state = file.load();
//   file.update([&](BindingSyncState& s) { s.root = identityOfOpenFolder(rootFd); });
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

namespace zelu {

// A folder's identity on this computer: its device and inode.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

// Deletions a pass held back because there were too many, by key. `allowed`: the user
// let these through; the next pass carries them.
struct HeldDeletions {
    std::set<std::string> paths;
    bool allowed = false;
    bool empty() const { return paths.empty(); }
    bool operator==(const HeldDeletions&) const = default;
};

struct BindingSyncState {
    std::optional<FolderIdentity> root;           // the folder the baseline was made from
    std::optional<FolderIdentity> confirmedRoot;  // the folder the user confirmed in its place
    HeldDeletions heldDeletions;
    nlohmann::json otherSections = nlohmann::json::object();  // members not known here, as read
    bool damaged = false;  // the file was there but could not be read (not written back)
};

// The state's text, and back; fromJSON never throws (see the header's comment).
std::string bindingStateJSON(const BindingSyncState& state);
BindingSyncState bindingStateFromJSON(std::string_view text);

// "<dir>/sync-manifest-<token>.json" -> "<dir>/sync-manifest-<token>.state.json"
std::filesystem::path stateFileOf(const std::filesystem::path& manifestFile);

class BindingStateFile {
public:
    explicit BindingStateFile(std::filesystem::path file);
    const std::filesystem::path& file() const { return file_; }

    // Never fails; a damaged file is logged once per load.
    BindingSyncState load() const;
    // Loads, lets `change` edit, and writes back atomically when anything changed, all
    // under the state's lock. Throws filesystem_error when the file cannot be written.
    BindingSyncState update(const std::function<void(BindingSyncState&)>& change) const;

private:
    std::filesystem::path file_;
    std::filesystem::path lock_;
};

}  // namespace zelu
