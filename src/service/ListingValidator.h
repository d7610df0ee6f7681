// What a listing's reply said of its version, kept to ask the service next time whether
// the listing changed (DesktopAPI::tree with a validator).
#pragma once

#include <optional>
#include <string>

namespace zelu {

// The reply's ETag or Last-Modified header, when the service sent one that can be sent
// back as it came.
struct ListingValidator {
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;
    bool empty() const { return !etag && !lastModified; }
    bool operator==(const ListingValidator&) const = default;
};

struct ListingOutcome {
    bool notModified = false;    // the receiver took nothing: the listing is as `since` saw it
    ListingValidator validator;  // of this reply (of `since`, when not modified)
};

}  // namespace zelu
