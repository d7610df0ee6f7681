/*
 * Checks how a binding gets its manifest file and how the engine treats that file and the local
 * tree. bindingKey joins root, scope and remote path, manifestFileName turns that key into a file
 * name, and the SyncEngine constructor makes the owner-only folder that holds it. The data home
 * therefore has to be redirected before an engine is constructed, which is why IsolatedDataHome
 * comes first in the engine tests. The later tests cover saving and loading the manifest, with its
 * fallback to an empty one, and the paths makeLocalFolder refuses.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "support/ScratchFolder.h"
#include "sync/SyncEngine.h"
#include "sync/records/SyncErrors.h"

using namespace zelu;
using zelu::testing::IsolatedDataHome;
using zelu::testing::ScratchFolder;

namespace {

// Builds an API object on a loopback address with a dummy token. What matters here is the share
// and remote path, which feed the binding key; without a share the key says my_drive.
DesktopAPI api(std::optional<std::string> share = {}, std::optional<std::string> remotePath = {}) {
    return DesktopAPI("https://127.0.0.1:9/", std::string("t"), std::move(share), remotePath);
}

// Keeps just the permission bits, so the file type in st_mode does not disturb the comparison. If
// stat fails, the zeroed struct yields 0, which matches neither 0700 nor 0600.
unsigned modeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

}  // namespace

TEST(ManifestName, BindingKeyNamesRootScopeAndRemotePath) {
    EXPECT_EQ(bindingKey("/Users/user/Cloud", api()), "/Users/user/Cloud|my_drive|");
    // The slash after the root and those around the remote path are dropped, so different
    // spellings of one binding share a key.
    EXPECT_EQ(bindingKey("/Users/user/Cloud/", api(std::string("s-42"), std::string("/Docs/Work/"))),
              "/Users/user/Cloud|s-42|Docs/Work");
}

TEST(ManifestName, ShortKeysKeepTheWholeTokenLongKeysAddADigest) {
    // The documented example: the first 28 characters of the encoded key.
    std::string example = manifestFileName("/Users/user/Cloud|my_drive|");
    // The prefix sync-manifest- has 14 characters, and 14 + 28 = 42 covers it plus the shortened
    // token.
    EXPECT_EQ(example.substr(0, 42), "sync-manifest-L1VzZXJzL3VzZXIvQ2xvdWR8bXlf");
    // After the 28 characters come a dash, 32 digest characters and the five of .json.
    EXPECT_EQ(example.size(), std::string("sync-manifest-L1VzZXJzL3VzZXIvQ2xvdWR8bXlf-").size() + 32 + 5);
    // Up to 21 bytes the name is the plain token, padding included.
    EXPECT_EQ(manifestFileName("/a/bcdefghijklm|x|yz"), "sync-manifest-L2EvYmNkZWZnaGlqa2xtfHh8eXo=.json");  // 20 bytes
    // Base64 turns 3 bytes into 4 characters, so 19 bytes leave one over and need two padding
    // signs, while 20 bytes need one.
    EXPECT_EQ(manifestFileName("/abcdefghijklmn|x|y"), "sync-manifest-L2FiY2RlZmdoaWprbG1ufHh8eQ==.json");   // 19 bytes
    EXPECT_EQ(manifestFileName("/h/Cloud|my_drive|"), "sync-manifest-L2gvQ2xvdWR8bXlfZHJpdmV8.json");  // 18: 24 chars
    // 21 bytes encode to exactly 28 characters, the longest token kept whole. The characters + and
    // / are swapped because a slash would split the file name.
    EXPECT_EQ(manifestFileName("/ab/cdefgh?>|my_drive"), "sync-manifest-L2FiL2NkZWZnaD8-fG15X2RyaXZl.json");  // 21: "+" becomes "-"
    EXPECT_EQ(manifestFileName("/ab/cdefgh??|my_drive"), "sync-manifest-L2FiL2NkZWZnaD8_fG15X2RyaXZl.json");  // "/" becomes "_"
}

// The first 21 bytes of all four keys are "/home/someone/Documen", so their 28-character tokens
// are equal and only the digest keeps the names apart. Without it these bindings would share one
// manifest.
TEST(ManifestName, BindingsUnderOneLongParentGetTheirOwnFiles) {
    const std::string a = bindingKey("/home/someone/Documents/Projects/A", api());
    const std::string b = bindingKey("/home/someone/Documents/Projects/B", api());
    const std::string share = bindingKey("/home/someone/Documents/Projects/A", api(std::string("s1")));
    const std::string sub = bindingKey("/home/someone/Documents/Projects/A", api({}, std::string("Docs")));
    std::set<std::string> names{manifestFileName(a), manifestFileName(b), manifestFileName(share),
                                manifestFileName(sub)};
    EXPECT_EQ(names.size(), 4u);
    for (const std::string& name : names) {
        EXPECT_EQ(name.rfind("sync-manifest-L2hvbWUvc29tZW9uZS9Eb2N1bWVu-", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 5), ".json");
    }
    // The name has to be repeatable, or a later run would not find its own manifest.
    EXPECT_EQ(manifestFileName(a), manifestFileName(a));
}

TEST(EngineSetup, ManifestLivesInAnOwnerOnlyFolderOfTheDataDirectory) {
    IsolatedDataHome home;
    ScratchFolder root;
    SyncEngine engine(api(), root.path(), true, "Work");
    EXPECT_EQ(engine.manifestURL().parent_path(), home.path() / "ZELUDesktop");
    EXPECT_EQ(engine.manifestURL().filename(), manifestFileName(bindingKey(root.path(), engine.api())));
    EXPECT_EQ(modeOf(home.path() / "ZELUDesktop"), 0700u);
    EXPECT_TRUE(engine.readOnly());
    EXPECT_EQ(engine.scopeLabel(), "Work");

    SyncManifest m;
    m.entries["a"] = {"f:1:2", "e", false};
    engine.saveManifest(m);
    // The file mode is checked separately from the folder's 0700, since neither implies the other.
    EXPECT_EQ(modeOf(engine.manifestURL()), 0600u);
    EXPECT_EQ(zelu::testing::readFile(engine.manifestURL()), m.toJSON());
}

TEST(EngineSetup, DataDirectoryIsCreatedAndLooseFolderTightened) {
    IsolatedDataHome home;
    ::setenv("XDG_DATA_HOME", (home.path() / "deep/er").c_str(), 1);
    ScratchFolder root;
    SyncEngine first(api(), root.path());
    EXPECT_TRUE(std::filesystem::is_directory(home.path() / "deep/er/ZELUDesktop"));
    ::chmod((home.path() / "deep/er/ZELUDesktop").c_str(), 0755);
    // The first engine created the missing levels; this one finds the folder already there with
    // mode 0755 and must still bring it back to 0700.
    SyncEngine second(api(), root.path());
    EXPECT_EQ(modeOf(home.path() / "deep/er/ZELUDesktop"), 0700u);
}

TEST(EngineSetup, ConstructionFailsWhenTheFolderCannotBeMade) {
    IsolatedDataHome home;
    ScratchFolder root;
    // A regular file stands where the data home should be, so no folder can be created beneath it
    // and the constructor has to report that.
    root.write("file");
    ::setenv("XDG_DATA_HOME", (root.path() / "file").c_str(), 1);
    EXPECT_THROW(SyncEngine(api(), root.path()), std::filesystem::filesystem_error);
}

// Each unusable content must give a manifest equal to a default one, not an exception. The JSON
// sample is well formed but has entries alone, and its entry "a" must not survive either.
TEST(ManifestFile, MissingEmptyOrPartialFilesLoadEmpty) {
    IsolatedDataHome home;
    ScratchFolder root;
    SyncEngine engine(api(), root.path());
    EXPECT_EQ(engine.loadManifest(), SyncManifest());
    for (const char* text : {"", R"({"entries":{"a":{"localSignature":"f:1:1","remoteETag":"x","isDirectory":false}}})",
                             "\xff\xfe garbage"}) {
        SCOPED_TRACE(text);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // loadManifest reads it.
        std::ofstream(engine.manifestURL(), std::ios::binary) << text;
        EXPECT_EQ(engine.loadManifest(), SyncManifest());
    }
    // A folder where the file should be is unreadable too.
    std::filesystem::remove(engine.manifestURL());
    std::filesystem::create_directory(engine.manifestURL());
    EXPECT_EQ(engine.loadManifest(), SyncManifest());
}

TEST(ManifestFile, SaveReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    IsolatedDataHome home;
    ScratchFolder root;
    SyncEngine engine(api(), root.path());
    SyncManifest m;
    // The first manifest is made much longer than the second, so bytes left over from an overwrite
    // in place would show up in the load below.
    for (int i = 0; i < 200; ++i) m.entries["folder/file-" + std::to_string(i)] = {"f:1:2", "etag", false};
    engine.saveManifest(m);
    SyncManifest smaller;
    smaller.pendingUploads["x"] = {"u", "f:3:4", std::nullopt, 8, 1};
    engine.saveManifest(smaller);
    EXPECT_EQ(engine.loadManifest(), smaller);
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(engine.manifestURL().parent_path()))
        names.push_back(item.path().filename());
    // Directory iteration has no defined order. After sorting, the manifest comes before the same
    // name with .prev added.
    std::sort(names.begin(), names.end());
    // The file the second save replaced stays as the last good one.
    EXPECT_EQ(names, (std::vector<std::string>{engine.manifestURL().filename(),
                                               engine.manifestURL().filename().string() + ".prev"}));
}

TEST(ManifestFile, FailedSaveKeepsThePreviousFile) {
    IsolatedDataHome home;
    ScratchFolder root;
    SyncEngine engine(api(), root.path());
    SyncManifest m;
    m.entries["a"] = {"f:1:2", "e", false};
    engine.saveManifest(m);
    // The save must fail without harming what is stored: the load afterwards still has to return
    // m.
    SyncManifest bad;
    bad.entries[std::string("\xff")] = {"f:1:2", "e", false};  // not UTF-8: the encoder refuses it
    EXPECT_ANY_THROW(engine.saveManifest(bad));
    EXPECT_EQ(engine.loadManifest(), m);
}

TEST(MakeLocalFolder, CreatesChainsAndRefusesLinksAndEscapes) {
    IsolatedDataHome home;
    ScratchFolder root;
    ScratchFolder outside;
    SyncEngine engine(api(), root.path());
    engine.makeLocalFolder("a/b/c");
    // Repeating the call on an existing chain is allowed and must not throw.
    engine.makeLocalFolder("a/b/c");
    EXPECT_TRUE(std::filesystem::is_directory(root / "a/b/c"));

    root.write("a/file");
    // A regular file in the way raises a filesystem error, whether it sits in the middle of the
    // path or at its end.
    EXPECT_THROW(engine.makeLocalFolder("a/file/x"), std::filesystem::filesystem_error);
    EXPECT_THROW(engine.makeLocalFolder("a/file"), std::filesystem::filesystem_error);

    std::filesystem::create_directory_symlink(outside.path(), root / "link");
    // These are refused as paths: through a link or the link itself, climbing out directly or
    // after a step inside, absolute, with an empty component, and empty altogether.
    for (const char* path : {"link/x", "link", "../x", "a/../../x", "/tmp/x", "a//b", ""}) {
        SCOPED_TRACE(path);
        EXPECT_THROW(engine.makeLocalFolder(path), UnsafeLocalPathError);
    }
    // Shows that "link/x" was refused before anything was created through the link.
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}
