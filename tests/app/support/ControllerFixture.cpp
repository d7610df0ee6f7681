/*
 * Sets up a complete controller environment for a test and takes it down again. SetUp() starts the
 * service and writes its URL and CA file into the settings, which is how the controller finds and
 * trusts it. Tests then plant a token, bindings or settings, and start() builds the model on top
 * of them, so whatever it should see at start-up has to be stored before that call. The
 * stored...() helpers and keyringToken() read the state back from the settings file and the
 * keyring, not from the model.
 */
#include "support/ControllerFixture.h"

#include <QLocale>
#include <QSettings>

#include "app/AppSettings.h"
#include "platform/linux/IniSettingsStore.h"
#include "platform/linux/KeyringSecretStore.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "service/Transport.h"

namespace zelu::testing {

void ControllerFixture::SetUp() {
    ASSERT_NE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), QByteArray()) << "run inside the test command's D-Bus session";
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // The keyring belongs to the session and lies outside the isolated home, so a token left by an
    // earlier test would otherwise still be there.
    KeyringSecretStore().remove();
    svc = std::make_unique<TestService>(TestServiceOptions{.chunkSize = 1024, .dataDir = {}, .demoUser = {}});
    alice = svc->createUser("alice", 2'000'000);
    storeSetting("serverURL", QString::fromStdString(svc->baseURL()));
    storeSetting("caBundlePath", QString::fromStdString(svc->caFile()));
}

void ControllerFixture::TearDown() {
    // The model goes first, so that it is no longer running when its token and the service are
    // taken away.
    model.reset();
    KeyringSecretStore().remove();
    svc.reset();
}

ControllerOptions ControllerFixture::fastOptions() {
    return ControllerOptions{.pairingPollInterval = std::chrono::milliseconds(20),
                             .maxPairingPolls = 180,
                             .syncPause = std::chrono::milliseconds(50)};
}

DesktopViewModel& ControllerFixture::start(ControllerOptions options) {
    PlatformServices platform;
    platform.settings = openUserSettings();
    platform.secrets = std::make_unique<KeyringSecretStore>();
    // Moving the override out empties it, so it applies to one start() and a later one gets the
    // XDG item again.
    platform.loginItem = loginItemOverride ? std::move(loginItemOverride) : std::make_unique<XdgAutostartLoginItem>();
    auto recording = std::make_unique<RecordingBrowser>();
    // The plain pointer is taken before ownership moves into the model. It is valid only until the
    // model is destroyed, so browser and chooser must not be used after stop().
    browser = recording.get();
    platform.browser = std::move(recording);
    auto scripted = std::make_unique<ScriptedFolderChooser>();
    chooser = scripted.get();
    platform.folderChooser = std::move(scripted);
    platform.hostName = "test-host";
    platform.stateFolder = userStateFolder();  // below the isolated home
    model = std::make_unique<DesktopViewModel>(std::move(platform), options);
    return *model;
}

DeviceToken ControllerFixture::storeToken() {
    // The service issues the token and the keyring receives only its text. The full record is
    // returned so that a test can refer to the same device later.
    DeviceToken token = svc->issueDeviceToken(alice, "laptop");
    KeyringSecretStore().save(token.token);
    return token;
}

void ControllerFixture::storeBindings(const SyncFolderList& folders) {
    auto settings = openUserSettings();
    AppSettings(*settings).saveSyncFolders(folders);
}

void ControllerFixture::storeSetting(const QString& key, const QVariant& value) {
    QSettings file(userSettingsFilePath(), QSettings::IniFormat);
    file.setValue(key, value);
}

QVariant ControllerFixture::storedSetting(const QString& key) const {
    return QSettings(userSettingsFilePath(), QSettings::IniFormat).value(key);
}

SyncFolderList ControllerFixture::storedBindings() const {
    auto settings = openUserSettings();
    return AppSettings(*settings).loadSyncFolders();
}

std::optional<std::string> ControllerFixture::keyringToken() const { return KeyringSecretStore().load(); }

// The local folder is really created below the isolated home. A remotePath of "Docs" gives the
// remote name "My Drive / Docs".
SyncFolderConfig ControllerFixture::myDriveBinding(const QString& folder, const std::string& remotePath) {
    return SyncFolderConfig{.localPath = home.makeFolder(folder).toStdString(),
                            .remoteName = "My Drive / " + remotePath,
                            .shareID = std::nullopt,
                            .remotePath = remotePath,
                            .permission = "manage"};
}

SyncFolderConfig ControllerFixture::shareBinding(const QString& folder, const std::string& shareID,
                                                 const std::string& permission, const std::string& label) {
    return SyncFolderConfig{.localPath = home.makeFolder(folder).toStdString(),
                            .remoteName = label,
                            .shareID = shareID,
                            .remotePath = std::nullopt,
                            .permission = permission};
}

DesktopAPI ControllerFixture::directClient(std::optional<std::string> token) {
    Transport::configure({.extraCABundle = svc->caFile()});
    return DesktopAPI(svc->baseURL(), std::move(token));
}

std::vector<LoggedRequest> ControllerFixture::requests(const std::string& method, const std::string& pathPrefix) {
    std::vector<LoggedRequest> found;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The matches keep the order of the log.
    for (const LoggedRequest& r : svc->requestLog())
        if (r.method == method && r.path.rfind(pathPrefix, 0) == 0) found.push_back(r);
    return found;
}

}  // namespace zelu::testing
