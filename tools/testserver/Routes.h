// The routes of the service and what they share: the context every handler works
// with, device authentication, scopes and the JSON form of a tree entry.
//
// Desktop API (below /api/desktop/v1/): AccountRoutes.cpp (pairing, me, shares,
// devices), TreeRoutes.cpp (tree, folders, files), UploadRoutes.cpp (uploads).
// ApprovalPage.cpp serves the HTML page on which a person approves a pairing, and
// AdminRoutes.cpp the test controls on the admin listener.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <httplib.h>

#include "BlobStore.h"
#include "Faults.h"
#include "HttpSupport.h"
#include "RequestLog.h"
#include "Router.h"
#include "Store.h"

namespace zelu::testserver {

struct ServiceContext {
    Store& store;
    BlobStore& blobs;
    std::int64_t chunkSize;
    bool listingETags;
    std::string baseURL;  // "https://127.0.0.1:PORT/"
    FaultTable faults;
    RequestLog log;
    std::mutex uploadsMutex;  // chunk writes, completion and abort of uploads
};

// The device of "Authorization: Bearer <token>"; 401 when missing or unknown.
Device requireDevice(ServiceContext& ctx, const httplib::Request& req);
// 403 unless the scope allows changes.
void requireWrite(const Scope& scope);
Json entryJSON(const std::string& path, const Item& item);

void registerAccountRoutes(Router& router, ServiceContext& ctx);
void registerApprovalPage(Router& router, ServiceContext& ctx);
void registerTreeRoutes(Router& router, ServiceContext& ctx);
void registerUploadRoutes(Router& router, ServiceContext& ctx);
void registerAdminRoutes(Router& router, ServiceContext& ctx);

}  // namespace zelu::testserver
