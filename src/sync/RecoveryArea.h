// Naming in the recovery area ".zelu-conflicts" inside the root, where the pass keeps
// local versions it would otherwise lose (SyncEngine::preserveLocal, quarantineLocal).
// Items go under <label>/<the item's parent folders>/<stamped name>:
//
//   stampedName("report.final.pdf", conflictStamp(now))
//       == "report.final (ZELU conflict 2025-03-14T09-26-53Z).pdf"
//
// A leading "." does not start an extension (".env" stays whole), and neither does a
// trailing one ("notes." has none). A second copy of one path within the same second
// takes a counter inside the stamp, so nothing kept is ever replaced:
//
//   "report.final (ZELU conflict 2025-03-14T09-26-53Z 2).pdf"
#pragma once

#include <chrono>
#include <string>

namespace zelu {

inline constexpr const char* recoveryFolderName = ".zelu-conflicts";

// UTC, whole seconds, ":" written as "-": 2025-03-14T09-26-53Z
std::string conflictStamp(std::chrono::system_clock::time_point time);

std::string stampedName(const std::string& name, const std::string& stamp);

}  // namespace zelu
