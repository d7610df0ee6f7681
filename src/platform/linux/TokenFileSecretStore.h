// TokenFileSecretStore: the device token in a file, for machines without a Secret
// Service (a server, a NAS). Only by explicit choice: `zelu --token-file PATH`, which
// `zelu pair` keeps in the settings under "tokenFile"; there is no fallback to it.
//
// The file is created 0600 in a folder created 0700; a file or folder that another
// user could read or enter, that belongs to someone else, or that is a symbolic link is
// refused (tokenFileProblem() says why, and load() then gives nothing). The token is
// never written anywhere else, and never into an error text. load(), save() and
// remove() open the folder once, without following a link, judge it on that
// descriptor and reach the file only through it (openat, renameat, unlinkat): swapping
// the folder for a link between a check and a use cannot redirect them.
//
//   if (auto problem = tokenFileProblem(path)) fail(*problem);
//   TokenFileSecretStore store(path);
//   store.save(token);   // std::runtime_error with the reason when it cannot
#pragma once

#include <optional>
#include <string>

#include "platform/SecretStore.h"

namespace zelu {

inline constexpr const char* tokenFileSettingKey = "tokenFile";

class TokenFileSecretStore : public SecretStore {
public:
    explicit TokenFileSecretStore(std::string path);

    void save(const std::string& token) override;
    std::optional<std::string> load() override;
    void remove() override;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Why `path` may not hold the token, or nothing when it may. A missing file (or a
// missing folder, which save() creates) is no problem.
std::optional<std::string> tokenFileProblem(const std::string& path);

}  // namespace zelu
