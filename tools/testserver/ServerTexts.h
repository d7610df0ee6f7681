// Every text the stand-in service shows: the "detail" of its error replies and the
// wording of the approval page. Kept together so they can be read and changed in one place.
#pragma once

#include <string>

namespace zelu::testserver::texts {

// The variables are inline because the header is included by several source files: all of them
// then share one definition instead of breaking the one-definition rule at link time.
inline const std::string notFound = "Not found.";
inline const std::string missingToken = "Authentication required: send Authorization: Bearer <device token>.";
inline const std::string invalidToken = "The device token is not valid or has been revoked.";
inline const std::string adminRequired = "Admin token required.";
inline const std::string invalidJSON = "The request body must be a JSON object.";
inline const std::string invalidImport =
    "The request body must be a JSON array of items: path, type (\"file\" or \"folder\"), content (files only), "
    "mtime_ns.";
inline const std::string internalError = "Internal server error.";

// Pass the bare field name, since the quotes are added here: missingField("quota") gives: Missing
// or invalid field "quota". The store also sends it for values that are present but out of range,
// such as a negative quota, so the wording has to cover both cases.
inline std::string missingField(const std::string& name) { return "Missing or invalid field \"" + name + "\"."; }
inline std::string missingParam(const std::string& name) { return "Missing query parameter \"" + name + "\"."; }
// The reason goes in the middle of a sentence, so it should come without its own final period.
inline std::string invalidPath(const std::string& why) { return "Invalid path: " + why + "."; }

inline const std::string unknownShare = "Share not found.";
// The two permissions named here are the ones for which Scope::canWrite() is false, so the text
// and that method must change together.
inline const std::string readOnlyShare = "This share does not allow changes (permission: view or comment).";
// The bulk import sends this with 403 as soon as the scope has a fileKey, before it looks at which
// paths the items name.
inline const std::string singleFileShare = "This share holds a single file; only that file can be used.";
inline const std::string itemNotFound = "No file or folder at this path.";
inline const std::string parentMissing = "The parent folder does not exist.";
// For a file at a level above the last name. When the last name itself meets a file, the bulk
// import sends fileInTheWay instead.
inline const std::string parentNotFolder = "A file stands where a parent folder is needed.";
inline const std::string fileInTheWay = "A file exists at this path.";
inline const std::string folderInTheWay = "A folder exists at this path.";
inline const std::string notAFolder = "The path is not a folder.";
inline const std::string isAFolder = "The path is a folder, not a file.";
inline const std::string nameTaken = "An item with this name already exists.";
inline const std::string moveIntoItself = "A folder cannot be moved into itself.";
inline const std::string emptyPathNotAllowed = "The root cannot be changed; give a path.";

inline const std::string ifMatchRequired = "Precondition failed: If-Match must name the current etag.";
inline const std::string conditionRequired =
    "Precondition failed: send If-Match with the current etag, or If-None-Match: * to create.";
inline const std::string etagMismatch = "Precondition failed: the item has changed (etag mismatch).";
inline const std::string itemExists = "Precondition failed: an item already exists at this path.";
inline const std::string itemGone = "Precondition failed: the item no longer exists.";

inline const std::string unknownUpload = "Upload not found.";
inline const std::string badChunkIndex = "Chunk index out of range.";
// The expected length is the first parameter but comes last in the text: badChunkLength(4096, 100)
// reads "Chunk length 100 does not match the expected 4096." Both are long long, so swapped
// arguments would compile unnoticed.
inline std::string badChunkLength(long long expected, long long got) {
    return "Chunk length " + std::to_string(got) + " does not match the expected " + std::to_string(expected) + ".";
}
// The count is of chunks still to come, not of those received.
inline std::string chunksMissing(long long count) {
    return std::to_string(count) + " chunk(s) are missing; upload them before completing.";
}
inline const std::string sizeMismatch = "The chunks do not add up to the declared size.";
inline const std::string quotaExceeded = "Not enough storage space: the quota would be exceeded.";
inline const std::string badSize = "The size must be zero or more.";

inline const std::string unknownPairing = "Pairing not found.";
inline const std::string unknownUserCode = "No pending pairing has this code.";
// Sent with 404 by the account operations that need an existing user. Store::checkLogin returns
// false for an unknown name instead.
inline const std::string unknownUser = "User not found.";
inline const std::string userExists = "A user with this name already exists.";
inline const std::string badPermission = "Permission must be manage, write, comment or view.";
inline const std::string unknownDevice = "Device not found.";
inline const std::string badFaultKind = "Fault kind must be status, drop, drop_after, truncate or delay.";
inline const std::string badRegex = "path_regex is not a valid regular expression.";

// Approval page.
inline const std::string pageTitle = "Approve a device";
inline const std::string pageIntro = "Sign in and enter the code shown by the desktop app to approve it.";
inline const std::string labelUser = "Username";
inline const std::string labelPassword = "Password";
inline const std::string labelCode = "Code";
inline const std::string buttonApprove = "Approve";
inline const std::string pageApproved = "Device approved. You can return to the app.";
inline const std::string pageBadLogin = "Wrong username or password.";
// One text has to cover all three cases, because Store::approvePairing answers each of them with
// the same false.
inline const std::string pageBadCode = "This code is unknown, expired or already used.";

}  // namespace zelu::testserver::texts
