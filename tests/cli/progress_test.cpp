// The progress of `zelu sync` on a terminal and elsewhere, against the stand-in service.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/linux/IniSettingsStore.h"
#include "service/TokenStore.h"
#include "support/CliRunner.h"
#include "testing/TestService.h"

namespace zelu::test {
namespace {

namespace fs = std::filesystem;

TEST(CliProgress, ALongUploadIsOneUpdatingLineOnATerminalAndPlainLinesElsewhere) {
    TokenStore::deleteToken();
    zelu::testing::TestServiceOptions options;
    options.chunkSize = 1000;
    zelu::testing::TestService svc(options);
    const std::string alice = svc.createUser("alice", 1'000'000'000);
    TokenStore::save(svc.issueDeviceToken(alice, "cli").token);
    CliHome home;
    {
        IniSettingsStore settings(QString::fromStdString(home.settingsFile().string()));
        settings.setValue("serverURL", QString::fromStdString(svc.baseURL()));
        settings.setValue("caBundlePath", QString::fromStdString(svc.caFile()));
    }
    const fs::path local = home.path() / "Big";
    fs::create_directories(local);
    ASSERT_EQ(home.run({"folders", "add", local.string()}).exitCode, 0);

    // Each run uploads a new version of the file; the second of its four chunks is held
    // back, so the upload lasts long enough to show.
    struct Case {
        const char* term;
        bool stderrIsTerminal;
        bool redrawn;
    };
    const Case cases[] = {{"xterm-256color", true, true}, {"dumb", true, false}, {"xterm-256color", false, false}};
    char fill = 'a';
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + (c.stderrIsTerminal ? " on a terminal" : " into a pipe"));
        const std::string content(4000, fill++);
        std::ofstream(local / "big.bin", std::ios::binary | std::ios::trunc) << content;
        zelu::testing::FaultSpec slow;
        slow.method = "PUT";
        slow.pathRegex = "/uploads/.*/1$";
        slow.kind = zelu::testing::FaultKind::Delay;
        slow.delayMs = 1500;
        svc.injectFault(slow);
        home.setEnv("TERM", c.term);

        CliResult r = home.run({"sync", "--once", "--json"}, c.stderrIsTerminal);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.err.find("↑ big.bin  "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" of 4.0 kB"), std::string::npos) << r.err;
        if (c.redrawn) {
            EXPECT_NE(r.err.find("\r↑ big.bin  "), std::string::npos) << r.err;
            EXPECT_EQ(r.err.substr(r.err.size() - 4), "\r\033[K");  // the line is wiped at the end
        } else {
            std::string lines = r.err;  // a terminal ends each line with "\r\n" itself
            for (std::size_t at; (at = lines.find("\r\n")) != std::string::npos;) lines.erase(at, 1);
            EXPECT_EQ(lines.find_first_of("\r\033"), std::string::npos) << r.err;
            EXPECT_EQ(lines.back(), '\n');
        }
        // stdout stays the one JSON document.
        EXPECT_EQ(nlohmann::json::parse(r.out)["bindings"][0]["fileStatuses"][0]["state"], "uploaded");
        EXPECT_EQ(svc.readFile(alice, "big.bin"), content);
    }
    TokenStore::deleteToken();
}

}  // namespace
}  // namespace zelu::test
