// Pairing and account endpoints. None of them is scoped: no "share_id", no scoped paths.
#include "service/DesktopAPI.h"

namespace zelu {

PairStart DesktopAPI::pairStart(const std::string& deviceName) const {
    // Building the body as JSON escapes quotes and control characters in the name; dump() throws
    // if the name is not valid UTF-8.
    json::Json body = {{"device_name", deviceName}};
    return decode<PairStart>("api/desktop/v1/pair/start", "POST", {}, body.dump(), {}, false);
}

PairStatus DesktopAPI::pairStatus(const std::string& pairingID) const {
    // The id is the path segment right after "pair/", where requestLogPath() looks for it to keep
    // it out of the log; moving it elsewhere in the URL would put it there.
    return decode<PairStatus>(ApiPath("api/desktop/v1/pair") / pairingID, "GET", {}, std::nullopt, {}, false);
}

DesktopMe DesktopAPI::me() const { return decode<DesktopMe>("api/desktop/v1/me"); }

std::vector<DesktopShare> DesktopAPI::shares() const {
    return decode<SharesResponse>("api/desktop/v1/shares").shares;
}

void DesktopAPI::revokeDevice(const std::string& deviceID) const {
    decode<APIMessage>(ApiPath("api/desktop/v1/devices") / deviceID, "DELETE");
}

}  // namespace zelu
