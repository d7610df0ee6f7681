/*
 * Packs status lines into small records that point into one path buffer and one table of distinct
 * texts. add passes the scope label, state and detail through textIndex, which extends texts_ and
 * codes_ together, so one index serves both. Readers follow the indices back to the texts, while
 * allIn looks up the wanted states once and then compares indices.
 */
#include "sync/records/StatusLines.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "sync/records/StatusCodes.h"

namespace zelu {

StatusLines::StatusLines(std::initializer_list<FileSyncStatus> lines) {
    for (const FileSyncStatus& line : lines) push_back(line);
}

void StatusLines::push_back(const FileSyncStatus& line) {
    add(line.scopeLabel, line.path, line.state, line.detail, line.updatedAt);
}

void StatusLines::add(std::string_view scopeLabel, std::string_view path, std::string_view state,
                      std::string_view detail, std::chrono::system_clock::time_point updatedAt) {
    // Starts and lengths are 32-bit, so the paths of all lines together may take at most
    // 4294967295 bytes; past that a start would wrap round to an earlier path.
    if (paths_.size() + path.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("status lines: paths too long");
    // Built before the append, while the buffer's size is still the new path's start: after
    // "a.txt", "b/c" gets start 5 and length 3. If textIndex throws, neither the path nor the line
    // has been added.
    const Line kept{std::uint32_t(paths_.size()), std::uint32_t(path.size()), textIndex(scopeLabel),
                    textIndex(state), textIndex(detail), updatedAt};
    paths_.append(path);
    lines_.push_back(kept);
}

void StatusLines::reserve(std::size_t lines, std::size_t pathBytes) {
    // The vector and the string reserve totals, so what is already held is added to the room asked
    // for.
    lines_.reserve(lines_.size() + lines);
    paths_.reserve(paths_.size() + pathBytes);
}

FileSyncStatus StatusLines::operator[](std::size_t i) const {
    const Line& line = lines_.at(i);
    return {texts_[line.scopeLabel], paths_.substr(line.pathStart, line.pathLength), texts_[line.state],
            texts_[line.detail], line.updatedAt};
}

std::chrono::system_clock::time_point StatusLines::updatedAt(std::size_t i) const { return lines_.at(i).updatedAt; }

std::string_view StatusLines::path(std::size_t i) const {
    const Line& line = lines_.at(i);
    // The view points into the shared buffer, which a later add may reallocate; use it before
    // adding more lines.
    return std::string_view(paths_).substr(line.pathStart, line.pathLength);
}

std::string_view StatusLines::stateText(std::size_t i) const { return texts_[lines_.at(i).state]; }
std::string_view StatusLines::detailText(std::size_t i) const { return texts_[lines_.at(i).detail]; }
std::string_view StatusLines::stateCode(std::size_t i) const { return codes_[lines_.at(i).state]; }
std::string_view StatusLines::detailCode(std::size_t i) const { return codes_[lines_.at(i).detail]; }

// A pass uses a few dozen distinct texts, so a linear search finds them quickly.
std::uint16_t StatusLines::textIndex(std::string_view text) {
    auto found = std::find(texts_.begin(), texts_.end(), text);
    if (found != texts_.end()) return std::uint16_t(found - texts_.begin());
    // With 65535 texts held, the next still gets index 65535, the last that fits; with 65536 held,
    // a new text is refused.
    if (texts_.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::length_error("status lines: too many distinct texts");
    texts_.emplace_back(text);
    codes_.push_back(statusCode(text));  // from `text`, which may still be the constant itself
    return std::uint16_t(texts_.size() - 1);
}

bool StatusLines::allIn(std::initializer_list<std::string_view> states) const {
    std::vector<std::uint16_t> indices;
    // A state missing from texts_ belongs to no line and is passed over. If none is found, the
    // result is true just when there are no lines.
    for (std::string_view state : states)
        if (const auto text = std::find(texts_.begin(), texts_.end(), state); text != texts_.end())
            indices.push_back(static_cast<std::uint16_t>(text - texts_.begin()));
    return std::all_of(lines_.begin(), lines_.end(), [&indices](const Line& line) {
        return std::find(indices.begin(), indices.end(), line.state) != indices.end();
    });
}

bool StatusLines::allIn(std::string_view state) const {
    const auto text = std::find(texts_.begin(), texts_.end(), state);
    // No line can carry a text that was never recorded, so only an empty list passes.
    if (text == texts_.end()) return lines_.empty();
    const auto index = static_cast<std::uint16_t>(text - texts_.begin());
    return std::all_of(lines_.begin(), lines_.end(), [index](const Line& line) { return line.state == index; });
}

}  // namespace zelu
