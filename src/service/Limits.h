// Every bound the client puts on what the service may send it, in one place.
//
// A compromised service or a proxy in the way must meet a clear error, never a crash,
// an exhausted memory or a request that hangs: replies are parsed only to a nesting
// depth, held only up to a size, and every request ends in bounded time. The README
// lists these values; tests shorten the time limits and lower the size limits through
// Transport::configure.
#pragma once

#include <chrono>
#include <cstddef>

namespace zelu::limits {

// Arrays and objects nested deeper than this fail the parse (replies and manifests).
inline constexpr std::size_t maxJsonDepth = 512;

// A reply held in memory: every JSON reply and every error body, downloads included.
inline constexpr std::size_t maxReplyBytes = 4 * 1024 * 1024;

// The remote listing is decoded as it streams in and may be far longer.
inline constexpr std::size_t maxListingBytes = std::size_t(2) * 1024 * 1024 * 1024;

// A "detail" text from an error body is cut to this many characters for display.
inline constexpr std::size_t maxDetailChars = 300;

// A listing's ETag or Last-Modified longer than this is not kept to be sent back: a
// request header that long may be refused, and no real validator needs it.
inline constexpr std::size_t maxValidatorBytes = 256;

// An ordinary JSON request must be over within this time, whatever the server does.
inline constexpr std::chrono::seconds jsonDeadline{120};

// The listing streams for longer, but it too has an end.
inline constexpr std::chrono::seconds listingDeadline{30 * 60};

// Transfers (the listing, downloads, chunk uploads) fail when their average rate stays
// below the floor for the whole window.
inline constexpr long transferFloorBytesPerSecond = 1024;
inline constexpr std::chrono::seconds transferFloorWindow{60};

}  // namespace zelu::limits
