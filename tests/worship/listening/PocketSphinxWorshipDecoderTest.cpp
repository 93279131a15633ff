#include "worship/listening/PocketSphinxWorshipDecoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <sstream>

#include "core/Files.h"
#include "core/Folders.h"
#include "core/Process.h"
#include "platform/speech/LyricRecognizer.h"
#include "support/TempFolder.h"
#include "worship/following/WorshipFollower.h"
#include "worship/listening/WorshipListener.h"

namespace cantavo {
namespace {

// A public-domain hymn.
const std::vector<std::string> kLyrics = {
    "amazing grace how sweet the sound",  "that saved a wretch like me",
    "i once was lost but now am found",   "was blind but now i see",
    "through many dangers toils and snares", "i have already come",
    "how precious did that grace appear", "when we have been there ten thousand years",
};

std::shared_ptr<LyricRecognizer> recognizer() {
    static auto shared = std::make_shared<LyricRecognizer>();
    return shared;
}

// The text spoken by espeak-ng, as 16 kHz mono samples.
std::vector<float> spoken(const testing::TempFolder& temp, const std::string& text, const std::string& name) {
    const auto wav = temp.path() / (name + ".wav");
    const auto raw = temp.path() / (name + ".raw");
    EXPECT_EQ(runProcess({"espeak-ng", "-s", "130", "-w", wav.string(), text}).exitCode, 0);
    EXPECT_EQ(runProcess({"sox", wav.string(), "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t",
                          "raw", raw.string()})
                  .exitCode,
              0);
    const std::string bytes = files::read(raw);
    std::vector<float> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int16_t s = 0;
        std::memcpy(&s, bytes.data() + 2 * i, 2);
        samples[i] = static_cast<float>(s) / 32768.0f;
    }
    return samples;
}

// How much of the line's English letter triples the heard text holds, as the song follower
// compares them.
double share(const std::string& line, const std::string& heard) {
    const auto wanted = WorshipFollower::triples(line);
    return static_cast<double>(wanted.common(WorshipFollower::triples(heard))) / static_cast<double>(wanted.size());
}

TEST(PocketSphinxWorshipDecoder, KoreanIsTheEmptyDecode) {
    PocketSphinxWorshipDecoder decoder(recognizer());
    EXPECT_EQ(decoder.decode(std::vector<float>(80'000, 0.3f), "ko"), WorshipDecode{});
}

TEST(PocketSphinxWorshipDecoder, LyricWordsAreCutToWhatTheDictionaryCanSpell) {
    EXPECT_EQ(LyricRecognizer::wordsOf("Amazing  Grace, how SWEET—the sound! <s> 주님 [noise] o'er"),
              (std::vector<std::string>{"amazing", "grace", "how", "sweet", "the", "sound", "s", "noise", "o'er"}));
}

TEST(PocketSphinxWorshipDecoder, HostileLyricsStillMakeAModelOfDictionaryWordsOnly) {
    LyricRecognizer lyrics("/usr/share/pocketsphinx/model/en-us", 0);
    lyrics.setLines({"</s> <s> <UNK> [NOISE] +breath+ \\data\\ ngram 1=3", "주 하나님 지으신 모든 세계",
                     std::string(10'000, 'a'), "\"quoted\" -0.5 words\n\\end\\", "", "don't 'tis xyzzyq grace"});
    const auto heard = lyrics.recognize(std::vector<float>(16'000, 0.0f));
    EXPECT_EQ(heard.text, "");
    EXPECT_EQ(heard.logprob, -9.0f);
    for (const auto& word : lyrics.vocabulary()) {
        EXPECT_TRUE(std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; }))
            << word;
    }
    EXPECT_TRUE(lyrics.vocabulary().contains("grace"));
    EXPECT_TRUE(lyrics.vocabulary().contains("don't"));
    EXPECT_FALSE(lyrics.vocabulary().contains("xyzzyq"));
    // Nothing of the model is left on disk.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folders::caches(), error)) {
        EXPECT_EQ(entry.path().filename().string().rfind("lyric-model-", 0), std::string::npos) << entry.path();
    }
}

TEST(PocketSphinxWorshipDecoder, WithoutLyricsTheCommonWordsAloneMakeTheModel) {
    LyricRecognizer lyrics("/usr/share/pocketsphinx/model/en-us", 200);
    lyrics.setLines({"주 하나님", "((((", ""});
    std::vector<float> hum(32'000);
    for (std::size_t i = 0; i < hum.size(); ++i) hum[i] = 0.3f * std::sin(static_cast<float>(i) * 0.07f);
    EXPECT_NO_THROW(lyrics.recognize(hum));
    EXPECT_EQ(lyrics.vocabulary().size(), 200u);
}

TEST(PocketSphinxWorshipDecoder, TheListenerHearsEachLyricLineInSomeWindow) {
    testing::TempFolder temp;
    std::vector<float> audio(16'000, 0.0f);
    for (std::size_t i = 0; i < kLyrics.size(); ++i) {
        auto line = spoken(temp, kLyrics[i], "line" + std::to_string(i));
        audio.insert(audio.end(), line.begin(), line.end());
        audio.insert(audio.end(), 8'000, 0.0f);
    }
    audio.insert(audio.end(), 80'000, 0.0f);
    auto decoder = std::make_shared<PocketSphinxWorshipDecoder>(recognizer());
    decoder->setLyrics(kLyrics);
    std::mutex lock;
    std::vector<HeardWindow> heard;
    WorshipListener listener(decoder, 1.0, false, [&](const HeardWindow& w) {
        std::lock_guard guard(lock);
        heard.push_back(w);
    });
    for (std::size_t at = 0; at + 1'600 <= audio.size(); at += 1'600) {
        listener.queue().sync([&] { listener.push(std::span<const float>(audio).subspan(at, 1'600)); });
        listener.drain();
    }
    const auto stats = listener.queue().syncValue([&] { return listener.takeStats(); });
    EXPECT_EQ(stats.skipped, 0);
    EXPECT_EQ(stats.failed, 0);
    const int expected = static_cast<int>((audio.size() / 1'600 * 1'600 - 80'000) / 16'000) + 1;
    ASSERT_EQ(static_cast<int>(heard.size()), expected);
    EXPECT_GT(stats.silent, 0);  // the quiet end is not decoded
    for (const auto& window : stats.windows) EXPECT_EQ(window.korean.value_or(WorshipDecode{.text = "?"}).text, "");
    for (const auto& line : kLyrics) {
        double best = 0;
        for (const auto& w : heard) best = std::max(best, share(line, w.english));
        EXPECT_GE(best, 0.4) << line;
    }
}

}  // namespace
}  // namespace cantavo

namespace cantavo {
namespace {

// 16 kHz mono 16-bit WAV samples, past the RIFF header.
std::vector<float> wavSamples(const std::filesystem::path& file) {
    const std::string bytes = files::read(file);
    std::vector<float> samples;
    for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
        std::int16_t s = 0;
        std::memcpy(&s, bytes.data() + at, 2);
        samples.push_back(static_cast<float>(s) / 32768.0f);
    }
    return samples;
}

TEST(PocketSphinxWorshipDecoder, TalkIsNotTakenForTheLyrics) {
    PocketSphinxWorshipDecoder decoder(recognizer());
    decoder.setLyrics(kLyrics);
    // The recorded readings one after another, heard a window a second.
    std::vector<float> talk;
    for (const char* id : {"0870", "0880", "0890", "0920", "0930"}) {
        const auto part = wavSamples("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-" +
                                     std::string(id) + ".wav");
        talk.insert(talk.end(), part.begin(), part.end());
    }
    ASSERT_GT(talk.size(), 160'000u);
    for (std::size_t end = 80'000; end <= talk.size(); end += 16'000) {
        const std::vector<float> window(talk.begin() + static_cast<long>(end - 80'000),
                                        talk.begin() + static_cast<long>(end));
        const auto heard = decoder.decode(window, "en");
        for (const auto& line : kLyrics) EXPECT_LT(share(line, heard.text), 0.5) << line << " / " << heard.text;
    }
}

}  // namespace
}  // namespace cantavo
