// Finding things a binding's attention entries point at, on the local disk: the version
// a conflict kept in the recovery folder, and any place below the binding's folder,
// checked to stay there.
//
// A kept version lies at <folder>/.zelu-conflicts/<label>/<the path's parents>/ under the
// path's name with a conflict stamp (RecoveryArea.h); the label tells why it was kept,
// so every label folder is looked in and the newest stamp wins.
//
//   std::string copy = findRecoveryCopy("/home/u/Docs", "notes/a.txt");
//   // ".zelu-conflicts/local-conflicts/notes/a (ZELU conflict 2026-12-19T10-00-00Z).txt"
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zelu {

// Relative to `folder`; "" when no kept version of `path` is there.
std::string findRecoveryCopy(const std::filesystem::path& folder, const std::string& path);

// `relative` below `folder` as an absolute location, when it leads to an existing item
// and no link on the way (the item itself included) leads elsewhere; else none.
std::optional<std::filesystem::path> placeInside(const std::filesystem::path& folder, const std::string& relative);

// The nearest existing folder that holds `relative` (its parent, or further up), below
// `folder` and reached without links; `folder` itself at the least, none if it is gone.
std::optional<std::filesystem::path> nearestFolderOf(const std::filesystem::path& folder, const std::string& relative);

}  // namespace zelu
