// The rules for adding a binding, as tables: path forms, both overlap checks, the
// shared-file rule, labels and permissions of new bindings, the permission refresh and
// the fall-back of the target choice.
#include <gtest/gtest.h>

#include "app/AppTexts.h"
#include "app/EngineCache.h"
#include "app/FolderRules.h"
#include "support/QtPrinters.h"

using namespace zelu;

namespace {

// With the defaults this is a My Drive binding with the "manage" permission; giving a share ID
// puts it on that share instead.
SyncFolderConfig binding(std::string localPath, std::optional<std::string> shareID = std::nullopt,
                         std::optional<std::string> remotePath = std::nullopt, std::string permission = "manage") {
    return SyncFolderConfig{.localPath = std::move(localPath),
                            .remoteName = "label",
                            .shareID = std::move(shareID),
                            .remotePath = std::move(remotePath),
                            .permission = std::move(permission)};
}

// Name and owner are the same for each share made here, which is why the labels expected for share
// targets begin with "Team (sara)".
DesktopShare share(std::string id, std::string type = "folder", std::string permission = "write") {
    return DesktopShare{.share_id = std::move(id),
                        .owner_id = "sara",
                        .name = "Team",
                        .type = std::move(type),
                        .permission = std::move(permission),
                        .size_bytes = 0,
                        .mtime_ns = 0,
                        .etag = "e"};
}

// "e\u0301" and "\u00e9" are canonically equivalent spellings of é.
const QString decomposedE = QString::fromUtf8("e\xcc\x81");
// The first is the letter e plus a combining accent, three bytes in UTF-8; this one is a single
// character of two bytes. A plain comparison sees two different names.
const QString composedE = QString::fromUtf8("\xc3\xa9");

}  // namespace

// Overlap means the same folder or one inside the other, in either order. It goes by whole path
// components: /home/u/Docs2 starts with the text /home/u/Docs, but the next character is 2 and not
// a slash, so they are apart. Case counts, the two spellings of é do not, and the root contains
// /home/u.
TEST(FolderRules, LocalOverlap) {
    struct Case {
        QString existing, added;
        bool overlaps;
    } cases[] = {
        {"/home/u/Docs", "/home/u/Docs", true},
        {"/home/u/Docs", "/home/u/Docs/2024", true},
        {"/home/u/Docs/2024", "/home/u/Docs", true},
        {"/home/u/Docs", "/home/u/Docs2", false},
        {"/home/u/Docs2", "/home/u/Docs", false},
        {"/home/u/Docs", "/home/u/docs", false},
        {"/home/u/Caf" + decomposedE, "/home/u/Caf" + composedE, true},
        {"/home/u/Caf" + decomposedE, "/home/u/Caf" + composedE + "/x", true},
        {"/", "/home/u", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.existing + " vs " + c.added).toStdString());
        EXPECT_EQ(localPathsOverlap(c.existing, c.added), c.overlaps);
    }
}

// An empty remote path stands for the root of the space, so it overlaps with Photos in either
// order and with another empty path. The other rows follow the local rule: whole components, case
// counts, and the two spellings of é are one.
TEST(FolderRules, RemoteOverlap) {
    struct Case {
        QString existing, added;
        bool overlaps;
    } cases[] = {
        {"Documents", "Photos", false},
        {"Documents", "Documents", true},
        {"Documents", "Documents/2024", true},
        {"Documents/2024", "Documents", true},
        {"Documents", "Documents2", false},
        {"", "Photos", true},
        {"Photos", "", true},
        {"", "", true},
        {"Caf" + decomposedE, "Caf" + composedE, true},
        {"photos", "Photos", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.existing + " vs " + c.added).toStdString());
        EXPECT_EQ(remotePathsOverlap(c.existing, c.added), c.overlaps);
    }
}

TEST(FolderRules, PathForms) {
    // The dot goes, a/.. cancels out and the closing slash is dropped.
    EXPECT_EQ(standardizedPath("/home/u/./a/../Docs/"), "/home/u/Docs");
    EXPECT_EQ(normalizedRemoteInput("\\Photos\\2024\\"), "Photos/2024");
    EXPECT_EQ(normalizedRemoteInput(" /Docs/ "), "Docs");
    // Only "/" and space are trimmed; inner repeats and other white space stay.
    EXPECT_EQ(normalizedRemoteInput("\tA//B\n"), "\tA//B\n");
    // Input made up of just slashes and spaces ends as the empty path, the root.
    EXPECT_EQ(normalizedRemoteInput("/ /"), "");
}

