// The stable machine code of each text a status line can carry, for scripts that read
// a pass's lines: one code per state ("uploaded") and per detail ("name_refused"),
// beside the Persian text the line shows. The codes are a public interface: a code
// once given keeps its meaning, and a text whose wording changes keeps its code.
//
// A line's texts are the constants of SyncTexts.h, so the code is found by which
// constant the text is (its address), not by reading it; a copy of a text (a line
// rebuilt from a FileSyncStatus) falls back to the equal text of the table.
//
//   std::string_view code = statusCode(texts::uploaded);   // "uploaded"
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zelu {

struct StatusCode {
    std::string_view code;
    const std::string& text;
};

namespace statusCodes {
inline constexpr std::string_view inSync = "in_sync";
inline constexpr std::string_view unknown = "other";  // a text that is in neither table
inline constexpr std::string_view pathCount = "path_count";  // a detail of texts::pathCount()
}  // namespace statusCodes

std::span<const StatusCode> statusStateCodes();
std::span<const StatusCode> statusDetailCodes();

// The code of a state or detail text; empty for the empty text (no detail),
// statusCodes::pathCount for a count of paths, and statusCodes::unknown for a text of
// neither table.
std::string_view statusCode(std::string_view text);

}  // namespace zelu
