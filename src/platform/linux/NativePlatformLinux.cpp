/*
 * Assembles the Linux implementations of the platform interfaces into one PlatformServices. The
 * settings come first, because they decide where the token is kept: a token file if one is set,
 * else the keyring.
 */
#include <QDir>

#include "platform/HostName.h"
#include "platform/LogCategories.h"
#include "platform/PlatformServices.h"
#include "platform/linux/DesktopServicesBrowserOpener.h"
#include "platform/linux/DesktopServicesFileOpener.h"
#include "platform/linux/IniSettingsStore.h"
#include "platform/linux/KeyringSecretStore.h"
#include "platform/linux/TokenFileSecretStore.h"
#include "platform/linux/XdgAutostartLoginItem.h"

namespace zelu {

// The choice is made once, here: a later change of the setting does not affect a store already
// opened. A problem with the file is only logged and does not switch to the keyring.
std::unique_ptr<SecretStore> openSecretStore(const SettingsStore& settings) {
    const QString tokenFile = settings.value(tokenFileSettingKey).toString();
    if (!tokenFile.isEmpty()) {
        // Refused files read as no token; the log says why (the command line says it too).
        if (auto problem = tokenFileProblem(tokenFile.toStdString()))
            qCWarning(lcApp).noquote() << QString::fromStdString(*problem);
        return std::make_unique<TokenFileSecretStore>(tokenFile.toStdString());
    }
    return std::make_unique<KeyringSecretStore>();
}

QString userStateFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored like an empty one, or the folder would depend on the
    // working directory.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) state = QDir::homePath() + "/.local/state";
    return state + "/zelu";
}

PlatformServices makeNativePlatform() {
    PlatformServices platform;
    platform.settings = openUserSettings();
    platform.secrets = openSecretStore(*platform.settings);
    platform.loginItem = std::make_unique<XdgAutostartLoginItem>();
    platform.browser = std::make_unique<DesktopServicesBrowserOpener>();
    platform.files = std::make_unique<DesktopServicesFileOpener>();
    platform.hostName = userVisibleHostName();
    platform.stateFolder = userStateFolder();
    return platform;
}

}  // namespace zelu
