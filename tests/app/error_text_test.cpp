// The text an error is shown with: a message without Persian in it (a server's English
// detail, a system or JSON reader's message) is introduced in Persian; a Persian one is
// shown as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>


#include "app/AppTexts.h"
#include "app/BackgroundTask.h"
#include "service/Errors.h"

using namespace zelu;

TEST(ErrorText, OnlyAMessageWithoutPersianGetsALeadIn) {
    struct Case {
        std::exception_ptr error;
        QString shown;
    };
    const std::filesystem::filesystem_error denied("cannot open", std::filesystem::path("/tmp/x"),
                                                    std::make_error_code(std::errc::permission_denied));
    const Case cases[] = {
        {std::make_exception_ptr(APIError("HTTP 503 (busy)")), texts::serverMessageLeadIn + "HTTP 503 (busy)"},
        {std::make_exception_ptr(APIError("سرور مشغول است")), "سرور مشغول است"},
        {std::make_exception_ptr(JSONDecodingError("unexpected token at 3")),
         texts::unreadableReplyLeadIn + "unexpected token at 3"},
        {std::make_exception_ptr(denied), texts::errorLeadIn + QString::fromUtf8(denied.what())},
        {std::make_exception_ptr(TransportError(TransportError::Kind::CannotConnect,
                                                "اتصال به سرور برقرار نشد. (Connection refused)")),
         "اتصال به سرور برقرار نشد. (Connection refused)"},
        {std::make_exception_ptr(42), texts::unknownError},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(describeWithLeadIn(c.error), c.shown);
        // The bare description stays what the error says.
        EXPECT_TRUE(c.shown.endsWith(describe(c.error)));
    }
    // A text already described (a pass's error) gets the lead-in of an unknown kind.
    EXPECT_EQ(introducedError("HTTP 503 (busy)"), texts::errorLeadIn + "HTTP 503 (busy)");
    EXPECT_EQ(introducedError("سرور مشغول است"), "سرور مشغول است");
}
