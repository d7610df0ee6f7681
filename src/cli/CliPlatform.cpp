#include "cli/CliPlatform.h"

#include <QProcess>
#include <QUrl>

#include "cli/CliTexts.h"
#include "platform/linux/TokenFileSecretStore.h"

namespace zelu::cli {

void TerminalBrowserOpener::open(const QUrl& url) {
    // Fully encoded, the link holds no control characters that could drive the terminal.
    out_ << texts::approvalLabel << url.toString(QUrl::FullyEncoded).toStdString() << std::endl;
    // The URL goes as one argument to the desktop's opener, never through a shell.
    if (hasDesktopSession()) QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString()});
}

bool hasDesktopSession() { return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }

CliPlatform makeCliPlatform(std::ostream& out, const std::optional<QString>& chosenFolder,
                            const std::optional<std::string>& tokenFile) {
    CliPlatform cli{makeNativePlatform(), nullptr};
    if (tokenFile) cli.services.secrets = std::make_unique<TokenFileSecretStore>(*tokenFile);
    cli.services.browser = std::make_unique<TerminalBrowserOpener>(out);
    if (chosenFolder) cli.services.folderChooser = std::make_unique<PathFolderChooser>(*chosenFolder);
    cli.settings = cli.services.settings.get();
    return cli;
}

}  // namespace zelu::cli
