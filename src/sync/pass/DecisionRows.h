// Pieces shared by the pass's decision tables: a three-valued condition and the counter
// increments a row adds to the summary.
#pragma once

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

}  // namespace zelu
