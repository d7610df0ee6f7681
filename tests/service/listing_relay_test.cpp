// The relay hands entries, restarts and counts on to its target in the order given, on a
// thread of its own, and brings the target's failure back to whoever finishes it.
#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "service/ListingRelay.h"

using namespace zelu;

namespace {

// Notes every call as a word, and the thread it came on; fails the call numbered `failAt`.
struct Recorder final : ListingReceiver {
    std::vector<std::string> calls;
    std::thread::id thread;
    std::size_t failAt = 0;

    void take(RemoteEntry&& entry) override { note("take " + entry.path); }
    void restart() override { note("restart"); }
    void expect(std::size_t entries) override { note("expect " + std::to_string(entries)); }
    void note(std::string call) {
        calls.push_back(std::move(call));
        thread = std::this_thread::get_id();
        if (calls.size() == failAt) throw std::runtime_error("the target is full");
    }
};

RemoteEntry entry(int i) {
    RemoteEntry e;
    e.path = "p" + std::to_string(i);
    return e;
}

}  // namespace

TEST(ListingRelay, PassesEveryCallOnInOrderOnAThreadOfItsOwn) {
    Recorder target;
    std::vector<std::string> expected;
    ListingRelay relay(target);
    relay.expect(3);
    expected.push_back("expect 3");
    for (int i = 0; i < 3000; ++i) {  // several batches, a restart inside one
        relay.take(entry(i));
        expected.push_back("take p" + std::to_string(i));
        if (i == 700) {
            relay.restart();
            expected.push_back("restart");
        }
    }
    relay.finish();
    EXPECT_EQ(target.calls, expected);
    EXPECT_NE(target.thread, std::this_thread::get_id());
}

TEST(ListingRelay, TheTargetsFailureComesBackFromFinishAndStopsTheRest) {
    Recorder target;
    target.failAt = 10;
    ListingRelay relay(target);
    for (int i = 0; i < 20000; ++i) relay.take(entry(i));  // never held up by the failed target
    EXPECT_THROW(relay.finish(), std::runtime_error);
    EXPECT_EQ(target.calls.size(), 10u);
}

TEST(ListingRelay, ARelayLeftUnfinishedStopsWithoutHanging) {
    Recorder target;
    {
        ListingRelay relay(target);
        for (int i = 0; i < 600; ++i) relay.take(entry(i));
    }  // the decoder failed: the relay goes without finish()
    EXPECT_LE(target.calls.size(), 600u);
}
