/*
 * Turns a binding's remembered state into one JSON object and back, and changes it on disk under a
 * lock. Decoding hands each known section to its own reader, so a fault in one sets `damaged` and
 * leaves the others standing; the members left over travel in `otherSections` to the next write.
 * An update locks, loads, lets the caller edit, and compares the encoded text before and after to
 * decide whether to write. A plain load takes no lock.
 */
#include "sync/manifest/BindingState.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "service/LogHook.h"
#include "service/StrictJson.h"
#include "sync/local/AtomicFile.h"
#include "sync/local/LocalPaths.h"

namespace zelu {

namespace {

using Json = nlohmann::json;

constexpr const char* rootKey = "root";
constexpr const char* confirmedRootKey = "confirmedRoot";
constexpr const char* heldDeletionsKey = "heldDeletions";

std::uint64_t unsignedMember(const Json& object, const char* key) {
    const auto found = object.find(key);
    // The parser marks 2049 as unsigned, but not -1, 2049.0 or "2049", so a device or inode is
    // refused rather than converted.
    if (found == object.end() || !found->is_number_unsigned()) throw std::invalid_argument(key);
    return found->get<std::uint64_t>();
}

// Each section: how it is read (throwing when it does not decode) and written.
std::optional<FolderIdentity> readIdentity(const Json& value) {
    // An explicit null reads as no identity recorded and does not count as damage.
    if (value.is_null()) return std::nullopt;
    if (!value.is_object()) throw std::invalid_argument("identity");
    return FolderIdentity{unsignedMember(value, "device"), unsignedMember(value, "inode")};
}

Json writeIdentity(const FolderIdentity& identity) { return {{"device", identity.device}, {"inode", identity.inode}}; }

HeldDeletions readHeld(const Json& value) {
    if (!value.is_object()) throw std::invalid_argument(heldDeletionsKey);
    // Filled locally and returned whole: `at` and `get` throw on a missing member or a wrong type,
    // and the state's own field then keeps its empty default.
    HeldDeletions held;
    const Json& paths = value.at("paths");
    if (!paths.is_array()) throw std::invalid_argument("paths");
    for (const Json& path : paths) held.paths.insert(path.get<std::string>());
    held.allowed = value.at("allowed").get<bool>();
    return held;
}

Json writeHeld(const HeldDeletions& held) {
    return {{"paths", Json(held.paths)}, {"allowed", held.allowed}};
}

// Reads one section; one that does not decode is absent, and the state counts as damaged.
template <class Read>
void readSection(const Json& document, const char* key, BindingSyncState& state, Read read) {
    const auto found = document.find(key);
    if (found == document.end()) return;
    try {
        read(*found);
    } catch (const std::exception&) {
        state.damaged = true;
    }
}

// An exclusive lock on `file` for as long as the descriptor is open.
FileDescriptor lockFile(const std::filesystem::path& file) {
    // Unlike BindingLock::take this waits for the holder, which keeps the lock only for one short
    // update.
    FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) throwFileError("cannot open file", file, errno);
    while (::flock(fd.get(), LOCK_EX) != 0)
        if (errno != EINTR) throwFileError("cannot lock file", file, errno);
    return fd;
}

std::optional<std::string> readText(const std::filesystem::path& file) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        // Only a missing file reads as nothing recorded; other failures throw, and load() turns
        // them into `damaged`.
        if (errno == ENOENT) return std::nullopt;
        throwFileError("cannot open file", file, errno);
    }
    std::string text;
    char buffer[1 << 14];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwFileError("cannot read file", file, errno);
        if (n == 0) return text;
        text.append(buffer, std::size_t(n));
    }
}

}  // namespace

std::string bindingStateJSON(const BindingSyncState& state) {
    // Starts from the unknown members and sets the known ones over them. Held deletions without
    // paths are left out altogether, so `allowed` is not kept on its own.
    Json document = state.otherSections.is_object() ? state.otherSections : Json::object();
    if (state.root) document[rootKey] = writeIdentity(*state.root);
    if (state.confirmedRoot) document[confirmedRootKey] = writeIdentity(*state.confirmedRoot);
    if (!state.heldDeletions.empty()) document[heldDeletionsKey] = writeHeld(state.heldDeletions);
    return document.dump();
}

BindingSyncState bindingStateFromJSON(std::string_view text) {
    BindingSyncState state;
    Json document;
    try {
        document = json::parseDocument(text, "the binding state");
    } catch (const std::exception&) {
        state.damaged = true;
        return state;
    }
    if (!document.is_object()) {
        state.damaged = true;
        return state;
    }
    readSection(document, rootKey, state, [&](const Json& v) { state.root = readIdentity(v); });
    readSection(document, confirmedRootKey, state, [&](const Json& v) { state.confirmedRoot = readIdentity(v); });
    readSection(document, heldDeletionsKey, state, [&](const Json& v) { state.heldDeletions = readHeld(v); });
    // The known members go even when they did not decode. Left in `otherSections`, a section
    // cleared later would come back with its old value on the next write.
    for (const char* known : {rootKey, confirmedRootKey, heldDeletionsKey}) document.erase(known);
    state.otherSections = std::move(document);
    return state;
}

std::filesystem::path stateFileOf(const std::filesystem::path& manifestFile) {
    std::string name = manifestFile.filename().string();
    // Drops the five characters of ".json", so "m.json" gives "m.state.json"; a name without that
    // ending is kept whole, "m" giving "m.state.json" too.
    if (name.ends_with(".json")) name.resize(name.size() - 5);
    return manifestFile.parent_path() / (name + ".state.json");
}

// The lock has a file of its own because an atomic write puts a new file in place of the state
// file, and a lock on the old one would not hold back a program opening the new one.
BindingStateFile::BindingStateFile(std::filesystem::path file)
    : file_(std::move(file)), lock_(file_.string() + ".lock") {}

BindingSyncState BindingStateFile::load() const {
    std::optional<std::string> text;
    bool unreadable = false;
    try {
        text = readText(file_);
    } catch (const std::exception&) {
        unreadable = true;
    }
    BindingSyncState state = text ? bindingStateFromJSON(*text) : BindingSyncState();
    if (unreadable) state.damaged = true;
    if (state.damaged)
        logLine(LogLevel::Warning, "sync",
                "binding state " + file_.string() + " is damaged; what could not be read counts as not recorded");
    return state;
}

BindingSyncState BindingStateFile::update(const std::function<void(BindingSyncState&)>& change) const {
    FileDescriptor lock = lockFile(lock_);
    BindingSyncState state = load();
    // Taken before `change` runs. A damaged state is given text that no encoded object equals, so
    // it is written anew even when `change` does nothing; a missing file left unedited compares
    // equal and is not created.
    const std::string before = state.damaged ? std::string() : bindingStateJSON(state);
    change(state);
    const std::string after = bindingStateJSON(state);
    if (after != before) {
        removeLeftoverTemporaries(file_);  // writers of this file hold the lock
        writeFileAtomically(file_, after, 0600);
    }
    // What is returned now matches the text just written, so the damage found on loading no longer
    // applies.
    state.damaged = false;
    return state;
}

}  // namespace zelu
