// `zelu` on a machine without a desktop: the opt-in token file, pairing without a
// Secret Service, the log file, and naming bindings by folder or id prefix.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "service/TokenStore.h"
#include "support/CliRunner.h"
#include "support/CliServiceTest.h"
#include "testing/TestService.h"

namespace zelu::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask keeps
// the permission bits with setuid, setgid and sticky, and drops the file type. If the call fails,
// the test is marked failed but runs on, with 0 from the zeroed struct.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Adds the interactive pairing flow to the service fixture; tests that need only a paired device
// skip it and save an issued token directly.
class Headless : public CliServiceTest {
protected:
    // The pairing as a user runs it: the code, the approval at the service, the token.
    CliResult pair(std::vector<std::string> extra) {
        std::vector<std::string> args{"pair", "--server", svc->baseURL(), "--ca-file", svc->caFile(),
                                      "--poll-interval-ms", "50"};
        args.insert(args.end(), extra.begin(), extra.end());
        // The command has to run in the background, because the approval can only be given while
        // it is polling. The order is fixed: start, read the code, approve, then wait for the
        // exit.
        auto process = home.start(args);
        const std::string codeLine = process->waitForLine("Code: ");
        // In "Code: X" the separator is found at 4, so the code starts at 6.
        svc->approvePairing(codeLine.substr(codeLine.find(": ") + 2), alice);
        return process->wait();
    }
};

