#include "service/TreeStreamDecoder.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>

#include "service/SkippingSax.h"

namespace zelu {

using json::Json;

namespace {

constexpr std::array<std::string_view, 3> kTopFields{"count", "user_id", "scope"};
constexpr std::array<std::string_view, 6> kEntryFields{"path", "type", "size_bytes", "mtime_ns", "etag", "resource_id"};

bool listed(const std::array<std::string_view, 3>& fields, const std::string& key) {
    for (std::string_view f : fields)
        if (f == key) return true;
    return false;
}

// The slot of an entry field, or kEntryFields.size() for a member nobody reads.
std::size_t entrySlot(const std::string& key) {
    std::size_t i = 0;
    while (i < kEntryFields.size() && kEntryFields[i] != key) ++i;
    return i;
}

std::optional<std::int64_t> plainInt(const Json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(INT64_MAX)) return v.get<std::int64_t>();
    return std::nullopt;
}

// One member of an entry as read so far: a string in `text` (its room reused from entry
// to entry), any other value in `value` (null while absent, as the record decoder reads
// an absent member).
struct EntryField {
    Json value;
    std::string text;
    bool isText = false;

    void clear() {
        value = nullptr;
        isText = false;
    }
    void set(Json v) {
        value = std::move(v);
        isText = false;
    }
    void setText(const std::string& t) {
        text = t;
        value = nullptr;
        isText = true;
    }
    bool isPlainInt() const { return !isText && plainInt(value).has_value(); }
    Json take() { return isText ? Json(text) : std::move(value); }
};

// Errors are remembered, not thrown, until the body has been read to its end: a later
// duplicate key can replace a bad value (the document keeps the last one), and invalid
// JSON anywhere outranks a bad field, as it does when the document is parsed first.
//
// Each value of interest is kept as a small Json value (a scalar, or an empty object or
// array standing for a container whose contents nobody reads), so the checks and their
// texts are the record decoders' own: RemoteEntry::fromJSON per entry, and the strict
// readers for the top-level members. An entry's fields wait in one slot each, strings as
// plain texts; an entry whose fields all have the plain types becomes a RemoteEntry
// directly, and any other goes through RemoteEntry::fromJSON for its verdict.
class TreeSaxHandler final : public SkippingSax<TreeSaxHandler> {
public:
    TreeResponse result() {
        throwIfUnparsable();
        if (!rootIsObject_) json::requireObject(Json::array(), "the reply");
        if (!entriesIsArray_) json::requireArray(top_, "entries");  // throws: missing or of another type
        if (entriesError_) throw JSONDecodingError(*entriesError_);
        TreeResponse out;
        out.entries = std::move(entries_);
        out.count = json::requireInt(top_, "count");
        out.user_id = json::requireString(top_, "user_id");
        out.scope = json::requireString(top_, "scope");
        return out;
    }

    explicit TreeSaxHandler(ListingReceiver* receiver = nullptr) : SkippingSax("the reply"), receiver_(receiver) {}

private:
    friend SkippingSax;
    enum class Level { Root, Top, Entries, Entry };

    void onKey(const std::string& k) { key_ = k; }

    bool enter(bool isObject) {
        if (level_ == Level::Root && isObject) {
            rootIsObject_ = true;
            level_ = Level::Top;
        } else if (level_ == Level::Top && key_ == "entries" && !isObject) {
            beginEntries();
            entriesIsArray_ = true;
            level_ = Level::Entries;
        } else if (level_ == Level::Entries && isObject) {
            for (EntryField& field : fields_) field.clear();
            level_ = Level::Entry;
        } else {
            return false;
        }
        return true;
    }

    void leave() {
        if (level_ == Level::Entry) {
            finishEntry();
            level_ = Level::Entries;
        } else if (level_ == Level::Entries) {
            level_ = Level::Top;
        }
    }

    void place(Json value) {
        switch (level_) {
        case Level::Root:
            break;  // not an object: reported at the end unless the JSON is invalid
        case Level::Top:
            if (key_ == "entries") {
                beginEntries();
                top_["entries"] = std::move(value);
            } else if (listed(kTopFields, key_)) {
                if (key_ == "count" && !entriesBegun_) expectEntries(value);
                top_[key_] = std::move(value);
            }
            break;
        case Level::Entries:
            // An element that is not an object fails the array, as in the record decoder.
            try {
                json::requireObject(value, "entries");
            } catch (const JSONDecodingError& e) {
                fail(e.what());
            }
            break;
        case Level::Entry:
            if (std::size_t slot = entrySlot(key_); slot < fields_.size()) fields_[slot].set(std::move(value));
            break;
        }
    }

