/*
 * Turns transfer reports into progress text and writes it to stderr. TerminalProgress registers an
 * observer that hands each report, with the current time, to ProgressLine::update; that returns
 * the text to write, often none, and State writes it. The line's state has no lock of its own, so
 * reports and clear() both take the mutex in State around the update and the write.
 */
#include "cli/ProgressLine.h"

#include "cli/Output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zelu::cli {

namespace {

// Back to the first column, then the ANSI sequence that erases to the end of the line.
constexpr const char* wipe = "\r\033[K";

// Falls back to 80 when the query fails or reports zero columns. State asks once, when it is
// built, so a later resize is not followed.
std::size_t terminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// Counts UTF-8 code points; close enough to columns for file names.
std::size_t columns(const std::string& text) {
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx; counting the others counts each character
    // once, however many bytes it takes.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// Drops whole code points from the start until `text` fits `width` columns with "…".
std::string shortenFromStart(const std::string& text, std::size_t width) {
    if (columns(text) <= width) return text;
    if (width == 0) return {};
    // One column is kept for "…": "Docs/a.bin" has 10 columns, so at width 6 it drops 10 - 5 = 5
    // and gives "…a.bin".
    std::size_t drop = columns(text) - (width - 1);
    std::size_t i = 0;
    while (drop > 0 && i < text.size()) {
        // Steps over the lead byte and then its continuation bytes, so the cut never splits a
        // valid character.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        --drop;
    }
    return "…" + text.substr(i);
}

}  // namespace

std::string formatBytes(std::int64_t bytes) {
    static const char* units[] = {"kB", "MB", "GB", "TB", "PB"};
    if (bytes < 1000) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    int unit = -1;
    // The limit is 999.95 because one decimal would round anything from there up to "1000.0":
    // 999950 bytes give "1.0 MB", 999949 give "999.9 kB". Values below 1000 have returned already,
    // so the loop runs at least once and unit is a valid index; it stops at PB.
    while (value >= 999.95 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string formatProgress(const std::string& path, std::int64_t doneBytes, std::int64_t totalBytes,
                           double bytesPerSecond, std::size_t width) {
    std::string figures = "  " + formatBytes(doneBytes);
    if (totalBytes > 0) figures += " of " + formatBytes(totalBytes);
    if (bytesPerSecond > 0) figures += "  " + formatBytes(static_cast<std::int64_t>(bytesPerSecond)) + "/s";
    // The figures come first and the path gets what is left: 29 columns of figures at width 79
    // leave 50. The comparison keeps the unsigned subtraction from wrapping.
    const std::size_t room = width > columns(figures) ? width - columns(figures) : 0;
    return shortenFromStart(path, room) + figures;
}

// One column stays free so that a full line does not wrap; the wipe clears only a single row.
ProgressLine::ProgressLine(std::size_t width, Timing timing, Style style)
    : width_(width > 1 ? width - 1 : width), timing_(timing), style_(style) {}

std::string ProgressLine::update(const TransferProgress& progress, Clock::time_point now) {
    const bool plain = style_ == Style::PlainLines;
    const auto interval = plain ? timing_.plainInterval : timing_.interval;
    std::string out;
    // An empty lastDrawn_ means that no transfer is being followed, so even the same path starts
    // afresh.
    if (progress.path != path_ || progress.direction != direction_ || !lastDrawn_) {
        if (shown_ && !plain) out = wipe;
        path_ = progress.path;
        direction_ = progress.direction;
        started_ = now;
        // Backdated so that only the delay holds back the first line: by default a plain line can
        // come after 500 ms and need not wait the 5 s interval.
        lastDrawn_ = now - interval;
        shown_ = false;
    }
    // With an unknown total (0) a transfer never counts as complete here; its line stays until
    // another transfer or finish().
    const bool complete = progress.totalBytes > 0 && progress.doneBytes >= progress.totalBytes;
    // Comes before the time checks, so the wipe is never held back and a file that ends within the
    // delay is not drawn.
    if (complete) {
        if (shown_ && !plain) out += wipe;
        shown_ = false;
        lastDrawn_.reset();  // the next report starts a new transfer
        return out;
    }
    if (now - started_ < timing_.delay || now - *lastDrawn_ < interval) return out;
    // The rate is the average since the first report: 3000000 bytes after 1.5 s show as "2.0
    // MB/s".
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const double rate = seconds > 0 ? static_cast<double>(progress.doneBytes) / seconds : 0;
    const std::string label = (progress.direction == TransferProgress::Direction::Upload ? "↑ " : "↓ ") + printable(progress.path);
    const std::string line = formatProgress(label, progress.doneBytes, progress.totalBytes, rate, width_);
    // Erasing after the text removes what a longer previous line left behind.
    out += plain ? line + "\n" : "\r" + line + "\033[K";
    lastDrawn_ = now;
    shown_ = true;
    return out;
}

std::string ProgressLine::finish() {
    std::string out = shown_ && style_ == Style::Redraw ? wipe : "";
    shown_ = false;
    // A transfer still running counts as new at its next report and waits out the delay again.
    lastDrawn_.reset();
    return out;
}

ProgressLine::Style progressStyle(bool stderrIsTerminal, const char* term) {
    // The null test has to precede the string_view, which cannot be built from a null pointer.
    const bool redraws = stderrIsTerminal && term && *term && std::string_view(term) != "dumb";
    return redraws ? ProgressLine::Style::Redraw : ProgressLine::Style::PlainLines;
}

struct TerminalProgress::State {
    explicit State(ProgressLine::Style style)
        : line(style == ProgressLine::Style::Redraw ? terminalWidth() : plainWidth, {}, style) {}

    static constexpr std::size_t plainWidth = 100;  // nothing to fit: a log's lines
    std::mutex mutex;
    ProgressLine line;

    // The caller holds the mutex.
    void write(const std::string& text) {
        if (text.empty()) return;
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
};

TerminalProgress::TerminalProgress() {
    state_ = std::make_shared<State>(progressStyle(::isatty(STDERR_FILENO) == 1, std::getenv("TERM")));
    // The observer holds its own reference to the state and not to this object, so the state lives
    // as long as the observer does.
    scope_ = std::make_unique<TransferObserverScope>([state = state_](const TransferProgress& progress) {
        std::lock_guard lock(state->mutex);
        state->write(state->line.update(progress, ProgressLine::Clock::now()));
    });
}

TerminalProgress::~TerminalProgress() {
    // The observer goes first, so that no new report draws the line again after the last wipe.
    scope_.reset();
    clear();
}

void TerminalProgress::clear() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->write(state_->line.finish());
}

}  // namespace zelu::cli
