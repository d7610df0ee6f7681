// The built `zelu` binary against the stand-in service and a keyring of the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/AppTexts.h"
#include "service/TokenStore.h"
#include "sync/records/SyncTexts.h"
#include "support/CliRunner.h"
#include "support/CliServiceTest.h"
#include "sync/records/SyncTexts.h"
#include "testing/TestService.h"

namespace zelu::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Most interface texts are QString while the program's output is captured as std::string. Texts
// that are std::string already are compared without this.
std::string text(const QString& s) { return s.toStdString(); }

// Missing parent folders are created, so a test can also bring back a folder that was moved away.
// The stream is a temporary and closes at the end of the statement, which puts the bytes on disk
// before the next program starts. An existing file is replaced.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Adds a shortcut past interactive pairing and a JSON runner to the service fixture. Tests run the
// program through home, act as the other side through svc, and then compare up to three views of
// the result: the output with its exit status, the files on disk, and what the service holds.
// State passes from one run to the next only through the token store, the settings and the disk,
// because each run is a new process.
class CliCommands : public CliServiceTest {
protected:
    // A device token stored and the server set up as a finished pairing leaves them.
    void pairDirectly() {
        // The token has to be issued before it can be saved, and both have to happen before the
        // first command runs, since that process reads the token from the store. The device is
        // kept so that a test can recognise its ID in the service's request log.
        device = svc->issueDeviceToken(alice, "cli");
        TokenStore::save(device.token);
        pointAtService();
    }

    // Runs a command whose stdout must be one JSON document, also when it fails: the exit status
    // is compared without stopping, and the output is parsed either way. Output that is not JSON
    // adds a failure showing both streams and returns a null value instead of letting the
    // exception end the test.
    json runJson(const std::vector<std::string>& args, int expectedExit = 0) {
        CliResult r = home.run(args);
        EXPECT_EQ(r.exitCode, expectedExit) << r.err;
        try {
            return json::parse(r.out);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not JSON: " << r.out << "\nstderr: " << r.err;
            return json();
        }
    }

    zelu::testing::DeviceToken device;
};

TEST_F(CliCommands, UsageErrorsExitWith2AndTouchNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"frobnicate"}, {"sync", "--json"}, {"folders", "add"}, {"status", "--once"}, {"pair", "--server"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        // stderr may go on after the error, but the JSON document's "error" is its first line
        // alone, with the "zelu: " prefix and without the line break.
        CliResult r = home.run(args);
        EXPECT_EQ(r.exitCode, 2);
        // rfind with position 0 can match only at the start, so this is a "starts with" check; it
        // yields npos otherwise.
        EXPECT_EQ(r.err.rfind("zelu: ", 0), 0u) << r.err;
        // A script that asked for JSON gets the error as a document.
        if (std::find(args.begin(), args.end(), "--json") == args.end())
            EXPECT_EQ(r.out, "");
        else
            EXPECT_EQ(json::parse(r.out), (json{{"schemaVersion", 1}, {"error", r.err.substr(0, r.err.find('\n'))}}));
    }
    // Checked once after all the rows: had even one refused line got as far as writing settings,
    // the file would be here.
    EXPECT_FALSE(fs::exists(home.settingsFile()));
    CliResult help = home.run({"help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: zelu"), std::string::npos);
}

TEST_F(CliCommands, HelpOfOneCommandGoesToStdoutAndExits0) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"help", "sync"}, {"sync", "--help"}, {"sync", "--json", "--help"}, {"pair", "--help"},
             {"folders", "add", "--help"}, {"help", "folders", "add"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        CliResult r = home.run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The command's name is args[1] after a leading "help" and args[0] otherwise. {"help",
        // "folders", "add"} therefore looks for "Usage:" followed by an indented "folders" at the
        // very start of stdout.
        EXPECT_EQ(r.out.rfind("Usage:\n  " + args[args[0] == "help" ? 1 : 0], 0), 0u) << r.out;
    }
    // Asking for help on a command that does not exist is a usage error like any other, so it
    // exits with 2 and not with 0.
    CliResult unknown = home.run({"help", "frobnicate"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown command 'frobnicate'"), std::string::npos) << unknown.err;
    EXPECT_FALSE(fs::exists(home.settingsFile()));
}

TEST_F(CliCommands, PairPrintsTheCodeWaitsForTheApprovalAndStoresTheToken) {
    // start returns while the program is still running, which this test needs: the approval can be
    // given only after the code has been printed and while the program polls. The short interval
    // keeps the wait after the approval small.
    auto pair = home.start({"pair", "--server", svc->baseURL(), "--ca-file", svc->caFile(), "--device-name",
                            "backup box", "--poll-interval-ms", "50"});
    const std::string codeLine = pair->waitForLine("Code: ");
    // Skips the label: in "Code: ABCD" the ": " is found at 4, so the code begins at 6.
    const std::string code = codeLine.substr(codeLine.find(": ") + 2);
    EXPECT_NE(pair->waitForLine("Approve this computer at: ").find("https://"), std::string::npos);
    svc->approvePairing(code, alice);
    CliResult r = pair->wait();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(text(zelu::texts::pairingSucceeded)), std::string::npos);
    EXPECT_NE(r.out.find("Account: " + alice), std::string::npos);
    // The test process reads the store itself, so this shows that the token outlived the program
    // that saved it.
    EXPECT_TRUE(TokenStore::load().has_value());

    // A second process answers from what pairing left behind, which shows that the server address
    // given on the pair line was stored along with the token.
    const json status = runJson({"status", "--json"});
    EXPECT_EQ(status["paired"], true);
    EXPECT_EQ(status["account"], alice);
    EXPECT_EQ(status["server"], svc->baseURL());
    EXPECT_TRUE(status["quota"].is_string());
}

