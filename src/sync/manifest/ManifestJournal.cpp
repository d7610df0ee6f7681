/*
 * Turns changes to single paths into lines of JSON and replays such lines onto a compact manifest.
 * Writing and reading share one shape: a header line with a file identity, then one object per
 * line with a map name, a path and a record, where null means removal. On replay each line is
 * parsed by itself, so a bad one costs only its own change. Pending uploads change in the manifest
 * at once, while entry changes are gathered and merged after the last line.
 */
#include "sync/manifest/ManifestJournal.h"

#include <map>

#include "sync/manifest/ManifestJSON.h"

namespace zelu {

using json::Json;

namespace {

constexpr const char* kEntries = "entries";
constexpr const char* kPending = "pendingUploads";

// JSON escapes a line end inside a string, so a path that contains one still takes a single line.
std::string line(const Json& value) { return value.dump() + "\n"; }

template <class Record>
std::string record(const char* map, const std::string& path, const std::optional<Record>& value) {
    return line(Json{{"map", map}, {"path", path}, {"record", value ? encodeRecord(*value) : Json(nullptr)}});
}

// The whole lines of `text`: a last piece without its line end was cut short.
template <class Visit>
void forEachLine(std::string_view text, Visit visit) {
    // For "a\nb\nc" the visitor gets "a" and "b"; "c" has no line end and is left out.
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1))
        if (!visit(text.substr(0, end))) return;
}

std::optional<Json> parseLine(std::string_view text) {
    try {
        Json value = json::parseDocument(text, "the manifest journal");
        if (value.is_object()) return value;
    } catch (const JSONDecodingError&) {
    }
    return std::nullopt;
}

// The journal's records as they apply: entry changes gathered by path (a later record
// wins), to be merged into the sorted entries at once; pending uploads set in place.
struct JournalChanges {
    // A nullopt value stands for a removal and must stay in the map, since mergeInto erases only
    // the paths it finds here.
    std::map<std::string, std::optional<BaselineEntry>, std::less<>> entries;
    std::map<std::string, PendingUpload>& pendingUploads;

    void mergeInto(BaselineView& view) const {
        if (entries.empty()) return;
        // Every named path goes first, whether set or removed, so adding the new records does not
        // leave the old ones beside them.
        view.eraseIf([this](std::string_view path, const BaselineItem&) { return entries.contains(path); });
        for (const auto& [path, entry] : entries)
            if (entry) addBaseline(view, path, *entry);
        view.settleKeepingLast();
    }
};

// One record applied; false when it cannot be read.
bool applyRecord(const Json& value, JournalChanges& changes) {
    try {
        const std::string map = json::requireString(value, "map");
        std::string path = json::requireString(value, "path");
        auto found = value.find("record");
        // A missing "record" member makes the line unreadable; only an explicit null removes a
        // path.
        if (found == value.end()) return false;
        const bool remove = found->is_null();
        if (map == kEntries) {
            // Decoding runs before the insertion, so a record that throws leaves an earlier change
            // to the same path in force.
            changes.entries.insert_or_assign(std::move(path), remove ? std::nullopt
                                                                     : std::optional(decodeBaseline(*found)));
        } else if (map == kPending) {
            if (remove) changes.pendingUploads.erase(path);
            else changes.pendingUploads.insert_or_assign(std::move(path), decodePending(*found));
        } else {
            return false;
        }
        return true;
    } catch (const JSONDecodingError&) {
        return false;
    }
}

}  // namespace

std::string journalHeader(const ManifestIdentity& id) {
    return line(Json{{"journalOf",
                      {{"device", id.device}, {"inode", id.inode}, {"size", id.size}, {"mtimeNs", id.mtimeNs}}}});
}

std::string entryRecord(const std::string& path, const std::optional<BaselineEntry>& entry) {
    return record(kEntries, path, entry);
}

std::string pendingRecord(const std::string& path, const std::optional<PendingUpload>& pending) {
    return record(kPending, path, pending);
}

std::optional<ManifestIdentity> readJournalHeader(std::string_view text) {
    std::optional<ManifestIdentity> identity;
    // The visitor returns false on every way out, so only the first line is ever tried.
    forEachLine(text, [&](std::string_view first) {
        std::optional<Json> value = parseLine(first);
        if (!value) return false;
        try {
            const Json& of = json::requireObjectMember(*value, "journalOf");
            identity = ManifestIdentity{std::uint64_t(json::requireInt(of, "device")),
                                        std::uint64_t(json::requireInt(of, "inode")), json::requireInt(of, "size"),
                                        json::requireInt(of, "mtimeNs")};
        } catch (const JSONDecodingError&) {
        }
        return false;
    });
    return identity;
}

std::size_t applyJournal(std::string_view text, CompactManifest& manifest) {
    JournalChanges changes{{}, manifest.pendingUploads};
    std::size_t applied = 0;
    bool header = true;
    forEachLine(text, [&](std::string_view record) {
        // The first line is passed over without a check; matching its identity to the manifest
        // file is up to the caller.
        if (header) {
            header = false;
        } else if (std::optional<Json> value = parseLine(record); value && applyRecord(*value, changes)) {
            ++applied;
        }
        return true;
    });
    changes.mergeInto(manifest.entries);
    return applied;
}

}  // namespace zelu