TEST(FolderRules, PlanningANewBinding) {
    // Remote paths are compared within one space at a time: Documents is taken in My Drive, yet
    // still free on s1, where Shared is in use.
    const SyncFolderList existing = {binding("/home/u/Docs", std::nullopt, "Documents"),
                                     binding("/home/u/Pics", std::nullopt, "Photos"),
                                     binding("/home/u/Team", "s1", "Shared")};
    const std::vector<DesktopShare> shares = {share("s1"), share("f1", "file", "comment")};
    // With a refusal set, the last three columns are not looked at. Target "gone" is not among the
    // shares, so the plan falls back to My Drive with its "manage" permission.
    struct Case {
        const char* name;
        QString path, target, remote;
        std::optional<QString> refusal;
        std::string remoteName;
        std::optional<std::string> remotePath;
        std::string permission;
    } cases[] = {
        {"inside an existing folder", "/home/u/Docs/x", "my_drive", "Other", texts::localOverlap, "", {}, ""},
        {"containing an existing folder", "/home/u", "my_drive", "Other", texts::localOverlap, "", {}, ""},
        {"sibling with the same start", "/home/u/Docs2", "my_drive", "Other", {}, "My Drive / Other", "Other",
         "manage"},
        {"under a bound remote path", "/home/u/New", "my_drive", "Documents/2024", texts::remoteOverlap, "", {}, ""},
        {"root of a used space", "/home/u/New", "my_drive", "", texts::remoteOverlap, "", {}, ""},
        {"same path in another space", "/home/u/New", "s1", "Documents", {}, "Team (sara) / Documents", "Documents",
         "write"},
        {"backslashes", "/home/u/New", "my_drive", "\\Music\\2024\\", {}, "My Drive / Music/2024", "Music/2024",
         "manage"},
        {"shared file with a path", "/home/u/New", "f1", "x", texts::sharedFileNeedsEmptyPath, "", {}, ""},
        {"shared file without a path", "/home/u/New", "f1", " / ", {}, "Team (sara)", {}, "comment"},
        {"unknown share is My Drive", "/home/u/New", "gone", "Music", {}, "My Drive / Music", "Music", "manage"},
        {"share root taken", "/home/u/New", "s1", "", texts::remoteOverlap, "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BindingPlan plan = planBinding({.chosenPath = c.path,
                                              .existing = existing,
                                              .shares = shares,
                                              .selectedShareID = c.target,
                                              .remotePathInput = c.remote});
        EXPECT_EQ(plan.refusal, c.refusal);
        if (c.refusal) {
            EXPECT_FALSE(plan.binding);
            continue;
        }
        // Without a binding the lines below would read through an empty plan, so this ends the
        // test.
        ASSERT_TRUE(plan.binding);
        EXPECT_EQ(plan.binding->localPath, c.path.toStdString());
        EXPECT_EQ(plan.binding->remoteName, c.remoteName);
        // The input " / " is trimmed to nothing, and the binding then has no remote path instead
        // of an empty one; the label leaves out the slash part too.
        EXPECT_EQ(plan.binding->remotePath, c.remotePath);
        EXPECT_EQ(plan.binding->permission, c.permission);
        const bool onShare = c.target == "s1" || c.target == "f1";
        // A target outside the share list, such as "gone", must leave no share ID behind.
        EXPECT_EQ(plan.binding->shareID, onShare ? std::optional<std::string>(c.target.toStdString()) : std::nullopt);
        EXPECT_TRUE(plan.binding->isEnabled);
        EXPECT_EQ(plan.binding->id.size(), 36u);
    }
}

TEST(FolderRules, DisabledBindingsStillCountForOverlaps) {
    SyncFolderList existing = {binding("/home/u/Docs", std::nullopt, "Documents")};
    existing[0].isEnabled = false;
    const std::vector<DesktopShare> none;
    // Each call collides in one way only: here the remote path is free, in the next the local
    // folder is, so each refusal names the check that raised it.
    EXPECT_EQ(planBinding({"/home/u/Docs", existing, none, "my_drive", "Else"}).refusal, texts::localOverlap);
    EXPECT_EQ(planBinding({"/home/u/Other", existing, none, "my_drive", "Documents"}).refusal, texts::remoteOverlap);
}

TEST(FolderRules, SharePermissionRefresh) {
    SyncFolderList folders = {binding("/a", "s1", std::nullopt, "comment"), binding("/b", "gone", std::nullopt, "view"),
                              binding("/c")};
    const SyncFolderList before = folders;
    // The result tells whether a permission changed: comment to write gives true, and the same
    // list again, further down, gives false.
    EXPECT_TRUE(applySharePermissions(folders, {share("s1", "folder", "write")}));
    EXPECT_EQ(folders[0].permission, "write");
    EXPECT_EQ(folders[0].remoteName, before[0].remoteName);
    EXPECT_EQ(folders[1], before[1]);  // share missing from the list: unchanged, still enabled
    EXPECT_EQ(folders[2], before[2]);
    EXPECT_FALSE(applySharePermissions(folders, {share("s1", "folder", "write")}));
}

TEST(FolderRules, TargetFallsBackToMyDrive) {
    const std::vector<DesktopShare> shares = {share("s1")};
    EXPECT_EQ(validShareTarget("s1", shares), "s1");
    EXPECT_EQ(validShareTarget("s2", shares), "my_drive");
    // My Drive needs no entry in the list, so it holds even when there are no shares.
    EXPECT_EQ(validShareTarget("my_drive", {}), "my_drive");
}

TEST(FolderRules, CanWriteAndReadOnly) {
    for (const char* permission : {"manage", "write"}) EXPECT_TRUE(binding("/a", "s", {}, permission).canWrite());
    // The words are matched exactly: an empty permission or "Write" with a capital gives no write
    // access.
    for (const char* permission : {"comment", "view", "", "Write"})
        EXPECT_FALSE(binding("/a", "s", {}, permission).canWrite()) << permission;
    EXPECT_TRUE(bindingIsReadOnly(binding("/a", "s", {}, "comment")));
    EXPECT_FALSE(bindingIsReadOnly(binding("/a", "s", {}, "write")));
    EXPECT_FALSE(bindingIsReadOnly(binding("/a", std::nullopt, {}, "comment")));  // My Drive never is
}