TEST_F(CliCommands, PairFailureIsReportedWithExit1) {
    // Nothing normally listens on port 1 of the loopback address, so the connection is refused at
    // once and the test does not depend on a timeout.
    CliResult r = home.run({"pair", "--server", "http://127.0.0.1:1/", "--poll-interval-ms", "50"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(text(zelu::texts::pairingFailed)), std::string::npos) << r.err;
    EXPECT_FALSE(TokenStore::load().has_value());
}

TEST_F(CliCommands, CommandsThatNeedAPairedDeviceSayWhat) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"sync", "--once"}, {"sync"}, {"shares"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        CliResult r = home.run(args);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_NE(r.err.find("not paired: run 'zelu pair'"), std::string::npos) << r.err;
        // The loop form has no JSON output: "sync --json" without --once would be a usage error
        // with status 2, not the failure tested here.
        if (args == std::vector<std::string>{"sync"}) continue;
        // With --json the same failure, same status, and one document naming it on stdout.
        std::vector<std::string> withJson = args;
        withJson.push_back("--json");
        const json document = runJson(withJson, 3);
        ASSERT_TRUE(document.contains("error")) << document;
        EXPECT_NE(document["error"].get<std::string>().find("not paired"), std::string::npos) << document;
    }
    // Binding a folder is the controller's own refusal.
    CliResult add = home.run({"folders", "add", home.path().string()});
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_NE(add.err.find(text(zelu::texts::connectDeviceFirst)), std::string::npos) << add.err;
    // Not being paired is a state that status can describe, so it still prints its full document,
    // with an empty list of bindings, and only the exit status marks the problem.
    const json status = runJson({"status", "--json"}, 3);
    EXPECT_EQ(status["paired"], false);
    EXPECT_EQ(status["connection"], "not-paired");
    EXPECT_EQ(status["bindings"], json::array());
}

// The four states a paired or unpaired computer can be in, each with its own text and
// exit status from every command that needs the service, the automatic loop included
// (it ends at once, and the unit restarts it only after 5). Cases run in this order:
// each one's set-up keeps what the one before did.
TEST_F(CliCommands, TheConnectionStatesAreToldApartByStatusSharesAndSync) {
    // paired is a JSON value and not a bool because there is a third answer: null, when the store
    // cannot be read and nobody can say whether a token exists. Every part in said has to be
    // found, in both places.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        int exitCode;
        const char* code;
        json paired;
        std::vector<std::string> said;  // on stderr, and as the status's Connection line
    };
    // The set-ups add up. The unknown token is still stored when the service goes down, but with
    // nobody left to refuse it the state becomes "service-unreachable". Once the bus address
    // points at a socket that does not exist, the token cannot even be read, and that outranks the
    // service being down. Moving a row would therefore change what it tests.
    const Case cases[] = {
        {"not paired", [] {}, 3, "not-paired", false, {"not paired: run 'zelu pair'"}},
        {"token refused",
         [&] {
             pairDirectly();
             TokenStore::save("not-a-token-the-service-knows");
         },
         6, "token-refused", true, {"refuses its device token", "run 'zelu disconnect', then 'zelu pair'"}},
        {"service down", [&] { svc->shutdown(); }, 5, "service-unreachable", true, {"service cannot be reached"}},
        {"no Secret Service",
         [&] { home.setEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() / "no-bus").string()); }, 4,
         "token-store-unreachable", nullptr, {"store cannot be reached", "cannot be told"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        const json view = runJson({"status", "--json"}, c.exitCode);
        EXPECT_EQ(view["connection"], c.code);
        EXPECT_EQ(view["paired"], c.paired);
        // The text form is run once per state for its Connection line; the loop below then looks
        // for the same parts in the stderr of every command, so the two wordings cannot drift
        // apart.
        CliResult lines = home.run({"status"});
        EXPECT_EQ(lines.exitCode, c.exitCode);
        EXPECT_NE(lines.out.find("\nConnection: "), std::string::npos) << lines.out;
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"status"}, {"shares"}, {"sync", "--once"}, {"sync"}}) {
            SCOPED_TRACE(::testing::PrintToString(args));
            CliResult r = home.run(args);
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            for (const std::string& part : c.said) {
                EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
                EXPECT_NE(lines.out.find(part), std::string::npos) << lines.out;
            }
        }
    }
}

