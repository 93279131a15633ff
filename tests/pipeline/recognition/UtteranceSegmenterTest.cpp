/*
 * Plays scripted speech probabilities through the window buffer and the segmenter, and checks
 * where utterances are cut, by which rule, and when idle sessions and detector resets occur. The
 * helper segment() joins the parts: it pushes audio in chunks, records each window's outcome, and
 * resets the utterance after a cut or an idle session, so one script can span several utterances.
 * Positions are counted in samples from the start of the script and do not restart with a new
 * utterance. Further tests drive the segmenter directly, and the window buffer with a detector
 * that records what it is given.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "pipeline/recognition/UtteranceSegmenter.h"
#include "pipeline/recognition/VoiceWindows.h"
#include "support/ScriptedRecognizer.h"

namespace cantavo {
namespace {

using testing::ScriptedVoiceDetector;
using Run = ScriptedVoiceDetector::Run;

constexpr std::int64_t kWindow = 512;

// The defaults lie clearly on either side of the 0.5 speech threshold; a test of the threshold
// itself passes its own probability.
Run speech(std::size_t windows, float probability = 0.9f) { return {probability, windows}; }
Run silence(std::size_t windows) { return {0.1f, windows}; }
std::vector<float> script(const std::vector<Run>& runs) { return ScriptedVoiceDetector::inRuns(runs); }

struct Cut {
    std::int64_t endSample;  // the sample just after the window that was cut
    CutPause pause;
    bool operator==(const Cut&) const = default;
};

// Lets a failed expectation print the cuts readably; GoogleTest finds this operator through the
// namespace of Cut.
std::ostream& operator<<(std::ostream& out, const Cut& cut) {
    return out << "{end " << cut.endSample << ", " << cut.pause.silentWindows << " " << rawValue(cut.pause.rule) << "}";
}

struct Segmentation {
    std::vector<Cut> cuts;
    std::vector<std::int64_t> idle;           // first samples of windows that made the session idle
    std::vector<std::int64_t> speechStarts;   // first samples of windows where speech began
    std::vector<std::size_t> detectorResets;  // windows examined before each reset
};

// Runs the script's windows through the window buffer and the segmenter in chunks of `chunk`
// samples, acting as the line assembler does: a cut or an idle session opens a new session, which
// resets the segmenter's utterance.
Segmentation segment(const std::vector<float>& probabilities, UtteranceSegmenter segmenter = {},
                     std::size_t chunk = 1600) {
    ScriptedVoiceDetector voice(probabilities);
    VoiceWindows windows;
    Segmentation out;
    // A whole number of windows, so the buffer holds no remainder at the end and the count of
    // examined windows can equal the script's length.
    const auto total = static_cast<std::int64_t>(probabilities.size()) * kWindow;
    std::int64_t pushed = 0;
    while (pushed < total) {
        // The last chunk is cut short to end with the script: 70 windows are 35840 samples, which
        // is 22 chunks of 1600 and one of 640.
        const auto length = std::min<std::int64_t>(static_cast<std::int64_t>(chunk), total - pushed);
        std::vector<float> samples(static_cast<std::size_t>(length), 0.01f);
        // Advanced before the call, because examine() takes the position just after the chunk and
        // the windows' first samples are worked out from it.
        pushed += length;
        // The callback holds the same segmenter that examine() is using, by reference. One chunk
        // can complete several windows, so a reset made here has to apply to the next window of
        // that chunk too.
        windows.examine(samples, pushed, voice, segmenter, [&](const VoiceWindow& w) {
            switch (w.outcome) {
                case VoiceWindow::Outcome::cut:
                    // A cut is noted by the window's end, while idle and speech starts are noted
                    // by its first sample. Window 69 starts at 35328, so its cut is listed at
                    // 35840.
                    out.cuts.push_back({w.firstSample + kWindow, segmenter.lastCut});
                    segmenter.resetUtterance();
                    break;
                case VoiceWindow::Outcome::idle:
                    out.idle.push_back(w.firstSample);
                    segmenter.resetUtterance();
                    break;
                // No reset here: the utterance has just begun, and resetting would lose its first
                // window from the count.
                case VoiceWindow::Outcome::speechStarted: out.speechStarts.push_back(w.firstSample); break;
                case VoiceWindow::Outcome::none: break;
            }
        });
    }
    EXPECT_EQ(voice.windows(), probabilities.size());
    EXPECT_TRUE(voice.oddWindows().empty());
    out.detectorResets = voice.resets();
    return out;
}

// Window n ends at sample (n + 1) x 512; cuts are listed by that end.
std::int64_t endOfWindow(int n) { return (n + 1) * kWindow; }

// The pause that cuts gets shorter as the utterance grows: 30 windows at first, 8 from 125
// windows, 4 from 187, 1 from 250, and none is needed at 375. The pause windows count towards the
// length, so 117 of speech and 8 of pause make 125. Windows before the first speech do not count:
// after 300 of them, 10 of speech and 30 of pause cut at window 339.
TEST(UtteranceSegmenterTest, EachCutRuleCutsAfterTheRightWindow) {
    struct Case {
        const char* name;
        std::vector<float> script;
        std::vector<Cut> cuts;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"30 pause windows end a short utterance", script({speech(40), silence(30)}),
         {{endOfWindow(69), {30, CutRule::silence}}}},
        {"29 pause windows and a speech window do not; the pause count starts again",
         script({speech(40), silence(29), speech(1), silence(29)}), {}},
        {"after 29 + speech, 30 more cut", script({speech(40), silence(29), speech(1), silence(30)}),
         {{endOfWindow(99), {30, CutRule::silence}}}},
        {"a pause of 8 whose 8th window brings the utterance to 125", script({speech(117), silence(8)}),
         {{endOfWindow(124), {8, CutRule::pause}}}},
        {"a pause of 8 reaching 124 cuts at the next pause window", script({speech(116), silence(9)}),
         {{endOfWindow(124), {9, CutRule::pause}}}},
        {"from 187 windows a pause of 4", script({speech(183), silence(4)}), {{endOfWindow(186), {4, CutRule::pause}}}},
        {"a pause of 4 reaching 186 waits for the 187th", script({speech(182), silence(5)}),
         {{endOfWindow(186), {5, CutRule::pause}}}},
        {"from 250 windows any window below the threshold", script({speech(250), silence(1)}),
         {{endOfWindow(250), {1, CutRule::pause}}}},
        {"continuous speech is capped at the 375th window, again and again", script({speech(750)}),
         {{endOfWindow(374), {0, CutRule::cap}}, {endOfWindow(749), {0, CutRule::cap}}}},
        {"a probability of exactly 0.5 is speech", script({speech(375, 0.5f)}), {{endOfWindow(374), {0, CutRule::cap}}}},
        {"windows below the threshold before any speech never cut", script({silence(300), speech(10), silence(30)}),
         {{endOfWindow(339), {30, CutRule::silence}}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(segment(c.script).cuts, c.cuts) << c.name;
    }
}

// At the 125th window both rules hold with a pause of 8, and the cut must be reported as silence.
TEST(UtteranceSegmenterTest, SilenceWinsWhenPauseAlsoHolds) {
    UtteranceSegmenter segmenter;
    segmenter.silentWindowsToFinalize = 8;  // the same length as the pause after the soft cap
    const auto cuts = segment(script({speech(117), silence(8)}), segmenter).cuts;
    EXPECT_EQ(cuts, (std::vector<Cut>{{endOfWindow(124), {8, CutRule::silence}}}));
}

// The first utterance takes windows 10 to 59, its closing pause included. Three more silent
// windows follow, so the second begins at window 63; it is reported as a new start because the cut
// reset the utterance.
TEST(UtteranceSegmenterTest, SpeechStartsAtItsFirstSpeechWindow) {
    const auto run = segment(script({silence(10), speech(20), silence(30), silence(3), speech(5)}));
    EXPECT_EQ(run.speechStarts, (std::vector<std::int64_t>{10 * kWindow, 63 * kWindow}));
    EXPECT_EQ(run.cuts, (std::vector<Cut>{{endOfWindow(59), {30, CutRule::silence}}}));
}

// The 312th window has index 311. The count then starts again and reaches 312 at index 623, and
// the 76 windows left are too few for a third time.
TEST(UtteranceSegmenterTest, IdleSessionIsDiscardedEvery312WindowsWithoutSpeech) {
    const auto run = segment(script({silence(700)}));
    EXPECT_TRUE(run.cuts.empty());
    EXPECT_EQ(run.idle, (std::vector<std::int64_t>{311 * kWindow, 623 * kWindow}));
}

TEST(UtteranceSegmenterTest, DetectorIsResetAfter156WindowsWithoutSpeech) {
    // Opening a new session for an idle one does not restart the detector's count.
    EXPECT_EQ(segment(script({silence(700)})).detectorResets, (std::vector<std::size_t>{156, 312, 468, 624}));
    // A speech window, and every window of an utterance in progress, sets the count to 0.
    const auto run = segment(script({silence(150), speech(5), silence(30), silence(156)}));
    // The first 150 silent windows stay under 156. The utterance ends after 150 + 5 + 30 = 185
    // windows, and the count runs from there: 185 + 156 = 341. Had the closing pause counted as
    // well, the reset would have come at 311.
    EXPECT_EQ(run.cuts, (std::vector<Cut>{{endOfWindow(184), {30, CutRule::silence}}}));
    EXPECT_EQ(run.detectorResets, (std::vector<std::size_t>{341}));
}

TEST(UtteranceSegmenterTest, StateAfterCutsAndResets) {
    UtteranceSegmenter segmenter;
    // Windows below the threshold add to the idle count alone; the first speech window sets that
    // count to 0 and starts the utterance's own.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(segmenter.process(0.2f));
    EXPECT_EQ(segmenter.idleWindows, 5);
    EXPECT_FALSE(segmenter.speechStarted);
    EXPECT_EQ(segmenter.utteranceWindows, 0);

    EXPECT_FALSE(segmenter.process(0.7f));
    EXPECT_TRUE(segmenter.speechStarted);
    EXPECT_EQ(segmenter.idleWindows, 0);
    EXPECT_EQ(segmenter.utteranceWindows, 1);

    segmenter.lastCut = {4, CutRule::pause};
    segmenter.resetUtterance();
    // Comparing the whole struct shows that a reset puts every compared field back to its default
    // except lastCut, which stays readable afterwards.
    EXPECT_EQ(segmenter, (UtteranceSegmenter{.lastCut = {4, CutRule::pause}}));
}

// Notes the first sample and the length of every window it scores.
class RecordingVoiceDetector : public VoiceDetector {
public:
    float speechProbability(const std::vector<float>& window) override {
        sizes.push_back(window.size());
        firstValues.push_back(window.front());
        // Below the speech threshold, so no utterance begins and the test sees the buffering
        // alone.
        return 0;
    }
    void reset() override {}

    std::vector<std::size_t> sizes;
    std::vector<float> firstValues;
};

TEST(VoiceWindowsTest, ChunksOfAnyLengthGiveWholeWindowsInOrder) {
    RecordingVoiceDetector voice;
    UtteranceSegmenter segmenter;
    VoiceWindows windows;
    std::int64_t pushed = 0;
    std::vector<std::int64_t> firstSamples;
    for (int n = 0; n < 10; ++n) {
        std::vector<float> chunk(1600);
        // Each sample's value is its own position in the stream, so a window's first value shows
        // where it was taken from. Positions under 16000 are exact in a float.
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<float>(pushed + static_cast<std::int64_t>(i));
        pushed += 1600;
        windows.examine(chunk, pushed, voice, segmenter,
                        [&](const VoiceWindow& w) { firstSamples.push_back(w.firstSample); });
        if (n == 0) {
            // 1600 samples give three windows of 512 and leave 64, which must open the next
            // window. After ten chunks, 16000 = 31 × 512 + 128.
            EXPECT_EQ(voice.sizes.size(), 3u);
            EXPECT_EQ(windows.buffered(), 64u);
        }
    }
    ASSERT_EQ(voice.sizes.size(), 31u);
    EXPECT_EQ(windows.buffered(), 128u);
    for (std::size_t n = 0; n < voice.sizes.size(); ++n) {
        EXPECT_EQ(voice.sizes[n], 512u);
        EXPECT_EQ(voice.firstValues[n], static_cast<float>(n * 512)) << n;
        EXPECT_EQ(firstSamples[n], static_cast<std::int64_t>(n * 512));
    }
    windows.clear();
    EXPECT_EQ(windows.buffered(), 0u);
}

// Every rule must survive the way to its text and back, and an unknown text gives no value instead
// of some default rule.
TEST(CutRuleTest, RawValues) {
    for (CutRule rule : {CutRule::stop, CutRule::silence, CutRule::pause, CutRule::cap}) {
        EXPECT_EQ(fromRaw<CutRule>(rawValue(rule)), rule);
    }
    EXPECT_EQ(rawValue(CutRule::silence), "silence");
    EXPECT_EQ(fromRaw<CutRule>("hush"), std::nullopt);
}

}  // namespace
}  // namespace cantavo
