// Where a binding's manifest lives: one folder for every manifest, and in it one file
// per binding, named from the binding's key.
//
//   manifestDirectory() / manifestFileName(bindingKey(root, api))
#pragma once

#include <filesystem>
#include <string>

#include "service/DesktopAPI.h"

namespace zelu {

// Folder that holds every manifest: $XDG_DATA_HOME/ZELUDesktop (else ~/.local/share/ZELUDesktop).
std::filesystem::path manifestDirectory();
// "<root>|<share id or my_drive>|<remote path>"
std::string bindingKey(const std::filesystem::path& root, const DesktopAPI& api);
// "sync-manifest-<token>.json", unique per binding key.
std::string manifestFileName(const std::string& bindingKey);

}  // namespace zelu
