/*
 * Runs the engine's uploadFile against a test service with 4-byte chunks, breaks uploads at chosen
 * requests and reads the request log to see what the next call sends. A full upload goes init,
 * status, a PUT for each missing chunk, complete. Meanwhile a pending record in the manifest on
 * disk holds the upload ID, the file's signature, the remote etag and the chunk size and count. A
 * later call resumes from that record if it still fits, and otherwise aborts it and opens a new
 * upload. The log grows until it is cleared, so earlier requests must be drained before a list is
 * compared.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/HeldRequest.h"
#include "support/PassWorld.h"
#include "support/ScratchFolder.h"
#include "sync/ResumableUpload.h"
#include "sync/SyncEngine.h"
#include "sync/records/SyncErrors.h"
#include "testing/TestService.h"

using namespace zelu;
using zelu::testing::FaultKind;
using zelu::testing::IsolatedDataHome;
using zelu::testing::ScratchFolder;

namespace {

zelu::testing::TestServiceOptions fourByteChunks() {
    zelu::testing::TestServiceOptions options;
    options.chunkSize = 4;
    return options;
}

// The tests retry without clearing the fault and expect success, so they rely on one injected
// fault hitting one request.
zelu::testing::FaultSpec fault(const std::string& method, const std::string& pathRegex, FaultKind kind,
                               int status = 500, const std::string& body = "") {
    zelu::testing::FaultSpec made;
    made.method = method;
    made.pathRegex = pathRegex;
    made.kind = kind;
    made.status = status;
    made.body = body;
    return made;
}

// Members are built from ones above them: user from svc, token from user, the engine from svc,
// token and root. Their order must stay.
class ResumableUpload : public ::testing::Test {
protected:
    IsolatedDataHome home;
    ScratchFolder root;
    zelu::testing::TestService svc{fourByteChunks()};
    std::string user = svc.createUser("alice", 1 << 30);
    std::string token = svc.issueDeviceToken(user, "laptop").token;
    SyncEngine engine{DesktopAPI(svc.baseURL(), token), root.path()};

    ResumableUpload() { Transport::configure({svc.caFile()}); }

    LocalEntry write(const std::string& path, const std::string& content) {
        root.write(path, content);
        return engine.localSnapshot().at(path);
    }

    // "PUT 2", "POST init", ... for the upload requests since the last call.
    std::vector<std::string> uploadRequests() {
        std::vector<std::string> result;
        for (const auto& r : svc.requestLog()) {
            auto at = r.path.find("/uploads/");
            if (at == std::string::npos) continue;
            // The 9 is the length of /uploads/. What follows the upload ID is the step, so id/2
            // gives 2 and the changing ID stays out of the expected lists.
            std::string rest = r.path.substr(at + 9);
            if (rest == "init") result.push_back(r.method + " init");
            else if (auto slash = rest.find('/'); slash != std::string::npos) result.push_back(r.method + " " + rest.substr(slash + 1));
            else result.push_back(r.method);  // the abort: "DELETE"
        }
        svc.clearRequestLog();
        return result;
    }

    // Reads the log without clearing it, so it has to be called before uploadRequests. The number
    // is the body size of the first PUT for that chunk.
    std::string chunkBody(std::int64_t index) {
        for (const auto& r : svc.requestLog())
            if (r.method == "PUT" && r.path.ends_with("/" + std::to_string(index))) return std::to_string(r.bodySize);
        return "none";
    }
};

using Requests = std::vector<std::string>;

}  // namespace

TEST_F(ResumableUpload, FreshUploadRecordsBeforeSendingAndClearsAfterCompletion) {
    LocalEntry entry = write("a.txt", "0123456789");  // 10 bytes in 4-byte chunks: 4, 4, 2
    svc.injectFault(fault("PUT", "/uploads/.*/0$", FaultKind::Status));
    EXPECT_ANY_THROW(engine.uploadFile(entry, std::nullopt, SyncManifest()));
    // The record was on disk before the first chunk went out.
    SyncManifest onDisk = engine.loadManifest();
    ASSERT_EQ(onDisk.pendingUploads.count("a.txt"), 1u);
    const PendingUpload& pending = onDisk.pendingUploads.at("a.txt");
    // The ID is compared with itself because the service chooses it; the other fields are checked.
    // Ten bytes in chunks of 4 need 3, the last one of 2 bytes.
    EXPECT_EQ(pending, (PendingUpload{pending.uploadID, entry.signature(), std::nullopt, 4, 3}));
    EXPECT_EQ(uploadRequests(), (Requests{"POST init", "GET status", "PUT 0"}));

    SyncManifest baseline;
    baseline.entries["other"] = {"f:1:1", "e", false};
    baseline.pendingUploads = onDisk.pendingUploads;
    SyncManifest result = engine.uploadFile(entry, std::nullopt, baseline);
    EXPECT_EQ(chunkBody(2), "2");
    // Resuming asks for the status twice: once to see whether the service still has the stored
    // upload, once in the steps shared with a fresh upload. Chunk 0 was refused, so it is still
    // missing.
    EXPECT_EQ(uploadRequests(), (Requests{"GET status", "GET status", "PUT 0", "PUT 1", "PUT 2", "POST complete"}));
    EXPECT_TRUE(result.pendingUploads.empty());
    EXPECT_EQ(result.entries, baseline.entries);
    // Only the pending record's changes reach the disk, never the caller's baseline.
    EXPECT_EQ(engine.loadManifest(), SyncManifest());
    EXPECT_EQ(svc.readFile(user, "a.txt"), "0123456789");
    EXPECT_EQ(svc.item(user, "a.txt")->mtimeNs, entry.mtimeNs);
}

