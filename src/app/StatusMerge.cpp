#include "app/StatusMerge.h"

#include <algorithm>

namespace zelu {

namespace {

// The newest `limit` pass lines, newest first; equal times keep pass order.
std::vector<FileSyncStatus> newestLines(const StatusLines& lines, std::size_t limit) {
    std::vector<std::size_t> order(lines.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&lines](std::size_t a, std::size_t b) { return lines.updatedAt(a) > lines.updatedAt(b); });
    if (order.size() > limit) order.resize(limit);
    std::vector<FileSyncStatus> newest;
    newest.reserve(order.size());
    for (std::size_t i : order) newest.push_back(lines[i]);
    return newest;
}

}  // namespace

std::vector<FileSyncStatus> mergeStatusLines(const StatusLines& passLines, const std::vector<FileSyncStatus>& current,
                                             const std::string& scopeLabel, std::size_t limit) {
    std::vector<FileSyncStatus> merged = newestLines(passLines, limit);
    for (const FileSyncStatus& line : current)
        if (line.scopeLabel != scopeLabel) merged.push_back(line);
    std::stable_sort(merged.begin(), merged.end(),
                     [](const FileSyncStatus& a, const FileSyncStatus& b) { return a.updatedAt > b.updatedAt; });
    if (merged.size() > limit) merged.resize(limit);
    return merged;
}

}  // namespace zelu
