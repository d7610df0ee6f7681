// XdgAutostartLoginItem: launch at login as an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/zelu-desktop.desktop (else ~/.config/autostart/...).
//
// The item is enabled exactly when the entry exists and is not hidden (Hidden=true is
// how desktops record that the user switched an entry off). Registering writes the
// entry atomically, replacing a hidden one; unregistering removes it. The entry names
// the program in TryExec too, so that it is passed over once the program is gone.
#pragma once

#include <QString>

#include "platform/LoginItem.h"

namespace zelu {

class XdgAutostartLoginItem : public LoginItem {
public:
    // Defaults: the entry under the current XDG config folder, and this executable.
    explicit XdgAutostartLoginItem(QString entryPath = defaultEntryPath(), QString executable = QString());

    Status status() const override;
    void registerItem() override;
    void unregisterItem() override;

    const QString& entryPath() const { return entryPath_; }

    static QString defaultEntryPath();

private:
    QString entryPath_;
    QString executable_;
};

// `text` as a string value of a desktop entry (TryExec, Name): backslashes, line breaks,
// tabs and a leading space escaped.
QString desktopEntryString(const QString& text);

// The Exec value that runs `program` with no arguments: quoted and escaped so that
// spaces, quotes, backslashes and field codes in the path stay literal.
QString desktopEntryExec(const QString& program);

// Whether the [Desktop Entry] group of an entry's text sets Hidden=true.
bool desktopEntryIsHidden(const QString& entryText);

}  // namespace zelu
