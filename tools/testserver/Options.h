// The command line of zelu-testserver.
//
//   zelu-testserver --data DIR [--port N] [--admin-port N] [--chunk-size BYTES]
//                   [--admin-token T] [--demo-user NAME] [--demo-password P]
//                   [--listing-etags on|off]
//   zelu-testserver --help | --version
//
// Ports 0 (the default) let the system choose a free port.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zelu::testserver {

struct Options {
    std::filesystem::path dataDir;
    int port = 0;
    int adminPort = 0;
    std::int64_t chunkSize = 4 * 1024 * 1024;
    std::optional<std::string> adminToken;
    std::optional<std::string> demoUser;
    std::optional<std::string> demoPassword;
    bool listingETags = true;  // off: listings carry no ETag and ignore If-None-Match
    bool showHelp = false;     // --help: print the usage text, start nothing
    bool showVersion = false;  // --version: print the version, start nothing
};

// Throws std::invalid_argument with a message for the user on a bad command line.
Options parseOptions(int argc, char** argv);
const char* usageText();

}  // namespace zelu::testserver
