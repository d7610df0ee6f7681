/*
 * Turns the command line's arguments into an Invocation or throws UsageError, and writes the usage
 * text from the same two tables. parseCommandLine first settles a lone --version and any request
 * for help, because help has to work on a line that is otherwise wrong. Then it splits plain words
 * from options, finds the command with the most matching words, takes its operands and applies the
 * options. A new command needs a row in commandTable; a new option needs an Option value, a row at
 * the same place in optionTable and a case in apply.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace zelu::cli {

namespace {

// The values index optionTable, so both must keep the same order. A value inserted in only one of
// them would make the usage text describe the wrong option.
enum class Option {
    Json,
    Once,
    All,
    Server,
    DeviceName,
    CaFile,
    Share,
    RemotePath,
    PollIntervalMs,
    Verbose,
    TokenFile,
    MoveLocalCopy,
};

struct OptionRow {
    Option option;
    const char* name;
    const char* valueName;  // null for a flag
    // A hidden option parses like the others but is left out of the usage text, so its summary may
    // be null.
    bool hidden;
    bool global;          // accepted by every command
    const char* summary;  // its line in the usage text
};

// Rows stand in the order of Option. A global row is not listed in CommandRow::options, so it does
// not appear in a command's synopsis but in a section of its own at the end of the usage text.
const OptionRow optionTable[] = {
    {Option::Json, "--json", nullptr, false, false, "Print one JSON document instead of lines."},
    {Option::Once, "--once", nullptr, false, false, "Run one cycle and exit."},
    {Option::All, "--all", nullptr, false, false, "List the unchanged files too, not only their count."},
    {Option::Server, "--server", "URL", false, false, "The HTTPS address of the ZELU service."},
    {Option::DeviceName, "--device-name", "NAME", false, false, "How the service names this computer."},
    {Option::CaFile, "--ca-file", "PATH", false, false,
     "Also trust the certificate authorities in PATH (PEM) for this service."},
    {Option::Share, "--share", "ID", false, false, "Bind to the share ID (see 'zelu shares') instead of My Drive."},
    {Option::RemotePath, "--remote-path", "P", false, false, "Bind to the subfolder P of the target."},
    {Option::PollIntervalMs, "--poll-interval-ms", "MS", true, false, nullptr},
    {Option::Verbose, "--verbose", nullptr, false, true, "Print the log's lines on stderr too."},
    {Option::TokenFile, "--token-file", "PATH", false, true,
     "Keep the device token in PATH (0600, in a folder only you can enter) instead of the\n"
     "      Secret Service; 'zelu pair' remembers the choice."},
    {Option::MoveLocalCopy, "--move-local-copy", nullptr, false, false,
     "Confirm that the folder's local copy moves to the binding's recovery folder."},
};

struct CommandRow {
    // One command's words may open another's, as "folders" does for "folders add"; matchCommand
    // settles which one is meant.
    std::vector<std::string> words;
    Command command;
    const char* operandName;        // null when the command takes none
    // Parsed only after the first operand, so a row that sets this needs operandName too.
    const char* secondOperandName;  // null when it takes at most one
    std::vector<Option> options;
    const char* description;
};

// Built on the first call and kept until the program ends, so pointers to its rows stay valid. The
// usage text lists the commands in this order.
const std::vector<CommandRow>& commandTable() {
    static const std::vector<CommandRow> table = {
        {{"pair"}, Command::Pair, nullptr, nullptr, {Option::Server, Option::DeviceName, Option::CaFile, Option::PollIntervalMs},
         "Pair this computer with a ZELU account: prints the code and the approval page, waits for the approval."},
        {{"status"}, Command::Status, nullptr, nullptr, {Option::Json},
         "Show whether the computer is paired, the account, the quota, the folders and the last run."},
        {{"shares"}, Command::Shares, nullptr, nullptr, {Option::Json}, "List the shares you can bind a folder to."},
        {{"folders"}, Command::FoldersList, nullptr, nullptr, {Option::Json}, "List the folder bindings."},
        {{"folders", "add"}, Command::FoldersAdd, "PATH", nullptr, {Option::Share, Option::RemotePath},
         "Bind a local folder to My Drive or to the share ID, optionally to a subfolder P."},
        {{"folders", "remove"}, Command::FoldersRemove, "ID|PATH", nullptr, {}, "Remove a folder binding (files stay)."},
        {{"folders", "enable"}, Command::FoldersEnable, "ID|PATH", nullptr, {}, "Let a folder binding take part in sync."},
        {{"folders", "disable"}, Command::FoldersDisable, "ID|PATH", nullptr, {}, "Leave a folder binding out of sync."},
        {{"folders", "exclude"}, Command::FoldersExclude, "ID|PATH", "REMOTE_PATH", {Option::MoveLocalCopy},
         "Stop syncing the remote folder REMOTE_PATH (inside the binding's target) on this computer;\n"
         "      nothing is deleted in the cloud. Its local copy, if any, moves to the recovery folder\n"
         "      only with --move-local-copy."},
        {{"folders", "include"}, Command::FoldersInclude, "ID|PATH", "REMOTE_PATH", {},
         "Sync the remote folder REMOTE_PATH on this computer again."},
        {{"folders", "rebind"}, Command::FoldersRebind, "ID|PATH", nullptr, {},
         "Confirm that the folder now at the binding's path is the binding's (after it was\n"
         "      replaced, moved or emptied); the next sync compares it with the binding's record."},
        {{"folders", "allow-deletions"}, Command::FoldersAllowDeletions, "ID|PATH", nullptr, {},
         "Let through the deletions a sync held back as too many; the next sync carries them."},
        {{"sync"}, Command::Sync, nullptr, nullptr, {Option::Once, Option::Json, Option::All},
         "Sync every 30 seconds until interrupted; with --once run one cycle and exit. Prints a summary\n"
         "      per folder and a line per path that changed or needs attention."},
        {{"disconnect"}, Command::Disconnect, nullptr, nullptr, {}, "Revoke this computer at the service and forget its token."},
        {{"help"}, Command::Help, "[COMMAND]", nullptr, {}, "Show the usage of every command, or of one."},
    };
    return table;
}

// Whether `words` begins with every word of `prefix`.
bool opensWith(const std::vector<std::string>& words, const std::vector<std::string>& prefix) {
    // The size test comes first because std::equal reads prefix.size() words. An empty prefix
    // opens anything, which is how usageText picks every command for an empty topic.
    return prefix.size() <= words.size() && std::equal(prefix.begin(), prefix.end(), words.begin());
}

// Names must match in full, dashes included; there are no abbreviations. The result points into
// the static table, so Split can hold it.
const OptionRow* findOption(const std::string& name) {
    for (const OptionRow& row : optionTable)
        if (name == row.name) return &row;
    return nullptr;
}

std::string commandName(const CommandRow& row) {
    std::string name = "zelu";
    for (const std::string& word : row.words) name += " " + word;
    return name;
}

// The longest row whose words open the plain words of the command line.
const CommandRow* matchCommand(const std::vector<std::string>& words) {
    const CommandRow* best = nullptr;
    for (const CommandRow& row : commandTable()) {
        // Only a row with more words can replace the best one, so the order of the table does not
        // matter. "folders add /x" first matches "folders", then "folders add". "folders frob"
        // stays with "folders", and parseCommandLine then refuses "frob" as an unexpected
        // argument.
        if (best && best->words.size() >= row.words.size()) continue;
        if (opensWith(words, row.words)) best = &row;
    }
    return best;
}

int parseMilliseconds(const std::string& text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit, so "500ms" is caught by the end
    // test, a number too large for int by the error, and "-5" by the sign test. Zero is accepted.
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        throw UsageError("--poll-interval-ms needs a whole number of milliseconds, not '" + text + "'");
    return value;
}

// Called once per option in command-line order, so a repeated option keeps its last value:
// "--share A --share B" binds to B. Flags ignore `value`.
void apply(Invocation& call, Option option, const std::string& value) {
    switch (option) {
        case Option::Json: call.json = true; break;
        case Option::Once: call.once = true; break;
        case Option::All: call.all = true; break;
        case Option::Server: call.server = value; break;
        case Option::DeviceName: call.deviceName = value; break;
        case Option::CaFile: call.caFile = value; break;
        case Option::Share: call.shareID = value; break;
        case Option::RemotePath: call.remotePath = value; break;
        case Option::PollIntervalMs: call.pollIntervalMs = parseMilliseconds(value); break;
        case Option::Verbose: call.verbose = true; break;
        case Option::MoveLocalCopy: call.moveLocalCopy = true; break;
        case Option::TokenFile:
            // An empty value gets this far through "--token-file=" or an empty argument.
            if (value.empty()) throw UsageError("--token-file needs a PATH");
            call.tokenFile = value;
            break;
    }
}

// The words still include those of the command itself. The options keep their order and are not
// yet checked against the command, which is not known at this point.
struct Split {
    std::vector<std::string> words;
    std::vector<std::pair<const OptionRow*, std::string>> options;
};

// Plain words and options apart; "--name=value" is split, and after a lone "--" every
// argument is a plain word (for a PATH that starts with "-").
Split splitArguments(const std::vector<std::string>& args) {
    Split split;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument are shorter than two characters and count as plain
        // words. Something like "-x" goes on as an option and is refused, since every name in the
        // table starts with two dashes.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            split.words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only the first "=" splits, so "--remote-path=a=b" has the value "a=b". Without one,
        // substr takes the whole argument as the name.
        auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionRow* row = findOption(name);
        if (!row) throw UsageError("unknown option '" + name + "'");
        std::string value;
        if (!row->valueName) {
            // Even "--json=" with nothing after it is refused.
            if (equals != std::string::npos) throw UsageError("option '" + name + "' takes no value");
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];  // taken as the value even when it starts with "-"
        } else {
            throw UsageError("option '" + name + "' needs a value");
        }
        split.options.emplace_back(row, value);
    }
    return split;
}

// The plain words of a command line that may not parse: option values are left out,
// unknown options are passed over, and nothing after a lone "--" counts.
std::vector<std::string> plainWords(const std::vector<std::string>& args, bool& askedForHelp) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        const std::string& arg = args[i];
        // An argument skipped below as an option's value is not tested here, so "--device-name -h"
        // does not ask for help.
        if (arg == "--help" || arg == "-h") {
            askedForHelp = true;
        } else if (arg.size() >= 2 && arg[0] == '-') {
            const OptionRow* row = findOption(arg.substr(0, arg.find('=')));
            // Steps over the option's separate value. Otherwise "--share help folders add" would
            // have "help" as its first word and be taken for a request for help.
            if (row && row->valueName && arg.find('=') == std::string::npos) ++i;
        } else {
            words.push_back(arg);
        }
    }
    return words;
}

// The command words help was asked for ("zelu help folders add", "zelu sync --help"):
// those of the longest command the words name, empty for all of them, nothing when
// no help was asked for. Help overrides whatever else is wrong with the line.
std::optional<std::vector<std::string>> helpTopic(const std::vector<std::string>& args) {
    bool askedForHelp = false;
    std::vector<std::string> words = plainWords(args, askedForHelp);
    // "help" counts only as the first plain word: "folders add help" binds a folder of that name.
    // The word is removed so that the rest names the topic.
    if (!words.empty() && words.front() == "help") {
        askedForHelp = true;
        words.erase(words.begin());
    }
    if (!askedForHelp) return std::nullopt;
    if (words.empty()) return std::vector<std::string>{};
    const CommandRow* row = matchCommand(words);
    if (!row) throw UsageError("unknown command '" + words.front() + "'");
    // Returns the row's words rather than those typed, so "help folders add /x" has the topic
    // "folders add".
    return row->words;
}

std::string synopsis(const CommandRow& row) {
    // Drops the five characters of "zelu ", which the usage text's heading already shows.
    std::string text = commandName(row).substr(5);
    if (row.operandName) text += std::string(" ") + row.operandName;
    if (row.secondOperandName) text += std::string(" ") + row.secondOperandName;
    for (Option option : row.options) {
        const OptionRow& o = optionTable[static_cast<int>(option)];
        // For "folders add" the result is "folders add PATH [--share ID] [--remote-path P]".
        if (!o.hidden) text += std::string(" [") + o.name + (o.valueName ? std::string(" ") + o.valueName : "") + "]";
    }
    return text;
}

void appendOption(std::ostream& out, const OptionRow& o) {
    // Has to come before the output, because a hidden row's summary may be null and must not be
    // streamed.
    if (o.hidden) return;
    out << "  " << o.name << (o.valueName ? std::string(" ") + o.valueName : "") << "\n      " << o.summary << "\n";
}

}  // namespace

Invocation parseCommandLine(const std::vector<std::string>& args) {
    // Accepted only as the sole argument. It is not in optionTable, so next to other words it ends
    // as an unknown option, unless help is asked for.
    if (args.size() == 1 && args[0] == "--version") {
        Invocation call;
        call.command = Command::Version;
        return call;
    }
    // Runs before splitArguments, which throws on an unknown option: "sync --bogus --help" still
    // gives help. The command keeps Invocation's default here.
    if (std::optional<std::vector<std::string>> topic = helpTopic(args)) {
        Invocation call;
        call.helpTopic = std::move(*topic);
        return call;
    }
    Split split = splitArguments(args);
    if (split.words.empty()) throw UsageError("missing command");
    const CommandRow* row = matchCommand(split.words);
    if (!row) throw UsageError("unknown command '" + split.words[0] + "'");

    Invocation call;
    call.command = row->command;
    // What is left after the command's own words are its operands. matchCommand has made sure that
    // there are at least that many words.
    std::vector<std::string> rest(split.words.begin() + static_cast<std::ptrdiff_t>(row->words.size()), split.words.end());
    if (row->operandName) {
        if (rest.empty()) throw UsageError("'" + commandName(*row) + "' needs " + row->operandName);
        call.operand = rest.front();
        rest.erase(rest.begin());
    }
    if (row->secondOperandName) {
        if (rest.empty()) throw UsageError("'" + commandName(*row) + "' needs " + row->secondOperandName);
        call.secondOperand = rest.front();
        rest.erase(rest.begin());
    }
    // Also catches words after a command without operands, such as "status now".
    if (!rest.empty()) throw UsageError("unexpected argument '" + rest.front() + "' for '" + commandName(*row) + "'");

    // Checked only now that the command is known, which lets options stand before it: "--json
    // status" equals "status --json".
    for (const auto& [option, value] : split.options) {
        if (!option->global && std::find(row->options.begin(), row->options.end(), option->option) == row->options.end())
            throw UsageError(std::string("option '") + option->name + "' does not apply to '" + commandName(*row) + "'");
        apply(call, option->option, value);
    }
    // Has to wait until all options are applied, since --once may come after --json.
    if (call.command == Command::Sync && call.json && !call.once)
        throw UsageError("'zelu sync' prints JSON only for one cycle: add --once");
    return call;
}

// A topic selects every command whose words begin with it: "folders" gives the bare command and
// all its subcommands, "folders add" just one.
std::string usageText(const std::vector<std::string>& topic) {
    std::ostringstream out;
    std::vector<const CommandRow*> rows;
    for (const CommandRow& row : commandTable())
        if (opensWith(row.words, topic)) rows.push_back(&row);
    out << (topic.empty() ? "Usage: zelu <command> [options]\n\nCommands:\n" : "Usage:\n");
    std::vector<Option> options;
    for (const CommandRow* row : rows) {
        out << "  " << synopsis(*row) << "\n      " << row->description << "\n";
        // Collects the options in the order first seen and each only once, however many of the
        // chosen commands accept it.
        for (Option option : row->options)
            if (std::find(options.begin(), options.end(), option) == options.end()) options.push_back(option);
    }
    // The full usage text leaves this section out; there the options show only in the synopses.
    if (!topic.empty() && !options.empty()) {
        out << "\nOptions:\n";
        for (Option option : options) appendOption(out, optionTable[static_cast<int>(option)]);
    }
    out << "\nOptions of every command:\n";
    for (const OptionRow& o : optionTable)
        if (o.global) appendOption(out, o);
    // Written by hand because parseCommandLine handles --version without a row in optionTable.
    if (topic.empty()) out << "  --version (alone)\n      Print the version.\n";
    out << "\nExit status: 0 on success, 1 on a failure (described on stderr), 2 on a usage error,\n"
        << "3 not paired, 4 the device token's store cannot be reached, 5 the service cannot be\n"
        << "reached, 6 the service refuses the device token, 130 or 143 an interrupted sync --once.\n"
        << "Settings, folders and the device token are shared with ZELU Desktop. See zelu(1).\n";
    return out.str();
}

}  // namespace zelu::cli
