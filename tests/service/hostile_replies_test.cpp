// The service client against a hostile server: every reply below is one that a broken
// or compromised service (or a proxy in the way) could send. Each must end in a clear
// error, in bounded time and memory, with nothing sent that the client did not mean.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>

#include "hostile/HostileServer.h"
#include "service/DesktopAPI.h"
#include "service/Limits.h"
#include "service/ServiceTexts.h"

using namespace zelu;
using namespace zelu::test;
using namespace std::chrono_literals;

namespace {

// Runs a server whose script can be swapped between requests, and turns the outcome of a call into
// text, so that one comparison checks both the type of the failure and its message or kind.
class HostileReplies : public ::testing::Test {
protected:
    void SetUp() override {
        // The client has to accept the server's certificate authority, or each call would fail in
        // the TLS handshake before a script ran.
        Transport::configure({.extraCABundle = server.caFile()});
    }
    void TearDown() override { Transport::configure({}); }

    // The lock keeps a connection thread from running the old script while it is being replaced.
    // Scripts that capture test variables by reference must not be used after those are gone.
    void answer(std::function<ScriptedReply(const RawRequest&)> script) {
        std::lock_guard lock(mutex);
        script_ = std::move(script);
    }
    DesktopAPI api() const { return DesktopAPI(server.baseURL(), std::string("tok")); }

    // What `call` failed with: "APIError: <text>", "JSONDecodingError", "TransportError: <kind>".
    static std::string failureOf(const std::function<void()>& call) {
        // An exception of another type is not caught here and fails the test itself.
        try {
            call();
        } catch (const APIError& e) {
            return "APIError: " + e.message();
        } catch (const JSONDecodingError&) {
            return "JSONDecodingError";
        } catch (const TransportError& e) {
            // The kind is written as its enum number, the same form that kindText() builds for the
            // expected side.
            return "TransportError: " + std::to_string(static_cast<int>(e.kind()));
        }
        // Returned as text, so a call that wrongly succeeds shows up plainly in the failed
        // comparison.
        return "no failure";
    }

    static std::string kindText(TransportError::Kind kind) {
        return "TransportError: " + std::to_string(static_cast<int>(kind));
    }

    std::mutex mutex;
    // Tests that never call answer() get this reply, an empty JSON object with status 200.
    std::function<ScriptedReply(const RawRequest&)> script_ = [](const RawRequest&) {
        return ScriptedReply::text(200, "{}");
    };
    // Declared last, so it is destroyed first and joins its threads while the mutex and script_
    // still exist.
    HostileServer server{[this](const RawRequest& r) {
        std::lock_guard lock(mutex);
        return script_(r);
    }};
};

// Every JSON-decoding endpoint, named for the messages.
const std::vector<std::pair<const char*, std::function<void(const DesktopAPI&)>>>& jsonCalls() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const std::vector<std::pair<const char*, std::function<void(const DesktopAPI&)>>> calls = {
        {"me", [](const DesktopAPI& a) { a.me(); }},
        {"shares", [](const DesktopAPI& a) { a.shares(); }},
        {"pairStart", [](const DesktopAPI& a) { a.pairStart("laptop"); }},
        {"pairStatus", [](const DesktopAPI& a) { a.pairStatus("p1"); }},
        {"tree", [](const DesktopAPI& a) { a.tree(); }},
        {"uploadInit", [](const DesktopAPI& a) { a.uploadInit("a.txt", 1, 1, std::nullopt); }},
        {"uploadStatus", [](const DesktopAPI& a) { a.uploadStatus("u1"); }},
        {"uploadComplete", [](const DesktopAPI& a) { a.uploadComplete("u1"); }},
        {"deleteRemote", [](const DesktopAPI& a) { a.deleteRemote("a.txt", "e"); }},
    };
    return calls;
}

