#include <gtest/gtest.h>

#include "cli/ProgressLine.h"

namespace zelu::cli {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressLine::Clock;
using Direction = TransferProgress::Direction;

TEST(FormatBytes, DecimalUnits) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 B"}, {999, "999 B"}, {1000, "1.0 kB"}, {1'500'000, "1.5 MB"}, {999'999'999, "1.0 GB"},
        {12'345'678'901'234, "12.3 TB"}};
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatBytes(bytes), text) << bytes;
}

TEST(FormatProgress, ShortensThePathFromItsStartToFitTheWidth) {
    EXPECT_EQ(formatProgress("Docs/a.bin", 1'500'000, 10'000'000, 2'000'000, 80),
              "Docs/a.bin  1.5 MB of 10.0 MB  2.0 MB/s");
    EXPECT_EQ(formatProgress("Docs/a.bin", 500, 0, 0, 80), "Docs/a.bin  500 B");
    const std::string line = formatProgress("Very/long/پوشه/name.bin", 1000, 2000, 0, 30);
    EXPECT_EQ(line, "…شه/name.bin  1.0 kB of 2.0 kB");
}

class ProgressLineTest : public ::testing::Test {
protected:
    ProgressLine line{81, {.delay = 500ms, .interval = 100ms}};
    Clock::time_point t0 = Clock::now();

    std::string at(std::chrono::milliseconds when, std::int64_t done, const std::string& path = "big.bin",
                   Direction direction = Direction::Download) {
        return line.update({direction, path, done, 1'000'000}, t0 + when);
    }
};

TEST_F(ProgressLineTest, ShowsOnlyTransfersThatLastAndRedrawsAtMostEveryInterval) {
    EXPECT_EQ(at(0ms, 0), "");
    EXPECT_EQ(at(499ms, 100'000), "");
    EXPECT_EQ(at(500ms, 500'000), "\r↓ big.bin  500.0 kB of 1.0 MB  1.0 MB/s\033[K");
    EXPECT_EQ(at(550ms, 550'000), "");
    EXPECT_NE(at(600ms, 600'000), "");
}

TEST_F(ProgressLineTest, WipesTheLineWhenTheFileIsCompleteOrAnotherBegins) {
    at(0ms, 0);
    ASSERT_NE(at(600ms, 10), "");
    EXPECT_EQ(at(700ms, 1'000'000), "\r\033[K");
    EXPECT_EQ(line.finish(), "");  // nothing left on the line

    at(800ms, 0, "one.bin");
    ASSERT_NE(at(1400ms, 10, "one.bin"), "");
    EXPECT_EQ(at(1500ms, 0, "two.bin", Direction::Upload), "\r\033[K");
    EXPECT_EQ(line.finish(), "");
    at(2000ms, 0, "three.bin");
    ASSERT_NE(at(2600ms, 10, "three.bin"), "");
    EXPECT_EQ(line.finish(), "\r\033[K");
}

TEST_F(ProgressLineTest, ShortTransfersNeverShow) {
    EXPECT_EQ(at(0ms, 0, "a"), "");
    EXPECT_EQ(at(100ms, 1'000'000, "a"), "");
    EXPECT_EQ(at(200ms, 0, "b"), "");
    EXPECT_EQ(at(300ms, 1'000'000, "b"), "");
    EXPECT_EQ(line.finish(), "");
}

// Where the line cannot be redrawn, a transfer that lasts gets a line now and then: no
// carriage return, no escape code, nothing to wipe.
TEST(PlainProgressLines, AreWholeLinesAtMostEveryPlainInterval) {
    ProgressLine line{81, {.delay = 500ms, .interval = 100ms, .plainInterval = 5000ms}, ProgressLine::Style::PlainLines};
    const Clock::time_point t0 = Clock::now();
    auto at = [&](std::chrono::milliseconds when, std::int64_t done) {
        return line.update({Direction::Upload, "big.bin", done, 10'000'000}, t0 + when);
    };
    EXPECT_EQ(at(0ms, 0), "");
    EXPECT_EQ(at(400ms, 1), "");
    EXPECT_EQ(at(1000ms, 1'000'000), "↑ big.bin  1.0 MB of 10.0 MB  1.0 MB/s\n");
    EXPECT_EQ(at(3000ms, 3'000'000), "");
    EXPECT_EQ(at(5999ms, 5'000'000), "");
    EXPECT_EQ(at(6000ms, 6'000'000), "↑ big.bin  6.0 MB of 10.0 MB  1.0 MB/s\n");
    EXPECT_EQ(at(7000ms, 10'000'000), "");
    EXPECT_EQ(line.finish(), "");
}

TEST(ProgressStyle, RedrawsOnlyOnATerminalThatCan) {
    const std::tuple<bool, const char*, ProgressLine::Style> cases[] = {
        {true, "xterm-256color", ProgressLine::Style::Redraw}, {true, "linux", ProgressLine::Style::Redraw},
        {true, "dumb", ProgressLine::Style::PlainLines},        {true, "", ProgressLine::Style::PlainLines},
        {true, nullptr, ProgressLine::Style::PlainLines},       {false, "xterm", ProgressLine::Style::PlainLines}};
    for (const auto& [terminal, term, style] : cases)
        EXPECT_EQ(progressStyle(terminal, term), style) << terminal << " " << (term ? term : "(unset)");
}

}  // namespace
}  // namespace zelu::cli
