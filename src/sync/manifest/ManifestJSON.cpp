#include "sync/manifest/ManifestJSON.h"

#include <optional>
#include <string>

#include "service/SkippingSax.h"

namespace zelu {

using json::Json;

SyncManifest SyncManifest::fromJSON(const std::string& text) { return readManifestJSON(text); }

std::string SyncManifest::toJSON() const {
    std::string text;
    writeManifestJSON(*this, [&text](std::string_view bytes) { text.append(bytes); });
    return text;
}

Json encodeRecord(const BaselineEntry& e) {
    return Json{{"localSignature", e.localSignature}, {"remoteETag", e.remoteETag}, {"isDirectory", e.isDirectory}};
}

Json encodeRecord(const PendingUpload& p) {
    Json object{{"uploadID", p.uploadID},
                {"localSignature", p.localSignature},
                {"chunkSize", p.chunkSize},
                {"chunkCount", p.chunkCount}};
    if (p.remoteETag) object["remoteETag"] = *p.remoteETag;
    return object;
}

BaselineEntry decodeBaseline(const Json& value) {
    json::requireObject(value, "a manifest entry");
    return {json::requireString(value, "localSignature"), json::requireString(value, "remoteETag"),
            json::requireBool(value, "isDirectory")};
}

PendingUpload decodePending(const Json& value) {
    json::requireObject(value, "a pending upload");
    return {json::requireString(value, "uploadID"), json::requireString(value, "localSignature"),
            json::optionalString(value, "remoteETag"), json::requireInt(value, "chunkSize"),
            json::requireInt(value, "chunkCount")};
}

namespace {

// One map as a JSON object, a member per record; the JSON library escapes each string
// (and refuses text that is not UTF-8).
Json encodeRecord(const BaselineItem& item) { return encodeRecord(item.entry()); }

template <class Map>
void writeMap(const Map& map, const ByteSink& put) {
    put("{");
    bool first = true;
    for (const auto& [path, record] : map) {
        if (!first) put(",");
        first = false;
        put(Json(std::string(path)).dump());
        put(":");
        put(encodeRecord(record).dump());
    }
    put("}");
}

// Errors are remembered until the text has been read to its end, so invalid JSON
// anywhere outranks a bad record, as it does when the whole document is parsed first.
// Each record is gathered as a small object of scalars (a nested container stands in as
// an empty one) and handed to the record decoders.
class ManifestSaxHandler final : public SkippingSax<ManifestSaxHandler> {
public:
    CompactManifest result() {
        throwIfUnparsable();
        if (!rootIsObject_) json::requireObject(Json::array(), "the manifest");
        if (recordError_) throw JSONDecodingError(*recordError_);
        // A member that was never an object leaves its stand-in in top_ and fails here.
        if (!seen_[0]) json::requireObjectMember(top_, "entries");
        if (!seen_[1]) json::requireObjectMember(top_, "pendingUploads");
        manifest_.entries.settleKeepingLast();
        return std::move(manifest_);
    }

    ManifestSaxHandler() : SkippingSax("the manifest") {}

private:
    friend SkippingSax;
    enum class Level { Root, Top, Map, Record };
    enum class Which { Entries = 0, Pending = 1, Other = 2 };

    Which which(const std::string& key) const {
        return key == "entries" ? Which::Entries : key == "pendingUploads" ? Which::Pending : Which::Other;
    }

    void onKey(const std::string& k) {
        if (level_ == Level::Map) path_ = k;
        else key_ = k;
    }

    bool enter(bool isObject) {
        if (level_ == Level::Root && isObject) {
            rootIsObject_ = true;
            level_ = Level::Top;
        } else if (level_ == Level::Top && isObject && which(key_) != Which::Other) {
            map_ = which(key_);
            beginMap();
            level_ = Level::Map;
        } else if (level_ == Level::Map && isObject) {
            record_ = Json::object();
            level_ = Level::Record;
        } else {
            return false;
        }
        return true;
    }

    void leave() {
        if (level_ == Level::Record) {
            finishRecord(record_);
            level_ = Level::Map;
        } else if (level_ == Level::Map) {
            level_ = Level::Top;
        }
    }

    void place(Json value) {
        switch (level_) {
        case Level::Root:
            break;  // not an object: reported at the end unless the JSON is invalid
        case Level::Top:
            if (Which w = which(key_); w != Which::Other) {
                seen_[int(w)] = false;
                top_[key_] = std::move(value);
            }
            break;
        case Level::Map:
            finishRecord(value);  // not an object: the decoder names the fault
            break;
        case Level::Record:
            record_[key_] = std::move(value);
            break;
        }
    }

    // A repeated member replaces what an earlier one held.
    void beginMap() {
        seen_[int(map_)] = true;
        top_.erase(key_);
        if (map_ == Which::Entries) manifest_.entries.clearItems();
        else manifest_.pendingUploads.clear();
    }

    void finishRecord(const Json& value) {
        if (recordError_) return;
        try {
            if (map_ == Which::Entries) addBaseline(manifest_.entries, path_, decodeBaseline(value));
            else manifest_.pendingUploads.insert_or_assign(path_, decodePending(value));
        } catch (const JSONDecodingError& e) {
            recordError_ = e.what();
        }
    }

    Level level_ = Level::Root;
    std::string key_;
    std::string path_;
    Which map_ = Which::Other;
    bool rootIsObject_ = false;
    bool seen_[2] = {false, false};
    Json top_ = Json::object();
    Json record_;
    CompactManifest manifest_;
    std::optional<std::string> recordError_;
};

// The manifest's two maps in one object, entries first.
template <class Entries>
void writeManifest(const Entries& entries, const std::map<std::string, PendingUpload>& pendingUploads,
                   const ByteSink& put) {
    put(R"({"entries":)");
    writeMap(entries, put);
    put(R"(,"pendingUploads":)");
    writeMap(pendingUploads, put);
    put("}");
}

}  // namespace

void writeManifestJSON(const SyncManifest& manifest, const ByteSink& put) {
    writeManifest(manifest.entries, manifest.pendingUploads, put);
}

void writeManifestJSON(const BaselineView& entries, const std::map<std::string, PendingUpload>& pendingUploads,
                       const ByteSink& put) {
    writeManifest(entries, pendingUploads, put);
}

CompactManifest readCompactManifest(std::string_view text) {
    ManifestSaxHandler handler;
    Json::sax_parse(text.begin(), text.end(), &handler);
    return handler.result();
}

CompactManifest readCompactManifest(std::istream& text) {
    ManifestSaxHandler handler;
    Json::sax_parse(text, &handler);
    return handler.result();
}

SyncManifest readManifestJSON(std::string_view text) { return readCompactManifest(text).expanded(); }

}  // namespace zelu
