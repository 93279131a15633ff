#include "worship/listening/WorshipAutoLevel.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/Settings.h"
#include "worship/listening/WorshipGain.h"

namespace cantavo {
namespace {

constexpr int kFrame = 800;

// A 500 Hz tone with the given RMS level in dB; every frame of 800 samples holds whole periods.
std::vector<float> tone(float db, int frames) {
    const float amplitude = std::pow(10.0f, db / 20.0f) * std::sqrt(2.0f);
    std::vector<float> s(static_cast<std::size_t>(frames * kFrame));
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * 500.0 * static_cast<double>(i) / 16000.0));
    }
    return s;
}

std::vector<float> silence(int frames) { return std::vector<float>(static_cast<std::size_t>(frames * kFrame), 0.0f); }

WorshipAutoLevel worshipRule() { return WorshipAutoLevel(WorshipAutoLevel::Tuning::worship(), {-24, 24}, 0); }

// Feeds one frame at a time and gives the gain after each.
std::vector<float> gainsByFrame(WorshipAutoLevel& rule, const std::vector<float>& samples, bool adjusts = true) {
    std::vector<float> gains;
    for (std::size_t i = 0; i < samples.size(); i += kFrame) {
        rule.process(std::span<const float>(samples).subspan(i, kFrame), adjusts);
        gains.push_back(rule.gainDb());
    }
    return gains;
}

TEST(WorshipAutoLevel, TuningsHoldTheirValues) {
    auto w = WorshipAutoLevel::Tuning::worship();
    auto c = WorshipAutoLevel::Tuning::captions();
    EXPECT_EQ(w.activeDb, -55);
    EXPECT_EQ(c.activeDb, -70);
    EXPECT_EQ(w.targetDb, -20);
    EXPECT_EQ(c.targetDb, -28);
    EXPECT_EQ(w.deadBand, (WorshipAutoLevel::Range{-26, -14}));
    EXPECT_EQ(c.deadBand, (WorshipAutoLevel::Range{-42, -14}));
    EXPECT_EQ(w.lowerTo, -17);
    EXPECT_EQ(c.lowerTo, -20);
    EXPECT_EQ(w.firstRaisePerSecond, 1);
    EXPECT_EQ(c.firstRaisePerSecond, 3);
    EXPECT_FLOAT_EQ(w.peakCeiling, 0.9f);
    EXPECT_FLOAT_EQ(c.peakCeiling, 0.5f);
    EXPECT_EQ(w.noiseMarginDb, std::nullopt);
    EXPECT_EQ(c.noiseMarginDb, 10.0f);
    EXPECT_EQ(c.noiseCeilingDb, -50.0f);
    EXPECT_EQ(c.gateFrames, 40);
    EXPECT_EQ(c.noiseFrames, 200);
    EXPECT_NE(w, c);
}

TEST(WorshipAutoLevel, RampMovesTheGainAcrossTheChunk) {
    // From 1 to 2 over 4 samples: the factors are 1.25, 1.5, 1.75 and 2.
    auto ramped = WorshipAutoLevel::ramp(std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}, 1, 2);
    EXPECT_EQ(ramped, (std::vector<float>{0.3125f, 0.375f, 0.4375f, 0.5f}));
    std::vector<float> some{0.1f, -0.2f, 0.3f};
    EXPECT_EQ(WorshipAutoLevel::ramp(some, 1, 1), some);
    EXPECT_TRUE(WorshipAutoLevel::ramp(std::vector<float>{}, 1, 3).empty());
    // Clamped to -1...1; the last sample gets exactly `to`.
    auto loud = WorshipAutoLevel::ramp(std::vector<float>{0.9f, -0.9f, 0.1f}, 2, 3);
    EXPECT_EQ(loud[0], 1.0f);
    EXPECT_EQ(loud[1], -1.0f);
    EXPECT_FLOAT_EQ(loud[2], 0.3f);
}

TEST(WorshipAutoLevel, AQuietBandIsRaisedSlowlyToTheTarget) {
    auto rule = worshipRule();
    auto gains = gainsByFrame(rule, tone(-40, 500));
    // The run below the band counts from the 20th active frame; at 40 frames the raise starts at
    // 0.05 dB a frame.
    EXPECT_EQ(gains[57], 0.0f);
    EXPECT_FLOAT_EQ(gains[58], 0.05f);
    EXPECT_NEAR(gains[59], 0.10f, 1e-5);
    EXPECT_NEAR(gains[158], 5.05f, 1e-3);
    // It stops when the active level plus the gain reaches -20 dB: near +20 dB.
    EXPECT_NEAR(rule.gainDb(), 20.0f, 0.06f);
    EXPECT_EQ(rule.moving(), 0);
    EXPECT_TRUE(rule.reachedTarget());
    EXPECT_NEAR(*rule.activeLevelDb(), -40.0f, 0.01f);
}