TEST_F(ResumableUpload, FailureAtChunkThreeOfFiveResumesWithTheMissingChunksOnly) {
    LocalEntry entry = write("five.bin", "aaaabbbbccccddddeeee");
    // The HTML body holds no detail text, so the message falls back to the chunk index and the
    // HTTP status. Index 2 is the third chunk.
    svc.injectFault(fault("PUT", "/uploads/.*/2$", FaultKind::Status, 503, "<html>busy</html>"));
    try {
        engine.uploadFile(entry, std::nullopt, SyncManifest());
        ADD_FAILURE() << "uploaded";
    } catch (const APIError& e) {
        EXPECT_EQ(e.message(), "آپلود بخش 2 ناموفق بود (HTTP 503).");
    }
    EXPECT_EQ(uploadRequests(), (Requests{"POST init", "GET status", "PUT 0", "PUT 1", "PUT 2"}));
    SyncManifest onDisk = engine.loadManifest();
    ASSERT_EQ(onDisk.pendingUploads.size(), 1u);

    SyncManifest result = engine.uploadFile(entry, std::nullopt, onDisk);
    EXPECT_EQ(uploadRequests(), (Requests{"GET status", "GET status", "PUT 2", "PUT 3", "PUT 4", "POST complete"}));
    EXPECT_TRUE(engine.loadManifest().pendingUploads.empty());
    EXPECT_EQ(svc.readFile(user, "five.bin"), "aaaabbbbccccddddeeee");
}

TEST_F(ResumableUpload, ChangedFileOrChangedBaseOpensAFreshUpload) {
    struct Case {
        const char* name;
        bool changeFile;
        bool withETag;
    };
    for (const Case& c : {Case{"changed file", true, false}, Case{"etag now given", false, true}}) {
        SCOPED_TRACE(c.name);
        // The first case leaves f.txt on the service, and an upload without an etag is refused
        // when the remote file exists.
        if (svc.item(user, "f.txt")) svc.remove(user, "f.txt");
        LocalEntry entry = write("f.txt", "12345678");
        svc.clearRequestLog();
        svc.injectFault(fault("PUT", "/uploads/.*/1$", FaultKind::Status));
        EXPECT_ANY_THROW(engine.uploadFile(entry, std::nullopt, SyncManifest()));
        SyncManifest first = engine.loadManifest();
        const std::string oldID = first.pendingUploads.at("f.txt").uploadID;
        uploadRequests();

        std::optional<std::string> etag;
        if (c.changeFile) entry = write("f.txt", "123456789abc");
        if (c.withETag) etag = svc.putFile(user, "f.txt", "remote", 1);
        // Failing chunk 1 again keeps the fresh record on disk, where it can be compared with the
        // old one; a finished upload would have cleared it.
        svc.injectFault(fault("PUT", "/uploads/.*/1$", FaultKind::Status));
        EXPECT_ANY_THROW(engine.uploadFile(entry, etag, first));
        // No status request comes first: the record's signature or etag already differs, so the
        // old upload is aborted unasked. Chunk 0 is sent again even though its bytes are the same.
        EXPECT_EQ(uploadRequests(), (Requests{"DELETE", "POST init", "GET status", "PUT 0", "PUT 1"}));
        const PendingUpload fresh = engine.loadManifest().pendingUploads.at("f.txt");
        EXPECT_NE(fresh.uploadID, oldID);
        EXPECT_EQ(fresh.localSignature, entry.signature());
        EXPECT_EQ(fresh.remoteETag, etag);

        engine.uploadFile(entry, etag, engine.loadManifest());
        EXPECT_EQ(svc.readFile(user, "f.txt"), c.changeFile ? "123456789abc" : "12345678");
    }
}

