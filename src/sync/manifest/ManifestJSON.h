// The manifest's JSON form, shared by the manifest file and its journal.
//
// writeManifestJSON streams the compact form of SyncManifest::toJSON to a sink, one
// record at a time, and readManifestJSON decodes it event by event into the maps, so
// neither side holds a JSON document of the whole manifest. Reading keeps the rules of
// the format: both members required, every record whole, all or nothing; a path named
// twice in one map keeps its last record.
//
//   writeFileAtomically(file, [&](const ByteSink& put) { writeManifestJSON(manifest, put); });
//   SyncManifest m = readManifestJSON(text);  // throws JSONDecodingError
//   CompactManifest c = readCompactManifest(stream);  // the same rules, compact entries
#pragma once

#include <istream>
#include <string_view>

#include "service/StrictJson.h"
#include "sync/local/AtomicFile.h"
#include "sync/records/BaselineItems.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

void writeManifestJSON(const SyncManifest& manifest, const ByteSink& put);
// The same from compact entries (settled, under the manifest's spelling of each path).
void writeManifestJSON(const BaselineView& entries, const std::map<std::string, PendingUpload>& pendingUploads,
                       const ByteSink& put);
SyncManifest readManifestJSON(std::string_view text);
// The same into the compact form; the stream is read as it goes.
CompactManifest readCompactManifest(std::string_view text);
CompactManifest readCompactManifest(std::istream& text);

// One record as a JSON object, and back; decoding throws JSONDecodingError.
json::Json encodeRecord(const BaselineEntry& entry);
json::Json encodeRecord(const PendingUpload& pending);
BaselineEntry decodeBaseline(const json::Json& value);
PendingUpload decodePending(const json::Json& value);

}  // namespace zelu
