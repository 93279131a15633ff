/*
 * Checks howl detection from single formulas up to whole signals. The first tests cover the
 * window, the slope, the dB scale and the choice of a tone in one spectrum; the next feed
 * ready-made tones to step, one per window, to pin down when a run starts, is declared and ends.
 * The last ones push synthetic audio through add in chunks, where the run helper records the
 * events and the sample counts at which they appeared. Audio is 16,000 samples a second, cut into
 * windows of 1,024 samples that start 512 apart, so window b starts at b × 0.032 s and lasts 0.064
 * s.
 */
#include "checks/FeedbackDetector.h"

#include <cmath>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "checks/Signals.h"

namespace cantavo {
namespace {

using FeedbackMath::Tone;
using testing::addSine;
using testing::addSpeech;
using testing::amplitude;
using testing::samplesOf;

// The tone the detector finds in one window of 1,024 samples.
std::optional<Tone> toneOf(const std::vector<float>& signal, std::size_t from = 0) {
    // One Spectrum serves all calls. Its peak() belongs to the window analysed last, so analyse
    // has to run first.
    static FeedbackDetector::Spectrum spectrum;
    // The signal must hold at least 1,024 samples from this position on; subspan does not check
    // it.
    auto powers = spectrum.analyse(std::span<const float>(signal).subspan(from, 1024));
    // The flag tells the picker that the window came close to full scale, which switches off its
    // test for a strong triple.
    return FeedbackMath::tone(powers, spectrum.peak() >= 0.98f);
}

struct Trace {
    std::vector<FeedbackEvent> events;
    std::optional<std::size_t> firstCurrentAt;  // samples fed when a howl was first in progress
    std::vector<std::size_t> eventAt;           // samples fed when each event was returned
    bool currentAtEnd = false;
};

// Feeds the signal to a fresh detector and notes what a caller could see after each chunk. Times
// are therefore known only to the chunk's end: a howl declared in the middle of a chunk is
// recorded at that chunk's last sample.
Trace run(const std::vector<float>& signal, std::size_t chunk) {
    FeedbackDetector detector;
    Trace trace;
    std::size_t fed = 0;
    testing::inChunks(signal, chunk, [&](std::span<const float> piece) {
        for (auto& e : detector.add(piece)) {
            trace.events.push_back(e);
            // fed does not include this piece until the loop is done, so its length is added here.
            trace.eventAt.push_back(fed + piece.size());
        }
        fed += piece.size();
        // Only the first sighting is kept; later chunks of the same howl leave it alone.
        if (detector.current() && !trace.firstCurrentAt) trace.firstCurrentAt = fed;
    });
    trace.currentAtEnd = detector.current().has_value();
    return trace;
}

// ---- The window, the slope and the dB scale

TEST(FeedbackMathTest, HannIsThePeriodicWindow) {
    EXPECT_TRUE(FeedbackMath::hann(0).empty());
    // The periodic form divides by 4, which gives 0, 0.5, 1, 0.5. The symmetric form would divide
    // by 3 and close with a second zero.
    EXPECT_THAT(FeedbackMath::hann(4),
                ::testing::Pointwise(::testing::FloatNear(1e-7f), std::vector<float>{0, 0.5f, 1, 0.5f}));
    auto w = FeedbackMath::hann(1024);
    ASSERT_EQ(w.size(), 1024u);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[512], 1.0f);
    EXPECT_FLOAT_EQ(w[1], w[1023]);  // no closing zero
    EXPECT_GT(w[1023], 0.0f);
}

// Where no line can be fitted, with no points, one point or all times equal, the slope is 0 rather
// than a division by zero. In the falling case the values drop 5 every half second, which makes
// -10 per second.
TEST(FeedbackMathTest, SlopeIsTheLeastSquaresFit) {
    struct Case {
        std::vector<float> times, values;
        float slope;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {{}, {}, 0},
        {{1}, {5}, 0},
        {{2, 2, 2}, {1, 5, 9}, 0},  // no spread in time
        {{0, 1, 2, 3}, {1, 4, 7, 10}, 3},
        {{0, 0.5f, 1, 1.5f}, {-20, -25, -30, -35}, -10},
        {{0, 1, 2}, {0, 3, 0}, 0},
    };
    // clang-format on
    for (const auto& c : cases) EXPECT_NEAR(FeedbackMath::slope(c.times, c.values), c.slope, 1e-5);
}

TEST(FeedbackMathTest, BinLevelsMatchNumpysRfftOnTheSameFrames) {
    std::ifstream in(std::string(CANTAVO_FIXTURES) + "/checks/rfft-frames.json");
    const auto frames = nlohmann::json::parse(in).at("frames");
    FeedbackDetector::Spectrum spectrum;
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.at("name").get<std::string>());
        const auto samples = frame.at("samples").get<std::vector<float>>();
        const auto expected = frame.at("db").get<std::vector<double>>();
        auto powers = spectrum.analyse(samples);
        ASSERT_EQ(powers.size(), expected.size());
        const double top = *std::max_element(expected.begin(), expected.end());
        int compared = 0;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            // Below 100 dB under the strongest bin, single precision has no more to say.
            if (expected[k] < top - 100) continue;
            EXPECT_NEAR(FeedbackMath::decibels(powers[k]), expected[k], 0.01) << "bin " << k;
            ++compared;
        }
        // Guards against a pass in which nearly every bin was skipped. A sine centred on a bin
        // fills just three bins under a Hann window, its own and the two beside it, so three is
        // the least to expect.
        EXPECT_GE(compared, 3);
    }
    // A full-scale sine centred on bin 64 reads 0 dB there.
    auto fullScale = frames.at(0).at("samples").get<std::vector<float>>();
    // Relies on the fixture's first frame being that sine. Bins are 16,000 / 1,024 = 15.625 Hz
    // apart, so bin 64 is 1,000 Hz.
    EXPECT_NEAR(FeedbackMath::decibels(spectrum.analyse(fullScale)[64]), 0.0, 0.001);
}

