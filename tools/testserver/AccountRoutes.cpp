// Pairing start and status, the account, the share list and device revocation.
#include "HttpError.h"
#include "Routes.h"
#include "ServerTexts.h"

namespace zelu::testserver {

// Turns the bearer token of a request into the device it belongs to. A missing token and one the
// store doesn't accept both give 401, with different texts. Account routes that need a signed-in
// device call this first, so a refused request has read or changed nothing else.
Device requireDevice(ServiceContext& ctx, const httplib::Request& req) {
    std::optional<std::string> token = bearerToken(req);
    if (!token) throw HttpError(401, texts::missingToken);
    std::optional<Device> device = ctx.store.authenticate(*token);
    if (!device) throw HttpError(401, texts::invalidToken);
    return *device;
}

// Takes a scope that has already been resolved and throws 403 if it can't be written, so it has to
// run before the change it guards.
void requireWrite(const Scope& scope) {
    if (!scope.canWrite()) throw HttpError(403, texts::readOnlyShare);
}

// The path is reported as the caller passes it, not derived from the item. Folders report size 0
// whatever their record holds, and an item with id 42 gets the resource id "r42".
Json entryJSON(const std::string& path, const Item& item) {
    return Json{{"path", path},
                {"type", item.isFolder() ? "folder" : "file"},
                {"size_bytes", item.isFolder() ? 0 : item.size},
                {"mtime_ns", item.mtimeNs},
                {"etag", item.etag},
                {"resource_id", "r" + std::to_string(item.id)}};
}

// The handlers hold ctx by reference, so the context must outlive the router. The two pairing
// routes ask for no token, because a client that is still pairing has none yet.
void registerAccountRoutes(Router& router, ServiceContext& ctx) {
    router.post("/api/desktop/v1/pair/start", [&](const httplib::Request& req, httplib::Response& res) {
        std::string deviceName = requireString(parseBody(req), "device_name");
        PairingStart start = ctx.store.startPairing(deviceName);
        // The path is appended straight to baseURL, which therefore has to end in a slash. The
        // code in the query lets the approval page fill in its form.
        sendJSON(res, 200,
                 Json{{"pairing_id", start.id},
                      {"user_code", start.userCode},
                      {"verification_url", ctx.baseURL + "pair/approve?code=" + start.userCode},
                      {"expires_in", start.expiresIn},
                      {"interval", 3}});
    });
    router.get("/api/desktop/v1/pair/([^/]+)", [&](const httplib::Request& req, httplib::Response& res) {
        std::optional<PairingPoll> poll = ctx.store.pollPairing(req.matches[1]);
        if (!poll) throw HttpError(404, texts::unknownPairing);
        Json body{{"status", poll->status}};
        // Token and device name are left out of the answer while the store has none, so a client
        // tests for the key and not for null.
        if (poll->token) body["access_token"] = *poll->token;
        if (poll->deviceName) body["device_name"] = *poll->deviceName;
        sendJSON(res, 200, body);
    });
    router.get("/api/desktop/v1/me", [&](const httplib::Request& req, httplib::Response& res) {
        Device device = requireDevice(ctx, req);
        std::optional<User> user = ctx.store.findUser(device.user);
        // A token can still be accepted while its user can't be found; that is answered like an
        // invalid token.
        if (!user) throw HttpError(401, texts::invalidToken);
        sendJSON(res, 200,
                 Json{{"user_id", user->name},
                      {"device_id", device.id},
                      {"device_name", device.name},
                      {"quota", user->quota},
                      {"used_space", ctx.store.usedSpace(user->name)},
                      {"sync_scope", "full"}});
    });
    router.get("/api/desktop/v1/shares", [&](const httplib::Request& req, httplib::Response& res) {
        Device device = requireDevice(ctx, req);
        // Starting from an explicit array makes a user without shares get [] instead of null.
        Json shares = Json::array();
        for (const ShareView& s : ctx.store.sharesFor(device.user))
            shares.push_back(Json{{"share_id", s.id},
                                  {"owner_id", s.owner},
                                  {"name", s.item.name},
                                  {"type", s.item.isFolder() ? "folder" : "file"},
                                  {"permission", s.permission},
                                  {"size_bytes", s.size},
                                  {"mtime_ns", s.item.mtimeNs},
                                  {"etag", s.item.etag}});
        sendJSON(res, 200, Json{{"shares", shares}, {"count", shares.size()}});
    });
    router.del("/api/desktop/v1/devices/([^/]+)", [&](const httplib::Request& req, httplib::Response& res) {
        Device device = requireDevice(ctx, req);
        // The caller's user goes to the store together with the device id, and a false result
        // becomes 404.
        if (!ctx.store.revokeDevice(device.user, req.matches[1])) throw HttpError(404, texts::unknownDevice);
        sendJSON(res, 200, Json{{"ok", true}});
    });
}

}  // namespace zelu::testserver
