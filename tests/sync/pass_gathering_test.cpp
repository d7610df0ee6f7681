// The first listing and scan of a pass run at once: the listing on a thread of its own.
// Errors and cancellation reach the pass as when the two ran one after the other.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "service/Cancellation.h"
#include "service/Errors.h"
#include "support/PassWorld.h"
#include "sync/records/SyncErrors.h"

namespace zelu::testing {
namespace {

class PassGathering : public PassTest {};

// The quiet pass of an empty binding sends no request but its listing, so only the
// listing's thread can see the cancellation.
TEST_F(PassGathering, CancellingThePassReachesTheListingOnItsOwnThread) {
    PassWorld w(*service, Binding::Writable);
    const std::int64_t hold =
        service->injectFault({.method = "GET", .pathRegex = "/tree$", .kind = FaultKind::Delay, .delayMs = 20000});
    auto token = std::make_shared<CancelToken>();
    bool reached = false;
    std::thread canceller([&] {
        reached = service->waitUntilHeld(hold);
        token->cancel();
    });
    try {
        CancelScope scope(token);
        w.pass();
        ADD_FAILURE() << "the listing ignored the cancellation";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.kind(), TransportError::Kind::Cancelled);
    }
    canceller.join();
    EXPECT_TRUE(reached) << "the listing never reached the service";
    EXPECT_EQ(service->faultHolding(hold), 1) << "the service answered before the pass gave up";
    EXPECT_FALSE(w.hasManifest());
}

// Either failure fails the pass. A bound folder that is gone is found before anything
// is asked of the service: the pass opens it first, so its error is the one reported.
TEST_F(PassGathering, AFailedListingOrAMissingFolderFailsThePassTheFolderFirst) {
    struct Case {
        std::string name;
        bool listingFails, scanFails;
    };
    for (const Case& c : std::vector<Case>{{"both", true, true}, {"listing", true, false}, {"scan", false, true}}) {
        SCOPED_TRACE(c.name);
        PassWorld w(*service, Binding::Writable);
        if (c.listingFails)
            service->injectFault({.method = "GET", .pathRegex = "/tree$", .body = R"({"detail":"listing down"})"});
        if (c.scanFails) std::filesystem::remove_all(w.root());
        try {
            w.pass();
            ADD_FAILURE() << "the pass went on";
        } catch (const APIError& e) {
            EXPECT_TRUE(c.listingFails && !c.scanFails) << e.what();
            EXPECT_EQ(e.message(), "listing down");
        } catch (const LocalRootError& e) {
            EXPECT_TRUE(c.scanFails) << e.what();
        }
        service->clearFaults();
        EXPECT_FALSE(w.hasManifest());
    }
}

}  // namespace
}  // namespace zelu::testing
