/*
 * Sorts captured exceptions by rethrowing them, which is how the type behind an exception_ptr is
 * reached, and turns them into text for the user. The functions that take an exception_ptr need
 * one that is not null, as rethrowing null is undefined.
 */
#include "app/BackgroundTask.h"

#include <algorithm>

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

namespace {
// One such letter is enough. Digits and punctuation have other directions, so "500: failed" counts
// as having none and gets a lead-in.
bool hasRightToLeftLetter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
    });
}

const QString& leadInFor(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const APIError&) {
        return texts::serverMessageLeadIn;
    } catch (const JSONDecodingError&) {
        return texts::unreadableReplyLeadIn;
    } catch (...) {
        return texts::errorLeadIn;
    }
}
}  // namespace

QString introducedError(const QString& text) {
    return hasRightToLeftLetter(text) ? text : texts::errorLeadIn + text;
}

QString describeWithLeadIn(const std::exception_ptr& error) {
    const QString text = describe(error);
    return hasRightToLeftLetter(text) ? text : leadInFor(error) + text;
}

// Only a transport error of kind Cancelled counts; other transport failures are real errors.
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
