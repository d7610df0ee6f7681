// GzipPieces: a text given piece by piece, compressed into a gzip stream as it goes.
//
// The listing is compressed here rather than by the HTTP library, which deflates at
// zlib's default level: about 50 MB/s, slower than the client reads, so a long listing
// would wait on the stand-in's compression. A service compresses its largest replies at a
// quick level, as level 1 does at several times that speed.
//
//   GzipPieces gzip;
//   send(gzip.add(piece));   // possibly empty: zlib holds the bytes back
//   send(gzip.finish());
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

namespace zelu::testserver {

class GzipPieces {
public:
    GzipPieces();
    ~GzipPieces();
    GzipPieces(const GzipPieces&) = delete;
    GzipPieces& operator=(const GzipPieces&) = delete;

    // The compressed bytes ready after `text`, valid until the next call.
    std::string_view add(std::string_view text);
    // The rest of the stream, its trailer included.
    std::string_view finish();

private:
    std::string_view deflateAll(std::string_view text, int flush);

    z_stream stream_{};
    std::string out_;
};

}  // namespace zelu::testserver