TEST(WorshipAutoLevel, ALoudBandIsClampedAtOnceAndLoweredQuickly) {
    auto rule = worshipRule();
    gainsByFrame(rule, tone(-40, 500));
    ASSERT_NEAR(rule.gainDb(), 20.0f, 0.06f);
    auto loud = tone(-10, 200);
    // The first chunk that carries the loud peak is clamped at its start: 0.9 / peak.
    auto change = rule.process(std::span<const float>(loud).subspan(0, kFrame), true);
    const float peak = std::pow(10.0f, -10.0f / 20.0f) * std::sqrt(2.0f);
    EXPECT_NEAR(change.startDb, 20 * std::log10(0.9f / peak), 0.01f);
    std::vector<float> rest(loud.begin() + kFrame, loud.end());
    auto gains = gainsByFrame(rule, rest);
    // Then it falls by 0.3 dB a frame, after 20 active frames above -14 dB, until active level +
    // gain is at most -17 dB.
    std::size_t first = 0;
    while (first < gains.size() && gains[first] == change.endDb) ++first;
    ASSERT_LT(first, gains.size());
    EXPECT_GE(first + 2, 20u);  // not before 20 frames of the loud band
    EXPECT_NEAR(change.endDb - gains[first], 0.3f, 1e-4);
    for (std::size_t i = first + 1; i < gains.size() && gains[i] != gains[i - 1]; ++i) {
        EXPECT_NEAR(gains[i - 1] - gains[i], 0.3f, 1e-4);
    }
    EXPECT_EQ(rule.moving(), 0);
    EXPECT_LE(*rule.activeLevelDb() + rule.gainDb(), -17.0f);
    EXPECT_GT(*rule.activeLevelDb() + rule.gainDb(), -17.31f);
}

TEST(WorshipAutoLevel, AClippedFrameStopsEveryRaiseForSixtyFrames) {
    auto rule = worshipRule();
    auto band = tone(-40, 70);
    band[30 * kFrame + 10] = 0.999f;  // one full-scale sample in frame 30
    auto gains = gainsByFrame(rule, band);
    auto more = gainsByFrame(rule, tone(-40, 30));
    // Without the clip the raise would start at frame 58; the mark is remembered through frame 89.
    EXPECT_EQ(gains.back(), 0.0f);
    EXPECT_EQ(more[18], 0.0f);  // frame 88
    EXPECT_EQ(more[19], 0.0f);  // frame 89: frame 30 is still among the last 60
    EXPECT_GT(more[20], 0.0f);  // frame 90: the mark has gone, the raise goes on
}

TEST(WorshipAutoLevel, QuietFramesHoldTheGain) {
    WorshipGain gain(0, true);
    gain.reset();
    auto band = tone(-40, 100);
    for (std::size_t i = 0; i < band.size(); i += 1600) gain.apply(std::span<const float>(band).subspan(i, 1600));
    auto raising = gain.snapshot();
    ASSERT_TRUE(raising.raising);
    ASSERT_GT(raising.db, 0.0f);
    auto pause = silence(2);  // 1,600 samples: two frames
    for (int i = 0; i < 9; ++i) gain.apply(pause);
    EXPECT_TRUE(gain.snapshot().raising);  // 18 quiet frames
    gain.apply(pause);
    EXPECT_FALSE(gain.snapshot().raising);  // 20 quiet frames
    for (int i = 0; i < 1000; ++i) gain.apply(pause);
    EXPECT_EQ(gain.snapshot().db, raising.db);
}

TEST(WorshipAutoLevel, CaptionsGateFollowsTheNoise) {
    WorshipAutoLevel rule(WorshipAutoLevel::Tuning::captions(), {0, 24}, 0);
    // Steady noise at -60 dB: above the -70 dB gate at first, then below the noise floor + 10 dB.
    auto gains = gainsByFrame(rule, tone(-60, 40));
    EXPECT_EQ(rule.activeFrames(), 20u);  // the first 20 frames, before the floor was known
    EXPECT_EQ(rule.quietFrames(), 20);
    // Speech 15 dB above that noise counts as active.
    gainsByFrame(rule, tone(-45, 5));
    EXPECT_EQ(rule.quietFrames(), 0);
    EXPECT_EQ(rule.activeFrames(), 25u);
    // The noise ceiling: the gain may not lift the noise floor (10th percentile) above -50 dB.
    EXPECT_NEAR(rule.raiseCeilingDb(), 10.0f, 0.05f);
}