    void placeText(const std::string& text) {
        if (level_ != Level::Entry) return place(Json(text));
        if (std::size_t slot = entrySlot(key_); slot < fields_.size()) fields_[slot].setText(text);
    }

    void expectEntries(const Json& count) {
        if (!receiver_) return;
        if (std::optional<std::int64_t> n = plainInt(count); n && *n > 0) receiver_->expect(std::size_t(*n));
    }

    // A (possibly repeated) "entries" key: whatever an earlier one held is replaced.
    void beginEntries() {
        entriesBegun_ = true;
        dropEntries();
        entriesError_.reset();
        entriesIsArray_ = false;
        top_.erase("entries");
    }

    void finishEntry() {
        if (entriesError_) return;
        if (std::optional<RemoteEntry> plain = plainEntry()) return keep(std::move(*plain));
        try {
            Json entry = Json::object();
            for (std::size_t i = 0; i < fields_.size(); ++i) entry[std::string(kEntryFields[i])] = fields_[i].take();
            keep(RemoteEntry::fromJSON(entry));
        } catch (const JSONDecodingError& e) {
            fail(e.what());
        }
    }

    // Slots in kEntryFields order: path, type, size_bytes, mtime_ns, etag, resource_id.
    std::optional<RemoteEntry> plainEntry() {
        const auto& [path, type, size, mtime, etag, resource] = fields_;
        if (!path.isText || !type.isText || !size.isPlainInt() || !mtime.isPlainInt() || !etag.isText ||
            !(resource.isText || resource.value.is_null()))
            return std::nullopt;
        RemoteEntry out{path.text, type.text, *plainInt(size.value), *plainInt(mtime.value), etag.text, std::nullopt};
        if (resource.isText) out.resource_id = resource.text;
        return out;
    }

    void keep(RemoteEntry&& entry) {
        if (receiver_) receiver_->take(std::move(entry));
        else entries_.push_back(std::move(entry));
    }

    // The first bad element decides the reply's error; the entries read so far are dropped.
    void fail(const char* message) {
        if (entriesError_) return;
        entriesError_ = message;
        dropEntries();
    }

    void dropEntries() {
        entries_ = {};
        if (receiver_) receiver_->restart();
    }

    Level level_ = Level::Root;
    std::string key_;
    bool rootIsObject_ = false;
    Json top_ = Json::object();
    std::array<EntryField, kEntryFields.size()> fields_;
    bool entriesBegun_ = false;
    bool entriesIsArray_ = false;
    std::vector<RemoteEntry> entries_;
    std::optional<std::string> entriesError_;
    ListingReceiver* receiver_;
};

// The body's characters across its pieces, for the JSON library's iterator input, which
// reads a character at a time without a stream's per-character calls.
class PieceIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    PieceIterator() = default;  // past the last piece
    explicit PieceIterator(const NextBodyPiece& next) : next_(&next) { advance(); }

    reference operator*() const { return *at_; }
    PieceIterator& operator++() {
        if (++at_ == end_) advance();
        return *this;
    }
    bool operator==(const PieceIterator& other) const { return at_ == other.at_; }

private:
    void advance() {
        const std::string_view piece = (*next_)();
        at_ = piece.empty() ? nullptr : piece.data();
        end_ = piece.empty() ? nullptr : piece.data() + piece.size();
    }

    const NextBodyPiece* next_ = nullptr;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
};

}  // namespace

TreeResponse decodeTreeResponse(std::string_view body) {
    TreeSaxHandler handler;
    Json::sax_parse(body.begin(), body.end(), &handler);
    return handler.result();
}

TreeResponse decodeTreeResponse(const NextBodyPiece& next, ListingReceiver* receiver) {
    TreeSaxHandler handler(receiver);
    Json::sax_parse(PieceIterator(next), PieceIterator(), &handler);
    return handler.result();
}

}  // namespace zelu
