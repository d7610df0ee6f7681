// Test controls on the admin listener: accounts, shares, pairing approval, device
// tokens, direct changes to a user's files as another device would make them, faults
// and the request log. Every route requires the admin token (the Router's guard).
#include "HttpError.h"
#include "ListingJSON.h"
#include "PathRules.h"
#include "Routes.h"
#include "ServerTexts.h"
#include "StoreRows.h"

namespace zelu::testserver {
namespace {

using Req = httplib::Request;
using Res = httplib::Response;

// Shared body for the routes that have nothing to report but success.
const Json ok{{"ok", true}};

// Admin requests name the user they act on instead of carrying a device token. The file and import
// routes turn that name into a scope here before they touch the store.
Scope ownSpace(ServiceContext& ctx, const std::string& user) { return ctx.store.resolveScope(user, std::nullopt); }

// Throws through requireQuery when the parameter is absent, so callers get a split path or the
// request fails.
std::vector<std::string> pathFrom(const QueryItems& q, const char* name = "path") {
    return splitClientPath(requireQuery(q, name));
}

// The fallback covers an absent parameter. One that is present but empty, malformed or out of
// range for stoll is a 400 and is not silently replaced.
std::int64_t queryInt(const QueryItems& q, const char* name, std::int64_t fallback) {
    std::optional<std::string> v = queryValue(q, name);
    if (!v) return fallback;
    try {
        std::size_t used = 0;
        std::int64_t n = std::stoll(*v, &used);
        // stoll stops at the first character it can't use, so the whole text must have been
        // consumed: "12x" parses as 12 with used 2 against a size of 3, and falls through to the
        // error.
        if (used == v->size()) return n;
    } catch (const std::exception&) {
    }
    throw HttpError(400, texts::missingParam(name));
}

void registerAccounts(Router& r, ServiceContext& ctx) {
    r.get("/health", [](const Req&, Res& res) { sendJSON(res, 200, ok); });
    r.post("/users", [&](const Req& req, Res& res) {
        Json b = parseBody(req);
        // Without a password the account gets a random one, which the answer doesn't include; a
        // test that signs in on the approval page has to supply its own. The default quota, 10 <<
        // 30, is 10737418240.
        User u = ctx.store.createUser(requireString(b, "name"), optionalString(b, "password").value_or(randomToken()),
                                      optionalInt(b, "quota").value_or(10LL << 30));
        sendJSON(res, 201, Json{{"user_id", u.name}, {"quota", u.quota}});
    });
    r.put("/users/([^/]+)", [&](const Req& req, Res& res) {
        Json b = parseBody(req);
        // Absent fields are passed on as empty optionals, which keeps "not given" distinct from a
        // given value such as quota 0.
        ctx.store.updateUser(req.matches[1], optionalInt(b, "quota"), optionalString(b, "password"));
        sendJSON(res, 200, ok);
    });
    r.post("/shares", [&](const Req& req, Res& res) {
        Json b = parseBody(req);
        std::string id = ctx.store.createShare(requireString(b, "owner_id"), requireString(b, "path"),
                                               requireString(b, "grantee_id"), requireString(b, "permission"));
        sendJSON(res, 201, Json{{"share_id", id}});
    });
    r.put("/shares/([^/]+)", [&](const Req& req, Res& res) {
        ctx.store.setSharePermission(req.matches[1], requireString(parseBody(req), "permission"));
        sendJSON(res, 200, ok);
    });
    r.del("/shares/([^/]+)", [&](const Req& req, Res& res) {
        ctx.store.removeShare(req.matches[1]);
        sendJSON(res, 200, ok);
    });
    r.post("/pairings/approve", [&](const Req& req, Res& res) {
        Json b = parseBody(req);
        // Approves for the named user without checking a password, unlike the form on the approval
        // page. The store's false result is reported as an unknown code.
        if (!ctx.store.approvePairing(requireString(b, "user_code"), requireString(b, "user_id")))
            throw HttpError(404, texts::unknownUserCode);
        sendJSON(res, 200, ok);
    });
    r.post("/devices", [&](const Req& req, Res& res) {
        Json b = parseBody(req);
        // Hands out a device token directly, so a test can skip the start, approve and poll steps
        // of pairing.
        IssuedToken t = ctx.store.issueDevice(requireString(b, "user_id"),
                                              optionalString(b, "device_name").value_or("test device"));
        sendJSON(res, 201, Json{{"token", t.token}, {"device_id", t.deviceID}});
    });
}

// The items of an import body, every path checked before anything is written. A file's
// content rides in `blob` until it is written.
std::vector<ImportItem> importItemsFrom(const Req& req) {
    // Parsing with exceptions turned off yields a discarded value for malformed JSON, so bad
    // syntax and a body that isn't an array end in the same 400.
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_array()) throw HttpError(400, texts::invalidImport);
    std::vector<ImportItem> items;
    items.reserve(body.size());
    for (const Json& e : body) {
        if (!e.is_object()) throw HttpError(400, texts::invalidImport);
        ImportItem item;
        item.names = splitClientPath(requireString(e, "path"));
        std::string type = requireString(e, "type");
        if (type != "file" && type != "folder") throw HttpError(400, texts::missingField("type"));
        item.folder = type == "folder";
        std::optional<std::string> content = optionalString(e, "content");
        // Content on a folder is refused instead of ignored. A file without content is accepted
        // and becomes an empty file.
        if (content && item.folder) throw HttpError(400, texts::missingField("content"));
        // A file gets a blob value even when it is empty, and a folder gets none. The import
        // handler relies on this to tell which items need a blob written.
        item.blob = item.folder ? std::nullopt : std::optional<std::string>(content.value_or(""));
        // The size is counted from the content here, because the blob field is later overwritten
        // with an id. Content "abc" gives 3.
        item.size = item.blob ? static_cast<std::int64_t>(item.blob->size()) : 0;
        item.mtimeNs = optionalInt(e, "mtime_ns");
        items.push_back(std::move(item));
    }
    return items;
}

void registerImport(Router& r, ServiceContext& ctx) {
    r.post("/users/([^/]+)/import", [&](const Req& req, Res& res) {
        Scope scope = ownSpace(ctx, req.matches[1]);
        // The whole body is checked before the first blob is written, so an invalid entry at the
        // end of the list leaves nothing to undo.
        std::vector<ImportItem> items = importItemsFrom(req);
        // Ids of the blobs written so far, kept so that a failure halfway can delete them again.
        std::vector<std::string> written;
        try {
            for (ImportItem& item : items) {
                if (!item.blob) continue;
                written.push_back(ctx.blobs.writeBlob(*item.blob));
                // From here on the field holds the blob's id instead of its content, which is the
                // form handed to importItems.
                item.blob = written.back();
            }
            // The store returns the blobs that the import made obsolete, and they are deleted
            // after it has succeeded. Since removeBlob is noexcept, this cleanup can't throw into
            // the handler below and take the new blobs with it.
            for (const std::string& old : ctx.store.importItems(scope, items)) ctx.blobs.removeBlob(old);
        } catch (...) {
            // No item should refer to the new blobs after a failed import, so they are removed and
            // the original error is passed on.
            for (const std::string& blob : written) ctx.blobs.removeBlob(blob);
            throw;
        }
        sendJSON(res, 200, Json{{"imported", items.size()}});
    });
}

void registerFiles(Router& r, ServiceContext& ctx) {
    r.put("/files", [&](const Req& req, Res& res) {
        QueryItems q = requestQuery(req);
        Scope scope = ownSpace(ctx, requireQuery(q, "user_id"));
        // The content is stored first because the commit needs its id. Until the commit succeeds,
        // this handler is responsible for deleting the blob.
        std::string blob = ctx.blobs.writeBlob(req.body);
        Commit commit;
        try {
            // The path and mtime are parsed inside the try block on purpose: a bad value in either
            // one also has to remove the blob written above. A missing mtime means the current
            // time.
            commit = ctx.store.commitFile(scope, pathFrom(q), static_cast<std::int64_t>(req.body.size()),
                                          queryInt(q, "mtime_ns", nowNs()), blob, Condition{}, true);
        } catch (...) {
            ctx.blobs.removeBlob(blob);
            throw;
        }
        // The replaced content goes last. Deleting it before the commit would lose the old file if
        // the commit failed.
        if (commit.oldBlob) ctx.blobs.removeBlob(*commit.oldBlob);
        sendJSON(res, 200, entryJSON(requireQuery(q, "path"), commit.item));
    });
    r.get("/files", [&](const Req& req, Res& res) {
        QueryItems q = requestQuery(req);
        auto [item, reader] = ctx.store.openFile(ownSpace(ctx, requireQuery(q, "user_id")), pathFrom(q));
        res.status = 200;
        // HTTP entity tags are quoted, while the store keeps the bare value that entryJSON sends.
        res.set_header("ETag", "\"" + item.etag + "\"");
        res.set_content(reader->readAll(), "application/octet-stream");
    });
    r.post("/folders", [&](const Req& req, Res& res) {
        Json b = parseBody(req);
        Scope scope = ownSpace(ctx, requireString(b, "user_id"));
        std::string path = requireString(b, "path");
        auto [folder, created] =
            ctx.store.createFolder(scope, splitClientPath(path), optionalInt(b, "mtime_ns").value_or(nowNs()), true);
        // The status tells the two outcomes apart: 201 for a new folder, 200 when the store
        // reports that it created none.
        sendJSON(res, created ? 201 : 200, entryJSON(path, folder));
    });
    r.post("/move", [&](const Req& req, Res& res) {
        Json b = parseBody(req);
        Scope scope = ownSpace(ctx, requireString(b, "user_id"));
        std::string to = requireString(b, "to");
        Item moved = ctx.store.move(scope, splitClientPath(requireString(b, "from")), splitClientPath(to));
        // The answer shows the item under its destination path, as the request spelled it.
        sendJSON(res, 200, entryJSON(to, moved));
    });
    r.del("/items", [&](const Req& req, Res& res) {
        QueryItems q = requestQuery(req);
        ctx.store.remove(ownSpace(ctx, requireQuery(q, "user_id")), pathFrom(q), std::nullopt);
        sendJSON(res, 200, ok);
    });
    r.get("/items", [&](const Req& req, Res& res) {
        QueryItems q = requestQuery(req);
        std::vector<std::string> names = pathFrom(q);
        std::optional<Item> item = ctx.store.find(ownSpace(ctx, requireQuery(q, "user_id")), names);
        // A path that splits into no names is answered with 404 too, whatever the store found for
        // it, as there would be no path to report.
        if (!item || names.empty()) throw HttpError(404, texts::itemNotFound);
        // The path is rebuilt from the split names here, whereas the upload route echoes the text
        // of the query.
        sendJSON(res, 200, entryJSON(joinPath(names), *item));
    });
    r.get("/tree", [&](const Req& req, Res& res) {
        QueryItems q = requestQuery(req);
        Scope scope = ownSpace(ctx, requireQuery(q, "user_id"));
        // Without path_prefix the prefix is split from an empty string, so the parameter may be
        // left out.
        std::vector<std::string> prefix = splitClientPath(queryValue(q, "path_prefix").value_or(""));
        // The listing is moved into a shared, constant tree, so the text builder can hold on to it
        // without copying it. This route then sends the complete text in one answer.
        auto tree = std::make_shared<const ListedTree>(ctx.store.listWithVersion(scope, prefix).tree);
        sendJSONText(res, 200, ListingText::adminTree(std::move(tree)).rest());
    });
}

void registerTestControls(Router& r, ServiceContext& ctx) {
    r.post("/faults", [&](const Req& req, Res& res) {
        // fromJSON runs before add, so a description it rejects by throwing leaves the table
        // unchanged.
        sendJSON(res, 201, Json{{"fault_id", ctx.faults.add(FaultTable::fromJSON(parseBody(req)))}});
    });
    r.get("/faults", [&](const Req&, Res& res) {
        // An explicit array keeps the answer a list when no faults are set.
        Json all = Json::array();
        for (const Fault& f : ctx.faults.all()) all.push_back(FaultTable::toJSON(f));
        sendJSON(res, 200, Json{{"faults", all}});
    });
    r.del("/faults", [&](const Req&, Res& res) {
        ctx.faults.clear();
        sendJSON(res, 200, ok);
    });
    r.get("/log", [&](const Req&, Res& res) { sendJSON(res, 200, Json{{"requests", ctx.log.all()}}); });
    r.del("/log", [&](const Req&, Res& res) {
        ctx.log.clear();
        sendJSON(res, 200, ok);
    });
}

}  // namespace

// The four groups share no state but ctx, which their handlers keep by reference and which must
// outlive the router. The id patterns exclude slashes, so "/users/([^/]+)" can't match an import
// path such as "/users/ann/import".
void registerAdminRoutes(Router& router, ServiceContext& ctx) {
    registerAccounts(router, ctx);
    registerFiles(router, ctx);
    registerImport(router, ctx);
    registerTestControls(router, ctx);
}

}  // namespace zelu::testserver
