// SettingsStore: the per-user key-value settings of the application.
//
// Values keep their Qt type where the backend can (a QByteArray stays binary data, a
// bool stays a bool), so readers can tell a data value from a string. Writes are not
// checked for success; sync() flushes them to disk.
//
//   auto store = openUserSettings();           // linux/IniSettingsStore.h
//   store->setValue("serverURL", QString("https://drive.example/"));
//   QVariant v = store->value("syncFolders");  // invalid QVariant when absent
#pragma once

#include <QString>
#include <QVariant>

namespace zelu {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // An invalid QVariant when the key is absent.
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void sync() = 0;
};

}  // namespace zelu
