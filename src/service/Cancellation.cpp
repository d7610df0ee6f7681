/*
 * Keeps a per-thread chain of cancellation scopes, each remembering the one it replaced, so scopes
 * must be destroyed on their own thread, in reverse order of construction.
 */
#include "service/Cancellation.h"

namespace zelu {

namespace {
thread_local const CancelScope* currentScope = nullptr;
}

CancelScope::CancelScope(std::shared_ptr<CancelToken> token) : token_(std::move(token)), previous_(currentScope) {
    currentScope = this;
}

CancelScope::~CancelScope() { currentScope = previous_; }

const CancelToken* CancelScope::current() { return currentScope ? currentScope->token_.get() : nullptr; }

std::shared_ptr<CancelToken> CancelScope::currentShared() { return currentScope ? currentScope->token_ : nullptr; }

}  // namespace zelu
