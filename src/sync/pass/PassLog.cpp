#include "sync/pass/PassLog.h"

#include <chrono>
#include <exception>

#include "service/LogHook.h"

namespace zelu {

namespace {

constexpr const char* category = "sync";

std::string counts(const SyncSummary& s) {
    return "uploaded " + std::to_string(s.uploaded) + ", downloaded " + std::to_string(s.downloaded) + ", deleted " +
           std::to_string(s.deleted) + ", conflicts " + std::to_string(s.conflicts) + ", unchanged " +
           std::to_string(s.unchanged);
}

std::string elapsedSince(std::chrono::steady_clock::time_point started) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    return std::to_string(ms.count()) + " ms";
}

}  // namespace

SyncSummary loggedPass(const std::string& scope, const std::filesystem::path& root,
                       const std::function<SyncSummary()>& pass) {
    const std::string name = "'" + scope + "' (" + root.string() + ")";
    logLine(LogLevel::Info, category, "pass start " + name);
    const auto started = std::chrono::steady_clock::now();
    try {
        SyncSummary summary = pass();
        logLine(LogLevel::Info, category, "pass end " + name + ": " + counts(summary) + " in " + elapsedSince(started));
        return summary;
    } catch (const std::exception& error) {
        logLine(LogLevel::Warning, category, "pass failed " + name + " after " + elapsedSince(started) + ": " + error.what());
        throw;
    } catch (...) {
        logLine(LogLevel::Warning, category, "pass failed " + name + " after " + elapsedSince(started));
        throw;
    }
}

}  // namespace zelu
