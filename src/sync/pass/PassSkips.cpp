// Paths a pass leaves out because they fail for a reason that will not pass by itself:
// a remote name the local file system cannot hold (a piece or a whole location too
// long, a tree deeper than the system allows), a file and a folder listed at one path, a
// local item that cannot be read or written, a link in the way. One such path must not
// hold up every other path of the binding, pass after pass; failures that may pass (the
// network, the service, a full disk) still end the pass.
//
// A skipped path, and everything below it, is left alone on both sides and keeps its
// previous baseline, so the next pass sees whatever is still to be done there.
#include <climits>

#include "sync/pass/ReconcilePass.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

namespace {

// Bytes a download's staging file beside its destination takes: ".zelu-download-",
// a UUID and ".tmp".
constexpr std::size_t stagingNameLength = 15 + 36 + 4;

bool startsBelow(std::string_view key, std::string_view folder) {
    return key.size() > folder.size() && key[folder.size()] == '/' && key.compare(0, folder.size(), folder) == 0;
}

// The local location of `path` must stay below the system's limit, with room for a
// staging file beside it, and every piece within the file system's name limit.
bool fitsLocally(const std::string& root, std::size_t nameLimit, std::string_view path) {
    if (root.size() + 1 + path.size() + 1 + stagingNameLength >= PATH_MAX) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end - start > nameLimit) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

bool ReconcilePass::isSkipped(const std::string& key) const { return !skipped_.empty() && isAtOrBelowAny(key, skipped_); }

void ReconcilePass::skip(const std::string& key, const std::string& shown, const std::string& detail) {
    skipped_.insert(key);
    ++skipLines_;
    summary_.record(shown, texts::pathSkipped, detail);
}

void ReconcilePass::skipOrRethrow(const std::string& key, const std::exception_ptr& error) {
    const std::string* detail = lastingFailureDetail(error);
    if (!detail) std::rethrow_exception(error);
    const LocalItem* local = local_.find(key);
    const RemoteItem* remote = remote_.find(key);
    skip(key, std::string(local ? local->path : remote ? remote->path : std::string_view(key)), *detail);
}

void ReconcilePass::screenRemote(RemoteView& view, bool report) {
    std::vector<std::pair<std::string, const std::string*>> unfit;  // (key, detail), in key order
    for (auto at = view.items.begin(); at != view.items.end(); ++at) {
        const auto& [key, item] = *at;
        if (!unfit.empty() && startsBelow(key, unfit.back().first)) continue;
        if (view.kindClashes.contains(key) || (!isFolder(item) && view.holdsContentBelow(at)))
            unfit.emplace_back(key, &texts::kindsClashDetail);
        else if (!fitsLocally(engine_.root().native(), localNameLimit_, item.path))
            unfit.emplace_back(key, &texts::pathTooLongDetail);
    }
    if (unfit.empty()) return;
    std::set<std::string, std::less<>> hidden;
    for (const auto& [key, detail] : unfit) {
        if (report && !isSkipped(key)) skip(key, std::string(view.items.at(key).path), *detail);
        else skipped_.insert(key);  // seen only by a later listing: left alone, silently
        hidden.insert(key);
    }
    // An unfit key takes everything below it along.
    view.items.eraseIf([&](std::string_view key, const RemoteItem&) {
        if (!isAtOrBelowAny(key, hidden)) return false;
        view.hiddenKeys.emplace(key);
        return true;
    });
}

void ReconcilePass::keepSkippedBaseline(BaselineView& entries) const {
    if (skipped_.empty()) return;
    auto skipped = [this](std::string_view path) { return isSkipped(pathKey(path)); };
    entries.eraseIf([&](std::string_view path, const BaselineItem&) { return skipped(path); });
    addMissing(entries, loadedEntries(), skipped);
}

}  // namespace zelu
