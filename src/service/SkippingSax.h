// The event plumbing shared by the streaming JSON decoders: every scalar arrives as a
// small Json value, nesting stops at the reply depth limit, and a container the decoder
// does not take as one of its levels is handed over as an empty stand-in with its
// contents skipped unread. A parse error is kept, not thrown, until the text has been
// read to its end.
//
// A decoder derives as `class D : public SkippingSax<D>` and provides
//   void onKey(const std::string& key);  a member name, outside skipped containers
//   void place(json::Json value);        a scalar, or the stand-in of a skipped container
//   bool enter(bool isObject);           a container opens: true when it becomes a level
//   void leave();                        a level's container closes
// and may provide
//   void placeText(const std::string& text);  a string scalar, without a Json value
//
// Texts arrive in the lexer's own buffer: a decoder copies what it keeps, so the buffer
// keeps its room for the next token instead of growing again from nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "service/Limits.h"
#include "service/StrictJson.h"

namespace zelu {

template <class Derived>
class SkippingSax : public nlohmann::json_sax<json::Json> {
public:
    using Json = json::Json;

    bool null() override { return scalar(Json(nullptr)); }
    bool boolean(bool v) override { return scalar(Json(v)); }
    bool number_integer(number_integer_t v) override { return scalar(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return scalar(Json(v)); }
    bool string(string_t& v) override {
        if (skipDepth_ == 0) self().placeText(v);
        return true;
    }
    bool binary(binary_t&) override { return scalar(Json::binary({})); }

    bool key(string_t& k) override {
        if (skipDepth_ == 0) self().onKey(k);
        return true;
    }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        parseError_ = json::invalidJSONText(what_, e.what());
        return false;
    }

protected:
    // `what` names the text in error messages ("the reply", "the manifest").
    explicit SkippingSax(std::string_view what) : what_(what) {}

    void placeText(const std::string& text) { self().place(Json(text)); }

    void throwIfUnparsable() const {
        if (parseError_) throw JSONDecodingError(*parseError_);
    }

private:
    Derived& self() { return static_cast<Derived&>(*this); }

    bool scalar(Json value) {
        if (skipDepth_ == 0) self().place(std::move(value));
        return true;
    }

    bool open(bool isObject) {
        if (++depth_ > limits::maxJsonDepth) {
            parseError_ = json::tooDeepText(what_);
            return false;  // ends the parse here, as the document builder does
        }
        if (skipDepth_ > 0) {
            ++skipDepth_;
        } else if (!self().enter(isObject)) {
            self().place(isObject ? Json::object() : Json::array());
            skipDepth_ = 1;
        }
        return true;
    }

    bool close() {
        --depth_;
        if (skipDepth_ > 0) --skipDepth_;
        else self().leave();
        return true;
    }

    std::string what_;
    std::size_t depth_ = 0;
    std::size_t skipDepth_ = 0;
    std::optional<std::string> parseError_;
};

}  // namespace zelu
