// The command line of `zelu`: which command was asked for, with its options.
//
// Every command is one row of a table (its words, how many operands it takes and
// which options it accepts), so the usage text and the parser cannot drift apart.
// Options may stand anywhere after the command words, as "--name value" or
// "--name=value"; the global ones (--verbose, --token-file) apply to every command.
// "zelu help CMD" and "zelu CMD --help" ask for the usage of CMD, whatever else the line
// holds. Anything the table does not allow is a UsageError, which the program reports
// with exit status 2.
//
//   Invocation call = parseCommandLine({"folders", "add", "/srv/photos", "--remote-path", "Photos"});
//   // call.command == Command::FoldersAdd, call.operand == "/srv/photos", call.remotePath == "Photos"
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelu::cli {

enum class Command {
    Help,
    Version,
    Pair,
    Status,
    Shares,
    FoldersList,
    FoldersAdd,
    FoldersRemove,
    FoldersEnable,
    FoldersDisable,
    FoldersExclude,
    FoldersInclude,
    FoldersRebind,
    FoldersAllowDeletions,
    Sync,
    Disconnect,
};

struct Invocation {
    Command command = Command::Help;
    std::vector<std::string> helpTopic;  // Help: the command words asked about, empty for all
    std::string operand;  // the PATH of "folders add", the ID of remove/enable/disable/exclude/include
    std::string secondOperand;  // the REMOTE_PATH of "folders exclude/include"
    bool moveLocalCopy = false;  // folders exclude: the local copy may move to the recovery folder
    bool json = false;
    bool once = false;
    bool all = false;  // sync: list the lines of unchanged files too
    std::optional<std::string> server;
    std::optional<std::string> deviceName;
    std::optional<std::string> caFile;
    std::optional<std::string> shareID;
    std::optional<std::string> remotePath;
    bool verbose = false;                  // the log's lines also go to stderr
    std::optional<std::string> tokenFile;  // the device token in this file, not the Secret Service
    // Not in the usage text: lets tests approve a pairing without waiting 3 s a poll.
    std::optional<int> pollIntervalMs;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// `args` excludes the program name.
Invocation parseCommandLine(const std::vector<std::string>& args);

// The English usage text of the commands whose words begin with `topic`: every
// command when it is empty ("zelu help"), one or a family otherwise ("zelu help folders").
std::string usageText(const std::vector<std::string>& topic = {});

}  // namespace zelu::cli
