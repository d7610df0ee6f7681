// The opt-in token file: private from its creation, refused when others could reach
// it, never followed through a symbolic link.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <QTemporaryDir>

#include "platform/linux/TokenFileSecretStore.h"

using namespace zelu;
namespace fs = std::filesystem;

namespace {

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
    const fs::path file = root() / "a" / "b" / "token";
    TokenFileSecretStore store(file.string());
    EXPECT_FALSE(store.load());
    store.save("first-token-ü");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file.parent_path().parent_path()), 0700u);
    EXPECT_EQ(store.load(), "first-token-ü");
    store.save("second");
    EXPECT_EQ(TokenFileSecretStore(file.string()).load(), "second");
    EXPECT_FALSE(fs::exists(file.string() + ".new"));
    store.remove();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(store.load());
    store.remove();  // nothing there: no complaint
}

TEST_F(TokenFileTest, RefusesWhatAnotherUserCouldReadOrRedirect) {
    struct Case {
        std::string name;
        std::function<fs::path(const fs::path&)> arrange;  // returns the token path to use
        std::string problem;
    };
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
             fs::create_symlink(p, f / "link");
             return f / "link";
         }, "symbolic link"},
        {"folder link", [&](const fs::path& f) {
             saved(f);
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
        EXPECT_EQ(problem->find("secret-value"), std::string::npos);
        TokenFileSecretStore store(path.string());
        EXPECT_FALSE(store.load());
        EXPECT_THROW(store.save("new-secret"), std::runtime_error);
    }
    EXPECT_FALSE(tokenFileProblem((root() / "missing" / "token").string()));
}
