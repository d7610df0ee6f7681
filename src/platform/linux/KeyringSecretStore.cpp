/*
 * Passes each call straight to the matching static TokenStore function; the object itself holds no
 * state.
 */
#include "platform/linux/KeyringSecretStore.h"

#include "service/TokenStore.h"

namespace zelu {

void KeyringSecretStore::save(const std::string& token) { TokenStore::save(token); }

std::optional<std::string> KeyringSecretStore::load() { return TokenStore::load(); }

void KeyringSecretStore::remove() { TokenStore::deleteToken(); }

}  // namespace zelu
