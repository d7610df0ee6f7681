/*
 * Reads the command line into an Options value. `parseOptions` walks the arguments as flag and
 * value pairs, starting from the defaults; a repeated flag overwrites the earlier value. Numbers
 * go through `parseNumber`, which checks form and range together. Bad input leaves as
 * std::invalid_argument, with a message that names the flag.
 */
#include "Options.h"

#include <stdexcept>

namespace zelu::testserver {
namespace {

std::int64_t parseNumber(const std::string& flag, const std::string& text, std::int64_t min, std::int64_t max) {
    std::size_t used = 0;
    std::int64_t n = 0;
    try {
        n = std::stoll(text, &used);
    } catch (const std::exception&) {
        // Text without a leading number and values beyond 64 bits both throw; zero characters used
        // then fails the test below.
        used = 0;
    }
    // The whole text must be the number: for "80x", `used` is 2 and the size 3. Empty text needs
    // its own test, since there `used` and the size are both 0.
    if (used != text.size() || text.empty() || n < min || n > max)
        throw std::invalid_argument(flag + " needs a number from " + std::to_string(min) + " to " +
                                    std::to_string(max));
    return n;
}

}  // namespace

const char* usageText() {
    return "usage: zelu-testserver --data DIR [--port N] [--admin-port N] [--chunk-size BYTES]\n"
           "                       [--admin-token T] [--demo-user NAME] [--demo-password P]\n"
           "                       [--listing-etags on|off]\n"
           "       zelu-testserver --help | --version\n"
           "\n"
           "The stand-in ZELU service for development and tests: the desktop API and the\n"
           "approval page over HTTPS on 127.0.0.1, test controls on a second listener.\n"
           "  --data DIR           where the database, file contents and TLS files live\n"
           "  --port N             port of the API (0, the default: any free port)\n"
           "  --admin-port N       port of the test controls (0: any free port)\n"
           "  --chunk-size BYTES   upload chunk size the service asks for\n"
           "  --admin-token T      token of the test controls (else a random one in DATA)\n"
           "  --demo-user NAME     create this user at start when missing\n"
           "  --demo-password P    its password (else a random one, printed)\n"
           "  --listing-etags on|off  whether listings carry an ETag and answer\n"
           "                       If-None-Match with 304 (default on)\n";
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        // These flags take no value and return at once, so `--help` works without `--data`, and
        // arguments after it are not looked at.
        if (flag == "--help" || flag == "-h" || flag == "--version") {
            (flag == "--version" ? o.showVersion : o.showHelp) = true;
            return o;
        }
        // Tested before the flag's name, so an unknown flag at the end is reported as needing a
        // value.
        if (i + 1 >= argc) throw std::invalid_argument(flag + " needs a value");
        std::string value = argv[++i];
        if (flag == "--data") o.dataDir = value;
        else if (flag == "--port") o.port = static_cast<int>(parseNumber(flag, value, 0, 65535));
        else if (flag == "--admin-port") o.adminPort = static_cast<int>(parseNumber(flag, value, 0, 65535));
        else if (flag == "--chunk-size") o.chunkSize = parseNumber(flag, value, 1, 1LL << 30);
        else if (flag == "--admin-token") o.adminToken = value;
        else if (flag == "--demo-user") o.demoUser = value;
        else if (flag == "--demo-password") o.demoPassword = value;
        else if (flag == "--listing-etags" && (value == "on" || value == "off")) o.listingETags = value == "on";
        else if (flag == "--listing-etags") throw std::invalid_argument("--listing-etags needs on or off");
        else throw std::invalid_argument("unknown option " + flag);
    }
    // Tested after the loop, so flags may come in any order.
    if (o.dataDir.empty()) throw std::invalid_argument("--data is required");
    if (o.adminToken && o.adminToken->size() < 16) throw std::invalid_argument("--admin-token needs 16 characters or more");
    return o;
}

}  // namespace zelu::testserver