TEST_F(Headless, TheTokenFileIsPrivateRememberedAndNeverPrinted) {
    const fs::path secrets = home.path() / "secrets" / "zelu";
    const fs::path tokenFile = secrets / "device-token";
    ::umask(022);
    CliResult paired = pair({"--token-file", tokenFile.string()});
    ASSERT_EQ(paired.exitCode, 0) << paired.err;

    ASSERT_TRUE(fs::exists(tokenFile));
    // Under the umask of 022 set above, ordinary creation would give 0644 and 0755. Exactly 0600
    // and 0700 therefore means the modes were narrowed on purpose.
    EXPECT_EQ(modeOf(tokenFile), 0600u);
    EXPECT_EQ(modeOf(secrets), 0700u);
    EXPECT_FALSE(TokenStore::load().has_value()) << "the Secret Service was used as well";
    std::string token = readFile(tokenFile);
    while (!token.empty() && token.back() == '\n') token.pop_back();
    // An empty token would be found in every string and a very short one could match by chance, so
    // the searches below need a token of real length.
    ASSERT_GE(token.size(), 16u);

    // Later runs use the file without being told; nothing they print holds the token.
    CliResult status = home.run({"status", "--json"});
    ASSERT_EQ(status.exitCode, 0) << status.err;
    EXPECT_EQ(json::parse(status.out)["account"], alice);
    for (const std::string& output : std::vector<std::string>{paired.out, paired.err, status.out, status.err, readFile(home.settingsFile()),
                                      readFile(home.logFile())})
        EXPECT_FALSE(contains(output, token));

    // A file or folder that others could read is refused, with the way to mend it.
    struct Opening {
        fs::path path;
        unsigned mode, restored;
        std::string advice;
    };
    // One bit beyond the owner is enough for a refusal: 0710 gives the group only search and 0620
    // only write, with no read bit in either. The advice differs by kind, 700 for the folder and
    // 600 for the file.
    for (const Opening& o : {Opening{secrets, 0755, 0700, "chmod 700"}, Opening{secrets, 0710, 0700, "chmod 700"},
                             Opening{tokenFile, 0644, 0600, "chmod 600"}, Opening{tokenFile, 0620, 0600, "chmod 600"}}) {
        SCOPED_TRACE(o.path.string() + " " + std::to_string(o.mode));
        // Without further options fs::permissions replaces the whole mode, so each case sets
        // exactly the bits listed.
        fs::permissions(o.path, static_cast<fs::perms>(o.mode));
        CliResult refused = home.run({"status"});
        EXPECT_EQ(refused.exitCode, 4);  // the token's store cannot be reached
        EXPECT_TRUE(contains(refused.err, o.advice)) << refused.err;
        EXPECT_TRUE(contains(refused.err, o.path.string())) << refused.err;
        // Restored so that the next case has a single wrong mode, and so that the link check and
        // the disconnect below start from accepted ones.
        fs::permissions(o.path, static_cast<fs::perms>(o.restored));
    }
    const fs::path link = home.path() / "token-link";
    fs::create_symlink(tokenFile, link);
    // The target has its private modes back, so the link itself is the only reason left to refuse.
    CliResult viaLink = home.run({"status", "--token-file", link.string()});
    EXPECT_EQ(viaLink.exitCode, 4);
    EXPECT_TRUE(contains(viaLink.err, "symbolic link")) << viaLink.err;

    // No file is named here, so the remembered path decides which token file is deleted.
    ASSERT_EQ(home.run({"disconnect"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(tokenFile));
}

TEST_F(Headless, PairingWithoutASecretServiceExplainsAndChangesNothing) {
    // Points the session bus at a socket path that the test never creates, so commands started
    // from this home cannot reach a Secret Service.
    home.setEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string());
    CliResult r = home.run({"pair", "--server", svc->baseURL(), "--ca-file", svc->caFile()});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(contains(r.err, "no Secret Service")) << r.err;
    EXPECT_TRUE(contains(r.err, "--token-file")) << r.err;
    EXPECT_EQ(r.out, "");  // no pairing was started
    EXPECT_FALSE(TokenStore::load().has_value());

    // The file is never a silent fallback, but it works as soon as it is asked for.
    const fs::path tokenFile = home.path() / "private" / "token";
    // The broken bus address is still set, so this success shows that pairing with a token file
    // does not depend on the bus.
    CliResult paired = pair({"--token-file", tokenFile.string()});
    ASSERT_EQ(paired.exitCode, 0) << paired.err;
    EXPECT_TRUE(fs::exists(tokenFile));
}

TEST_F(Headless, TheLogRecordsPassesRequestsAndErrorsButNoSecretOrContent) {
    // The device is kept in a variable because its token is searched for in the log and in stderr
    // further down.
    const auto device = svc->issueDeviceToken(alice, "box");
    TokenStore::save(device.token);
    pointAtService();
    const fs::path work = folder("Work");
    const std::string contents = "contents-that-stay-out-of-the-log";
    std::ofstream(work / "report.txt") << contents;
    ASSERT_EQ(home.run({"folders", "add", work.string(), "--remote-path", "Work"}).exitCode, 0);
    // The folder is bound while it exists and removed afterwards, which leaves a stored binding
    // whose pass must fail.
    const fs::path gone = folder("Gone");
    ASSERT_EQ(home.run({"folders", "add", gone.string(), "--remote-path", "Gone"}).exitCode, 0);
    fs::remove(gone);

    // Both bindings run in this one command. The log must show a finished pass for Work next to
    // the failure of Gone, so one failing binding does not stop the other, yet the exit code still
    // reports it.
    CliResult quiet = home.run({"sync", "--once"});
    EXPECT_EQ(quiet.exitCode, 1);  // the binding of the removed folder fails
    EXPECT_FALSE(contains(quiet.err, "zelu.net")) << quiet.err;

    const std::string log = readFile(home.logFile());
    // Each fragment is searched for on its own, so neither the order of the lines nor the text
    // around them, such as the rest of the version, is fixed here.
    for (const std::string& part : std::vector<std::string>{"] info zelu.app: zelu 0.", " info zelu.sync: pass start 'My Drive / Work' (" + work.string() + ")",
                                    "pass end 'My Drive / Work' (" + work.string() + "): uploaded 1, downloaded 0",
                                    "zelu.net: GET api/desktop/v1/tree",
                                    "warning zelu.app: binding 'My Drive / Gone' (" + gone.string() + ") failed: "})
        EXPECT_TRUE(contains(log, part)) << part << "\n" << log;
    // The pass above did upload one file, so this request was made and merely left out at the
    // default level.
    EXPECT_FALSE(contains(log, "uploads/init")) << "a line per file without --verbose\n" << log;
    EXPECT_FALSE(contains(log, device.token));
    EXPECT_FALSE(contains(log, contents));
    // The same request is expected in the log without its query, so together the two checks
    // require the path to be kept and the query dropped.
    EXPECT_FALSE(contains(log, "api/desktop/v1/tree?")) << "a query string reached the log";
    EXPECT_EQ(modeOf(home.logFile()), 0600u);
    EXPECT_EQ(modeOf(home.logFile().parent_path()), 0700u);

    // report.txt is already uploaded, so a new file is needed to make the verbose run send another
    // upload request.
    std::ofstream(work / "second.txt") << "more";
    CliResult verbose = home.run({"sync", "--once", "--verbose"});
    EXPECT_TRUE(contains(verbose.err, "zelu.net: GET api/desktop/v1/tree")) << verbose.err;
    // The trailing 20 is the start of the status, so 200 and 201 both match.
    EXPECT_TRUE(contains(verbose.err, "debug zelu.net: POST api/desktop/v1/uploads/init 20")) << verbose.err;
    // The log had no such line after the quiet run, so this one comes from the verbose run, which
    // writes debug lines to the file as well as to stderr.
    EXPECT_TRUE(contains(readFile(home.logFile()), "debug zelu.net: POST api/desktop/v1/uploads/init 20"));
    EXPECT_TRUE(contains(verbose.err, "pass end 'My Drive / Work'")) << verbose.err;
    EXPECT_FALSE(contains(verbose.err, device.token));
}

// What a pass adds to the log does not grow with the files it moves, so the rotated log
// (4 MiB) keeps hundreds of passes of a binding of thousands of files.
TEST_F(Headless, APassLogsTheSameFewLinesWhateverItMoves) {
    TokenStore::save(svc->issueDeviceToken(alice, "box").token);
    pointAtService();
    const fs::path small = folder("Small"), large = folder("Large");
    std::ofstream(small / "one.txt") << "1";
    for (int i = 0; i < 60; ++i) std::ofstream(large / ("file-" + std::to_string(i) + ".txt")) << i;
    // Measures the log bytes added by one pass. The size is taken after the folder is added, so
    // that command is not counted, and the binding is disabled at the end so that the next call's
    // sync covers only its own folder. The checks are EXPECT because ASSERT cannot be used in a
    // lambda that returns a value.
    const auto logGrowth = [&](const fs::path& local, const std::string& remote) {
        EXPECT_EQ(home.run({"folders", "add", local.string(), "--remote-path", remote}).exitCode, 0);
        // file_size throws for a missing file, so an absent log counts as 0.
        const std::uintmax_t before = fs::exists(home.logFile()) ? fs::file_size(home.logFile()) : 0;
        EXPECT_EQ(home.run({"sync", "--once"}).exitCode, 0);
        EXPECT_EQ(home.run({"folders", "disable", local.string()}).exitCode, 0);
        return fs::file_size(home.logFile()) - before;
    };
    const std::uintmax_t one = logGrowth(small, "Small");
    const std::uintmax_t sixty = logGrowth(large, "Large");
    // The 200 bytes leave room for longer counts such as 60 against 1. One entry per file would
    // break the limit: 59 more files at only 4 bytes each already make 236.
    EXPECT_LT(sixty, one + 200) << "one file: " << one << " bytes, sixty files: " << sixty << " bytes\n"
                                << readFile(home.logFile());
}

TEST_F(Headless, BindingsAreNamedByFolderOrIdPrefix) {
    TokenStore::save(svc->issueDeviceToken(alice, "box").token);
    pointAtService();
    const fs::path docs = folder("Docs"), photos = folder("Photos");
    ASSERT_EQ(home.run({"folders", "add", docs.string(), "--remote-path", "Docs"}).exitCode, 0);
    ASSERT_EQ(home.run({"folders", "add", photos.string(), "--remote-path", "Photos"}).exitCode, 0);
    // Starts a new command each time, so the checks see the stored state and not something held in
    // memory.
    const auto bindings = [&] { return json::parse(home.run({"folders", "--json"}).out)["bindings"]; };
    // Bindings are listed in the order they were added, so index 1 is Photos.
    const std::string photosID = bindings()[1]["id"];

    // Spells the folder with a trailing "/./", so it is found only if paths are normalised before
    // they are compared.
    ASSERT_EQ(home.run({"folders", "disable", (photos / ".").string() + "/"}).exitCode, 0);
    EXPECT_EQ(bindings()[1]["isEnabled"], false);
    std::string prefix = photosID.substr(0, 8);
    // Lowercased so that an id with capitals must be matched without regard to case. The cast to
    // unsigned char is needed because tolower is undefined for negative values.
    for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    CliResult enabled = home.run({"folders", "enable", prefix});
    ASSERT_EQ(enabled.exitCode, 0) << enabled.err;
    EXPECT_EQ(bindings()[1]["isEnabled"], true);

    CliResult unbound = home.run({"folders", "remove", home.path().string()});
    EXPECT_EQ(unbound.exitCode, 1);
    EXPECT_TRUE(contains(unbound.err, "no folder binding has the local folder")) << unbound.err;
    ASSERT_EQ(home.run({"folders", "remove", docs.string()}).exitCode, 0);
    // Stops the test here if the count is wrong, before element 0 is read. Photos then moves from
    // index 1 to 0 and must keep its id.
    ASSERT_EQ(bindings().size(), 1u);
    EXPECT_EQ(bindings()[0]["id"], photosID);
}

}  // namespace
}  // namespace zelu::test
