// The platform services of the command line: those of the running system, except that
// the folder "chooser" hands over the PATH given on the command line, and the approval
// page is printed (and opened in a browser only when a desktop session exists).
//
//   CliPlatform cli = makeCliPlatform(std::cout, invocation.operand);
//   DesktopViewModel model(std::move(cli.services));
#pragma once

#include <optional>
#include <ostream>

#include <QString>

#include "platform/PlatformServices.h"

namespace zelu::cli {

class PathFolderChooser : public FolderChooser {
public:
    explicit PathFolderChooser(QString path) : path_(std::move(path)) {}
    std::optional<QString> chooseFolder(const QString&, const QString&) override { return path_; }

private:
    QString path_;
};

class TerminalBrowserOpener : public BrowserOpener {
public:
    explicit TerminalBrowserOpener(std::ostream& out) : out_(out) {}
    void open(const QUrl& url) override;

private:
    std::ostream& out_;
};

// A graphical session is there when X11 or Wayland is reachable.
bool hasDesktopSession();

struct CliPlatform {
    PlatformServices services;
    SettingsStore* settings;  // owned by `services` (and later by the controller)
};

// `tokenFile`, when given, holds the device token instead of the store the settings name.
CliPlatform makeCliPlatform(std::ostream& out, const std::optional<QString>& chosenFolder = std::nullopt,
                            const std::optional<std::string>& tokenFile = std::nullopt);

}  // namespace zelu::cli
