// Streaming decode of the remote listing's reply body into a TreeResponse.
//
// The listing can hold hundreds of thousands of entries; parsing it into a JSON
// document first costs several times the entries themselves. This decoder reads the
// body event by event and keeps only the entries, one small per-entry object at a time.
// It accepts and rejects exactly what TreeResponse::fromJSON(json::parseObject(body))
// does, with the same JSONDecodingError texts (duplicate keys: the last one wins).
//
//   TreeResponse tree = decodeTreeResponse(response.body);
//
// With a ListingReceiver, each entry goes to it as soon as it is decoded, and the
// response's `entries` stay empty.
#pragma once

#include <functional>
#include <string_view>

#include "service/ListingReceiver.h"
#include "service/WireRecords.h"

namespace zelu {

TreeResponse decodeTreeResponse(std::string_view body);

// The body as it arrives, one piece per call, in order; an empty piece ends it. A piece
// stays valid until the next call.
using NextBodyPiece = std::function<std::string_view()>;

// The same, reading the body piece by piece as it arrives (see ListingStream.h).
TreeResponse decodeTreeResponse(const NextBodyPiece& next, ListingReceiver* receiver = nullptr);

}  // namespace zelu
