// Keys under canonical equivalence and their order, the safety valve for remote paths,
// and how a listing and a scan become the pass's keyed views.
#include <gtest/gtest.h>

#include <algorithm>

#include "service/TreeStreamDecoder.h"
#include "sync/pass/PassViews.h"
#include "sync/records/PathKeys.h"
#include "sync/records/NameRule.h"

namespace zelu {
namespace {

const std::string composed = "caf\xC3\xA9";       // é as one scalar
const std::string decomposed = "cafe\xCC\x81";    // e + U+0301

// The composed form is the key, and it is applied to each piece of a path, so two listings that
// spell one name differently meet on one map entry. Case is kept: a and A are two keys.
TEST(PathKeys, CanonicallyEquivalentSpellingsAreOneKey) {
    EXPECT_EQ(pathKey(decomposed), composed);
    EXPECT_EQ(pathKey(composed), composed);
    EXPECT_EQ(pathKey(decomposed + "/" + decomposed + ".txt"), composed + "/" + composed + ".txt");
    EXPECT_TRUE(sameText(composed, decomposed));
    EXPECT_FALSE(sameText("a", "A"));
    EXPECT_TRUE(isComposedKey("plain/ascii"));
    EXPECT_FALSE(isComposedKey(decomposed));
    EXPECT_EQ(pathKey("\xFF\xFE"), "\xFF\xFE");  // not UTF-8: its own key
}

TEST(PathKeys, KeysSortByUnicodeScalarValues) {
    // Plain std::string order compares bytes, and for UTF-8 that is scalar order. UTF-16 units
    // would differ: the emoji starts with the surrogate D83D and would land before FB01. The dot
    // (2E) is below the slash (2F), so a.txt comes before a/b.txt.
    const std::string eAcute = pathKey("e\xCC\x81");  // U+00E9
    const std::string fi = "\xEF\xAC\x81";           // U+FB01
    const std::string emoji = "\xF0\x9F\x98\x80";   // U+1F600: after U+FB01 by scalar value
    std::vector<std::string> keys = {"a/b.txt", emoji, "a.txt", "B.txt", fi, eAcute, "z"};
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"B.txt", "a.txt", "a/b.txt", "z", eAcute, fi, emoji}));
}

TEST(PathKeys, DepthCountsNonEmptyPieces) {
    EXPECT_EQ(pathDepth("a"), 1);
    EXPECT_EQ(pathDepth("a/b/c"), 3);
    EXPECT_EQ(pathDepth(""), 0);
    // Leading, doubled and trailing slashes add no piece, so this counts a and b.
    EXPECT_EQ(pathDepth("/a//b/"), 2);
}

TEST(NameRule, OneRuleForListedPathsAndLocalNames) {
    struct Case {
        std::string path;
        NameFault fault;
    };
    // The NUL case is built with an explicit length of 3, since the bare literal would end at the
    // NUL and read as a plain a. The split literal after \x01 keeps the b from being taken as a
    // further hex digit.
    const std::vector<Case> cases = {
        {"a", NameFault::None}, {"a/b.txt", NameFault::None}, {"..a", NameFault::None}, {"a..", NameFault::None},
        {".hidden", NameFault::None}, {composed + "/x", NameFault::None}, {"with space/and-dash", NameFault::None},
        // "/" is the only separator: these are ordinary characters of one name.
        {"a\\..\\b", NameFault::None}, {"d\\e/f", NameFault::None}, {"c:/x:y", NameFault::None}, {"?*<>|\"", NameFault::None},
        {"", NameFault::NoName}, {"..", NameFault::NoName}, {".", NameFault::NoName}, {"a/../b", NameFault::NoName},
        {"a/./b", NameFault::NoName}, {"a/..", NameFault::NoName}, {"/etc/passwd", NameFault::NoName},
        {"a//b", NameFault::NoName}, {"a/", NameFault::NoName},
        {std::string("a\0b", 3), NameFault::ControlCharacter}, {"a\x01" "b", NameFault::ControlCharacter},
        {"a\nb", NameFault::ControlCharacter}, {"a\x7F", NameFault::ControlCharacter},
        {"a\xC2\x85" "b", NameFault::ControlCharacter},  // C1 control (NEL)
        {"\xFF", NameFault::NotUTF8}, {"a\xC3", NameFault::NotUTF8}, {"ok/\xED\xA0\x80", NameFault::NotUTF8},  // a surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shownName(c.path));
        EXPECT_EQ(pathFault(c.path), c.fault);
        EXPECT_EQ(isSafeRemotePath(c.path), c.fault == NameFault::None);
        // A name of one piece meets the same rule locally.
        if (c.path.find('/') == std::string::npos) {
            EXPECT_EQ(nameFault(c.path), c.fault);
        }
    }
}

