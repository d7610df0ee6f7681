// KeyringSecretStore: the device token in the user's Secret Service (gnome-keyring,
// KWallet), through TokenStore.
#pragma once

#include "platform/SecretStore.h"

namespace zelu {

class KeyringSecretStore : public SecretStore {
public:
    void save(const std::string& token) override;
    std::optional<std::string> load() override;
    void remove() override;
};

}  // namespace zelu
