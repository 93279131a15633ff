// The whole recognition road on real engines: recorded human speech (LibriVox) pushed in chunks of
// 0.1 s through WebRTC's voice detector and PocketSphinx comes out as caption lines, each followed
// by its translation.
#include <algorithm>
#include <cstdio>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "PipelineFixtures.h"
#include "core/MainExecutor.h"
#include "core/Task.h"
#include "pipeline/PipelineEngine.h"
#include "platform/speech/PocketSphinxRecognizer.h"
#include "platform/speech/WebRtcVoiceActivity.h"
#include "support/BuiltInPack.h"
#include "support/LibriVox.h"

namespace cantavo {
namespace {

// Joins the recordings into one stream, pushes it through the engine, then checks the collected
// events for order, times and word errors. Recognition and voice detection are real; only the
// translation stage is scripted, so a caption's wording says nothing about translation quality.
TEST(SpokenPipelineTest, LibriVoxSpeechBecomesCaptionLines) {
    const auto utterances = testing::libriVox();
    ASSERT_EQ(utterances.size(), 5u);
    // One second of silence at 16,000 samples a second comes before the first recording.
    std::vector<float> audio(16'000, 0.0f);
    std::vector<std::string> reference;
    for (const auto& u : utterances) {
        const auto samples = testing::readAudio(u.wav);
        audio.insert(audio.end(), samples.begin(), samples.end());
        audio.insert(audio.end(), 24'000, 0.0f);  // 1.5 s between the utterances
        reference.insert(reference.end(), u.words.begin(), u.words.end());
    }

    ManualExecutor main;
    auto stage = std::make_unique<testing::ScriptedTranslation>();
    auto engine =
        PipelineEngine::make(std::make_shared<PocketSphinxRecognizer>(PocketSphinxRecognizer::installedModel()),
                             std::move(stage), std::make_shared<WebRtcVoiceActivity>(), main);
    std::vector<PipelineEngine::Event> events;
    // Posted before the run starts, so that the handler is queued on the main executor ahead of
    // what the run reports there. It writes to `events` by reference, which is read only after the
    // executor has been run.
    main.post([&] { engine->setOnEvent([&](const PipelineEngine::Event& e) { events.push_back(e); }); });
    engine->start({SourceLanguage::english, TargetLanguage::korean, testing::builtInPack(), nullptr});
    // The last chunk may be shorter: 4,000 samples would go in as 1,600, 1,600 and 800.
    for (std::size_t at = 0; at < audio.size(); at += 1600) {
        const auto end = std::min(at + 1600, audio.size());
        engine->push(std::vector<float>(audio.begin() + static_cast<std::ptrdiff_t>(at),
                                        audio.begin() + static_cast<std::ptrdiff_t>(end)),
                     false);
    }
    engine->stop();
    auto idle = spawn(main, engine->waitUntilIdle());
    main.runUntilIdle();
    idle.result();

    using E = PipelineEngine::Event;
    std::vector<E::Line> lines;
    std::set<Uuid> translated;
    std::vector<std::string> heard;
    for (const auto& event : events) {
        if (auto line = std::get_if<E::Line>(&event.value)) {
            lines.push_back(*line);
            const auto words = testing::wordsOf(line->text);
            heard.insert(heard.end(), words.begin(), words.end());
        }
        // `lines` holds only the lines met so far, so a translation that arrives before its own
        // line fails here.
        if (auto done = std::get_if<E::Translated>(&event.value)) {
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const E::Line& l) { return l.id == done->id; }));
            translated.insert(done->id);
        }
    }
    // The pauses between the recordings end utterances; a recording may give more than one line.
    ASSERT_GE(lines.size(), utterances.size());
    // The set counts a line translated twice once, and the check above ties each id to a line, so
    // equal sizes mean that no line was left without a translation.
    EXPECT_EQ(translated.size(), lines.size());
    const double seconds = static_cast<double>(audio.size()) / 16'000;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LT(lines[i].start, lines[i].end);
        EXPECT_LE(lines[i].end, seconds);
        // Neighbouring lines may overlap by up to half a second: after a line ending at 4.0, the
        // next may start at 3.5 but not at 3.4.
        if (i > 0) {
            EXPECT_LE(lines[i - 1].end, lines[i].start + 0.5);
        }
        EXPECT_TRUE(lines[i].recognized.has_value());
    }
    // Words are compared over the whole stream, so where the lines were split does not matter.
    // With 200 reference words, 90 errors give 0.45 and still pass.
    const double rate =
        static_cast<double>(testing::wordErrors(reference, heard)) / static_cast<double>(reference.size());
    std::printf("%zu lines, word error rate %.1f%%\n", lines.size(), rate * 100);
    for (const auto& line : lines) std::printf("  %.2f-%.2f %s\n", line.start, line.end, line.text.c_str());
    EXPECT_LE(rate, 0.45) << "word error rate of the caption lines against the recordings' transcriptions";
}

}  // namespace
}  // namespace cantavo
