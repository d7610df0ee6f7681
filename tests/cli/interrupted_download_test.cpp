// A `zelu sync --once` killed with SIGKILL in the middle of a download, then run again:
// the staging file it left is removed by the next pass, never uploaded, and the file
// arrives whole. And a first sync of many small files killed at several points while
// files are fetched, flushed and renamed into place at once: no file is ever seen under
// its own name with less than its whole content, and the next pass brings the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>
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

// The files below `folder` under their own names (not staging files), with their sizes.
std::map<std::string, std::uintmax_t> landedFiles(const fs::path& folder) {
    std::map<std::string, std::uintmax_t> found;
    std::error_code error;
    for (auto item = fs::recursive_directory_iterator(folder, error); !error && item != fs::end(item);
         item.increment(error)) {
        const std::string name = item->path().filename().string();
        std::error_code sizeError;
        const auto size = fs::file_size(item->path(), sizeError);
        if (!isDownloadStagingName(name) && item->is_regular_file(sizeError) && !sizeError)
            found[fs::relative(item->path(), folder).string()] = size;
    }
    return found;
}

class InterruptedDownload : public ::testing::Test {
protected:
    void SetUp() override {
        TokenStore::deleteToken();
        alice = svc.createUser("alice", 1'000'000'000);
        TokenStore::save(svc.issueDeviceToken(alice, "cli").token);
        IniSettingsStore settings(QString::fromStdString(home.settingsFile().string()));
        settings.setValue("serverURL", QString::fromStdString(svc.baseURL()));
        settings.setValue("caBundlePath", QString::fromStdString(svc.caFile()));
        settings.sync();
        fs::create_directories(local);
        ASSERT_EQ(home.run({"folders", "add", local.string(), "--remote-path", "/Sync/"}).exitCode, 0);
    }
    void TearDown() override { TokenStore::deleteToken(); }

    zelu::testing::TestService svc;
    std::string alice;
    CliHome home;
    const fs::path local = home.path() / "Work";
};

TEST_F(InterruptedDownload, AStagingFileLeftByAKilledClientIsRemovedAndNeverUploaded) {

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
}

TEST_F(InterruptedDownload, AFirstSyncKilledAtAnyPointLeavesOnlyWholeFilesAndTheNextPassBringsTheRest) {
    constexpr int files = 600;
    auto content = [](int i) { return std::string(std::size_t(200 + i), char('a' + i % 26)); };
    auto pathOf = [](int i) { return "f" + std::to_string(i % 40) + "/file-" + std::to_string(i) + ".txt"; };
    std::vector<zelu::testing::ImportEntry> tree;
    for (int i = 0; i < files; ++i) tree.push_back({"Sync/" + pathOf(i), "file", content(i), 1'700'000'000'000'000'000});
    svc.importTree(alice, tree);
    std::map<std::string, std::string> expected;
    for (int i = 0; i < files; ++i) expected[pathOf(i)] = content(i);

    // Killed once at least this many files have landed, each time resuming the last.
    for (const std::size_t landedAtLeast : {std::size_t(1), std::size_t(150), std::size_t(400)}) {
        const std::size_t before = landedFiles(local).size();
        auto sync = home.start({"sync", "--once"});
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (landedFiles(local).size() < std::max(landedAtLeast, before + 1) &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        sync->signal(SIGKILL);
        const CliResult killed = sync->wait();
        ASSERT_EQ(killed.exitCode, 128 + SIGKILL) << "the pass ended before it could be killed";
        for (const auto& [path, size] : landedFiles(local)) {
            ASSERT_TRUE(expected.contains(path)) << path << " is no file of the tree";
            EXPECT_EQ(size, expected[path].size()) << path << " is under its name before it is whole";
        }
    }

    const CliResult again = home.run({"sync", "--once"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(stagingFiles(local), std::vector<fs::path>{});
    std::map<std::string, std::uintmax_t> whole;
    for (const auto& [path, text] : expected) whole[path] = text.size();
    EXPECT_EQ(landedFiles(local), whole);
    std::size_t remoteFiles = 0;
    for (const auto& item : svc.list(alice, "Sync")) remoteFiles += item.isFolder() ? 0 : 1;
    EXPECT_EQ(remoteFiles, std::size_t(files)) << "a kept or partial file was uploaded";
}

}  // namespace
}  // namespace zelu::test
