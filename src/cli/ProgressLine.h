// The one updating progress line on a terminal: file, bytes done of total, rate.
//
// ProgressLine decides what to draw from the transfer reports and the time they come
// at, so its rules can be checked without a terminal: a transfer appears only once it
// has run for `delay` (short files never flicker by), is redrawn at most every
// `interval`, and the line is wiped when the transfer is complete. Where the line cannot
// be redrawn in place (stderr is not a terminal, or TERM is unset or "dumb"), it is
// written as plain lines instead, a new one at most every `plainInterval`, without
// carriage returns or escape codes. TerminalProgress wires it to stderr and to the
// process-wide transfer reports.
//
//   TerminalProgress progress;   // for the lifetime of the sync
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "service/TransferProgress.h"

namespace zelu::cli {

// "1.5 MB": decimal units (1 kB = 1000 bytes), one decimal from kB upwards.
std::string formatBytes(std::int64_t bytes);
// "Docs/a.bin  1.5 MB of 10.0 MB  2.0 MB/s", at most `width` columns (the path is
// shortened from its start with "…" when the line would be wider).
std::string formatProgress(const std::string& path, std::int64_t doneBytes, std::int64_t totalBytes,
                           double bytesPerSecond, std::size_t width);

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    enum class Style { Redraw, PlainLines };

    struct Timing {
        std::chrono::milliseconds delay{500};
        std::chrono::milliseconds interval{100};
        std::chrono::milliseconds plainInterval{5000};
    };

    explicit ProgressLine(std::size_t width, Timing timing, Style style = Style::Redraw);

    // The text to write for this report: a redraw ("\r…\033[K"), a wipe ("\r\033[K"), a
    // plain line ("…\n") or nothing.
    std::string update(const TransferProgress& progress, Clock::time_point now);
    // Wipes a line still shown.
    std::string finish();

private:
    std::size_t width_;
    Timing timing_;
    Style style_;
    std::string path_;
    TransferProgress::Direction direction_{};
    Clock::time_point started_;
    std::optional<Clock::time_point> lastDrawn_;
    bool shown_ = false;
};

// How stderr can show progress: redrawn in place on a terminal that understands it,
// plain lines otherwise.
ProgressLine::Style progressStyle(bool stderrIsTerminal, const char* term);

class TerminalProgress {
public:
    TerminalProgress();
    ~TerminalProgress();
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

    // Wipes the line before other output goes to the terminal.
    void clear();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<TransferObserverScope> scope_;
};

}  // namespace zelu::cli
