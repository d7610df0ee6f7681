// IniSettingsStore: the user's settings as the ini file Qt writes natively on Linux,
// $XDG_CONFIG_HOME/ZELU/ZELUDesktop.conf (else ~/.config/ZELU/ZELUDesktop.conf).
//
// The location is worked out when the store is opened, so a process that changes
// XDG_CONFIG_HOME (a test) gets its own file. Binary values are kept as @ByteArray(...)
// and read back as QByteArray. The file is created 0600 (its folder 0700), and an
// existing file that others could read is narrowed to its owner.
#pragma once

#include <memory>

#include <QSettings>

#include "platform/SettingsStore.h"

namespace zelu {

class IniSettingsStore : public SettingsStore {
public:
    explicit IniSettingsStore(const QString& filePath);

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void sync() override;

    QString filePath() const { return settings_.fileName(); }

private:
    QSettings settings_;
    bool filePrivate_ = false;
};

// The file the application's settings live in for the current user.
QString userSettingsFilePath();
std::unique_ptr<SettingsStore> openUserSettings();

}  // namespace zelu
