#include "service/Cancellation.h"

namespace zelu {

namespace {
thread_local const CancelToken* currentToken = nullptr;
}

CancelScope::CancelScope(std::shared_ptr<CancelToken> token) : token_(std::move(token)), previous_(currentToken) {
    currentToken = token_.get();
}

CancelScope::~CancelScope() { currentToken = previous_; }

const CancelToken* CancelScope::current() { return currentToken; }

}  // namespace zelu
