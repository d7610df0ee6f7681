// ControllerFixture: a real DesktopViewModel against a running stand-in service, with
// the session's real keyring, a real settings file and autostart folder in an isolated
// home. Only the two pieces a person would operate are stand-ins: the browser (it
// records the pages it was asked to open) and the folder chooser (it answers from a
// script).
//
//   storeToken();                                  // paired before start-up
//   storeBindings({myDriveBinding("Docs")});
//   DesktopViewModel& model = start();
//   ASSERT_TRUE(waitFor(model, &DesktopViewModel::sharesRefreshFinished));
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QSignalSpy>
#include <QUrl>

#include "app/DesktopViewModel.h"
#include "support/IsolatedHome.h"
#include "support/QtPrinters.h"
#include "testing/TestService.h"

namespace zelu::testing {

class RecordingBrowser : public BrowserOpener {
public:
    void open(const QUrl& url) override { opened.push_back(url); }
    std::vector<QUrl> opened;
};

class ScriptedFolderChooser : public FolderChooser {
public:
    std::optional<QString> chooseFolder(const QString& title, const QString& message) override {
        ++calls;
        lastTitle = title;
        lastMessage = message;
        if (answers.empty()) return std::nullopt;
        const QString answer = answers.front();
        answers.pop_front();
        if (answer.isEmpty()) return std::nullopt;
        return answer;
    }
    std::deque<QString> answers;  // an empty answer is a cancelled dialog
    int calls = 0;
    QString lastTitle, lastMessage;
};

class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Short pauses so loops and polls can be watched; the counts are the real ones.
    static ControllerOptions fastOptions();

    DesktopViewModel& start(ControllerOptions options = fastOptions());
    void stop() { model.reset(); }

    // State another run of the program left behind.
    DeviceToken storeToken();
    void storeBindings(const SyncFolderList& folders);
    void storeSetting(const QString& key, const QVariant& value);
    QVariant storedSetting(const QString& key) const;
    SyncFolderList storedBindings() const;
    std::optional<std::string> keyringToken() const;

    // A My Drive binding of a new local folder named `folder`, synced with `remotePath`.
    SyncFolderConfig myDriveBinding(const QString& folder, const std::string& remotePath);
    SyncFolderConfig shareBinding(const QString& folder, const std::string& shareID, const std::string& permission,
                                  const std::string& label);

    // Waits (bounded) for the next emission of `signal` after this call.
    template <class Signal>
    bool waitFor(DesktopViewModel& m, Signal signal, int timeoutMs = 30000) {
        QSignalSpy spy(&m, signal);
        return spy.wait(timeoutMs);
    }

    // A client of the test's own, trusting the service's CA. The controller is not
    // helped by this: it trusts the CA through its "caBundlePath" setting alone, until a
    // test calls this.
    DesktopAPI directClient(std::optional<std::string> token);

    std::vector<LoggedRequest> requests(const std::string& method, const std::string& pathPrefix);

    // Replaces the XDG autostart login item for the next start().
    std::unique_ptr<LoginItem> loginItemOverride;

    IsolatedHome home;
    std::unique_ptr<TestService> svc;
    std::string alice;
    RecordingBrowser* browser = nullptr;        // owned by the model
    ScriptedFolderChooser* chooser = nullptr;   // owned by the model
    std::unique_ptr<DesktopViewModel> model;
};

}  // namespace zelu::testing
