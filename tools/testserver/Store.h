// The service's metadata in SQLite (DATA/zelu.db): users, devices, pairings, shares, the
// file and folder tree of every user, and open uploads. File contents are blobs of the
// BlobStore; an item only names its blob.
//
// Every public operation takes the one store lock and runs in its own transaction, so
// each one is atomic with respect to the others (httplib serves on a thread pool).
// Refusals are thrown as HttpError with the status and detail to send.
//
// Tree rules kept here:
//  - Paths are resolved in a Scope: a user's own space, or a share seen from its grantee.
//    A folder share's root is the shared folder; a file share's root shows only the file.
//  - Every change gives the changed item a fresh random etag, and also every folder
//    above it, so a conditional deletion of a folder never removes content that the
//    deleter has not seen.
//  - Names are matched under canonical equivalence; the first spelling is kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "BlobStore.h"
#include "Database.h"
#include "ListedTree.h"

namespace zelu::testserver {

struct Item {
    std::int64_t id = 0;
    std::string owner;
    std::optional<std::int64_t> parent;
    std::string name;
    std::string kind;  // "folder" or "file"
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::string etag;
    std::optional<std::string> blob;
    bool isFolder() const { return kind == "folder"; }
};

// A listing and the version of what it lists: the etag of the listed folder (or, for a
// file share, of the file), which every change below it renews; "none" when it is empty.
struct Listing {
    ListedTree tree;
    std::string version;
};

struct Scope {
    std::string owner;
    std::int64_t root = 0;               // folder the client's paths start from
    std::optional<std::string> fileKey;  // file share: the only name visible in the root
    std::string permission;              // "manage" for the own space
    std::optional<std::string> shareID;
    bool canWrite() const { return permission == "write" || permission == "manage"; }
};

struct User {
    std::string name;
    std::int64_t quota = 0;
    std::int64_t root = 0;
};

struct Device {
    std::string id;
    std::string user;
    std::string name;
};

struct IssuedToken {
    std::string token;  // the only time the clear token exists
    std::string deviceID;
};

struct PairingStart {
    std::string id;
    std::string userCode;
    std::int64_t expiresIn = 0;
};

struct PairingPoll {
    std::string status;  // "pending", "approved" (with token, once), "completed", "expired"
    std::optional<std::string> token;
    std::optional<std::string> deviceName;
};

struct ShareView {
    std::string id;
    std::string owner;
    std::string grantee;
    std::string permission;
    Item item;
    std::int64_t size = 0;  // a folder's is the total of the files below it
};

// What an upload or a replacement is based on.
struct Condition {
    enum class Kind { None, NoneMatch, Match } kind = Kind::None;  // None: unconditional
    std::string etag;
};

struct Upload {
    std::string id;
    std::string user;
    std::optional<std::string> shareID;
    std::string path;  // client path, relative to the scope's root
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t chunkSize = 0;
    std::int64_t chunkCount = 0;
    Condition condition;
};

// One item of a bulk import; `names` are checked client names.
struct ImportItem {
    std::vector<std::string> names;
    bool folder = false;
    std::int64_t size = 0;
    std::optional<std::int64_t> mtimeNs;  // absent: now for new items, kept for existing folders
    std::optional<std::string> blob;      // files: the content, already in the BlobStore
};

struct Commit {
    Item item;
    std::optional<std::string> oldBlob;  // to remove once the new version is visible
};

class Store {
public:
    Store(const std::filesystem::path& dataDir, BlobStore& blobs);

    // Accounts and devices.
    User createUser(const std::string& name, const std::string& password, std::int64_t quota);
    void updateUser(const std::string& name, std::optional<std::int64_t> quota, std::optional<std::string> password);
    std::optional<User> findUser(const std::string& name);
    bool checkLogin(const std::string& name, const std::string& password);
    std::int64_t usedSpace(const std::string& user);
    IssuedToken issueDevice(const std::string& user, const std::string& deviceName);
    std::optional<Device> authenticate(const std::string& token);
    bool revokeDevice(const std::string& user, const std::string& deviceID);

