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
    QString hostName;                              // empty when the system reports none
};

PlatformServices makeNativePlatform();

}  // namespace zelu
