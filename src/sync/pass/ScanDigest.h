// A digest of what a scan saw: every item's key, kind, size and modification time in key
// order, with the bound folder's device and inode. The pass reads nothing else of a local
// item, so two scans with one digest are the same local side to it; a folder put in the
// bound folder's place gives another digest even when it holds the same files.
#pragma once

#include <filesystem>
#include <string>

#include "sync/pass/PassViews.h"

namespace zelu {

// SHA-256, as 32 raw bytes.
std::string scanDigest(const LocalView& view, const std::filesystem::path& root);

}  // namespace zelu
