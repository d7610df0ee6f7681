/*
 * Keeps the controller's settings in a SettingsStore that the caller owns and must keep alive.
 * Reads look at the store on every call and turn an absent, mistyped or out-of-range value into a
 * fallback or an empty optional. Saves write one key and then sync the store before returning.
 */
#include "app/AppSettings.h"

#include <algorithm>

#include "app/AppTexts.h"

namespace zelu {

namespace {
constexpr const char* serverKey = "serverURL";
constexpr const char* defaultServerKey = "defaultServerURL";
constexpr const char* foldersKey = "syncFolders";
constexpr const char* legacyFolderKey = "syncFolderPath";
constexpr const char* launchAtLoginKey = "launchAtLogin";
constexpr const char* caBundleKey = "caBundlePath";
constexpr const char* fullScanKey = "fullScanMinutes";
}  // namespace

// The type check is strict, so a number under the key counts as absent. An empty string is
// returned as a value, and each caller decides what it means.
std::optional<QString> AppSettings::storedString(const char* key) const {
    const QVariant value = store_.value(key);
    if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

QString AppSettings::serverURL() const {
    // A stored address wins even when empty, while an empty deployment default is passed over for
    // the built-in one.
    if (auto stored = storedString(serverKey)) return *stored;
    if (auto deployment = storedString(defaultServerKey); deployment && !deployment->isEmpty()) return *deployment;
    return QString::fromUtf8(builtInServerURL);
}

void AppSettings::saveServerURL(const QString& url) {
    store_.setValue(serverKey, url);
    store_.sync();
}

SyncFolderList AppSettings::loadSyncFolders() const {
    const QVariant stored = store_.value(foldersKey);
    if (stored.isValid() && stored.typeId() == QMetaType::QByteArray) {
        // A list that decodes is returned even when it has no folders, so the legacy key cannot
        // bring back a folder the user removed. Only a failed decode goes on to it.
        if (auto folders = decodeSyncFolders(stored.toByteArray())) return *folders;
    }
    const auto legacy = storedString(legacyFolderKey);
    if (!legacy || legacy->isEmpty()) return {};
    return {SyncFolderConfig{.localPath = legacy->toStdString(),
                             .remoteName = texts::myDriveLabel.toStdString(),
                             .shareID = std::nullopt,
                             .remotePath = std::nullopt,
                             .permission = "manage"}};
}

void AppSettings::saveSyncFolders(const SyncFolderList& folders) {
    // When encoding fails, the previously stored list stays in place.
    if (auto encoded = encodeSyncFolders(folders)) store_.setValue(foldersKey, *encoded);
    store_.sync();
}

void AppSettings::saveLaunchAtLogin(bool enabled) {
    store_.setValue(launchAtLoginKey, enabled);
    store_.sync();
}

DeletionThreshold AppSettings::deletionThreshold() const {
    DeletionThreshold threshold;
    auto read = [this](const char* key, int fallback) {
        bool ok = false;
        const int value = store_.value(key).toInt(&ok);
        // Zero is accepted; a negative or non-numeric value gives the fallback.
        return ok && value >= 0 ? value : fallback;
    };
    threshold.minimumFiles = read("massDeletionMinimumFiles", threshold.minimumFiles);
    // Only the upper end needs a clamp here: 150 becomes 100, while -5 has already become the
    // default.
    threshold.percent = std::min(read("massDeletionPercent", threshold.percent), 100);
    return threshold;
}

std::optional<QString> AppSettings::caBundlePath() const {
    auto path = storedString(caBundleKey);
    if (!path || path->trimmed().isEmpty()) return std::nullopt;
    return path;
}

std::optional<std::chrono::minutes> AppSettings::fullScanInterval() const {
    const QVariant stored = store_.value(fullScanKey);
    bool ok = false;
    // Parsing the text form makes 2.5 fail, where a direct conversion from a floating-point value
    // would round it.
    const int minutes = stored.toString().toInt(&ok);
    if (!stored.isValid() || !ok || minutes < 1 || minutes > 24 * 60) return std::nullopt;
    return std::chrono::minutes(minutes);
}

QString trimWhitespace(const QString& text) {
    // QChar::isSpace covers the Unicode separators, line and paragraph separators and
    // the control characters that break lines.
    return text.trimmed();
}

}  // namespace zelu
