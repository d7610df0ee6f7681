// TextArena: append-only storage for the many short texts of one pass's view (paths,
// etags), kept in large blocks instead of one heap block each.
//
// A kept text never moves, so string_views into it stay valid for the arena's life, moves
// of the arena included. The arena cannot be copied: views into it would point into the
// original.
//
//   TextArena text;
//   std::string_view path = text.keep(entry.path);
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace zelu {

class TextArena {
public:
    TextArena() = default;
    TextArena(TextArena&&) noexcept = default;
    TextArena& operator=(TextArena&&) noexcept = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    std::string_view keep(std::string_view text);

private:
    static constexpr std::size_t blockSize = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t left_ = 0;
};

}  // namespace zelu
