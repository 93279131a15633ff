/*
 * Drives the log that joins each minute's sound line with recognition's counts for the same
 * minute, mostly through a sink that collects lines in memory. Captions and empty results are
 * filed under a minute by sample position, 960,000 samples to a minute. A sound line waits until
 * settle() reaches the end of its minute, a later minute's line pushes it out, or finish() or
 * reset() writes it. The counts are appended when the line is written, so captions that arrive
 * while it waits are still included. The last tests join the log with a real sound check and look
 * at the counting alone.
 */
#include "checks/SoundMinuteLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checks/Signals.h"
#include "checks/SoundCheck.h"
#include "core/Dates.h"
#include "log/SessionLog.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Line = std::pair<int, std::string>;

class SoundMinuteLogTest : public ::testing::Test {
protected:
    testing::TempFolder tmp;
    Date clock = dates::localDate(2026, 12, 17, 10, 30, 0);
    // Members are built in declaration order: the session log needs the folder and the clock
    // before it, and the minute log needs the session log.
    SessionLog sessionLog{tmp / "Logs", [this] { return clock; }};
    SoundMinuteLog log{sessionLog};
    std::vector<Line> lines;

    void SetUp() override {
        log.replaceSink([this](int minute, const std::string& line) { lines.emplace_back(minute, line); });
    }
};

