#include "sync/pass/PassGathering.h"

#include <unistd.h>

#include <climits>
#include <exception>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "service/Cancellation.h"
#include "sync/SyncEngine.h"
#include "sync/local/LocalScan.h"
#include "sync/pass/PassLedger.h"
#include "sync/pass/ScanDigest.h"
#include "sync/records/NameRule.h"
#include "sync/records/PathKeys.h"
#include "sync/records/SyncErrors.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

namespace {

std::size_t nameLimitAt(int root) {
    const long limit = ::fpathconf(root, _PC_NAME_MAX);
    return limit > 0 ? std::size_t(limit) : 255;
}

// The listing, gathered into its view while it is decoded; none when the service says
// it is still the one `since` came with.
std::optional<RemoteView> fetchListing(const DesktopAPI& api, const ListingValidator& since = {}) {
    RemoteGathering gathering;
    ListingOutcome outcome = api.tree(gathering, since);
    if (outcome.notModified) return std::nullopt;
    RemoteView view = gathering.finish();
    view.validator = std::move(outcome.validator);
    return view;
}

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

PassGathering::PassGathering(const SyncEngine& engine, PassLedger& ledger)
    : engine_(engine), ledger_(ledger), localNameLimit_(nameLimitAt(engine.rootFolder().get())) {}

RemoteView PassGathering::listRemote(bool first) { return gathered(*fetchListing(engine_.api()), first); }

std::optional<RemoteView> PassGathering::listIfChanged(const ListingValidator& since) {
    return fetchListing(engine_.api(), since);
}

RemoteView PassGathering::gathered(RemoteView view, bool first) {
    ledger_.hide(view);
    screenRemote(view, first);
    return view;
}

LocalView PassGathering::scanLocal(bool first) {
    std::set<std::string> unlisted;
    std::vector<RefusedName> refused;
    LocalGathering gathering;
    const RootFolder root = engine_.rootFolder();
    std::optional<ScanDigest> digest;
    if (first) digest.emplace(root.get());
    walkLocalFolder(
        root.get(), engine_.root(),
        [&gathering, &digest](std::string_view path, bool isFolder, std::int64_t size, std::int64_t mtimeNs) {
            if (digest) digest->add(path, isFolder, size, mtimeNs);
            gathering.take(path, isFolder, size, mtimeNs);
        },
        &unlisted, /*removeStaging=*/first, first ? &refused : nullptr);
    if (digest) {
        for (const RefusedName& name : refused) digest->addRefused(name.path, name.fault);
        firstScanDigest_ = digest->finish();
    }
    LocalView view = gathering.finish();
    ledger_.markUnlisted(unlisted);
    ledger_.hide(view);
    for (const RefusedName& name : refused)
        ledger_.skipName(pathKey(name.path), shownName(name.path), localNameFaultDetail(name.fault));
    return view;
}

std::optional<std::string> PassGathering::digestLocal() {
    std::set<std::string> unlisted;
    std::vector<RefusedName> refused;
    const RootFolder root = engine_.rootFolder();
    ScanDigest digest(root.get());
    walkLocalFolder(
        root.get(), engine_.root(),
        [&digest](std::string_view path, bool isFolder, std::int64_t size, std::int64_t mtimeNs) {
            digest.add(path, isFolder, size, mtimeNs);
        },
        &unlisted, /*removeStaging=*/true, &refused);
    if (!unlisted.empty()) return std::nullopt;
    for (const RefusedName& name : refused) digest.addRefused(name.path, name.fault);
    return digest.finish();
}

// When both sides fail, the listing's error is the one reported. The listing is screened
// after the scan, which may have met a folder it could not list.
std::pair<RemoteView, LocalView> PassGathering::listAndScan(bool first, const std::function<void()>& meanwhile,
                                                            std::optional<RemoteView> listed) {
    std::future<std::optional<RemoteView>> listing;
    if (listed) {
        std::promise<std::optional<RemoteView>> had;
        had.set_value(std::move(listed));
        listing = had.get_future();
    } else {
        listing = std::async(std::launch::async, [&api = engine_.api(), token = CancelScope::currentShared()] {
            CancelScope scope(token);
            return fetchListing(api);
        });
    }
    std::future<void> besides;
    if (meanwhile) besides = std::async(std::launch::async, meanwhile);
    std::optional<LocalView> local;
    std::exception_ptr scanError;
    try {
        local = scanLocal(first);
    } catch (...) {
        scanError = std::current_exception();
    }
    if (besides.valid()) besides.get();
    RemoteView remote = gathered(*listing.get(), first);
    if (scanError) std::rethrow_exception(scanError);
    return {std::move(remote), std::move(*local)};
}

// An unfit key is skipped with all below it; a later listing leaves it alone silently.
void PassGathering::screenRemote(RemoteView& view, bool report) {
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
        if (report && !ledger_.isSkipped(key)) ledger_.skipName(key, std::string(view.items.at(key).path), *detail);
        else ledger_.skipSilently(key);
        hidden.insert(key);
    }
    view.items.eraseIf([&](std::string_view key, const RemoteItem&) {
        if (!isAtOrBelowAny(key, hidden)) return false;
        view.hiddenKeys.emplace(key);
        return true;
    });
}

}  // namespace zelu
