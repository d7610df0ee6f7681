// The progress line of `zelu sync` on a terminal, against the stand-in service.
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

TEST(CliProgress, ALongUploadShowsOneUpdatingLineOnTheTerminalOnly) {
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
    std::ofstream(local / "big.bin", std::ios::binary) << std::string(4000, 'x');
    ASSERT_EQ(home.run({"folders", "add", local.string()}).exitCode, 0);

    // The second of four chunks is held back, so the upload lasts long enough to show.
    zelu::testing::FaultSpec slow;
    slow.method = "PUT";
    slow.pathRegex = "/uploads/.*/1$";
    slow.kind = zelu::testing::FaultKind::Delay;
    slow.delayMs = 1500;
    svc.injectFault(slow);

    CliResult r = home.run({"sync", "--once", "--json"}, /*stderrIsTerminal=*/true);
    TokenStore::deleteToken();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("\r↑ big.bin  "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" of 4.0 kB"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 4), "\r\033[K");  // the line is wiped at the end
    // stdout stays the one JSON document.
    EXPECT_EQ(nlohmann::json::parse(r.out)["bindings"][0]["summary"]["uploaded"], 1);
    EXPECT_EQ(svc.readFile(alice, "big.bin"), std::string(4000, 'x'));
}

}  // namespace
}  // namespace zelu::test