// With a token stored, a failed start-up check is reported as what it is: the device is
// paired, so asking to pair it would send the user the wrong way.
TEST_F(CliCommands, FailedStartupChecksAreReportedBySyncOnce) {
    pairDirectly();
    ASSERT_EQ(home.run({"folders", "add", folder("A").string(), "--remote-path", "A"}).exitCode, 0);
    // One spec serves both halves: method and status stay, while the path and the body change
    // before each injection.
    zelu::testing::FaultSpec fault;
    fault.method = "GET";
    fault.status = 503;
    fault.count = 0;

    fault.pathRegex = "/me$";
    fault.body = R"({"detail":"account check down"})";
    svc->injectFault(fault);
    CliResult account = home.run({"sync", "--once"});
    // The 503 counts as an unreachable service even though a reply came back, and the reply's own
    // detail has to reach the user too.
    EXPECT_EQ(account.exitCode, 5);  // a server error: the service does not answer properly
    EXPECT_NE(account.err.find("service cannot be reached"), std::string::npos) << account.err;
    EXPECT_NE(account.err.find("account check down"), std::string::npos) << account.err;
    EXPECT_EQ(account.err.find(text(zelu::texts::connectFirstShort)), std::string::npos) << account.err;
    // The first fault has to go before the second is injected. The account check would otherwise
    // keep failing, and the run would not get as far as listing the shares.
    svc->clearFaults();

    fault.pathRegex = "/shares$";
    fault.body = R"({"detail":"shares down"})";
    svc->injectFault(fault);
    CliResult shares = home.run({"sync", "--once", "--json"});
    // The account check passed this time, so this is a failure inside the cycle, status 1, and not
    // the connection state that gives 5.
    EXPECT_EQ(shares.exitCode, 1);
    EXPECT_NE(shares.err.find("shares down"), std::string::npos) << shares.err;
    const json document = json::parse(shares.out);
    EXPECT_NE(document["sharesError"].get<std::string>().find("shares down"), std::string::npos);
    ASSERT_EQ(document["bindings"].size(), 1u);
    EXPECT_EQ(document["bindings"][0]["ok"], true);  // My Drive bindings still sync
}