TEST(NameRule, ShownNamesArePrintableUTF8) {
    EXPECT_EQ(shownName("plain/é.txt"), "plain/é.txt");
    // Controls map to their pictures at 2400 plus the byte: 0A gives 240A and 01 gives 2401. DEL
    // has its own picture at 2421.
    EXPECT_EQ(shownName("a\nb\x01" "c\x7F"), "a\u240Ab\u2401c\u2421");
    // A C1 control is valid UTF-8 but is shown without a picture, so its two bytes become one
    // replacement character, as does the lone FF.
    EXPECT_EQ(shownName("bad-\xFF-\xC2\x85."), "bad-\uFFFD-\uFFFD.");
    EXPECT_EQ(shownName("cut\xC3"), "cut\uFFFD");
}

RemoteEntry remoteEntry(std::string path, std::string type = "file", std::string etag = "e") {
    RemoteEntry entry;
    entry.path = std::move(path);
    entry.type = std::move(type);
    entry.etag = std::move(etag);
    return entry;
}

TEST(PassViews, ListingKeepsTheFirstOfRepeatedPathsAndHidesUnsafeAndExcludedOnes) {
    // Nine entries leave three items. The second b and the decomposed spelling lose to earlier
    // entries with the same key, two paths are unsafe, and two are excluded from the view.
    RemoteView view = gatherRemote({
        remoteEntry("b", "file", "first"), remoteEntry("a", "folder"), remoteEntry("b", "file", "second"),
        remoteEntry(composed, "file", "nfc"), remoteEntry(decomposed, "file", "nfd"),
        remoteEntry("../escape"), remoteEntry("a/.DS_Store"), remoteEntry(".zelu-conflicts/x"),
        remoteEntry("/abs"),
    });
    EXPECT_EQ(view.items.size(), 3u);
    EXPECT_EQ(view.find("b")->etag, "first");
    EXPECT_EQ(view.find(composed)->etag, "nfc");
    EXPECT_EQ(view.find(composed)->path, composed);
    // The order is the zero-based place in the listing, not in the sorted map: b arrived first, so
    // a has 1.
    EXPECT_EQ(view.items.at("a").order, 1u);
    EXPECT_EQ(view.unsafePaths, (std::vector<std::string>{"../escape", "/abs"}));
    EXPECT_EQ(view.find("a/.DS_Store"), nullptr);
    // Although find returns null for a/.DS_Store, the folder is not empty remotely, and treating
    // it as empty could lose that item.
    EXPECT_TRUE(view.holdsContentBelow("a")) << "hidden items still count as content";
}

TEST(PassViews, ContentBelowAFolderIsOnlyWhatLiesUnderIt) {
    // Names that merely start with a are not below it; the match needs the slash. A subfolder
    // counts as content by itself, as x/y does for x, until it is passed in the set of keys to
    // leave out.
    RemoteView view = gatherRemote({remoteEntry("a", "folder"), remoteEntry("a-b"), remoteEntry("ab"),
                                    remoteEntry("x", "folder"), remoteEntry("x/y", "folder")});
    EXPECT_FALSE(view.holdsContentBelow("a"));
    EXPECT_TRUE(view.holdsContentBelow("x"));
    EXPECT_FALSE(view.holdsContentBelow("x", {"x/y"})) << "a folder deleted in this phase is no content";
    EXPECT_FALSE(view.holdsContentBelow("x/y"));
}

TEST(PassViews, ContentBelowAListedItemIsFoundPastTheKeysThatSortBetween) {
    // "a-0" and the like sort between "a" and "a/x" ('-' is below '/'): few or many of them.
    for (int between : {0, 3, 20}) {
        SCOPED_TRACE(between);
        std::vector<RemoteEntry> listing = {remoteEntry("a"), remoteEntry("b")};
        for (int i = 0; i < between; ++i) listing.push_back(remoteEntry("a-" + std::to_string(i)));
        listing.push_back(remoteEntry("a/x"));
        const RemoteView view = gatherRemote(listing);
        // Each key asked for exists, so lower_bound lands on the item itself and not on its
        // successor.
        auto at = [&](std::string_view key) { return view.items.lower_bound(key); };
        // With three in between the order is a, a-0, a-1, a-2, a/x, b. Looking at just the next
        // item would stop at a-0 and miss a/x.
        EXPECT_TRUE(view.holdsContentBelow(at("a")));
        EXPECT_FALSE(view.holdsContentBelow(at("b")));
        EXPECT_FALSE(view.holdsContentBelow(at("a/x")));
        if (between > 0) {
            EXPECT_FALSE(view.holdsContentBelow(at("a-0")));
        }
    }
}

