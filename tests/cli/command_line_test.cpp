/*
 * Checks the command-line grammar by handing argument vectors to parseCommandLine and comparing
 * the Invocation that comes back, and by searching the text that usageText returns. Accepted
 * lines, refused lines and help requests each have a table of rows, and a scoped trace prints the
 * arguments of the row that fails. A refusal is a thrown UsageError, so the tests need no running
 * program, settings or service. The vectors hold only what follows the program's name.
 */
#include <gtest/gtest.h>

#include "cli/CommandLine.h"

namespace zelu::cli {
namespace {

TEST(CommandLine, AcceptsEveryCommandWithItsOptions) {
    struct Case {
        std::vector<std::string> args;
        Command command;
        std::string operand;
        bool json, once;
    };
    // Options may stand before the command as well as after it, so {"--json", "folders"} differs
    // from {"folders"} only in json. A lone "--" ends the options, which is how a folder named
    // "-odd" can be given at all.
    const Case cases[] = {
        {{"status"}, Command::Status, "", false, false},
        {{"status", "--json"}, Command::Status, "", true, false},
        {{"shares", "--json"}, Command::Shares, "", true, false},
        {{"folders"}, Command::FoldersList, "", false, false},
        {{"--json", "folders"}, Command::FoldersList, "", true, false},
        {{"folders", "add", "/srv/a"}, Command::FoldersAdd, "/srv/a", false, false},
        {{"folders", "remove", "ID-1"}, Command::FoldersRemove, "ID-1", false, false},
        {{"folders", "enable", "ID-1"}, Command::FoldersEnable, "ID-1", false, false},
        {{"folders", "disable", "ID-1"}, Command::FoldersDisable, "ID-1", false, false},
        {{"folders", "add", "--", "-odd"}, Command::FoldersAdd, "-odd", false, false},
        {{"sync"}, Command::Sync, "", false, false},
        {{"sync", "--once", "--json"}, Command::Sync, "", true, true},
        {{"disconnect"}, Command::Disconnect, "", false, false},
        {{"help"}, Command::Help, "", false, false},
        {{"--help"}, Command::Help, "", false, false},
        {{"pair"}, Command::Pair, "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Invocation call = parseCommandLine(c.args);
        EXPECT_EQ(call.command, c.command);
        EXPECT_EQ(call.operand, c.operand);
        EXPECT_EQ(call.json, c.json);
        EXPECT_EQ(call.once, c.once);
    }
}

// The two operands of the remote folder commands, and the confirmation flag.
TEST(CommandLine, RemoteFolderCommandsTakeTheBindingAndTheFolder) {
    // Operands fill operand first and secondOperand next. The flag takes no value, so its place
    // after them changes neither.
    const Invocation exclude = parseCommandLine({"folders", "exclude", "ID-1", "Videos/2024", "--move-local-copy"});
    EXPECT_EQ(exclude.command, Command::FoldersExclude);
    EXPECT_EQ(exclude.operand, "ID-1");
    EXPECT_EQ(exclude.secondOperand, "Videos/2024");
    EXPECT_TRUE(exclude.moveLocalCopy);
    // The "--" stands between the two operands here: it must not count as an operand itself, nor
    // reset the one already read.
    const Invocation include = parseCommandLine({"folders", "include", "/srv/a", "--", "-odd"});
    EXPECT_EQ(include.command, Command::FoldersInclude);
    EXPECT_EQ(include.operand, "/srv/a");
    EXPECT_EQ(include.secondOperand, "-odd");
    EXPECT_FALSE(include.moveLocalCopy);
    EXPECT_NE(usageText({"folders", "exclude"}).find("folders exclude ID|PATH REMOTE_PATH [--move-local-copy]"),
              std::string::npos);
}

TEST(CommandLine, OptionValuesInBothSpellings) {
    // A value may follow as the next argument or after "=", and one line may mix both. Arguments
    // arrive already split, so the space in "NAS box" belongs to the value.
    Invocation pair = parseCommandLine({"pair", "--server", "https://d.example/", "--device-name=NAS box",
                                        "--ca-file", "/etc/ca.pem", "--poll-interval-ms=20"});
    EXPECT_EQ(pair.server, "https://d.example/");
    EXPECT_EQ(pair.deviceName, "NAS box");
    EXPECT_EQ(pair.caFile, "/etc/ca.pem");
    EXPECT_EQ(pair.pollIntervalMs, 20);

    // "--share=S1" already carries its value and takes nothing more, so "/srv/photos" remains the
    // operand. "--remote-path" has no "=" and takes the next argument, whatever it looks like.
    Invocation add = parseCommandLine({"folders", "add", "--share=S1", "/srv/photos", "--remote-path", "-Photos"});
    EXPECT_EQ(add.operand, "/srv/photos");
    EXPECT_EQ(add.shareID, "S1");
    EXPECT_EQ(add.remotePath, "-Photos");  // a value may start with "-"
    // An option that was not given stays unset, which callers can tell from one given with a
    // value.
    EXPECT_FALSE(add.server);
}

TEST(CommandLine, GlobalOptionsApplyToEveryCommand) {
    // The rows put the options before the command, after its operand, and on both sides of a
    // value, since position must not matter for them.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--verbose", "sync", "--token-file", "/srv/zelu/token"},
             {"folders", "remove", "ID", "--token-file=/srv/zelu/token", "--verbose"},
             {"pair", "--verbose", "--token-file", "/srv/zelu/token"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        Invocation call = parseCommandLine(args);
        EXPECT_TRUE(call.verbose);
        EXPECT_EQ(call.tokenFile, "/srv/zelu/token");
    }
    EXPECT_FALSE(parseCommandLine({"status"}).verbose);
    EXPECT_FALSE(parseCommandLine({"status"}).tokenFile);
    EXPECT_EQ(parseCommandLine({"--version"}).command, Command::Version);
}

TEST(CommandLine, RefusesWhatTheTableDoesNotAllow) {
    // The rows cover a missing or unknown command, too few or too many operands, an option that
    // belongs to another command, a flag given a value, and a value that is missing, empty,
    // negative or not a number. {"sync", "--json"} is refused because --json needs --once there;
    // the same flag is fine with "status". In {"bogus", "--help"} the request for help does not
    // excuse the unknown command.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"status", "extra"},
        {"status", "--once"},
        {"folders", "bogus"},
        {"folders", "add"},
        {"folders", "remove"},
        {"folders", "remove", "a", "b"},
        {"folders", "exclude", "ID"},
        {"folders", "exclude", "ID", "Videos", "Photos"},
        {"folders", "include", "ID", "Videos", "--move-local-copy"},
        {"folders", "remove", "ID", "--move-local-copy"},
        {"folders", "add", "/a", "--json"},
        {"sync", "--json"},
        {"sync", "--once=yes"},
        {"pair", "--server"},
        {"pair", "--poll-interval-ms", "soon"},
        {"pair", "--poll-interval-ms", "-5"},
        {"pair", "--verbose=yes"},
        {"status", "--token-file="},
        {"--version", "status"},
        {"disconnect", "--server", "https://x/"},
        {"help", "bogus"},
        {"bogus", "--help"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_THROW(parseCommandLine(args), UsageError);
    }
}

TEST(CommandLine, UsageNamesEveryCommandButNotTheHiddenOption) {
    const std::string usage = usageText();
    for (const char* synopsis : {"pair [--server URL] [--device-name NAME] [--ca-file PATH]", "status [--json]",
                                 "shares [--json]", "folders [--json]", "folders add PATH [--share ID] [--remote-path P]",
                                 "folders remove ID|PATH", "folders enable ID|PATH", "folders disable ID|PATH",
                                 "sync [--once] [--json]", "disconnect", "--verbose", "--token-file PATH", "--version"})
        EXPECT_NE(usage.find(synopsis), std::string::npos) << synopsis;
    // The option is parsed and takes effect, as the pair line above shows, but the usage text must
    // not mention it.
    EXPECT_EQ(usage.find("poll-interval"), std::string::npos);
}

TEST(CommandLine, HelpNamesTheCommandWhateverElseTheLineHolds) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> topic;
    };
    // The topic keeps only the command's words: options, their values and operands drop out. In
    // {"folders", "--share", "help", "add", "--help"} the word "help" is used up as the value of
    // --share, which leaves "folders" and "add".
    const Case cases[] = {
        {{"help"}, {}},
        {{"--help"}, {}},
        {{"-h"}, {}},
        {{"help", "sync"}, {"sync"}},
        {{"sync", "--help"}, {"sync"}},
        {{"sync", "--json", "--help"}, {"sync"}},  // --json without --once is refused otherwise
        {{"pair", "-h", "--server"}, {"pair"}},    // a missing value too
        {{"--help", "status"}, {"status"}},
        {{"help", "folders"}, {"folders"}},
        {{"help", "folders", "add"}, {"folders", "add"}},
        {{"folders", "add", "--help"}, {"folders", "add"}},  // PATH missing
        {{"folders", "--share", "help", "add", "--help"}, {"folders", "add"}},  // "help" as a value
        {{"--token-file", "/t", "folders", "remove", "ID", "--help"}, {"folders", "remove"}},
        {{"--verbose", "help", "disconnect"}, {"disconnect"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        Invocation call = parseCommandLine(c.args);
        EXPECT_EQ(call.command, Command::Help);
        EXPECT_EQ(call.helpTopic, c.topic);
    }
    // After a lone "--", "--help" is an operand like any other.
    EXPECT_EQ(parseCommandLine({"folders", "add", "--", "--help"}).operand, "--help");
}

TEST(CommandLine, UsageOfOneCommandHasItsOwnOptionsAndNoOtherCommand) {
    const std::string sync = usageText({"sync"});
    EXPECT_NE(sync.find("sync [--once] [--json]"), std::string::npos) << sync;
    EXPECT_NE(sync.find("Run one cycle and exit."), std::string::npos) << sync;
    EXPECT_NE(sync.find("--token-file PATH"), std::string::npos) << sync;
    // The spaces around the name aim at an indented synopsis line, so the bare word in a
    // description would not fail the check.
    EXPECT_EQ(sync.find("  pair "), std::string::npos) << sync;
    EXPECT_EQ(sync.find("--remote-path"), std::string::npos) << sync;

    // A group's name as topic brings in its subcommands and their options, such as --share, which
    // belongs to "folders add".
    const std::string folders = usageText({"folders"});
    for (const char* line : {"folders [--json]", "folders add PATH", "folders remove ID|PATH", "--share ID"})
        EXPECT_NE(folders.find(line), std::string::npos) << line << "\n" << folders;
    EXPECT_EQ(folders.find("  sync "), std::string::npos) << folders;

    const std::string add = usageText({"folders", "add"});
    EXPECT_NE(add.find("folders add PATH [--share ID] [--remote-path P]"), std::string::npos) << add;
    EXPECT_EQ(add.find("folders remove"), std::string::npos) << add;
    // "folders" alone takes --json but "folders add" does not, so the narrower topic must lose the
    // option its group has.
    EXPECT_EQ(add.find("--json"), std::string::npos) << add;
}

}  // namespace
}  // namespace zelu::cli
