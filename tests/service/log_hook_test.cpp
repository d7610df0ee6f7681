// What a request leaves in the log: its method, API path, status and time, never the
// query, the host or the pairing id that fetches the token.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "service/LogHook.h"

using namespace zelu;

// The host, port, leading slash, query and fragment are cut away, while a base path in front of
// api/ stays. A pairing id becomes an ellipsis, but the fixed word "start" in the same position is
// kept, and so is an upload id with its part number. A URL without a path gives the empty string.
TEST(LogHook, RequestPathsKeepOnlyTheAPIPath) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://drive.example/api/desktop/v1/tree?share_id=s1&path=Private%20Notes", "api/desktop/v1/tree"},
        {"https://drive.example:8443/base/api/desktop/v1/me", "base/api/desktop/v1/me"},
        {"https://127.0.0.1:1234/api/desktop/v1/pair/start", "api/desktop/v1/pair/start"},
        {"https://127.0.0.1:1234/api/desktop/v1/pair/3b9f-secret-pairing-id", "api/desktop/v1/pair/…"},
        {"https://127.0.0.1:1234/api/desktop/v1/uploads/u-7/3#frag", "api/desktop/v1/uploads/u-7/3"},
        {"https://drive.example", ""},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(requestLogPath(url), expected) << url;
}

TEST(LogHook, LinesReachTheHookUntilItIsRemoved) {
    std::mutex mutex;
    std::vector<std::tuple<LogLevel, std::string, std::string>> lines;
    // The lambda refers to the local mutex and vector, so it has to be removed before this test
    // returns. That is why setLogHook({}) comes ahead of the ASSERT below, which could leave the
    // function early.
    setLogHook([&](LogLevel level, const char* category, const std::string& line) {
        std::lock_guard lock(mutex);
        lines.emplace_back(level, category, line);
    });
    // Dating the start 40 ms back gives the logged time a known lower bound without making the
    // test sleep.
    const auto started = std::chrono::steady_clock::now() - std::chrono::milliseconds(40);
    logRequest("GET", "https://d.example/api/desktop/v1/tree?path=x", 200, started, "");
    logRequest("PUT", "https://d.example/api/desktop/v1/uploads/u/0", 503, started, "");
    // Status 0 with a failure text is a request that got no reply: the line then carries "failed:"
    // and the reason where the status would stand.
    logRequest("POST", "https://d.example/api/desktop/v1/me", 0, started, "connection refused");
    setLogHook({});
    logLine(LogLevel::Info, "net", "dropped");

    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(std::get<0>(lines[0]), LogLevel::Info);
    EXPECT_EQ(std::get<1>(lines[0]), "net");
    const std::string& first = std::get<2>(lines[0]);
    EXPECT_EQ(first.rfind("GET api/desktop/v1/tree 200 ", 0), 0u) << first;
    // Searching backwards from four characters before the end steps over a short unit such as "
    // ms" and stops at the space before the number. For a line ending in "200 43 ms" the piece is
    // "43 ms", and stoi reads 43 from it.
    EXPECT_GE(std::stoi(first.substr(first.rfind(' ', first.size() - 4) + 1)), 40) << first;
    EXPECT_EQ(std::get<0>(lines[1]), LogLevel::Warning);  // a server error
    EXPECT_EQ(std::get<0>(lines[2]), LogLevel::Warning);
    EXPECT_EQ(std::get<2>(lines[2]).rfind("POST api/desktop/v1/me failed: connection refused ", 0), 0u);
}

// A pass writes a line per file it moves: those are debug lines, unless they failed.
TEST(LogHook, RequestsAboutOneFileThatWentThroughAreDebugLines) {
    // The outcome is weighed before the path: a failure text or a 503 gives Warning and a 412
    // gives Info even for a single file. Only successful requests about one file or folder drop to
    // Debug, with or without a base path in the URL.
    const std::tuple<std::string, std::string, long, std::string, LogLevel> cases[] = {
        {"GET", "https://d.example/api/desktop/v1/files/f1/content", 200, "", LogLevel::Debug},
        {"POST", "https://d.example/base/api/desktop/v1/uploads/init", 201, "", LogLevel::Debug},
        {"PUT", "https://d.example/api/desktop/v1/uploads/u/3", 200, "", LogLevel::Debug},
        {"POST", "https://d.example/api/desktop/v1/folders", 201, "", LogLevel::Debug},
        {"DELETE", "https://d.example/api/desktop/v1/files/f1", 204, "", LogLevel::Debug},
        {"DELETE", "https://d.example/api/desktop/v1/files/f1", 412, "", LogLevel::Info},  // refused: worth keeping
        {"GET", "https://d.example/api/desktop/v1/files/f1/content", 503, "", LogLevel::Warning},
        {"PUT", "https://d.example/api/desktop/v1/uploads/u/3", 0, "timed out", LogLevel::Warning},
        {"GET", "https://d.example/api/desktop/v1/tree", 200, "", LogLevel::Info},  // once a pass
        {"GET", "https://d.example/api/desktop/v1/me", 200, "", LogLevel::Info},
    };
    for (const auto& [method, url, status, failure, level] : cases) {
        std::vector<LogLevel> levels;
        setLogHook([&](LogLevel l, const char*, const std::string&) { levels.push_back(l); });
        logRequest(method, url, status, std::chrono::steady_clock::now(), failure);
        setLogHook({});
        // Exactly one line per request is expected, and the fatal check also guards the access to
        // levels[0].
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_EQ(levels[0], level) << method << " " << url << " " << status;
    }
}
