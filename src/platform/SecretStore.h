// SecretStore: the protected per-user store of the device access token.
//
// save() replaces any stored token and throws (with a user-facing message) when the
// store refuses it; load() gives nothing on any problem; remove() reports nothing.
#pragma once

#include <optional>
#include <string>

namespace zelu {

class SecretStore {
public:
    virtual ~SecretStore() = default;

    virtual void save(const std::string& token) = 0;
    virtual std::optional<std::string> load() = 0;
    virtual void remove() = 0;
};

}  // namespace zelu
