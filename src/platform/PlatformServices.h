// PlatformServices: the bundle of platform facilities the application controller uses.
//
// makeNativePlatform() gives the implementations of the running system; the folder
// chooser is left empty there because it needs widgets (see
// widgets/FileDialogFolderChooser.h), and a headless program may go without one.
//
//   PlatformServices platform = makeNativePlatform();
//   platform.folderChooser = std::make_unique<FileDialogFolderChooser>();
#pragma once

#include <memory>

#include <QString>

#include "platform/BrowserOpener.h"
#include "platform/FileOpener.h"
#include "platform/FolderChooser.h"
#include "platform/LoginItem.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"

namespace zelu {

struct PlatformServices {
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<LoginItem> loginItem;
    std::unique_ptr<BrowserOpener> browser;
    std::unique_ptr<FolderChooser> folderChooser;  // may be empty
    // Opens local files and folders; when empty, they go to the browser as file: URLs.
    std::unique_ptr<FileOpener> files;
    QString hostName;                              // empty when the system reports none
    // Where the program keeps state of its own between runs (the attention list);
    // empty: nothing is kept.
    QString stateFolder;
};

PlatformServices makeNativePlatform();

// The Secret Service, or the token file the settings name under "tokenFile" when the
// user chose one (linux/TokenFileSecretStore.h).
std::unique_ptr<SecretStore> openSecretStore(const SettingsStore& settings);

// $XDG_STATE_HOME/zelu (else ~/.local/state/zelu), shared with the log.
QString userStateFolder();

}  // namespace zelu
