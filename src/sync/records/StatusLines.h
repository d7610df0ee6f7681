// The status lines of one pass, held compactly and built as FileSyncStatus values only
// when read.
//
// A pass of a large binding records a line for nearly every path, so a line is kept as
// a small record: its path in one buffer shared by all lines, its scope label, state and
// detail as indices into the few distinct texts a pass uses, and its time. Reading a line
// (by index or by iterating) gives a whole FileSyncStatus; the parts of a line can also
// be read one by one without building it, with the machine codes of its state and
// detail (StatusCodes.h), found once per distinct text.
//
//   StatusLines lines;
//   lines.push_back({"Work", "a.txt", "آپلود شد", "", now});
//   for (const FileSyncStatus& line : lines) show(line.path, line.state);
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "sync/records/FileSyncStatus.h"

namespace zelu {

class StatusLines {
public:
    class const_iterator;
    using value_type = FileSyncStatus;

    StatusLines() = default;
    StatusLines(std::initializer_list<FileSyncStatus> lines);

    void push_back(const FileSyncStatus& line);
    void add(std::string_view scopeLabel, std::string_view path, std::string_view state, std::string_view detail,
             std::chrono::system_clock::time_point updatedAt);
    // Room for `lines` more lines whose paths take `pathBytes` bytes in all.
    void reserve(std::size_t lines, std::size_t pathBytes);

    std::size_t size() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    // Every line has this state, or one of these (true for no lines at all).
    bool allIn(std::string_view state) const;
    bool allIn(std::initializer_list<std::string_view> states) const;
    FileSyncStatus operator[](std::size_t i) const;
    std::chrono::system_clock::time_point updatedAt(std::size_t i) const;
    std::string_view path(std::size_t i) const;
    std::string_view stateText(std::size_t i) const;
    std::string_view detailText(std::size_t i) const;
    std::string_view stateCode(std::size_t i) const;
    std::string_view detailCode(std::size_t i) const;

    const_iterator begin() const;
    const_iterator end() const;

private:
    struct Line {
        std::uint32_t pathStart, pathLength;
        std::uint16_t scopeLabel, state, detail;
        std::chrono::system_clock::time_point updatedAt;
    };
    std::uint16_t textIndex(std::string_view text);

    std::vector<Line> lines_;
    std::string paths_;
    std::vector<std::string> texts_;  // scope labels, states and details, each once
    std::vector<std::string_view> codes_;  // the code of each of texts_
};

// Yields each line as a FileSyncStatus value.
class StatusLines::const_iterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = FileSyncStatus;
    using difference_type = std::ptrdiff_t;
    using reference = FileSyncStatus;

    struct Arrow {
        FileSyncStatus line;
        const FileSyncStatus* operator->() const { return &line; }
    };

    const_iterator() = default;
    const_iterator(const StatusLines* lines, std::size_t i) : lines_(lines), i_(i) {}
    FileSyncStatus operator*() const { return (*lines_)[i_]; }
    Arrow operator->() const { return {**this}; }
    const_iterator& operator++() {
        ++i_;
        return *this;
    }
    const_iterator operator++(int) {
        const_iterator before = *this;
        ++i_;
        return before;
    }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }

private:
    const StatusLines* lines_ = nullptr;
    std::size_t i_ = 0;
};

inline StatusLines::const_iterator StatusLines::begin() const { return {this, 0}; }
inline StatusLines::const_iterator StatusLines::end() const { return {this, lines_.size()}; }

}  // namespace zelu
