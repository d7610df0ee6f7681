// LogHook: how the service client and the sync engine, which stay free of Qt, hand
// lines to the application's log. The application sets one hook at start-up; until
// then (and in tests that set none) every line is dropped.
//
//   setLogHook([](LogLevel level, const char* category, const std::string& line) { ... });
//   logLine(LogLevel::Info, "net", "GET api/desktop/v1/tree 200 12 ms");
//
// Callers never pass a token, a header value or a file's contents; requestLogPath()
// gives the part of a URL fit for the log.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace zelu {

// Debug lines are the ones a pass writes for each file it moves; the log keeps them only
// when asked to (zelu --verbose), so that it holds many passes of a large binding.
enum class LogLevel { Debug, Info, Warning };

using LogHookFunction = std::function<void(LogLevel level, const char* category, const std::string& line)>;

// Process-wide; may be called from any thread. An empty function stops logging.
void setLogHook(LogHookFunction hook);
void logLine(LogLevel level, const char* category, const std::string& line);

// The path of a request URL without scheme, host, query or fragment, and with the
// pairing id (which fetches the device token until the pairing ends) left out.
std::string requestLogPath(const std::string& url);

// "GET api/desktop/v1/tree 200 12 ms", or with the failure instead of the status. A
// server error or a failure is a warning; a request that went through about one file
// or folder (a download, an upload's steps, a deletion, a folder made) is a debug line,
// any other an info line.
void logRequest(const std::string& method, const std::string& url, long status,
                std::chrono::steady_clock::time_point started, const std::string& failure);

}  // namespace zelu
