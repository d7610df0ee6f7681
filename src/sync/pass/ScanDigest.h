// A digest of what a scan saw: every item's path as spelled on disk, kind, size and
// modification time, each name the scan refused with its fault, and the bound folder's
// device and inode. The pass reads nothing else of a local item (what it may read or
// write there the watcher tells, which every quiet pass asks first), so two scans with
// one digest are the same local side to it; a
// folder put in the bound folder's place gives another digest even when it holds the
// same files.
//
// It is fed as the walk meets the items (LocalScan.h), which is one order for one tree,
// so no view of the items is needed to make it: a due rescan that finds what the
// settled pass found builds nothing.
//
//   ScanDigest digest(rootFolder);
//   walkLocalFolder(rootFolder, root, [&](auto path, bool folder, auto size, auto time) {
//       digest.add(path, folder, size, time);
//   });
//   std::string sha256 = digest.finish();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sync/records/NameRule.h"

struct evp_md_ctx_st;

namespace zelu {

class ScanDigest {
public:
    // `rootFolder`: the open bound folder the walk reads.
    explicit ScanDigest(int rootFolder);
    ~ScanDigest();
    ScanDigest(const ScanDigest&) = delete;
    ScanDigest& operator=(const ScanDigest&) = delete;

    void add(std::string_view path, bool isFolder, std::int64_t size, std::int64_t mtimeNs);
    // An item the walk passed over for its name: renamed to another unfit name, it is
    // still another local side.
    void addRefused(std::string_view path, NameFault fault);
    // SHA-256, as 32 raw bytes.
    std::string finish();

private:
    void flush();

    std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
    std::string pending_;  // records gathered into larger updates
};

}  // namespace zelu
