/*
 * Turns a parsed command line into session options and finds the token file for this run, with
 * small helpers for failure texts and empty strings.
 */
#include "cli/CommandSupport.h"

#include <chrono>

#include "cli/Output.h"
#include "platform/linux/IniSettingsStore.h"
#include "platform/linux/TokenFileSecretStore.h"

namespace zelu::cli {

SessionOptions sessionOptions(const Invocation& call) {
    SessionOptions options;
    // Without the option the controller keeps its own default interval.
    if (call.pollIntervalMs) options.controller.pairingPollInterval = std::chrono::milliseconds(*call.pollIntervalMs);
    options.tokenFile = call.tokenFile;
    options.controller.listsUnchanged = call.all;  // unchanged files are counted, not listed
    return options;
}

std::optional<std::string> chosenTokenFile(const Invocation& call) {
    if (call.tokenFile) return call.tokenFile;
    // An empty setting counts as unset, so nonEmpty() makes it nothing instead of a path of no
    // characters.
    return nonEmpty(openUserSettings()->value(tokenFileSettingKey).toString());
}

int reportFailure(std::ostream& err, const QString& text) { return reportFailure(err, text.toStdString()); }

int reportFailure(std::ostream& err, const std::string& text) {
    if (!text.empty()) err << printable(text) << std::endl;
    return 1;
}

std::optional<std::string> nonEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

}  // namespace zelu::cli
