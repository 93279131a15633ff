// Real speech through WebRTC's voice detector and the segmenter: sentences spoken by espeak-ng,
// joined by silences that sox makes, are cut in the silences between them.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Process.h"
#include "engines/SileroVoiceDetector.h"
#include "pipeline/recognition/UtteranceSegmenter.h"
#include "pipeline/recognition/VoiceWindows.h"
#include "platform/speech/WebRtcVoiceActivity.h"
#include "support/LibriVox.h"
#include "support/TempFolder.h"

namespace cantavo {
namespace {

namespace fs = std::filesystem;

void run(const std::vector<std::string>& argv) {
    const auto result = runProcess(argv);
    ASSERT_EQ(result.exitCode, 0) << argv[0] << ": " << result.errorText;
}

// A sentence as espeak-ng says it (with its own short silences at either end), at 16 kHz.
fs::path spoken(const testing::TempFolder& temp, const std::string& name, const std::string& sentence) {
    const fs::path raw = temp / (name + ".raw.wav");
    const fs::path file = temp / (name + ".wav");
    run({"espeak-ng", "-v", "en-us", "-s", "150", "-w", raw.string(), sentence});
    run({"sox", raw.string(), "-r", "16000", "-c", "1", "-b", "16", file.string()});
    return file;
}

fs::path silence(const testing::TempFolder& temp, const std::string& seconds) {
    const fs::path file = temp / ("silence " + seconds + ".wav");
    run({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16", file.string(), "trim", "0", seconds});
    return file;
}

// Where a part's sound is louder than a whisper: its first and last such sample.
struct Span {
    std::int64_t first = -1;
    std::int64_t last = -1;
};

Span loudSpan(const std::vector<float>& samples, std::int64_t offset) {
    Span span;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) < 0.01f) continue;
        if (span.first < 0) span.first = offset + static_cast<std::int64_t>(i);
        span.last = offset + static_cast<std::int64_t>(i);
    }
    return span;
}

struct Cut {
    std::int64_t at;  // the end of the window after which the utterance was cut
    CutPause pause;
};

TEST(SpokenSegmentationTest, CutsLandInTheSilencesBetweenSentences) {
    testing::TempFolder temp;
    // Over 4 s of speech, so that a short pause after it ends it; then two shorter sentences.
    const std::vector<fs::path> sentences = {
        spoken(temp, "first", "The Lord is my shepherd and I shall not want for anything in this life"),
        spoken(temp, "second", "He restores my soul and guides my steps"),
        spoken(temp, "third", "Surely goodness and mercy shall follow me"),
    };
    const fs::path shortPause = silence(temp, "0.256");
    const fs::path longPause = silence(temp, "0.96");
    const std::vector<fs::path> parts = {sentences[0], shortPause, sentences[1], longPause, sentences[2], longPause};

    std::vector<float> audio;
    std::vector<Span> speech;
    for (const fs::path& part : parts) {
        const std::vector<float> samples = testing::readAudio(part);
        if (part != shortPause && part != longPause) {
            speech.push_back(loudSpan(samples, static_cast<std::int64_t>(audio.size())));
            ASSERT_GE(speech.back().first, 0) << part;
        }
        audio.insert(audio.end(), samples.begin(), samples.end());
    }
    ASSERT_GT(speech[0].last - speech[0].first, 4 * 16'000) << "the first sentence must outlast the soft cap";

    SileroVoiceDetector voice(std::make_shared<WebRtcVoiceActivity>());
    UtteranceSegmenter segmenter;
    VoiceWindows windows;
    std::vector<Cut> cuts;
    std::int64_t pushed = 0;
    for (std::size_t at = 0; at < audio.size(); at += 1600) {
        const auto end = audio.begin() + static_cast<std::ptrdiff_t>(std::min(audio.size(), at + 1600));
        const std::vector<float> chunk(audio.begin() + static_cast<std::ptrdiff_t>(at), end);
        pushed += static_cast<std::int64_t>(chunk.size());
        windows.examine(chunk, pushed, voice, segmenter, [&](const VoiceWindow& w) {
            if (w.outcome == VoiceWindow::Outcome::cut) cuts.push_back({w.firstSample + 512, segmenter.lastCut});
            if (w.outcome == VoiceWindow::Outcome::cut || w.outcome == VoiceWindow::Outcome::idle)
                segmenter.resetUtterance();
        });
    }

    // One cut after each sentence, in the quiet that follows it: the short pause ends the long
    // first sentence, the long pauses end the shorter ones.
    const std::int64_t audioEnd = static_cast<std::int64_t>(audio.size());
    const std::vector<std::pair<std::int64_t, std::int64_t>> quiet = {
        {speech[0].last, speech[1].first}, {speech[1].last, speech[2].first}, {speech[2].last, audioEnd}};
    const std::vector<CutRule> rules = {CutRule::pause, CutRule::silence, CutRule::silence};
    ASSERT_EQ(cuts.size(), quiet.size());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const auto [from, to] = quiet[i];
        EXPECT_GT(cuts[i].at, from) << "cut " << i << " at " << cuts[i].at / 16'000.0 << " s";
        EXPECT_LE(cuts[i].at, to) << "cut " << i << " at " << cuts[i].at / 16'000.0 << " s";
        EXPECT_EQ(cuts[i].pause.rule, rules[i]) << "cut " << i;
        // Where the segmenter puts the end of speech lies in the same quiet stretch.
        const std::int64_t speechEnd = cuts[i].at - cuts[i].pause.silentWindows * 512;
        EXPECT_GE(speechEnd, from - 2 * 512) << "cut " << i;
        EXPECT_LE(speechEnd, to) << "cut " << i;
    }
}

}  // namespace
}  // namespace cantavo
