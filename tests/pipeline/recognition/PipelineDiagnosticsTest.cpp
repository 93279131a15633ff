/*
 * Pins down how two seconds of audio statistics are gathered, worded and rationed into log lines.
 * The helper interval() builds a finished set of numbers directly, which serves as input for the
 * summary and throttle tests and as the expected value where countInput() and countWindow() build
 * the same numbers step by step. The throttle carries its count of quiet intervals from call to
 * call, so the order of calls in its test matters.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/recognition/PipelineDiagnostics.h"

namespace cantavo {
namespace {

PipelineDiagnostics interval(float peak, int vadWindows, int speechWindows, float maxProbability, double lagMs,
                             float minGain = 1, int asrErrors = 0, std::optional<std::string> lastError = {}) {
    PipelineDiagnostics d;
    // Two seconds at 16 kHz, the total at which isComplete() turns true in the counting test.
    d.samples = 32'000;
    d.peak = peak;
    d.vadWindows = vadWindows;
    d.speechWindows = speechWindows;
    d.maxSpeechProbability = maxProbability;
    d.maxQueueDelayMs = lagMs;
    d.minGain = minGain;
    d.asrErrors = asrErrors;
    d.lastASRError = std::move(lastError);
    return d;
}

TEST(PipelineDiagnosticsTest, Summary) {
    const std::string quiet = "audio peak 0.000 \u00B7 speech 0% \u00B7 max VAD 0.00 \u00B7 lag 0 ms";
    // The percentage is cut off, not rounded: 39 of 62 windows is 62.9 %, shown as 62.
    EXPECT_EQ(interval(0.412f, 62, 39, 0.99f, 12).summary(),
              "audio peak 0.412 \u00B7 speech 62% \u00B7 max VAD 0.99 \u00B7 lag 12 ms");
    // With no windows counted the share reads 0 % instead of dividing by zero.
    EXPECT_EQ(PipelineDiagnostics{}.summary(), quiet);
    EXPECT_EQ(interval(1, 3, 2, 0, 3.5, 0.5f, 2, "The model stopped.").summary(),
              "audio peak 1.000 \u00B7 speech 66% \u00B7 max VAD 0.00 \u00B7 lag 4 ms \u00B7 leveled \u00D70.50 \u00B7 "
              "ASR errors 2: The model stopped.");
    // The gain is mentioned at 0.99 but not yet at 0.995.
    EXPECT_EQ(interval(0, 0, 0, 0, 0, 0.995f).summary(), quiet);
    EXPECT_EQ(interval(0, 0, 0, 0, 0, 0.99f).summary(), quiet + " \u00B7 leveled \u00D70.99");
    EXPECT_EQ(interval(0, 0, 0, 0, 0, 1, 1).summary(), quiet + " \u00B7 ASR errors 1: ?");
    PipelineDiagnostics skipped;
    skipped.skippedSamples = 51'200;
    EXPECT_EQ(skipped.summary(), quiet + " \u00B7 skipped 3.2 s");
}

TEST(PipelineDiagnosticsTest, CountsInputAndWindows) {
    PipelineDiagnostics counted;
    const std::vector<float> first(16'000, -0.25f);
    std::vector<float> second(16'000, 0.1f);
    second[5] = -0.7f;
    counted.countInput(first, 4.0);
    EXPECT_FALSE(counted.isComplete());
    counted.countInput(second, 2.0);
    EXPECT_TRUE(counted.isComplete());
    counted.countWindow(0.3f, false);
    counted.countWindow(0.5f, true);
    counted.countWindow(0.2f, false);
    // The peak goes by magnitude, so -0.7 gives 0.7; delay and probability keep their maximum, not
    // the latest value.
    EXPECT_EQ(counted, interval(0.7f, 3, 1, 0.5f, 4.0));
}

TEST(QuietLogThrottleTest, SilentInputIsLoggedAtItsFirstIntervalThenEvery15th) {
    const PipelineDiagnostics quiet = interval(0.0009f, 62, 0, 0.1f, 1);
    const PipelineDiagnostics loud = interval(0.001f, 62, 0, 0.1f, 1);
    // Silent too, but with one recognition error, which must be logged regardless.
    const PipelineDiagnostics failing = interval(0, 62, 0, 0.1f, 1, 1, 1);
    QuietLogThrottle throttle;
    EXPECT_TRUE(throttle.shouldLog(loud));
    std::vector<int> logged;
    for (int i = 1; i <= 45; ++i) {
        if (throttle.shouldLog(quiet)) logged.push_back(i);
    }
    EXPECT_EQ(logged, (std::vector<int>{1, 15, 30, 45}));

    // Eleven quiet intervals after sound: only the first; a loud one in between logs and starts again.
    throttle.quietIntervals = 0;
    logged.clear();
    for (int i = 1; i <= 11; ++i) {
        if (throttle.shouldLog(quiet)) logged.push_back(i);
    }
    EXPECT_EQ(logged, (std::vector<int>{1}));
    EXPECT_TRUE(throttle.shouldLog(loud));
    EXPECT_EQ(throttle.quietIntervals, 0);
    EXPECT_TRUE(throttle.shouldLog(quiet));
    // As the second quiet interval in a row this would be withheld; the error gets it logged and
    // resets the count.
    EXPECT_TRUE(throttle.shouldLog(failing));
    EXPECT_EQ(throttle.quietIntervals, 0);
}

}  // namespace
}  // namespace cantavo