// ---- The tone picker

TEST(FeedbackMathTest, ToneIsFoundWhereASineStandsOut) {
    std::vector<float> signal;
    addSine(signal, 1234.5, amplitude(-20), 0, 1024, 0.3);
    auto tone = toneOf(signal);
    ASSERT_TRUE(tone);
    // Bin 79 lies at 1,234.375 Hz, so this sine is nearly centred. The 2 Hz allowed is far less
    // than the 15.625 Hz between bins.
    EXPECT_NEAR(tone->hz, 1234.5, 2.0);
    EXPECT_NEAR(tone->db, -20, 1.0);

    std::vector<float> centred;
    addSine(centred, 1000, amplitude(-20), 0, 1024);
    ASSERT_TRUE(toneOf(centred));
    EXPECT_FLOAT_EQ(toneOf(centred)->hz, 1000.0f);  // bin 64 exactly
    EXPECT_NEAR(toneOf(centred)->db, -20, 0.01);
}

// The cases sit on both sides of the picker's limits. A double at -30 dB is 10 dB under the 500 Hz
// tone and rejects it; at -45 dB it is 25 dB under and lets it through. In the wide band the side
// parts are 47 Hz away, about three bins on either side.
TEST(FeedbackMathTest, ToneRejections) {
    struct Component {
        double hz;
        double db;
    };
    struct Case {
        const char* what;
        std::vector<Component> parts;
        std::optional<double> hz;  // the tone expected, if any
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"200 Hz is below the search band", {{200, -20}}, std::nullopt},
        {"7.8 kHz is above the search band", {{7800, -20}}, std::nullopt},
        {"-65 dB is below the level floor", {{1000, -65}}, std::nullopt},
        {"-55 dB is above it", {{1000, -55}}, 1000},
        {"a strong double (less than 20 dB below)", {{500, -20}, {1000, -30}}, std::nullopt},
        {"a weak double (25 dB below)", {{500, -20}, {1000, -45}}, 500},
        {"a strong half (less than 10 dB below)", {{1000, -20}, {500, -28}}, std::nullopt},
        {"a strong triple", {{1000, -20}, {3000, -24}}, std::nullopt},
        {"a harmonic series around the tone", {{1000, -20}, {500, -35}, {1500, -35}}, std::nullopt},
        {"one neighbour only is no series", {{1000, -20}, {500, -35}}, 1000},
        {"a wide band is no tone", {{1000, -20}, {1047, -21}, {953, -21}}, std::nullopt},
    };
    // clang-format on
    for (const auto& c : cases) {
        std::vector<float> signal(1024, 0.0f);
        double phase = 0.2;
        // The phase grows by 0.7 before each use, so the parts start at 0.9, 1.6 and 2.3 and not
        // all at the same point of their cycles.
        for (const auto& part : c.parts) addSine(signal, part.hz, amplitude(part.db), 0, 1024, phase += 0.7);
        auto tone = toneOf(signal);
        if (c.hz) {
            ASSERT_TRUE(tone) << c.what;
            EXPECT_NEAR(tone->hz, *c.hz, 2.0) << c.what;
        } else {
            EXPECT_FALSE(tone) << c.what << ": found " << (tone ? tone->hz : 0);
        }
    }
}