TEST_F(CliCommands, AddedFolderSyncsBothWaysAndReportsThePass) {
    pairDirectly();
    const fs::path local = folder("Work");
    // One file exists only on disk and the other only in the cloud, so the first pass has exactly
    // one transfer to make in each direction.
    writeFile(local / "up.txt", "from disk");
    svc->putFile(alice, "Sync/down.txt", "from cloud", 1'700'000'000'000'000'000);

    CliResult added = home.run({"folders", "add", local.string(), "--remote-path", "/Sync/"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_NE(added.out.find(text(zelu::texts::folderAdded)), std::string::npos);
    const json folders = runJson({"folders", "--json"});
    ASSERT_EQ(folders["bindings"].size(), 1u);
    EXPECT_EQ(folders["bindings"][0]["remoteName"], "My Drive / Sync");
    // The path was given as "/Sync/" and is kept without its outer slashes; the name shown is
    // built from the trimmed form.
    EXPECT_EQ(folders["bindings"][0]["remotePath"], "Sync");
    EXPECT_EQ(folders["bindings"][0]["localPath"], local.string());

    CliResult first = home.run({"sync", "--once", "--json"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err, "");  // no terminal: nothing but the results
    const json pass = json::parse(first.out)["bindings"];
    ASSERT_EQ(pass.size(), 1u);
    // The pass and the folder list must agree on the ID, since that is how a script joins the two
    // documents.
    EXPECT_EQ(pass[0]["id"], folders["bindings"][0]["id"]);
    EXPECT_EQ(pass[0]["ok"], true);
    EXPECT_TRUE(pass[0]["error"].is_null());
    EXPECT_EQ(pass[0]["summary"]["uploaded"], 1);
    EXPECT_EQ(pass[0]["summary"]["downloaded"], 1);
    // Keyed by path, so the comparison does not depend on the order in which the pass reports its
    // files.
    std::map<std::string, std::string> reported;  // path: state code
    for (const json& line : pass[0]["fileStatuses"]) reported[line["path"]] = line["state"];
    EXPECT_EQ(reported, (std::map<std::string, std::string>{{"up.txt", "uploaded"}, {"down.txt", "downloaded"}}));

    // The summary is the program's own claim. Names and contents are therefore read back from the
    // service and from the disk, apart from anything the program printed.
    std::map<std::string, std::string> remote, disk;
    // Listed paths are relative to the listed folder, so "Sync/" is put back in front to read a
    // file. Folders have no content and are skipped.
    for (const auto& item : svc->list(alice, "Sync"))
        if (!item.isFolder()) remote[item.path] = svc->readFile(alice, "Sync/" + item.path);
    for (const auto& entry : fs::directory_iterator(local))
        if (entry.is_regular_file()) disk[entry.path().filename().string()] = readFile(entry.path());
    EXPECT_EQ(remote, (std::map<std::string, std::string>{{"down.txt", "from cloud"}, {"up.txt", "from disk"}}));
    EXPECT_EQ(disk, (std::map<std::string, std::string>{{"down.txt", "from cloud"}, {"up.txt", "from disk"}}));

    // Nothing changed in between, so both files must be recognised from the record of the first
    // pass: no transfer, and 2 unchanged. A record that was not kept would show up here.
    const json second = runJson({"sync", "--once", "--json"});
    EXPECT_EQ(second["schemaVersion"], 1);
    EXPECT_EQ(second["bindings"][0]["summary"]["uploaded"], 0);
    EXPECT_EQ(second["bindings"][0]["summary"]["downloaded"], 0);
    EXPECT_EQ(second["bindings"][0]["summary"]["unchanged"], 2);
    EXPECT_EQ(second["bindings"][0]["fileStatuses"], json::array());  // unchanged files are counted, not listed
    const json everything = runJson({"sync", "--once", "--json", "--all"});
    ASSERT_EQ(everything["bindings"][0]["fileStatuses"].size(), 2u);
    EXPECT_EQ(everything["bindings"][0]["fileStatuses"][0]["state"], "in_sync");

    // In text, a quiet pass is its summary line; --all adds a line per unchanged file.
    const std::string summaryLine = "My Drive / Sync: " + second["bindings"][0]["summary"]["message"].get<std::string>() + "\n";
    // Quiet passes with equal counts have the same message, so the message of the second JSON pass
    // can be used to predict this run's whole output, character for character.
    CliResult quiet = home.run({"sync", "--once"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.out, summaryLine);
    CliResult all = home.run({"sync", "--once", "--all"});
    // The files follow the summary in path order, down before up. The word before each name is the
    // text form's label for the state that JSON calls "in_sync".
    EXPECT_EQ(all.out, summaryLine + "  همگام  down.txt\n  همگام  up.txt\n");
    // status syncs nothing itself; it repeats the summary that the last sync process stored,
    // prefixed with the binding's name.
    const json status = runJson({"status", "--json"});
    EXPECT_EQ(status["lastSummary"], "My Drive / Sync: " + second["bindings"][0]["summary"]["message"].get<std::string>());
    EXPECT_TRUE(status["lastSync"].is_string());
}

TEST_F(CliCommands, AFailedBindingIsReportedAndTheCycleGoesOn) {
    pairDirectly();
    ASSERT_EQ(home.run({"folders", "add", folder("A").string(), "--remote-path", "A"}).exitCode, 0);
    ASSERT_EQ(home.run({"folders", "add", folder("B").string(), "--remote-path", "B"}).exitCode, 0);
    // The fault is expected to be used up by the first listing, which is A's, so that B gets a
    // proper answer in the same cycle.
    zelu::testing::FaultSpec fault;
    fault.method = "GET";
    fault.pathRegex = "/tree$";
    fault.status = 503;
    fault.body = R"({"detail":"maintenance"})";
    svc->injectFault(fault);

    CliResult r = home.run({"sync", "--once", "--json"});
    // One failed binding is enough for status 1, although the other one synced. The document is
    // still complete, so a script can see which was which.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("My Drive / A: maintenance"), std::string::npos) << r.err;
    const json pass = json::parse(r.out)["bindings"];
    ASSERT_EQ(pass.size(), 2u);
    // Bindings are reported in the order in which they were added, which is what lets the checks
    // use fixed positions.
    EXPECT_EQ(pass[0]["remoteName"], "My Drive / A");
    EXPECT_EQ(pass[0]["ok"], false);
    EXPECT_EQ(pass[0]["error"], "maintenance");
    // A pass that failed has an error and a null summary; a pass that worked has it the other way
    // round.
    EXPECT_TRUE(pass[0]["summary"].is_null());
    EXPECT_EQ(pass[1]["remoteName"], "My Drive / B");
    EXPECT_EQ(pass[1]["ok"], true);
}

// Two programs on one binding: the second leaves it out of its cycle with a line, at
// once, and syncs its other bindings; leaving one out is not a failure.
TEST_F(CliCommands, ABindingAnotherProgramIsSyncingIsLeftOutOfTheCycle) {
    pairDirectly();
    ASSERT_EQ(home.run({"folders", "add", folder("A").string(), "--remote-path", "A"}).exitCode, 0);
    ASSERT_EQ(home.run({"folders", "add", folder("B").string(), "--remote-path", "B"}).exitCode, 0);
    svc->putFile(alice, "B/b.txt", "bee", 1'700'000'000'000'000'000);
    // Delaying the listing keeps the first program busy inside A's pass. The second program has to
    // start, skip A and finish B within that time.
    zelu::testing::FaultSpec hold;
    hold.method = "GET";
    hold.pathRegex = "/tree$";
    hold.kind = zelu::testing::FaultKind::Delay;
    hold.delayMs = 4000;
    const std::int64_t held = svc->injectFault(hold);  // the first program's listing of A

    auto first = home.start({"sync", "--once"});
    // Started is not the same as syncing: only when the fault has fired is the first program known
    // to be inside A. The deadline stops an endless wait, and the check after the loop turns a
    // missed deadline into a clear failure.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (svc->faultFired(held) == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(svc->faultFired(held), 1);
    // Had it waited for the first program, it would have synced A instead.
    CliResult second = home.run({"sync", "--once", "--json"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    const json pass = json::parse(second.out)["bindings"];
    ASSERT_EQ(pass.size(), 2u);
    EXPECT_EQ(pass[0]["remoteName"], "My Drive / A");
    // busy sets this apart from a real failure. ok is false and error carries a text in both
    // cases, but a busy binding leaves the exit status at 0.
    EXPECT_EQ(pass[0]["busy"], true);
    EXPECT_EQ(pass[0]["ok"], false);
    EXPECT_EQ(pass[0]["error"], zelu::texts::bindingBusy);
    EXPECT_EQ(pass[1]["ok"], true);
    // b.txt is new in the cloud, and the second program is the one that fetches it while the first
    // is still held up in A.
    EXPECT_EQ(pass[1]["summary"]["downloaded"], 1);
    EXPECT_EQ(first->wait().exitCode, 0);

    // As plain lines: the binding left out is named on stdout, nothing on stderr.
    const std::int64_t again = svc->injectFault(hold);
    auto holder = home.start({"sync", "--once"});
    while (svc->faultFired(again) == 0 && std::chrono::steady_clock::now() < limit + std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Runs to its end while the holder is still delayed. Waiting for the holder first would free A
    // and leave nothing to skip.
    CliResult plain = home.run({"sync", "--once"});
    EXPECT_EQ(holder->wait().exitCode, 0);
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_NE(plain.out.find("My Drive / A: " + zelu::texts::bindingBusy), std::string::npos) << plain.out;
    EXPECT_EQ(plain.err, "");
}

// A bound folder replaced by another stops the binding's passes, changing nothing,
// until `folders rebind` confirms it; then the record is compared against it.
TEST_F(CliCommands, AReplacedFolderWaitsForRebindAndThenSyncsAgainstIt) {
    pairDirectly();
    const fs::path local = folder("Work");
    svc->putFile(alice, "W/old.txt", "old", 1'700'000'000'000'000'000);
    ASSERT_EQ(home.run({"folders", "add", local.string(), "--remote-path", "W"}).exitCode, 0);
    ASSERT_EQ(home.run({"sync", "--once"}).exitCode, 0);
    // The path stays the same while the folder behind it changes: the original moves aside, and
    // writeFile creates a new one in its place holding only new.txt. Checking that the path exists
    // would not notice this.
    fs::rename(local, local.string() + ".away");
    writeFile(local / "new.txt", "new");

    CliResult refused = home.run({"sync", "--once"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(zelu::texts::boundFolderReplaced(local.string())), std::string::npos) << refused.err;
    // old.txt is missing from the new folder, which looks just like a local deletion. That it
    // survives in the cloud shows that the refused pass carried nothing.
    EXPECT_EQ(svc->readFile(alice, "W/old.txt"), "old");

    CliResult rebind = home.run({"folders", "rebind", local.string()});
    ASSERT_EQ(rebind.exitCode, 0) << rebind.err;
    EXPECT_NE(rebind.out.find(text(zelu::texts::folderConfirmed(QStringLiteral("My Drive / W")))), std::string::npos)
        << rebind.out;
    CliResult synced = home.run({"sync", "--once"});
    EXPECT_EQ(synced.exitCode, 0) << synced.err;
    std::set<std::string> remote;
    // After the confirmation the missing file does count as deleted here. The record knows old.txt
    // and the folder lacks it, so it leaves the cloud, while new.txt is uploaded.
    for (const auto& item : svc->list(alice, "W")) remote.insert(item.path);
    EXPECT_EQ(remote, std::set<std::string>{"new.txt"}) << "the record is compared against the confirmed folder";
    // No binding has this path, so there is nothing to confirm and the command fails.
    EXPECT_EQ(home.run({"folders", "rebind", folder("Nope").string() + "x"}).exitCode, 1);
}

// Most of a binding's files deleted here: the pass holds every deletion, says so in its
// line and its JSON, and carries them only after `folders allow-deletions`.
TEST_F(CliCommands, AMassDeletionIsHeldUntilAllowDeletionsLetsItThrough) {
    pairDirectly();
    const fs::path local = folder("Work");
    // Adding 100 gives every name three digits, 100.txt to 159.txt. The loop below removes the
    // first 55 of them, up to 154.txt, which leaves five.
    for (int i = 0; i < 60; ++i) svc->putFile(alice, "W/" + std::to_string(100 + i) + ".txt", "x", 1'700'000'000'000'000'000);
    ASSERT_EQ(home.run({"folders", "add", local.string(), "--remote-path", "W"}).exitCode, 0);
    ASSERT_EQ(home.run({"sync", "--once"}).exitCode, 0);
    for (int i = 0; i < 55; ++i) fs::remove(local / (std::to_string(100 + i) + ".txt"));
    // Asks the service afresh on each call, so the counts below show its state at that moment.
    auto remoteCount = [&] { return svc->list(alice, "W").size(); };

    CliResult held = home.run({"sync", "--once", "--json"});
    // Holding deletions back is a precaution and not an error, so the status stays 0 and a script
    // has to look at heldDeletions.
    EXPECT_EQ(held.exitCode, 0) << held.err;
    const json pass = json::parse(held.out)["bindings"][0];
    EXPECT_EQ(pass["summary"]["heldDeletions"], 55);
    EXPECT_EQ(pass["summary"]["deleted"], 0);
    // The 55 held files are summed up in a single entry, whose text gives both the number held and
    // the number of files, 55 of 60.
    ASSERT_EQ(pass["fileStatuses"].size(), 1u) << held.out;
    EXPECT_EQ(pass["fileStatuses"][0]["state"], "deletions_held");
    EXPECT_EQ(pass["fileStatuses"][0]["detailText"], zelu::texts::deletionsHeldDetail(55, 60));
    EXPECT_EQ(remoteCount(), 60u);
    CliResult plain = home.run({"sync", "--once"});
    EXPECT_NE(plain.out.find(zelu::texts::deletionsHeldDetail(55, 60)), std::string::npos) << plain.out;
    EXPECT_EQ(remoteCount(), 60u) << "still held in the next cycle";

    // This only gives permission; the deletions themselves are carried by the next sync.
    CliResult allow = home.run({"folders", "allow-deletions", local.string()});
    ASSERT_EQ(allow.exitCode, 0) << allow.err;
    EXPECT_NE(allow.out.find(text(zelu::texts::heldDeletionsAllowed(QStringLiteral("My Drive / W")))), std::string::npos)
        << allow.out;
    CliResult carried = home.run({"sync", "--once", "--json"});
    EXPECT_EQ(carried.exitCode, 0) << carried.err;
    EXPECT_EQ(json::parse(carried.out)["bindings"][0]["summary"]["deleted"], 55);
    // 60 files less the 55 deletions leaves 5, so nothing beyond the held ones was removed.
    EXPECT_EQ(remoteCount(), 5u);
    // The pass has carried everything that was held, so a second permission has nothing to apply
    // to and is refused, not silently accepted.
    CliResult none = home.run({"folders", "allow-deletions", local.string()});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find(text(zelu::texts::noHeldDeletions)), std::string::npos) << none.err;
}

TEST_F(CliCommands, BindingOperationsKeepTheChecksOfTheMainWindow) {
    pairDirectly();
    const fs::path docs = folder("Docs");
    // Docs2 has to exist, or the rows that use it would be refused for a missing folder and not
    // for the rule they test.
    folder("Docs2");
    ASSERT_EQ(home.run({"folders", "add", docs.string(), "--remote-path", "Documents"}).exitCode, 0);

    struct Refusal {
        std::vector<std::string> args;
        std::string message;
    };
    // The first row has no message to look for: an empty string is found in any text, so it checks
    // just the exit status and that stderr says something. Overlap counts for nested folders too:
    // "Documents/2024" lies inside the bound "Documents".
    const Refusal refusals[] = {
        {{"folders", "add", (docs / "inner").string()}, ""},  // not a folder (does not exist)
        {{"folders", "add", docs.string(), "--remote-path", "Other"}, text(zelu::texts::localOverlap)},
        {{"folders", "add", (home.path() / "Docs2").string(), "--remote-path", "Documents/2024"},
         text(zelu::texts::remoteOverlap)},
        {{"folders", "add", (home.path() / "Docs2").string(), "--share", "no-such-share"}, "no-such-share"},
        {{"folders", "remove", "NO-SUCH-ID"}, "NO-SUCH-ID"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(::testing::PrintToString(refusal.args));
        CliResult r = home.run(refusal.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(refusal.message), std::string::npos) << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    // A sibling whose name merely starts alike is its own folder.
    ASSERT_EQ(home.run({"folders", "add", (home.path() / "Docs2").string(), "--remote-path", "Photos"}).exitCode, 0);

    json folders = runJson({"folders", "--json"})["bindings"];
    // Two bindings, one for each add that succeeded, so none of the refused commands left anything
    // behind.
    ASSERT_EQ(folders.size(), 2u);
    const std::string id = folders[0]["id"];
    ASSERT_EQ(home.run({"folders", "disable", id}).exitCode, 0);
    EXPECT_EQ(runJson({"folders", "--json"})["bindings"][0]["isEnabled"], false);
    ASSERT_EQ(home.run({"folders", "enable", id}).exitCode, 0);
    EXPECT_EQ(runJson({"folders", "--json"})["bindings"][0]["isEnabled"], true);
    ASSERT_EQ(home.run({"folders", "remove", id}).exitCode, 0);
    // Removing by ID must take out that binding alone; the one that remains is recognised by its
    // remote path.
    folders = runJson({"folders", "--json"})["bindings"];
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0]["remotePath"], "Photos");
}

// Selective sync from the command line: a synced folder is left out only with the flag
// that confirms its local copy moves aside, the cloud keeps it, a local folder made there
// is reported and not uploaded, and including it again brings it back. What a pass
// leaves out is counted, by rules and by selection, never listed path by path.
TEST_F(CliCommands, RemoteFoldersAreLeftOutAndSyncedAgain) {
    pairDirectly();
    const fs::path local = folder("Work");
    svc->putFile(alice, "Sync/Videos/v.bin", "video", 1'700'000'000'000'000'000);
    svc->putFile(alice, "Sync/Docs/d.txt", "doc", 1'700'000'000'000'000'000);
    // The pattern makes run.log the one file left out by a rule, which keeps it apart from what
    // the selection leaves out later on.
    writeFile(local / ".zeluignore", "*.log\n");
    writeFile(local / "run.log", "log");
    ASSERT_EQ(home.run({"folders", "add", local.string(), "--remote-path", "Sync"}).exitCode, 0);
    const std::string id = runJson({"folders", "--json"})["bindings"][0]["id"];
    ASSERT_EQ(home.run({"sync", "--once"}).exitCode, 0);
    // The local copy has to be here first; without it there would be nothing to move and no
    // confirmation to ask for.
    ASSERT_TRUE(fs::exists(local / "Videos/v.bin"));

    // The folder is given as "/Videos/" but named "Videos" in the answer and, later, in the stored
    // list.
    CliResult asked = home.run({"folders", "exclude", id, "/Videos/"});
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_NE(asked.err.find(text(zelu::texts::localCopyNeedsConfirmation("Videos"))), std::string::npos) << asked.err;
    EXPECT_NE(asked.err.find("--move-local-copy"), std::string::npos) << asked.err;
    // A refusal changes neither the selection nor the disk, so the same command can be repeated
    // with the flag.
    EXPECT_EQ(runJson({"folders", "--json"})["bindings"][0]["excludedFolders"], json::array());
    EXPECT_TRUE(fs::exists(local / "Videos/v.bin"));

    CliResult excluded = home.run({"folders", "exclude", id, "Videos", "--move-local-copy"});
    ASSERT_EQ(excluded.exitCode, 0) << excluded.err;
    EXPECT_NE(excluded.out.find("not synced here: Videos"), std::string::npos) << excluded.out;
    EXPECT_EQ(runJson({"folders", "--json"})["bindings"][0]["excludedFolders"], json::array({"Videos"}));
    EXPECT_FALSE(fs::exists(local / "Videos"));
    std::vector<std::string> keptAside;  // the moved folder's name carries a time stamp
    // The search goes through all levels because the folder in between has a name that cannot be
    // known beforehand. Comparing name and content together shows that the copy was moved whole
    // and that nothing else was put there.
    for (const auto& entry : fs::recursive_directory_iterator(local / ".zelu-conflicts/left-out"))
        if (entry.is_regular_file()) keptAside.push_back(entry.path().filename().string() + ": " + readFile(entry.path()));
    EXPECT_EQ(keptAside, std::vector<std::string>{"v.bin: video"});

    // Videos was moved away, so this creates it again locally while it is still left out of the
    // sync.
    writeFile(local / "Videos/mine.txt", "mine");
    const json pass = runJson({"sync", "--once", "--json"})["bindings"][0];
    EXPECT_EQ(pass["summary"]["excluded"], 3) << "Videos and v.bin in the cloud, mine.txt here";
    // The one ignored path is run.log. It is counted apart from the three that the selection
    // leaves out.
    EXPECT_EQ(pass["summary"]["ignored"], 1);
    // v.bin is gone from the local folder, but leaving a folder out must not be read as deleting
    // it.
    EXPECT_EQ(pass["summary"]["deleted"], 0);
    std::vector<json> lines;
    for (const json& line : pass["fileStatuses"]) lines.push_back({line["path"], line["state"], line["detail"], line["detailText"]});
    // Order matters here: the folder's own entry comes first, then one total per reason. The
    // totals stand for many paths, so their path is empty and the number is in the text.
    EXPECT_EQ(lines, (std::vector<json>{{"Videos", "excluded_folder_local", "not_uploaded_folder_left_out",
                                         zelu::texts::excludedHereDetail},
                                        {"", "left_out_by_patterns", "path_count", zelu::texts::pathCount(1)},
                                        {"", "left_out_by_selection", "path_count", zelu::texts::pathCount(3)}}));
    EXPECT_EQ(svc->readFile(alice, "Sync/Videos/v.bin"), "video");
    // The service throws for a file it does not have, so this shows that mine.txt was not
    // uploaded.
    EXPECT_THROW(svc->readFile(alice, "Sync/Videos/mine.txt"), std::exception);

    // The first path would lead out of the binding. The second names a folder that is synced
    // already, so there is no exclusion to lift.
    const struct {
        std::vector<std::string> args;
        QString message;
    } refusals[] = {
        {{"folders", "exclude", id, "../outside"}, zelu::texts::invalidExcludedFolder},
        {{"folders", "include", id, "Docs"}, zelu::texts::notExcluded("Docs")},
    };
    for (const auto& refusal : refusals) {
        CliResult r = home.run(refusal.args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(text(refusal.message)), std::string::npos) << r.err;
    }

    // Once included, the folder goes through an ordinary two-way pass: v.bin comes back from the
    // cloud, and the local mine.txt is uploaded. The old exclusion must not leave a deletion
    // behind on either side.
    ASSERT_EQ(home.run({"folders", "include", id, "Videos"}).exitCode, 0);
    const json back = runJson({"sync", "--once", "--json"})["bindings"][0]["summary"];
    EXPECT_EQ(back["excluded"], 0);
    EXPECT_EQ(back["deleted"], 0);
    EXPECT_EQ(readFile(local / "Videos/v.bin"), "video");
    EXPECT_EQ(svc->readFile(alice, "Sync/Videos/mine.txt"), "mine");
}

TEST_F(CliCommands, SharesAreListedAndCanBeBound) {
    pairDirectly();
    const std::string bob = svc->createUser("bob", 1'000'000'000);
    svc->makeFolder(bob, "Team");
    // The share is made by a second user, so that owner and account differ and the owner's name
    // can be checked in the listing.
    const std::string shareID = svc->createShare(bob, "Team", alice, "comment");

    const json shares = runJson({"shares", "--json"})["shares"];
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0]["id"], shareID);
    EXPECT_EQ(shares[0]["owner"], bob);
    EXPECT_EQ(shares[0]["permission"], "comment");
    // Taken from the listing and not assumed, then used to build the binding's expected name, in
    // the form "name (owner)".
    const std::string name = shares[0]["name"];

    ASSERT_EQ(home.run({"folders", "add", folder("Team").string(), "--share", shareID}).exitCode, 0);
    const json binding = runJson({"folders", "--json"})["bindings"][0];
    EXPECT_EQ(binding["shareID"], shareID);
    // The permission belongs to the share and is carried over to the binding, although the add
    // command did not mention it.
    EXPECT_EQ(binding["permission"], "comment");
    EXPECT_EQ(binding["remoteName"], name + " (" + bob + ")");
}

TEST_F(CliCommands, TheAutomaticLoopStopsCleanlyOnSignals) {
    pairDirectly();
    // Without --remote-path the binding covers the whole drive, so its name is just "My Drive" and
    // its line begins with "My Drive: ".
    ASSERT_EQ(home.run({"folders", "add", folder("Loop").string()}).exitCode, 0);
    for (int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        auto loop = home.start({"sync"});
        loop->waitForLine("My Drive: ");  // the first cycle has reported
        // Sent only after the first cycle's line. Before that the program might not yet have its
        // signal handling in place, and the signal's default action would end it without a closing
        // message.
        loop->signal(number);
        CliResult r = loop->wait();
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(text(zelu::texts::syncStopped)), std::string::npos) << r.out;
    }
}

// A one-cycle run cut short ends as shells expect of a signal: 128 + its number, with a
// closed JSON document naming the interruption.
TEST_F(CliCommands, AnInterruptedCycleExitsWithTheSignalsStatus) {
    pairDirectly();
    ASSERT_EQ(home.run({"folders", "add", folder("Slow").string()}).exitCode, 0);
    for (int number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(number);
        zelu::testing::FaultSpec slow;
        slow.method = "GET";
        slow.pathRegex = "/tree$";
        slow.kind = zelu::testing::FaultKind::Delay;
        // Long enough for the listing to be still unanswered when the signal arrives, so the run
        // is cut off in the middle of a cycle and not after it.
        slow.delayMs = 20000;
        const std::int64_t held = svc->injectFault(slow);
        auto run = home.start({"sync", "--once", "--json"});
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (svc->faultFired(held) == 0 && std::chrono::steady_clock::now() < limit)  // the listing is held
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        run->signal(number);
        CliResult r = run->wait();
        // SIGINT is 2 and SIGTERM is 15 on Linux, so the expected statuses are 130 and 143. The
        // endless loop, by contrast, exits with 0 on the same signals, because there a signal is
        // the normal way to stop.
        EXPECT_EQ(r.exitCode, 128 + number) << r.err;
        EXPECT_NE(r.err.find("zelu: interrupted"), std::string::npos) << r.err;
        const json document = json::parse(r.out);
        EXPECT_EQ(document["error"], "zelu: interrupted");
        // The only binding had not finished its pass, so it has no result to report, but the list
        // is there all the same.
        EXPECT_EQ(document["bindings"], json::array());
        // Removes the delay before the next signal's round, which injects its own and waits for
        // that one to fire.
        svc->clearFaults();
    }
}

// The loop pauses 30 seconds between cycles; a save during the pause starts a cycle of
// its own after a quiet moment, long before the pause would end.
TEST_F(CliCommands, TheLoopCarriesASaveLongBeforeThePauseEnds) {
    pairDirectly();
    const fs::path local = folder("Watched");
    ASSERT_EQ(home.run({"folders", "add", local.string(), "--remote-path", "Watched"}).exitCode, 0);
    auto loop = home.start({"sync"});
    // This line marks the end of the first cycle, so the save below is made after the folder has
    // been synced once.
    loop->waitForLine("My Drive / Watched: ");
    // Taken before the write, so the measured time includes noticing the change, waiting for quiet
    // and the upload itself.
    const auto saved = std::chrono::steady_clock::now();
    writeFile(local / "saved.txt", "during the pause");
    // The wait allows 40 seconds, longer than the pause, so a file carried only by the next
    // regular cycle is still seen here and then fails the 25-second check below with a clear
    // reason.
    loop->waitForLine("saved.txt", std::chrono::seconds(40));
    EXPECT_LT(std::chrono::steady_clock::now() - saved, std::chrono::seconds(25));
    EXPECT_EQ(svc->readFile(alice, "Watched/saved.txt"), "during the pause");
    loop->signal(SIGTERM);
    EXPECT_EQ(loop->wait().exitCode, 0);
}

TEST_F(CliCommands, DisconnectRevokesTheDeviceAndForgetsTheToken) {
    pairDirectly();
    // Clears the log after pairing, so that the search below sees only requests made from here on.
    svc->clearRequestLog();
    CliResult r = home.run({"disconnect"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(text(zelu::texts::disconnected)), std::string::npos);
    EXPECT_FALSE(TokenStore::load().has_value());
    // One matching request among all those logged is enough. Both the method and this device's ID
    // have to match, since a local wipe alone would leave the device valid at the service.
    bool revoked = false;
    for (const auto& request : svc->requestLog())
        revoked |= request.method == "DELETE" && request.path.find("/devices/" + device.deviceID) != std::string::npos;
    EXPECT_TRUE(revoked) << r.out << r.err;
    // A new process finds no token and reports the unpaired state, with the same status 3 as a
    // computer that was never paired.
    EXPECT_EQ(runJson({"status", "--json"}, 3)["paired"], false);
}

}  // namespace
}  // namespace zelu::test
