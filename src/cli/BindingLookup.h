// Which binding a command line names: its full id, the bound local folder, or a prefix
// of the id that only one binding has (ids compare without regard to case, since the
// stored ones are upper case and people type lower case).
//
//   BindingMatch m = findBinding(model.syncFolders(), "3f2a");
//   if (!m.binding) fail(m.problem);   // unknown, or the prefix of several ids
#pragma once

#include <optional>
#include <string>

#include "app/SyncFolderConfig.h"

namespace zelu::cli {

struct BindingMatch {
    std::optional<SyncFolderConfig> binding;
    std::string problem;  // the text for the user when nothing or several matched
};

// `currentFolder` resolves a relative path; a path is compared after "." and ".." and
// doubled slashes are folded, and also after symbolic links are resolved.
BindingMatch findBinding(const SyncFolderList& folders, const std::string& text, const std::string& currentFolder);

}  // namespace zelu::cli
