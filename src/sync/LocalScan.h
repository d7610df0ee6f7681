// The local scan: every folder and regular file below a binding's root, keyed by its
// relative path as spelled on disk.
//
//   LocalSnapshot snapshot = scanLocalFolder("/home/u/Cloud");   // throws LocalRootError
//
// Left out: the names of Exclusions.h at any depth (an excluded folder is not entered),
// symbolic links (never followed), and sockets, pipes and devices. Hidden items are
// scanned like any other. Linux has no bundle folders, so every folder is entered.
// A subfolder that cannot be listed, or an item that vanishes during the walk, is passed
// over; a root that is missing, not a folder or not listable throws LocalRootError.
// A folder's size is 0 (only regular files report one).
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "sync/SyncEngine.h"

namespace zelu {

// `unlistedFolders`, when given, receives the subfolders whose listing could not be had
// in full: what lies below them is unknown, not deleted.
LocalSnapshot scanLocalFolder(const std::filesystem::path& root, std::set<std::string>* unlistedFolders = nullptr);

// Seconds since 1970 as a double, times 1e9, truncated toward zero. Times beyond the
// signed 64-bit nanosecond range (before 1677 or after 2262) are clamped to its ends,
// so such a file stays in the sync with a stable signature instead of reading as gone.
std::int64_t nanosecondsSince1970(const timespec& time);

}  // namespace zelu
