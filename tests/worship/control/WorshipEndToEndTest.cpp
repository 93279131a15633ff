// The whole road on this computer: spoken lyrics through the feed, the listener, the PocketSphinx
// decoder, the follower and the controller, on a manual executor's clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/Process.h"
#include "platform/speech/LyricRecognizer.h"
#include "worship/control/ControlRig.h"
#include "worship/listening/PocketSphinxWorshipDecoder.h"

namespace cantavo {
namespace {

// The tests below count these lines from 0 to 7, as the move records do.
const std::vector<std::string> kLyrics = {
    "amazing grace how sweet the sound",     "that saved a wretch like me",
    "i once was lost but now am found",      "was blind but now i see",
    "through many dangers toils and snares", "i have already come",
    "how precious did that grace appear",    "when we have been there ten thousand years",
};

// The text spoken by espeak-ng, as 16 kHz mono samples.
std::vector<float> spoken(const testing::TempFolder& temp, const std::string& text, const std::string& name) {
    const auto wav = temp.path() / (name + ".wav");
    const auto raw = temp.path() / (name + ".raw");
    EXPECT_EQ(runProcess({"espeak-ng", "-s", "130", "-w", wav.string(), text}).exitCode, 0);
    // The WAV is turned into bare 16-bit mono samples at 16 kHz. With no header in the file, its
    // bytes can be read as samples from the very first one.
    EXPECT_EQ(runProcess({"sox", wav.string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t",
                          "raw", raw.string()})
                  .exitCode,
              0);
    const std::string bytes = files::read(raw);
    std::vector<float> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t s = 0;
        // The bytes are copied out because a text buffer gives no right to read it through an
        // integer pointer. Dividing by 32768 then maps the range to -1 up to just under 1, so
        // 16384 becomes 0.5.
        std::memcpy(&s, bytes.data() + 2 * i, 2);
        samples[i] = static_cast<float>(s) / 32768.0f;
    }
    return samples;
}

TEST(WorshipEndToEnd, TheAppsMovesVisitTheSungLinesInOrder) {
    testing::ControlRig rig;
    WorshipSong song{.title = "Amazing Grace", .order = {"Verse 1"}};
    WorshipSection verse{"Verse 1", {}};
    for (const auto& line : kLyrics) verse.pairs.push_back(LyricPair{.english = line});
    song.sections.push_back(verse);
    rig.controller->setPlan(WorshipPlan{.date = "2025-03-02", .songs = {song}});
    auto decoder = std::make_shared<PocketSphinxWorshipDecoder>(std::make_shared<LyricRecognizer>());
    // The plan must be set before this call, because the lyrics handed to the decoder come from
    // the controller's plan.
    decoder->setLyrics(rig.controller->englishLyrics());

    // The audio opens with one second of silence at 16,000 samples per second. Half a second
    // follows each line, and five seconds, the length of one listening window, close the
    // recording.
    std::vector<float> audio(16'000, 0.0f);
    for (std::size_t i = 0; i < kLyrics.size(); ++i) {
        auto line = spoken(rig.temp, kLyrics[i], "line" + std::to_string(i));
        audio.insert(audio.end(), line.begin(), line.end());
        audio.insert(audio.end(), 8'000, 0.0f);
    }
    audio.insert(audio.end(), 80'000, 0.0f);

    rig.controller->start(decoder, rig.folder, "Standard (PocketSphinx), English only", true);
    rig.executor.runUntilIdle();
    int chunks = 0;
    // Each chunk is 1,600 samples, or 0.1 s. A shorter rest at the end is left out, which costs
    // nothing but silence.
    for (std::size_t at = 0; at + 1'600 <= audio.size(); at += 1'600) {
        rig.controller->feed().yield(std::span<const float>(audio).subspan(at, 1'600));
        // The order matters: the chunk must reach the listener before the listener is drained, and
        // the decoded windows must exist before the executor can run what they posted.
        rig.controller->feed().waitUntilDelivered();
        rig.controller->listener()->drain();
        rig.executor.runUntilIdle();
        // Five chunks are 0.5 s of audio, so the manual clock moves on by the same amount and
        // keeps pace with the sound.
        if (++chunks % 5 == 0) rig.executor.advance(Seconds(0.5));
    }
    rig.controller->stop();
    rig.executor.runUntilIdle();

    std::vector<int> lines;
    for (const auto& move : rig.fileLines(WorshipController::kMovesFile)) {
        // Moves by the operator or the shadow are left out, and so are app moves that carry no
        // line, such as a blank without a position.
        if (move["by"] == "app" && !move["line"].is_null()) lines.push_back(move["line"].get<int>());
    }
    ASSERT_GE(lines.size(), 4u) << rig.lines().size();
    // Recognition of synthetic speech may miss a line, so the test allows skips and repeats. It
    // forbids going back, and it wants the last move to reach at least index 6, the seventh of the
    // eight lines.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_GE(lines[i], lines[i - 1]) << "move " << i;
    EXPECT_GE(lines.back(), 6);
    const auto start = rig.linesStarting("Worship started");
    ASSERT_EQ(start.size(), 1u);
    // "English only" stands here twice for two reasons: first as the languages the plan needs,
    // then as part of the engine text passed to start.
    EXPECT_NE(start[0].find("in English only, Standard (PocketSphinx), English only;"), std::string::npos) << start[0];
}

}  // namespace
}  // namespace cantavo
