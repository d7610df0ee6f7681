/*
 * Turns the records of a pass into compact text: a signature for a scanned item, a symbol for a
 * status line and a one-line total. A summary's lines and its counters are separate: record adds a
 * line without raising a counter, and message reads the counters without looking at the lines.
 */
#include "sync/records/SyncRecords.h"
#include "sync/records/SyncTexts.h"

#include <array>
#include <charconv>
#include <iterator>
#include <utility>

namespace zelu {

std::string LocalEntry::localSignature(bool isDirectory, std::int64_t size, std::int64_t mtimeNs) {
    // Made for items of every view in a pass: one block, no temporary strings.
    std::string text;
    text.reserve(2 + 20 + 1 + 20);  // a signed 64-bit number takes at most 20 characters
    text += isDirectory ? "d:" : "f:";
    char number[20];
    // to_chars writes no terminator, so the end pointer it returns bounds the append. A folder
    // with size 0 and time 5 becomes d:0:5.
    text.append(number, std::to_chars(number, std::end(number), size).ptr);
    text += ':';
    text.append(number, std::to_chars(number, std::end(number), mtimeNs).ptr);
    return text;
}

const std::string& FileSyncStatus::symbol() const {
    // First match wins: "تعارض حذف" is a conflict, not a deletion.
    static const std::array<std::pair<std::string, std::string>, 5> rules{{
        {"تعارض", "exclamationmark.triangle.fill"},
        {"آپلود", "arrow.up.circle.fill"},
        {"دانلود", "arrow.down.circle.fill"},
        {"بازیابی", "arrow.down.circle.fill"},
        {"حذف", "trash.circle.fill"},
    }};
    static const std::string inSync = "checkmark.circle.fill";
    // The needle may stand anywhere in the state. The result refers to static storage, so it
    // outlives this status line.
    for (const auto& [needle, name] : rules)
        if (state.find(needle) != std::string::npos) return name;
    return inSync;
}

void SyncSummary::record(const std::string& path, const std::string& state, const std::string& detail) {
    if (!listsUnchanged && state == texts::inSync) return;
    fileStatuses.add(scopeLabel, path, state, detail, std::chrono::system_clock::now());
}

std::string SyncSummary::message() const {
    return "آپلود " + std::to_string(uploaded) + " · دانلود " + std::to_string(downloaded) + " · تعارض " +
           std::to_string(conflicts) + " · بدون تغییر " + std::to_string(unchanged);
}

}  // namespace zelu

std::size_t std::hash<zelu::FileSyncStatus>::operator()(const zelu::FileSyncStatus& status) const noexcept {
    std::size_t seed = 0;
    // The shifts of the running seed make order count, so swapping path and detail normally
    // changes the hash.
    auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    std::hash<std::string> text;
    for (const std::string* field : {&status.scopeLabel, &status.path, &status.state, &status.detail}) mix(text(*field));
    mix(std::hash<std::int64_t>{}(status.updatedAt.time_since_epoch().count()));
    return seed;
}
