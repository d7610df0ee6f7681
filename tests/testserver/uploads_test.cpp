// Chunked uploads: conditions, resume, chunk checks, completion and the quota.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <atomic>
#include <thread>

#include "support/ApiSession.h"

using namespace zelu::testing;

namespace {

// Nanoseconds, with a final 1 that any rounding would lose: near 1.7e18 a double can only step by
// 256. The exact comparison of mtime_ns after an upload therefore shows that the time travels as a
// 64-bit integer.
constexpr std::int64_t t0 = 1'700'000'000'000'000'001;

// Gives each test a fresh service with one user, a device token and a session. Members initialise
// in declaration order and each uses the ones above it, so the order must stay. The helpers follow
// the protocol: open yields the id that chunk, status and complete then need.
class ServerUploads : public ::testing::Test {
protected:
    // Four-byte chunks keep the sizes easy to follow: 10 bytes become 4 + 4 + 2.
    TestService svc{{.chunkSize = 4}};
    std::string alice = svc.createUser("alice", 100);
    std::string token = svc.issueDeviceToken(alice, "laptop").token;
    ApiSession api{svc, token};

    // A function that returns a value can't use ASSERT, so a refused init is recorded here and the
    // test carries on with whatever id the reply held, or an empty one.
    std::string open(const std::string& path, std::int64_t size, std::optional<std::string> ifMatch = std::nullopt) {
        Reply r = api.uploadInit(path, size, t0, ifMatch);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().value("upload_id", "");
    }
    // The index is text so that tests can also send "-1" or "x".
    Reply chunk(const std::string& id, const std::string& index, const std::string& bytes) {
        return api.put("api/desktop/v1/uploads/" + id + "/" + index, bytes);
    }
    Reply complete(const std::string& id) { return api.postEmpty("api/desktop/v1/uploads/" + id + "/complete"); }
    Json status(const std::string& id) { return api.get("api/desktop/v1/uploads/" + id + "/status").json(); }
};

TEST_F(ServerUploads, StartFixesChunksAndHonoursTheCondition) {
    Reply init = api.uploadInit("a.txt", 10, t0, std::nullopt);
    ASSERT_EQ(init.status, 200) << init.body;
    EXPECT_EQ(init.json()["chunk_size"], 4);
    // 10 / 4 rounded up; an empty file needs no chunks at all.
    EXPECT_EQ(init.json()["chunk_count"], 3);
    EXPECT_EQ(api.uploadInit("empty.txt", 0, t0, std::nullopt).json()["chunk_count"], 0);

    std::string etag = svc.putFile(alice, "b.txt", "old", t0);
    struct Case {
        std::string what;
        Items headers;
        int status;
    };
    // The accepted case comes last, and its etag still matches because neither the refused inits
    // nor an init itself changes the stored file.
    for (const Case& c : std::vector<Case>{{"create over an existing file", {{"If-None-Match", "*"}}, 412},
                                           {"replace another version", {{"If-Match", "other"}}, 412},
                                           {"replace with an empty etag", {{"If-Match", ""}}, 412},
                                           {"no condition", {}, 412},
                                           {"replace exactly this version", {{"If-Match", etag}}, 200}}) {
        SCOPED_TRACE(c.what);
        // Posted directly rather than through uploadInit, so that the headers go out exactly as
        // the case lists them, including none.
        Reply r = api.post("api/desktop/v1/uploads/init", Json{{"path", "b.txt"}, {"size", 3}, {"last_modified_ns", t0}},
                           c.headers);
        EXPECT_EQ(r.status, c.status) << r.body;
        if (c.status != 200) {
            EXPECT_FALSE(r.detail().empty());
        }
    }
    EXPECT_EQ(api.uploadInit("gone.txt", 3, t0, "some-etag").status, 412);
    EXPECT_EQ(api.uploadInit("NoFolder/c.txt", 3, t0, std::nullopt).status, 409) << "the parent must exist";
    // The path is free and the condition holds, so the size sent as text is what earns the 400.
    EXPECT_EQ(api.post("api/desktop/v1/uploads/init", Json{{"path", "x"}, {"size", "3"}, {"last_modified_ns", t0}},
                       {{"If-None-Match", "*"}})
                  .status,
              400);
}

TEST_F(ServerUploads, ChunksResumeAndAreChecked) {
    std::string id = open("a.txt", 10);
    EXPECT_EQ(status(id)["received"], Json::array());
    EXPECT_EQ(chunk(id, "0", "abcd").status, 200);
    EXPECT_EQ(chunk(id, "2", "ij").status, 200);
    EXPECT_EQ(chunk(id, "2", "ij").status, 200) << "a chunk may be sent again";
    // Chunk 2 arrived before chunk 1 and twice, yet is listed once: this list tells a resuming
    // client what it may skip.
    EXPECT_EQ(status(id)["received"], Json::array({0, 2}));

    struct Case {
        std::string index, bytes;
    };
    // Chunk 1 must be exactly 4 bytes and the last one exactly 2; index 3 is past the end, since
    // 10 bytes give indexes 0 to 2.
    for (const Case& c : std::vector<Case>{{"1", "efg"}, {"1", "efghi"}, {"2", "ijk"}, {"3", "x"}, {"-1", "abcd"},
                                           {"x", "abcd"}}) {
        SCOPED_TRACE(c.index + ":" + c.bytes);
        Reply r = chunk(id, c.index, c.bytes);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_FALSE(r.detail().empty());
    }
    // Completing with chunk 1 missing is refused but leaves the upload open, so the missing chunk
    // can still follow.
    Reply early = complete(id);
    EXPECT_EQ(early.status, 409);
    EXPECT_FALSE(early.detail().empty());
    EXPECT_FALSE(svc.item(alice, "a.txt"));

    ASSERT_EQ(chunk(id, "1", "efgh").status, 200);
    Reply done = complete(id);
    ASSERT_EQ(done.status, 200) << done.body;
    Json entry = *entryAt(api.tree(), "a.txt");
    EXPECT_EQ(entry["etag"], done.json()["etag"]);
    EXPECT_EQ(entry["mtime_ns"], t0);
    EXPECT_EQ(entry["size_bytes"], 10);
    // Also shows that the refused "ijk" did not replace the stored "ij".
    EXPECT_EQ(svc.readFile(alice, "a.txt"), "abcdefghij");
    EXPECT_EQ(api.get("api/desktop/v1/uploads/" + id + "/status").status, 404) << "a completed upload is closed";
}

TEST_F(ServerUploads, ConditionIsCheckedAgainAtCompletion) {
    std::string etag = svc.putFile(alice, "a.txt", "old!", t0);
    std::string id = open("a.txt", 4, etag);
    ASSERT_EQ(chunk(id, "0", "mine").status, 200);
    svc.putFile(alice, "a.txt", "theirs", t0 + 5);  // another device wins the race
    Reply r = complete(id);
    EXPECT_EQ(r.status, 412);
    EXPECT_FALSE(r.detail().empty());
    EXPECT_EQ(svc.readFile(alice, "a.txt"), "theirs");

    // The same race for a new file: the path was free at init and is taken by completion, so the
    // newcomer's content must survive.
    std::string created = open("new.txt", 1);
    svc.putFile(alice, "new.txt", "x", t0);
    ASSERT_EQ(chunk(created, "0", "y").status, 200);
    EXPECT_EQ(complete(created).status, 412);
    EXPECT_EQ(svc.readFile(alice, "new.txt"), "x");
}

TEST_F(ServerUploads, EmptyFileCompletesWithoutChunks) {
    std::string id = open("empty.txt", 0);
    ASSERT_EQ(complete(id).status, 200);
    EXPECT_EQ(svc.item(alice, "empty.txt")->size, 0);
    EXPECT_EQ(svc.readFile(alice, "empty.txt"), "");
}

TEST_F(ServerUploads, AbortDiscardsTheUpload) {
    std::string id = open("a.txt", 4);
    // With its only chunk present the upload could complete, so the later 404 comes from the abort
    // and not from missing data.
    ASSERT_EQ(chunk(id, "0", "abcd").status, 200);
    Reply r = api.del("api/desktop/v1/uploads/" + id);
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.json().is_object());
    EXPECT_EQ(complete(id).status, 404);
    EXPECT_EQ(api.get("api/desktop/v1/uploads/" + id + "/status").status, 404);
    EXPECT_FALSE(svc.item(alice, "a.txt"));
}

