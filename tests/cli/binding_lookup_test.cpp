// Naming a binding on the command line: full id, bound folder, or a unique id prefix.
#include <gtest/gtest.h>

#include <filesystem>

#include <QTemporaryDir>

#include "cli/BindingLookup.h"

namespace zelu::cli {
namespace {

namespace fs = std::filesystem;

TEST(BindingLookup, FindsByIdFolderOrUniquePrefix) {
    QTemporaryDir dir;
    const fs::path root = dir.path().toStdString();
    fs::create_directories(root / "home" / "Docs");
    fs::create_directories(root / "home" / "Photos");
    fs::create_directories(root / "unbound");
    fs::create_symlink(root / "home", root / "link");
    const auto binding = [](const std::string& id, const fs::path& localPath) {
        SyncFolderConfig b;
        b.id = id;
        b.localPath = localPath.string();
        return b;
    };
    const SyncFolderList folders = {
        binding("3F2A0001-0000-4000-8000-000000000001", root / "home" / "Docs"),
        binding("3F2B0002-0000-4000-8000-000000000002", root / "home" / "Photos"),
        binding("9C000003-0000-4000-8000-000000000003", "/srv/gone"),
    };
    struct Case {
        std::string text;
        std::string currentFolder;
        std::optional<std::size_t> found;  // index into folders
        std::string problem;               // part of the text when nothing is found
    };
    const std::string home = (root / "home").string();
    const Case cases[] = {
        {"3F2B0002-0000-4000-8000-000000000002", "/", 1, ""},
        {"3f2a", "/", 0, ""},                    // prefix, any case
        {"9", "/", 2, ""},
        {"3F2", "/", std::nullopt, "3F2A0001-0000-4000-8000-000000000001 3F2B0002"},  // ambiguous
        {"77", "/", std::nullopt, "no folder binding has the id 77"},
        {"", "/", std::nullopt, "no folder binding"},
        {(root / "home" / "Photos").string(), "/", 1, ""},
        {(root / "home" / "Photos").string() + "/", "/", 1, ""},
        {(root / "home" / "Docs" / ".." / "Photos").string(), "/", 1, ""},
        {(root / "link" / "Docs").string(), "/", 0, ""},  // through a symbolic link
        {"Docs", home, 0, ""},                           // a relative folder name
        {"./Photos", home, 1, ""},
        {"/srv/gone", "/", 2, ""},                         // a folder that no longer exists
        {(root / "unbound").string(), "/", std::nullopt, "no folder binding has the local folder"},
        {(root / "home").string(), "/", std::nullopt, "local folder"},  // the parent is not the binding
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " in " + c.currentFolder);
        const BindingMatch match = findBinding(folders, c.text, c.currentFolder);
        if (c.found) {
            ASSERT_TRUE(match.binding) << match.problem;
            EXPECT_EQ(match.binding->id, folders[*c.found].id);
        } else {
            EXPECT_FALSE(match.binding) << match.binding->id;
            EXPECT_NE(match.problem.find(c.problem), std::string::npos) << match.problem;
        }
    }
}

}  // namespace
}  // namespace zelu::cli