TEST(WorshipAutoLevel, CaptionsRaiseThreeDbASecondUntilTheTargetThenOne) {
    // Speech at -50 dB with a silent frame after every three: the silences keep the gate at -70 dB
    // and, being quiet, neither break the run below the band nor count in it.
    WorshipAutoLevel rule(WorshipAutoLevel::Tuning::captions(), {0, 24}, 0);
    auto speech = tone(-50, 1);
    auto pause = silence(1);
    std::vector<float> activeGains;  // the gain after each active frame
    for (int frame = 0; activeGains.size() < 250; ++frame) {
        bool quiet = frame % 4 == 3;
        rule.process(quiet ? pause : speech, true);
        if (!quiet) activeGains.push_back(rule.gainDb());
    }
    // The 20th active frame starts the run; the 40th of the run (active frame 59) starts the raise
    // at 3 dB a second, 0.15 dB a frame.
    EXPECT_EQ(activeGains[57], 0.0f);
    EXPECT_NEAR(activeGains[58], 0.15f, 1e-5);
    EXPECT_NEAR(activeGains[59], 0.30f, 1e-5);
    // Until -50 dB + gain reaches the -28 dB target.
    EXPECT_TRUE(rule.reachedTarget());
    EXPECT_EQ(rule.moving(), 0);
    EXPECT_NEAR(rule.gainDb(), 22.0f, 0.16f);
    const float reached = rule.gainDb();

    // Quieter speech (-66 dB) falls below the band again: the raise after the target is 1 dB a
    // second, 0.05 dB a frame, and stops at the top of the range.
    auto quieter = tone(-66, 1);
    std::vector<float> later;
    for (int frame = 0; frame < 400; ++frame) {
        bool quiet = frame % 4 == 3;
        rule.process(quiet ? pause : quieter, true);
        if (!quiet) later.push_back(rule.gainDb());
    }
    std::size_t first = 0;
    while (first < later.size() && later[first] == reached) ++first;
    ASSERT_LT(first + 1, later.size());
    EXPECT_NEAR(later[first] - reached, 0.05f, 1e-4);
    EXPECT_NEAR(later[first + 1] - later[first], 0.05f, 1e-4);
    EXPECT_EQ(rule.gainDb(), 24.0f);
}

TEST(WorshipAutoLevel, TheLoudestRecentPeakLimitsTheRaise) {
    // A -40 dB tone with one 0.2 spike a frame: the raise stops where the spike would reach 0.9.
    auto rule = worshipRule();
    auto band = tone(-40, 400);
    for (std::size_t i = 0; i < band.size(); i += kFrame) band[i + 100] = 0.2f;
    gainsByFrame(rule, band);
    const float ceiling = 20 * std::log10(0.9f / 0.2f);  // 13.06 dB, below the +20 dB the target wants
    EXPECT_NEAR(rule.raiseCeilingDb(), ceiling, 1e-4);
    EXPECT_NEAR(rule.gainDb(), ceiling, 1e-4);
    EXPECT_EQ(rule.moving(), 0);
    EXPECT_FALSE(rule.reachedTarget());
}

TEST(WorshipAutoLevel, APeakClampNeverGoesBelowTheCeilingFloorAndALoweringStopsAtTheRangeBottom) {
    // A peak of 0.95 would allow -0.47 dB; the worship floor keeps the ceiling at 0 dB.
    auto rule = worshipRule();
    rule.setGainDb(10);
    std::vector<float> chunk(1600, 0.0f);
    chunk[5] = 0.95f;
    auto change = rule.process(chunk, true);
    EXPECT_EQ(change.startDb, 0.0f);
    EXPECT_EQ(change.endDb, 0.0f);

    // A band at -5 dB would be lowered to -12 dB, but this range ends at -3 dB.
    WorshipAutoLevel narrow(WorshipAutoLevel::Tuning::worship(), {-3, 24}, 0);
    auto gains = gainsByFrame(narrow, tone(-5, 200));
    // The run above the band counts from the 20th frame; its 20th frame lowers by 0.3 dB at once.
    EXPECT_EQ(gains[37], 0.0f);
    EXPECT_NEAR(gains[38], -0.3f, 1e-5);
    EXPECT_EQ(narrow.gainDb(), -3.0f);
    EXPECT_EQ(narrow.moving(), 0);
}

