// Checks on the chunk values of a resumable upload (SyncEngine::uploadFile).
//
// Chunk i covers bytes [i * chunkSize, min((i + 1) * chunkSize, size)); chunks past the
// end are sent empty. Values are usable when neither is negative, every chunk offset
// fits in 64 bits, the chunks cover the whole file, and one chunk stays small enough to
// hold in memory.
#pragma once

#include <cstdint>

namespace zelu {

inline constexpr std::int64_t maxChunkBytes = std::int64_t(1) << 30;

bool chunksAreUsable(std::int64_t size, std::int64_t chunkSize, std::int64_t chunkCount);

}  // namespace zelu