    // Pairing.
    PairingStart startPairing(const std::string& deviceName);
    bool approvePairing(const std::string& userCode, const std::string& user);
    std::optional<PairingPoll> pollPairing(const std::string& pairingID);

    // Shares and scopes.
    std::string createShare(const std::string& owner, const std::string& path, const std::string& grantee,
                            const std::string& permission);
    void setSharePermission(const std::string& shareID, const std::string& permission);
    void removeShare(const std::string& shareID);
    std::vector<ShareView> sharesFor(const std::string& grantee);
    Scope resolveScope(const std::string& user, const std::optional<std::string>& shareID);

    // The tree. `names` are checked client names (PathRules), relative to scope.root.
    std::optional<Item> find(const Scope& scope, const std::vector<std::string>& names);
    // Everything below the folder at `prefix`, in byte order of the paths, with its
    // version, both read under one lock.
    Listing listWithVersion(const Scope& scope, const std::vector<std::string>& prefix);
    // Gives the folder and whether it was created; `parents` creates missing levels.
    std::pair<Item, bool> createFolder(const Scope& scope, const std::vector<std::string>& names,
                                       std::int64_t mtimeNs, bool parents);
    // Removes the item (recursively) while `ifMatch` (if given) equals its etag.
    void remove(const Scope& scope, const std::vector<std::string>& names, const std::optional<std::string>& ifMatch);
    // Makes `blob` the new content at `names` under `condition`, checking the quota.
    Commit commitFile(const Scope& scope, const std::vector<std::string>& names, std::int64_t size,
                      std::int64_t mtimeNs, const std::string& blob, const Condition& condition, bool parents);
    Item move(const Scope& scope, const std::vector<std::string>& from, const std::vector<std::string>& to);
    // The item and its content, opened under the lock so a concurrent replacement
    // cannot remove the blob in between.
    std::pair<Item, std::shared_ptr<BlobReader>> openFile(const Scope& scope, const std::vector<std::string>& names);
    // The checks of an upload start: condition, parent folder and room for `size`.
    void checkUploadStart(const Scope& scope, const std::vector<std::string>& names, std::int64_t size,
                          const Condition& condition);

    // Adds or replaces all `items` in one transaction, all or nothing, creating missing
    // parent folders and checking the quota once at the end. Folder etags above the
    // changes are renewed once at the end rather than per item, so seeding a large tree
    // stays fast. Gives the blobs of replaced files, to remove once committed.
    std::vector<std::string> importItems(const Scope& scope, const std::vector<ImportItem>& items);

    // Open uploads.
    void createUpload(const Upload& upload);
    std::optional<Upload> findUpload(const std::string& uploadID, const std::string& user);
    void removeUploadRecord(const std::string& uploadID);

private:
    struct Located {
        std::optional<Item> parent;  // absent when a level above is missing
        std::optional<Item> item;
        bool fileInPath = false;  // a level above is a file
    };
    void createSchema();
    std::optional<Item> itemByID(std::int64_t id);
    std::optional<Item> child(std::int64_t parent, const std::string& name);
    Located locate(const Scope& scope, const std::vector<std::string>& names);
    Item ensureParents(const Scope& scope, const std::vector<std::string>& names);
    Item requireParent(const Located& at);
    void checkWritableName(const Scope& scope, const std::vector<std::string>& names);
    void checkQuota(const std::string& owner, std::int64_t oldSize, std::int64_t newSize);
    std::int64_t insertItem(const std::string& owner, std::int64_t parent, const std::string& name,
                            const std::string& kind, std::int64_t size, std::int64_t mtimeNs,
                            const std::optional<std::string>& blob);
    void touchAncestors(std::optional<std::int64_t> folder);
    std::vector<std::string> subtreeBlobs(std::int64_t id);
    std::int64_t usedSpaceLocked(const std::string& user);
    std::int64_t quotaOf(const std::string& user);
    ListedTree subtree(const Item& folder);

    std::mutex mutex_;
    BlobStore& blobs_;
    Database db_;
};

}  // namespace zelu::testserver
