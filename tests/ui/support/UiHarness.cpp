/*
 * Runs a real DesktopViewModel for UI tests in a home folder of its own, with fake platform
 * services and, if asked for, a TestService to talk to. The fakes share one FakeSystem, where a
 * test scripts input and reads what the program did; settings go to a real file. The constructor
 * redirects the environment and stores address and token before it builds the view model, which
 * finds them at start-up. Tests then wait for the start-up refreshes, add bindings through the
 * scripted folder chooser and run passes.
 */
#include "support/UiHarness.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include "platform/linux/IniSettingsStore.h"

namespace zelu::uitest {

namespace {

// Keeps the token in the shared FakeSystem. A token put there before the view model is built makes
// the program start paired.
class MemorySecretStore : public SecretStore {
public:
    explicit MemorySecretStore(std::shared_ptr<FakeSystem> s) : s_(std::move(s)) {}
    void save(const std::string& token) override { s_->token = token; }
    std::optional<std::string> load() override { return s_->token; }
    void remove() override { s_->token.reset(); }

private:
    std::shared_ptr<FakeSystem> s_;
};

class FakeLoginItem : public LoginItem {
public:
    explicit FakeLoginItem(std::shared_ptr<FakeSystem> s) : s_(std::move(s)) {}
    Status status() const override { return s_->loginStatus; }
    // The outcome comes from statusAfterRegister, so a test can script a registration that ends in
    // some other status.
    void registerItem() override { s_->loginStatus = s_->statusAfterRegister; }
    void unregisterItem() override { s_->loginStatus = Status::NotRegistered; }

private:
    std::shared_ptr<FakeSystem> s_;
};

// Notes the page instead of opening it, so a test can check the address and no browser starts.
class RecordingBrowser : public BrowserOpener {
public:
    explicit RecordingBrowser(std::shared_ptr<FakeSystem> s) : s_(std::move(s)) {}
    void open(const QUrl& url) override { s_->openedPages.push_back(url); }

private:
    std::shared_ptr<FakeSystem> s_;
};

class RecordingFileOpener : public FileOpener {
public:
    explicit RecordingFileOpener(std::shared_ptr<FakeSystem> s) : s_(std::move(s)) {}
    void open(const QString& path) override { s_->openedFiles.push_back(path); }

private:
    std::shared_ptr<FakeSystem> s_;
};

class ScriptedFolderChooser : public FolderChooser {
public:
    explicit ScriptedFolderChooser(std::shared_ptr<FakeSystem> s) : s_(std::move(s)) {}
    std::optional<QString> chooseFolder(const QString&, const QString&) override {
        // Folders are handed out in the order they were queued, one a call. With A and B queued
        // the calls give A, B and then nullopt, as if nothing was chosen.
        if (s_->chosenFolders.empty()) return std::nullopt;
        QString next = s_->chosenFolders.front();
        s_->chosenFolders.pop_front();
        return next;
    }

private:
    std::shared_ptr<FakeSystem> s_;
};

void restoreEnv(const char* name, const QByteArray& value) {
    // qgetenv() gives a null array for a variable that was not set, but an empty one for a
    // variable set to nothing. Testing isNull() keeps the two apart.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

}  // namespace

PlatformServices makeFakePlatform(std::shared_ptr<FakeSystem> system, const QString& settingsFile) {
    PlatformServices platform;
    platform.settings = std::make_unique<IniSettingsStore>(settingsFile);
    platform.secrets = std::make_unique<MemorySecretStore>(system);
    platform.loginItem = std::make_unique<FakeLoginItem>(system);
    platform.browser = std::make_unique<RecordingBrowser>(system);
    platform.folderChooser = std::make_unique<ScriptedFolderChooser>(system);
    platform.files = std::make_unique<RecordingFileOpener>(system);
    platform.hostName = QStringLiteral("Sara's Laptop");
    // From HOME/config/zelu.conf this leads to HOME/config/../state, the same folder that the
    // harness sets as XDG_STATE_HOME.
    platform.stateFolder = QFileInfo(settingsFile).absoluteDir().absoluteFilePath(QStringLiteral("../state"));
    return platform;
}

// The old values are read in the initialiser list, before the body overwrites them; the destructor
// puts them back.
UiHarness::UiHarness(HarnessOptions options)
    : oldHome_(qgetenv("HOME")),
      oldConfig_(qgetenv("XDG_CONFIG_HOME")),
      oldData_(qgetenv("XDG_DATA_HOME")),
      oldState_(qgetenv("XDG_STATE_HOME")) {
    QDir().mkpath(home_.path() + "/config");
    QDir().mkpath(home_.path() + "/data");
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8());
    qputenv("XDG_STATE_HOME", (home_.path() + "/state").toUtf8());

