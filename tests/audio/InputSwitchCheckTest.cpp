// A change of the input channel while captions run, followed on the fake clock: the change, the
// first buffer of the new channel, its sound 2 s later and the first caption line (or none in 30 s).
#include <gtest/gtest.h>

#include <vector>

#include "audio/InputSwitchCheck.h"

namespace cantavo {
namespace {

// Everything the check logs lands in `lines` in order, so the tests compare whole texts.
// `executor` and `lines` stand before `check` because members are built in order and destroyed in
// reverse: the check refers to both.
class InputSwitch : public ::testing::Test {
protected:
    ManualExecutor executor;
    std::vector<std::string> lines;
    InputSwitchCheck check{executor, [this](const std::string& l) { lines.push_back(l); }};

    // Inputs count from 0 here and from 1 in the log: `input(0)` reads "Input 1". Equal levels
    // before and after are logged as one.
    int change() { return check.changed("Stage Box", 2, InputChoice::input(0), InputChoice::input(1), 3, 3); }
    // The first buffer of the change arrives: the capture thread tells the probe, the main
    // executor logs it.
    void arrive(int token, double afterSeconds) {
        // The probe hears the token first, as measuring starts there. The date is set
        // `afterSeconds` ahead without moving the clock, so the 2 s and 30 s checks stay where
        // they were.
        check.audio.heard(token);
        check.bufferHeard(token, executor.date() + std::chrono::duration_cast<Date::duration>(Seconds(afterSeconds)));
    }
};

TEST_F(InputSwitch, LogsTheChangeWithTheLevelBeforeAndAfter) {
    // The level -2 is logged with the sign U+2212, not a hyphen. In the next change 0 gets no plus
    // sign.
    check.changed("Stage Box", 2, InputChoice::input(0), InputChoice::mix(), 3, -2);
    check.changed("Stage Box", 2, InputChoice::mix(), InputChoice::input(1), 0, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Input switch: Stage Box (2 ch) from Input 1 to All inputs mixed, level +3 dB to \u22122 dB",
                         "Input switch: Stage Box (2 ch) from All inputs mixed to Input 2, level 0 dB"}));
}

TEST_F(InputSwitch, FollowsTheNewChannelFromItsFirstBufferToItsFirstLine) {
    check.gauge = [] { return InputSwitchCheck::Gauge{-21.4f, "Good level"}; };
    int token = change();
    EXPECT_EQ(check.audio.armed(), token);

    std::vector<float> loud(1600, 0.5f), old(1600, 0.9f);
    check.audio.add(old);  // before the first buffer of the change: not measured
    arrive(token, 0.12);
    arrive(token, 0.5);      // once only
    arrive(token + 7, 0.6);  // another change's token
    // Were this chunk measured, its 0.9 would raise the peak to about -1 dB. The expected -6 dB is
    // 20·log10(0.5), from `loud` alone.
    check.audio.add(old);    // the chunk in flight: skipped
    check.audio.add(loud);
    // Half of this chunk is zero, so 1600 + 800 of the 3200 measured samples are not: the 75% of
    // the log.
    std::vector<float> half(1600, 0.0f);
    std::fill(half.begin(), half.begin() + 800, 0.25f);
    check.audio.add(half);

    executor.advance(Seconds(2));
    executor.advance(Seconds(3));
    // The clock stands at 2 + 3 = 5 s. The second call logs nothing, and once a line has come the
    // check at 30 s is silent too.
    check.lineRecognized();
    check.lineRecognized();
    executor.advance(Seconds(30));
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Input switch: Stage Box (2 ch) from Input 1 to Input 2, level +3 dB",
                  "Input switch: first buffer of Input 2 after 120 ms",
                  "Input switch: Input 2 after 2 s: peak \u22126 dB, 75% of samples not zero; speech \u221221 dB: "
                  "Good level",
                  "Input switch: first caption line 5.0 s after switching to Input 2"}));
}

TEST_F(InputSwitch, SaysWhatWasMissingAfterTwoAndThirtySeconds) {
    struct Case {
        const char* name;
        bool arrived;
        bool paused;
        bool audio;
        std::string twoSeconds;
    };
    // clang-format off
    const Case cases[] = {
        {"no buffer", false, false, false, "Input switch: Input 2 after 2 s: no buffer arrived"},
        {"no audio", true, false, false, "Input switch: Input 2 after 2 s: no audio yet"},
        {"paused", true, true, true,
         "Input switch: Input 2 after 2 s: captions are paused while worship listening runs"},
        {"silent, no gauge", true, false, true,
         "Input switch: Input 2 after 2 s: silent, 0% of samples not zero; no speech level yet"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        check.captionsPaused = [&] { return c.paused; };
        int token = change();
        // Just the probe is told, not `bufferHeard`, so no "first buffer" line appears and each
        // row gives exactly three lines.
        if (c.arrived) check.audio.heard(token);
        if (c.audio) {
            std::vector<float> silence(1600, 0.0f);
            // Added twice because the first chunk after the buffer is skipped; one alone would
            // leave nothing measured.
            check.audio.add(silence);
            check.audio.add(silence);
        }
        executor.advance(Seconds(30));
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], c.twoSeconds);
        EXPECT_EQ(lines[2], "Input switch: no caption line within 30 s after switching to Input 2");
    }
}

TEST_F(InputSwitch, ANewChangeOrStopCancelsTheChecksOfTheLastOne) {
    int first = change();
    executor.advance(Seconds(1));
    int second = check.changed("Stage Box", 2, InputChoice::input(1), InputChoice::mix(), 3, 3);
    EXPECT_NE(first, second);
    EXPECT_EQ(check.audio.armed(), second);
    arrive(first, 0.1);  // a late buffer of the earlier change
    // Now 2.5 s after the first change but 1.5 s after the second: the two lines are the changes
    // themselves. One second more passes the second change's 2 s.
    executor.advance(Seconds(1.5));
    EXPECT_EQ(lines.size(), 2u) << "nothing about the first change at its 2 s";
    executor.advance(Seconds(1));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "Input switch: All inputs mixed after 2 s: no buffer arrived");

    check.stop();
    EXPECT_EQ(check.audio.armed(), std::nullopt);
    // Long enough to pass the 30 s check of the second change, which `stop` has cancelled.
    executor.advance(Seconds(60));
    check.lineRecognized();
    EXPECT_EQ(lines.size(), 3u);
}

}  // namespace
}  // namespace cantavo
