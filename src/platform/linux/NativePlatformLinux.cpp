#include "platform/HostName.h"
#include "platform/PlatformServices.h"
#include "platform/linux/DesktopServicesBrowserOpener.h"
#include "platform/linux/IniSettingsStore.h"
#include "platform/linux/KeyringSecretStore.h"
#include "platform/linux/XdgAutostartLoginItem.h"

namespace zelu {

PlatformServices makeNativePlatform() {
    PlatformServices platform;
    platform.settings = openUserSettings();
    platform.secrets = std::make_unique<KeyringSecretStore>();
    platform.loginItem = std::make_unique<XdgAutostartLoginItem>();
    platform.browser = std::make_unique<DesktopServicesBrowserOpener>();
    platform.hostName = userVisibleHostName();
    return platform;
}

}  // namespace zelu
