/*
 * Turns JSON text into a document and reads typed values out of it, throwing JSONDecodingError
 * when something does not fit. Text enters through parseDocument, which drives a depth-counting
 * builder and turns its failures into errors; parseObject adds the check that the top is an
 * object. The required readers go through required(), which relies on member(); the optional ones
 * ask member() first and then hand over to their required counterpart. No state is shared between
 * calls.
 */
#include "service/StrictJson.h"

#include <cmath>

#include "service/Limits.h"

namespace zelu::json {

namespace {

// The caller supplies any quotes, so a member reads as: JSON decoding failed: "id" is missing,
// while a phrase such as the reply stays unquoted.
std::string describe(std::string_view what, const char* problem) {
    return "JSON decoding failed: " + std::string(what) + " " + problem;
}

// Null counts as missing here, which gives the required and optional readers the same idea of
// absence. The pointer refers into object and lasts only as long as that element. find() on a
// value that is not an object yields end(), so that case also reads as missing.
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

// The library's own document builder, stopped at the nesting limit. The parser itself
// keeps its state on the heap; only the depth needs a bound. Parse errors (a number
// beyond double's range among them) are kept here instead of thrown by the library.
class BoundedDocumentBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;
    explicit BoundedDocumentBuilder(Json& root) : Base(root, false) {}

    // These hide the base methods rather than override them: sax_parse is a template on the
    // handler's type, so it reaches them only when given a pointer to this class. The depth check
    // runs first, so a refused container is never built.
    bool start_object(std::size_t size) { return enter() && Base::start_object(size); }
    bool start_array(std::size_t size) { return enter() && Base::start_array(size); }
    bool end_object() { return leave() && Base::end_object(); }
    bool end_array() { return leave() && Base::end_array(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        libraryError_ = e.what();
        return false;
    }

    bool tooDeep() const { return tooDeep_; }
    const std::string& libraryError() const { return libraryError_; }

private:
    bool enter() {
        // The outermost container is level 1, so exactly maxJsonDepth levels pass and the next one
        // stops the parse.
        tooDeep_ = ++depth_ > limits::maxJsonDepth;
        return !tooDeep_;
    }
    // Depth counts the containers open now, not those seen so far: [[],[]] peaks at 2.
    bool leave() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    bool tooDeep_ = false;
    std::string libraryError_;
};

}  // namespace

std::string invalidJSONText(std::string_view what, const char* libraryDetail) {
    return "JSON decoding failed: " + std::string(what) + " is not valid JSON (" + libraryDetail + ")";
}

std::string tooDeepText(std::string_view what) {
    return "JSON decoding failed: " + std::string(what) + " is nested deeper than " +
           std::to_string(limits::maxJsonDepth) + " levels";
}

Json parseDocument(std::string_view text, std::string_view what) {
    Json document;
    BoundedDocumentBuilder builder(document);
    try {
        // The returned flag is not needed, because the builder records why it stopped. A stopped
        // parse leaves document partly filled, and the checks below throw before it can be
        // returned.
        Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::exception& e) {
        throw JSONDecodingError(invalidJSONText(what, e.what()));
    }
    // Stopping for depth produces no library error, so it needs its own test.
    if (builder.tooDeep()) throw JSONDecodingError(tooDeepText(what));
    if (!builder.libraryError().empty()) throw JSONDecodingError(invalidJSONText(what, builder.libraryError().c_str()));
    return document;
}

Json parseObject(std::string_view body) {
    Json value = parseDocument(body, "the reply");
    requireObject(value, "the reply");
    return value;  // moved out: a copy of a hostile document would cost as much as the parse
}

const Json& requireObject(const Json& value, std::string_view what) {
    if (!value.is_object()) throw JSONDecodingError(describe(what, "is not a JSON object"));
    return value;
}

std::int64_t asInt(const Json& value, std::string_view what) {
    if (value.is_number_integer()) {
        // The library stores non-negative literals as unsigned, so 9223372036854775808 arrives
        // here and is refused. The type test must come first: -1 read as uint64 would be 2^64 - 1
        // and look too large.
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
            throw JSONDecodingError(describe(what, "is outside the 64-bit integer range"));
        return value.get<std::int64_t>();
    }
    // 5.0 and 1e3 pass as 5 and 1000, while 5.5 fails because trunc gives 5. The range test has to
    // precede the cast, since converting a double that does not fit is undefined behaviour.
    if (value.is_number_float()) {
        double d = value.get<double>();
        // 2^63 is the first double past INT64_MAX. An integer literal that fits int64 never
        // arrives as a double, so -2^63 as a double is a literal below the range rounded
        // up to it (-9223372036854775809 and its neighbours): refused like 2^63.
        if (std::isfinite(d) && std::trunc(d) == d && d > -9223372036854775808.0 && d < 9223372036854775808.0)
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

// Only absence or null gives nullopt; a present value of the wrong type still throws, as in the
// other optional readers.
std::optional<std::string> optionalString(const Json& object, const char* key) {
    if (!member(object, key)) return std::nullopt;
    return requireString(object, key);
}

// Works on UTF-8 bytes. U+0085 is C2 85 and is found; U+00A0 is C2 A0 and passes. Testing the
// upper bound alone is enough, as valid UTF-8 never has a byte below 0x80 after C2.
bool hasControlCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // C1 controls are U+0080..U+009F, in UTF-8 0xC2 followed by 0x80..0x9F.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    }
    return false;
}

// The check sees the decoded string, so a control character written as a JSON escape is caught
// too.
std::string requirePlainString(const Json& object, const char* key) {
    std::string value = requireString(object, key);
    if (hasControlCharacters(value))
        throw JSONDecodingError(describe("\"" + std::string(key) + "\"", "holds a control character"));
    return value;
}

std::optional<std::string> optionalPlainString(const Json& object, const char* key) {
    if (!member(object, key)) return std::nullopt;
    return requirePlainString(object, key);
}

std::int64_t requireInt(const Json& object, const char* key) {
    // The temporary name lives until asInt returns, long enough for the string_view to it.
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

// The reference points into object, which must outlive it. Elements are not checked here.
const Json& requireArray(const Json& object, const char* key) {
    const Json& value = required(object, key);
    if (!value.is_array()) throw JSONDecodingError(describe("\"" + std::string(key) + "\"", "is not an array"));
    return value;
}

const Json& requireObjectMember(const Json& object, const char* key) {
    return requireObject(required(object, key), "\"" + std::string(key) + "\"");
}

}  // namespace zelu::json
