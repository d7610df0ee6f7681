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
#include <filesystem>
#include <string>

namespace zelu {

inline constexpr const char* recoveryFolderName = ".zelu-conflicts";

// UTC, whole seconds, ":" written as "-": 2025-03-14T09-26-53Z
std::string conflictStamp(std::chrono::system_clock::time_point time);

std::string stampedName(const std::string& name, const std::string& stamp);

// The recovery area's steps on the open `root` (spelled `rootPath` in what they return
// or report), for the item at the relative `path`, kept under `label`:
// where the next kept copy would go; a copy of the item; the item itself moved there.
// Nothing there (or a folder on the way missing) does nothing. The recovery area itself
// is never kept inside itself (UnsafeLocalPathError).
std::filesystem::path recoveryPlace(const std::filesystem::path& rootPath, int root, const std::string& path,
                                    const std::string& label);
void copyToRecovery(const std::filesystem::path& rootPath, int root, const std::string& path,
                    const std::string& label);
void moveToRecovery(const std::filesystem::path& rootPath, int root, const std::string& path,
                    const std::string& label);

}  // namespace zelu
