// UiHarness: a real controller for widget tests and screenshots, with its platform
// replaced by in-memory stand-ins (token, login item, browser, folder chooser), its
// settings and data in a temporary home, and optionally the stand-in service with one
// user, paired through a device token issued by the service.
//
//   UiHarness h({.paired = true});
//   h.waitForAccount();
//   ContentView window(h.vm());
//   QString docs = h.makeLocalFolder("Docs", {{"a.txt", "hello"}});
//   h.addBinding(docs, "Docs");
//   h.runCycle();
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include "app/DesktopViewModel.h"
#include "platform/LoginItem.h"
#include "support/WaitUntil.h"
#include "testing/TestService.h"

namespace zelu::uitest {

// What the stand-ins of the platform hold; the test reads and sets it.
struct FakeSystem {
    std::optional<std::string> token;
    LoginItem::Status loginStatus = LoginItem::Status::NotRegistered;
    LoginItem::Status statusAfterRegister = LoginItem::Status::Enabled;
    std::vector<QUrl> openedPages;
    std::vector<QString> openedFiles;  // local files and folders shown in their application
    std::deque<QString> chosenFolders;
};

PlatformServices makeFakePlatform(std::shared_ptr<FakeSystem> system, const QString& settingsFile);

struct HarnessOptions {
    bool withService = true;
    bool paired = false;
    std::int64_t quota = 5'000'000'000;
    std::string userName = "sara";
    std::int64_t chunkSize = 4 * 1024 * 1024;  // the stand-in's upload chunk size
};

class UiHarness {
public:
    explicit UiHarness(HarnessOptions options = {});
    ~UiHarness();

    DesktopViewModel& vm() { return *vm_; }
    testing::TestService& service() { return *service_; }
    FakeSystem& system() { return *system_; }
    const std::string& userID() const { return userID_; }
    // A platform over the same fakes and settings, for a second controller (the app scene).
    PlatformServices platform();

    // Waits for the start-up account and share refresh of a paired controller.
    bool waitForAccount();
    // A folder below the temporary home holding the given files (relative path, bytes).
    QString makeLocalFolder(const QString& name, const std::map<QString, QByteArray>& files = {});
    // Adds a binding through the folder chooser, with the current target choice.
    void addBinding(const QString& localPath, const QString& remotePath = {});
    // One requested cycle, to its end.
    bool runCycle();

private:
    QTemporaryDir home_;
    QByteArray oldHome_, oldConfig_, oldData_, oldState_;
    std::shared_ptr<FakeSystem> system_ = std::make_shared<FakeSystem>();
    std::unique_ptr<testing::TestService> service_;
    std::string userID_;
    std::unique_ptr<DesktopViewModel> vm_;
    bool accountDone_ = false;
    bool startupDone_ = false;
};

using zelu::testing::waitUntil;

}  // namespace zelu::uitest
