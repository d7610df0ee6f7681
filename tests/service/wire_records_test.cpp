/*
 * Checks how JSON replies become records and when they are refused with JSONDecodingError. Most
 * tests start from a valid JSON value, change one member and pass it to a record's fromJSON, so
 * the changed member explains the result. Tests about raw text go through json::parseObject, which
 * comes before fromJSON in real decoding and rejects bad syntax, non-objects and excessive
 * nesting. The last tests cover what decoded records offer: write permission, labels, equality and
 * hashing. No state is shared between tests, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "service/WireRecords.h"

using namespace zelu;
using json::Json;

namespace {

// Holds the required members and leaves out the optional resource_id. nlohmann::json turns a
// braced list into an object when each element is a pair starting with a string, hence the nested
// braces.
Json entry(const char* path = "a.txt") {
    return {{"path", path}, {"type", "file"}, {"size_bytes", 3}, {"mtime_ns", 7}, {"etag", "e1"}};
}

Json share(const char* permission = "write") {
    return {{"share_id", "s1"}, {"owner_id", "u2"}, {"name", "Team"}, {"type", "folder"},
            {"permission", permission}, {"size_bytes", 0}, {"mtime_ns", 0}, {"etag", "e"}};
}

}  // namespace

TEST(WireRecords, TreeFailsAsAWholeOnOneBadEntry) {
    Json bad = entry("b.txt");
    bad.erase("etag");
    // The good entry comes first, so the decoder has already met a usable record when it reaches
    // the bad one. It must still throw rather than return a shortened listing.
    Json tree = {{"entries", {entry(), bad}}, {"count", 2}, {"user_id", "u"}, {"scope", "full"}};
    EXPECT_THROW(TreeResponse::fromJSON(tree), JSONDecodingError);
    // Replaces the entries alone and leaves the other members as they were, which shows that the
    // missing etag was the sole cause of the failure.
    tree["entries"] = {entry(), entry("b.txt")};
    EXPECT_EQ(TreeResponse::fromJSON(tree).entries.size(), 2u);
}

TEST(WireRecords, IntegerFieldsTakeOnlyWholeNumbersInRange) {
    struct Case {
        Json value;
        bool ok;
        std::int64_t expected;
    };
    // The limits are parsed from text because some do not fit a C++ integer literal.
    // -9223372036854775809 is one below INT64_MIN, so the parser stores it as a double, which
    // rounds to exactly -2^63. A range check that accepted that double would return INT64_MIN for
    // a number that was never sent. The true INT64_MIN parses as an integer and passes.
    const Case cases[] = {
        {Json(42), true, 42},
        {Json(-5), true, -5},
        {Json(5.0), true, 5},
        {Json(9223372036854775807LL), true, INT64_MAX},
        {Json::parse("9223372036854775808"), false, 0},
        {Json::parse("-9223372036854775808"), true, INT64_MIN},
        {Json::parse("-9223372036854775809"), false, 0},
        {Json::parse("-9223372036854777856"), false, 0},
        {Json(5.5), false, 0},
        {Json("42"), false, 0},
        {Json(true), false, 0},
        {Json(nullptr), false, 0},
        {Json::parse("1e300"), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        Json e = entry();
        e["size_bytes"] = c.value;
        if (c.ok)
            EXPECT_EQ(RemoteEntry::fromJSON(e).size_bytes, c.expected);
        else
            EXPECT_THROW(RemoteEntry::fromJSON(e), JSONDecodingError);
    }
}

TEST(WireRecords, OptionalFieldsKeepAbsenceApartFromEmpty) {
    Json e = entry();
    EXPECT_FALSE(RemoteEntry::fromJSON(e).resource_id.has_value());
    // Null counts as absent, the empty string below counts as a value, and a wrong type is an
    // error instead of being treated as absent.
    e["resource_id"] = nullptr;
    EXPECT_FALSE(RemoteEntry::fromJSON(e).resource_id.has_value());
    e["resource_id"] = "";
    EXPECT_EQ(RemoteEntry::fromJSON(e).resource_id, std::optional<std::string>(""));
    e["resource_id"] = 5;
    EXPECT_THROW(RemoteEntry::fromJSON(e), JSONDecodingError);

    PairStatus status = PairStatus::fromJSON({{"status", "pending"}});
    EXPECT_EQ(status.status, "pending");
    EXPECT_FALSE(status.access_token);
    EXPECT_FALSE(status.device_name);
}

TEST(WireRecords, RequiredFieldsTheClientNeverReadsAreStillRequired) {
    // Only sync_scope is missing, so adding it below is enough to make the same object decode.
    Json me = {{"user_id", "u"}, {"device_id", "d"}, {"device_name", "n"}, {"quota", 10}, {"used_space", 1}};
    EXPECT_THROW(DesktopMe::fromJSON(me), JSONDecodingError);
    me["sync_scope"] = "full";
    EXPECT_EQ(DesktopMe::fromJSON(me).quota, 10);

    // The count is required even for an empty list; it is not worked out from the array.
    EXPECT_THROW(SharesResponse::fromJSON({{"shares", Json::array()}}), JSONDecodingError);
    EXPECT_TRUE(SharesResponse::fromJSON({{"shares", Json::array()}, {"count", 0}}).shares.empty());
}

TEST(WireRecords, ErrorBodiesDecodeOnlyAsObjects) {
    APIMessage m = APIMessage::fromJSON(json::parseObject(R"({"detail":"nope"})"));
    EXPECT_EQ(m.detail, std::optional<std::string>("nope"));
    EXPECT_FALSE(m.ok || m.path || m.etag);
    // This is valid JSON, but not an object. It raises the same exception type as the HTML page
    // and the empty body below, so callers have one type to catch.
    EXPECT_THROW(json::parseObject(R"(["detail"])"), JSONDecodingError);
    EXPECT_THROW(json::parseObject("<html>oops</html>"), JSONDecodingError);
    EXPECT_THROW(json::parseObject(""), JSONDecodingError);
}

TEST(WireRecords, ParsingStopsAtTheNestingLimitWithTheDecodingError) {
    // Levels counted from the reply object itself: {"a": + (levels - 1) containers.
    auto body = [](int levels, char open, char close) {
        // With levels = 3 this builds {"a":[[0]]} for '[' and {"a":{"k":{"k":1}}} for '{'. The
        // loops start at 1 because the outer object is already the first level.
        const std::string opener = open == '[' ? "[" : "{\"k\":";
        std::string text = "{\"a\":";
        for (int i = 1; i < levels; ++i) text += opener;
        text += open == '[' ? "0" : "1";
        for (int i = 1; i < levels; ++i) text += close;
        return text + "}";
    };
    struct Case {
        int levels;
        char open, close;
        bool ok;
    };
    // 512 and 513 mark the limit from both sides, and arrays and objects must count alike. At
    // 60000 levels the parser must still stop with the ordinary error, however much nesting
    // follows.
    const Case cases[] = {{512, '[', ']', true},   {513, '[', ']', false}, {512, '{', '}', true},
                          {513, '{', '}', false},  {60'000, '[', ']', false}, {60'000, '{', '}', false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + c.open);
        const std::string text = body(c.levels, c.open, c.close);
        if (c.ok) {
            EXPECT_TRUE(json::parseObject(text).is_object());
            continue;
        }
        try {
            json::parseObject(text);
            ADD_FAILURE() << "accepted";
        } catch (const JSONDecodingError& e) {
            EXPECT_STREQ(e.what(), "JSON decoding failed: the reply is nested deeper than 512 levels");
        }
    }
}

TEST(WireRecords, UploadStatusElementsAreIntegers) {
    EXPECT_EQ(UploadStatus::fromJSON({{"received", {0, 2}}}).received, (std::vector<std::int64_t>{0, 2}));
    // One string among the numbers rejects the whole list, even though its digits would convert.
    EXPECT_THROW(UploadStatus::fromJSON({{"received", {0, "2"}}}), JSONDecodingError);
}

TEST(WireRecords, KindAndPermissionAreCaseSensitive) {
    struct Case {
        const char* permission;
        const char* label;
        bool canWrite;
    };
    // A permission that is not an exact match falls back to the least access: "Manage" and "WRITE"
    // get the view-only label and cannot write.
    const Case cases[] = {{"manage", "مدیریت", true},   {"write", "ویرایش", true},
                          {"comment", "نظرگذاری", false}, {"view", "فقط مشاهده", false},
                          {"Manage", "فقط مشاهده", false}, {"WRITE", "فقط مشاهده", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.permission);
        DesktopShare s = DesktopShare::fromJSON(share(c.permission));
        EXPECT_EQ(s.permissionLabel(), c.label);
        EXPECT_EQ(s.canWrite(), c.canWrite);
    }
    Json e = entry();
    // An unrecognised type still decodes without error; it just does not count as a directory.
    for (const char* type : {"Folder", "dir", "FOLDER"}) {
        e["type"] = type;
        EXPECT_FALSE(RemoteEntry::fromJSON(e).isDirectory()) << type;
    }
    e["type"] = "folder";
    EXPECT_TRUE(RemoteEntry::fromJSON(e).isDirectory());
}

TEST(WireRecords, EqualityAndHashCoverEveryField) {
    RemoteEntry a = RemoteEntry::fromJSON(entry());
    RemoteEntry b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<RemoteEntry>{}(a), std::hash<RemoteEntry>{}(b));
    // Changes resource_id from absent to empty. Equality must tell these apart, or a change
    // between them would go unnoticed.
    b.resource_id = "";
    EXPECT_NE(a, b);
    // The set uses the hash and then equality, so both records stay only if equality separates
    // them, even should their hashes collide.
    std::unordered_set<RemoteEntry> entries{a, b};
    EXPECT_EQ(entries.size(), 2u);

    DesktopShare s = DesktopShare::fromJSON(share());
    DesktopShare t = s;
    t.etag = "other";
    EXPECT_NE(s, t);
    // The repeated `s` collapses into one element and `t`, which differs only in its etag, stays
    // separate, giving 2.
    EXPECT_EQ(std::unordered_set<DesktopShare>({s, s, t}).size(), 2u);
    EXPECT_EQ(s.id(), "s1");
}
