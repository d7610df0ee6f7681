// Names the sync never carries in either direction: the recovery area, the local trash
// and ".trash" folders at any depth, ".DS_Store" / "__MACOSX" items, and the staging
// files of downloads (".zelu-download-<UUID>.tmp"), which are the client's own.
#pragma once

#include <string_view>

namespace zelu {

// True for one of the names themselves (whole-name, case-sensitive): ".zelu-conflicts",
// ".zelu-local-trash", ".trash", ".DS_Store", "__MACOSX", or a staging name. The scan never descends into
// such a folder, so a path with one of them as any piece is never carried.
bool isExcludedName(std::string_view name);

// True when a relative path ("a/b/c") has a piece the local scan leaves out.
bool isExcludedFromSync(std::string_view relativePath);

}  // namespace zelu
