// Whole-file replacement that a crash cannot leave half-written: the bytes go to a fresh
// temporary file in the same folder, are flushed to disk, and the temporary file is
// renamed over the target, after which the folder itself is flushed. A reader sees the
// old file or the new one, never a mixture.
//
//   writeFileAtomically(dir / "state.json", text, 0600);
//   writeFileAtomically(dir / "big.json", [&](const ByteSink& put) { put("{"); ...; put("}"); });
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace zelu {

// Throws std::filesystem::filesystem_error; on failure the old file is untouched and no
// temporary file is left behind.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, unsigned mode = 0600);

// The same for content produced piece by piece: `produce` hands its bytes to the sink,
// which buffers them, so a large file never has to exist whole in memory. An exception
// from `produce` ends the write like a failed write.
using ByteSink = std::function<void(std::string_view)>;
void writeFileAtomically(const std::filesystem::path& target, const std::function<void(const ByteSink&)>& produce,
                         unsigned mode = 0600);

// Removes the temporary files that writes of `target` left behind when their process was
// killed mid-write (regular files named as writeFileAtomically names them). Only for a
// target whose writers are kept apart by a lock: a write running elsewhere at the same
// time would lose its temporary file. Failures are ignored; the next call tries again.
void removeLeftoverTemporaries(const std::filesystem::path& target);

}  // namespace zelu
