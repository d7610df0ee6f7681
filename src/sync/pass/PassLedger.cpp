// Folders the local scan could not list (no permission, or a listing that broke off)
// hide their subtree from the pass: their contents are unknown, and reading them as
// deleted would carry deletions to the other side. A remote item whose etag the client
// could not send back (a control character in it) is unknown in the same way, itself
// and everything below it. The previous baseline below them is kept, so the next pass
// that can list them compares against it as usual.
//
// A skipped path fails for a reason that will not pass by itself; one such path must not
// hold up every other path of the binding, pass after pass. Failures that may pass (the
// network, the service, a full disk) still end the pass.
#include "sync/pass/PassLedger.h"

#include "service/Errors.h"
#include "sync/records/PathKeys.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

PassLedger::PassLedger(SyncSummary& summary, std::function<std::string(const std::string& key)> shownPath)
    : summary_(summary), shownPath_(std::move(shownPath)) {}

bool PassLedger::isBelowUnknown(std::string_view key) const {
    if (unknownItems_.contains(key)) return true;
    if (unknownFolders_.empty()) return false;
    for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1))
        if (unknownFolders_.contains(key.substr(0, slash))) return true;
    return false;
}

void PassLedger::markUnknown(const std::vector<std::string>& remotePaths) {
    for (const std::string& path : remotePaths) {
        unknownItems_.insert(pathKey(path));
        unknownFolders_.insert(pathKey(path));
    }
}

void PassLedger::markUnlisted(const std::set<std::string>& folders) {
    for (const std::string& path : folders) unknownFolders_.insert(pathKey(path));
}

void PassLedger::hide(LocalView& view) const {
    view.eraseIf([this](std::string_view key, const LocalItem&) { return isBelowUnknown(key); });
}

void PassLedger::hide(BaselineView& view) const {
    view.eraseIf([this](std::string_view key, const BaselineItem&) { return isBelowUnknown(key); });
}

// Remote items below an unknown folder still count as content of their parents.
void PassLedger::hide(RemoteView& view) const {
    if (!knowsUnknown()) return;
    view.items.eraseIf([&](std::string_view key, const RemoteItem&) {
        if (!isBelowUnknown(key)) return false;
        view.hiddenKeys.emplace(key);
        return true;
    });
}

bool PassLedger::isSkipped(const std::string& key) const { return !skipped_.empty() && isAtOrBelowAny(key, skipped_); }

void PassLedger::skip(const std::string& key, const std::string& shown, const std::string& detail) {
    skipped_.insert(key);
    ++skipLines_;
    summary_.record(shown, texts::pathSkipped, detail);
}

namespace {

// A download the service sends at another length than it lists is left out like a
// lasting failure, with the lengths in its line; other failures of one path still end
// the pass.
bool isWrongLength(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DownloadLengthError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

void PassLedger::skipOrRethrow(const std::string& key, const std::exception_ptr& error) {
    const FailureVerdict verdict = judgeFailure(error);
    if (verdict.reach != FailureReach::Lasting && !isWrongLength(error)) std::rethrow_exception(error);
    skip(key, shownPath_(key), verdict.detail);
}

void PassLedger::keepLeftOutBaseline(BaselineView& entries, const BaselineView& loaded) const {
    if (knowsUnknown())
        addMissing(entries, loaded, [this](std::string_view path) { return isBelowUnknown(pathKey(path)); });
    if (skipped_.empty()) return;
    auto skipped = [this](std::string_view path) { return isSkipped(pathKey(path)); };
    entries.eraseIf([&](std::string_view path, const BaselineItem&) { return skipped(path); });
    addMissing(entries, loaded, skipped);
}

}  // namespace zelu
