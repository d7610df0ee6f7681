// Where a file download lands, given by the caller as an open folder and a name in it.
//
// The staging file is created in that folder, flushed, and renamed onto the name there,
// all on the folder's descriptor: no path string is resolved again, so a link swapped
// into the caller's tree meanwhile cannot redirect the download. Right before the
// rename the caller's check says whether the destination still holds what the caller
// saw; if not, the download is discarded and the destination left alone.
//
//   DownloadTarget target{[&] { return parentFd; }, "report.pdf", "Docs/report.pdf",
//                         [&](int folder, const std::string& name) { return asScanned(folder, name); },
//                         /*expectAbsent=*/false};
//   if (!api.download(entry, target).committed()) ...  // left as it was
#pragma once

#include <time.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zelu {

// Staging files are named ".zelu-download-" + a random UUID + ".tmp".
inline constexpr std::string_view downloadStagingPrefix = ".zelu-download-";
inline constexpr std::string_view downloadStagingSuffix = ".tmp";

// True for a name of exactly that form (the UUID as 8-4-4-4-12 hexadecimal digits of
// either case), and so never for a name a user would choose.
bool isDownloadStagingName(std::string_view name);

struct DownloadTarget {
    // Opens (and makes, where needed) the destination's folder once a 2xx reply begins,
    // so a refused download makes nothing; the descriptor is borrowed for the call.
    // Throws what the caller's file work throws.
    std::function<int()> openFolder;
    std::string name;                // the destination's name in `folder`
    std::filesystem::path shown;     // named in file errors
    // Called on `folder` immediately before the rename; false discards the download.
    // Empty: always true.
    std::function<bool(int folder, const std::string& name)> unchanged;
    // Nothing was there: the rename then also refuses to replace whatever appeared
    // after the check.
    bool expectAbsent = false;
};

enum class DownloadOutcome {
    Committed,           // the destination holds the downloaded file
    DestinationChanged,  // the destination changed since the caller saw it; left as it is
};

struct DownloadResult {
    DownloadOutcome outcome = DownloadOutcome::Committed;
    // Committed: the file's size and modification time as it was renamed into place,
    // read on its own descriptor, so an edit right after the rename cannot pass for it.
    std::int64_t size = 0;
    struct timespec mtime {};

    bool committed() const { return outcome == DownloadOutcome::Committed; }
};

}  // namespace zelu
