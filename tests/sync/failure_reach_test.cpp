// Which failures of a step on one path stay that path's, and which end the pass.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <system_error>

#include "service/Errors.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

namespace zelu {
namespace {

// Wraps an errno value as the filesystem library would report it. The message and path are
// fillers; the expected verdicts differ by the error code alone.
std::exception_ptr fileError(int error) {
    return std::make_exception_ptr(
        std::filesystem::filesystem_error("x", "p", std::error_code(error, std::generic_category())));
}

// Pins the verdict for each kind of failure, because a wrong one either stops the pass over a
// single bad file or lets it run on when every further path would fail too.
TEST(FailureReach, OnlyFailuresOfTheWholeServiceOrDiskEndThePass) {
    using enum FailureReach;
    using Kind = TransportError::Kind;
    struct Case {
        const char* name;
        std::exception_ptr error;
        FailureReach reach;
        // For OnePath this is the exception's own message, except for unusable chunks, whose text
        // is built from the file name. Lasting uses a fixed text, and Pass leaves it empty.
        std::string detail;
    };
    // The type alone does not decide. Among service refusals 401 and 429 end the pass while 403,
    // 404, 500 and even status 0 stay with the path; among transport errors an interrupted
    // exchange stays and a failed connection does not. A full quota (507) is one path's failure,
    // yet a full local disk (ENOSPC) ends the pass. An unrecognised exception also ends it.
    const Case cases[] = {
        {"500 with a detail", std::make_exception_ptr(ServiceRefusal("blob damaged", 500)), OnePath, "blob damaged"},
        {"404", std::make_exception_ptr(ServiceRefusal("gone", 404)), OnePath, "gone"},
        {"412", std::make_exception_ptr(ServiceRefusal("changed", 412)), OnePath, "changed"},
        {"431", std::make_exception_ptr(ServiceRefusal("header too large", 431)), OnePath, "header too large"},
        {"403 on one item", std::make_exception_ptr(ServiceRefusal("read-only", 403)), OnePath, "read-only"},
        {"507", std::make_exception_ptr(ServiceRefusal("quota", 507)), OnePath, "quota"},
        {"a chunk's non-HTTP reply", std::make_exception_ptr(ServiceRefusal("chunk 0", 0)), OnePath, "chunk 0"},
        {"wrong length", std::make_exception_ptr(DownloadLengthError("3 of 5")), OnePath, "3 of 5"},
        {"unusable chunks", std::make_exception_ptr(UploadChunksError("a.txt")), OnePath,
         texts::unusableUploadChunks("a.txt")},
        {"a 2xx without its record", std::make_exception_ptr(JSONDecodingError("no upload_id")), OnePath, "no upload_id"},
        {"dropped mid-exchange", std::make_exception_ptr(TransportError(Kind::Interrupted, "cut")), OnePath, "cut"},
        {"reply too large", std::make_exception_ptr(TransportError(Kind::TooLarge, "big")), OnePath, "big"},
        {"401", std::make_exception_ptr(ServiceRefusal("token", 401)), Pass, ""},
        {"429", std::make_exception_ptr(ServiceRefusal("slow down", 429)), Pass, ""},
        {"no connection", std::make_exception_ptr(TransportError(Kind::CannotConnect, "x")), Pass, ""},
        {"TLS", std::make_exception_ptr(TransportError(Kind::TLS, "x")), Pass, ""},
        {"deadline", std::make_exception_ptr(TransportError(Kind::TimedOut, "x")), Pass, ""},
        {"cancelled", std::make_exception_ptr(TransportError(Kind::Cancelled, "x")), Pass, ""},
        {"full disk", fileError(ENOSPC), Pass, ""},
        {"no access", fileError(EACCES), Lasting, texts::noAccessDetail},
        {"name refused", fileError(EILSEQ), Lasting, texts::nameRefusedDetail},
        {"a link in the way", std::make_exception_ptr(UnsafeLocalPathError("a")), Lasting, texts::linkInTheWayDetail},
        {"anything else", std::make_exception_ptr(std::runtime_error("?")), Pass, ""},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since the loop's assertions share the same two
        // lines.
        SCOPED_TRACE(c.name);
        const FailureVerdict verdict = judgeFailure(c.error);
        EXPECT_EQ(verdict.reach, c.reach);
        EXPECT_EQ(verdict.detail, c.detail);
    }
}

}  // namespace
}  // namespace zelu
