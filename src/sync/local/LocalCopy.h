// Copying, moving and removing items between open folders without following symbolic
// links: a link is copied or moved as a link, never its target. A copy or move never
// replaces an existing item (it fails with EEXIST instead).
//
//   copyItem(sourceFolder, "Photos", targetFolder, "Photos (kept)", "Photos");
#pragma once

#include <string>

namespace zelu {

// Copies the file, folder (with everything in it) or link `name` of `fromFolder` to
// `toName` in `toFolder`, keeping permissions and modification times. Sockets, pipes
// and devices are left out. On failure nothing of the copy remains. Throws
// filesystem_error naming `shownPath`.
void copyItem(int fromFolder, const std::string& name, int toFolder, const std::string& toName,
              const std::string& shownPath);

// Moves the item; across file systems it is copied and the original removed.
void moveItem(int fromFolder, const std::string& name, int toFolder, const std::string& toName,
              const std::string& shownPath);

// Removes the item and, for a folder, everything in it. Links are removed, not followed.
void removeItem(int folder, const std::string& name, const std::string& shownPath);

}  // namespace zelu
