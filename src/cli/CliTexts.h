// Texts of the command-line client that the controller does not give: English, since
// they belong to the command line (usage, operands) rather than to the application.
#pragma once

#include <string>
#include <vector>

namespace zelu::cli::texts {

// With inline, every source file that includes this header shares one object; a plain const would
// give each its own copy.
inline const std::string usageHint = "Run 'zelu help' for the commands.";
inline std::string usageError(const std::string& what) { return "zelu: " + what; }

// The labels end in a space because the value is written straight after them.
inline const std::string codeLabel = "Code: ";
inline const std::string approvalLabel = "Approve this computer at: ";
inline const std::string accountLabel = "Account: ";
inline const std::string quotaLabel = "Quota: ";

inline std::string notAFolder(const std::string& path) { return "zelu: not a folder: " + path; }
inline std::string unknownBinding(const std::string& id) {
    return "zelu: no folder binding has the id " + id + " (see 'zelu folders')";
}
// findBinding gives this only for a text with a slash; an unmatched plain name gets unknownBinding
// or ambiguousBinding instead.
inline std::string unboundFolder(const std::string& path) {
    return "zelu: no folder binding has the local folder " + path + " (see 'zelu folders')";
}
// Each id is put after the colon with a space before it: prefix "3f" with 3F2A and 3F90 ends in
// "starting with 3f: 3F2A 3F90".
inline std::string ambiguousBinding(const std::string& prefix, const std::vector<std::string>& ids) {
    std::string text = "zelu: more than one folder binding has an id starting with " + prefix + ":";
    for (const std::string& id : ids) text += " " + id;
    return text;
}
// Added to the controller's question when a folder's local copy would move aside.
inline const std::string addMoveLocalCopy = " (zelu: add --move-local-copy to confirm)";
inline std::string unknownShare(const std::string& id) {
    return "zelu: no share has the id " + id + " (see 'zelu shares')";
}
inline std::string unreadableCAFile(const std::string& path) { return "zelu: cannot read the CA file " + path; }
inline const std::string interrupted = "zelu: interrupted";

// The connection states (cli/Connection.h), each with the store's or the service's reason.
inline std::string connectionReady(const std::string&) { return "paired; the service accepts the device token"; }
// The argument is ignored, as in connectionReady; it is there so that the five connection texts
// share one signature. None of them starts with "zelu: ", so a caller that wants the prefix adds
// it.
inline std::string notPaired(const std::string&) { return "this computer is not paired: run 'zelu pair'"; }
// Without the store the pairing is unknown, so this text must not advise pairing as notPaired
// does.
inline std::string tokenStoreUnreachable(const std::string& reason) {
    return "the device token's store cannot be reached (" + reason + "), so whether this computer is paired cannot be told";
}
inline std::string serviceUnreachable(const std::string& reason) {
    return "this computer is paired, but the service cannot be reached (" + reason + ")";
}
// The order of the two commands matters to the user: the refused token is forgotten first, then a
// new one is obtained.
inline std::string tokenRefused(const std::string& reason) {
    return "this computer is paired, but the service refuses its device token (" + reason +
           "): run 'zelu disconnect', then 'zelu pair'";
}
// Unlike unreadableCAFile, this has no "zelu: " prefix.
inline std::string unreadableTokenFile(const std::string& path) { return "cannot read the token file " + path; }
inline const std::string pairedUnknown = "unknown";
// The pieces join into one text of several lines. The last has no line break, so the printing code
// has to end it.
inline std::string noSecretService(const std::string& reason) {
    return "zelu: no Secret Service is reachable (" + reason +
           ").\n"
           "The device token is kept in the Secret Service of your session (GNOME Keyring,\n"
           "KWallet, KeePassXC). Start one in this session, or keep the token in a file only\n"
           "you can read instead:\n"
           "  zelu pair --token-file ~/.config/zelu/device-token [options]\n"
           "The file is created 0600 in a folder only you can enter; later commands and\n"
           "ZELU Desktop use it from then on.";
}

}  // namespace zelu::cli::texts