TEST_F(SoundMinuteLogTest, AMinuteWaitsUntilRecognitionHasSettledPastIt) {
    log.caption(40, 1'000);
    // The last sample of minute 0: 959,999 / 960,000 is 0, so its 12 characters join the 40 above
    // to make 52.
    log.caption(12, 959'999);
    log.empty(500'000);
    log.caption(7, 960'000);  // minute 1
    log.settle(900'000);
    log.sound(0, "Sound: good · speech -20 dB, noise -50 dB, SNR 30 dB");
    EXPECT_THAT(lines, IsEmpty());
    log.settle(960'000);
    EXPECT_THAT(lines, ElementsAre(Line{0,
                                        "Sound: good · speech -20 dB, noise -50 dB, SNR 30 dB · captions 2, 52 "
                                        "chars, 1 empty"}));
}

TEST_F(SoundMinuteLogTest, TheNextMinuteMarksAWaitingOneBehind) {
    log.caption(10, 100);
    log.sound(0, "zero");
    log.sound(1, "one");
    EXPECT_THAT(lines, ElementsAre(Line{0, "zero · captions 1, 10 chars, 0 empty (recognition behind)"}));
    log.settle(1'920'000);
    EXPECT_THAT(lines[1], (Line{1, "one · captions 0, 0 chars, 0 empty"}));
}

TEST_F(SoundMinuteLogTest, SettlingNeverRunsBackwards) {
    log.settle(960'000);
    // If this lowered the settled position, the line below would wait and nothing would be
    // collected.
    log.settle(10);
    log.sound(0, "zero");  // already settled: out at once
    EXPECT_THAT(lines, ElementsAre(Line{0, "zero · captions 0, 0 chars, 0 empty"}));
}

TEST_F(SoundMinuteLogTest, CountsBeforeTheStartGoToMinuteZero) {
    log.caption(5, -5);
    log.empty(-1);
    log.finish();
    log.sound(0, "zero");  // after finish: at once, unmarked
    EXPECT_THAT(lines, ElementsAre(Line{0, "zero · captions 1, 5 chars, 1 empty"}));
}

TEST_F(SoundMinuteLogTest, FinishWritesEveryWaitingLineUnmarkedInOrder) {
    log.sound(3, "three");
    // 2,880,005 / 960,000 gives minute 3, so a caption arriving after its sound line is still
    // counted.
    log.caption(9, 3 * 960'000 + 5);
    EXPECT_THAT(lines, IsEmpty());
    log.finish();
    EXPECT_THAT(lines, ElementsAre(Line{3, "three · captions 1, 9 chars, 0 empty"}));

    // Two waiting at once: only possible when lines arrive out of order; both go, in arrival order.
    log.reset();
    lines.clear();
    log.sound(5, "five");
    log.sound(5, "five again");
    log.finish();
    EXPECT_THAT(lines, ElementsAre(Line{5, "five · captions 0, 0 chars, 0 empty"},
                                   Line{5, "five again · captions 0, 0 chars, 0 empty"}));
}

TEST_F(SoundMinuteLogTest, ResetWritesWhatWaitsAndStartsAgain) {
    log.caption(3, 10);
    log.caption(4, 2 * 960'000);  // a minute whose sound never came
    log.sound(0, "zero");
    log.reset();
    EXPECT_THAT(lines, ElementsAre(Line{0, "zero · captions 1, 3 chars, 0 empty"}));
    // Minute 2 had a caption of 4 characters before the reset; the zeros below show that it was
    // dropped.
    log.sound(2, "two");  // the old counts are gone; settling starts again at 0
    log.finish();
    EXPECT_THAT(lines[1], (Line{2, "two · captions 0, 0 chars, 0 empty"}));
}

TEST_F(SoundMinuteLogTest, TheDefaultSinkWritesToTheSessionLogAtTheTimeOfWriting) {
    SoundMinuteLog toLog(sessionLog);
    toLog.sound(0, "Sound: good · speech -20 dB, noise -50 dB, SNR 30 dB");
    // The stamp below is this time, not the 10:30:00 at which the sound line came in.
    clock = dates::localDate(2026, 12, 17, 10, 31, 2, 250);
    toLog.caption(11, 20);
    toLog.settle(960'000);
    EXPECT_THAT(sessionLog.heldLines(),
                ElementsAre("[10:31:02.250] Sound: good · speech -20 dB, noise -50 dB, SNR 30 dB · captions 1, 11 "
                            "chars, 0 empty"));
}

TEST_F(SoundMinuteLogTest, MinutesOfTheSoundCheckJoinedWithRecognition) {
    SoundCheck check;
    check.setOnMinute([this](const SoundCheck::Minute& m) { log.sound(m.index, SoundCheck::logLine(m)); });
    std::vector<double> frames;
    // 2,400 frames of 800 samples are 1,920,000 samples, two whole minutes.
    for (int i = 0; i < 2'400; ++i) frames.push_back(i % 2 == 0 ? -20 : -50);
    const auto audio = testing::levelFrames(frames);
    log.caption(30, 16'000);
    log.caption(25, 1'000'000);
    auto play = [&](std::size_t from, std::size_t to) {
        // Both ranges must be multiples of 1,600, or subspan would run past the end: 1,000,000 is
        // 625 steps and the remaining 920,000 is 575.
        for (std::size_t i = from; i < to; i += 1'600) {
            check.addCaptionAudio(std::span<const float>(audio).subspan(i, 1'600), std::nullopt, Date{});
        }
    };
    play(0, 1'000'000);  // minute 0 is measured, and waits for recognition
    EXPECT_THAT(lines, IsEmpty());
    log.settle(1'000'000);
    EXPECT_THAT(lines, ElementsAre(Line{0,
                                        "Sound: good · speech -20 dB, noise -50 dB, SNR 30 dB · captions 1, 30 "
                                        "chars, 0 empty"}));
    play(1'000'000, audio.size());
    log.finish();
    EXPECT_THAT(lines[1], (Line{1,
                                "Sound: good · speech -20 dB, noise -50 dB, SNR 30 dB · captions 1, 25 chars, 0 "
                                "empty"}));
}

TEST(RecognitionMinutesTest, CountsAndTexts) {
    RecognitionMinutes minutes;
    minutes.caption(480, 0);
    // A caption without characters still counts as a caption, giving 2 captions and 480
    // characters.
    minutes.caption(0, 959'999);
    minutes.empty(960'000);
    EXPECT_EQ(RecognitionMinutes::minuteOf(-5), 0);
    EXPECT_EQ(RecognitionMinutes::minuteOf(1'920'000), 2);
    EXPECT_EQ(minutes.counts.at(0), (RecognitionMinutes::Counts{2, 480, 0}));
    EXPECT_EQ(minutes.counts.at(1), (RecognitionMinutes::Counts{0, 0, 1}));
    EXPECT_EQ(RecognitionMinutes::text({12, 480, 0}), "captions 12, 480 chars, 0 empty");
}

}  // namespace
}  // namespace cantavo
