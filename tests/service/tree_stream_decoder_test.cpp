// The streaming listing decoder against the document decoder, body by body: both must
// accept the same bodies with the same records, and reject the same ones with the same text.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "service/TreeStreamDecoder.h"

using namespace zelu;

namespace {

// Either the decoded reply or the JSONDecodingError text; anything else escapes and fails the test.
using Outcome = std::variant<TreeResponse, std::string>;

// Lets both decoders be called through one path that turns the outcome into a value. The variant's
// index then says whether the body was accepted, and the string alternative holds the exact text
// to compare.
template <class Decode>
Outcome run(Decode decode) {
    try {
        return decode();
    } catch (const JSONDecodingError& e) {
        return std::string(e.what());
    }
}

std::string entry(const std::string& fields) { return "{" + fields + "}"; }

// The members an entry must have, without braces or outer commas, so that a case can put more
// members before or after them and let entry() close the object.
const std::string kGood = R"("path":"a/b.txt","type":"file","size_bytes":3,"mtime_ns":1000,"etag":"e1")";
// The members a reply needs besides "entries". The count stays 1 even in bodies with no entries or
// two, and those are accepted, so "count" is not checked against the length of the array.
const std::string kTail = R"("count":1,"user_id":"u1","scope":"home")";

// Pastes its arguments in as raw text, so a case can pass several entries, none, or something that
// is not an entry. The tail must not be empty, because a comma is written before it.
std::string reply(const std::string& entries, const std::string& tail = kTail) {
    return "{\"entries\":[" + entries + "]," + tail + "}";
}

// The depth both decoders accept, counting the reply object itself as one level. So nested(511)
// reaches 512 levels and passes, while nested(512) reaches 513 and is refused.
constexpr int kMaxDepth = 512;

// A listing with `levels` arrays nested inside an unknown member of the reply object.
std::string nested(int levels) {
    // The deep member comes before "entries" and the rest of the body is valid, so depth is the
    // one thing that can get it refused.
    return "{\"x\":" + std::string(levels, '[') + std::string(levels, ']') + ",\"entries\":[" + entry(kGood) + "]," +
           kTail + "}";
}

// `entries` is compared only when the body is accepted, so rejected cases leave it at 0.
struct Case {
    const char* name;
    std::string body;
    bool accepted;
    std::size_t entries = 0;
};

std::vector<Case> cases() {
    // 5.0 is a floating-point token with a whole value, which must decode as the integer 5. The
    // fractional cases further down must be refused.
    const std::string second = entry(R"("path":"d","type":"folder","size_bytes":0,"mtime_ns":5.0,"etag":"e2")");
    // Two groups restrict when the streaming side may report a bad field. With duplicate keys the
    // last value counts, so `"entries":[{"bad":1}],"entries":[]` is accepted with 0 entries and
    // the first array's error has to be dropped. When broken JSON follows a bad entry, the
    // document decoder parses the whole body before looking at fields, so the syntax error is the
    // text both must give.
    return {
        {"two entries, one a folder with a whole-number float", reply(entry(kGood) + "," + second), true, 2},
        {"empty entries", reply(""), true, 0},
        {"resource_id present", reply(entry(kGood + R"(,"resource_id":"r9")")), true, 1},
        {"resource_id null", reply(entry(kGood + R"(,"resource_id":null)")), true, 1},
        {"unknown nested keys at every level",
         R"({"x":{"entries":[1,{"a":[]}]},"entries":[{"extra":{"path":5,"k":[[{}]]},)" + kGood +
             R"(,"more":[1,"s",null]}],"meta":[{"count":"no"}],)" + kTail + "}",
         true, 1},
        {"duplicate entry key: the last good value wins", reply(entry(R"("size_bytes":"x",)" + kGood)), true, 1},
        {"duplicate entry key: the last bad value wins", reply(entry(kGood + R"(,"size_bytes":"x")")), false},
        {"duplicate entries key: the last array wins", R"({"entries":[{"bad":1}],"entries":[],)" + kTail + "}", true,
         0},
        {"duplicate entries key: a good first array is replaced", R"({"entries":[)" + entry(kGood) + R"(],"entries":[],)" + kTail + "}",
         true, 0},
        {"duplicate entries key: a bad last value wins", R"({"entries":[],"entries":[5],)" + kTail + "}", false},
        {"duplicate top-level key", reply(entry(kGood), kTail + R"(,"count":7)"), true, 1},
        {"negative and extreme integers",
         reply(entry(R"("path":"p","type":"file","size_bytes":9223372036854775807,"mtime_ns":-9223372036854775808,)"
                     R"("etag":"e")")),
         true, 1},
        {"missing etag in the second entry",
         reply(entry(kGood) + "," + entry(R"("path":"q","type":"file","size_bytes":1,"mtime_ns":1)")), false},
        {"fractional integer", reply(entry(R"("path":"p","type":"f","size_bytes":5.5,"mtime_ns":1,"etag":"e")")),
         false},
        {"integer as string digits",
         reply(entry(R"("path":"p","type":"f","size_bytes":"5","mtime_ns":1,"etag":"e")")), false},
        {"integer 2^63", reply(entry(R"("path":"p","type":"f","size_bytes":9223372036854775808,"mtime_ns":1,"etag":"e")")),
         false},
        {"integer just below int64",
         reply(entry(R"("path":"p","type":"f","size_bytes":-9223372036854775809,"mtime_ns":1,"etag":"e")")), false},
        {"nesting at the limit in an unknown member", nested(kMaxDepth - 1), true, 1},
        {"nesting one past the limit in an unknown member", nested(kMaxDepth), false},
        {"nesting far past the limit", nested(60'000), false},
        {"invalid JSON before the nesting limit is reached", "{\"x\":[[[}" + std::string(600, '['), false},
        {"integer 1e300", reply(entry(R"("path":"p","type":"f","size_bytes":1,"mtime_ns":1e300,"etag":"e")")), false},
        {"number beyond double", reply(entry(R"("path":"p","type":"f","size_bytes":1e400,"mtime_ns":1,"etag":"e")")),
         false},
        {"null required string", reply(entry(R"("path":null,"type":"f","size_bytes":1,"mtime_ns":1,"etag":"e")")), false},
        {"required string of another type",
         reply(entry(R"("path":["p"],"type":"f","size_bytes":1,"mtime_ns":1,"etag":"e")")), false},
        {"resource_id of another type", reply(entry(kGood + R"(,"resource_id":{"id":1})")), false},
        {"entry not an object", reply(entry(kGood) + ",[1]"), false},
        {"entries not an array", R"({"entries":{},)" + kTail + "}", false},
        {"entries null", R"({"entries":null,)" + kTail + "}", false},
        {"entries missing", "{" + kTail + "}", false},
        {"count missing", reply(entry(kGood), R"("user_id":"u1","scope":"home")"), false},
        {"count fractional", reply(entry(kGood), R"("count":1.5,"user_id":"u1","scope":"home")"), false},
        {"scope null", reply(entry(kGood), R"("count":1,"user_id":"u1","scope":null)"), false},
        {"top level an array", "[" + entry(kGood) + "]", false},
        {"top level a string", R"("entries")", false},
        {"invalid JSON after a bad entry", reply(entry(R"("path":1)")) + ",", false},
        {"truncated body", reply(entry(kGood)).substr(0, 40), false},
        {"trailing content", reply(entry(kGood)) + " {}", false},
        {"empty body", "", false},
    };
}

// Compares member by member with EXPECT, so one run reports each member that differs instead of
// stopping at the first.
void expectSame(const TreeResponse& a, const TreeResponse& b) {
    EXPECT_EQ(a.entries, b.entries);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.user_id, b.user_id);
    EXPECT_EQ(a.scope, b.scope);
}

// Decodes through a receiver, whose entries stand in for the response's, from pieces of
// the body `pieceSize` bytes long, so that tokens straddle the pieces' edges.
TreeResponse decodeThroughReceiver(const std::string& text, std::size_t pieceSize) {
    struct Collect final : ListingReceiver {
        std::vector<RemoteEntry> entries;
        void take(RemoteEntry&& entry) override { entries.push_back(std::move(entry)); }
        // A repeated "entries" key replaces the earlier array, but its entries may already have
        // been delivered. Without this clearing, a good first array followed by an empty one would
        // leave one entry instead of none.
        void restart() override { entries.clear(); }
    } collected;
    std::size_t offset = 0;
    // Hands out views into `text` without copying, so `text` must outlive the decode. A body of 10
    // bytes with pieceSize 7 gives pieces of 7, 3 and then 0 bytes. Further calls keep returning
    // an empty piece, because substr accepts an offset equal to the length; that empty piece is
    // the sign of the end.
    auto next = [&] {
        const std::string_view piece = std::string_view(text).substr(offset, pieceSize);
        offset += piece.size();
        return piece;
    };
    TreeResponse tree = decodeTreeResponse(next, &collected);
    // Entries must go to the receiver alone. This has to be checked before the move below, which
    // would overwrite any that were also left in the response.
    EXPECT_TRUE(tree.entries.empty());
    tree.entries = std::move(collected.entries);
    return tree;
}

}  // namespace

// Decodes each body three ways: streamed from the whole text, parsed as a document, and streamed
// in pieces to a receiver. The document decoder supplies the expected records and error text,
// while `accepted` and `entries` are stated separately, so a mistake shared by both decoders still
// shows.
TEST(TreeStreamDecoder, AgreesWithTheDocumentDecoderOnEveryBody) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        Outcome streamed = run([&] { return decodeTreeResponse(c.body); });
        Outcome document = run([&] { return TreeResponse::fromJSON(json::parseObject(c.body)); });
        // Must be an ASSERT: the std::get calls below throw if the two outcomes hold different
        // alternatives.
        ASSERT_EQ(streamed.index(), document.index());
        // Size 1 cuts inside every token longer than one byte, 7 puts the cuts at shifting places,
        // and size() + 1 delivers the whole body as a single piece.
        for (std::size_t pieceSize : {std::size_t(1), std::size_t(7), c.body.size() + 1}) {
            SCOPED_TRACE(pieceSize);
            Outcome received = run([&] { return decodeThroughReceiver(c.body, pieceSize); });
            ASSERT_EQ(received.index(), document.index());
            if (auto* t = std::get_if<TreeResponse>(&received)) {
                expectSame(*t, std::get<TreeResponse>(document));
            } else {
                EXPECT_EQ(std::get<std::string>(received), std::get<std::string>(document));
            }
        }
        if (auto* s = std::get_if<std::string>(&streamed)) {
            EXPECT_FALSE(c.accepted) << *s;
            EXPECT_EQ(*s, std::get<std::string>(document));
            // rfind with position 0 can match only at the start, so this checks the prefix without
            // searching the rest of the text.
            EXPECT_EQ(s->rfind("JSON decoding failed: ", 0), 0u) << *s;
        } else {
            ASSERT_TRUE(c.accepted);
            const TreeResponse& t = std::get<TreeResponse>(streamed);
            EXPECT_EQ(t.entries.size(), c.entries);
            expectSame(t, std::get<TreeResponse>(document));
        }
    }
}

// Compares with literal values rather than with the other decoder, so a field that both dropped or
// mixed up would be noticed here.
TEST(TreeStreamDecoder, KeepsEveryFieldAndAbsenceOfTheOptionalOne) {
    // The second entry has a negative whole-number float, expected as -5, and a null resource_id,
    // expected to be the same as a missing one.
    TreeResponse t = decodeTreeResponse(
        reply(entry(kGood + R"(,"resource_id":"r9")") + "," +
                  entry(R"("path":"d","type":"folder","size_bytes":0,"mtime_ns":-5.0,"etag":"e2","resource_id":null)"),
              R"("count":2,"user_id":"u1","scope":"share")"));
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0], (RemoteEntry{"a/b.txt", "file", 3, 1000, "e1", "r9"}));
    EXPECT_EQ(t.entries[1], (RemoteEntry{"d", "folder", 0, -5, "e2", std::nullopt}));
    EXPECT_TRUE(t.entries[1].isDirectory());
    EXPECT_EQ(t.count, 2);
    EXPECT_EQ(t.user_id, "u1");
    EXPECT_EQ(t.scope, "share");
}
