/*
 * Tests a relative path piece by piece against a short fixed list of names, then against the
 * staging-name check that the download code provides.
 */
#include "sync/local/Exclusions.h"

#include <array>

#include "service/DownloadTarget.h"

namespace zelu {

bool isExcludedName(std::string_view name) {
    static constexpr std::array<std::string_view, 5> names{".zelu-conflicts", ".zelu-local-trash", ".trash",
                                                           ".DS_Store", "__MACOSX"};
    for (std::string_view excluded : names)
        if (name == excluded) return true;
    return isDownloadStagingName(name);
}

bool isExcludedFromSync(std::string_view relativePath) {
    while (true) {
        auto slash = relativePath.find('/');
        // When no slash is left, substr(0, npos) yields the whole remainder, so the last piece is
        // tested before the loop returns.
        if (isExcludedName(relativePath.substr(0, slash))) return true;
        if (slash == std::string_view::npos) return false;
        relativePath.remove_prefix(slash + 1);
    }
}

}  // namespace zelu