TEST(WorshipGain, MadeClampedAndRampedFromTheLastGain) {
    WorshipGain manual(30, false);
    EXPECT_EQ(manual.manualDb(), 24.0f);
    EXPECT_NEAR(manual.lastLinear(), 15.85f, 0.01f);
    WorshipGain automatic(30, true);
    EXPECT_EQ(automatic.lastLinear(), 1.0f);
    EXPECT_EQ(automatic.snapshot().db, 0.0f);
    EXPECT_EQ(WorshipGain(NAN, false).manualDb(), 0.0f);
    EXPECT_EQ(WorshipGain(-40, false).manualDb(), -24.0f);

    WorshipGain g(0, false);
    std::vector<float> half(1600, 0.5f);
    g.setManualDb(-6);
    auto first = g.apply(half);
    EXPECT_NEAR(first.front(), 0.5f, 0.001f);
    EXPECT_NEAR(first.back(), 0.5f * 0.501f, 0.0005f);
    auto second = g.apply(half);
    EXPECT_NEAR(second.front(), 0.5f * 0.501f, 0.0005f);
    EXPECT_NEAR(second.back(), 0.5f * 0.501f, 0.0005f);
}

TEST(WorshipGain, AutoStartsFromTheManualLevelAndResetsToItsStart) {
    WorshipGain g(-6, false);
    g.setAuto(true);
    EXPECT_EQ(g.snapshot().db, -6.0f);
    g.setAutoStart(30);
    EXPECT_EQ(g.autoStart(), 24.0f);
    g.setAutoStart(3);
    g.reset();
    EXPECT_EQ(g.snapshot().db, 3.0f);
    EXPECT_NEAR(g.lastLinear(), std::pow(10.0f, 3.0f / 20.0f), 1e-5);
    g.setAuto(false);
    g.reset();
    EXPECT_NEAR(g.lastLinear(), std::pow(10.0f, -6.0f / 20.0f), 1e-5);
}

TEST(WorshipGain, SwitchingAutoRampsFromTheLastAppliedGain) {
    const std::vector<float> chunk(1600, 0.1f);
    auto factorAt = [&](const std::vector<float>& out, std::size_t i) { return out[i] / 0.1f; };
    WorshipGain g(-6, false);
    g.apply(chunk);
    const float minus6 = std::pow(10.0f, -6.0f / 20.0f);
    const float plus6 = std::pow(10.0f, 6.0f / 20.0f);
    g.setManualDb(6);
    g.setAuto(true);  // Auto starts from the manual +6 dB, ramped up to from the -6 dB applied last
    auto on = g.apply(chunk);
    EXPECT_NEAR(factorAt(on, 0), minus6 + (plus6 - minus6) / 1600, 1e-4);
    EXPECT_NEAR(factorAt(on, 799), minus6 + (plus6 - minus6) / 2, 1e-4);
    EXPECT_NEAR(factorAt(on, 1599), plus6, 1e-4);
    g.setManualDb(0);
    g.setAuto(false);  // back to the manual level over the next chunk
    auto off = g.apply(chunk);
    EXPECT_NEAR(factorAt(off, 0), plus6 + (1 - plus6) / 1600, 1e-4);
    EXPECT_EQ(off.back(), 0.1f);
    EXPECT_EQ(g.apply(chunk), chunk);  // at 0 dB the chunk passes unchanged
}

TEST(WorshipGain, StoredSettings) {
    auto settings = Settings::inMemory();
    EXPECT_EQ(WorshipGain::stored(std::nullopt, *settings), std::nullopt);
    EXPECT_TRUE(WorshipGain::savedAuto(*settings));
    settings->setNumber("worshipGainDb.default", -4.5);
    settings->setString("worshipGainDb.usb-mic", "loud");
    settings->setBool("worshipAutoLevel", false);
    EXPECT_EQ(WorshipGain::stored(std::nullopt, *settings), -4.5f);
    EXPECT_EQ(WorshipGain::stored(std::string("usb-mic"), *settings), std::nullopt);
    EXPECT_FALSE(WorshipGain::savedAuto(*settings));
    settings->setString("worshipAutoLevel", "no");
    EXPECT_TRUE(WorshipGain::savedAuto(*settings));
    settings->setNumber("worshipAutoLevel", 0);  // a number is not a Boolean here
    EXPECT_TRUE(WorshipGain::savedAuto(*settings));
    settings->setBool("worshipGainDb.default", true);
    EXPECT_EQ(WorshipGain::stored(std::nullopt, *settings), std::nullopt);
}

}  // namespace
}  // namespace cantavo
