// Strict readers of JSON object members for the reply records.
//
// Required members must be present, not null and of the exact JSON type; optional
// members may be missing or null. Integers must be whole numbers within the signed
// 64-bit range (5.0 is 5; 5.5, "5", 2^63 and -2^63 - 1 are errors). Every failure
// throws JSONDecodingError naming the member.
//
// Parsing refuses arrays and objects nested deeper than limits::maxJsonDepth, and every
// failure of the JSON library (a number beyond double's range included) becomes a
// JSONDecodingError, so a hostile text can neither exhaust the stack nor escape the
// decoders' contract.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "service/Errors.h"

namespace zelu::json {

using Json = nlohmann::json;

// Parses JSON text into a document. `what` names the text in error messages
// ("the reply", "the manifest").
Json parseDocument(std::string_view text, std::string_view what);

// Parses a reply body that must be one JSON object.
Json parseObject(std::string_view body);

// The error texts of parseDocument, for decoders that read JSON as a stream.
std::string invalidJSONText(std::string_view what, const char* libraryDetail);
std::string tooDeepText(std::string_view what);

const Json& requireObject(const Json& value, std::string_view what);

std::string requireString(const Json& object, const char* key);
std::optional<std::string> optionalString(const Json& object, const char* key);
// Strings the client sends back in a URL or a header (ids, tokens): no control
// characters (C0, DEL, C1).
std::string requirePlainString(const Json& object, const char* key);
std::optional<std::string> optionalPlainString(const Json& object, const char* key);
bool hasControlCharacters(std::string_view text);
std::int64_t requireInt(const Json& object, const char* key);
std::optional<std::int64_t> optionalInt(const Json& object, const char* key);
bool requireBool(const Json& object, const char* key);
std::optional<bool> optionalBool(const Json& object, const char* key);
const Json& requireArray(const Json& object, const char* key);
const Json& requireObjectMember(const Json& object, const char* key);

// The whole-number check on its own, for array elements.
std::int64_t asInt(const Json& value, std::string_view what);

}  // namespace zelu::json
