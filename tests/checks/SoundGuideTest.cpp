// The guided sound check's table, next step and level advice, and the interface maker's hint.
#include "checks/SoundGuide.h"

#include <gtest/gtest.h>

#include "checks/InterfaceHelp.h"
#include "core/Settings.h"

namespace cantavo {
namespace {

using SoundGuide::Status;
using Verdict = SoundAssessment::Verdict;

// An assessment with only levels and a verdict; a test adds the findings it needs. With the
// default noise of -70 dB, speech down to -50 dB keeps 20 dB over the background, so that row
// stays out of the way.
SoundAssessment assessment(float speech, float noise = -70) {
    SoundAssessment a;
    a.verdict = Verdict::fair;
    a.speechDb = speech;
    a.noiseDb = noise;
    return a;
}

// The pointer leads into `g.rows` and is valid only as long as the guide: with a temporary guide,
// only within the same expression. Null means there is no such row.
const SoundGuide::Row* row(const SoundGuide::Guide& g, const std::string& name) {
    for (const auto& r : g.rows) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

TEST(SoundGuide, LevelRowsFollowTheRangesAroundMinusEighteen) {
    struct Case {
        float speech;
        bool floatInput;
        std::string value;
        Status status;
        std::optional<std::string> advice;
    };
    // -24 and -12 dB themselves are in range. The status goes by the exact level and not the shown
    // one: -11.9 reads "-12 dB" but is to adjust. The advice is the rounded distance to -18 dB: -5
    // gives 13, -33 gives 15. A float input gets wording without the interface's gain.
    const Case cases[] = {
        {-12.0f, false, "-12 dB", Status::ok, std::nullopt},
        {-24.0f, false, "-24 dB", Status::ok, std::nullopt},
        {-11.9f, false, "-12 dB", Status::adjust,
         "Too loud: lower the level about 6 dB (the mixer's send, the interface's gain, or Cantavo's Level under "
         "Audio Input)."},
        {-5.0f, false, "-5 dB", Status::problem,
         "Too loud: lower the level about 13 dB (the mixer's send, the interface's gain, or Cantavo's Level under "
         "Audio Input)."},
        {-5.0f, true, "-5 dB", Status::problem,
         "Too loud: lower Cantavo's Level under Audio Input, or the mixer's send, about 13 dB."},
        {-32.0f, false, "-32 dB", Status::adjust,
         "Too quiet: raise the level about 14 dB (the mixer's send first, then the interface's gain, or Cantavo's "
         "Level under Audio Input)."},
        {-33.0f, false, "-33 dB", Status::problem,
         "Too quiet: raise the level about 15 dB (the mixer's send first, then the interface's gain, or Cantavo's "
         "Level under Audio Input)."},
        {-33.0f, true, "-33 dB", Status::problem,
         "Too quiet: raise the mixer's send, or Cantavo's Level under Audio Input, about 15 dB."},
    };
    for (const auto& c : cases) {
        auto g = SoundGuide::guide(assessment(c.speech), 1, c.floatInput);
        const auto* level = row(g, "Level");
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(*level, (SoundGuide::Row{"Level", c.value, "-24 to -12 dB", c.status, c.advice})) << c.speech;
        // With nothing else wrong, the level's advice is the next step, and a level in range
        // leaves none.
        EXPECT_EQ(g.next, c.advice) << c.speech;
    }
    auto clipping = assessment(-8);
    clipping.clippingInput = 1;
    // With clipping, the advice no longer offers the app's own Level, only the mixer's send and
    // the interface's gain. -8 is 10 dB above -18.
    EXPECT_EQ(row(SoundGuide::guide(clipping, 1, false), "Level")->advice,
              "Too loud: lower the level about 10 dB (the mixer's send, the interface's gain, or both).");
}

TEST(SoundGuide, SpeechOverBackgroundIsOkFromTwentyDecibelsAndShownRounded) {
    // -18 over -38 is exactly 20 dB, the lowest difference that is ok.
    auto g = SoundGuide::guide(assessment(-18, -38), 1, false);
    EXPECT_EQ(*row(g, "Speech over background"),
              (SoundGuide::Row{"Speech over background", "20 dB", "20 dB or more", Status::ok, std::nullopt}));
    EXPECT_EQ(g.next, std::nullopt);
    // 19.5 dB is shown as "20 dB" but judged before rounding, so it is to adjust. The advice
    // rounds the noise as well, from -37.5 to -38 dB.
    g = SoundGuide::guide(assessment(-18, -37.5f), 1, false);
    EXPECT_EQ(row(g, "Speech over background")->value, "20 dB");
    EXPECT_EQ(row(g, "Speech over background")->status, Status::adjust);
    EXPECT_EQ(g.next,
              "The gaps between words are loud (-38 dB). Send only the speaker's and interpreter's microphones on this "
              "feed: no band, choir, room microphones or playback. Then speak close to the microphone.");
    // 11 dB over the background is no longer something to adjust but a problem.
    EXPECT_EQ(row(SoundGuide::guide(assessment(-18, -29), 1, false), "Speech over background")->status,
              Status::problem);
}

TEST(SoundGuide, AFloatInterfaceOverFullScaleIsToAdjustNotAProblem) {
    // Speech at -18 dB keeps the Level row ok, so the next step has to come from the Clipping row.
    auto a = assessment(-18);
    a.clippingInput = 2;
    auto g = SoundGuide::guide(a, 2, true);
    EXPECT_EQ(row(g, "Clipping")->value, "input 2 over 0 dB");
    EXPECT_EQ(row(g, "Clipping")->status, Status::adjust);
    EXPECT_EQ(g.next,
              "Input 2 is above full scale. This interface sends 32-bit float, so nothing is lost: lower Cantavo's "
              "Level, or the mixer's send, until the level is in range. If it still sounds distorted, the mixer may be "
              "sending line level into the microphone (XLR) input: use its 1/4-inch line input, the Hi-Z button, or a "
              "lower send.");
    // The same assessment from an input that isn't float: now it is a problem, and "over 0 dB"
    // goes from the value.
    g = SoundGuide::guide(a, 2, false);
    EXPECT_EQ(row(g, "Clipping")->value, "input 2");
    EXPECT_EQ(row(g, "Clipping")->status, Status::problem);
}

TEST(SoundGuide, NoSignalTakesTheLevelRowAndDropsTheBackgroundRow) {
    auto a = assessment(-90, -95);
    // Set by hand, because the helper says fair whatever the levels are.
    a.verdict = Verdict::noSignal;
    auto g = SoundGuide::guide(a, 1, false);
    std::vector<std::string> names;
    for (const auto& r : g.rows) names.push_back(r.name);
    // The 5 dB between -90 and -95 would mean nothing without a signal, so its row is left out
    // instead of shown as a problem.
    EXPECT_EQ(names, (std::vector<std::string>{"Level", "Clipping", "Feedback", "Hum"}));
    EXPECT_EQ(row(g, "Level")->value, "no signal");
    EXPECT_EQ(g.next, "No sound arrives. Check the cable, that the mixer's send is up, and the interface's gain.");
}

TEST(SoundGuide, TheNextStepTakesASilentInputThenFeedbackThenClippingThenLevelThenNoiseThenHum) {
    // Begins with every finding at once and then removes the most urgent one each time, so each
    // check shows which finding comes next.
    auto a = assessment(-40, -50);  // too quiet, loud background
    a.humHz = 50;
    a.feedbackHz = 2500;
    a.clippingInput = 1;
    a.silentFirstInput = true;
    a.listenedInput = 1;
    auto g = SoundGuide::guide(a, 2, false);
    // The five usual rows and one for the silent input. That row stands last in the table, yet its
    // advice is the first to follow.
    ASSERT_EQ(g.rows.size(), 6u);
    EXPECT_EQ(g.rows.back(), (SoundGuide::Row{"Input 1", "silent", "has sound", Status::problem,
                                              "Captions listen to input 1, which is silent: move the feed there, or "
                                              "choose the input with sound under Audio Input."}));
    EXPECT_EQ(g.next, g.rows.back().advice);
    a.silentFirstInput = false;
    g = SoundGuide::guide(a, 2, false);
    EXPECT_EQ(*g.next,
              "Feedback (howling) near 2.5 kHz: a speaker is heard by a microphone. Lower that microphone or speaker "
              "at the sound desk, point the speaker away from the microphone, or cut that frequency on the mixer's "
              "equalizer.");
    a.feedbackHz.reset();
    // Compared with the row's own advice, so the next step must be the very text the table shows.
    EXPECT_EQ(SoundGuide::guide(a, 2, false).next, row(SoundGuide::guide(a, 2, false), "Clipping")->advice);
    a.clippingInput.reset();
    EXPECT_EQ(SoundGuide::guide(a, 2, false).next, row(SoundGuide::guide(a, 2, false), "Level")->advice);
    // The level is now in range, but -18 over -35 is 17 dB, short of the 20 needed.
    a.speechDb = -18;
    a.noiseDb = -35;
    // Without this, the comparison below would also pass if the row and the next step both had no
    // advice.
    ASSERT_TRUE(row(SoundGuide::guide(a, 2, false), "Speech over background")->advice);
    EXPECT_EQ(SoundGuide::guide(a, 2, false).next,
              row(SoundGuide::guide(a, 2, false), "Speech over background")->advice);
    // 42 dB over the background is plenty, which leaves the hum as the last finding.
    a.noiseDb = -60;
    EXPECT_EQ(SoundGuide::guide(a, 2, false).next,
              "50 Hz hum: check the cable and grounding; a balanced (TRS or XLR) cable, or a ground-lift on the "
              "mixer's output, usually removes it.");
    // One channel: no input row even when the first input is reported silent.
    a.silentFirstInput = true;
    // With a single channel there is no other input to move to, so the row would be of no use.
    EXPECT_EQ(row(SoundGuide::guide(a, 1, false), "Input 1"), nullptr);
}

TEST(SoundGuide, LevelAdviceForTheGauge) {
    struct Case {
        float speech;
        bool clipped;
        SoundGuide::LevelAdvice advice;
    };
    // Clipping wins even at -80 dB, where there would otherwise be no signal. -70 dB counts as no
    // signal, while -60 dB is still a level to raise: 42 dB up to -18. The other limits are those
    // of the Level row.
    const Case cases[] = {
        {-80, true, {"Clipping: lower the gain", Status::problem}},
        {-70, false, {"No signal", Status::problem}},
        {-20, false, {"In range", Status::ok}},
        {-11.9f, false, {"Lower about 6 dB", Status::adjust}},
        {-5, false, {"Lower about 13 dB", Status::problem}},
        {-32, false, {"Raise about 14 dB", Status::adjust}},
        {-33, false, {"Raise about 15 dB", Status::problem}},
        {-60, false, {"Raise about 42 dB", Status::problem}},
    };
    for (const auto& c : cases) EXPECT_EQ(SoundGuide::levelAdvice(c.speech, c.clipped), c.advice) << c.speech;
}

TEST(InterfaceHelp, HintsOnlyForTheMakersInterfacesWithAnInputOrGainProblem) {
    const std::optional<std::string> url = "https://downloads.example.com/focusrite";
    // One assessment for each reason to give the hint: clipping, a silent input, no signal, and
    // speech that is too quiet.
    auto clipping = assessment(-18);
    clipping.clippingInput = 1;
    auto silent = assessment(-18);
    silent.silentFirstInput = true;
    auto noSignal = assessment(-90);
    noSignal.verdict = Verdict::noSignal;
    // Too quiet for the hint means below -40 dB: -41 gets it, -40 itself doesn't, although both
    // are far under the level range.
    auto quiet = assessment(-41);
    auto notQuiet = assessment(-40);
    auto good = assessment(-18);
    good.verdict = Verdict::good;
    struct Case {
        std::optional<std::string> device;
        SoundAssessment a;
        bool hint;
    };
    // A hint takes both a device of this maker and a problem with its input or gain. Product names
    // count as well as the maker's own, in capitals or not; another device, or no device name,
    // gets none even when it clips.
    const Case cases[] = {
        {"Scarlett 2i2 USB", clipping, true},
        {"Scarlett 2i2 USB", good, false},
        {"Clarett+ 8Pre", silent, true},
        {"Vocaster One", noSignal, true},
        {"FOCUSRITE iTrack", quiet, true},
        {"Focusrite iTrack", notQuiet, false},
        {"MacBook Pro Microphone", clipping, false},
        {std::nullopt, clipping, false},
    };
    for (const auto& c : cases) {
        auto h = InterfaceHelp::hint(c.device, c.a, url);
        EXPECT_EQ(h.has_value(), c.hint) << c.device.value_or("(none)");
        if (h) {
            EXPECT_EQ(h->text,
                      "This Focusrite interface's inputs and gain are set in Focusrite Control 2: install it if it "
                      "isn't on this computer.");
            // The address is handed through as given.
            EXPECT_EQ(h->url, url);
        }
    }
    AppProperties properties;
    // The property ends in a slash, and the result must not have two. Without the property there
    // is no address at all.
    properties.set(InterfaceHelp::kDownloadsHostProperty, "https://downloads.example.com/");
    EXPECT_EQ(InterfaceHelp::focusriteURL(properties), "https://downloads.example.com/focusrite");
    EXPECT_EQ(InterfaceHelp::focusriteURL(AppProperties{}), std::nullopt);
}

}  // namespace
}  // namespace cantavo
