/*
 * Builds the text of the sync engine's own failures and decides how far a caught exception
 * reaches. The constructors hand a finished message to the base class, so an error needs no lookup
 * when it is shown. judgeFailure rethrows the stored exception and matches it by type, asking the
 * small helpers above it where the type alone does not settle the case. Whatever no handler claims
 * falls through to the default verdict, which ends the pass.
 */
#include "sync/records/SyncErrors.h"

#include <cerrno>
#include <system_error>

#include "service/Errors.h"
#include "sync/records/SyncTexts.h"

namespace zelu {

namespace {

// Gives an empty string when the link cannot be read; localRootIsLink then leaves the target out
// of its sentence.
std::string linkTarget(const std::string& link) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (error) return {};
    // A relative target counts from the link's own folder: /home/a/docs pointing to ../b/docs
    // gives /home/b/docs. An absolute target replaces the parent altogether. The path is tidied as
    // text only, so a dangling link still gets its target named.
    return (std::filesystem::path(link).parent_path() / target).lexically_normal().string();
}

std::string rootText(LocalRootError::Reason reason, const std::string& folder) {
    switch (reason) {
        case LocalRootError::Reason::Missing: return texts::localRootMissing(folder);
        case LocalRootError::Reason::NotFolder: return texts::localRootNotFolder(folder);
        case LocalRootError::Reason::Link: return texts::localRootIsLink(folder, linkTarget(folder));
        case LocalRootError::Reason::Unreadable: break;
    }
    // Unreadable breaks out to here instead of returning in the switch, so a value outside the
    // enum also gets a text.
    return texts::localRootUnreadable(folder);
}

}  // namespace

// The base class is initialised before the members, so root.string() is read while root still
// holds the path; only then is it moved into root_.
LocalRootError::LocalRootError(Reason reason, std::filesystem::path root)
    : SyncError(rootText(reason, root.string())), reason_(reason), root_(std::move(root)) {}

BoundFolderChangedError::BoundFolderChangedError(Reason reason, const std::filesystem::path& root)
    : SyncError(reason == Reason::Replaced ? texts::boundFolderReplaced(root.string())
                                           : texts::boundFolderLooksEmpty(root.string())),
      reason_(reason) {}

UnsafeLocalPathError::UnsafeLocalPathError(const std::string& path) : SyncError(texts::unsafeLocalPath(path)) {}

UploadSourceChangedError::UploadSourceChangedError(const std::string& path)
    : SyncError(texts::uploadSourceChanged(path)) {}

UploadChunksError::UploadChunksError(const std::string& path) : SyncError(texts::unusableUploadChunks(path)) {}

PathsSkippedError::PathsSkippedError(SyncSummary summary, std::size_t skipped, const std::string& firstReason)
    : SyncError(texts::pathsSkipped(skipped, firstReason)), summary_(std::move(summary)), skipped_(skipped) {}

BindingBusyError::BindingBusyError() : SyncError(texts::bindingBusy) {}

const std::string& localNameFaultDetail(NameFault fault) {
    // None names no fault, yet it shares the text of NoName because a reference must be returned
    // for every value.
    switch (fault) {
    case NameFault::ControlCharacter: return texts::controlCharacterNameDetail;
    case NameFault::NotUTF8: return texts::notUTF8NameDetail;
    case NameFault::NoName:
    case NameFault::None: break;
    }
    return texts::noNameDetail;
}

const std::string& remotePathFaultDetail(NameFault fault) {
    return fault == NameFault::ControlCharacter ? texts::controlCharacterRemoteDetail : texts::unsafeRemotePathDetail;
}

namespace {

const std::string* lastingFileDetail(const std::filesystem::filesystem_error& e) {
    // The errno constants below have their meaning only in these two categories; the same number
    // in another category could stand for anything, so such a code gets no detail.
    if (e.code().category() != std::generic_category() && e.code().category() != std::system_category())
        return nullptr;
    // Null means the failure is not tied to this path: ENOSPC, for example, takes the default and
    // judgeFailure ends the pass.
    switch (e.code().value()) {
    case ENAMETOOLONG: return &texts::pathTooLongDetail;
    case EILSEQ:
    case EINVAL: return &texts::nameRefusedDetail;
    case EACCES:
    case EPERM: return &texts::noAccessDetail;
    case ELOOP: return &texts::linkInTheWayDetail;
    case ENOTDIR:
    case EISDIR: return &texts::otherKindInTheWayDetail;
    default: return nullptr;  // a full disk, a vanished item, a clash in the recovery area
    }
}

bool isAccountStatus(long status) { return status == 401 || status == 429; }

bool isOnePathTransport(TransportError::Kind kind) {
    // A connection dropped in the middle of this path's exchange, or a reply too large
    // for it; no connection at all, TLS, a deadline or a cancellation are the pass's.
    return kind == TransportError::Kind::Interrupted || kind == TransportError::Kind::TooLarge;
}

}  // namespace

FailureVerdict judgeFailure(const std::exception_ptr& error) {
    using enum FailureReach;
    // The pointer must hold an exception, since rethrowing a null one is undefined.
    try {
        std::rethrow_exception(error);
    } catch (const UnsafeLocalPathError&) {
        return {Lasting, texts::linkInTheWayDetail};
    } catch (const std::filesystem::filesystem_error& e) {
        if (const std::string* detail = lastingFileDetail(e)) return {Lasting, *detail};
    } catch (const ServiceRefusal& e) {
        // A handler that returns nothing still ends the matching. A 401 is not tried against the
        // APIError handler below; it leaves the try block and gets the verdict at the end.
        if (!isAccountStatus(e.status())) return {OnePath, e.message()};
    } catch (const APIError& e) {
        return {OnePath, e.message()};  // a body of the wrong length, a reply that is not HTTP
    } catch (const UploadChunksError& e) {
        return {OnePath, e.message()};
    } catch (const JSONDecodingError& e) {
        return {OnePath, e.what()};  // a 2xx reply to this path's request without its record
    } catch (const TransportError& e) {
        if (isOnePathTransport(e.kind())) return {OnePath, e.what()};
    } catch (...) {
    }
    // Pass with an empty detail: reached by a 429, a full disk, a cancelled transfer and every
    // type without a handler.
    return {};
}

}  // namespace zelu
