// The file table of the reconcile pass, as data.
//
// Every file path meets one row, picked by what its baseline entry (B), local entry (L)
// and remote entry (R) say: which are present, whether the binding is read-only, whether
// the local signature or the remote etag changed since the baseline, and (without a
// baseline) whether the local file matches the remote size and time (matchesRemoteFile).
// Two sides that both changed into the same size and time hold the same file (most often
// this client's own upload whose reply was lost): neither counts as changed, as in the
// initial match. The row names the
// steps to carry out, in order, the counters to add and the status line to record.
// Picking is pure; FileReconciliation.cpp carries the steps out.
//
//   FileFacts facts = fileFacts(base, local, remote, readOnly);
//   const FileRow& row = pickFileRow(facts);
#pragma once

#include <string>
#include <vector>

#include "service/WireRecords.h"
#include "sync/pass/DecisionRows.h"
#include "sync/records/PathKeys.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

enum class FileStep {
    PreserveLocal,       // copy the local file into the recovery area ("local-conflicts")
    DownloadRemote,      // download R over the local location
    UploadNew,           // upload L with no expected remote etag
    UploadOverBaseline,  // upload L expecting B's remote etag
    DeleteRemote,        // delete R under the condition of R's etag
    QuarantineLocal,     // move the local file into the recovery area ("remote-deleted")
};

struct FileFacts {
    bool baseline = false;
    bool local = false;
    bool remote = false;
    bool readOnly = false;
    bool localChanged = false;   // L's signature differs from B's; with B and L only
    bool remoteChanged = false;  // R's etag differs from B's; with B and R only
    bool initialMatch = false;   // L's signature equals R's signature text; with L and R and no B
    bool operator==(const FileFacts&) const = default;
};

struct FileRow {
    int number;
    bool baseline, local, remote;
    Cond initialMatch, readOnly, localChanged, remoteChanged;
    std::vector<FileStep> steps;
    CounterSteps counters;
    const std::string* state;   // null: the row records no line
    const std::string* detail;
};

// All sixteen rows, in table order.
const std::vector<FileRow>& fileTable();

// The one row whose conditions hold; throws std::logic_error for facts no path can have
// (nothing present at all).
const FileRow& pickFileRow(const FileFacts& facts);

// The remote etag of a baseline entry whose etag no listing has shown: a file this client
// uploaded in a pass that ended before its next listing, or one whose local version it
// kept in the recovery area before a download that did not finish. The remote side counts
// as unchanged while it lists the size and time the entry's local signature holds. No
// service etag can equal it (etags with control characters are refused).
inline const std::string etagUnknown = "\x01unknown";

// The functions below read entries by their record fields, so they serve the records and
// the compact items of a pass's views (PassViews.h) alike.

// "f:" size ":" mtime of a remote file, comparable with a local file's signature.
template <class Remote>
std::string remoteSignatureText(const Remote& remote) {
    return LocalEntry::localSignature(false, remote.size_bytes, remote.mtime_ns);
}

// A remote time as the local scan reads it back from a file stamped with it: the scan
// takes times through double seconds, so the exact time and the scanned one can differ.
std::int64_t asScanned(std::int64_t ns);

// Whether a local file holds what the remote entry lists: the same size, and a time
// equal to the listed one either exactly (a file this client uploaded, whose scanned time
// the service keeps) or as the scan reads it (a file this client stamped on download).
template <class Local, class Remote>
bool matchesRemoteFile(const Local& local, const Remote& remote) {
    if (local.isDirectory || local.size != remote.size_bytes) return false;
    return local.mtimeNs == remote.mtime_ns || local.mtimeNs == asScanned(remote.mtime_ns);
}

// Facts of one path from its three entries (null when absent).
template <class Base, class Local, class Remote>
FileFacts fileFacts(const Base* base, const Local* local, const Remote* remote, bool readOnly) {
    FileFacts facts{.baseline = base != nullptr, .local = local != nullptr, .remote = remote != nullptr,
                    .readOnly = readOnly};
    if (base && local) facts.localChanged = !sameText(local->signature(), base->localSignature);
    if (base && remote)
        facts.remoteChanged = base->remoteETag == etagUnknown
                                  ? remote->type == "folder" || remoteSignatureText(*remote) != base->localSignature
                                  : !sameText(remote->etag, base->remoteETag);
    if (!base && local && remote) facts.initialMatch = matchesRemoteFile(*local, *remote);
    if (facts.localChanged && facts.remoteChanged && matchesRemoteFile(*local, *remote))
        facts.localChanged = facts.remoteChanged = false;
    return facts;
}

// The records' own form, which also takes a plain null for an absent entry.
FileFacts fileFacts(const BaselineEntry* base, const LocalEntry* local, const RemoteEntry* remote, bool readOnly);

}  // namespace zelu
