/*
 * Compresses text into one gzip stream, held open in `stream_` from the constructor to the
 * destructor. Both `add` and `finish` run through `deflateAll`, which refills the shared `out_`
 * and returns a view into it, so a piece must be sent before the next call. `finish` comes last,
 * since Z_FINISH ends the stream.
 */
#include "GzipPieces.h"

#include <stdexcept>

namespace zelu::testserver {

GzipPieces::GzipPieces() {
    // 15 window bits, plus 16 for the gzip wrapper rather than zlib's own.
    if (deflateInit2(&stream_, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot start gzip compression");
}

GzipPieces::~GzipPieces() { deflateEnd(&stream_); }

std::string_view GzipPieces::add(std::string_view text) { return deflateAll(text, Z_NO_FLUSH); }

std::string_view GzipPieces::finish() { return deflateAll({}, Z_FINISH); }

std::string_view GzipPieces::deflateAll(std::string_view text, int flush) {
    out_.clear();
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream_.avail_in = uInt(text.size());
    int status = Z_OK;
    do {
        const std::size_t had = out_.size();
        out_.resize(had + 64 * 1024);
        stream_.next_out = reinterpret_cast<Bytef*>(out_.data() + had);
        stream_.avail_out = uInt(out_.size() - had);
        status = deflate(&stream_, flush);
        // Z_BUF_ERROR passes: it only means no progress was possible, as with empty text.
        if (status == Z_STREAM_ERROR) throw std::runtime_error("gzip compression failed");
        out_.resize(out_.size() - stream_.avail_out);
    } while (stream_.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    return out_;
}

}  // namespace zelu::testserver
