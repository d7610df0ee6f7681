/*
 * Passes log lines to one process-wide hook and builds the line written for each HTTP request.
 * logRequest() cuts the URL down with requestLogPath(), picks a level from the outcome and the
 * path, and hands the line to logLine(). The hook sits in a mutex-guarded slot as a shared
 * pointer, so it can be replaced while other threads are logging.
 */
#include "service/LogHook.h"

#include <memory>
#include <mutex>

namespace zelu {

namespace {

struct HookSlot {
    std::mutex mutex;
    std::shared_ptr<const LogHookFunction> hook;
};

HookSlot& slot() {
    static HookSlot value;
    return value;
}

}  // namespace

void setLogHook(LogHookFunction hook) {
    std::shared_ptr<const LogHookFunction> next;
    // An empty function leaves the pointer null, which logLine() takes as no hook.
    if (hook) next = std::make_shared<const LogHookFunction>(std::move(hook));
    std::lock_guard lock(slot().mutex);
    slot().hook = std::move(next);
}

void logLine(LogLevel level, const char* category, const std::string& line) {
    // The hook runs on a copy of the pointer, after the lock is released: it may log or set a hook
    // itself without deadlock, and a replaced hook lives until its running calls return.
    std::shared_ptr<const LogHookFunction> hook;
    {
        std::lock_guard lock(slot().mutex);
        hook = slot().hook;
    }
    if (hook) (*hook)(level, category, line);
}

std::string requestLogPath(const std::string& url) {
    std::string path = url;
    if (auto scheme = path.find("://"); scheme != std::string::npos) {
        auto slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    }
    path = path.substr(0, path.find_first_of("?#"));
    static const std::string pairing = "api/desktop/v1/pair/";
    if (auto at = path.find(pairing); at != std::string::npos) {
        const std::size_t idStart = at + pairing.size();
        // Only a remainder of exactly "start" is kept; anything else after "pair/" is replaced to
        // the end of the path.
        if (path.compare(idStart, std::string::npos, "start") != 0) path = path.substr(0, idStart) + "…";
    }
    return path;
}

namespace {

// The endpoints a pass calls once per file or folder it changes.
constexpr const char* perItemEndpoints[] = {"api/desktop/v1/files", "api/desktop/v1/uploads", "api/desktop/v1/folders"};

bool aboutOneItem(const std::string& path) {
    for (const char* endpoint : perItemEndpoints)
        if (path.find(endpoint) != std::string::npos) return true;
    return false;
}

LogLevel requestLevel(const std::string& path, long status, const std::string& failure) {
    // A failure outranks the path, so a failed file download is a warning, while a 404 for it is
    // an info line.
    if (!failure.empty() || status >= 500) return LogLevel::Warning;
    if (status >= 200 && status < 400 && aboutOneItem(path)) return LogLevel::Debug;
    return LogLevel::Info;
}

}  // namespace

void logRequest(const std::string& method, const std::string& url, long status,
                std::chrono::steady_clock::time_point started, const std::string& failure) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    const std::string path = requestLogPath(url);
    std::string line = method + " " + path + " ";
    line += failure.empty() ? std::to_string(status) : "failed: " + failure;
    line += " " + std::to_string(elapsed.count()) + " ms";
    logLine(requestLevel(path, status, failure), "net", line);
}

}  // namespace zelu
