// The opt-in token file: private from its creation, refused when others could reach
// it, never followed through a symbolic link.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <QTemporaryDir>

#include "platform/linux/TokenFileSecretStore.h"

using namespace zelu;
namespace fs = std::filesystem;

namespace {

// lstat does not follow a symbolic link, so the mode is that of the path itself and never that of
// a link's target.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class TokenFileTest : public ::testing::Test {
protected:
    fs::path root() const { return dir.path().toStdString(); }
    QTemporaryDir dir;
};

}  // namespace

TEST_F(TokenFileTest, SavedPrivatelyReadBackAndRemoved) {
    ::umask(022);
    // Neither "a" nor "b" exists yet, so save() has to create both, and each is checked for mode
    // 0700 despite the umask of 022.
    const fs::path file = root() / "a" / "b" / "token";
    TokenFileSecretStore store(file.string());
    EXPECT_FALSE(store.load());
    store.save("first-token-ü");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700u);
    EXPECT_EQ(store.load(), "first-token-ü");
    store.save("second");
    // A second store object reads the file, so the value cannot come from anything the first one
    // remembers.
    EXPECT_EQ(TokenFileSecretStore(file.string()).load(), "second");
    EXPECT_FALSE(fs::exists(file.string() + ".new"));
    store.remove();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(store.load());
    store.remove();  // nothing there: no complaint
}

TEST_F(TokenFileTest, RefusesWhatAnotherUserCouldReadOrRedirect) {
    // Each arrange function gets a folder path of its own, builds one bad situation there and
    // returns the token path to test. The problem text is a part of the message that must appear.
    struct Case {
        std::string name;
        std::function<fs::path(const fs::path&)> arrange;  // returns the token path to use
        std::string problem;
    };
    // The folder is made private before saving because save() throws for a folder that others can
    // reach. The cases below therefore spoil the permissions only after the token is in place.
    const auto saved = [](const fs::path& folder) {
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all);
        TokenFileSecretStore(folder / "token").save("secret-value");
        return folder / "token";
    };
    const Case cases[] = {
        {"folder readable by others", [&](const fs::path& f) {
             auto p = saved(f);
             fs::permissions(f, static_cast<fs::perms>(0755));
             return p;
         }, "chmod 700"},
        {"folder open to the group", [&](const fs::path& f) {
             auto p = saved(f);
             // Mode 0710 lets the group pass through the folder but not list it, and even that has
             // to be refused.
             fs::permissions(f, static_cast<fs::perms>(0710));
             return p;
         }, "chmod 700"},
        {"file readable by others", [&](const fs::path& f) {
             auto p = saved(f);
             fs::permissions(p, static_cast<fs::perms>(0604));
             return p;
         }, "chmod 600"},
        {"file link to the real one", [&](const fs::path& f) {
             auto p = saved(f);
             // The link and its target lie in the same private folder and the target is a good
             // token file, so the link itself is the only reason to refuse.
             fs::create_symlink(p, f / "link");
             return f / "link";
         }, "symbolic link"},
        {"folder link", [&](const fs::path& f) {
             saved(f);
             // The link stands beside the folder, for example "case4-link" next to "case4". Here
             // the last part of the path is a real file and only its parent is a link.
             fs::create_directory_symlink(f, f.parent_path() / (f.filename().string() + "-link"));
             return f.parent_path() / (f.filename().string() + "-link") / "token";
         }, "symbolic link"},
        {"a folder in its place", [&](const fs::path& f) {
             fs::create_directories(f / "token");
             fs::permissions(f, fs::perms::owner_all);
             return f / "token";
         }, "not a regular file"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = c.arrange(root() / ("case" + std::to_string(n++)));
        const std::optional<std::string> problem = tokenFileProblem(path.string());
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
        // The message may describe the problem but must not contain the stored token.
        EXPECT_EQ(problem->find("secret-value"), std::string::npos);
        TokenFileSecretStore store(path.string());
        EXPECT_FALSE(store.load());
        EXPECT_THROW(store.save("new-secret"), std::runtime_error);
    }
    // A path that does not exist is no problem, which lets a first save() create it.
    EXPECT_FALSE(tokenFileProblem((root() / "missing" / "token").string()));
}

// The token folder swapped for a link to another folder of the same user, again and
// again, while the store reads and writes: every file operation goes through the one
// folder descriptor that was judged, so nothing is ever read from or written into the
// other folder, however the swaps fall.
TEST_F(TokenFileTest, AFolderSwappedForALinkIsNeverReadOrWrittenThrough) {
    const fs::path folder = root() / "secrets", aside = root() / "secrets-aside", elsewhere = root() / "elsewhere";
    TokenFileSecretStore store((folder / "token").string());
    store.save("the-real-token");
    fs::create_directories(elsewhere);
    fs::permissions(elsewhere, fs::perms::owner_all);
    std::ofstream(elsewhere / "token") << "a-token-from-elsewhere\n";
    // The other folder and its token get private modes, so permissions alone would not cause a
    // refusal. A read through the link would return this text and be noticed.
    fs::permissions(elsewhere / "token", fs::perms::owner_read | fs::perms::owner_write);
    const auto elsewhereToken = [&] {
        std::ifstream in(elsewhere / "token");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    std::atomic<bool> stop = false;
    // One round moves the real folder aside, puts a link in its place, then removes the link and
    // moves the folder back. Between these steps the path is briefly missing altogether.
    std::thread swapper([&] {
        while (!stop) {
            ::rename(folder.c_str(), aside.c_str());
            ::symlink(elsewhere.c_str(), folder.c_str());
            std::this_thread::yield();
            ::unlink(folder.c_str());
            ::rename(aside.c_str(), folder.c_str());
        }
    });
    int reads = 0, realReads = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        const std::optional<std::string> token = store.load();
        ++reads;
        // An empty result is fine, as the link or a gap may be in the way at that moment. Only a
        // token with the wrong text is a failure.
        if (token) {
            EXPECT_EQ(*token, "the-real-token");
            ++realReads;
        }
        // Saving on every 16th read mixes writes into the race while leaving most of the time to
        // reads.
        if (reads % 16 == 0) {
            try {
                store.save("the-real-token");
            } catch (const std::runtime_error&) {
                // refused while the link stood there: right
            }
        }
        if (::testing::Test::HasFailure()) break;
    }
    // The swapper checks the flag only at the top of its loop, so it finishes its round and takes
    // the link away first. Joining it before the checks means they look at a folder that no longer
    // changes.
    stop = true;
    swapper.join();
    EXPECT_EQ(elsewhereToken(), "a-token-from-elsewhere\n") << "written through the link";
    EXPECT_FALSE(fs::exists(elsewhere / "token.new"));
    // Without at least one successful read the loop would pass even if load() returned nothing
    // every time.
    EXPECT_GT(realReads, 0) << "the real token was never read in " << reads << " reads";
    EXPECT_EQ(store.load(), "the-real-token");
}
