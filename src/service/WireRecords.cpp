/*
 * Turns parsed JSON objects into the typed records and gives the two listing records hashes that
 * agree with their equality. Each fromJSON first checks that it was given an object, then reads
 * the members through the strict helpers, whose exceptions pass straight to the caller, so no
 * half-filled record gets out. Most records are built by position: the values must stand in the
 * order in which the header declares the fields, and two swapped strings would still compile.
 * Lists go through decodeArray, which calls the element type's own fromJSON.
 */
#include "service/WireRecords.h"

#include "service/ServiceTexts.h"

namespace zelu {

using namespace json;

namespace {

// T needs a static fromJSON. The key also labels errors about an element that is not an object. An
// exception from one element discards the ones already decoded.
template <class T>
std::vector<T> decodeArray(const Json& object, const char* key) {
    std::vector<T> out;
    const Json& array = requireArray(object, key);
    out.reserve(array.size());
    for (const Json& element : array) out.push_back(T::fromJSON(requireObject(element, key)));
    return out;
}

// Folds one field's hash into the seed. The shifted copies of the old seed make the order count,
// so swapping the values of two fields normally gives another result. Overflow simply wraps, as
// the type is unsigned.
inline void combine(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

PairStart PairStart::fromJSON(const Json& o) {
    requireObject(o, "PairStart");
    return {requirePlainString(o, "pairing_id"), requireString(o, "user_code"), requireString(o, "verification_url"),
            requireInt(o, "expires_in")};
}

PairStatus PairStatus::fromJSON(const Json& o) {
    requireObject(o, "PairStatus");
    // The token and device name may be absent, so a reply that carries just a status still
    // decodes.
    return {requireString(o, "status"), optionalPlainString(o, "access_token"), optionalString(o, "device_name")};
}

DesktopMe DesktopMe::fromJSON(const Json& o) {
    requireObject(o, "DesktopMe");
    return {requireString(o, "user_id"), requirePlainString(o, "device_id"), requireString(o, "device_name"),
            requireInt(o, "quota"),      requireInt(o, "used_space"),   requireString(o, "sync_scope")};
}

RemoteEntry RemoteEntry::fromJSON(const Json& o) {
    requireObject(o, "RemoteEntry");
    // The etag is read as an ordinary string, not a plain one: a control character in it must not
    // make the whole tree fail. hasSendableETag lets the caller drop that single entry later.
    return {requireString(o, "path"),   requireString(o, "type"), requireInt(o, "size_bytes"),
            requireInt(o, "mtime_ns"), requireString(o, "etag"), optionalString(o, "resource_id")};
}

TreeResponse TreeResponse::fromJSON(const Json& o) {
    requireObject(o, "TreeResponse");
    // The count is kept as sent and is not compared with the number of entries.
    return {decodeArray<RemoteEntry>(o, "entries"), requireInt(o, "count"), requireString(o, "user_id"),
            requireString(o, "scope")};
}

DesktopShare DesktopShare::fromJSON(const Json& o) {
    requireObject(o, "DesktopShare");
    return {requireString(o, "share_id"),   requireString(o, "owner_id"),   requireString(o, "name"),
            requireString(o, "type"),       requireString(o, "permission"), requireInt(o, "size_bytes"),
            requireInt(o, "mtime_ns"),      requireString(o, "etag")};
}

bool RemoteEntry::hasSendableETag() const { return !hasControlCharacters(etag); }

// Returns a reference to a shared text, so nothing is copied. An unknown permission gets the
// view-only label, which agrees with canWrite refusing it; "comment" has its own label but does
// not allow writing either.
const std::string& DesktopShare::permissionLabel() const {
    if (permission == "manage") return texts::permissionManage;
    if (permission == "write") return texts::permissionWrite;
    if (permission == "comment") return texts::permissionComment;
    return texts::permissionViewOnly;
}

SharesResponse SharesResponse::fromJSON(const Json& o) {
    requireObject(o, "SharesResponse");
    return {decodeArray<DesktopShare>(o, "shares"), requireInt(o, "count")};
}

UploadInit UploadInit::fromJSON(const Json& o) {
    requireObject(o, "UploadInit");
    // The id becomes a piece of the upload URLs, hence the plain form.
    return {requirePlainString(o, "upload_id"), requireInt(o, "chunk_size"), requireInt(o, "chunk_count")};
}

UploadStatus UploadStatus::fromJSON(const Json& o) {
    requireObject(o, "UploadStatus");
    UploadStatus status;
    // Indexes keep the order and any repeats of the reply; an empty array gives an empty list.
    for (const Json& index : requireArray(o, "received")) status.received.push_back(asInt(index, "\"received\" element"));
    return status;
}

APIMessage APIMessage::fromJSON(const Json& o) {
    requireObject(o, "APIMessage");
    // Every member is optional, so an empty object is a valid message with nothing set.
    return {optionalBool(o, "ok"), optionalString(o, "path"), optionalString(o, "etag"), optionalString(o, "detail")};
}

}  // namespace zelu

// Covers the same fields as the defaulted operator==, so equal entries hash alike. A field added
// to the record may be left out here, but one that equality ignores must never be added.
std::size_t std::hash<zelu::RemoteEntry>::operator()(const zelu::RemoteEntry& e) const noexcept {
    std::size_t seed = 0;
    std::hash<std::string> hs;
    std::hash<std::int64_t> hi;
    zelu::combine(seed, hs(e.path));
    zelu::combine(seed, hs(e.type));
    zelu::combine(seed, hi(e.size_bytes));
    zelu::combine(seed, hi(e.mtime_ns));
    zelu::combine(seed, hs(e.etag));
    // A missing id mixes in a fixed number, so two entries without one still agree.
    zelu::combine(seed, e.resource_id ? hs(*e.resource_id) : 0x5bd1e995);
    return seed;
}

std::size_t std::hash<zelu::DesktopShare>::operator()(const zelu::DesktopShare& s) const noexcept {
    std::size_t seed = 0;
    std::hash<std::string> hs;
    std::hash<std::int64_t> hi;
    // The list holds pointers, which spares copying five strings for each hash.
    for (const std::string* f : {&s.share_id, &s.owner_id, &s.name, &s.type, &s.permission}) zelu::combine(seed, hs(*f));
    zelu::combine(seed, hi(s.size_bytes));
    zelu::combine(seed, hi(s.mtime_ns));
    zelu::combine(seed, hs(s.etag));
    return seed;
}
