// SyncFolderConfig: one folder binding, a local folder tied to My Drive or one share,
// optionally narrowed to a subfolder there; and its stored JSON form.
//
//   SyncFolderConfig b{.localPath = "/home/u/Docs", .remoteName = "My Drive / Docs",
//                      .remotePath = "Docs", .permission = "manage"};   // fresh id, enabled
//   QByteArray stored = encodeSyncFolders({b});
//   std::optional<std::vector<SyncFolderConfig>> back = decodeSyncFolders(stored);
//
// A stored list is all or nothing: one object lacking a required key, or with a value
// of the wrong type, makes the whole list unreadable (nothing is returned). Keys added
// later ("defaultIgnores", "excludedFolders") are optional: a list stored before them reads with their
// defaults.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QMetaType>

namespace zelu {

// A new binding id: a random UUID in canonical upper-case form (8-4-4-4-12).
std::string newBindingID();

struct SyncFolderConfig {
    std::string id = newBindingID();
    std::string localPath;
    std::string remoteName;
    std::optional<std::string> shareID;     // absent: the user's own space
    std::optional<std::string> remotePath;  // absent: the root of the space
    std::string permission;
    bool isEnabled = true;
    // Whether the built-in list of temporary files (IgnoreRules.h) is left out of the sync.
    bool defaultIgnores = true;
    // Remote folders this computer does not sync, relative to the bound remote folder.
    std::vector<std::string> excludedFolders = {};

    // The label handed to the binding's engine and stamped on its status lines.
    const std::string& scopeLabel() const { return remoteName; }
    bool canWrite() const { return permission == "write" || permission == "manage"; }
    bool operator==(const SyncFolderConfig&) const = default;
};

using SyncFolderList = std::vector<SyncFolderConfig>;

// Compact JSON array of binding objects, in list order; nothing when it cannot be encoded.
std::optional<QByteArray> encodeSyncFolders(const SyncFolderList& folders);
std::optional<SyncFolderList> decodeSyncFolders(const QByteArray& json);

}  // namespace zelu

template <>
struct std::hash<zelu::SyncFolderConfig> {
    std::size_t operator()(const zelu::SyncFolderConfig& b) const noexcept;
};

Q_DECLARE_METATYPE(zelu::SyncFolderConfig)
