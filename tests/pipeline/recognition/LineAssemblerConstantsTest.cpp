// The recognition stage's settings as its parts start out; the line assembler relies on them.
#include "pipeline/recognition/LineAssemblerConstants.h"

#include <gtest/gtest.h>

#include "pipeline/recognition/FragmentMerger.h"
#include "pipeline/recognition/InputLeveler.h"
#include "pipeline/recognition/PipelineDiagnostics.h"
#include "pipeline/recognition/StickyAutoFilter.h"
#include "pipeline/recognition/UtteranceSegmenter.h"

namespace cantavo {
namespace {

TEST(LineAssemblerConstantsTest, InitialSettings) {
    const UtteranceSegmenter segmenter;
    // Lengths here count windows of 512 samples, 32 ms at 16 kHz: 30 windows are 0.96 s, 125 are 4
    // s and 375 are 12 s.
    EXPECT_EQ(segmenter.silentWindowsToFinalize, 30);
    EXPECT_EQ(segmenter.softCapWindows, 125);
    EXPECT_EQ(segmenter.pauseWindowsAfterSoftCap, 8);
    // Pairs of utterance length and pause: from 187 windows, about 6 s, a pause of 4 is enough,
    // and from 250 windows, 8 s, a single quiet window.
    EXPECT_EQ(segmenter.shorterPauses, (std::vector<UtteranceSegmenter::ShorterPause>{{187, 4}, {250, 1}}));
    EXPECT_EQ(segmenter.maxUtteranceWindows, 375);
    EXPECT_EQ(segmenter.idleWindowsToReset, 312);
    EXPECT_EQ(segmenter.speechThreshold, 0.5f);
    EXPECT_EQ(segmenter.lastCut, (CutPause{0, CutRule::stop}));

    const InputLeveler leveler;
    EXPECT_EQ(leveler.target, 0.5f);
    EXPECT_EQ(leveler.releaseSeconds, 0.5f);
    EXPECT_EQ(leveler.sampleRate, 16'000.0f);
    EXPECT_EQ(leveler.envelope, 0.0f);

    const FragmentMerger merger;
    EXPECT_EQ(merger.minLength, 5);
    // Holds are measured in samples: 32,000 are 2 s, and the 80,000 for unfinished English are 5
    // s.
    EXPECT_EQ(merger.maxHoldSamples, 32'000);
    EXPECT_FALSE(merger.holdsUnfinishedEnglish);
    EXPECT_EQ(merger.maxUnfinishedLength, 160);
    EXPECT_EQ(merger.maxUnfinishedHoldSamples, 80'000);

    const StickyAutoFilter filter;
    EXPECT_EQ(filter.window, 6);
    EXPECT_EQ(filter.dominanceCount, 5);
    EXPECT_EQ(filter.minSwitchWeight, 30);
    EXPECT_EQ(filter.minSwitchLines, 2);

    EXPECT_EQ(PipelineDiagnostics{}.minGain, 1.0f);
    EXPECT_EQ(QuietLogThrottle{}.quietEvery, 15);

    EXPECT_EQ(LineAssemblerConstants::vadChunkSize, 512u);
    // The reset comes on the window after this count, the 156th quiet one.
    EXPECT_EQ(VoiceWindows::kWindowsBeforeDetectorReset, 155);
    EXPECT_EQ(LineAssemblerConstants::diagnosticsIntervalSamples, 32'000);
    EXPECT_EQ(LineAssemblerConstants::captureDumpSamples, 320'000u);
    // 15 s, which leaves room for the longest utterance of 375 windows, 12 s.
    EXPECT_EQ(LineAssemblerConstants::utteranceAudioMaxSamples, 240'000u);
}

}  // namespace
}  // namespace cantavo
