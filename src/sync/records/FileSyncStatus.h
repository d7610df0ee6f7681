// FileSyncStatus: one line of the per-file status list, as the controller merges and the
// main window shows it. Its identity is the scope label and the path; equality and
// hashing cover every field, the time included.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace zelu {

struct FileSyncStatus {
    std::string scopeLabel;
    std::string path;
    std::string state;
    std::string detail;
    std::chrono::system_clock::time_point updatedAt;

    std::string id() const { return scopeLabel + "::" + path; }
    // Name of the symbol shown beside the line, chosen from `state`.
    const std::string& symbol() const;
    bool operator==(const FileSyncStatus&) const = default;
};

}  // namespace zelu

template <>
struct std::hash<zelu::FileSyncStatus> {
    std::size_t operator()(const zelu::FileSyncStatus& status) const noexcept;
};
