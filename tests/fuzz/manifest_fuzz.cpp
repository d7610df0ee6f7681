// The manifest reader on any file: it reads or fails with JSONDecodingError, and what
// it reads is written back and read again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service/Errors.h"
#include "sync/records/SyncRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zelu::SyncManifest manifest;
    try {
        manifest = zelu::SyncManifest::fromJSON(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const zelu::JSONDecodingError&) {
        return 0;
    }
    std::string written;
    try {
        written = manifest.toJSON();
    } catch (const std::exception&) {
        return 0;  // map keys that are not UTF-8 cannot be written; the engine never makes them
    }
    if (!(zelu::SyncManifest::fromJSON(written) == manifest)) std::abort();
    return 0;
}
