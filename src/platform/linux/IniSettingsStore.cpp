#include "platform/linux/IniSettingsStore.h"

#include <QStandardPaths>

namespace zelu {

namespace {
// Fixed so the file is found again by every version; QSettings(NativeFormat, UserScope,
// organization, application) would pick the same place.
constexpr const char* organizationName = "ZELU";
constexpr const char* applicationName = "ZELUDesktop";
}  // namespace

IniSettingsStore::IniSettingsStore(const QString& filePath) : settings_(filePath, QSettings::IniFormat) {}

QVariant IniSettingsStore::value(const QString& key) const { return settings_.value(key); }

void IniSettingsStore::setValue(const QString& key, const QVariant& value) { settings_.setValue(key, value); }

void IniSettingsStore::sync() { settings_.sync(); }

QString userSettingsFilePath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + "/" + organizationName + "/" + applicationName + ".conf";
}

std::unique_ptr<SettingsStore> openUserSettings() { return std::make_unique<IniSettingsStore>(userSettingsFilePath()); }

}  // namespace zelu
