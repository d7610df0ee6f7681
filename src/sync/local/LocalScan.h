// The local scan: every folder and regular file below a binding's root, keyed by its
// relative path as spelled on disk.
//
//   LocalSnapshot snapshot = scanLocalFolder("/home/u/Cloud");   // throws LocalRootError
//
// Left out: the names of Exclusions.h at any depth (an excluded folder is not entered),
// symbolic links (never followed), sockets, pipes and devices, and files and folders
// whose name the client never carries (NameRule.h: not UTF-8, a control character),
// which are passed to the caller as refused and not entered either. Hidden items are
// scanned like any other. Linux has no bundle folders, so every folder is entered.
// A subfolder that cannot be listed, or an item that vanishes during the walk, is passed
// over; a root that is missing, not a folder, a link or not listable throws LocalRootError, and
// running out of file descriptors throws filesystem_error. The walk holds one descriptor
// per level, so each scan first raises the soft limit of open files to cover the deepest
// tree a path can reach.
// A folder's size is 0 (only regular files report one).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sync/records/NameRule.h"
#include "sync/records/SyncRecords.h"

namespace zelu {

// Local scan result: relative path (as spelled on disk) -> entry.
using LocalSnapshot = std::map<std::string, LocalEntry>;

// A file or folder the scan left out for its name: its relative path as the disk spells
// it (not necessarily UTF-8), and what is wrong with the last piece.
struct RefusedName {
    std::string path;
    NameFault fault = NameFault::None;
    bool operator==(const RefusedName&) const = default;
};

// `unlistedFolders`, when given, receives the subfolders whose listing could not be had
// in full: what lies below them is unknown, not deleted. With `removeStaging`, the
// download staging files the walk meets (left by a client that stopped mid-download)
// are removed on the way. `refused`, when given, receives the items left out for their
// names, in the order the walk met them.
LocalSnapshot scanLocalFolder(const std::filesystem::path& root, std::set<std::string>* unlistedFolders = nullptr,
                              bool removeStaging = false, std::vector<RefusedName>* refused = nullptr);

// The same scan, handing each item to `visit` as the walk meets it (relative path as
// spelled on disk, kind, size, time), so that a caller can keep it in a form of its own.
// The walk meets one tree in one order, however its folders list their names: each
// folder's names in byte order, a folder's contents right after the folder (ScanDigest
// relies on it).
using ScanVisitor = std::function<void(std::string_view path, bool isFolder, std::int64_t size, std::int64_t mtimeNs)>;
void walkLocalFolder(const std::filesystem::path& root, const ScanVisitor& visit,
                     std::set<std::string>* unlistedFolders = nullptr, bool removeStaging = false,
                     std::vector<RefusedName>* refused = nullptr);
// The same below the open `rootFolder` (a pass's root), `root` naming it in errors.
void walkLocalFolder(int rootFolder, const std::filesystem::path& root, const ScanVisitor& visit,
                     std::set<std::string>* unlistedFolders = nullptr, bool removeStaging = false,
                     std::vector<RefusedName>* refused = nullptr);

// `name` in the open `folder` as the scan would report it (under `path`); empty when
// nothing is there or nothing the scan reports (a link, a pipe). Throws filesystem_error
// when it cannot be read.
std::optional<LocalEntry> readLocalItem(int folder, const std::string& name, const std::string& path);

// Whether `name` in `folder` is still what a scan saw: nothing at all where `seen` is
// null; else the same kind and, for a file, the same size and modification time.
bool stillAsScanned(int folder, const std::string& name, const LocalEntry* seen);

// Seconds since 1970 as a double, times 1e9, truncated toward zero. Times beyond the
// signed 64-bit nanosecond range (before 1677 or after 2262) are clamped to its ends,
// so such a file stays in the sync with a stable signature instead of reading as gone.
std::int64_t nanosecondsSince1970(const timespec& time);

}  // namespace zelu