// The third harmonic is 0.4 / 0.6 of the tone, about 3.5 dB below it, in both signals. At full
// size the peak reaches 1.0, over the 0.98 limit, and the tone is accepted; at half size it is
// 0.5, the triple test applies and the same mixture is rejected.
TEST(FeedbackMathTest, APeakNearFullScaleSkipsOnlyTheTripleTest) {
    // 0.6·cos(1 kHz) + 0.4·cos(3 kHz) peaks at 1.0; the third harmonic of a clipped howl.
    auto make = [](float scale) {
        std::vector<float> signal(1024, 0.0f);
        // A phase of a quarter turn makes each sine a cosine, so both parts peak together at
        // sample 0 and their amplitudes add up to the intended peak.
        addSine(signal, 1000, 0.6f * scale, 0, 1024, std::numbers::pi / 2);
        addSine(signal, 3000, 0.4f * scale, 0, 1024, std::numbers::pi / 2);
        return signal;
    };
    auto loud = toneOf(make(1.0f));
    ASSERT_TRUE(loud);
    EXPECT_NEAR(loud->hz, 1000, 1);
    EXPECT_FALSE(toneOf(make(0.5f)));

    // The double-frequency test still applies near full scale.
    std::vector<float> doubled(1024, 0.0f);
    // These amplitudes also add up to 1.0, so the near-full-scale flag is set here too and only
    // the double can be the reason for the rejection.
    addSine(doubled, 1000, 0.6f, 0, 1024, std::numbers::pi / 2);
    addSine(doubled, 2000, 0.4f, 0, 1024, std::numbers::pi / 2);
    EXPECT_FALSE(toneOf(doubled));
}

// ---- Following a tone, window by window

std::optional<Tone> at(float hz, float db = -20) { return Tone{hz, db}; }

// After window 37 the run is 37 × 0.032 + 0.064 = 1.248 s long, just short of the limit. Window 38
// takes it to 1.28 s, which is the first length that can be declared.
TEST(FeedbackDetectorTest, DeclaresAHowlWhenTheToneHasLastedOnePointTwoFiveSeconds) {
    FeedbackDetector detector;
    for (int b = 0; b < 38; ++b) {
        EXPECT_FALSE(detector.step(at(1000)));
        EXPECT_FALSE(detector.current()) << "window " << b;
    }
    EXPECT_FALSE(detector.step(at(1000)));  // window 38: 38 × 32 ms + 64 ms = 1.28 s
    ASSERT_TRUE(detector.current());
    EXPECT_EQ(*detector.current(), (FeedbackEvent{0, 1.28, 1000, -20}));
    // 4 Hz away is still the same tone. The frequency is the mean over the windows, (39 × 1000 +
    // 1004) / 40 = 1000.1, while the level is the highest one heard. step returns nothing, since
    // it hands out an event only when a run ends.
    EXPECT_FALSE(detector.step(at(1004, -10)));
    EXPECT_NEAR(detector.current()->durationSeconds, 1.312, 1e-12);
    EXPECT_NEAR(detector.current()->frequencyHz, 1000.1, 1e-6);
    EXPECT_EQ(detector.current()->peakDb, -10);
}