// The count a listing names before its entries only sizes the view; any count, however
// far from the truth, gives the same view.
TEST(PassViews, AListingsOwnCountIsOnlyAHint) {
    const std::string entries = R"({"path":"b","type":"file","size_bytes":1,"mtime_ns":1,"etag":"e"},)"
                                R"({"path":"a","type":"folder","size_bytes":0,"mtime_ns":1,"etag":"f"})";
    // The fifth count is 2 to the power 62: reserving room for that many entries would fail, so it
    // cannot be taken literally. A negative count is accepted too.
    const std::vector<std::pair<std::string, bool>> counts = {
        {"0", true}, {"1", true}, {"2", true}, {"-5", true}, {"4611686018427387904", true},
        {"1e300", false}, {"\"x\"", false},  // no count at all: the reply fails, as it would without the hint
    };
    for (const auto& [count, valid] : counts) {
        SCOPED_TRACE(count);
        const std::string body = R"({"count":)" + count + R"(,"entries":[)" + entries + R"(],"user_id":"u","scope":"s"})";
        bool given = false;
        // Hands over the whole body as one piece, then an empty view, which ends the input. The
        // view points into body, so body must outlive the decoding.
        auto next = [&] {
            const std::string_view piece = given ? std::string_view() : std::string_view(body);
            given = true;
            return piece;
        };
        RemoteGathering gathering;
        if (!valid) {
            EXPECT_THROW(decodeTreeResponse(next, &gathering), JSONDecodingError);
            continue;
        }
        decodeTreeResponse(next, &gathering);
        const RemoteView view = gathering.finish();
        EXPECT_EQ(view.items.size(), 2u);
        EXPECT_EQ(view.find("a")->etag, "f");
    }
}

TEST(PassViews, LocalSpellingsMeetOnTheirComposedKey) {
    LocalSnapshot snapshot;
    snapshot[decomposed] = LocalEntry{decomposed, true, 0, 1};
    snapshot[decomposed + "/f"] = LocalEntry{decomposed + "/f", false, 3, 2};
    snapshot["plain"] = LocalEntry{"plain", false, 1, 1};
    LocalView view = keyLocal(snapshot);
    ASSERT_EQ(view.size(), 3u);
    EXPECT_EQ(view.at(composed).path, decomposed) << "the disk's spelling stays with the entry";
    EXPECT_EQ(view.at(composed + "/f").path, decomposed + "/f");

    snapshot[composed] = LocalEntry{composed, false, 9, 9};  // both spellings on disk
    view = keyLocal(snapshot);
    // By bytes the decomposed spelling sorts first (65 against C3 at the fourth byte), so the
    // first spelling in order would be the wrong winner here.
    EXPECT_EQ(view.at(composed).path, composed) << "the spelling that is the key wins";
}

TEST(PassViews, BaselineSpellingsMeetOnTheirComposedKey) {
    // ệ: dot below then circumflex is the canonical order of the marks, the other order
    // is not; both compose to one letter.
    const std::string canonicalMarks = "e\xCC\xA3\xCC\x82", swappedMarks = "e\xCC\x82\xCC\xA3";
    const std::string letter = pathKey(canonicalMarks);
    ASSERT_EQ(pathKey(swappedMarks), letter);
    auto loaded = [](const std::vector<std::string>& paths) {
        SyncManifest m;
        // The signature carries the spelling it was stored under, so the checks below can tell
        // which entry survived the merge.
        for (const std::string& path : paths) m.entries[path] = {"f:1:" + path, "e", false};
        BaselineView view;
        for (const auto& [path, entry] : m.entries) addBaseline(view, path, entry);
        return view;
    };
    struct Case {
        std::vector<std::string> spellings;
        std::string winner;
    };
    // Neither mark order is the key in the third case, so bytes decide: after e and CC, 82 is
    // below A3 and the swapped order wins. Adding the composed letter in the fourth case beats
    // both.
    for (const Case& c : {Case{{decomposed}, decomposed}, Case{{decomposed, composed}, composed},
                          Case{{canonicalMarks, swappedMarks}, swappedMarks},
                          Case{{canonicalMarks, swappedMarks, letter}, letter}}) {
        SCOPED_TRACE(c.winner);
        BaselineView entries = loaded(c.spellings);
        entries.add("plain", {"d:0:0", "p", true});
        BaselineView view = keyBaseline(entries);
        ASSERT_EQ(view.size(), 2u);
        EXPECT_EQ(view.at(pathKey(c.winner)).localSignature, "f:1:" + c.winner)
            << "the spelling that is the key wins, else the first in byte order";
        EXPECT_TRUE(view.at("plain").isDirectory);
    }
}

}  // namespace
}  // namespace zelu
