// The journal's lines: the header naming the manifest file a journal extends, the
// records that set or remove one path, and applying a journal's text to a manifest.
//
//   {"journalOf":{"device":2049,"inode":1234,"size":56,"mtimeNs":789}}
//   {"map":"pendingUploads","path":"a.txt","record":{"uploadID":"u1",...}}
//   {"map":"entries","path":"gone.txt","record":null}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sync/records/BaselineItems.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

// Which manifest file a journal belongs to; all zero when there is none.
struct ManifestIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    bool operator==(const ManifestIdentity&) const = default;
};

std::string journalHeader(const ManifestIdentity& identity);
std::string entryRecord(const std::string& path, const std::optional<BaselineEntry>& entry);
std::string pendingRecord(const std::string& path, const std::optional<PendingUpload>& pending);

// The header of a journal's text, when its first line is a whole, readable one.
std::optional<ManifestIdentity> readJournalHeader(std::string_view text);

// Applies the records after the header, in order; lines that cannot be read are
// skipped. Returns how many records were applied.
std::size_t applyJournal(std::string_view text, CompactManifest& manifest);

}  // namespace zelu
