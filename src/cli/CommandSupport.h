// Small helpers the command functions share.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include <QString>

#include "cli/CommandLine.h"
#include "cli/Session.h"

namespace zelu::cli {

SessionOptions sessionOptions(const Invocation& call);

// The token file this run keeps the device token in: --token-file, else the one the
// settings name, else nothing (the Secret Service).
std::optional<std::string> chosenTokenFile(const Invocation& call);

// Writes the text and a line break when the text is not empty; returns 1 (a failure).
int reportFailure(std::ostream& err, const QString& text);
int reportFailure(std::ostream& err, const std::string& text);

std::optional<std::string> nonEmpty(const QString& text);

}  // namespace zelu::cli
