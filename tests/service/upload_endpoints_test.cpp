// Chunked upload endpoints against the stand-in service (chunk size 4).
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "support/ServiceFixture.h"

using namespace zelu;
using namespace zelu::test;
using zelu::testing::FaultKind;

using UploadEndpoints = ServiceFixture;

// Follows one upload from init through chunks and status to completion, then reads the request log
// to see what was sent on the way.
TEST_F(UploadEndpoints, NewFileTravelsInChunksWithTheCreateCondition) {
    svc->makeFolder(alice, "Docs");
    // This client is rooted at "Docs", so the plain "a.txt" given below has to reach the service
    // as "Docs/a.txt".
    DesktopAPI docs = api(std::nullopt, std::string("Docs"));
    // 10 bytes in chunks of 4 make 4 + 4 + 2, hence three chunks. The last argument is the etag to
    // replace; std::nullopt says that the file is new.
    UploadInit init = docs.uploadInit("a.txt", 10, 5000, std::nullopt);
    EXPECT_EQ(init.chunk_size, 4);
    EXPECT_EQ(init.chunk_count, 3);
    auto initRequest = onlyRequest("POST", "/api/desktop/v1/uploads/init");
    // In HTTP, If-None-Match with "*" lets the request through only if nothing exists at the
    // target, so a file created there in the meantime is not overwritten.
    EXPECT_EQ(initRequest.header("If-None-Match"), std::optional<std::string>("*"));
    EXPECT_FALSE(initRequest.header("If-Match"));
    // Compares the whole object, so an extra member, such as a share_id outside a share, would
    // fail too.
    EXPECT_EQ(initRequest.body, nlohmann::json({{"path", "Docs/a.txt"}, {"size", 10}, {"last_modified_ns", 5000}}));

    // Chunk 1 is held back so that the status has a gap to report. Sending it last also shows that
    // the file is put together by index and not by order of arrival.
    docs.uploadChunk(init.upload_id, 0, "0123");
    docs.uploadChunk(init.upload_id, 2, "89");
    EXPECT_EQ(docs.uploadStatus(init.upload_id).received, (std::vector<std::int64_t>{0, 2}));
    docs.uploadChunk(init.upload_id, 1, "4567");
    docs.uploadComplete(init.upload_id);
    EXPECT_EQ(svc->readFile(alice, "Docs/a.txt"), "0123456789");
    // The time given to init, not the time of completion, becomes the file's modification time.
    EXPECT_EQ(svc->item(alice, "Docs/a.txt")->mtimeNs, 5000);

    auto chunk = onlyRequest("PUT", "/api/desktop/v1/uploads/" + init.upload_id + "/2");
    EXPECT_EQ(chunk.header("Content-Type"), std::optional<std::string>("application/octet-stream"));
    EXPECT_EQ(chunk.header("Accept"), std::optional<std::string>("application/json"));
    // The last chunk is sent at its real length, 10 - 2 * 4 = 2 bytes, without padding.
    EXPECT_EQ(chunk.bodySize, 2);
    EXPECT_TRUE(chunk.authorization);
}

TEST_F(UploadEndpoints, ReplacementNamesTheEtagAndIsRefusedAfterARemoteChange) {
    // The second write changes the etag, so `old` no longer matches and a replacement conditioned
    // on it must be refused.
    std::string old = svc->putFile(alice, "a.txt", "v1", 1);
    svc->putFile(alice, "a.txt", "v2", 2);
    EXPECT_FALSE(apiErrorOf([&] { api().uploadInit("a.txt", 2, 3, old); }).empty());
    EXPECT_EQ(onlyRequest("POST", "/api/desktop/v1/uploads/init").header("If-Match"), std::optional<std::string>(old));

    svc->clearRequestLog();
    // An empty etag is still an etag: it means replacement, unlike std::nullopt. Treating the two
    // alike would turn this call into a create.
    EXPECT_FALSE(apiErrorOf([&] { api().uploadInit("b.txt", 2, 3, std::string("")); }).empty());
    // The stand-in's HTTP parser drops headers with empty values, so the empty "If-Match"
    // itself cannot be seen in its log; what matters is that no create condition went out.
    EXPECT_FALSE(onlyRequest("POST", "/api/desktop/v1/uploads/init").header("If-None-Match"));

    std::string bob = svc->createUser("bob", 1000);
    svc->makeFolder(bob, "Team");
    std::string share = svc->createShare(bob, "Team", alice, "write");
    svc->clearRequestLog();
    // A client opened on a share must name it in the init body. value() falls back to "" when the
    // member is missing, so its absence shows as a failed comparison rather than an exception.
    api(share).uploadInit("c.txt", 1, 1, std::nullopt);
    EXPECT_EQ(onlyRequest("POST", "/api/desktop/v1/uploads/init").body.value("share_id", ""), share);
}

TEST_F(UploadEndpoints, ChunkFailuresCarryTheDetailOrTheIndexAndCode) {
    // 16 bytes in chunks of 4 give indexes 0 to 3, so chunk 3 used below is the last valid one.
    UploadInit init = api().uploadInit("a.txt", 16, 1, std::nullopt);
    // The body is plain text, not JSON with a detail, so the message has to be built from the
    // chunk index and the status code.
    svc->injectFault({.method = "PUT", .pathRegex = "/3$", .status = 413, .body = "too large"});
    EXPECT_EQ(apiErrorOf([&] { api().uploadChunk(init.upload_id, 3, "abcd"); }), "آپلود بخش 3 ناموفق بود (HTTP 413).");
    // Here the reply has a detail, which is shown as it stands in place of the built message.
    svc->injectFault({.method = "PUT", .pathRegex = "/3$", .status = 409, .body = R"({"detail":"بخش تکراری"})"});
    EXPECT_EQ(apiErrorOf([&] { api().uploadChunk(init.upload_id, 3, "abcd"); }), "بخش تکراری");
    // A chunk's success reply may be empty. Completion is stricter: the next test expects an empty
    // 200 reply there to throw.
    svc->injectFault({.method = "PUT", .pathRegex = "/3$", .status = 200, .body = ""});
    EXPECT_NO_THROW(api().uploadChunk(init.upload_id, 3, "abcd"));
}

