/*
 * Converts the manifest to and from JSON, and derives the short texts and the hash of the sync
 * records. toJSON and fromJSON go through the encode and decode helpers, which are tied together
 * by their key names: a key changed on one side must change on the other, and manifests already
 * written hold the old one.
 */
#include "sync/SyncRecords.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "service/Errors.h"
#include "service/StrictJson.h"

namespace zelu {

namespace {

using json::Json;

Json encode(const BaselineEntry& e) {
    return Json{{"localSignature", e.localSignature}, {"remoteETag", e.remoteETag}, {"isDirectory", e.isDirectory}};
}

Json encode(const PendingUpload& p) {
    Json object{{"uploadID", p.uploadID},
                {"localSignature", p.localSignature},
                {"chunkSize", p.chunkSize},
                {"chunkCount", p.chunkCount}};
    // Left out when absent, not written as null; decodePending reads it as optional.
    if (p.remoteETag) object["remoteETag"] = *p.remoteETag;
    return object;
}

BaselineEntry decodeBaseline(const Json& value) {
    json::requireObject(value, "a manifest entry");
    // The braces fill the fields by position, so this order must follow the declaration of
    // BaselineEntry. Two strings swapped would still compile.
    return {json::requireString(value, "localSignature"), json::requireString(value, "remoteETag"),
            json::requireBool(value, "isDirectory")};
}

PendingUpload decodePending(const Json& value) {
    json::requireObject(value, "a pending upload");
    return {json::requireString(value, "uploadID"), json::requireString(value, "localSignature"),
            json::optionalString(value, "remoteETag"), json::requireInt(value, "chunkSize"),
            json::requireInt(value, "chunkCount")};
}

template <class Record, class Decode>
std::map<std::string, Record> decodeMap(const Json& object, Decode decode) {
    std::map<std::string, Record> result;
    for (auto it = object.begin(); it != object.end(); ++it) result.emplace(it.key(), decode(it.value()));
    return result;
}

}  // namespace

std::string LocalEntry::signature() const {
    // A file of 1200 bytes with mtimeNs 5 gives "f:1200:5". The manifest stores such strings, so
    // with another format the stored ones would no longer equal fresh ones. A change that keeps
    // kind, size and time is not seen.
    return std::string(isDirectory ? "d" : "f") + ":" + std::to_string(size) + ":" + std::to_string(mtimeNs);
}

SyncManifest SyncManifest::fromJSON(const std::string& text) {
    const Json document = json::parseDocument(text, "the manifest");
    json::requireObject(document, "the manifest");
    SyncManifest manifest;
    manifest.entries = decodeMap<BaselineEntry>(json::requireObjectMember(document, "entries"), decodeBaseline);
    manifest.pendingUploads =
        decodeMap<PendingUpload>(json::requireObjectMember(document, "pendingUploads"), decodePending);
    return manifest;
}

std::string SyncManifest::toJSON() const {
    // A default Json is null, so without this an empty map would be written as null instead of {}.
    Json entriesObject = Json::object();
    for (const auto& [path, entry] : entries) entriesObject[path] = encode(entry);
    Json pendingObject = Json::object();
    for (const auto& [path, pending] : pendingUploads) pendingObject[path] = encode(pending);
    return Json{{"entries", std::move(entriesObject)}, {"pendingUploads", std::move(pendingObject)}}.dump();
}

const std::string& FileSyncStatus::symbol() const {
    // First match wins: "تعارض حذف" is a conflict, not a deletion.
    static const std::array<std::pair<std::string, std::string>, 5> rules{{
        {"تعارض", "exclamationmark.triangle.fill"},
        {"آپلود", "arrow.up.circle.fill"},
        {"دانلود", "arrow.down.circle.fill"},
        {"بازیابی", "arrow.down.circle.fill"},
        {"حذف", "trash.circle.fill"},
    }};
    static const std::string inSync = "checkmark.circle.fill";
    // Looks for the word anywhere in the state, so longer phrases match too. A state with none of
    // the words, an empty one included, gets the in-sync symbol. The names live in static storage,
    // which keeps the returned reference valid.
    for (const auto& [needle, name] : rules)
        if (state.find(needle) != std::string::npos) return name;
    return inSync;
}

void SyncSummary::record(const std::string& path, const std::string& state, const std::string& detail) {
    // Takes the summary's scopeLabel as it is now, so the label has to be set before the first
    // record. The time is that of the call, not of the file.
    fileStatuses.push_back({scopeLabel, path, state, detail, std::chrono::system_clock::now()});
}

std::string SyncSummary::message() const {
    return "آپلود " + std::to_string(uploaded) + " · دانلود " + std::to_string(downloaded) + " · تعارض " +
           std::to_string(conflicts) + " · بدون تغییر " + std::to_string(unchanged);
}

}  // namespace zelu

std::size_t std::hash<zelu::FileSyncStatus>::operator()(const zelu::FileSyncStatus& status) const noexcept {
    std::size_t seed = 0;
    // Each step depends on the seed so far, so the same texts in another order, say path and state
    // exchanged, generally hash differently. Statuses that compare equal must hash equal: a field
    // that equality ignores must not be mixed in.
    auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    std::hash<std::string> text;
    for (const std::string* field : {&status.scopeLabel, &status.path, &status.state, &status.detail}) mix(text(*field));
    mix(std::hash<std::int64_t>{}(status.updatedAt.time_since_epoch().count()));
    return seed;
}
