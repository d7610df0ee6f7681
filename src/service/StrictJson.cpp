#include "service/StrictJson.h"

#include <cmath>

namespace zelu::json {

namespace {

std::string describe(std::string_view what, const char* problem) {
    return "JSON decoding failed: " + std::string(what) + " " + problem;
}

const Json* member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& required(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value) throw JSONDecodingError(describe("\"" + std::string(key) + "\"", "is missing"));
    return *value;
}

}  // namespace

Json parseObject(std::string_view body) {
    Json value;
    try {
        value = Json::parse(body.begin(), body.end());
    } catch (const Json::exception& e) {
        // Besides parse_error, a number beyond double's range ends the parse as out_of_range.
        throw JSONDecodingError(std::string("JSON decoding failed: the reply is not valid JSON (") + e.what() +
                                ")");
    }
    return requireObject(value, "the reply");
}

const Json& requireObject(const Json& value, std::string_view what) {
    if (!value.is_object()) throw JSONDecodingError(describe(what, "is not a JSON object"));
    return value;
}

std::int64_t asInt(const Json& value, std::string_view what) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            throw JSONDecodingError(describe(what, "is outside the 64-bit integer range"));
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 2^63 is the first double past INT64_MAX; -2^63 itself fits.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
        throw JSONDecodingError(describe(what, "is not a whole number in the 64-bit integer range"));
    }
    throw JSONDecodingError(describe(what, "is not a number"));
}

std::string requireString(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_string()) throw JSONDecodingError(describe("\"" + std::string(key) + "\"", "is not a string"));
    return value.get<std::string>();
}

std::optional<std::string> optionalString(const Json& object, const char* key) {
    if (!member(object, key)) return std::nullopt;
    return requireString(object, key);
}

std::int64_t requireInt(const Json& object, const char* key) {
    return asInt(required(object, key), "\"" + std::string(key) + "\"");
}

std::optional<std::int64_t> optionalInt(const Json& object, const char* key) {
    if (!member(object, key)) return std::nullopt;
    return requireInt(object, key);
}

bool requireBool(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_boolean()) throw JSONDecodingError(describe("\"" + std::string(key) + "\"", "is not a boolean"));
    return value.get<bool>();
}

std::optional<bool> optionalBool(const Json& object, const char* key) {
    if (!member(object, key)) return std::nullopt;
    return requireBool(object, key);
}

const Json& requireArray(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_array()) throw JSONDecodingError(describe("\"" + std::string(key) + "\"", "is not an array"));
    return value;
}

const Json& requireObjectMember(const Json& object, const char* key) {
    return requireObject(required(object, key), "\"" + std::string(key) + "\"");
}

}  // namespace zelu::json
