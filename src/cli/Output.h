// What the commands print: one JSON document for --json, plain lines otherwise.
//
// The JSON shapes are a public interface for scripts: every document carries
// "schemaVersion" (jsonSchemaVersion), raised only when a member changes meaning or goes
// away; members may be added within a version. Beside each display text (Persian, for
// people) stands a stable machine value to test instead:
//   sync --once  {"schemaVersion","bindings":[{"id","remoteName","ok","busy","error",
//                "summary":{"uploaded","downloaded","deleted","conflicts","unchanged",
//                "ignored","excluded","message"},"fileStatuses":[{"path","state","stateText","detail",
//                "detailText"}]}],"sharesError","error"}
//                ("error" null when ok, "summary" null when the binding failed;
//                "busy" true, with its line as "error", when another program was
//                syncing the binding;
//                "state" and "detail" are codes of StatusCodes.h, "detail" null when
//                the line has none; "fileStatuses" lists the changed paths and those
//                that need attention, every path with --all; written as the passes end
//                (SyncReport.h); the last "error" is the run's own, an interruption)
//   folders      {"schemaVersion","bindings":[binding]}
//   shares       {"schemaVersion","shares":[{"id","name","owner","permission","type"}]}
//   status       {"schemaVersion","paired","connection","server","account","quota",
//                "status","error","lastSync","lastSummary","bindings":[binding]}
//                ("paired" null when it cannot be told; "connection" the state's code
//                of Connection.h: "ready", "not-paired", "token-store-unreachable",
//                "service-unreachable", "token-refused")
//   any failure  {"schemaVersion","error"}: the error text, when the command printed no
//                document
// where binding is {"id","localPath","remoteName","shareID","remotePath","permission",
// "isEnabled","excludedFolders"} with null for an absent share or remote path.
//
//   std::cout << renderJson(bindingsJson(bindings));
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/SyncFolderConfig.h"
#include "service/WireRecords.h"

namespace zelu::cli {

inline constexpr int jsonSchemaVersion = 1;

// What `zelu status` shows; optional texts are null in JSON and left out as lines.
struct StatusView {
    std::optional<bool> paired = false;  // nothing when the token's store cannot be reached
    std::string connection;              // the state's code (cli/Connection.h), "ready"...
    std::string connectionText;          // and its line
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
nlohmann::json statusJson(const StatusView& view);
// The document of a failed command: its error lines as one text, the last line break cut.
nlohmann::json failureJson(const std::string& errorText);

// Indented UTF-8 with a final line break and "schemaVersion" added; bytes that are not UTF-8 (a file name from
// disk) become U+FFFD instead of failing the output.
std::string renderJson(const nlohmann::json& document);

// The text with control characters (C0, DEL, C1) replaced by "?": names and texts that
// come from the service or from disk must not drive the terminal they are printed on.
std::string printable(std::string_view text);

// Plain-text forms; every outside text in them has gone through printable().
std::string bindingsText(const SyncFolderList& bindings);
std::string sharesText(const std::vector<DesktopShare>& shares);
std::string statusText(const StatusView& view);

}  // namespace zelu::cli
