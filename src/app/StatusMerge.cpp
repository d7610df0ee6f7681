#include "app/StatusMerge.h"

#include <algorithm>
#include <numeric>

namespace zelu {

namespace {

// The newest `limit` pass lines, newest first; equal times keep pass order.
std::vector<FileSyncStatus> newestLines(const StatusLines& lines, std::size_t limit) {
    std::vector<std::size_t> order(lines.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    // Only the kept lines are sorted: a large pass has far more lines than the window shows.
    const auto kept = order.begin() + std::ptrdiff_t(std::min(limit, order.size()));
    std::partial_sort(order.begin(), kept, order.end(), [&lines](std::size_t a, std::size_t b) {
        const auto at = lines.updatedAt(a), bt = lines.updatedAt(b);
        return at != bt ? at > bt : a < b;
    });
    order.erase(kept, order.end());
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