TEST_F(UploadEndpoints, CompletionRepliesMustBeJSONAndAbortNeverFails) {
    UploadInit init = api().uploadInit("a.txt", 0, 1, std::nullopt);
    svc->injectFault({.method = "POST", .pathRegex = "/complete$", .status = 200, .body = ""});
    EXPECT_THROW(api().uploadComplete(init.upload_id), JSONDecodingError);
    svc->injectFault({.method = "POST", .pathRegex = "/complete$", .status = 200, .body = "{}"});
    APIMessage m = api().uploadComplete(init.upload_id);
    // An empty object is a valid reply and leaves each of these members unset.
    EXPECT_FALSE(m.ok || m.detail || m.path || m.etag);
    // Both completions are in the log by now. A POST without a body must still state a length of
    // 0, and has no content type to declare.
    for (const auto& r : svc->requestLog()) {
        if (r.path.ends_with("/complete")) {
            EXPECT_FALSE(r.header("Content-Type"));
            EXPECT_EQ(r.header("Content-Length"), std::optional<std::string>("0"));
        }
    }

    UploadInit second = api().uploadInit("b.txt", 4, 1, std::nullopt);
    api().abortUpload(second.upload_id);
    // Asking for the status must now fail, which shows that the abort reached the service and
    // removed the upload.
    EXPECT_FALSE(apiErrorOf([&] { api().uploadStatus(second.upload_id); }).empty());
    DesktopAPI("https://127.0.0.1:1/", device.token).abortUpload("x");  // unreachable: still fine
}

namespace {

// A chunk handed over in uneven pieces, as a file read by pread might be; it throws
// once `failAt` bytes have gone.
class PiecewiseSource : public BodySource {
public:
    // The default failAt of -1 turns the failure off, since read() tests for a value of at least
    // 0.
    PiecewiseSource(std::string bytes, std::int64_t failAt = -1) : bytes_(std::move(bytes)), failAt_(failAt) {}
    // Gives the full length even when read() will throw partway, so the sender has already
    // announced more bytes than it will get.
    std::int64_t size() const override { return std::int64_t(bytes_.size()); }
    std::size_t read(std::int64_t offset, char* into, std::size_t max) override {
        // Tests where a read starts, not where it ends. With full pieces and failAt 500000, the
        // read at 497071 still succeeds and the one at 504072 throws, so part of the chunk is
        // handed over first.
        if (failAt_ >= 0 && offset >= failAt_) throw std::runtime_error("the disk went away");
        // Returns at most 7001 bytes even when more would fit, so the caller must go on from the
        // returned count. At the end of the data this gives 0. The offset must not exceed the
        // size, or the unsigned subtraction wraps.
        std::size_t n = std::min({max, std::size_t(7001), bytes_.size() - std::size_t(offset)});
        bytes_.copy(into, n, std::size_t(offset));
        return n;
    }

private:
    std::string bytes_;
    std::int64_t failAt_;
};

// Makes repeatable text: the same seed gives the same letters, and unsigned overflow wraps by
// definition. Different seeds keep the two chunks distinct, so swapping them would show in the
// final file.
std::string letters(std::size_t size, unsigned seed) {
    std::string out(size, 'a');
    for (char& c : out) c = char('a' + (seed = seed * 1103515245 + 12345) % 26);
    return out;
}

}  // namespace

// Chunks larger in all than libcurl's upload buffer, read while they are sent.
TEST(UploadChunkFromSource, ArrivesWholeOrEndsWithTheSourcesError) {
    zelu::testing::TestService svc({.chunkSize = 1 << 20});
    Transport::configure({.extraCABundle = svc.caFile()});
    std::string user = svc.createUser("carol", 1 << 24);
    DesktopAPI api(svc.baseURL(), svc.issueDeviceToken(user, "laptop").token);
    // The first piece fills one chunk of 1048576 bytes exactly and the second leaves a short one
    // of 300000, hence two chunks.
    const std::string first = letters(1 << 20, 1), second = letters(300'000, 2);
    UploadInit init = api.uploadInit("big.txt", std::int64_t(first.size() + second.size()), 1, std::nullopt);
    ASSERT_EQ(init.chunk_count, 2);

    // The exception starts inside a read made while libcurl is sending, and must reach this caller
    // with its own text instead of as a transport error. Comparing the text matters because other
    // errors may also derive from std::runtime_error.
    PiecewiseSource failing(first, 500'000);
    try {
        api.uploadChunk(init.upload_id, 0, failing);
        ADD_FAILURE() << "the source's failure was not passed on";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "the disk went away");
    }
    EXPECT_TRUE(api.uploadStatus(init.upload_id).received.empty()) << "nothing of a cut chunk is kept";

    // Chunk 0 is sent again under the same upload id, after chunk 1, so a cut transfer must not
    // spoil the upload for a later try.
    PiecewiseSource whole(first), last(second);
    api.uploadChunk(init.upload_id, 1, last);
    api.uploadChunk(init.upload_id, 0, whole);
    api.uploadComplete(init.upload_id);
    EXPECT_EQ(svc.readFile(user, "big.txt"), first + second);
    for (const auto& r : svc.requestLog()) {
        if (r.method != "PUT") continue;
        EXPECT_EQ(r.header("Content-Type"), std::optional<std::string>("application/octet-stream"));
    }
}
