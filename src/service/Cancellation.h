// Cooperative cancellation of the service calls made on one thread.
//
// A background task installs its token with a CancelScope; every HTTP exchange started
// on that thread while the scope lives checks the token and fails with
// TransportError(Kind::Cancelled) soon after cancel() is called from any thread.
//
//   auto token = std::make_shared<CancelToken>();
//   std::thread worker([token] { CancelScope scope(token); engine.syncOnce(); });
//   token->cancel();   // the pass ends at its current or next request
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace zelu {

class CancelToken {
public:
    CancelToken() = default;
    // Cancelled also whenever `parent` is: helpers that may be stopped on their own.
    explicit CancelToken(std::shared_ptr<const CancelToken> parent) : parent_(std::move(parent)) {}

    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool isCancelled() const {
        return cancelled_.load(std::memory_order_relaxed) || (parent_ && parent_->isCancelled());
    }

private:
    std::atomic<bool> cancelled_{false};
    std::shared_ptr<const CancelToken> parent_;
};

class CancelScope {
public:
    explicit CancelScope(std::shared_ptr<CancelToken> token);
    ~CancelScope();
    CancelScope(const CancelScope&) = delete;
    CancelScope& operator=(const CancelScope&) = delete;

    // The token of the innermost scope on this thread, or null.
    static const CancelToken* current();
    // The same token, shared: a helper thread of this one installs it in a scope of its
    // own, so that cancelling the task reaches the helper's requests too.
    static std::shared_ptr<CancelToken> currentShared();

private:
    std::shared_ptr<CancelToken> token_;
    const CancelScope* previous_;
};

}  // namespace zelu