TEST(FeedbackDetectorTest, TwoWindowsWithoutTheToneAreForgivenAndTheThirdEndsTheRun) {
    FeedbackDetector detector;
    for (int b = 0; b < 50; ++b) detector.step(at(1000));  // windows 0 ... 49
    EXPECT_FALSE(detector.step(std::nullopt));
    EXPECT_FALSE(detector.step(at(1020)));                                // another tone meanwhile is ignored
    for (int b = 52; b < 60; ++b) EXPECT_FALSE(detector.step(at(1000)));  // the same run goes on
    // The run is measured to the end of the last window that held the tone, here window 59, so the
    // windows missed after it add nothing to its length.
    EXPECT_NEAR(detector.current()->durationSeconds, 59 * 0.032 + 0.064, 1e-9);
    EXPECT_FALSE(detector.step(std::nullopt));
    EXPECT_FALSE(detector.step(std::nullopt));
    auto ended = detector.step(at(1020));  // window 62, three after the last tone: the run ends
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->startSeconds, 0);
    EXPECT_NEAR(ended->durationSeconds, 59 * 0.032 + 0.064, 1e-9);
    EXPECT_NEAR(ended->frequencyHz, 1000, 1e-9);  // the ignored 1020 Hz window is not in the mean
    EXPECT_FALSE(detector.current());

    // ... and the tone of that window opens a new run, declared 38 windows later.
    for (int b = 63; b < 100; ++b) detector.step(at(1020));
    EXPECT_FALSE(detector.current());
    detector.step(at(1020));
    ASSERT_TRUE(detector.current());
    EXPECT_NEAR(detector.current()->startSeconds, 62 * 0.032, 1e-9);
    EXPECT_NEAR(detector.current()->frequencyHz, 1020, 1e-9);
}

// Thirty windows make 29 × 0.032 + 0.064 = 0.992 s. The run ends at the third empty window, and no
// event comes out because it was never declared.
TEST(FeedbackDetectorTest, ARunThatEndsUndeclaredLeavesNoTrace) {
    FeedbackDetector detector;
    for (int b = 0; b < 30; ++b) detector.step(at(2000));
    for (int b = 0; b < 5; ++b) EXPECT_FALSE(detector.step(std::nullopt));
    EXPECT_FALSE(detector.current());
}

// Gaps of two windows do not end a run, so the patchy tone fails on its share of heard windows
// alone. At window 41 the run is 1.376 s long with 22 of 42 windows heard, and that is still too
// few.
TEST(FeedbackDetectorTest, AToneHeardInHalfTheWindowsOrFadingFastIsNoHowl) {
    FeedbackDetector patchy;
    for (int b = 0; b < 200; ++b) {
        patchy.step(b % 4 < 2 ? at(1500) : std::nullopt);  // two heard, two missed
        EXPECT_FALSE(patchy.current());
    }

    // Tells whether a tone whose level changes at this rate is declared within 120 windows. The
    // four rates place the limit between 5.5 and 6.5 dB of fall per second and show that a rising
    // tone passes.
    auto fading = [](float dbPerSecond) {
        FeedbackDetector detector;
        for (int b = 0; b < 120; ++b) {
            detector.step(at(1500, -10 + dbPerSecond * 0.032f * static_cast<float>(b)));
            if (detector.current()) return true;
        }
        return false;
    };
    EXPECT_FALSE(fading(-10));
    EXPECT_FALSE(fading(-6.5f));
    EXPECT_TRUE(fading(-5.5f));
    EXPECT_TRUE(fading(+3));
}

// ---- Audio in, howls out

