/*
 * Builds what the commands print, in two forms: JSON values and plain text. The JSON builders nest
 * into one another and return bare values; renderJson then adds the schema version and serialises,
 * so their results go through it before they are printed. The text builders collect lines in a
 * string stream, and statusText reuses the folder listing of bindingsText. Nothing here keeps
 * state between calls.
 */
#include "cli/Output.h"

#include <sstream>

#include "cli/CliTexts.h"

namespace zelu::cli {

namespace {

using nlohmann::json;

// An absent value keeps its key with null and an empty string stays empty, whereas appendLine
// leaves out the line for both.
json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

void appendLine(std::ostringstream& out, const char* label, const std::optional<std::string>& text) {
    if (text && !text->empty()) out << label << ": " << printable(*text) << "\n";
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // U+0080 to U+009F are the byte pairs C2 80 to C2 9F in UTF-8: C2 9B becomes one "?",
        // while C2 A9 (©) passes. The length test comes before the look at the next byte, so a C2
        // at the very end is copied as it is.
        const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        // Tabs and line breaks fall in this range too, which keeps a value within its own line and
        // column in the listings below.
        if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c1) {
            out += '?';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

json bindingJson(const SyncFolderConfig& binding) {
    return {{"id", binding.id},
            {"localPath", binding.localPath},
            {"remoteName", binding.remoteName},
            {"shareID", optionalText(binding.shareID)},
            {"remotePath", optionalText(binding.remotePath)},
            {"permission", binding.permission},
            {"isEnabled", binding.isEnabled},
            {"excludedFolders", binding.excludedFolders}};
}

json bindingsJson(const SyncFolderList& bindings) {
    // Starts as an array so that an empty list gives [] and not null.
    json list = json::array();
    for (const SyncFolderConfig& binding : bindings) list.push_back(bindingJson(binding));
    return {{"bindings", list}};
}

json sharesJson(const std::vector<DesktopShare>& shares) {
    json list = json::array();
    for (const DesktopShare& share : shares)
        list.push_back({{"id", share.share_id},
                        {"name", share.name},
                        {"owner", share.owner_id},
                        {"permission", share.permission},
                        {"type", share.type}});
    return {{"shares", list}};
}

json statusJson(const StatusView& view) {
    return {{"paired", view.paired ? json(*view.paired) : json(nullptr)},
            {"connection", view.connection},
            {"server", view.server},
            {"account", optionalText(view.account)},
            {"quota", optionalText(view.quota)},
            {"status", view.status},
            {"error", optionalText(view.error)},
            {"lastSync", optionalText(view.lastSync)},
            {"lastSummary", optionalText(view.lastSummary)},
            {"bindings", bindingsJson(view.bindings)["bindings"]}};
}

json failureJson(const std::string& errorText) {
    // All trailing line breaks go, not just one; those between the lines stay.
    std::string text = errorText;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return {{"error", text}};
}

std::string renderJson(const json& document) {
    json versioned = document;
    // Needs an object, or null, which turns into one: on an array or a string this access throws.
    versioned["schemaVersion"] = jsonSchemaVersion;
    // The false keeps non-ASCII text as UTF-8 instead of escaping it; without the replace handler,
    // invalid bytes would make dump throw.
    return versioned.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string bindingsText(const SyncFolderList& bindings) {
    std::ostringstream out;
    for (const SyncFolderConfig& b : bindings) {
        // "on " is padded to the length of "off" so that the paths line up after ids of equal
        // length.
        out << printable(b.id) << "  " << (b.isEnabled ? "on " : "off") << "  " << printable(b.localPath) << "  ->  "
            << printable(b.remoteName) << "  (" << printable(b.permission) << ")\n";
        for (const std::string& folder : b.excludedFolders) out << "    not synced here: " << printable(folder) << "\n";
    }
    return out.str();
}

// Five fields separated by tabs. A tab inside a name has become "?", so it cannot shift the
// columns for a script that splits the line.
std::string sharesText(const std::vector<DesktopShare>& shares) {
    std::ostringstream out;
    for (const DesktopShare& s : shares)
        out << printable(s.share_id) << "\t" << printable(s.name) << "\t" << printable(s.owner_id) << "\t"
            << printable(s.permission) << "\t" << printable(s.type) << "\n";
    return out.str();
}

std::string statusText(const StatusView& view) {
    std::ostringstream out;
    // The optional is tested before it is read: empty means unknown, which is not the same as
    // "no".
    out << "Paired: " << (view.paired ? (*view.paired ? "yes" : "no") : texts::pairedUnknown.c_str()) << "\n";
    if (!view.connectionText.empty()) out << "Connection: " << view.connectionText << "\n";
    out << "Server: " << printable(view.server) << "\n";
    appendLine(out, "Account", view.account);
    appendLine(out, "Quota", view.quota);
    out << "Status: " << printable(view.status) << "\n";
    appendLine(out, "Error", view.error);
    appendLine(out, "Last sync", view.lastSyncLocal);
    appendLine(out, "Last summary", view.lastSummary);
    out << "Folders:";
    if (view.bindings.empty()) out << " none";
    out << "\n";
    // The listing is split again to indent it by two. Its fields hold no line breaks, so each line
    // read here is a whole row.
    std::istringstream lines(bindingsText(view.bindings));
    for (std::string line; std::getline(lines, line);) out << "  " << line << "\n";
    return out.str();
}

}  // namespace zelu::cli