    PlatformServices platform = this->platform();
    if (options.withService) {
        service_ = std::make_unique<testing::TestService>(
            testing::TestServiceOptions{.chunkSize = options.chunkSize, .dataDir = {}, .demoUser = {}});
        userID_ = service_->createUser(options.userName, options.quota);
        platform.settings->setValue("serverURL", QString::fromStdString(service_->baseURL()));
        platform.settings->setValue("caBundlePath", QString::fromStdString(service_->caFile()));
        // Written out now, so that another store opened on the same file, as platform() makes,
        // finds the address too.
        platform.settings->sync();
        // Pairing needs the service, which issues the token: without withService, the paired
        // option has no effect.
        if (options.paired) system_->token = service_->issueDeviceToken(userID_, "laptop").token;
    }
    vm_ = std::make_unique<DesktopViewModel>(std::move(platform),
                                             ControllerOptions{.pairingPollInterval = std::chrono::milliseconds(50),
                                                               .reportsTransfers = true});
    // Start-up refreshes the account and then the shares; the window's own share
    // refresh may end before the account does, so only a shares end after it counts.
    QObject::connect(vm_.get(), &DesktopViewModel::accountRefreshFinished, vm_.get(), [this] { accountDone_ = true; });
    // If the signals come as shares, account, shares, the first is ignored and the third sets
    // startupDone_.
    QObject::connect(vm_.get(), &DesktopViewModel::sharesRefreshFinished, vm_.get(), [this] {
        if (accountDone_) startupDone_ = true;
    });
}

UiHarness::~UiHarness() {
    // The view model goes first, while its service and the redirected folders are still there. The
    // environment is restored last, so nothing torn down here sees the real home.
    vm_.reset();
    service_.reset();
    restoreEnv("HOME", oldHome_);
    restoreEnv("XDG_CONFIG_HOME", oldConfig_);
    restoreEnv("XDG_DATA_HOME", oldData_);
    restoreEnv("XDG_STATE_HOME", oldState_);
}

PlatformServices UiHarness::platform() { return makeFakePlatform(system_, home_.path() + "/config/zelu.conf"); }

bool UiHarness::waitForAccount() {
    // startupDone_ is not reset, so this covers the start-up refreshes and not later ones.
    return waitUntil([this] { return startupDone_; });
}

QString UiHarness::makeLocalFolder(const QString& name, const std::map<QString, QByteArray>& files) {
    const QString root = home_.path() + "/folders/" + name;
    QDir().mkpath(root);
    for (const auto& [relative, bytes] : files) {
        const QString path = root + "/" + relative;
        // QFile does not create missing folders, so a name such as "Videos/2024/v.bin" needs its
        // parents made first.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    }
    return root;
}

void UiHarness::addBinding(const QString& localPath, const QString& remotePath) {
    // The answer and the remote path must be in place before chooseFolder(), which asks the
    // scripted chooser for the local folder.
    system_->chosenFolders.push_back(localPath);
    vm_->setRemotePathInput(remotePath);
    vm_->chooseFolder();
}

bool UiHarness::runCycle() {
    QSignalSpy finished(vm_.get(), &DesktopViewModel::cycleFinished);
    vm_->syncNow();
    // Runs the event loop until cycleFinished arrives, or gives false after 60 seconds. A cycle
    // that ends with an error also gives true.
    return finished.wait(60000);
}

}  // namespace zelu::uitest