TEST(FeedbackDetectorTest, ASteadySineIsOneHowlWhateverTheChunkLength) {
    std::vector<float> signal;
    addSine(signal, 1000, amplitude(-20), 0, samplesOf(3.0));
    // The second of silence lets the run end inside the signal, because an event is returned only
    // once the tone has been missing for three windows.
    signal.resize(samplesOf(4.0), 0.0f);

    // 20,480 samples are exactly 128 chunks of 160, so the declaration can be seen at the very
    // sample where window 38 ends.
    const Trace reference = run(signal, 160);
    ASSERT_EQ(reference.events.size(), 1u);
    const FeedbackEvent& howl = reference.events[0];
    EXPECT_EQ(howl.startSeconds, 0);
    EXPECT_NEAR(howl.durationSeconds, 3.0, 0.1);
    EXPECT_NEAR(howl.frequencyHz, 1000, 0.5);
    EXPECT_NEAR(howl.peakDb, -20, 0.1);
    EXPECT_FALSE(reference.currentAtEnd);
    // In progress from the end of window 38 (sample 38 × 512 + 1,024), not a chunk before.
    EXPECT_EQ(reference.firstCurrentAt, std::optional<std::size_t>(20'480));
    // Reported at the third window after the last one that held the tone.
    const double lastWindowEnd = howl.startSeconds + howl.durationSeconds;
    // The margin of 0.011 s covers one chunk of 160 samples, 0.01 s, which is how late an event
    // can be noticed.
    EXPECT_NEAR(static_cast<double>(reference.eventAt[0]) / 16000, lastWindowEnd + 3 * 0.032, 0.011);

    // The lengths run from single samples, past one window, to a piece longer than the whole
    // 64,000-sample signal. Only the events are compared, because the moments they are seen at
    // depend on the chunk.
    for (std::size_t chunk : {1u, 7u, 1000u, 1023u, 1024u, 1600u, 16000u, 100000u}) {
        const Trace other = run(signal, chunk);
        EXPECT_EQ(other.events, reference.events) << "chunks of " << chunk;
    }
}

TEST(FeedbackDetectorTest, ShortOrFadingOrOutOfBandTonesAreNeverHowls) {
    struct Case {
        const char* what;
        std::vector<float> signal;
    };
    std::vector<Case> cases;
    // 1.2 s is 19,200 samples. The last window to hold any of them is 37, starting at sample
    // 18,944, so the run reaches at most 1.248 s.
    cases.push_back({"1.2 s of sine", testing::sine(1000, amplitude(-20), 1.2)});
    cases.push_back({"200 Hz", testing::sine(200, amplitude(-10), 3)});
    cases.push_back({"7.8 kHz", testing::sine(7800, amplitude(-10), 3)});
    cases.push_back({"-65 dB in silence", testing::sine(1000, amplitude(-65), 3)});
    std::vector<float> fading = testing::sine(1000, 1.0f, 3);
    // Falls from -10 dB to -40 dB over the 3 s. That stays well above the level floor, so only the
    // fading can rule it out.
    for (std::size_t i = 0; i < fading.size(); ++i) fading[i] *= amplitude(-10 - 10.0 * static_cast<double>(i) / 16000);
    cases.push_back({"fading 10 dB per second", fading});
    std::vector<float> note;
    for (int k = 1; k <= 6; ++k)
        addSine(note, 440.0 * k, amplitude(-20) / static_cast<float>(k), 0, samplesOf(3), k * 0.9);
    cases.push_back({"a sung note with its harmonics", note});
    std::vector<float> series;
    addSine(series, 1000, amplitude(-20), 0, samplesOf(3));
    // 500 Hz is 15 dB below the tone, too weak for the test on a strong half, so the rejection has
    // to come from the series formed with 1,500 Hz.
    addSine(series, 500, amplitude(-35), 0, samplesOf(3), 1.0);
    addSine(series, 1500, amplitude(-35), 0, samplesOf(3), 2.0);
    cases.push_back({"a tone inside a harmonic series", series});
    for (auto& c : cases) {
        // Half a second of silence gives any run the time to end, so a wrongly declared howl would
        // show up as an event as well as in firstCurrentAt.
        c.signal.resize(c.signal.size() + samplesOf(0.5), 0.0f);
        const Trace trace = run(c.signal, 1600);
        EXPECT_TRUE(trace.events.empty()) << c.what;
        EXPECT_FALSE(trace.firstCurrentAt) << c.what;
    }
}

TEST(FeedbackDetectorTest, AHowlRisingOutOfSpeechIsDeclaredOnTimeAndNotBefore) {
    // 5 s of speech-like noise, then a 2.5 kHz tone joins it for 3 s, then the speech goes on.
    const std::size_t onset = samplesOf(5.0), length = samplesOf(3.0);
    // The speech runs through all 10 s and the tone is added on top from 5 s to 8 s, so the
    // detector has to find both its start and its end within other sound.
    std::vector<float> signal;
    addSpeech(signal, 0.05f, 0, samplesOf(10.0));
    addSine(signal, 2500, amplitude(-14), onset, length);

    for (std::size_t chunk : {160u, 1600u, 16000u}) {
        SCOPED_TRACE(chunk);
        const Trace trace = run(signal, chunk);
        ASSERT_EQ(trace.events.size(), 1u);
        const FeedbackEvent& howl = trace.events[0];
        const double start = static_cast<double>(onset) / 16000;
        EXPECT_GE(howl.startSeconds, start - 0.064);  // the first window that holds any of the tone
        EXPECT_LE(howl.startSeconds, start + 0.1);
        EXPECT_NEAR(howl.durationSeconds, 3.0, 0.15);
        EXPECT_NEAR(howl.frequencyHz, 2500, 2);
        EXPECT_NEAR(howl.peakDb, -14, 1.5);
        ASSERT_TRUE(trace.firstCurrentAt);
        // Declared at the end of the window 38 after the first (1.28 s after that window's start),
        // seen within one chunk of it.
        const double declaredAt = howl.startSeconds + 1.28;
        const double seenAt = static_cast<double>(*trace.firstCurrentAt) / 16000;
        EXPECT_GE(seenAt, declaredAt - 1e-9);
        EXPECT_LT(seenAt, declaredAt + static_cast<double>(chunk) / 16000 + 1e-9);
    }
}

// The first window needs 1,024 samples and each further one 512 more. The totals fed are 1,023,
// 1,024, 1,535 and 1,536, which give 0, 1, 1 and 2 windows.
TEST(FeedbackDetectorTest, ShortChunksWaitForAWholeWindowAndBrokenSamplesAreSilence) {
    FeedbackDetector detector;
    std::vector<float> piece(1023, 0.1f);
    detector.add(piece);
    EXPECT_EQ(detector.windows(), 0);
    detector.add(std::vector<float>(1, 0.1f));
    EXPECT_EQ(detector.windows(), 1);
    detector.add(std::vector<float>(511, 0.1f));
    EXPECT_EQ(detector.windows(), 1);
    detector.add(std::vector<float>(1, 0.1f));
    EXPECT_EQ(detector.windows(), 2);

    // A howl with broken samples sprinkled through it reads as the same howl with gaps of silence.
    std::vector<float> clean = testing::sine(1000, amplitude(-20), 3);
    clean.resize(samplesOf(3.5), 0.0f);
    std::vector<float> broken = clean;
    // Every 997th sample becomes NaN, plus infinity or minus infinity in turn, and the clean copy
    // gets a zero in the same place. Equal events therefore mean that a broken sample counts as
    // exactly 0.
    for (std::size_t i = 0; i < broken.size(); i += 997) {
        broken[i] = (i / 997) % 3 == 0 ? NAN : ((i / 997) % 3 == 1 ? INFINITY : -INFINITY);
        clean[i] = 0;
    }
    const Trace a = run(clean, 1600), b = run(broken, 1600);
    // Without this, two empty lists would compare equal and prove nothing.
    ASSERT_EQ(a.events.size(), 1u);
    EXPECT_EQ(a.events, b.events);
}

TEST(FeedbackDetectorTest, EventsEncodeWithTheirFourKeys) {
    const FeedbackEvent event{12.288, 1.6, 2480.5, -14.25};
    const nlohmann::json json = event;
    EXPECT_EQ(json.size(), 4u);
    EXPECT_EQ(json.at("startSeconds"), 12.288);
    EXPECT_EQ(json.at("durationSeconds"), 1.6);
    EXPECT_EQ(json.at("frequencyHz"), 2480.5);
    EXPECT_EQ(json.at("peakDb"), -14.25);
    EXPECT_EQ(nlohmann::json::parse(json.dump()).get<FeedbackEvent>(), event);

    // Each key is required: leaving out any one makes the decoding throw instead of filling in a
    // default.
    for (const char* key : {"startSeconds", "durationSeconds", "frequencyHz", "peakDb"}) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_THROW(missing.get<FeedbackEvent>(), nlohmann::json::exception) << key;
    }
    nlohmann::json text = json;
    // A number written as text is refused, not converted.
    text["peakDb"] = "-14";
    EXPECT_THROW(text.get<FeedbackEvent>(), nlohmann::json::exception);
}

}  // namespace
}  // namespace cantavo
