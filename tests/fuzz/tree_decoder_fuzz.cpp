// The streaming listing decoder against the document decoder: for any body both must
// accept with the same records or reject with the same text, read whole or in pieces.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "service/TreeStreamDecoder.h"

namespace {

using Outcome = std::variant<zelu::TreeResponse, std::string>;

template <class Decode>
Outcome outcomeOf(Decode decode) {
    try {
        return decode();
    } catch (const zelu::JSONDecodingError& e) {
        return std::string(e.what());
    }
}

bool same(const Outcome& a, const Outcome& b) {
    if (a.index() != b.index()) return false;
    if (const auto* text = std::get_if<std::string>(&a)) return *text == std::get<std::string>(b);
    const auto& x = std::get<zelu::TreeResponse>(a);
    const auto& y = std::get<zelu::TreeResponse>(b);
    return x.entries == y.entries && x.count == y.count && x.user_id == y.user_id && x.scope == y.scope;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const Outcome whole = outcomeOf([&] { return zelu::decodeTreeResponse(std::string_view(body)); });
    const Outcome document = outcomeOf([&] { return zelu::TreeResponse::fromJSON(zelu::json::parseObject(body)); });
    // In pieces of a size the input chooses, so that tokens straddle the pieces' edges.
    const std::size_t pieceSize = size > 0 ? 1 + data[0] % 16 : 1;
    std::size_t offset = 0;
    auto next = [&] {
        const std::string_view piece = std::string_view(body).substr(offset, pieceSize);
        offset += piece.size();
        return piece;
    };
    const Outcome streamed = outcomeOf([&] { return zelu::decodeTreeResponse(next); });
    if (!same(whole, document) || !same(whole, streamed)) std::abort();
    return 0;
}