// nested(2) is "[[]]": balanced and valid JSON, so nothing but its depth can be objected to.
std::string nested(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace

// With status 200 the depth itself is the error. With an error status the detail cannot be read,
// so the message falls back to one built from the HTTP status.
TEST_F(HostileReplies, DeepNestingIsADecodingErrorOnEveryReplyAndAFallbackInErrorBodies) {
    // A parser that recurses once a level without a bound could exhaust the stack on this. The
    // text has to stay below the reply limit, or the calls would end as TooLarge instead.
    const std::string deep = "{\"detail\":" + nested(60'000) + "}";  // about 120 KB
    for (const auto& [name, call] : jsonCalls()) {
        SCOPED_TRACE(name);
        answer([&](const RawRequest&) { return ScriptedReply::text(200, deep); });
        EXPECT_EQ(failureOf([&] { call(api()); }), "JSONDecodingError");
        answer([&](const RawRequest&) { return ScriptedReply::text(500, deep); });
        EXPECT_EQ(failureOf([&] { call(api()); }), "APIError: خطای سرور: HTTP 500");
    }
    answer([&](const RawRequest&) { return ScriptedReply::text(404, deep); });
    // The target's directory does not exist, yet the 404 is what must be reported, not a failure
    // to write the file.
    EXPECT_EQ(failureOf([&] { api().download(RemoteEntry{"a.txt", "file", 1, 1, "e", {}}, "/nonexistent/x"); }),
              "APIError: دانلود ناموفق بود (HTTP 404).");
}

TEST_F(HostileReplies, BodiesPastTheirLimitEndTheRequest) {
    // The division rounds down and one unit is added, so the units alone pass the limit by at most
    // 1024 bytes. A limit of 10240 would give 11 units, or 11264 bytes.
    const std::size_t unit = 1024, overLimit = limits::maxReplyBytes / unit + 1;
    // 1023 blanks and a comma make exactly 1024 bytes. No value stands before the comma, so the
    // body is not valid JSON; that the error is still TooLarge shows that the size ends the
    // request before the parser judges the text.
    const std::string kilobyte = std::string(unit - 1, ' ') + ",";
    for (int status : {200, 500}) {
        SCOPED_TRACE(status);
        // 256 MB of body, generated as it is sent: the request ends long before its end.
        answer([&](const RawRequest&) {
            // At 4096 units a piece the server builds 4 MB at a time, in 64 pieces, and stops once
            // the client has hung up and a write fails.
            return ScriptedReply::repeated(status, "{\"detail\":[", kilobyte, 256 * 1024, "0]}");
        });
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(failureOf([&] { api().me(); }), kindText(TransportError::Kind::TooLarge));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
        // Just past the limit fails too; the limit itself is not a round-number accident.
        answer([&](const RawRequest&) {
            return ScriptedReply::repeated(status, "{\"detail\":[", kilobyte, overLimit, "0]}");
        });
        EXPECT_EQ(failureOf([&] { api().me(); }), kindText(TransportError::Kind::TooLarge));
    }
    // A download's error body is held in memory, so it has the same limit.
    answer([&](const RawRequest&) { return ScriptedReply::repeated(404, "[", kilobyte, overLimit, "0]"); });
    EXPECT_EQ(failureOf([&] { api().download(RemoteEntry{"a.txt", "file", 1, 1, "e", {}}, "/nonexistent/x"); }),
              kindText(TransportError::Kind::TooLarge));
}

TEST_F(HostileReplies, TheStreamedListingMayBeFarLongerThanOtherReplies) {
    // Ends with a comma, so that repeated copies form a list. The tail supplies the last entry,
    // without a comma, and closes the array.
    const std::string entry = R"({"path":"f/a-long-enough-file-name.txt","type":"file","size_bytes":1,"mtime_ns":2,"etag":"e"},)";
    const std::size_t count = 3 * limits::maxReplyBytes / entry.size();  // three times the reply limit
    answer([&](const RawRequest&) {
        return ScriptedReply::repeated(200, "{\"entries\":[", entry, count,
                                       R"({"path":"z","type":"folder","size_bytes":0,"mtime_ns":0,"etag":"e"}],)"
                                       R"("count":1,"user_id":"u","scope":"s"})");
    });
    // The extra one is the folder in the tail. The reply's own count field says 1, so the expected
    // size comes from the entries sent.
    EXPECT_EQ(api().tree().size(), count + 1);
    // One bad entry fails the listing as a whole.
    answer([&](const RawRequest&) {
        return ScriptedReply::repeated(200, "{\"entries\":[{\"path\":1},", entry, count, "]}");
    });
    EXPECT_EQ(failureOf([&] { api().tree(); }), "JSONDecodingError");
    // Invalid JSON ends the transfer at once, whatever follows (here 2 GB).
    answer([&](const RawRequest&) {
        // The brace after the opening bracket is already wrong in the head, before the first entry
        // is sent.
        return ScriptedReply::repeated(200, "{\"entries\":[}", entry, std::size_t(20'000'000), "]}");
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { api().tree(); }), "JSONDecodingError");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

// The listing's own limits, lowered so that a test reaches them: past its size limit it
// ends with "reply too large", its error body has the limit of every body held in
// memory, and a listing still streaming at its deadline ends with the deadline's error
// although it keeps well above the rate floor.
TEST_F(HostileReplies, TheListingEndsAtItsOwnSizeLimitAndDeadline) {
    // The CA bundle is given again, so that the server's certificate is still accepted under the
    // new settings.
    TransportSettings settings{.extraCABundle = server.caFile()};
    settings.sizeLimits = {.heldBytes = 16 * 1024, .listingBytes = 256 * 1024};
    // The floor of 1 byte a second over a minute is far below the drip's 40 bytes a second, so
    // only the listing deadline can end that case.
    settings.timeLimits = {.jsonDeadline = 120s, .listingDeadline = 1500ms, .floorBytesPerSecond = 1,
                           .floorWindow = 60s};
    Transport::configure(settings);
    const std::string entry = R"({"path":"f/a-long-enough-file-name.txt","type":"file","size_bytes":1,"mtime_ns":2,"etag":"e"},)";
    const std::string last = R"({"path":"z","type":"folder","size_bytes":0,"mtime_ns":0,"etag":"e"}],)"
                             R"("count":1,"user_id":"u","scope":"s"})";
    // `bytes` is captured by value because the returned function outlives this call; `entry` and
    // `last` outlive the cases and are captured by reference. An entry is 94 bytes, so 240 KB
    // becomes 2614 entries and 260 KB becomes 2832, on either side of the 256 KB limit.
    auto listingOf = [&](std::size_t bytes) {
        return [&, bytes] { return ScriptedReply::repeated(200, "{\"entries\":[", entry, bytes / entry.size(), last); };
    };
    const std::string timedOut = "TransportError: " + texts::transportTimedOut;
    struct Case {
        const char* name;
        std::function<ScriptedReply()> reply;
        std::string failure;  // what the listing fails with, a prefix of it
    };
    // The error body of about 20 KB is over the 16 KB for held bodies but far under the listing
    // limit, so it shows which of the two applies. The drip has 517 bytes, 2 every 50 ms, and
    // would need about 13 seconds to finish.
    const Case cases[] = {
        {"a listing many times the reply limit", listingOf(240 * 1024), "no failure"},
        {"a listing just past its limit", listingOf(260 * 1024), "TransportError: " + texts::replyTooLarge(200)},
        {"an error body past the reply limit",
         [] { return ScriptedReply::repeated(500, "{\"detail\":\"", std::string(1024, 'x'), 20, "\"}"); },
         "TransportError: " + texts::replyTooLarge(500)},
        {"a listing that takes longer than its deadline",
         [&] { return ScriptedReply::drip(200, "{\"entries\":[" + std::string(400, ' ') + last, 2, 50ms); },
         timedOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reply is built anew for each request, so its piece counter or offset starts at zero.
        answer([&](const RawRequest&) { return c.reply(); });
        const auto start = std::chrono::steady_clock::now();
        std::string failure = "no failure";
        try {
            api().tree();
        } catch (const TransportError& e) {
            failure = std::string("TransportError: ") + e.what();
        }
        // Only the start is compared, so the message may go on after the expected text. The whole
        // message is printed when the comparison fails.
        EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << failure;
        if (c.failure == timedOut) {
            // 8 seconds lies between the 1.5 second deadline and the 13 seconds or so of the full
            // drip, so passing means the transfer was cut off.
            EXPECT_LT(std::chrono::steady_clock::now() - start, 8s) << "the drip ran to its end";
        }
    }
}

TEST_F(HostileReplies, ALongDetailIsShortenedForDisplay) {
    std::string persian;
    // 5000 letters are 10000 bytes in UTF-8, which sets a limit counted in characters apart from
    // one counted in bytes.
    for (int i = 0; i < 5000; ++i) persian += "خ";
    answer([&](const RawRequest&) { return ScriptedReply::text(403, "{\"detail\":\"" + persian + "\"}"); });
    // substr counts bytes, so the character limit is doubled: a limit of 10 letters would keep 20
    // bytes. The cut falls between letters, and the ellipsis comes on top of the limit.
    const std::string shown = persian.substr(0, limits::maxDetailChars * 2) + "…";  // two bytes a letter
    EXPECT_EQ(failureOf([&] { api().me(); }), "APIError: " + shown);
    // Chunk uploads must shorten the detail in the same way as the JSON request above.
    EXPECT_EQ(failureOf([&] { api().uploadChunk("u1", 0, "x"); }), "APIError: " + shown);
    // A detail below the limit is shown whole and without an ellipsis.
    answer([&](const RawRequest&) { return ScriptedReply::text(403, R"({"detail":"کوتاه"})"); });
    EXPECT_EQ(failureOf([&] { api().me(); }), "APIError: کوتاه");
}

TEST_F(HostileReplies, ASlowServerCannotHoldARequest) {
    TransportSettings settings{.extraCABundle = server.caFile()};
    // The listing deadline of 30 seconds is beyond the 8 seconds allowed below, so a listing that
    // ends in time was ended by the rate floor.
    settings.timeLimits = {.jsonDeadline = 1500ms, .listingDeadline = 30s, .floorBytesPerSecond = 1024,
                           .floorWindow = 2s};
    Transport::configure(settings);
    const std::string body = R"({"user_id":"u","device_id":"d","device_name":"n","quota":1,"used_space":0,"sync_scope":"s"})";
    // Blanks after the object are valid JSON, so only time can make this fail. At 2 bytes a second
    // it would take more than half an hour, and the server cuts its pauses short when it is
    // destroyed.
    answer([&](const RawRequest&) { return ScriptedReply::drip(200, body + std::string(4000, ' '), 2, 1000ms); });
    struct Case {
        const char* name;
        std::function<void()> call;
        std::chrono::milliseconds within;
    };
    // The time allowed leaves slack over the 1.5 second deadline and the 2 second floor window for
    // a busy machine. The download is written beside the CA file, in the server's own directory,
    // which is removed with the server.
    const Case cases[] = {
        {"JSON request: its deadline", [&] { api().me(); }, 5s},
        {"listing: the rate floor", [&] { api().tree(); }, 8s},
        {"download: the rate floor", [&] { api().download(RemoteEntry{"a", "file", 4000, 1, "e", {}}, server.caFile() + ".d"); }, 8s},
        {"chunk upload: the rate floor", [&] { api().uploadChunk("u1", 0, "x"); }, 8s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(failureOf(c.call), kindText(TransportError::Kind::TimedOut));
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.within);
    }
    // A fast reply is not affected by the floor.
    answer([&](const RawRequest&) { return ScriptedReply::text(200, body); });
    // The short limits are still in force here, so this shows that a small reply that arrives at
    // once passes them.
    EXPECT_EQ(api().me().user_id, "u");
}

TEST_F(HostileReplies, ControlCharactersFromTheServiceNeverReachAHeaderOrURL) {
    struct Case {
        const char* name;
        std::string reply;
        std::function<void(const DesktopAPI&)> call;
    };
    const Case cases[] = {
        {"upload id", R"({"upload_id":"u\r\nX-Injected: yes","chunk_size":4,"chunk_count":1})",
         [](const DesktopAPI& a) { a.uploadInit("a.txt", 1, 1, std::nullopt); }},
        {"access token", R"({"status":"approved","access_token":"t\r\nX-Injected: yes"})",
         [](const DesktopAPI& a) { a.pairStatus("p1"); }},
        {"pairing id", R"({"pairing_id":"p\u0000","user_code":"c","verification_url":"https://x/","expires_in":1})",
         [](const DesktopAPI& a) { a.pairStart("laptop"); }},
        {"device id", R"({"user_id":"u","device_id":"d\u0085","device_name":"n","quota":1,"used_space":0,"sync_scope":"s"})",
         [](const DesktopAPI& a) { a.me(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answer([&](const RawRequest&) { return ScriptedReply::text(200, c.reply); });
        EXPECT_EQ(failureOf([&] { c.call(api()); }), "JSONDecodingError");
    }
    // An etag taken from a listing is refused before anything is sent.
    const std::size_t before = server.requests().size();
    // Here the C++ string holds a real CR LF. Written into a header as it stands, it would end
    // If-Match and begin a second header line.
    EXPECT_EQ(failureOf([&] { api().deleteRemote("a.txt", "\"x\"\r\nX-Injected: yes"); }),
              kindText(TransportError::Kind::Other));
    EXPECT_EQ(failureOf([&] { api().uploadInit("a.txt", 1, 1, std::string("x\ny")); }),
              kindText(TransportError::Kind::Other));
    // An unchanged count proves that both calls were refused in the client, before a request
    // reached the server.
    EXPECT_EQ(server.requests().size(), before);
    // The server splits the head at each CR LF, so an injected line would appear as a header of
    // its own.
    for (const RawRequest& r : server.requests()) EXPECT_TRUE(r.header("X-Injected").empty());
}

TEST_F(HostileReplies, IdsStayOnePathPieceBelowTheAPI) {
    struct Case {
        std::string id;
        std::string piece;  // as it must appear in the request target
    };
    // A slash, question mark or hash would otherwise end the path piece or start a query or
    // fragment, and "." and ".." would be resolved as path steps. A percent sign is encoded too,
    // so an id that already looks encoded becomes "%252e%252e" and decodes back to itself.
    const Case cases[] = {{"../../../evil?x=1#frag", "..%2F..%2F..%2Fevil%3Fx%3D1%23frag"},
                          {"..", "%2E%2E"},
                          {".", "%2E"},
                          {"a/b", "a%2Fb"},
                          {"%2e%2e", "%252e%252e"},
                          {"u 1", "u%201"}};
    // The braces mark where the encoded id belongs; the rest of the path must arrive unchanged.
    const std::pair<const char*, std::function<void(const DesktopAPI&, const std::string&)>> calls[] = {
        {"/api/desktop/v1/uploads/{}/status", [](const DesktopAPI& a, const std::string& id) { a.uploadStatus(id); }},
        {"/api/desktop/v1/uploads/{}/0", [](const DesktopAPI& a, const std::string& id) { a.uploadChunk(id, 0, "x"); }},
        {"/api/desktop/v1/uploads/{}/complete", [](const DesktopAPI& a, const std::string& id) { a.uploadComplete(id); }},
        {"/api/desktop/v1/uploads/{}", [](const DesktopAPI& a, const std::string& id) { a.abortUpload(id); }},
        {"/api/desktop/v1/pair/{}", [](const DesktopAPI& a, const std::string& id) { a.pairStatus(id); }},
        {"/api/desktop/v1/devices/{}", [](const DesktopAPI& a, const std::string& id) { a.revokeDevice(id); }},
    };
    for (const auto& [pattern, call] : calls) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(pattern) + " " + c.id);
            std::string expected = pattern;
            expected.replace(expected.find("{}"), 2, c.piece);
            const std::size_t before = server.requests().size();
            // The default reply "{}" is in use, so a call may fail to decode it after its request
            // has been recorded.
            try {
                call(api(), c.id);
            } catch (const std::exception&) {
                // The reply does not matter here, only what was asked for.
            }
            // Exactly one new request is expected. Without it back() would show an earlier case's
            // target, so the test stops here.
            ASSERT_EQ(server.requests().size(), before + 1);
            EXPECT_EQ(server.requests().back().target, expected);
        }
    }
}

TEST_F(HostileReplies, AnEmptyEtagGoesOutAsAnEmptyIfMatch) {
    struct Case {
        const char* name;
        std::function<void(const DesktopAPI&)> call;
        // {""} stands for one header with an empty value and {} for no such header, which is how
        // RawRequest::header() reports the two.
        std::vector<std::string> ifMatch, ifNoneMatch;
    };
    // An empty etag and an absent one are different: the empty one is still sent as a condition,
    // while an upload without any sends "If-None-Match: *", which asks that nothing exist at the
    // path yet.
    const Case cases[] = {
        {"delete with an empty etag", [](const DesktopAPI& a) { a.deleteRemote("a.txt", ""); }, {""}, {}},
        {"upload with an empty etag", [](const DesktopAPI& a) { a.uploadInit("a.txt", 1, 1, std::string()); }, {""}, {}},
        {"upload without an etag", [](const DesktopAPI& a) { a.uploadInit("a.txt", 1, 1, std::nullopt); }, {}, {"*"}},
        {"delete with an etag", [](const DesktopAPI& a) { a.deleteRemote("a.txt", "\"v1\""); }, {"\"v1\""}, {}},
    };
    // One body serves both the upload and the delete. The calls below are not guarded, so either
    // of them failing on it would fail the test.
    answer([](const RawRequest&) {
        return ScriptedReply::text(200, R"({"upload_id":"u1","chunk_size":4,"chunk_count":1})");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.requests().size();
        c.call(api());
        ASSERT_EQ(server.requests().size(), before + 1);
        const RawRequest sent = server.requests().back();
        EXPECT_EQ(sent.header("If-Match"), c.ifMatch);
        EXPECT_EQ(sent.header("If-None-Match"), c.ifNoneMatch);
    }
    // The raw line itself: the name, the colon, nothing after it.
    const RawRequest emptyDelete = server.requests().front();
    // The first request belongs to the first case, the delete with an empty etag. That the header
    // is there was checked in the loop above, so this only has to compare its exact text.
    for (const std::string& line : emptyDelete.headerLines) {
        if (line.rfind("If-Match", 0) == 0) {
            EXPECT_EQ(line, "If-Match:");
        }
    }
}
