// TokenStore: the device access token in the user's Secret Service (libsecret).
//
// One item, found by the application's fixed service identifier and the account
// "device-access-token". There is no plain-text fallback: without a Secret Service,
// save() fails and load() gives nothing. The token never reaches a file, log or error.
//
//   TokenStore::save(token);              // APIError when the store refuses it
//   std::optional<std::string> t = TokenStore::load();
//   TokenStore::deleteToken();            // reports nothing
#pragma once

#include <optional>
#include <string>

namespace zelu {

class TokenStore {
public:
    static constexpr const char* serviceIdentifier = "app.zelu.desktop";
    static constexpr const char* account = "device-access-token";

    static void save(const std::string& token);
    static std::optional<std::string> load() noexcept;
    static void deleteToken() noexcept;
    // Why no Secret Service can be reached (no session bus, no provider on it), or
    // nothing when one answers.
    static std::optional<std::string> unavailableReason() noexcept;
};

}  // namespace zelu
