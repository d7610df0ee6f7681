// What keeps a quiet listing cheap, against a scripted server: the listing asked for only
// when it changed (If-None-Match / If-Modified-Since, 304), and replies asked for
// compressed, with every bound counted on the decoded bytes.
#include <gtest/gtest.h>

#include <zlib.h>

#include <mutex>

#include "hostile/HostileServer.h"
#include "service/DesktopAPI.h"
#include "service/Limits.h"

using namespace zelu;
using namespace zelu::test;

namespace {

constexpr const char* listingBody =
    R"({"entries":[{"path":"a.txt","type":"file","size_bytes":1,"mtime_ns":5,"etag":"e1"}],"count":1,"user_id":"u","scope":"s"})";

// Counts entries without keeping them. restart() sets the count back to zero, so entries taken
// before it are not added to those that come after.
struct Count final : ListingReceiver {
    std::size_t n = 0;
    void take(RemoteEntry&&) override { ++n; }
    void restart() override { n = 0; }
};

// `text` as one gzip member.
std::string gzipped(const std::string& text) {
    z_stream z{};
    // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its
    // own.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound needs the initialised stream. Its worst-case size lets the single Z_FINISH call
    // below complete, and the string is cut to total_out afterwards.
    std::string out(deflateBound(&z, text.size()) + 64, '\0');
    // The cast only satisfies zlib's non-const pointer type; deflate does not write to its input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Adds the lines after those the reply already has, so the Content-Type from text() stays.
ScriptedReply withHeaders(ScriptedReply reply, std::vector<std::string> lines) {
    reply.headerLines.insert(reply.headerLines.end(), lines.begin(), lines.end());
    return reply;
}

class QuietListing : public ::testing::Test {
protected:
    // The client has to accept the server's own certificate authority. The settings are not tied
    // to one client object, so TearDown puts the defaults back.
    void SetUp() override { Transport::configure({.extraCABundle = server.caFile()}); }
    void TearDown() override { Transport::configure({}); }

    // May be called again between requests to change the answer. script_ starts empty, so a test
    // sets it before its first request.
    void answer(HostileServer::Handler script) {
        std::lock_guard lock(mutex);
        script_ = std::move(script);
    }
    // A new client for each call, so the tests hand a validator from one listing to the next
    // themselves.
    DesktopAPI api() const { return DesktopAPI(server.baseURL(), std::string("tok")); }
    // Meant for use after a call has returned, when its request is sure to be recorded; the list
    // must not be empty.
    RawRequest lastRequest() const { return server.requests().back(); }

    // The mutex and script_ are declared before the server and so destroyed after it, when its
    // destructor has joined the threads that use them.
    std::mutex mutex;
    HostileServer::Handler script_;
    HostileServer server{[this](const RawRequest& r) {
        // Held while the script builds the reply, not while the body is sent, so a slow body does
        // not block answer().
        std::lock_guard lock(mutex);
        return script_(r);
    }};
};

}  // namespace

TEST_F(QuietListing, AnUnchangedListingIsAnsweredNotModifiedAndTakesNothing) {
    answer([](const RawRequest& r) {
        // The first listing carries no condition and gets the 200 with its ETag. The second sends
        // W/"v1" back, weak prefix included, and gets the 304 without a body.
        if (!r.header("If-None-Match").empty() && r.header("If-None-Match")[0] == "W/\"v1\"")
            return ScriptedReply{304, {"ETag: W/\"v1\""}, {}};
        return withHeaders(ScriptedReply::text(200, listingBody), {"ETag: W/\"v1\""});
    });
    Count first;
    ListingOutcome fresh = api().tree(first, {});
    EXPECT_FALSE(fresh.notModified);
    EXPECT_EQ(first.n, 1u);
    ASSERT_EQ(fresh.validator.etag, std::optional<std::string>("W/\"v1\""));
    EXPECT_TRUE(lastRequest().header("If-None-Match").empty());

    // A separate receiver, so its zero shows that the 304 delivered no entry. The validator must
    // come back unchanged, ready for the next listing.
    Count second;
    ListingOutcome again = api().tree(second, fresh.validator);
    EXPECT_TRUE(again.notModified);
    EXPECT_EQ(second.n, 0u);
    EXPECT_EQ(again.validator, fresh.validator);
}

TEST_F(QuietListing, AServiceThatIgnoresTheConditionSendsTheListingAsEver) {
    answer([](const RawRequest&) { return withHeaders(ScriptedReply::text(200, listingBody), {"ETag: \"v2\""}); });
    Count taken;
    // The client holds "v1" and sends it, but the answer is a full 200 with "v2". The entries have
    // to be taken and the new tag has to replace the old.
    ListingOutcome outcome = api().tree(taken, ListingValidator{std::string("\"v1\""), std::nullopt});
    EXPECT_EQ(lastRequest().header("If-None-Match"), std::vector<std::string>{"\"v1\""});
    EXPECT_FALSE(outcome.notModified);
    EXPECT_EQ(taken.n, 1u);
    EXPECT_EQ(outcome.validator.etag, std::optional<std::string>("\"v2\""));
}

TEST_F(QuietListing, LastModifiedServesWhenThereIsNoETag) {
    const std::string stamp = "Sat, 19 Dec 2026 10:00:00 GMT";
    // This script ignores the condition and answers 200 both times; the test is about what the
    // second request carries. The date must go back exactly as it was received.
    answer([&](const RawRequest&) { return withHeaders(ScriptedReply::text(200, listingBody), {"Last-Modified: " + stamp}); });
    Count taken;
    ListingOutcome outcome = api().tree(taken, {});
    ASSERT_EQ(outcome.validator.lastModified, std::optional<std::string>(stamp));
    api().tree(taken, outcome.validator);
    EXPECT_EQ(lastRequest().header("If-Modified-Since"), std::vector<std::string>{stamp});
    EXPECT_TRUE(lastRequest().header("If-None-Match").empty());
}

TEST_F(QuietListing, AValidatorThatCannotBeSentBackIsNotKept) {
    // One tag is a character longer than the limit, the other holds a control character. A \x
    // escape takes all the hex digits that follow, so \x01b is the single byte 0x1B.
    for (const std::string& etag : {std::string(limits::maxValidatorBytes + 1, 'x'), std::string("\"a\x01b\"")}) {
        answer([&](const RawRequest&) { return withHeaders(ScriptedReply::text(200, listingBody), {"ETag: " + etag}); });
        Count taken;
        EXPECT_TRUE(api().tree(taken, {}).validator.empty());
    }
}

TEST_F(QuietListing, NotModifiedUnasked304IsAFailure) {
    // The listing was asked for without a validator, so there is no earlier copy that a 304 could
    // refer to.
    answer([](const RawRequest&) { return ScriptedReply{304, {}, {}}; });
    Count taken;
    EXPECT_THROW(api().tree(taken, {}), APIError);
}

TEST_F(QuietListing, JSONAndListingRepliesAreAskedCompressedAndDecoded) {
    // The script compresses whatever the request asked for, so the Accept-Encoding header is
    // checked separately. The listing and then a plain JSON reply are tried, and each must be
    // decoded before it can be parsed.
    answer([](const RawRequest&) {
        return withHeaders(ScriptedReply::text(200, gzipped(listingBody)), {"Content-Encoding: gzip"});
    });
    Count taken;
    api().tree(taken, {});
    EXPECT_EQ(taken.n, 1u);
    EXPECT_FALSE(lastRequest().header("Accept-Encoding").empty());

    answer([](const RawRequest&) {
        return withHeaders(ScriptedReply::text(200, gzipped(R"({"ok":true,"detail":"x"})")), {"Content-Encoding: gzip"});
    });
    EXPECT_NO_THROW(api().deleteRemote("a.txt", "e"));
    EXPECT_FALSE(lastRequest().header("Accept-Encoding").empty());
}

TEST_F(QuietListing, DownloadsAreNotAskedCompressed) {
    // `sent` lives inside the lambda, and each request builds a new one, so it starts false every
    // time. The single byte matches the Content-Length.
    answer([](const RawRequest&) { return ScriptedReply{200, {"Content-Length: 1"}, [sent = false](std::string& p) mutable {
                                                            if (sent) return false;
                                                            p = "x";
                                                            return sent = true;
                                                        }}; });
    const auto dir = std::filesystem::temp_directory_path() / ("zelu-quiet-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    api().download(RemoteEntry{"a.txt", "file", 1, 1, "e", {}}, dir / "a.txt");
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(lastRequest().header("Accept-Encoding").empty());
}

TEST_F(QuietListing, ACompressionBombEndsAsTooLarge) {
    // A few hundred kilobytes on the wire that decode to four times the reply limit.
    const std::string bomb = gzipped("{\"detail\":\"" + std::string(4 * limits::maxReplyBytes, ' ') + "\"}");
    // The compressed body must be well under the limit, or counting the bytes on the wire could
    // also end the request and the test would prove nothing about decoded bytes.
    ASSERT_LT(bomb.size(), limits::maxReplyBytes / 8);
    answer([&](const RawRequest&) { return withHeaders(ScriptedReply::text(200, bomb), {"Content-Encoding: gzip"}); });
    try {
        api().me();
        // Reached only when me() returns normally. An exception of another type passes the handler
        // below and fails the test as well.
        FAIL() << "a reply decoding past the limit was taken";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::TooLarge);
    }
}
