// What the commands print: one JSON document for --json, plain lines otherwise.
//
// The JSON shapes are a public interface for scripts; their member names stay fixed:
//   sync --once  {"bindings":[{"id","remoteName","ok","error","summary":{"uploaded",
//                "downloaded","deleted","conflicts","unchanged","message"},
//                "fileStatuses":[{"path","state","detail"}]}]}
//                ("error" null when ok, "summary" null when the binding failed)
//   folders      {"bindings":[binding]}
//   shares       {"shares":[{"id","name","owner","permission","type"}]}
//   status       {"paired","server","account","quota","status","error","lastSync",
//                "lastSummary","bindings":[binding]}
//   any failure  {"error"}: the error text, when the command printed no document
// where binding is {"id","localPath","remoteName","shareID","remotePath","permission",
// "isEnabled"} with null for an absent share or remote path.
//
//   std::cout << renderJson(cycleJson(outcome));
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/SyncFolderConfig.h"
#include "cli/CycleOutcome.h"
#include "service/WireRecords.h"

namespace zelu::cli {

// What `zelu status` shows; optional texts are null in JSON and left out as lines.
struct StatusView {
    bool paired = false;
    std::string server;
    std::optional<std::string> account;
    std::optional<std::string> quota;
    std::string status;
    std::optional<std::string> error;
    std::optional<std::string> lastSync;  // ISO 8601 in JSON, the local format as a line
    std::optional<std::string> lastSyncLocal;
    std::optional<std::string> lastSummary;
    SyncFolderList bindings;
};

nlohmann::json bindingJson(const SyncFolderConfig& binding);
nlohmann::json bindingsJson(const SyncFolderList& bindings);
nlohmann::json sharesJson(const std::vector<DesktopShare>& shares);
nlohmann::json cycleJson(const CycleOutcome& outcome);
nlohmann::json statusJson(const StatusView& view);
// The document of a failed command: its error lines as one text, the last line break cut.
nlohmann::json failureJson(const std::string& errorText);

// Indented UTF-8 with a final line break; bytes that are not UTF-8 (a file name from
// disk) become U+FFFD instead of failing the output.
std::string renderJson(const nlohmann::json& document);

// The text with control characters (C0, DEL, C1) replaced by "?": names and texts that
// come from the service or from disk must not drive the terminal they are printed on.
std::string printable(const std::string& text);

// Plain-text forms; every outside text in them has gone through printable().
std::string bindingsText(const SyncFolderList& bindings);
std::string sharesText(const std::vector<DesktopShare>& shares);
// Successful bindings with their status lines; failures go to stderr separately.
std::string cycleText(const CycleOutcome& outcome);
std::string statusText(const StatusView& view);

}  // namespace zelu::cli