TEST_F(ServerUploads, AnUploadBelongsToItsUser) {
    std::string id = open("a.txt", 4);
    std::string bob = svc.createUser("bob", 100);
    ApiSession other(svc, svc.issueDeviceToken(bob, "b").token);
    EXPECT_EQ(other.get("api/desktop/v1/uploads/" + id + "/status").status, 404);
    // A valid chunk for this upload, so only ownership can refuse it. The answer is 404, as for a
    // closed upload, and the owner's received list stays empty.
    EXPECT_EQ(other.put("api/desktop/v1/uploads/" + id + "/0", "abcd").status, 404);
    EXPECT_EQ(other.postEmpty("api/desktop/v1/uploads/" + id + "/complete").status, 404);
    EXPECT_EQ(status(id)["received"], Json::array());
}

TEST_F(ServerUploads, QuotaIsEnforced) {
    svc.putFile(alice, "big.bin", std::string(90, 'x'), t0);
    // 90 of 100 bytes are used, so 11 more would make 101.
    Reply tooBig = api.uploadInit("more.bin", 11, t0, std::nullopt);
    EXPECT_EQ(tooBig.status, 507);
    EXPECT_FALSE(tooBig.detail().empty());
    // Adding 90 to this size would overflow a signed 64-bit integer; the answer must still be "no
    // room".
    EXPECT_EQ(api.uploadInit("huge.bin", INT64_MAX, t0, std::nullopt).status, 507);
    // Replacing a file counts only the difference.
    EXPECT_EQ(api.uploadInit("big.bin", 100, t0, svc.item(alice, "big.bin")->etag).status, 200);

    // 90 + 8 fits, even though the replacement opened above would grow by 10: open uploads reserve
    // no room. That is why completion must check again, when 95 + 8 = 103 is over the quota.
    std::string id = open("fits.bin", 8);
    svc.putFile(alice, "filler.bin", "12345", t0);  // the room is gone meanwhile
    ASSERT_EQ(chunk(id, "0", "abcd").status, 200);
    ASSERT_EQ(chunk(id, "1", "efgh").status, 200);
    Reply r = complete(id);
    EXPECT_EQ(r.status, 507);
    EXPECT_FALSE(r.detail().empty());
    EXPECT_FALSE(svc.item(alice, "fits.bin"));
    EXPECT_EQ(api.get("api/desktop/v1/me").json()["used_space"], 95);
}

