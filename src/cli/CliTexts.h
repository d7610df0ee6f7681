// Texts of the command-line client that the controller does not give: English, since
// they belong to the command line (usage, operands) rather than to the application.
#pragma once

#include <string>

namespace zelu::cli::texts {

inline const std::string usageHint = "Run 'zelu help' for the commands.";
inline std::string usageError(const std::string& what) { return "zelu: " + what; }

inline const std::string codeLabel = "Code: ";
inline const std::string approvalLabel = "Approve this computer at: ";
inline const std::string accountLabel = "Account: ";
inline const std::string quotaLabel = "Quota: ";

inline std::string notAFolder(const std::string& path) { return "zelu: not a folder: " + path; }
inline std::string unknownBinding(const std::string& id) {
    return "zelu: no folder binding has the id " + id + " (see 'zelu folders')";
}
inline std::string unknownShare(const std::string& id) {
    return "zelu: no share has the id " + id + " (see 'zelu shares')";
}
inline std::string unreadableCAFile(const std::string& path) { return "zelu: cannot read the CA file " + path; }
inline const std::string interrupted = "zelu: interrupted";

}  // namespace zelu::cli::texts
