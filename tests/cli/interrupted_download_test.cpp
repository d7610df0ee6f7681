// A `zelu sync --once` killed with SIGKILL in the middle of a download, then run again:
// the staging file it left is removed by the next pass, never uploaded, and the file
// arrives whole.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "platform/linux/IniSettingsStore.h"
#include "service/DownloadTarget.h"
#include "service/TokenStore.h"
#include "support/CliRunner.h"
#include "testing/TestService.h"

namespace zelu::test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> stagingFiles(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (isDownloadStagingName(item.path().filename().string())) found.push_back(item.path());
    return found;
}

TEST(InterruptedDownload, AStagingFileLeftByAKilledClientIsRemovedAndNeverUploaded) {
    TokenStore::deleteToken();
    zelu::testing::TestService svc;
    const std::string alice = svc.createUser("alice", 1'000'000'000);
    CliHome home;
    TokenStore::save(svc.issueDeviceToken(alice, "cli").token);
    IniSettingsStore settings(QString::fromStdString(home.settingsFile().string()));
    settings.setValue("serverURL", QString::fromStdString(svc.baseURL()));
    settings.setValue("caBundlePath", QString::fromStdString(svc.caFile()));
    settings.sync();
    const fs::path local = home.path() / "Work";
    fs::create_directories(local);
    ASSERT_EQ(home.run({"folders", "add", local.string(), "--remote-path", "/Sync/"}).exitCode, 0);

    // Big enough that the body is still arriving when the staging file is first seen.
    const std::string content(96 << 20, 'z');
    svc.putFile(alice, "Sync/big.bin", content, 1'700'000'000'000'000'000);
    auto sync = home.start({"sync", "--once"});
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (stagingFiles(local).empty() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    sync->signal(SIGKILL);
    const CliResult killed = sync->wait();
    ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << "the pass ended before it could be killed";
    ASSERT_EQ(stagingFiles(local).size(), 1u) << "no staging file was left behind";
    EXPECT_FALSE(fs::exists(local / "big.bin"));

    const CliResult again = home.run({"sync", "--once"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(stagingFiles(local), std::vector<fs::path>{});
    EXPECT_EQ(fs::file_size(local / "big.bin"), content.size());
    std::vector<std::string> remote;
    for (const auto& item : svc.list(alice, "Sync")) remote.push_back(item.path);
    EXPECT_EQ(remote, std::vector<std::string>{"big.bin"}) << "the partial file was uploaded";
    TokenStore::deleteToken();
}

}  // namespace
}  // namespace zelu::test