TEST(ServerConcurrentUploads, ManyClientsAtOnceLoseNothing) {
    TestService svc({.chunkSize = 3});
    std::string alice = svc.createUser("alice", 1 << 20);
    std::string token = svc.issueDeviceToken(alice, "laptop").token;
    svc.makeFolder(alice, "Shared");
    constexpr int threads = 8, filesEach = 6;
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is shared by
        // reference and outlives the threads, which are joined below. Each thread has its own
        // session.
        workers.emplace_back([&, t] {
            ApiSession api(svc, token);
            for (int f = 0; f < filesEach; ++f) {
                std::string name = "Shared/t" + std::to_string(t) + "-" + std::to_string(f) + ".txt";
                if (api.upload(name, "content of " + name, t0 + f, std::nullopt).status != 200) ++failures;
                // Listing must also succeed while other threads are uploading.
                if (api.tree().status != 200) ++failures;
            }
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures, 0);
    std::vector<RemoteItem> listed = svc.list(alice, "Shared");
    ASSERT_EQ(listed.size(), static_cast<std::size_t>(threads * filesEach));
    // Each file's content holds its own name, so chunks mixed up between uploads would show.
    for (const RemoteItem& item : listed) EXPECT_EQ(svc.readFile(alice, "Shared/" + item.path), "content of Shared/" + item.path);
}

// libcurl sends a POST without a body with neither Content-Length nor Transfer-Encoding,
// which means an empty body; the desktop client completes uploads that way.
TEST_F(ServerUploads, CompletionWithoutContentLengthIsAccepted) {
    std::string id = open("e.txt", 0);
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    std::string url = svc.baseURL() + "api/desktop/v1/uploads/" + id + "/complete", body;
    std::string auth = "Authorization: Bearer " + token;
    curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Changes only the method word: libcurl still treats the request as one without a body and so
    // sends no length. CURLOPT_POST would add one.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "POST");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CAINFO, svc.caFile().c_str());
    // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
    // needs. Returning anything but s * n would abort the transfer.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* out) {
        static_cast<std::string*>(out)->append(p, s * n);
        return s * n;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // libcurl uses the header list without copying it, so it is freed only after the transfer. The
    // ASSERT waits until after the cleanup, as its early return would leak both.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    ASSERT_EQ(rc, CURLE_OK) << curl_easy_strerror(rc);
    EXPECT_EQ(status, 200) << body;
    EXPECT_TRUE(svc.item(alice, "e.txt"));
}

}  // namespace
