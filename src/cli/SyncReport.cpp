/*
 * Turns each binding's pass into output on one stream, as indented text or as a single JSON
 * document assembled from fragments. The JSON side never holds the whole document: the first call
 * writes the head, each entry appends one binding, and finish() closes the array and the outer
 * object. Two flags carry the state between calls, so finish() has to come last and once; without
 * it the output is not valid JSON.
 */
#include "cli/SyncReport.h"

#include <nlohmann/json.hpp>

#include "cli/Output.h"
#include "sync/records/StatusCodes.h"

namespace zelu::cli {

namespace {

using ordered = nlohmann::ordered_json;

// An empty code becomes JSON null rather than "", so a script can test for its absence.
ordered codeOrNull(std::string_view code) { return code.empty() ? ordered(nullptr) : ordered(std::string(code)); }

ordered summaryJson(const SyncSummary& summary) {
    // Each inner pair starts with a string, so the library builds an object, not an array;
    // ordered_json keeps the keys in this order.
    return {{"uploaded", summary.uploaded},   {"downloaded", summary.downloaded},
            {"deleted", summary.deleted},     {"conflicts", summary.conflicts},
            {"unchanged", summary.unchanged}, {"ignored", summary.ignored},
            {"excluded", summary.excluded},   {"heldDeletions", summary.heldDeletions},
            {"message", summary.message()}};
}

ordered lineJson(const StatusLines& lines, std::size_t i) {
    return {{"path", std::string(lines.path(i))},
            {"state", std::string(lines.stateCode(i))},
            {"stateText", std::string(lines.stateText(i))},
            {"detail", codeOrNull(lines.detailCode(i))},
            {"detailText", std::string(lines.detailText(i))}};
}

// Indent -1 puts the value on one line. The replace handler substitutes invalid UTF-8, which a
// file name may contain; the default handler would throw halfway through the document.
std::string compact(const ordered& value) { return value.dump(-1, ' ', false, ordered::error_handler_t::replace); }

ordered optionalText(const std::optional<std::string>& text) { return text ? ordered(*text) : ordered(nullptr); }

}  // namespace

bool isUnchangedLine(const StatusLines& lines, std::size_t i) { return lines.stateCode(i) == statusCodes::inSync; }

// A pass without a summary prints nothing here, and the error text is ignored.
void TextSyncReport::pass(const SyncFolderConfig& binding, const SyncSummary* summary, const std::string&) {
    if (!summary) return;
    out_ << printable(binding.remoteName) << ": " << summary->message() << "\n";
    const StatusLines& lines = summary->fileStatuses;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!listUnchanged_ && isUnchangedLine(lines, i)) continue;
        out_ << "  " << printable(lines.stateText(i)) << "  " << printable(lines.path(i));
        if (!lines.detailText(i).empty()) out_ << "  " << printable(lines.detailText(i));
        out_ << "\n";
    }
    out_.flush();
}

void TextSyncReport::leftOut(const SyncFolderConfig& binding, const std::string& line) {
    out_ << printable(binding.remoteName) << ": " << printable(line) << "\n";
    out_.flush();
}

// Safe to repeat: finish() calls it too, so a run without any binding still yields a complete
// document with an empty "bindings" array.
void JsonSyncReport::open() {
    if (opened_) return;
    out_ << "{\"schemaVersion\":" << jsonSchemaVersion << ",\"bindings\":[";
    opened_ = true;
}

void JsonSyncReport::pass(const SyncFolderConfig& binding, const SyncSummary* summary, const std::string& error) {
    entry(binding, summary, error, /*busy=*/false);
}

void JsonSyncReport::leftOut(const SyncFolderConfig& binding, const std::string& line) {
    entry(binding, nullptr, line, /*busy=*/true);
}

void JsonSyncReport::entry(const SyncFolderConfig& binding, const SyncSummary* summary, const std::string& error,
                           bool busy) {
    open();
    // A summary that comes with an error gives ok false, yet its counts and file lines are still
    // written.
    const bool ok = summary && error.empty();
    const ordered head = {{"id", binding.id},
                          {"remoteName", binding.remoteName},
                          {"ok", ok},
                          {"busy", busy},
                          {"error", ok ? ordered(nullptr) : ordered(error)},
                          {"summary", summary ? summaryJson(*summary) : ordered(nullptr)}};
    std::string text = compact(head);
    // Dropping the final brace turns {...,"summary":null} into {...,"summary":null so that
    // "fileStatuses" can follow as one more key.
    text.pop_back();  // the object stays open for its lines
    out_ << (anyBinding_ ? ",\n" : "\n") << text << ",\"fileStatuses\":[";
    anyBinding_ = true;
    bool first = true;
    if (summary) {
        const StatusLines& lines = summary->fileStatuses;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (!listUnchanged_ && isUnchangedLine(lines, i)) continue;
            out_ << (first ? "\n" : ",\n") << compact(lineJson(lines, i));
            first = false;
        }
    }
    out_ << "]}";
    out_.flush();
}

void JsonSyncReport::finish(const std::optional<std::string>& sharesError, const std::optional<std::string>& error) {
    open();
    out_ << "\n],\"sharesError\":" << compact(optionalText(sharesError)) << ",\"error\":" << compact(optionalText(error))
         << "}\n"
         << std::flush;
}

}  // namespace zelu::cli
