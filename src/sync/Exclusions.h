// Names the sync never carries in either direction: the recovery area, the local trash
// and ".trash" folders at any depth, and ".DS_Store" / "__MACOSX" items.
#pragma once

#include <string_view>

namespace zelu {

// True when a relative path ("a/b/c") has a piece the local scan leaves out.
bool isExcludedFromSync(std::string_view relativePath);

}  // namespace zelu
