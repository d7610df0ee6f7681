// Every reply record from any body: the only way to fail is JSONDecodingError.
#include <cstdint>
#include <string>

#include "service/WireRecords.h"

namespace {

template <class Record>
void decodeAs(const zelu::json::Json& object) {
    try {
        Record::fromJSON(object);
    } catch (const zelu::JSONDecodingError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zelu::json::Json object;
    try {
        object = zelu::json::parseObject(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const zelu::JSONDecodingError&) {
        return 0;
    }
    decodeAs<zelu::PairStart>(object);
    decodeAs<zelu::PairStatus>(object);
    decodeAs<zelu::DesktopMe>(object);
    decodeAs<zelu::TreeResponse>(object);
    decodeAs<zelu::SharesResponse>(object);
    decodeAs<zelu::UploadInit>(object);
    decodeAs<zelu::UploadStatus>(object);
    decodeAs<zelu::APIMessage>(object);
    return 0;
}
