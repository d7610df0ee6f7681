// The ignore matcher as a table: gitignore's own documented examples first (its
// PATTERN FORMAT and EXAMPLES sections), then the cases of this client (the built-in
// list, the rules file at the root, the rules file read from disk).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sync/local/IgnoreRules.h"

namespace zelu {
namespace {

struct Case {
    std::string rules;  // lines of a rules file
    std::string path;
    bool isFolder;
    bool leftOut;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << "rules \"" << c.rules << "\" path \"" << c.path << (c.isFolder ? "/" : "") << "\"";
}

class Documented : public ::testing::TestWithParam<Case> {};

TEST_P(Documented, LeavesOutWhatGitignoreDoes) {
    const Case& c = GetParam();
    EXPECT_EQ(IgnoreRules::parse(c.rules).leavesOut(c.path, c.isFolder), c.leftOut);
}

// gitignore(5), PATTERN FORMAT and its examples.
INSTANTIATE_TEST_SUITE_P(
    GitignoreExamples, Documented,
    ::testing::Values(
        // "The pattern hello.* matches any file or directory whose name begins with
        // hello.": at any depth unless anchored; "/hello.*" matches hello.txt, hello.c
        // but not a/hello.java.
        Case{"hello.*", "hello.txt", false, true}, Case{"hello.*", "a/hello.java", false, true},
        Case{"hello.*", "hello.d", true, true}, Case{"hello.*", "hellox.c", false, false},
        Case{"/hello.*", "hello.txt", false, true}, Case{"/hello.*", "hello.c", false, true},
        Case{"/hello.*", "a/hello.java", false, false},
        // "The pattern foo/ will match a directory foo and paths underneath it, but will
        // not match a regular file or a symbolic link foo".
        Case{"foo/", "foo", true, true}, Case{"foo/", "foo/x.txt", false, true},
        Case{"foo/", "a/foo", true, true}, Case{"foo/", "foo", false, false},
        // "doc/frotz and /doc/frotz have the same effect": a middle slash anchors.
        Case{"doc/frotz", "doc/frotz", false, true}, Case{"/doc/frotz", "doc/frotz", false, true},
        Case{"doc/frotz", "a/doc/frotz", false, false},
        // "doc/frotz/ matches doc/frotz directory, but not a/doc/frotz directory;
        // frotz/ matches frotz and a/frotz that is a directory".
        Case{"doc/frotz/", "doc/frotz", true, true}, Case{"doc/frotz/", "a/doc/frotz", true, false},
        Case{"frotz/", "frotz", true, true}, Case{"frotz/", "a/frotz", true, true},
        // "foo/* matches foo/test.json (a regular file), foo/bar (a directory), but it
        // does not match foo/bar/hello.c" (the pattern itself; foo/bar is left out, and
        // with it what lies below).
        Case{"foo/*", "foo/test.json", false, true}, Case{"foo/*", "foo/bar", true, true},
        Case{"foo/*", "foo", true, false}, Case{"foo/*\n!foo/bar/", "foo/bar/hello.c", false, false},
        // "A leading **/ matches in all directories": **/foo matches file or directory
        // foo anywhere; **/foo/bar matches bar anywhere directly under foo.
        Case{"**/foo", "foo", false, true}, Case{"**/foo", "a/b/foo", true, true},
        Case{"**/foo/bar", "foo/bar", false, true}, Case{"**/foo/bar", "x/foo/bar", false, true},
        Case{"**/foo/bar", "foo/x/bar", false, false},
        // "A trailing /** matches everything inside": abc/** matches all files inside abc,
        // not abc itself.
        Case{"abc/**", "abc/x", false, true}, Case{"abc/**", "abc/x/y/z.txt", false, true},
        Case{"abc/**", "abc", true, false},
        // "a/**/b matches a/b, a/x/b, a/x/y/b and so on".
        Case{"a/**/b", "a/b", false, true}, Case{"a/**/b", "a/x/b", false, true},
        Case{"a/**/b", "a/x/y/b", false, true}, Case{"a/**/b", "b", false, false},
        Case{"a/**/b", "a/xb", false, false},
        // "Other consecutive asterisks are considered regular asterisks".
        Case{"a**b", "aXYb", false, true}, Case{"a**b", "aX/Yb", false, false},
        // "An asterisk matches anything except a slash. ? matches any one character
        // except /. The range notation, e.g. [a-zA-Z], matches one of the characters".
        Case{"*.o", "x/y.o", false, true}, Case{"/*.o", "x/y.o", false, false},
        Case{"a?c", "abc", false, true}, Case{"a?c", "ac", false, false}, Case{"/a?c", "a/c", false, false},
        Case{"[a-zA-Z]x", "Qx", false, true}, Case{"[a-zA-Z]x", "1x", false, false},
        Case{"[!a-z]x", "1x", false, true}, Case{"[^a-z]x", "qx", false, false},
        Case{"[[:digit:]]*.log", "7.log", false, true}, Case{"[[:digit:]]*.log", "x.log", false, false},
        Case{"[]]", "]", false, true}, Case{"[a-", "a-", false, false},
        // "An optional prefix ! negates the pattern; any matching file excluded by a
        // previous pattern will become included again. It is not possible to re-include
        // a file if a parent directory of that file is excluded."
        Case{"*.log\n!keep.log", "keep.log", false, false}, Case{"*.log\n!keep.log", "other.log", false, true},
        Case{"!keep.log\n*.log", "keep.log", false, true},
        Case{"logs/\n!logs/keep.log", "logs/keep.log", false, true},
        // The EXAMPLES section: "exclude everything except directory foo/bar".
        Case{"/*\n!/foo\n/foo/*\n!/foo/bar", "foo/bar/x.c", false, false},
        Case{"/*\n!/foo\n/foo/*\n!/foo/bar", "foo/baz", false, true},
        Case{"/*\n!/foo\n/foo/*\n!/foo/bar", "top.txt", false, true},
        // "A blank line matches no files"; "A line starting with # serves as a comment.
        // Put a backslash in front of the first hash for patterns that begin with a
        // hash"; "\!important!.txt" names a file that begins with "!"; "Trailing spaces
        // are ignored unless they are quoted with backslash".
        Case{"\n\n", "x", false, false}, Case{"#x", "#x", false, false}, Case{"\\#x", "#x", false, true},
        Case{"\\!important!.txt", "!important!.txt", false, true},
        Case{"name   ", "name", false, true}, Case{"name\\ ", "name ", false, true},
        Case{"name\\ ", "name", false, false},
        // "\" escapes any character: a literal star.
        Case{"a\\*", "a*", false, true}, Case{"a\\*", "ab", false, false}));

// This client's own cases.
INSTANTIATE_TEST_SUITE_P(
    ClientCases, Documented,
    ::testing::Values(
        // Lines from a file saved with Windows line ends.
        Case{"*.tmp\r\nbuild/\r\n", "x.tmp", false, true}, Case{"*.tmp\r\nbuild/\r\n", "build", true, true},
        // A "?" and a class take a whole character, not one byte of it.
        Case{"caf?", "caf\xC3\xA9", false, true}, Case{"[\xC3\xA9\xC3\xA8]t\xC3\xA9", "\xC3\xA9t\xC3\xA9", false, true},
        // A pattern spelled decomposed matches the composed key.
        Case{"cafe\xCC\x81.txt", "caf\xC3\xA9.txt", false, true},
        // The rules file itself is never left out, so the rules reach every computer.
        Case{"*", ".zeluignore", false, false}, Case{".*", ".zeluignore", false, false},
        Case{"*", "sub/.zeluignore", false, true},
        // Suffix and prefix shapes stop at "/" like the glob.
        Case{"/*.c", "a/b.c", false, false}, Case{"docs/*", "docs/a/b", false, true},
        Case{"docs/*\n!docs/a/", "docs/a/b", false, false},
        // The quick refusal by the first and last byte: an escaped lead, a last character
        // of several bytes (written decomposed), a class or a wildcard at either end, and
        // an anchored glob whose bytes are those of the whole path.
        Case{"\\#*#", "#draft#", false, true}, Case{"\\#*#", "x#draft#", false, false},
        Case{"*e\xCC\x81", "caf\xC3\xA9", false, true}, Case{"*\xC3\xA9", "cafe", false, false},
        Case{"[xy]*[ab]", "x-b", false, true}, Case{"?*?", "ab", false, true},
        Case{"**/foo", "a/xfoo", false, false}, Case{"a/*z", "a/bz", false, true},
        Case{"a/*z", "b/a/bz", false, false}));

TEST(DefaultIgnoreList, LeavesOutTemporaryFilesAndKeepsTheirDocuments) {
    const IgnoreRules rules = IgnoreRules::parse("", /*withDefaults=*/true);
    for (const char* leftOut : {"notes/.report.txt.swp", "a.txt~", ".~lock.report.odt#", "~$report.docx",
                                ".goutputstream-7XK2Q1", "film.mkv.part", "setup.iso.crdownload", "#draft.org#",
                                ".#draft.org", ".fuse_hidden0000001a00000001"})
        EXPECT_TRUE(rules.leavesOut(leftOut, false)) << leftOut;
    for (const char* kept : {"report.odt", "report.docx", "notes/report.txt", "partition.txt", "~report.docx",
                             "my.partner", ".nfsrc", "swp"})
        EXPECT_FALSE(rules.leavesOut(kept, false)) << kept;
    EXPECT_FALSE(IgnoreRules::parse("").leavesOut("a.swp", false));
    // The rules file re-includes what the built-in list leaves out.
    EXPECT_FALSE(IgnoreRules::parse("!*.part", true).leavesOut("film.mkv.part", false));
}

// The verdicts kept from path to path (as a pass asks, in key order, folders and their
// contents mixed) give what asking afresh gives, a folder left out after one kept included.
TEST(FolderVerdicts, KeptVerdictsGiveTheFreshOnes) {
    const IgnoreRules rules = IgnoreRules::parse("build/\n*.o\n!keep.o\nsrc/gen*/\n", /*withDefaults=*/true);
    const std::vector<std::pair<std::string, bool>> paths = {
        {"a", true},           {"a/build", true},       {"a/build/x.c", false}, {"a/build/y/z.c", false},
        {"a/c.o", false},      {"a/keep.o", false},     {"a/x.c", false},       {"a/x.c~", false},
        {"src", true},         {"src/gen1", true},      {"src/gen1/a.c", false}, {"src/gen1b/a.c", false},
        {"src/general", false}, {"src/main.c", false},  {"src/sub/build", false}, {"src/sub/build/q", false},
        {"top.o", false},      {"top.txt", false}};
    IgnoreRules::FolderVerdicts kept;
    std::size_t leftOut = 0;
    for (const auto& [path, isFolder] : paths) {
        const bool fresh = rules.leavesOut(path, isFolder);
        EXPECT_EQ(rules.leavesOut(path, isFolder, kept), fresh) << path;
        leftOut += fresh;
    }
    EXPECT_EQ(leftOut, 10u);  // the table covers both verdicts
}

class RulesFile : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() / ("zelu-ignore-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
    }
    void TearDown() override { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

TEST_F(RulesFile, IsReadFromTheRootAndALinkIsNotFollowed) {
    EXPECT_TRUE(IgnoreRules::forBinding(root, false).empty());
    EXPECT_FALSE(IgnoreRules::forBinding(root, true).empty());
    std::ofstream(root / "rules.txt") << "# build output\nbuild/\n*.o\n";
    std::filesystem::create_symlink(root / "rules.txt", root / ".zeluignore");
    EXPECT_TRUE(IgnoreRules::forBinding(root, false).empty());
    std::filesystem::remove(root / ".zeluignore");
    std::filesystem::rename(root / "rules.txt", root / ".zeluignore");
    const IgnoreRules rules = IgnoreRules::forBinding(root, false);
    EXPECT_EQ(rules.size(), 2u);
    EXPECT_TRUE(rules.leavesOut("src/build/x", false));
    EXPECT_TRUE(rules.leavesOut("src/main.o", false));
    EXPECT_FALSE(rules.leavesOut("src/main.c", false));
}

}  // namespace
}  // namespace zelu
