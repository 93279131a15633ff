// The sound check's texts for the session log, and the format code of the input device.
#include <gtest/gtest.h>

#include "checks/InputAlarm.h"
#include "checks/SoundCheck.h"

namespace cantavo {
namespace {

using V = SoundAssessment::Verdict;

// Builds a minute from the fields most lines need; the rest keep their defaults, and the tests set
// them afterwards.
SoundCheck::Minute minute(V verdict, std::optional<std::string> reason, float speech, float noise) {
    SoundCheck::Minute m;
    m.assessment.verdict = verdict;
    m.assessment.reason = std::move(reason);
    m.assessment.speechDb = speech;
    m.assessment.noiseDb = noise;
    return m;
}

TEST(SoundCheckLinesTest, MinuteLines) {
    // The SNR is the difference of the two levels: -43.2 less -65.4 is 22.2, shown as 22.
    EXPECT_EQ(SoundCheck::logLine(minute(V::fair, "Quiet: speech at -43 dB. Raise the input gain.", -43.2f, -65.4f)),
              "Sound: fair · speech -43 dB, noise -65 dB, SNR 22 dB · Quiet: speech at -43 dB. Raise the input gain.");

    auto good = minute(V::good, std::nullopt, -21, -52);
    EXPECT_EQ(SoundCheck::logLine(good), "Sound: good · speech -21 dB, noise -52 dB, SNR 31 dB");

    auto busy = minute(V::poor, "Input 2 is clipping: lower its gain.", -12, -40);
    // Just under 50 and still marked as overloaded, so a sum of small durations that misses 50 by
    // a rounding error counts. The 49.9 further down also reads "50 ms" but gets no such mark: the
    // decision does not rest on the printed number.
    busy.fullScaleMs = 49.999999;
    busy.feedbackSeconds = 6.4;
    busy.assessment.humHz = 60;
    busy.assessment.silentFirstInput = true;
    busy.assessment.listenedInput = 3;
    EXPECT_EQ(SoundCheck::logLine(busy),
              "Sound: poor · speech -12 dB, noise -40 dB, SNR 28 dB, full scale 50 ms (overloaded), feedback 6 s, "
              "60 Hz hum, input 3 silent · Input 2 is clipping: lower its gain.");

    auto nearly = minute(V::good, std::nullopt, -21, -52);
    nearly.fullScaleMs = 49.9;
    EXPECT_EQ(SoundCheck::logLine(nearly), "Sound: good · speech -21 dB, noise -52 dB, SNR 31 dB, full scale 50 ms");
    // Short durations keep one decimal. 4.25 is exactly halfway and is printed as 4.2, not 4.3.
    nearly.fullScaleMs = 4.25;
    EXPECT_EQ(SoundCheck::logLine(nearly), "Sound: good · speech -21 dB, noise -52 dB, SNR 31 dB, full scale 4.2 ms");

    // Both levels sit at the floor of -140, so their difference is 0 and the line needs no special
    // form for silence.
    auto nothing = minute(V::noSignal, "No signal: check the cable, the input and its gain.", -140, -140);
    EXPECT_EQ(SoundCheck::logLine(nothing),
              "Sound: noSignal · speech -140 dB, noise -140 dB, SNR 0 dB · No signal: check the cable, the input and "
              "its gain.");
}

TEST(SoundCheckLinesTest, HowlLines) {
    // The first number, 12.0, does not appear in the text; the duration, frequency and peak do.
    EXPECT_EQ(SoundCheck::feedbackLine({12.0, 1.6, 2480, -14.2}),
              "Sound: feedback near 2.5 kHz for 1.6 s, peak -14 dB");
    EXPECT_EQ(SoundCheck::feedbackLine({0, 3.04, 994, -20.6}), "Sound: feedback near 990 Hz for 3.0 s, peak -21 dB");
}

TEST(SoundCheckLinesTest, SummaryLines) {
    SoundCheck::SessionSummary s;
    s.minutes = 42;
    // Speech and noise are held here as positive distances below 0 dB and get their minus sign in
    // the text: 24.2 becomes -24 dB.
    s.speechDown = 24.2;
    s.noiseDown = 53.1;
    s.snrDb = 28.9;
    s.snrLowDb = 17.0;
    s.poorMinutes = 1;
    s.fairMinutes = 3;
    s.clipMinutes = 4;
    s.overloadMinutes = 1;
    s.humMinutes = 5;
    s.humHz = 60;
    s.inputFormat = "float32-2ch-48000";
    EXPECT_EQ(SoundCheck::summaryLine(s),
              "Sound summary: 42 min measured, speech -24 dB, noise -53 dB, SNR 29 dB (worst 17 dB), poor 1, fair 3, "
              "no signal 0, overloaded 1 of 42 min (full-scale peaks in 4), hum 5 min (60 Hz), input "
              "float32-2ch-48000");

    // Levels that were never set are written as "?", not as 0, which would read as full scale.
    // Parts with nothing to report, such as overload and hum, are left out, while the poor, fair
    // and no-signal counts remain even at 0.
    SoundCheck::SessionSummary unmeasured;
    unmeasured.minutes = 2;
    unmeasured.noSignalMinutes = 1;
    unmeasured.silentFirstInputMinutes = 1;
    unmeasured.feedbackCount = 1;
    unmeasured.feedbackSeconds = 1.6;
    EXPECT_EQ(SoundCheck::summaryLine(unmeasured),
              "Sound summary: 2 min measured, speech ?, noise ?, SNR ? (worst ?), poor 0, fair 0, no signal 1, "
              "feedback 1 time, 2 s, captions' input silent 1 min");

    unmeasured.feedbackCount = 3;
    unmeasured.feedbackSeconds = 10.2;
    // Hum minutes without a frequency drop the bracketed part instead of showing 0 Hz.
    unmeasured.humMinutes = 2;
    EXPECT_EQ(SoundCheck::summaryLine(unmeasured),
              "Sound summary: 2 min measured, speech ?, noise ?, SNR ? (worst ?), poor 0, fair 0, no signal 1, "
              "feedback 3 times, 10 s, hum 2 min, captions' input silent 1 min");
}

TEST(SoundCheckLinesTest, PeaksPerInput) {
    EXPECT_EQ(SoundCheck::describe({}), std::nullopt);
    // A peak of 0 has no logarithm and shows the floor of -140. The sign is the typographic minus,
    // U+2212, not a hyphen, so a plain "-" would not match.
    EXPECT_EQ(SoundCheck::describe(std::vector<float>{1.0f, 0.0f}), "In 1 0 dBFS, In 2 \u2212140 dBFS");
    EXPECT_EQ(SoundCheck::describe(std::vector<float>{0.7079f, 0.0089f}), "In 1 \u22123 dBFS, In 2 \u221241 dBFS");
    // 0.97 is about -0.3 dB and rounds to 0 without a stray minus sign. 1.5 is about 3.5 dB, and a
    // peak above full scale is reported, not capped.
    EXPECT_EQ(SoundCheck::describe(std::vector<float>{0.97f, 1.5f}), "In 1 0 dBFS, In 2 4 dBFS");
}

TEST(SoundCheckLinesTest, MillisecondTexts) {
    EXPECT_EQ(InputAlarm::msText(9.94), "9.9 ms");
    // The change to whole milliseconds comes at 9.95, so "10.0 ms" is never the text for it.
    EXPECT_EQ(InputAlarm::msText(9.95), "10 ms");
    EXPECT_EQ(InputAlarm::msText(52.5), "53 ms");
    // A short but non-zero duration can still read as 0.0.
    EXPECT_EQ(InputAlarm::msText(0.02), "0.0 ms");
    EXPECT_EQ(InputAlarm::msText(1234.4), "1234 ms");
}

TEST(SoundCheckLinesTest, FormatCodes) {
    // Without a format the code has no sample rate, but it still names the channel count passed
    // in.
    EXPECT_EQ(SoundCheck::formatName(std::nullopt, 2), "unknown-2ch");
    EXPECT_EQ(SoundCheck::formatName(StreamFormat{true, 32, 48'000, 2}, 2), "float32-2ch-48000");
    EXPECT_EQ(SoundCheck::formatName(StreamFormat{false, 24, 44'100, 8}, 8), "int24-8ch-44100");
    // The rate is cut to a whole number, not rounded: 22050.7 gives 22050.
    EXPECT_EQ(SoundCheck::formatName(StreamFormat{false, 16, 22'050.7, 2}, 1), "int16-1ch-22050");  // the count given
}

}  // namespace
}  // namespace cantavo
