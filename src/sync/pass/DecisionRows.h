// Pieces shared by the pass's decision tables: a three-valued condition, the counter
// increments a row adds to the summary, and the line it records there.
#pragma once

#include <string>

#include "sync/records/SyncRecords.h"

namespace zelu {

// A row's test of one fact: it must hold, must not hold, or is not looked at.
enum class Cond { Any, Yes, No };

constexpr bool matches(Cond cond, bool fact) { return cond == Cond::Any || (cond == Cond::Yes) == fact; }

struct CounterSteps {
    int uploaded = 0;
    int downloaded = 0;
    int deleted = 0;
    int conflicts = 0;
    int unchanged = 0;

    void addTo(SyncSummary& summary) const {
        summary.uploaded += uploaded;
        summary.downloaded += downloaded;
        summary.deleted += deleted;
        summary.conflicts += conflicts;
        summary.unchanged += unchanged;
    }
};

// Adds a row's counters to `summary` and, with a `state`, records its line for `path`.
inline void recordRow(SyncSummary& summary, const std::string& path, const std::string* state,
                      const std::string* detail, const CounterSteps& counters) {
    counters.addTo(summary);
    if (state) summary.record(path, *state, detail ? *detail : std::string());
}

}  // namespace zelu
