#include "app/BackgroundTask.h"

#include "app/AppTexts.h"
#include "service/Errors.h"

namespace zelu {

QString describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return texts::unknownError;
    }
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& e) {
        return e.kind() == TransportError::Kind::Cancelled;
    } catch (...) {
        return false;
    }
}

}  // namespace zelu
