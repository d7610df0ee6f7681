// Connection: where this computer stands with the service, the states `zelu status`,
// `zelu shares` and `zelu sync` tell apart, each with its own text and exit status:
//
//   Ready                  paired, and the service accepted the device token     0
//   NotPaired              no device token is stored                             3
//   TokenStoreUnreachable  no Secret Service answers, or the token file is
//                          refused or unreadable: paired or not cannot be told   4
//   ServiceUnreachable     paired, but the service cannot be reached or does
//                          not answer properly                                   5
//   TokenRefused           paired, but the service refuses the token (revoked)   6
//
// 3, 4 and 6 need the user; the systemd unit does not restart `zelu sync` after them
// (RestartPreventExitStatus in data/zelu-sync.service.in). 5 may mend itself.
//
//   ConnectionReport report = connectionOf(session.model(), tokenFile);
//   if (report.state != Connection::Ready) return reportConnection(err, report);
#pragma once

#include <exception>
#include <optional>
#include <ostream>
#include <string>

#include "app/DesktopViewModel.h"

namespace zelu::cli {

enum class Connection { Ready, NotPaired, TokenStoreUnreachable, ServiceUnreachable, TokenRefused };

struct ConnectionReport {
    Connection state = Connection::Ready;
    std::string reason;  // the store's or the service's own words; empty for Ready
};

// The exit status of a state, and its stable name for scripts ("not-paired").
int exitStatusOf(Connection state);
const char* codeOf(Connection state);
// Whether the computer is known to be paired (a token is stored); nothing when the
// store cannot be reached.
std::optional<bool> pairedIn(Connection state);

// The English line that describes the state, with its reason.
std::string connectionText(const ConnectionReport& report);

// Whether the token's store answers and holds a token: the token file when one is
// named, else the Secret Service. Nothing when a token is there.
std::optional<ConnectionReport> tokenStoreProblem(const std::optional<std::string>& tokenFile);

// What a failed account check means: a refused token (HTTP 401 or 403), or a service
// that cannot be reached (the transport, a server error, a reply that is not one).
ConnectionReport accountFailureReport(const std::exception_ptr& failure);

// The state after the controller's start-up check has settled.
ConnectionReport connectionOf(const DesktopViewModel& model, const std::optional<std::string>& tokenFile);

// Writes "zelu: <text>" on `err` and returns the state's exit status.
int reportConnection(std::ostream& err, const ConnectionReport& report);

}  // namespace zelu::cli
