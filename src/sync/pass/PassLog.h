// The start and end of every pass, reported through the log hook (service/LogHook.h)
// under the category "sync": the binding's scope and root, then the counts and the
// time taken, or the error's text.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "sync/records/SyncRecords.h"

namespace zelu {

// Runs `pass` between its start line and its end line; an exception is logged and
// passes through unchanged.
SyncSummary loggedPass(const std::string& scope, const std::filesystem::path& root,
                       const std::function<SyncSummary()>& pass);

}  // namespace zelu
