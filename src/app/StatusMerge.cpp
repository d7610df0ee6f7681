#include "app/StatusMerge.h"

#include <algorithm>

namespace zelu {

std::vector<FileSyncStatus> mergeStatusLines(const std::vector<FileSyncStatus>& passLines,
                                             const std::vector<FileSyncStatus>& current,
                                             const std::string& scopeLabel, std::size_t limit) {
    std::vector<FileSyncStatus> merged = passLines;
    for (const FileSyncStatus& line : current)
        if (line.scopeLabel != scopeLabel) merged.push_back(line);
    std::stable_sort(merged.begin(), merged.end(),
                     [](const FileSyncStatus& a, const FileSyncStatus& b) { return a.updatedAt > b.updatedAt; });
    if (merged.size() > limit) merged.resize(limit);
    return merged;
}

}  // namespace zelu
