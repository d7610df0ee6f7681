#include "cli/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <sstream>

namespace zelu::cli {

namespace {

enum class Option { Json, Once, Server, DeviceName, CaFile, Share, RemotePath, PollIntervalMs, Verbose, TokenFile };

struct OptionRow {
    Option option;
    const char* name;
    const char* valueName;  // null for a flag
    bool hidden;
    bool global = false;             // accepted by every command
    const char* summary = nullptr;  // usage text of a global option
};

const OptionRow optionTable[] = {
    {Option::Json, "--json", nullptr, false},
    {Option::Once, "--once", nullptr, false},
    {Option::Server, "--server", "URL", false},
    {Option::DeviceName, "--device-name", "NAME", false},
    {Option::CaFile, "--ca-file", "PATH", false},
    {Option::Share, "--share", "ID", false},
    {Option::RemotePath, "--remote-path", "P", false},
    {Option::PollIntervalMs, "--poll-interval-ms", "MS", true},
    {Option::Verbose, "--verbose", nullptr, false, true, "Print the log's lines on stderr too."},
    {Option::TokenFile, "--token-file", "PATH", false, true,
     "Keep the device token in PATH (0600, in a folder only you can enter) instead of the\n"
     "      Secret Service; 'zelu pair' remembers the choice."},
};

struct CommandRow {
    std::vector<std::string> words;
    Command command;
    const char* operandName;  // null when the command takes none
    std::vector<Option> options;
    const char* description;
};

const std::vector<CommandRow>& commandTable() {
    static const std::vector<CommandRow> table = {
        {{"pair"}, Command::Pair, nullptr, {Option::Server, Option::DeviceName, Option::CaFile, Option::PollIntervalMs},
         "Pair this computer with a ZELU account: prints the code and the approval page, waits for the approval."},
        {{"status"}, Command::Status, nullptr, {Option::Json},
         "Show whether the computer is paired, the account, the quota, the folders and the last run."},
        {{"shares"}, Command::Shares, nullptr, {Option::Json}, "List the shares you can bind a folder to."},
        {{"folders"}, Command::FoldersList, nullptr, {Option::Json}, "List the folder bindings."},
        {{"folders", "add"}, Command::FoldersAdd, "PATH", {Option::Share, Option::RemotePath},
         "Bind a local folder to My Drive or to the share ID, optionally to a subfolder P."},
        {{"folders", "remove"}, Command::FoldersRemove, "ID|PATH", {}, "Remove a folder binding (files stay)."},
        {{"folders", "enable"}, Command::FoldersEnable, "ID|PATH", {}, "Let a folder binding take part in sync."},
        {{"folders", "disable"}, Command::FoldersDisable, "ID|PATH", {}, "Leave a folder binding out of sync."},
        {{"sync"}, Command::Sync, nullptr, {Option::Once, Option::Json},
         "Sync every 30 seconds until interrupted; with --once run one cycle and exit."},
        {{"disconnect"}, Command::Disconnect, nullptr, {}, "Revoke this computer at the service and forget its token."},
        {{"help"}, Command::Help, nullptr, {}, "Show this text."},
    };
    return table;
}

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
        if (row.words.size() > words.size() || (best && best->words.size() >= row.words.size())) continue;
        if (std::equal(row.words.begin(), row.words.end(), words.begin())) best = &row;
    }
    return best;
}

int parseMilliseconds(const std::string& text) {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        throw UsageError("--poll-interval-ms needs a whole number of milliseconds, not '" + text + "'");
    return value;
}

void apply(Invocation& call, Option option, const std::string& value) {
    switch (option) {
        case Option::Json: call.json = true; break;
        case Option::Once: call.once = true; break;
        case Option::Server: call.server = value; break;
        case Option::DeviceName: call.deviceName = value; break;
        case Option::CaFile: call.caFile = value; break;
        case Option::Share: call.shareID = value; break;
        case Option::RemotePath: call.remotePath = value; break;
        case Option::PollIntervalMs: call.pollIntervalMs = parseMilliseconds(value); break;
        case Option::Verbose: call.verbose = true; break;
        case Option::TokenFile:
            if (value.empty()) throw UsageError("--token-file needs a PATH");
            call.tokenFile = value;
            break;
    }
}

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
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            split.words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        auto equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionRow* row = findOption(name);
        if (!row) throw UsageError("unknown option '" + name + "'");
        std::string value;
        if (!row->valueName) {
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

}  // namespace

Invocation parseCommandLine(const std::vector<std::string>& args) {
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return Invocation{};
    if (args.size() == 1 && args[0] == "--version") {
        Invocation call;
        call.command = Command::Version;
        return call;
    }
    Split split = splitArguments(args);
    if (split.words.empty()) throw UsageError("missing command");
    const CommandRow* row = matchCommand(split.words);
    if (!row) throw UsageError("unknown command '" + split.words[0] + "'");

    Invocation call;
    call.command = row->command;
    std::vector<std::string> rest(split.words.begin() + static_cast<std::ptrdiff_t>(row->words.size()), split.words.end());
    if (row->operandName) {
        if (rest.empty()) throw UsageError("'" + commandName(*row) + "' needs " + row->operandName);
        call.operand = rest.front();
        rest.erase(rest.begin());
    }
    if (!rest.empty()) throw UsageError("unexpected argument '" + rest.front() + "' for '" + commandName(*row) + "'");

    for (const auto& [option, value] : split.options) {
        if (!option->global && std::find(row->options.begin(), row->options.end(), option->option) == row->options.end())
            throw UsageError(std::string("option '") + option->name + "' does not apply to '" + commandName(*row) + "'");
        apply(call, option->option, value);
    }
    if (call.command == Command::Sync && call.json && !call.once)
        throw UsageError("'zelu sync' prints JSON only for one cycle: add --once");
    return call;
}

std::string usageText() {
    std::ostringstream out;
    out << "Usage: zelu <command> [options]\n\nCommands:\n";
    for (const CommandRow& row : commandTable()) {
        std::string synopsis = commandName(row).substr(5);
        if (row.operandName) synopsis += std::string(" ") + row.operandName;
        for (Option option : row.options) {
            const OptionRow& o = optionTable[static_cast<int>(option)];
            if (o.hidden) continue;
            synopsis += std::string(" [") + o.name + (o.valueName ? std::string(" ") + o.valueName : "") + "]";
        }
        out << "  " << synopsis << "\n      " << row.description << "\n";
    }
    out << "\nOptions of every command:\n";
    for (const OptionRow& o : optionTable)
        if (o.global)
            out << "  " << o.name << (o.valueName ? std::string(" ") + o.valueName : "") << "\n      " << o.summary << "\n";
    out << "  --version (alone)\n      Print the version.\n";
    out << "\nExit status: 0 on success, 1 on a failure (described on stderr), 2 on a usage error.\n"
        << "Settings, folders and the device token are shared with ZELU Desktop.\n";
    return out.str();
}

}  // namespace zelu::cli
