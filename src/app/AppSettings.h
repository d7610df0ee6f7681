// AppSettings: the controller's settings that survive a restart, over a SettingsStore.
//
// Keys and stored types: "serverURL" (string), "syncFolders" (binary value holding the
// JSON array of bindings), "syncFolderPath" (string, legacy, only read),
// "launchAtLogin" (bool, only written), "caBundlePath" (string: a PEM file of extra
// certificate authorities to trust, for a self-hosted service), "defaultServerURL"
// (string: replaces the built-in default server for a deployment),
// "fullScanMinutes" (integer, 1 to 1440: how long a watched, unchanged folder may go
// without a full scan; default 10), and the hold on mass deletions:
// "massDeletionMinimumFiles" (integer, default 50; 0 holds nothing) and
// "massDeletionPercent" (integer, default 50): a pass holds its deletions back when they
// are at least that many files and more than that share of the binding's files.
//
//   AppSettings settings(store);
//   QString server = settings.serverURL();        // stored, else the default
//   SyncFolderList folders = settings.loadSyncFolders();
#pragma once

#include <chrono>
#include <optional>

#include <QString>

#include "app/SyncFolderConfig.h"
#include "platform/SettingsStore.h"
#include "sync/SyncEngine.h"

namespace zelu {

// The service the application talks to when the user has not chosen one.
inline constexpr const char* builtInServerURL = "https://zelu.example/";

class AppSettings {
public:
    explicit AppSettings(SettingsStore& store) : store_(store) {}

    QString serverURL() const;
    void saveServerURL(const QString& url);

    // The stored list, else the legacy single folder on My Drive, else nothing.
    SyncFolderList loadSyncFolders() const;
    void saveSyncFolders(const SyncFolderList& folders);

    void saveLaunchAtLogin(bool enabled);

    std::optional<QString> caBundlePath() const;
    // Absent, or not a whole number of minutes from 1 to 1440: none.
    std::optional<std::chrono::minutes> fullScanInterval() const;
    DeletionThreshold deletionThreshold() const;

private:
    std::optional<QString> storedString(const char* key) const;

    SettingsStore& store_;
};

// The full Unicode white-space-and-newline set removed from both ends.
QString trimWhitespace(const QString& text);

}  // namespace zelu
