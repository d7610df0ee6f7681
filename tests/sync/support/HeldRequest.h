// Makes a change while the stand-in service holds a request: a delay fault holds the
// first request that matches, and `change` runs on a second thread as soon as the fault
// has fired, that is while the client waits for the reply.
//
//   whileHeld(svc, {.method = "GET", .pathRegex = "/files$"}, [&] { w.pass(); },
//             [&] { w.putLocal("a.txt", "newest"); });
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "testing/TestService.h"

namespace zelu::testing {

// The opening request of the upload of `name` (a file's last name piece): a pass that
// moved a few files asks for nothing after its last transfer, so a later path's upload
// is where a change lands after an earlier path's transfer and before the pass closes.
inline FaultSpec uploadOf(const std::string& name) {
    return {.method = "POST", .pathRegex = "/uploads/init$", .bodyRegex = "\"path\":\"[^\"]*" + name + "\""};
}

template <class Run, class Change>
void whileHeld(TestService& svc, FaultSpec held, Run run, Change change, int holdMs = 800) {
    held.kind = FaultKind::Delay;
    held.delayMs = holdMs;
    const std::int64_t id = svc.injectFault(held);
    bool changed = false;
    std::thread changer([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (svc.faultFired(id) == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (svc.faultFired(id) == 0) return;
        change();
        changed = true;
    });
    std::exception_ptr failure;
    try {
        run();
    } catch (...) {
        failure = std::current_exception();
    }
    changer.join();
    ASSERT_TRUE(changed) << "the request was never held";
    if (failure) std::rethrow_exception(failure);
}

}  // namespace zelu::testing