TEST_F(ResumableUpload, ForgottenUploadIsAbortedAndOpenedAgain) {
    LocalEntry entry = write("g.txt", "abcdefgh");
    svc.injectFault(fault("PUT", "/uploads/.*/1$", FaultKind::Status));
    EXPECT_ANY_THROW(engine.uploadFile(entry, std::nullopt, SyncManifest()));
    SyncManifest onDisk = engine.loadManifest();
    const std::string oldID = onDisk.pendingUploads.at("g.txt").uploadID;
    // The service drops the upload, as after its expiry.
    auto client = svc.apiClient();
    auto reply = client->Delete(("/api/desktop/v1/uploads/" + oldID).c_str(), {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(reply);
    uploadRequests();

    engine.uploadFile(entry, std::nullopt, onDisk);
    // Signature and etag still match, so the engine asks for the status, learns the upload is gone
    // and deletes it before init. The reply to that DELETE must not stop the new upload.
    EXPECT_EQ(uploadRequests(), (Requests{"GET status", "DELETE", "POST init", "GET status", "PUT 0", "PUT 1",
                                          "POST complete"}));
    EXPECT_TRUE(engine.loadManifest().pendingUploads.empty());
    EXPECT_EQ(svc.readFile(user, "g.txt"), "abcdefgh");
}

TEST_F(ResumableUpload, FailedCompletionDropsTheRecordSoTheNextCallStartsAfresh) {
    LocalEntry entry = write("h.txt", "abcdef");
    svc.injectFault(fault("POST", "/complete$", FaultKind::Status, 500, R"({"detail":"کامل نشد"})"));
    try {
        engine.uploadFile(entry, std::nullopt, SyncManifest());
        ADD_FAILURE() << "uploaded";
    } catch (const APIError& e) {
        EXPECT_EQ(e.message(), "کامل نشد");
    }
    // A failed chunk keeps the record, a failed completion drops it and aborts the upload. The
    // next call therefore sends chunks 0 and 1 again instead of repeating a completion that was
    // refused.
    EXPECT_EQ(uploadRequests(), (Requests{"POST init", "GET status", "PUT 0", "PUT 1", "POST complete", "DELETE"}));
    SyncManifest onDisk = engine.loadManifest();
    EXPECT_TRUE(onDisk.pendingUploads.empty());
    EXPECT_FALSE(svc.item(user, "h.txt"));

    engine.uploadFile(entry, std::nullopt, onDisk);
    EXPECT_EQ(uploadRequests(), (Requests{"POST init", "GET status", "PUT 0", "PUT 1", "POST complete"}));
    EXPECT_EQ(svc.readFile(user, "h.txt"), "abcdef");
}

TEST_F(ResumableUpload, RefusedStartWritesNothing) {
    LocalEntry entry = write("i.txt", "abc");
    svc.putFile(user, "i.txt", "remote", 1);
    // "If-None-Match: *" against an existing remote file is refused.
    EXPECT_ANY_THROW(engine.uploadFile(entry, std::nullopt, SyncManifest()));
    // The record is written once init has returned an upload ID, so a refused init leaves no
    // manifest at all.
    EXPECT_FALSE(std::filesystem::exists(engine.manifestURL()));
    EXPECT_EQ(svc.readFile(user, "i.txt"), "remote");
}

TEST_F(ResumableUpload, EmptyFileAndUnusableStoredValues) {
    LocalEntry empty = write("empty", "");
    engine.uploadFile(empty, std::nullopt, SyncManifest());
    EXPECT_EQ(svc.item(user, "empty")->size, 0);
    uploadRequests();

    // A record whose chunks cannot cover the file is not taken up again.
    LocalEntry entry = write("j.txt", "abcdefgh");
    SyncManifest tampered;
    // The signature and etag match, so the chunk values alone decide: one chunk of 4 bytes covers
    // half of the 8. The made-up ID is still sent a DELETE, and the new upload goes ahead
    // regardless.
    tampered.pendingUploads["j.txt"] = {"bogus", entry.signature(), std::nullopt, 4, 1};
    engine.uploadFile(entry, std::nullopt, tampered);
    EXPECT_EQ(uploadRequests(), (Requests{"DELETE", "POST init", "GET status", "PUT 0", "PUT 1", "POST complete"}));
}

// The file changes while its upload runs: held at the start, the edit is seen before
// the first chunk; held at a chunk, a same-size rewrite is seen after the last one and a
// shrink when the next chunk reads short. No version made of two is completed.
TEST_F(ResumableUpload, AFileChangedWhileItUploadsIsAbortedAndLeftForTheNextCall) {
    struct Case {
        const char* name;
        const char* held;  // request path held while the file changes
        std::string changed;
        Requests requests;
    };
    const Case cases[] = {
        {"rewritten before the first chunk", "/uploads/init$", "XXXXYYYYZZZZ", {"POST init", "GET status", "DELETE"}},
        {"rewritten at the last chunk", "/uploads/.*/2$", "XXXXYYYYZZZZ",
         {"POST init", "GET status", "PUT 0", "PUT 1", "PUT 2", "DELETE"}},
        {"shrunk at the first chunk", "/uploads/.*/0$", "aaaab", {"POST init", "GET status", "PUT 0", "DELETE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalEntry entry = write("f.txt", "aaaabbbbcccc");
        svc.putFile(user, "f.txt", "remote", 1);
        const std::string etag = svc.item(user, "f.txt")->etag;
        uploadRequests();
        bool aborted = false;
        zelu::testing::whileHeld(
            svc, {.method = "", .pathRegex = c.held},
            [&] {
                try {
                    engine.uploadFile(entry, etag, SyncManifest());
                } catch (const UploadSourceChangedError&) {
                    aborted = true;
                }
            },
            [&] {
                root.write("f.txt", c.changed);
                // Two of the cases keep the size at 12 bytes, so the modification time has to
                // reveal the change. Moving it a full second on avoids a rewrite that lands on the
                // old timestamp.
                zelu::testing::setMtime(root / "f.txt", entry.mtimeNs + 1'000'000'000);
            });
        EXPECT_TRUE(aborted);
        // For the shrunk file, chunk 0 goes out, then chunk 1 at offset 4 finds 1 byte of aaaab
        // where 4 were due, so no PUT 1 follows.
        EXPECT_EQ(uploadRequests(), c.requests);
        EXPECT_EQ(svc.readFile(user, "f.txt"), "remote") << "nothing completed";
        EXPECT_TRUE(engine.loadManifest().pendingUploads.empty());

        LocalEntry now = engine.localSnapshot().at("f.txt");
        engine.uploadFile(now, etag, SyncManifest());
        EXPECT_EQ(svc.readFile(user, "f.txt"), c.changed) << "the next call uploads the new version";
        svc.clearFaults();
    }
}

TEST(ChunkValues, UsableOnlyWhenTheyCoverTheFileWithinRange) {
    struct Case {
        std::int64_t size, chunkSize, chunkCount;
        bool usable;
    };
    // More chunks than needed are accepted, too few are not: 2 chunks of 4 cover 8 of 10 bytes.
    // With INT64_MAX as the size, the count is rounded up and the last offset, (count - 1) times
    // the chunk size, still fits. In the final row the file is small but that same product
    // overflows.
    const Case cases[] = {
        {10, 4, 3, true},   {10, 4, 4, true},   {0, 0, 0, true},  {0, 4, 1, true},   {8, 4, 2, true},
        {10, 4, 2, false},  {10, 0, 3, false},  {10, 4, 0, false}, {10, -4, 3, false}, {10, 4, -1, false},
        {1, maxChunkBytes, 1, true}, {1, maxChunkBytes + 1, 1, false},
        {INT64_MAX, maxChunkBytes, INT64_MAX / maxChunkBytes + 1, true},
        {10, maxChunkBytes, INT64_MAX, false},  // the last offset overflows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + "/" + std::to_string(c.chunkSize) + "/" + std::to_string(c.chunkCount));
        EXPECT_EQ(chunksAreUsable(c.size, c.chunkSize, c.chunkCount), c.usable);
    }
}
