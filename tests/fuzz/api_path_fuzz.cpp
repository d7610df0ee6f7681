// Any identifier from the service stays one piece of the request path below the API.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service/DesktopAPI.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const zelu::DesktopAPI api("https://h.example/base/");
    const std::string id(reinterpret_cast<const char*>(data), size);
    const std::string prefix = "https://h.example/base/api/desktop/v1/uploads/";
    const std::string url = api.makeURL(zelu::ApiPath("api/desktop/v1/uploads") / id / "status");
    if (url.rfind(prefix, 0) != 0) std::abort();
    const std::string piece = url.substr(prefix.size(), url.size() - prefix.size() - std::string("/status").size());
    if (url.substr(url.size() - 7) != "/status") std::abort();
    if (piece.find_first_of("/?#") != std::string::npos || piece == "." || piece == "..") std::abort();
    for (char c : piece)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) std::abort();
    return 0;
}
