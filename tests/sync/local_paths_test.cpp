// Descriptor walks below the root: links refused on the way both by the kernel's one-call
// resolution and by the folder-by-folder walk, and folder chains deeper than any path
// the kernel takes in one string.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "support/ScratchFolder.h"
#include "sync/local/LocalPaths.h"
#include "sync/records/SyncErrors.h"

using namespace zelu;
using zelu::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

// Runs every TEST_P twice, with the parameter choosing kernel resolution (true) or the
// folder-by-folder walk (false), so both must give the same results.
class LocalPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { useKernelPathResolution(GetParam()); }
    // The setting is made through a free function and not held in the fixture, so it is put back
    // to true for tests that run later in the same process.
    void TearDown() override { useKernelPathResolution(true); }
    ScratchFolder scratch;
    fs::path root() const { return scratch / "root"; }
};

TEST_P(LocalPaths, ALinkAnywhereOnTheWayIsRefusedAndNothingIsMadeBehindIt) {
    fs::create_directories(root() / "real/inner");
    fs::create_directories(scratch / "outside/inner");
    fs::create_directory_symlink(scratch / "outside", root() / "link");
    fs::create_directory_symlink(scratch / "outside/inner", root() / "real/leaf");
    FileDescriptor base = openRootFolder(root());
    // Covers a link as the last piece and as an earlier one, with an existing folder behind it and
    // with missing ones.
    const std::vector<std::string> paths = {"link", "link/inner", "link/new/deeper", "real/leaf", "real/leaf/new"};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        for (bool create : {false, true})
            EXPECT_THROW(openFolderChain(base.get(), relativePieces(path), create, path), UnsafeLocalPathError);
        EXPECT_THROW(FolderMaker(base.get()).make(path), UnsafeLocalPathError);
        EXPECT_THROW(openItemPlace(base.get(), path + "/file.txt", true), UnsafeLocalPathError);
    }
    // Following a link while creating would have made outside/new from "link/new/deeper" and
    // outside/inner/new from "real/leaf/new".
    EXPECT_FALSE(fs::exists(scratch / "outside/new"));
    EXPECT_FALSE(fs::exists(scratch / "outside/inner/new"));
    EXPECT_TRUE(openFolderChain(base.get(), {"real", "inner"}, false, "real/inner"));
    // A missing folder is no error when create is false: the result is an empty descriptor, unlike
    // the exception for a link.
    EXPECT_FALSE(openFolderChain(base.get(), {"real", "missing"}, false, "real/missing"));
}

TEST_P(LocalPaths, AChainDeeperThanOnePathStringIsMadeFolderByFolder) {
    fs::create_directories(root());
    FileDescriptor base = openRootFolder(root());
    FolderMaker maker(base.get());
    std::string path;
    constexpr int depth = 5000;  // "d/" times 5000: beyond PATH_MAX
    for (int i = 0; i < depth; ++i) {
        path += (i ? "/d" : "d");
        // The whole path is passed again at each step, but just its last folder is new. The final
        // string has 9,999 characters.
        maker.make(path);
    }
    ItemPlace deepest = openItemPlace(base.get(), path + "/f.txt", /*createFolders=*/false);
    ASSERT_TRUE(deepest.folder);
    int levels = 0;
    // Counts the levels with plain openat, independently of the code under test. The first "d" is
    // open before the loop, and the failed open below the last one still adds its level, so the
    // count ends at 5000.
    for (FileDescriptor at(::openat(base.get(), "d", O_RDONLY | O_DIRECTORY)); at; ++levels)
        at = FileDescriptor(::openat(at.get(), "d", O_RDONLY | O_DIRECTORY));
    EXPECT_EQ(levels, depth);
    // A removal by path string could not reach the bottom; rm walks on descriptors.
    base = FileDescriptor();
    EXPECT_EQ(std::system(("rm -rf '" + root().string() + "'").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Resolution, LocalPaths, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Kernel" : "Walk"; });

}  // namespace
