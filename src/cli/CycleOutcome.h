// What one sync cycle did to each binding it visited, in visiting order: the pass
// summary on success, the user-facing error text on failure, and both for a pass that
// went through but left some paths out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/SyncFolderConfig.h"
#include "sync/records/SyncRecords.h"

namespace zelu::cli {

struct BindingOutcome {
    SyncFolderConfig binding;
    std::optional<SyncSummary> summary;  // absent when the pass did not go through
    std::string error;                   // empty when it succeeded

    bool ok() const { return summary.has_value() && error.empty(); }
};

using CycleOutcome = std::vector<BindingOutcome>;

}  // namespace zelu::cli
