// The commands of `zelu`, one function each. Each prints its results on `out`, reports
// a failure with its user-facing text on `err`, and returns the exit status: 0 on
// success, 1 on a failure, 3 to 6 for the connection states of cli/Connection.h (usage
// errors never reach here; see CommandLine.h).
#pragma once

#include <ostream>

#include "cli/CommandLine.h"

namespace zelu::cli {

int runPair(const Invocation& call, std::ostream& out, std::ostream& err);
int runStatus(const Invocation& call, std::ostream& out, std::ostream& err);
int runShares(const Invocation& call, std::ostream& out, std::ostream& err);
int runFolders(const Invocation& call, std::ostream& out, std::ostream& err);
int runSync(const Invocation& call, std::ostream& out, std::ostream& err);
int runDisconnect(const Invocation& call, std::ostream& out, std::ostream& err);

// Dispatches to the command's function.
int runCommand(const Invocation& call, std::ostream& out, std::ostream& err);

}  // namespace zelu::cli
