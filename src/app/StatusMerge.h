// The merge of a pass's status lines into the list the views show: the pass's lines
// replace the earlier lines of the same binding (matched by scope label), the result is
// sorted newest first (stable, so equal times keep pass order, then the old order) and
// cut to the newest `limit` lines. Only the pass lines that stay are built.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sync/records/SyncRecords.h"

namespace zelu {

inline constexpr std::size_t maxStatusLines = 100;

std::vector<FileSyncStatus> mergeStatusLines(const StatusLines& passLines,
                                             const std::vector<FileSyncStatus>& current,
                                             const std::string& scopeLabel, std::size_t limit = maxStatusLines);

}  // namespace zelu
