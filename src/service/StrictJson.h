// Strict readers of JSON object members for the reply records.
//
// Required members must be present, not null and of the exact JSON type; optional
// members may be missing or null. Integers must be whole numbers within the signed
// 64-bit range (5.0 is 5; 5.5, "5" and 2^63 are errors). Every failure throws
// JSONDecodingError naming the member.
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

// Parses a reply body that must be one JSON object.
Json parseObject(std::string_view body);

const Json& requireObject(const Json& value, std::string_view what);

std::string requireString(const Json& object, const char* key);
std::optional<std::string> optionalString(const Json& object, const char* key);
std::int64_t requireInt(const Json& object, const char* key);
std::optional<std::int64_t> optionalInt(const Json& object, const char* key);
bool requireBool(const Json& object, const char* key);
std::optional<bool> optionalBool(const Json& object, const char* key);
const Json& requireArray(const Json& object, const char* key);
const Json& requireObjectMember(const Json& object, const char* key);

// The whole-number check on its own, for array elements.
std::int64_t asInt(const Json& value, std::string_view what);

}  // namespace zelu::json
