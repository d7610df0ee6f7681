/*
 * Turns a list of folder bindings into compact JSON bytes and back, and hashes a single binding.
 * Encoding maps each struct to an object and dumps the array; decoding checks the array and builds
 * each binding from its object, with a bad value reported by an exception. The two public
 * functions catch those exceptions, so unusable text comes out as an empty optional.
 */
#include "app/SyncFolderConfig.h"

#include <stdexcept>

#include <QUuid>

#include "service/StrictJson.h"

namespace zelu {

// QUuid writes lower-case digits, so the upper-casing is what gives stored ids their form.
std::string newBindingID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(); }

namespace {

json::Json toJSON(const SyncFolderConfig& b) {
    json::Json object = {{"id", b.id},
                         {"localPath", b.localPath},
                         {"remoteName", b.remoteName},
                         {"permission", b.permission},
                         {"isEnabled", b.isEnabled},
                         {"defaultIgnores", b.defaultIgnores}};
    // An unset optional leaves its key out, which keeps it apart from a set but empty string.
    if (b.shareID) object["shareID"] = *b.shareID;
    if (b.remotePath) object["remotePath"] = *b.remotePath;
    // excludedFoldersOf reads a missing key as an empty list, so leaving it out here loses
    // nothing.
    if (!b.excludedFolders.empty()) object["excludedFolders"] = b.excludedFolders;
    return object;
}

// An absent list is empty; anything but an array of strings makes the binding unreadable.
std::vector<std::string> excludedFoldersOf(const json::Json& object) {
    if (!object.contains("excludedFolders")) return {};
    std::vector<std::string> folders;
    for (const json::Json& folder : json::requireArray(object, "excludedFolders")) {
        if (!folder.is_string()) throw std::runtime_error("excludedFolders: a folder that is not a text");
        folders.push_back(folder.get<std::string>());
    }
    return folders;
}

SyncFolderConfig fromJSON(const json::Json& value) {
    const json::Json& object = json::requireObject(value, "binding");
    // The initializers have to follow the order of the struct's members. Naming id here also keeps
    // its default, a fresh newBindingID(), from running.
    return SyncFolderConfig{.id = json::requireString(object, "id"),
                            .localPath = json::requireString(object, "localPath"),
                            .remoteName = json::requireString(object, "remoteName"),
                            .shareID = json::optionalString(object, "shareID"),
                            .remotePath = json::optionalString(object, "remotePath"),
                            .permission = json::requireString(object, "permission"),
                            .isEnabled = json::requireBool(object, "isEnabled"),
                            .defaultIgnores = json::optionalBool(object, "defaultIgnores").value_or(true),
                            .excludedFolders = excludedFoldersOf(object)};
}

}  // namespace

std::optional<QByteArray> encodeSyncFolders(const SyncFolderList& folders) {
    json::Json array = json::Json::array();
    for (const SyncFolderConfig& b : folders) array.push_back(toJSON(b));
    try {
        return QByteArray::fromStdString(array.dump());
    } catch (const json::Json::exception&) {  // text that is not UTF-8
        return std::nullopt;
    }
}

std::optional<SyncFolderList> decodeSyncFolders(const QByteArray& text) {
    // Parse errors and the runtime_error of excludedFoldersOf are different types, hence the wide
    // catch; either one drops the bindings decoded so far.
    try {
        const json::Json array = json::Json::parse(text.toStdString());
        // Looping over a JSON object would visit its values, so an object at the top is refused
        // here.
        if (!array.is_array()) return std::nullopt;
        SyncFolderList folders;
        for (const json::Json& element : array) folders.push_back(fromJSON(element));
        return folders;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace zelu

std::size_t std::hash<zelu::SyncFolderConfig>::operator()(const zelu::SyncFolderConfig& b) const noexcept {
    std::size_t seed = 0;
    // The shifted seed makes the order of the calls count, so swapping two texts between fields
    // normally changes the hash.
    auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const std::hash<std::string> text;
    mix(text(b.id));
    mix(text(b.localPath));
    mix(text(b.remoteName));
    // operator== tells an absent value from an empty string, so absence mixes a fixed number
    // rather than the hash of "".
    mix(b.shareID ? text(*b.shareID) : 1);
    mix(b.remotePath ? text(*b.remotePath) : 2);
    mix(text(b.permission));
    mix(std::hash<bool>()(b.isEnabled));
    mix(std::hash<bool>()(b.defaultIgnores) + 2);
    // List order counts here as it does in operator==.
    for (const std::string& folder : b.excludedFolders) mix(text(folder));
    mix(b.excludedFolders.size());
    return seed;
}
