// How each binding a sync cycle visited came out, in visiting order: whether its pass
// went through and the user-facing error text of a failure, or of a pass that went
// through but left some paths out. A binding another program was syncing carries that
// line as its error and counts as left out, not as failed. What a pass did is printed as
// it ends (SyncReport.h) and not kept here.
#pragma once

#include <string>
#include <vector>

#include "app/SyncFolderConfig.h"

namespace zelu::cli {

struct BindingOutcome {
    SyncFolderConfig binding;
    bool passed = false;  // the pass went through
    std::string error;    // empty when it succeeded
    bool busy = false;    // another program was syncing it: left out, not failed

    bool ok() const { return passed && error.empty(); }
    bool failed() const { return !ok() && !busy; }
};

using CycleOutcome = std::vector<BindingOutcome>;

}  // namespace zelu::cli
