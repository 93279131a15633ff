/*
 * Tests how worship input is judged: WorshipLevel turns samples into a level, a warning, gauge
 * advice and log lines, WorshipLevelMeter wraps it, and WorshipLyricsNotice reports when few
 * windows match the lyrics. Time has no clock here. For the level it passes with the samples fed,
 * at 16,000 a second, and for the notice it is the number given to update. State builds up from
 * call to call, so the order and length of the feeds in a test decide its result.
 */
#include "worship/listening/WorshipLevel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cantavo {
namespace {

using Warning = WorshipLevel::Warning;
using Status = WorshipLevel::Status;

std::vector<float> sine(double seconds, float amplitude) {
    std::vector<float> out(static_cast<std::size_t>(seconds * 16'000));
    // A step of 0.2 radians a sample is about 509 Hz at 16 kHz, so each 800-sample frame holds
    // many full cycles and its level hardly varies.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = amplitude * std::sin(static_cast<float>(i) * 0.2f);
    return out;
}

// Feeds the audio in chunks of 1,600, the raw chunk beside it when given.
void feed(WorshipLevel& level, const std::vector<float>& samples, const std::vector<float>* raw = nullptr) {
    for (std::size_t at = 0; at < samples.size(); at += 1'600) {
        // The last chunk may be shorter than 1,600. The raw vector is read at the same offsets
        // without a check, so it must be at least as long as the samples.
        const std::size_t n = std::min<std::size_t>(1'600, samples.size() - at);
        const std::span<const float> chunk(samples.data() + at, n);
        if (raw) {
            level.add(chunk, std::span<const float>(raw->data() + at, n));
        } else {
            level.add(chunk);
        }
    }
}

// Closes most of the advice texts below and is the whole text when the level is in range.
const std::string kBase = "Keep the marker in the green zone (-32 to -12 dB) while the band plays.";

TEST(WorshipLevel, NothingMeasuredBeforeTheFirstFrame) {
    WorshipLevel level;
    // A frame is 800 samples, or 0.05 s. One sample short of that leaves no level at all, and the
    // single sample added below completes the frame, so leftovers are carried from one add to the
    // next.
    level.add(std::vector<float>(799, 0.5f));
    EXPECT_EQ(level.levelDb, std::nullopt);
    EXPECT_EQ(level.advice(std::nullopt, std::nullopt),
              (WorshipLevel::Advice{"Listening\u2026", Status::ok, "No sound measured yet."}));
    level.add(std::vector<float>(1, 0.5f));
    ASSERT_TRUE(level.levelDb);
    EXPECT_NEAR(*level.levelDb, 20 * std::log10(0.5f), 1e-4);
    EXPECT_DOUBLE_EQ(level.seconds, 0.05);
}

TEST(WorshipLevel, ASteadySineOfAmplitudeOneTenthIsInRange) {
    WorshipLevel level;
    feed(level, sine(4, 0.1f));
    ASSERT_TRUE(level.levelDb);
    // A sine's RMS is its amplitude divided by the square root of 2: 0.1 gives 0.0707, which is
    // -23.0 dB.
    EXPECT_NEAR(*level.levelDb, -23.0f, 0.1f);
    EXPECT_EQ(level.advice(std::nullopt, std::nullopt), (WorshipLevel::Advice{"In range", Status::ok, kBase}));
    // Four seconds were fed, or 80 frames, but only the latest 60 are kept: the three seconds the
    // level spans.
    EXPECT_EQ(level.frames.size(), 60u);
}

TEST(WorshipLevel, ClippingStartsAtFiftyMillisecondsOfClippedSamplesAndEndsAMinuteLater) {
    WorshipLevel level;
    // The processed sound peaks at 0.1 and can't clip, so each clipped sample counted below must
    // come from the raw copy.
    auto quiet = sine(1, 0.1f);
    auto raw = quiet;
    for (int i = 0; i < 799; ++i) raw[i * 10] = 1.0f;  // 799 clipped samples, spread over the first half second
    feed(level, quiet, &raw);
    EXPECT_EQ(level.warning, std::nullopt);
    EXPECT_EQ(level.clipSum, 799);
    // The 800th, at a gain of -12 dB: the clip test reads the sound before the gain.
    std::vector<float> more(800, 0.025f), moreRaw(800, 0.1f);
    // Negative full scale counts as clipped too. It brings the total to 800, which is 50 ms of
    // samples and enough for the warning.
    moreRaw[10] = -1.0f;
    level.add(std::span<const float>(more), std::span<const float>(moreRaw));
    EXPECT_EQ(level.warning, Warning::clipping);
    // The total stays at 800 until the first clipped frame leaves the minute, then a minute more.
    feed(level, sine(58.9, 0.1f));
    EXPECT_EQ(level.warning, Warning::clipping);
    feed(level, sine(59.9, 0.1f));
    EXPECT_EQ(level.warning, Warning::clipping);
    feed(level, sine(1, 0.1f));
    EXPECT_EQ(level.warning, std::nullopt);
    EXPECT_FALSE(level.clipping);
}

TEST(WorshipLevel, ARawChunkOfAnotherLengthIsIgnored) {
    WorshipLevel level;
    std::vector<float> loud(1'600, 1.0f), raw(1'000, 0.0f);
    level.add(std::span<const float>(loud), std::span<const float>(raw));
    // The raw chunk is all zeros, so reading it would give 0. The 1,600 clipped samples show that
    // the chunk itself is tested when the lengths differ.
    EXPECT_EQ(level.clipSum, 1'600);
}

TEST(WorshipLevel, TenSecondsOfSilenceOutrankClipping) {
    WorshipLevel level;
    feed(level, std::vector<float>(1'600, 1.0f));
    EXPECT_EQ(level.warning, Warning::clipping);
    // The level spans three seconds: the loud frames leave it first.
    feed(level, std::vector<float>(static_cast<std::size_t>(12.9 * 16'000), 0.0f));
    EXPECT_EQ(level.warning, Warning::clipping);
    feed(level, std::vector<float>(static_cast<std::size_t>(0.2 * 16'000), 0.0f));
    EXPECT_EQ(level.warning, Warning::noSignal);
    // Clipping was hidden, not cleared: its frames are still within the last minute, so a little
    // sound brings the warning back.
    feed(level, sine(0.2, 0.1f));
    EXPECT_EQ(level.warning, Warning::clipping);
}

TEST(WorshipLevel, WarningTexts) {
    EXPECT_EQ(WorshipLevel::text(Warning::noSignal, InputChoice::input(1)), "No signal \u2014 check the input");
    EXPECT_EQ(WorshipLevel::text(Warning::clipping, std::nullopt),
              "Clipping \u2014 turn down the GAIN knob (not the volume)");
    EXPECT_EQ(WorshipLevel::text(Warning::clipping, InputChoice::mix()),
              "Clipping \u2014 turn down the GAIN knob (not the volume)");
    // The input index counts from 0 and the text from 1, so input(1) reads "Input 2". A mix, or no
    // choice at all, names no input.
    EXPECT_EQ(WorshipLevel::text(Warning::clipping, InputChoice::input(1)),
              "Clipping \u2014 turn down the GAIN knob for Input 2 (not the volume)");
}

TEST(WorshipLevel, GaugeAdvice) {
    struct Case {
        std::optional<float> db;
        std::optional<Warning> warning;
        std::optional<WorshipGain::Snapshot> gain;
        WorshipLevel::Advice advice;
    };
    // As the expected texts show, a snapshot holds whether Auto is on, its gain in dB, the highest
    // gain it may reach, and whether it hears the band.
    const WorshipGain::Snapshot manual{false, 0, 24, false};
    // The amounts are distances to -20 dB, rounded: -40 asks for 20 more and -5.4 for 14.6 less,
    // shown as 15. Auto's texts change near its limits. At -23 dB it is still lowering, but at
    // -23.5 the user must act; a gain of 20 against a ceiling of 20.4 counts as fully raised. Both
    // ends of the green zone, -32 and -12, are in range, and a warning replaces the gauge advice
    // altogether.
    const std::vector<Case> cases = {
        {-40, std::nullopt, std::nullopt,
         {"Too quiet \u2014 raise about 20 dB", Status::adjust,
          "Raise the mixer's send, the interface's gain, or the Level beside this gauge (or turn on Auto). Between "
          "songs it is quieter; judge it while the band plays. " + kBase}},
        {-5.4f, std::nullopt, manual,
         {"Too loud \u2014 lower about 15 dB", Status::adjust,
          "Lower the mixer's send or the interface's gain (the Level beside this gauge lowers it too, but can't undo "
          "clipping). " + kBase}},
        {-5.4f, std::nullopt, WorshipGain::Snapshot{true, -23, 24, false},
         {"Loud \u2014 Auto is lowering it", Status::ok,
          "Auto lowers the level quickly when it is loud. It can't undo clipping before this computer. " + kBase}},
        {-5.4f, std::nullopt, WorshipGain::Snapshot{true, -23.5f, 24, false},
         {"Too loud \u2014 lower about 15 dB", Status::adjust,
          "Lower the mixer's send or the interface's gain (the Level beside this gauge lowers it too, but can't undo "
          "clipping). " + kBase}},
        {-40, std::nullopt, WorshipGain::Snapshot{true, 20, 20.4f, true},
         {"Too quiet even at +20 dB \u2014 raise the mixer send", Status::adjust,
          "Auto has raised the level as far as it goes without clamping the loudest moments. Raise the mixer's send "
          "or the interface's gain. " + kBase}},
        {-40, std::nullopt, WorshipGain::Snapshot{true, 10, 20.4f, true},
         {"Quiet \u2014 Auto is raising it", Status::ok,
          "Auto raises the level about 1 dB a second while the band plays, up to +24 dB. Between songs it holds. " +
              kBase}},
        {-40, std::nullopt, WorshipGain::Snapshot{true, 10, 20.4f, false},
         {"Too quiet \u2014 raise the mixer send", Status::adjust,
          "Auto raises the level only while it hears the band, and holds it between songs. If this stays while the "
          "band plays, the sound is too faint for Auto: raise the mixer's send or the interface's gain. " + kBase}},
        {-12, std::nullopt, std::nullopt, {"In range", Status::ok, kBase}},
        {-32, std::nullopt, std::nullopt, {"In range", Status::ok, kBase}},
        {-3, Warning::clipping, std::nullopt,
         {"Clipping \u2014 turn down the GAIN knob (not the volume)", Status::alarm,
          "The sound reaches this computer clipped (over full scale), and Cantavo's Level can't undo it. Turn the "
          "interface's GAIN knob down (counter-clockwise), or the mixer's send, until the CLIP light stays off when "
          "the band is loudest. The volume and monitor knobs do not change this."}},
        {-140, Warning::noSignal, std::nullopt,
         {"No signal \u2014 check the input", Status::alarm,
          "Worship hears nothing: no lyrics will follow. Check the cable, that the mixer's send is up, the "
          "interface's gain, and that the right input is chosen under Audio Input."}},
    };
    for (const auto& c : cases) {
        WorshipLevel level;
        // Level and warning are set by hand with no audio fed, so each case tests only the choice
        // of words.
        level.levelDb = c.db;
        level.warning = c.warning;
        EXPECT_EQ(level.advice(c.gain, std::nullopt), c.advice) << c.advice.text;
    }
}

TEST(WorshipLevel, WarningLogLines) {
    WorshipLevel now;
    EXPECT_TRUE(WorshipLevel::logLines(std::nullopt, now).empty());
    now.levelDb = -3.4f;
    now.warning = Warning::clipping;
    // The first argument is the warning before and the second the level now; only a change between
    // them is logged. The level is rounded, so -3.4 reads -3.
    EXPECT_EQ(WorshipLevel::logLines(std::nullopt, now),
              (std::vector<std::string>{"clipping (level -3 dB) \u2014 Clipping \u2014 turn down the GAIN knob (not the volume)"}));
    EXPECT_TRUE(WorshipLevel::logLines(Warning::clipping, now).empty());
    // When one warning replaces another, the end of the old one is logged before the start of the
    // new.
    EXPECT_EQ(WorshipLevel::logLines(Warning::noSignal, now),
              (std::vector<std::string>{"no signal ended (level -3 dB)",
                                        "clipping (level -3 dB) \u2014 Clipping \u2014 turn down the GAIN knob (not the volume)"}));
    WorshipLevel silent;
    EXPECT_EQ(WorshipLevel::logLines(Warning::clipping, silent), (std::vector<std::string>{"clipping ended (level no sound)"}));
}

TEST(WorshipLevelMeter, CopiesAreWholeAndResetStartsAgain) {
    WorshipLevelMeter meter;
    meter.add(std::vector<float>(1'600, 1.0f));
    EXPECT_EQ(meter.level().clipSum, 1'600);
    meter.reset();
    EXPECT_EQ(meter.level().levelDb, std::nullopt);
    // A reset must also drop the clip total, or clipping from before it would count towards a
    // warning afterwards.
    EXPECT_EQ(meter.level().clipSum, 0);
}

// A notice fed one window a second from `from`, `matched` of every `of` windows matching.
WorshipLyricsNotice windows(double from, double to, int matched, int of) {
    WorshipLyricsNotice notice;
    int i = 0;
    // The matching windows come first in each block: 4 of 40 from 60 on puts matches at 60, 61, 62
    // and 63 s. The end time itself gets no window.
    for (double t = from; t < to; t += 1, ++i) notice.windows.push_back({t, i % of < matched});
    return notice;
}

TEST(WorshipLyricsNotice, NeedsAMinuteOfUsableLevelAndFortyWindows) {
    struct Case {
        const char* what;
        int windowCount;
        int matched;
        double inRange;  // seconds the level has been usable
        bool on;
    };
    // Each failing case misses a single condition. 4 of 40 is 10 % and turns the notice on, while
    // 5 of 40 is 12.5 % and does not.
    for (const auto& c : std::vector<Case>{{"40 windows, 4 matched, a minute in range", 40, 4, 60, true},
                                           {"39 windows", 39, 0, 60, false},
                                           {"59 s in range", 40, 4, 59, false},
                                           {"5 of 40 matched", 40, 5, 60, false}}) {
        WorshipLyricsNotice notice = windows(100 - c.windowCount, 100, c.matched, 40);
        // The first update only starts the time in range; the second, at 100 s, is the one that
        // can turn the notice on. With 60 s in range the first falls at 40 s.
        notice.update(100 - c.inRange, -24, std::nullopt);
        notice.update(100, -24, std::nullopt);
        EXPECT_EQ(notice.on, c.on) << c.what;
        EXPECT_EQ(notice.count, c.windowCount) << c.what;
    }
}

TEST(WorshipLyricsNotice, StaysOnTenSecondsThenGoesOffAtTwentyTwoPercent) {
    WorshipLyricsNotice notice = windows(60, 100, 4, 40);
    notice.update(40, -24, std::nullopt);
    notice.update(100, -24, std::nullopt);
    ASSERT_TRUE(notice.on);
    // The first argument is whether the notice was on before, so false with the notice now on logs
    // its start.
    EXPECT_EQ(WorshipLyricsNotice::logLine(false, notice, -24.4f),
              "few lyrics recognised in the last minute (4 of 40 windows matched; level -24 dB)");
    // 9 of 40 matched (22.5 %), but only 5 s on.
    notice.windows = windows(65, 105, 9, 40).windows;
    notice.update(105, -24, std::nullopt);
    EXPECT_TRUE(notice.on);
    notice.windows = windows(70, 110, 9, 40).windows;
    // At 110 s the notice has been on for exactly ten seconds, so the same 22.5 % that changed
    // nothing at 105 s now ends it.
    notice.update(110, -24, std::nullopt);
    EXPECT_FALSE(notice.on);
    EXPECT_EQ(WorshipLyricsNotice::logLine(true, notice, std::nullopt),
              "few lyrics recognised ended (9 of 40 windows matched; level no sound)");
    // Off before and off now is no change, so there is no line.
    EXPECT_EQ(WorshipLyricsNotice::logLine(false, notice, -24), std::nullopt);
}

TEST(WorshipLyricsNotice, AWarningTurnsItOffAtOnce) {
    WorshipLyricsNotice notice = windows(60, 100, 0, 40);
    notice.update(40, -24, std::nullopt);
    notice.update(100, -24, std::nullopt);
    ASSERT_TRUE(notice.on);
    // It has been on for one second only: a warning does not wait out the ten seconds that a
    // better match rate must.
    notice.update(101, -24, WorshipLevel::Warning::clipping);
    EXPECT_FALSE(notice.on);
    EXPECT_EQ(notice.changedAt, 101);
}

TEST(WorshipLyricsNotice, WindowsAMinuteOldGoAndLaterOnesWait) {
    WorshipLyricsNotice notice;
    // At 100 s the window from 40 is exactly a minute old and is dropped, while 40.5 stays. The
    // one at 101 lies ahead, so it is kept but not yet counted. Only the dropped window and the
    // waiting one matched, so the matched count below must be 0.
    notice.windows = {{40, true}, {40.5, false}, {100, false}, {101, true}};
    notice.update(100, std::nullopt, std::nullopt);
    EXPECT_EQ(notice.windows, (std::vector<WorshipLyricsNotice::Heard>{{40.5, false}, {100, false}, {101, true}}));
    EXPECT_EQ(notice.count, 2);
    EXPECT_EQ(notice.matched, 0);
    // With no level measured, the time in range can't start.
    EXPECT_EQ(notice.inRangeSince, std::nullopt);
    // A level outside -42 to -6 dB breaks the minute in range.
    notice.update(101, -30, std::nullopt);
    EXPECT_EQ(notice.inRangeSince, 101);
    notice.update(102, -5, std::nullopt);
    // -5 dB is just above the upper limit of -6, so the start at 101 s is forgotten and the minute
    // would have to begin again.
    EXPECT_EQ(notice.inRangeSince, std::nullopt);
}

}  // namespace
}  // namespace cantavo
