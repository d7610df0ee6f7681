/*
 * Works out which connection state a settled session is in and turns it into an exit status, a
 * name for scripts and a line of text. connectionOf() asks the model first, then the failure the
 * model kept, and the token's store last, so a later source is read only when the earlier ones
 * gave no answer. What is fixed for each state sits in one constant table that the small accessors
 * look up.
 */
#include "cli/Connection.h"

#include <sys/stat.h>

#include "cli/CliTexts.h"
#include "cli/Output.h"
#include "platform/linux/TokenFileSecretStore.h"
#include "service/Errors.h"
#include "service/TokenStore.h"

namespace zelu::cli {

namespace {

struct ConnectionRow {
    Connection state;
    int exitStatus;
    const char* code;
    std::optional<bool> paired;
    std::string (*text)(const std::string& reason);
};

// A state added to Connection needs a row here: rowOf() answers a missing one with the first row,
// which is Ready with exit status 0. `paired` is empty where the store gave no answer, so neither
// yes nor no is claimed.
const ConnectionRow connectionTable[] = {
    {Connection::Ready, 0, "ready", true, texts::connectionReady},
    {Connection::NotPaired, 3, "not-paired", false, texts::notPaired},
    {Connection::TokenStoreUnreachable, 4, "token-store-unreachable", std::nullopt, texts::tokenStoreUnreachable},
    {Connection::ServiceUnreachable, 5, "service-unreachable", true, texts::serviceUnreachable},
    {Connection::TokenRefused, 6, "token-refused", true, texts::tokenRefused},
};

const ConnectionRow& rowOf(Connection state) {
    for (const ConnectionRow& row : connectionTable)
        if (row.state == state) return row;
    return connectionTable[0];
}

std::optional<ConnectionReport> tokenFileProblemReport(const std::string& path) {
    if (auto refusal = tokenFileProblem(path)) return ConnectionReport{Connection::TokenStoreUnreachable, *refusal};
    const std::string absolute = TokenFileSecretStore(path).path();
    struct stat info {};
    // lstat looks at the entry itself and does not follow it, so a symbolic link whose target is
    // gone still counts as present and goes on to load().
    if (::lstat(absolute.c_str(), &info) != 0) return ConnectionReport{Connection::NotPaired, {}};
    if (!TokenFileSecretStore(absolute).load())
        return ConnectionReport{Connection::TokenStoreUnreachable, texts::unreadableTokenFile(absolute)};
    return std::nullopt;
}

}  // namespace

int exitStatusOf(Connection state) { return rowOf(state).exitStatus; }
const char* codeOf(Connection state) { return rowOf(state).code; }
std::optional<bool> pairedIn(Connection state) { return rowOf(state).paired; }

std::string connectionText(const ConnectionReport& report) {
    return rowOf(report.state).text(printable(report.reason));
}

std::optional<ConnectionReport> tokenStoreProblem(const std::optional<std::string>& tokenFile) {
    // A named token file decides alone: the Secret Service is not asked, even when that file holds
    // no token.
    if (tokenFile) return tokenFileProblemReport(*tokenFile);
    if (auto reason = TokenStore::unavailableReason()) return ConnectionReport{Connection::TokenStoreUnreachable, *reason};
    if (!TokenStore::load()) return ConnectionReport{Connection::NotPaired, {}};
    return std::nullopt;
}

// An exception_ptr can only be examined by throwing it again, so `failure` must not be null;
// connectionOf() checks that first. A refusal with status 403 becomes TokenRefused (exit status
// 6), one with 503 becomes ServiceUnreachable (5).
ConnectionReport accountFailureReport(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ServiceRefusal& error) {
        const bool refused = error.status() == 401 || error.status() == 403;
        return {refused ? Connection::TokenRefused : Connection::ServiceUnreachable, error.message()};
    } catch (const APIError& error) {
        return {Connection::ServiceUnreachable, error.message()};
    } catch (const std::exception& error) {
        return {Connection::ServiceUnreachable, error.what()};
    } catch (...) {
        return {Connection::ServiceUnreachable, {}};
    }
}

ConnectionReport connectionOf(const DesktopViewModel& model, const std::optional<std::string>& tokenFile) {
    if (model.isPaired()) return {};
    if (model.accountCheckFailure()) return accountFailureReport(model.accountCheckFailure());
    if (auto problem = tokenStoreProblem(tokenFile)) return *problem;
    return {Connection::NotPaired, {}};  // a token stored since the controller looked
}

int reportConnection(std::ostream& err, const ConnectionReport& report) {
    err << texts::usageError(connectionText(report)) << std::endl;
    return exitStatusOf(report.state);
}

}  // namespace zelu::cli
